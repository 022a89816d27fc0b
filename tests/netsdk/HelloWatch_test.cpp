// The SDK's Hello watch through its C interface: a Hello from the host it names is given out,
// one naming another host is not, and Cleanup ends a wait at once. Senders play in 127.48.9.x.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Announcements.h"
#include "ZQ_NetSDK.h"

namespace {

using quorlin::devsim::onvif::BuildHello;

sockaddr_in Loopback(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// A loopback UDP port nobody holds now.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback("127.0.0.1", 0);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A Hello sent from `from`, naming a service at `host`.
void SayHello(const char* from, const std::string& host, uint16_t port) {
    quorlin::protocol::onvif::ProbeMatch device;
    device.endpoint = "urn:uuid:5f0c2a6e-1d3b-4c8e-9a7f-0b1c2d3e4f50";
    device.xaddrs = {"http://" + host + ":8080/onvif/device_service"};
    const std::string hello = BuildHello("urn:uuid:1", device, {});
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in source = Loopback(from, 0);
    const sockaddr_in to = Loopback("127.0.0.1", port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source), 0);
    ::sendto(fd, hello.data(), hello.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

class HelloWatch : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZQ_NETSDK_ONVIF_HELLO_PORT", std::to_string(m_port).c_str(), 1);
        ASSERT_EQ(ZQ_NET_DVR_Init(), 1);
    }
    void TearDown() override {
        ZQ_NET_DVR_Cleanup();
        ::unsetenv("ZQ_NETSDK_ONVIF_HELLO_PORT");
    }
    const uint16_t m_port = FreePort();
};

TEST_F(HelloWatch, OnlyAHelloFromTheHostItNamesIsGivenOut) {
    char host[16] = {};
    EXPECT_EQ(ZQ_NET_DVR_WaitOnvifHello(host, 0), 0);  // nothing heard without a watch
    ASSERT_EQ(ZQ_NET_DVR_WatchOnvifHello(), 1);
    ASSERT_EQ(ZQ_NET_DVR_WatchOnvifHello(), 1);  // one watch, however often asked
    SayHello("127.48.9.6", "127.48.9.7", m_port);
    SayHello("127.48.9.5", "127.48.9.5", m_port);
    ASSERT_EQ(ZQ_NET_DVR_WaitOnvifHello(host, 20000), 1);
    EXPECT_STREQ(host, "127.48.9.5");
}

TEST_F(HelloWatch, CleanupEndsAWaitAtOnce) {
    ASSERT_EQ(ZQ_NET_DVR_WatchOnvifHello(), 1);
    int waited = -1;
    std::thread waiter([&] { waited = ZQ_NET_DVR_WaitOnvifHello(nullptr, 600000); });
    ZQ_NET_DVR_Cleanup();
    waiter.join();
    EXPECT_EQ(waited, 0);
}

TEST(HelloWatchSettings, WithLoopbackTargetsAndNoHelloPortThereIsNoWatch) {
    ::unsetenv("ZQ_NETSDK_ONVIF_HELLO_PORT");
    ASSERT_EQ(ZQ_NET_DVR_Init(), 1);
    EXPECT_EQ(ZQ_NET_DVR_WatchOnvifHello(), 0);
    EXPECT_EQ(ZQ_NET_DVR_WaitOnvifHello(nullptr, 0), 0);
    ZQ_NET_DVR_Cleanup();
}

}  // namespace
