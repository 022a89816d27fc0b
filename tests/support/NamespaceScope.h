// NamespaceScope.h: moves the calling thread into a network namespace for a scope, and back.
// A socket made meanwhile belongs to that namespace for its whole life, and a thread started
// meanwhile starts there (and stays), which is how a test runs the SDK inside a lab host.
#pragma once

#include <string>
#include <thread>

namespace quorlin::test {

class NamespaceScope {
public:
    // `namespacePath` names a network namespace file, /var/run/netns/NAME. Throws LabError
    // when the thread cannot enter it.
    explicit NamespaceScope(const std::string& namespacePath);
    // Returns the thread to where it was; aborts when it cannot, since a test thread left in
    // the wrong namespace would send its traffic to the wrong place.
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

private:
    int m_previous = -1;
    std::thread::id m_thread;
};

}  // namespace quorlin::test
