/*
 * Receives and sends IPv4 UDP datagrams without blocking. ReceiveDatagram reports the sender, the
 * datagram's full length and, once EnablePacketInfo has turned on IP_PKTINFO for the socket, the
 * local address it was sent to and the interface it came in on. SendDatagram can pin the outgoing
 * interface by its index.
 */
#include "Datagram.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace quorlin {

bool EnablePacketInfo(int fd) {
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

std::optional<ReceivedDatagram> ReceiveDatagram(int fd, std::span<uint8_t> buffer) {
    sockaddr_in from{};
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC makes the kernel give the datagram's real length, so an oversized one is seen.
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0)
        return std::nullopt;

    ReceivedDatagram received;
    // This may exceed buffer.size() when the datagram was truncated, so callers must compare the
    // two before reading the bytes.
    received.size = static_cast<std::size_t>(size);
    // Addresses and ports are handed back in host byte order, as SendDatagram takes them.
    received.fromAddress = ntohl(from.sin_addr.s_addr);
    received.fromPort = ntohs(from.sin_port);
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level != IPPROTO_IP || entry->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(entry), sizeof info);
        // This is only filled when IP_PKTINFO is enabled; otherwise it keeps ReceivedDatagram's
        // default.
        received.destination = ntohl(info.ipi_addr.s_addr);
        received.interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
    }
    return received;
}

bool SendDatagram(int fd, std::span<const uint8_t> datagram, uint32_t address, uint16_t port,
                  unsigned interfaceIndex) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    iovec data{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // With index 0 no control message is attached, and the kernel picks the interface from its
    // routes.
    if (interfaceIndex != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* entry = CMSG_FIRSTHDR(&message);
        entry->cmsg_level = IPPROTO_IP;
        entry->cmsg_type = IP_PKTINFO;
        entry->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        // A zeroed source address leaves the choice of source address to the kernel.
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(interfaceIndex);
        std::memcpy(CMSG_DATA(entry), &info, sizeof info);
    }
    // A short send counts as failure.
    return ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(datagram.size());
}

}  // namespace quorlin
