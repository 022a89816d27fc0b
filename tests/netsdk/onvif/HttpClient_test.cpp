// The HTTP exchange under a lost handshake: a listener whose accept queue is full drops new
// connection requests without a word, as a lossy link drops the SYN or its answer. And under a
// lost reply: a device that reads the request and never answers on that connection.
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace quorlin::netsdk::onvif {
namespace {

using namespace std::chrono_literals;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

std::string UrlOf(const sockaddr_in& at) {
    return "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/onvif";
}

// A listener on a free loopback port, its address in `at`; -1 when none could be made.
int ListenOn(sockaddr_in& at, int backlog) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    at = Loopback(0);
    auto* address = reinterpret_cast<sockaddr*>(&at);
    socklen_t length = sizeof at;
    if (listener >= 0 && ::bind(listener, address, sizeof at) == 0 &&
        ::listen(listener, backlog) == 0 && ::getsockname(listener, address, &length) == 0)
        return listener;
    if (listener >= 0)
        ::close(listener);
    return -1;
}

// A loopback listener whose accept queue (a backlog of 0) one parked connection already fills,
// so that the kernel drops the next handshakes without a word.
struct FullListener {
    sockaddr_in at{};
    Fd listener{ListenOn(at, 0)};
    Fd parked{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    bool ready = listener.get() >= 0 &&
                 ::connect(parked.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
};

int AcceptWithin(int listener, std::chrono::milliseconds wait) {
    pollfd entry{listener, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1)
        return -1;
    return ::accept(listener, nullptr, nullptr);
}

std::string RequestOn(int connection) {
    char request[4096];
    const ssize_t size = ::recv(connection, request, sizeof request, 0);
    return size > 0 ? std::string(request, static_cast<std::size_t>(size)) : std::string();
}

// Answers a request with a plain "hello"; false when the answer could not be sent whole.
bool AnswerHello(int connection) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    return ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(answer.size());
}

TEST(HttpClient, AHandshakeLostIsTriedAgainSoonerThanTheKernelWould) {
    FullListener full;
    ASSERT_TRUE(full.ready);
    const int listener = full.listener.get();

    // The kernel would send the lost SYN again after a second, past this time-out.
    const std::string url = UrlOf(full.at);
    auto reply = std::async(std::launch::async, [&] {
        return PostSoap(url, "urn:test", "<Envelope/>", CallLimits{900ms, nullptr});
    });
    std::this_thread::sleep_for(100ms);  // the request's first handshake is dropped meanwhile
    {
        Fd drained(AcceptWithin(listener, 100ms));
        ASSERT_GE(drained.get(), 0);
    }
    Fd served(AcceptWithin(listener, 900ms));
    ASSERT_GE(served.get(), 0) << "no second handshake within the time-out";
    ASSERT_FALSE(RequestOn(served.get()).empty());
    ASSERT_TRUE(AnswerHello(served.get()));

    const auto got = reply.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hello");
}

TEST(HttpClient, AHandshakeLostIsRacedByAFreshOneOnARead) {
    // As above, for a read hedged against the times the pass has seen.
    FullListener full;
    ASSERT_TRUE(full.ready);
    const int listener = full.listener.get();
    ResponseTimes times;
    times.AddConnect(100us);
    std::atomic<int> built{0};
    const RequestBody body = [&] { return "<Envelope n=\"" + std::to_string(++built) + "\"/>"; };
    const std::string url = UrlOf(full.at);
    auto reply = std::async(std::launch::async, [&] {
        return PostIdempotentSoap(url, "urn:test", body, true, CallLimits{900ms, nullptr, &times});
    });
    std::this_thread::sleep_for(100ms);  // the first handshakes are dropped meanwhile
    {
        Fd drained(AcceptWithin(listener, 100ms));
        ASSERT_GE(drained.get(), 0);
    }
    Fd served(AcceptWithin(listener, 900ms));
    ASSERT_GE(served.get(), 0) << "no fresh handshake within the time-out";
    const std::string request = RequestOn(served.get());
    ASSERT_TRUE(AnswerHello(served.get()));
    const auto got = reply.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->body, "hello");
    // Only the connection that came up carried the request, with the body built for it.
    EXPECT_NE(request.find("n=\"" + std::to_string(built.load()) + "\""), std::string::npos);
    EXPECT_EQ(AcceptWithin(listener, 0ms), -1);
}

// A device whose TCP acknowledged the request has it: however late its answer, a read is not
// sent again, so that a service that takes requests and never answers holds one connection.
TEST(HttpClient, ARequestTheDeviceAcknowledgedIsNotSentTwice) {
    sockaddr_in at{};
    Fd listener(ListenOn(at, 8));
    ASSERT_GE(listener.get(), 0);
    // The pass has seen quick replies: one that takes longer than 40 ms is late.
    ResponseTimes times;
    times.AddConnect(100us);
    times.AddReply(1ms);
    const RequestBody body = [] { return std::string("<Envelope/>"); };
    const std::string url = UrlOf(at);
    auto reply = std::async(std::launch::async, [&] {
        return PostIdempotentSoap(url, "urn:test", body, true, CallLimits{300ms, nullptr, &times});
    });
    Fd hanging(AcceptWithin(listener.get(), 300ms));
    ASSERT_GE(hanging.get(), 0);
    EXPECT_FALSE(RequestOn(hanging.get()).empty());
    EXPECT_FALSE(reply.get().has_value());
    EXPECT_EQ(AcceptWithin(listener.get(), 0ms), -1) << "the request went out twice";
}

}  // namespace
}  // namespace quorlin::netsdk::onvif
