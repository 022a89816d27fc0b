// LoopbackProbe.h: one WS-Discovery probe of each kind the SDK sends, to a simulator's port on
// loopback, and the matches heard, by endpoint.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "WsDiscovery.h"

namespace quorlin::netsdk::onvif {

// Each probe text, sent as it stands from one socket; the matches to any of them (`ids` are
// their message ids) heard within `wait`, by endpoint.
inline std::map<std::string, ProbeMatch> SendProbesOnLoopback(
    uint16_t port, std::chrono::milliseconds wait, const std::vector<std::string>& probes,
    const std::vector<std::string>& ids) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Room for a whole fleet's matches arriving within the answer delay.
    const int bufferBytes = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& probe : probes)
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::map<std::string, ProbeMatch> found;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t buffer[kMaxDiscoveryDatagram + 1];
        const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
        if (size <= 0)
            continue;
        const auto matches = ParseProbeMatches({buffer, static_cast<std::size_t>(size)}, ids);
        for (const ProbeMatch& match : matches.value_or(std::vector<ProbeMatch>{}))
            found[match.endpoint] = match;
    }
    close(fd);
    return found;
}

inline std::map<std::string, ProbeMatch> ProbeOnLoopback(uint16_t port,
                                                         std::chrono::milliseconds wait) {
    // Both kinds of probe, as the SDK sends them; a camera answers both.
    std::vector<std::string> ids;
    std::vector<std::string> probes;
    for (const ProbeKind kind : kProbeKinds) {
        ids.push_back(NewMessageId());
        probes.push_back(BuildProbe(ids.back(), kind));
    }
    return SendProbesOnLoopback(port, wait, probes, ids);
}

}  // namespace quorlin::netsdk::onvif
