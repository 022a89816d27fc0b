// GroupListener.h: listens on the WS-Discovery port of its group, 239.255.255.250 or FF02::C,
// joined on one card of a lab host, as a client waiting for Hello and Bye does. Made inside the
// host (a NamespaceScope), it stays there.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorlin::test {

class GroupListener {
public:
    // `ipv6`: FF02::C on `card`; else 239.255.255.250 on `cardAddress`.
    GroupListener(bool ipv6, const std::string& card, const std::string& cardAddress)
        : m_fd(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0)) {
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 at{};
            at.sin6_family = AF_INET6;
            at.sin6_port = htons(3702);
            bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
            ipv6_mreq join{};
            inet_pton(AF_INET6, "ff02::c", &join.ipv6mr_multiaddr);
            join.ipv6mr_interface = if_nametoindex(card.c_str());
            m_joined = setsockopt(m_fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof join) == 0;
        } else {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(3702);
            bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
            ip_mreq join{};
            inet_pton(AF_INET, "239.255.255.250", &join.imr_multiaddr);
            inet_pton(AF_INET, cardAddress.c_str(), &join.imr_interface);
            m_joined = setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0;
        }
    }
    ~GroupListener() { close(m_fd); }
    GroupListener(const GroupListener&) = delete;
    GroupListener& operator=(const GroupListener&) = delete;

    bool Joined() const { return m_joined; }

    // The first datagram within `limit` that `wanted` takes (its text and its sender's
    // address), or nullopt.
    std::optional<std::string> WaitFor(
        const std::function<bool(const std::string& text, const std::string& from)>& wanted,
        std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[16384];
            sockaddr_storage from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got <= 0)
                continue;
            char address[INET6_ADDRSTRLEN] = {};
            if (from.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, address,
                          sizeof address);
            else
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, address,
                          sizeof address);
            const std::string text(buffer, static_cast<std::size_t>(got));
            if (wanted(text, address))
                return text;
        }
        return std::nullopt;
    }

private:
    int m_fd;
    bool m_joined = false;
};

}  // namespace quorlin::test
