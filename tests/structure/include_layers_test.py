#!/usr/bin/env python3
"""Every arrow points down: a folder of the product includes only its own headers and those of
the folders it is built on, and the files of one folder include each other without a circle.

Usage: include_layers_test.py SOURCE_DIR

Our includes name a header by its bare file name ("Wire.h"); each folder puts itself on the
include path of what links it. So a header is found by its name alone, and one name in two folders
is refused too: a bare include could not say which of them it means.
"""
import re
import sys
from pathlib import Path

# The layers, bottom first. A folder includes only from below its own layer, and of those only
# the folders it is built on (its CMake targets link theirs), directly or through each other.
LAYERS = [
    ["record"],
    ["common"],
    ["protocol", "protocol/onvif"],
    ["netsdk/onvif"],
    ["netsdk"],
    ["devsim/onvif", "core/names", "core/addressing", "core/site"],
    ["devsim", "core/discovery"],
    ["tools"],
    ["src/platform"],
    ["src/config"],
    ["src/app"],
]
BUILT_ON = {
    "record": [],
    "common": ["record"],
    "protocol": ["common", "record"],
    "protocol/onvif": ["common"],
    "netsdk/onvif": ["protocol/onvif", "common", "record"],
    "netsdk": ["netsdk/onvif", "protocol"],
    "devsim/onvif": ["protocol/onvif", "common", "record"],
    "devsim": ["devsim/onvif", "protocol"],
    # The core calls the SDK only through its C interface (record/ZQ_NetSDK.h).
    "core/names": ["common"],
    "core/addressing": ["common", "record"],
    "core/site": ["record"],
    "core/discovery": ["core/names", "common", "record"],
    "tools": ["core/discovery", "core/addressing", "core/site"],
    "src/platform": ["common", "record"],
    "src/config": ["src/platform"],
    "src/app": ["src/config", "core/discovery", "core/addressing", "core/site"],
}

# Circles between the files of one folder that are being taken apart. A header and the source of
# its name count as one file here; an entry whose circle is gone is named in the output, to be
# dropped.
KNOWN_CIRCLES = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = {".h", ".cpp", ".in"}


def reachable(folder):
    seen, todo = set(), list(BUILT_ON[folder])
    while todo:
        below = todo.pop()
        if below not in seen:
            seen.add(below)
            todo.extend(BUILT_ON[below])
    return seen


def layers():
    layer = {folder: number for number, folders in enumerate(LAYERS) for folder in folders}
    if sorted(layer) != sorted(BUILT_ON):
        sys.exit("include_layers: LAYERS and BUILT_ON name different folders")
    for folder, below in BUILT_ON.items():
        for other in below:
            if layer[other] >= layer[folder]:
                sys.exit(f"include_layers: {folder}/ is built on {other}/, which is not below it")
    return layer


def folder_of(path, root):
    relative = path.parent.relative_to(root).as_posix()
    return relative if relative in BUILT_ON else None


def unit_of(path):
    # A header and the source of the same name are one unit.
    return path.name.split(".")[0]


def find_circles(graph):
    """The strongly connected parts of more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for next_node in graph.get(node, ()):
            if next_node not in index:
                visit(next_node)
                low[node] = min(low[node], low[next_node])
            elif next_node in on_stack:
                low[node] = min(low[node], index[next_node])
        if low[node] == index[node]:
            part = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.add(member)
                if member == node:
                    break
            if len(part) > 1:
                found.append(frozenset(part))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    root = Path(sys.argv[1]).resolve()
    files = [p for folder in BUILT_ON for p in sorted((root / folder).glob("*"))
             if p.suffix in SOURCES and p.is_file()]
    problems = []

    headers = {}
    for path in files:
        if path.suffix == ".h":
            if path.name in headers:
                problems.append(f"{path.relative_to(root)}: a header of this name is also in "
                                f"{headers[path.name].parent.relative_to(root)}/")
            headers.setdefault(path.name, path)

    allowed = {folder: reachable(folder) for folder in BUILT_ON}
    depth = layers()
    unit_graph = {}
    for path in files:
        folder = folder_of(path, root)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = headers.get(Path(match.group(1)).name)
            if header is None:
                continue  # a third party's or a generated header
            target = folder_of(header, root)
            if target == folder:
                if unit_of(header) != unit_of(path):
                    unit_graph.setdefault((folder, unit_of(path)), set()).add(
                        (folder, unit_of(header)))
            elif target not in allowed[folder]:
                if depth[target] > depth[folder]:
                    way = f"up: {folder}/ is layer {depth[folder]}, {target}/ layer {depth[target]}"
                else:
                    way = f"across: {folder}/ is not built on {target}/"
                problems.append(f"{path.relative_to(root)}:{number}: includes {header.name}, "
                                f"which points {way}")

    circles = {(next(iter(part))[0], frozenset(unit for _, unit in part))
               for part in find_circles(unit_graph)}
    for folder, units in sorted(circles - KNOWN_CIRCLES, key=lambda c: (c[0], sorted(c[1]))):
        problems.append(f"{folder}/: its files include each other in a circle: "
                        + ", ".join(sorted(units)))
    for folder, units in sorted(KNOWN_CIRCLES - circles, key=lambda c: (c[0], sorted(c[1]))):
        print(f"include_layers_test.py: the circle {', '.join(sorted(units))} of {folder}/ is "
              "gone; drop its entry from KNOWN_CIRCLES")

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(files)} files of {len(BUILT_ON)} folders: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
