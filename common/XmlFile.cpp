/*
 * Reads an XML file in three stages. ReadXmlFile gets the raw bytes of a regular file no larger
 * than maxBytes. TinyXmlFileText cuts them at the first NUL and turns CR and CRLF into LF.
 * ReadBoundedXmlText runs both stages and then CheckXmlBounds, and on any failure it returns empty
 * text with a problem message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "BoundedXml.h"

namespace quorlin {

bool ReadXmlFile(const char* path, std::size_t maxBytes, std::string& bytes, std::string& problem) {
    bytes.clear();
    // Non-blocking, so that opening a pipe returns at once and is then refused.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool read = ::fstat(fd, &status) == 0;
    if (!read) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        read = false;
    } else if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
        problem = "larger than " + std::to_string(maxBytes) + " bytes";
        read = false;
    }
    // One byte more than allowed, to see a file that grew since fstat.
    char buffer[65536];
    // The size is checked again while reading, because the file may be longer than fstat reported.
    // With maxBytes 100, a total of 101 bytes fails.
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::strerror(errno);
            read = false;
        } else if (got == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            problem = "larger than " + std::to_string(maxBytes) + " bytes";
            read = false;
        } else {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // On failure the caller never gets part of a file.
    if (!read)
        bytes.clear();
    return read;
}

std::string TinyXmlFileText(std::string_view bytes) {
    // The text is cut at the first NUL, so it is checked up to the same byte where reading it as a
    // C string would stop.
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
            continue;
        }
        // "a\r\nb\rc" becomes "a\nb\nc": a CR with an LF after it gives one LF.
        text += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    return text;
}

bool ReadBoundedXmlText(const char* path, const XmlLimits& limits, std::string& text,
                        std::string& problem) {
    std::string bytes;
    if (!ReadXmlFile(path, limits.maxBytes, bytes, problem))
        return false;
    text = TinyXmlFileText(bytes);
    XmlCheck check = CheckXmlBounds(text, limits);
    if (check.Ok())
        return true;
    problem = std::move(check.problem);
    text.clear();
    return false;
}

}  // namespace quorlin
