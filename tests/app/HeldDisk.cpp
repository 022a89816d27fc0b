/*
 * Wraps writev and fdatasync: a writev to a regular file joins its pieces into one string and
 * offers it to the shared write HeldCall, each fdatasync offers itself to the sync one, and both
 * then make the real call.
 */
#include "HeldDisk.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>

namespace quorlin::test {

// A function-local static gives one HeldCall per process, built on first use.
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

ssize_t __real_writev(int fd, const iovec* pieces, int count);
int __real_fdatasync(int fd);

// Sockets and pipes (the SDK's, the layer's wake-ups) pass: only a file's content is held.
ssize_t __wrap_writev(int fd, const iovec* pieces, int count) {
    struct stat status {};

    // A failed fstat or a non-regular descriptor skips holding.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string content;
        // Joining the pieces lets a marker split across buffers still be seen.
        for (int i = 0; i < count; ++i)
            content.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
        quorlin::test::HeldFileWrite().PassOrHold(content);
    }
    return __real_writev(fd, pieces, count);
}

int __wrap_fdatasync(int fd) {
    quorlin::test::HeldSync().PassOrHold();
    return __real_fdatasync(fd);
}
}
