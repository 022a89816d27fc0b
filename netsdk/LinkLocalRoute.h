// LinkLocalRoute.h: the IPv6 half of the ONVIF probes. With `all`, a camera on another IPv4
// subnet than every card of the tool cannot answer over IPv4 (its answer goes to a gateway that
// is not there), but it answers a probe to [FF02::C] from its link-local address, on the link the
// probe went out of. Only link-local sources on a card the probes went out of are heard.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Settings.h"

namespace quorlin::netsdk {

// Opens `socket` for IPv6 only, on an ephemeral port of every local address, non-blocking, with
// a multicast hop limit of one: a probe stays on the link it leaves by.
std::error_code OpenLinkLocalSocket(asio::ip::udp::socket& socket, int receiveBuffer);

// Sends `datagram` to [FF02::C]:`port` out of each of `cards`. A card that refuses it does not
// stop the others.
void SendToGroupOnCards(asio::ip::udp::socket& socket, std::span<const uint8_t> datagram,
                        std::span<const LinkLocalCard> cards, uint16_t port);

struct LinkLocalArrival {
    std::size_t size = 0;  // the datagram's whole size, even when the buffer was too small
    std::string source;    // its canonical fe80:: address; empty: not from a card of `cards`
    std::string card;      // the name of the card it came in on
};

// One datagram waiting on the non-blocking socket `fd`, nullopt once none is waiting. One that
// did not come from a link-local address on one of `cards` has an empty source and is dropped.
std::optional<LinkLocalArrival> ReceiveLinkLocal(int fd, std::span<uint8_t> buffer,
                                                 std::span<const LinkLocalCard> cards);

}  // namespace quorlin::netsdk
