// ResponseTimes.cpp: a connection is late past its smoothed time and four times the variation
// (RFC 6298's smoothing), a reply past twice the usual reply time; each held between a floor and
// a ceiling.
#include "ResponseTimes.h"

#include <algorithm>
#include <cmath>

namespace quorlin::netsdk::onvif {
namespace {

using std::chrono::milliseconds;

// Below these, a busy tool's own scheduling would make usual connections and replies look late.
constexpr milliseconds kConnectFloor{25};
constexpr milliseconds kReplyFloor{40};
// A lost handshake packet costs the kernel a second; a connection still not up after this is
// worth racing whatever the estimate says. Before any connection has come up, this is the wait.
constexpr milliseconds kConnectCeiling{250};
// A device that has not answered within this has most likely lost the reply, however slow the
// devices answered until then.
constexpr milliseconds kReplyCeiling{1000};

}  // namespace

void ResponseTimes::Estimate::Add(double sample) {
    if (!sampled) {
        smoothed = sample;
        variation = sample / 2;
        sampled = true;
        return;
    }
    variation = 0.75 * variation + 0.25 * std::fabs(smoothed - sample);
    smoothed = 0.875 * smoothed + 0.125 * sample;
}

void ResponseTimes::Median::Add(double sample) {
    // Each sample moves the estimate a small step towards itself, whatever its distance: half the
    // samples above it and half below hold it still.
    constexpr double kStep = 1.1;
    sample = std::max(sample, 1.0);  // a step from zero would go nowhere
    if (!sampled) {
        value = sample;
        sampled = true;
        return;
    }
    value = sample > value ? value * kStep : value / kStep;
}

milliseconds ResponseTimes::Estimate::Late(milliseconds floor, milliseconds ceiling) const {
    if (!sampled)
        return ceiling;
    const auto late = milliseconds(static_cast<long>(std::ceil((smoothed + 4 * variation) / 1000)));
    return std::clamp(late, floor, ceiling);
}

void ResponseTimes::AddConnect(std::chrono::microseconds elapsed) {
    std::lock_guard lock(m_lock);
    m_connect.Add(static_cast<double>(elapsed.count()));
}

void ResponseTimes::AddReply(std::chrono::microseconds elapsed) {
    std::lock_guard lock(m_lock);
    m_reply.Add(static_cast<double>(elapsed.count()));
}

milliseconds ResponseTimes::ConnectLate() const {
    std::lock_guard lock(m_lock);
    return m_connect.Late(kConnectFloor, kConnectCeiling);
}

milliseconds ResponseTimes::ReplyLate() const {
    std::lock_guard lock(m_lock);
    if (!m_reply.sampled)
        return kReplyCeiling;
    const auto late = milliseconds(static_cast<long>(std::ceil(2 * m_reply.value / 1000)));
    return std::clamp(late, kReplyFloor, kReplyCeiling);
}

}  // namespace quorlin::netsdk::onvif
