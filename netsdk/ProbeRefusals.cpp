#include "ProbeRefusals.h"

#include <time.h>

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace quorlin::netsdk {

bool EnableProbeRefusals(int fd) {
    const int on = 1;
    return setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

std::vector<ProbeRefusal> TakeProbeRefusals(int fd) {
    constexpr uint8_t kDestinationUnreachable = 3;
    constexpr uint8_t kPortUnreachable = 3;
    std::vector<ProbeRefusal> refusals;
    // Bounded: the queue holds at most what the socket's buffer allows, but a flood must not
    // keep the discovery thread here.
    for (int taken = 0; taken < 1024; ++taken) {
        sockaddr_in destination{};
        std::array<uint8_t, 64> payload{};  // the start of the refused datagram, not needed
        iovec data{payload.data(), payload.size()};
        // Room also for the other ancillary data the socket asks for (its packet information).
        alignas(cmsghdr) unsigned char control[512]{};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR)
                continue;
            const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(header));
            if (error->ee_origin == SO_EE_ORIGIN_ICMP &&
                error->ee_type == kDestinationUnreachable && error->ee_code == kPortUnreachable &&
                destination.sin_family == AF_INET) {
                refusals.push_back(
                    {ntohl(destination.sin_addr.s_addr), ntohs(destination.sin_port)});
            }
        }
    }
    return refusals;
}

}  // namespace quorlin::netsdk
