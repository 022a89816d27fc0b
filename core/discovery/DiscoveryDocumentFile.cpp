#include "DiscoveryDocumentFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The folder that holds `target`, as open() takes it.
std::string FolderOf(const std::string& target) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// An unnamed file in `folder`: until it is linked, no crash can leave it behind.
int OpenUnnamed(const std::string& folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// A named file at `temporary`, for a folder whose file system has no unnamed files. The name is
// this save's own, so a file already there was left by a save of this process cut short.
int OpenNamed(const std::string& temporary) {
    ::unlink(temporary.c_str());
    return ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Removes the temporary files that saves of processes no longer running left beside `target`:
// they hold the devices' passwords, and no later save has their name.
void RemoveLeftTemporaries(const std::string& target) {
    const std::filesystem::path path(target);
    const std::string prefix = path.filename().string() + ".saving.";
    std::error_code error;
    for (std::filesystem::directory_iterator it(FolderOf(target), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

// Written straight to the file, without a stdio stream: a pass writes the whole document once
// per stored report, and the pieces are the document's own kept text, not a copy of it. They go
// out in one gathered write (up to IOV_MAX pieces each), not one call per Node.
bool WriteAll(int fd, std::span<const std::string_view> pieces) {
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        if (!piece.empty())
            left.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    std::size_t first = 0;
    while (first < left.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
        const ssize_t written = ::writev(fd, &left[first], count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        auto done = static_cast<std::size_t>(written);
        while (first < left.size() && done >= left[first].iov_len) {
            done -= left[first].iov_len;
            ++first;
        }
        if (done > 0) {
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return true;
}

// Names the written file `fd` as `target`: links it at `temporary` (removing first a name left
// there by a save that was cut short), then renames that over `target`. The two calls run in a
// child process that shares this one's memory and files (vfork), so that they complete together
// even when this process is killed between them, the one moment that would otherwise leave the
// temporary name behind. False when either call fails; the temporary name is then gone too.
//
// Most of a save's time is the rename, not the child: on ext4 a rename over an existing file
// starts the new file's writeback (which keeps the name on a whole file across a power cut) and
// frees the replaced one. An exchange of the two names would skip the writeback, and with it
// that safety, so the plain rename stays.
bool LinkInPlace(int fd, const std::string& temporary, const std::string& target) {
    // Everything the child uses is made before: it must not allocate.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const auto linkAndRename = [&] {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST || ::unlink(temporary.c_str()) != 0 ||
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) !=
                    0)
                return false;
        }
        if (::rename(temporary.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        return false;
    };
    const pid_t child = ::vfork();
    if (child == 0)
        ::_exit(linkAndRename() ? 0 : 1);
    if (child < 0)
        return linkAndRename();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return !std::filesystem::exists(temporary);  // reaped elsewhere: judge by the result
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

// The process and the thread: two windows saving into one folder, or two threads of one, never
// touch each other's temporary file.
std::string SavingFileName(const std::string& target) {
    return target + ".saving." + std::to_string(::getpid()) + "." + std::to_string(::gettid());
}

// The content is written whole into an unnamed file in the target's folder (O_TMPFILE), which
// vanishes with the process that writes it, and only then named (LinkInPlace). Where the file
// system has no unnamed files, a named file takes its place for the whole save.
bool ReplaceFileWhole(const std::string& target, std::span<const std::string_view> pieces) {
    const int fd = OpenUnnamed(FolderOf(target));
    if (fd < 0)
        return ReplaceFileWholeThroughNamedFile(target, pieces);
    const bool placed = WriteAll(fd, pieces) && LinkInPlace(fd, SavingFileName(target), target);
    ::close(fd);
    return placed;
}

// A crash may leave the named file; a later save removes it once its process is gone.
bool ReplaceFileWholeThroughNamedFile(const std::string& target,
                                      std::span<const std::string_view> pieces) {
    RemoveLeftTemporaries(target);
    const std::string temporary = SavingFileName(target);
    const int named = OpenNamed(temporary);
    if (named < 0)
        return false;
    bool placed = WriteAll(named, pieces);
    placed = ::close(named) == 0 && placed;
    placed = placed && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!placed)
        ::unlink(temporary.c_str());
    return placed;
}

bool SyncFileAndFolder(const std::string& target) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced && SyncFolder(FolderOf(target));
}
