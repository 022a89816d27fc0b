#include "HeldDisk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace quorlin::test {

HeldCall& HeldFileWrite() {
    static HeldCall held;
    return held;
}

HeldCall& HeldSync() {
    static HeldCall held;
    return held;
}

}  // namespace quorlin::test

extern "C" {

ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fdatasync(int fd);

// Sockets and pipes (the SDK's, the layer's wake-ups) pass: only a file's content is held.
ssize_t __wrap_write(int fd, const void* data, size_t size) {
    struct stat status {};

    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        quorlin::test::HeldFileWrite().PassOrHold(
            std::string_view(static_cast<const char*>(data), size));
    return __real_write(fd, data, size);
}

int __wrap_fdatasync(int fd) {
    quorlin::test::HeldSync().PassOrHold();
    return __real_fdatasync(fd);
}
}
