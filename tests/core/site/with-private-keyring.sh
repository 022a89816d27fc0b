#!/usr/bin/env bash
# Runs a command on a D-Bus session bus of its own with a gnome-keyring of its own, in a home of its
# own, so that a test stores and reads real Secret Service entries and never the user's.
#   with-private-keyring.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ -z "${QUORLIN_PRIVATE_BUS:-}" ]; then
    exec env QUORLIN_PRIVATE_BUS=1 dbus-run-session -- "$0" "$@"
fi

home="$(mktemp -d)"
keyring=
cleanup() {
    [ -n "$keyring" ] && kill "$keyring" 2>/dev/null && wait "$keyring" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# --unlock reads the new login keyring's password from standard input and leaves it open, so no
# prompt is ever needed.
printf 'quorlin-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
keyring=$!

owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 200); do
    owned && break
    kill -0 "$keyring" 2>/dev/null || { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
    sleep 0.05
done
owned || { echo "gnome-keyring-daemon did not take the Secret Service's name" >&2; exit 1; }

"$@"
