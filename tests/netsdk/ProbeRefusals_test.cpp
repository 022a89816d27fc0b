// The refusals a probe socket learns of: which destinations had nothing listening.
#include "ProbeRefusals.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorlin::netsdk {
namespace {

// A UDP socket on 127.0.0.1 at a free port, closed by its owner.
struct LoopbackSocket {
    LoopbackSocket() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
    }
    ~LoopbackSocket() { close(fd); }
    void SendTo(uint16_t to) const {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        destination.sin_port = htons(to);
        sendto(fd, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof destination);
    }
    int fd = -1;
    uint16_t port = 0;
};

TEST(ProbeRefusals, OnlyADestinationWithNothingListeningIsReported) {
    LoopbackSocket prober;
    ASSERT_TRUE(EnableProbeRefusals(prober.fd));
    LoopbackSocket listening;
    uint16_t closedPort = 0;
    {
        const LoopbackSocket gone;
        closedPort = gone.port;
    }
    EXPECT_TRUE(TakeProbeRefusals(prober.fd).empty()) << "nothing sent yet";

    prober.SendTo(listening.port);
    prober.SendTo(closedPort);
    pollfd wait{prober.fd, 0, 0};  // an error wakes poll whatever is asked for
    ASSERT_EQ(poll(&wait, 1, 2000), 1);
    const auto refusals = TakeProbeRefusals(prober.fd);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].address, INADDR_LOOPBACK);
    EXPECT_EQ(refusals[0].port, closedPort);
    // Taken once: the queue is empty again, and the socket reads on.
    EXPECT_TRUE(TakeProbeRefusals(prober.fd).empty());
    int pending = -1;
    socklen_t size = sizeof pending;
    getsockopt(prober.fd, SOL_SOCKET, SO_ERROR, &pending, &size);
    EXPECT_EQ(pending, 0);
}

}  // namespace
}  // namespace quorlin::netsdk
