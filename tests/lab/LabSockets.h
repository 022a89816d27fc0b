// LabSockets.h: plain UDP sockets for the lab's own tests. A socket belongs to the namespace of
// the thread that made it, so each is made under Lab::Enter and then used from anywhere.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Datagram.h"

namespace quorlin::test {

struct Datagram {
    std::string payload;
    std::string source;  // dotted address
};

class UdpSocket {
public:
    // Bound to every address of the host at `port` (0: any free port).
    explicit UdpSocket(uint16_t port = 0) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Forced past rmem_max so that a burst of a loss test is never dropped by the socket.
        const int size = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~UdpSocket() { ::close(m_fd); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int Fd() const { return m_fd; }

    bool SendTo(const std::string& address, uint16_t port, const std::string& payload) const {
        const sockaddr_in to = Endpoint(address, port);
        return ::sendto(m_fd, payload.data(), payload.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
    }

    // Sends out of the card with index `cardIndex` only, whatever the routes say.
    bool SendVia(unsigned cardIndex, const std::string& address, uint16_t port,
                 const std::string& payload) const {
        in_addr to{};
        ::inet_pton(AF_INET, address.c_str(), &to);
        return SendDatagram(
            m_fd, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
            ntohl(to.s_addr), port, cardIndex);
    }

    bool BindToCard(const std::string& cardName) const {
        return ::setsockopt(m_fd, SOL_SOCKET, SO_BINDTODEVICE, cardName.c_str(),
                            static_cast<socklen_t>(cardName.size())) == 0;
    }

    std::optional<Datagram> Receive(std::chrono::milliseconds timeout) const {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0)
            return std::nullopt;
        char source[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        return Datagram{std::string(buffer, static_cast<std::size_t>(got)), source};
    }

private:
    static sockaddr_in Endpoint(const std::string& address, uint16_t port) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
        return endpoint;
    }

    int m_fd = -1;
};

}  // namespace quorlin::test
