// OnvifPeers.h: what the SDK's ONVIF tests play besides the simulator's devices: a fleet of
// them on a discovery port of its own, a WS-Discovery answerer that sends whatever a test
// scripts, and a device service that takes connections and never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OnvifSimulator.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk::test {

inline sockaddr_in LoopbackAt(const std::string& address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

// Simulated ONVIF devices answering probes on 127.0.0.1 at a free port, with their log.
class OnvifFleet {
public:
    explicit OnvifFleet(std::vector<devsim::onvif::OnvifDeviceEntry> devices,
                        std::chrono::milliseconds maxAnswerDelay = std::chrono::milliseconds(100)) {
        devsim::onvif::OnvifSimulatorOptions options;
        options.discoveryPort = 0;
        options.maxAnswerDelay = maxAnswerDelay;
        options.log = [this](std::string_view event, const JsonObject& line) {
            std::lock_guard lock(m_logLock);
            m_log.push_back(std::string(event) + " " + line.Text());
        };
        started = m_simulator.Start(std::move(devices), options, error);
    }

    uint16_t Port() const { return m_simulator.DiscoveryPort(); }
    std::string PortText() const { return std::to_string(Port()); }

    // The log lines that hold `text`, and `also` when given.
    std::size_t LogCount(std::string_view text, std::string_view also = {}) {
        std::lock_guard lock(m_logLock);
        std::size_t count = 0;
        for (const std::string& line : m_log)
            count += line.find(text) != std::string::npos && line.find(also) != std::string::npos;
        return count;
    }

    bool started = false;
    std::string error;

private:
    // The log outlives the simulator, whose threads write to it until it stops.
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    devsim::onvif::OnvifSimulator m_simulator;
};

// Answers every WS-Discovery probe that reaches address:port with the datagrams `answers`
// gives for it, and keeps the probes' message ids.
class ProbeAnswerer {
public:
    using Answers = std::function<std::vector<std::string>(const protocol::onvif::Probe& probe)>;

    ProbeAnswerer(const std::string& address, uint16_t port, Answers answers)
        : m_answers(std::move(answers)) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in at = LoopbackAt(address, port);
        bound = bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        m_thread = std::thread([this] { Run(); });
    }
    ~ProbeAnswerer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

    uint16_t Port() const {
        sockaddr_in at{};
        socklen_t length = sizeof at;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length);
        return ntohs(at.sin_port);
    }

    std::vector<std::string> MessageIds() const {
        std::lock_guard lock(m_lock);
        return m_ids;
    }

    bool bound = false;

private:
    void Run() {
        std::vector<uint8_t> buffer(64 * 1024);
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t size = recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (size <= 0)
                continue;
            const auto probe =
                protocol::onvif::ParseProbe({buffer.data(), static_cast<std::size_t>(size)});
            if (!probe)
                continue;
            {
                std::lock_guard lock(m_lock);
                m_ids.push_back(probe->messageId);
            }
            for (const std::string& datagram : m_answers(*probe)) {
                sendto(m_fd, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&from), sizeof from);
            }
        }
    }

    Answers m_answers;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_ids;
    std::thread m_thread;
};

// A device service that takes every connection and never answers on it.
class SilentService {
public:
    SilentService(const std::string& address, uint16_t port) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in at = LoopbackAt(address, port);
        bound = bind(m_listener, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
                listen(m_listener, 64) == 0;
        m_thread = std::thread([this] { Run(); });
    }
    ~SilentService() {
        m_stop = true;
        m_thread.join();
        for (const int fd : m_connections)
            close(fd);
        close(m_listener);
    }

    int Connections() const { return m_count.load(); }

    bool bound = false;

private:
    void Run() {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                m_connections.push_back(fd);
                ++m_count;
            }
        }
    }

    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<int> m_connections;  // the service thread's until it is joined
    std::thread m_thread;
};

}  // namespace quorlin::netsdk::test
