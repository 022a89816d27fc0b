/*
 * Moves the calling thread into a network namespace for a scope and, on destruction, back to the
 * namespace it had, which is kept as an open descriptor.
 */
#include "NamespaceScope.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LabError.h"

namespace quorlin::test {

NamespaceScope::NamespaceScope(const std::string& namespacePath)
    : m_thread(std::this_thread::get_id()) {
    // The thread's own namespace, not the process's: the caller may already be inside a lab host.
    m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0)
        throw LabError(std::string("cannot open this thread's network namespace: ") +
                       std::strerror(errno));
    const int target = ::open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
    // setns is tried only when the target opened. errno is saved before close can overwrite it, so
    // the message names the failing open or setns.
    const int entered = target < 0 ? -1 : ::setns(target, CLONE_NEWNET);
    const int error = errno;
    if (target >= 0)
        ::close(target);
    if (entered != 0) {
        ::close(m_previous);
        throw LabError("cannot enter " + namespacePath + ": " + std::strerror(error));
    }
}

NamespaceScope::~NamespaceScope() {
    // setns changes only the calling thread, so undoing it from another thread would leave the
    // moved thread where it is.
    if (std::this_thread::get_id() != m_thread) {
        std::fputs("NamespaceScope ended on another thread than the one it moved\n", stderr);
        std::abort();
    }
    if (::setns(m_previous, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot return a thread to its network namespace: %s\n",
                     std::strerror(errno));
        std::abort();
    }
    ::close(m_previous);
}

}  // namespace quorlin::test
