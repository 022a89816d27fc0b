// Datagram.h: one UDP datagram sent out of a chosen card, or received together with the card it
// came in on and the address it was sent to. The SDK needs the first to reach every card with a
// limited broadcast; a device needs the second to tell a broadcast probe from one sent to it.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorlin {

struct ReceivedDatagram {
    std::size_t size = 0;      // its whole size, even when the buffer was too small for it
    uint32_t fromAddress = 0;  // host byte order
    uint16_t fromPort = 0;
    uint32_t destination = 0;     // the address it was sent to, host byte order
    unsigned interfaceIndex = 0;  // the card it came in on
};

// Asks the kernel to report each datagram's destination and card (IP_PKTINFO); false on failure.
bool EnablePacketInfo(int fd);

// Reads one datagram waiting on the non-blocking socket `fd` into `buffer`; nullopt when none is
// waiting or the read failed.
std::optional<ReceivedDatagram> ReceiveDatagram(int fd, std::span<uint8_t> buffer);

// Sends `datagram` to address:port (host byte order); with a nonzero `interfaceIndex`, out of that
// card whatever the routing table says. False when the kernel refused it.
bool SendDatagram(int fd, std::span<const uint8_t> datagram, uint32_t address, uint16_t port,
                  unsigned interfaceIndex = 0);

}  // namespace quorlin
