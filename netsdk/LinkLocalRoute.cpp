/*
 * Helpers for the IPv6 link-local half of the probes. OpenLinkLocalSocket prepares one socket,
 * SendToGroupOnCards is called for each probe to put it on every card by scope id, and
 * ReceiveLinkLocal is called repeatedly until it returns nullopt, tying each datagram's scope id
 * back to a card name.
 */
#include "LinkLocalRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/ip/multicast.hpp>
#include <asio/ip/v6_only.hpp>

#include <algorithm>
#include <cerrno>

#include "WsDiscovery.h"

namespace quorlin::netsdk {

using asio::ip::udp;

// Each step runs only if the ones before it succeeded, and the first error is returned. The socket
// is not closed here on failure, so the caller must close it. A refused receive-buffer size is
// ignored, since the default buffer still works. v6_only keeps IPv4 traffic off this socket, and
// port 0 lets the system pick the port.
std::error_code OpenLinkLocalSocket(udp::socket& socket, int receiveBuffer) {
    std::error_code error;
    socket.open(udp::v6(), error);
    if (!error)
        socket.set_option(asio::ip::v6_only(true), error);
    if (!error)
        socket.set_option(asio::ip::multicast::hops(1), error);
    if (!error && receiveBuffer > 0) {
        std::error_code ignored;
        socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ignored);
    }
    if (!error)
        socket.bind(udp::endpoint(udp::v6(), 0), error);
    if (!error)
        socket.non_blocking(true, error);
    return error;
}

// The result of sendto is not checked, so a card that fails does not stop the loop. MSG_DONTWAIT
// means a full send queue loses that copy instead of blocking the thread.
void SendToGroupOnCards(udp::socket& socket, std::span<const uint8_t> datagram,
                        std::span<const LinkLocalCard> cards, uint16_t port) {
    for (const LinkLocalCard& card : cards) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        // For a link-scope group the scope id is the card the datagram leaves by.
        to.sin6_scope_id = card.index;
        inet_pton(AF_INET6, onvif::kWsDiscoveryGroup6, &to.sin6_addr);
        ::sendto(socket.native_handle(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

// MSG_TRUNC makes size the datagram's full length, which can be larger than buffer.size(), and the
// caller must compare the two. Any negative result, including nothing waiting, gives nullopt. A
// datagram that is not link-local, or that arrived on a scope id with no matching card, still
// gives an arrival with an empty source rather than nullopt, so the caller's drain loop goes on.
// For example, scope id 3 with a card {index 3, name "eth1"} gives card "eth1".
std::optional<LinkLocalArrival> ReceiveLinkLocal(int fd, std::span<uint8_t> buffer,
                                                 std::span<const LinkLocalCard> cards) {
    sockaddr_in6 from{};
    socklen_t fromLength = sizeof from;
    const ssize_t size = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (size < 0)
        return std::nullopt;
    LinkLocalArrival arrival;
    arrival.size = static_cast<std::size_t>(size);
    const auto card = std::find_if(cards.begin(), cards.end(), [&](const LinkLocalCard& c) {
        return c.index == from.sin6_scope_id;
    });
    if (from.sin6_family != AF_INET6 || !IN6_IS_ADDR_LINKLOCAL(&from.sin6_addr) ||
        card == cards.end())
        return arrival;
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
    arrival.source = text;
    arrival.card = card->name;
    return arrival;
}

}  // namespace quorlin::netsdk
