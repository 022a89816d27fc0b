#include "UsersFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorlin::tools {

namespace {

// Far more than 64 pairs of the longest texts; a larger file is not a list of passwords.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::string ReadUsersFile(const std::string& path, std::vector<site::UserPassword>& pairs) {
    const std::string name = "users file " + path;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        return name + ": " + std::strerror(errno);
    // The mode is read from the file opened, so a file swapped in between is not the one read.
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return name + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return name + ": not a regular file";
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0)
        return name + ": others can read it; make it readable by its owner only (chmod 600)";
    if (static_cast<std::size_t>(status.st_size) > kMaxFileBytes)
        return name + ": larger than " + std::to_string(kMaxFileBytes / 1024) + " KiB";

    std::string text(kMaxFileBytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(file.Get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return name + ": " + std::strerror(errno);
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > kMaxFileBytes)
        return name + ": larger than " + std::to_string(kMaxFileBytes / 1024) + " KiB";
    text.resize(length);
    site::ParsedPairs parsed = site::ParsePairLines(text);
    if (!parsed.problem.empty())
        return name + ", " + parsed.problem;
    pairs = std::move(parsed.pairs);
    return {};
}

}  // namespace quorlin::tools
