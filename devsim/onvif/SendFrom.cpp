// SendFrom.cpp: sendmsg with IP_PKTINFO or IPV6_PKTINFO naming the source.
#include "SendFrom.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace quorlin::devsim::onvif {

// Builds one msghdr holding a single iovec for the payload and one control message that names the
// source address, so the kernel sends from that address rather than the socket's bound one. It
// returns true only when the whole payload went out in this one call.
bool SendFrom(asio::ip::udp::socket& socket, std::string_view payload,
              const asio::ip::udp::endpoint& to, const asio::ip::address& source) {
    iovec data{const_cast<char*>(payload.data()), payload.size()};
    // The buffer is sized for the larger of the two pktinfo structs and aligned as cmsghdr, so
    // CMSG_DATA falls on a valid boundary for either family; it starts zeroed.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to.data());
    message.msg_namelen = static_cast<socklen_t>(to.size());
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
    if (source.is_v4()) {
        in_pktinfo info{};
        const auto bytes = source.to_v4().to_bytes();
        // ipi_spec_dst carries the source address, and ipi_ifindex stays 0 from the
        // value-initialisation, which leaves the choice of outgoing interface to routing.
        std::memcpy(&info.ipi_spec_dst, bytes.data(), bytes.size());
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        message.msg_controllen = CMSG_SPACE(sizeof info);
    } else {
        in6_pktinfo info{};
        const auto bytes = source.to_v6().to_bytes();
        std::memcpy(&info.ipi6_addr, bytes.data(), bytes.size());
        // The address's scope id becomes the interface index, so a link-local source leaves by its
        // own card.
        info.ipi6_ifindex = source.to_v6().scope_id();
        header->cmsg_level = IPPROTO_IPV6;
        header->cmsg_type = IPV6_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        message.msg_controllen = CMSG_SPACE(sizeof info);
    }
    // MSG_DONTWAIT keeps the Asio thread from blocking on a full send buffer; a short or failed
    // send gives false and is not retried.
    return ::sendmsg(socket.native_handle(), &message, MSG_DONTWAIT) ==
           static_cast<ssize_t>(payload.size());
}

}  // namespace quorlin::devsim::onvif
