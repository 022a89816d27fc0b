// SendFrom.h: a datagram sent from one socket with the source address of the device it speaks
// for, as a real device's answers come from its own address, while one socket plays them all.
#pragma once

#include <asio/ip/udp.hpp>
#include <string_view>

namespace quorlin::devsim::onvif {

// Sends `payload` to `to` from `source` (an address of this host, of the same family); an IPv6
// source's scope is the card it leaves by. False when the kernel refused it.
bool SendFrom(asio::ip::udp::socket& socket, std::string_view payload,
              const asio::ip::udp::endpoint& to, const asio::ip::address& source);

}  // namespace quorlin::devsim::onvif
