// MemoryFile.h: an input handed to a loader that reads a named file, through a memory file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace quorlin::fuzz {

class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (m_fd < 0)
            std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's bytes; its path.
    const char* Hold(const uint8_t* data, std::size_t size) {
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        return m_path.c_str();
    }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace quorlin::fuzz
