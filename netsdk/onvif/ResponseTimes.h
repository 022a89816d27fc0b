// ResponseTimes.h: how long the device services of one pass take to accept a connection and to
// answer a request, so that a late one is told from a usual one by what this network and these
// devices do, not by a fixed guess.
#pragma once

#include <chrono>
#include <mutex>

namespace quorlin::netsdk::onvif {

class ResponseTimes {
public:
    // A connection that came up after `elapsed`.
    void AddConnect(std::chrono::microseconds elapsed);
    // A whole reply that came `elapsed` after its connection was up.
    void AddReply(std::chrono::microseconds elapsed);
    // How long a connection may take before a second one is raced against it.
    std::chrono::milliseconds ConnectLate() const;
    // How long a reply may take before the request is sent again on another connection.
    std::chrono::milliseconds ReplyLate() const;

private:
    // A smoothed time and its variation, as TCP keeps them for its retransmission timer.
    struct Estimate {
        double smoothed = 0;  // in microseconds
        double variation = 0;
        bool sampled = false;
        void Add(double sample);
        std::chrono::milliseconds Late(std::chrono::milliseconds floor,
                                       std::chrono::milliseconds ceiling) const;
    };
    // A running median: the few replies that waited for a lost segment, or that a busy device
    // was slow to give, do not drag it up as they would a mean.
    struct Median {
        double value = 0;  // in microseconds
        bool sampled = false;
        void Add(double sample);
    };
    mutable std::mutex m_lock;
    Estimate m_connect;
    Median m_reply;
};

}  // namespace quorlin::netsdk::onvif
