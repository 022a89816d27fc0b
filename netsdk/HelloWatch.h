// HelloWatch.h: listens for the WS-Discovery Hello of devices coming back after a move, so that
// a caller waiting for one hears it at once instead of at its next probe. With `all` or
// `broadcast` it joins the WS-Discovery group on every card those reach; with address targets
// only, it listens on the loopback port ZQ_NETSDK_ONVIF_HELLO_PORT names, and never on the group.
#pragma once

#include <asio/ip/udp.hpp>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "IoRuntime.h"
#include "Settings.h"

namespace quorlin::netsdk {

class HelloWatch : public Abortable, public std::enable_shared_from_this<HelloWatch> {
public:
    explicit HelloWatch(asio::io_context& io) : m_socket(io) {}

    // A watch listening where `settings` says, tracked by `io` so that its shutdown closes it;
    // null when these settings give nowhere to listen, or the socket cannot be had.
    static std::shared_ptr<HelloWatch> Open(IoRuntime& io, const Settings& settings);

    // The service host of the next Hello heard since the watch opened and not yet given out;
    // nullopt once `wait` has passed first, or when the watch is closed.
    std::optional<std::string> Next(Milliseconds wait);

    void Abort() override;

private:
    std::error_code Listen(const Settings& settings);
    void Receive();
    void Heard(std::size_t size);

    asio::ip::udp::socket m_socket;  // runtime thread only
    asio::ip::udp::endpoint m_sender;
    std::array<uint8_t, 16 * 1024> m_buffer{};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_hosts;  // guarded by m_mutex
    bool m_closed = false;            // guarded by m_mutex
};

}  // namespace quorlin::netsdk
