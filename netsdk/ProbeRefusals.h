// ProbeRefusals.h: the probes a host turned away because nothing listens on the port they went
// to (ICMP port unreachable), read from a UDP socket's error queue. A target that refuses a
// probe has no device to wait for, so a pass need not wait out an answer delay for it.
#pragma once

#include <cstdint>
#include <vector>

namespace quorlin::netsdk {

struct ProbeRefusal {
    uint32_t address = 0;  // the probe's destination, host byte order
    uint16_t port = 0;
};

// Asks the kernel to queue the errors of datagrams sent from `fd` (IP_RECVERR); false on failure.
bool EnableProbeRefusals(int fd);

// Takes every error waiting on the non-blocking socket `fd` and gives back the port-unreachable
// ones. Taking them also clears the socket's pending error, so that reads go on.
std::vector<ProbeRefusal> TakeProbeRefusals(int fd);

}  // namespace quorlin::netsdk
