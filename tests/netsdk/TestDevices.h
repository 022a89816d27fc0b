// TestDevices.h: small device stand-ins on 127.0.0.1 for the SDK's tests: a UDP responder that
// answers probes and modify requests, and a TCP responder that serves logins, configuration
// reads and logouts. Plain POSIX sockets on ephemeral ports, one thread each.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Wire.h"
#include "ZQ_NetSDK.h"

namespace quorlin::netsdk::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline DiscoveredDevice MakeDevice(int n, const char* model = "IPC-T1") {
    DiscoveredDevice device{};
    std::snprintf(device.Eth0.IP, sizeof device.Eth0.IP, "127.0.0.%d", 1 + n % 250);
    std::strcpy(device.Eth0.Mask, "255.0.0.0");
    std::strcpy(device.Eth0.GW, "127.0.0.254");
    const uint8_t mac[6] = {
        0x00, 0x12, 0xAB, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    std::memcpy(device.Eth0.MAC, mac, sizeof mac);
    std::snprintf(device.SN, sizeof device.SN, "0262%06d", n);
    std::strcpy(device.User.U, "admin");
    std::strcpy(device.User.P, "12345");
    std::snprintf(device.Model, sizeof device.Model, "%s", model);
    device.Port.Private = 8000;
    device.Version = 0x00030002;
    return device;
}

// Waits, polling, until `condition` holds or `limit` has passed.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = 10s) {
    // The condition is tested once before the first sleep, so a condition that already holds
    // returns true at once. After that it is polled every 5 ms and gives false only once the
    // deadline has passed with the condition still false.
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Port 0 lets the kernel pick a free ephemeral port at bind time, and PortOf then reads back which
// one.
inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The address starts zeroed and the result of getsockname is not checked, so on failure this gives
// 0.
inline uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

using Env = std::map<std::string, std::string>;

// Sets the SDK's environment, initialises it, and cleans it up at the end of the scope.
class SdkSession {
public:
    // The variables are set before ZQ_NET_DVR_Init so that initialisation already sees them.
    // setenv is called with overwrite on, so a value already in the process environment is
    // replaced.
    explicit SdkSession(std::map<std::string, std::string> env) : m_env(std::move(env)) {
        for (const auto& [name, value] : m_env)
            setenv(name.c_str(), value.c_str(), 1);
        ZQ_NET_DVR_Init();
    }
    // Cleanup runs first and the variables are removed after it, so the SDK keeps its settings
    // until it has shut down.
    ~SdkSession() {
        ZQ_NET_DVR_Cleanup();
        for (const auto& entry : m_env)
            unsetenv(entry.first.c_str());
    }

private:
    std::map<std::string, std::string> m_env;
};

// Plays devices that answer probes and modify requests.
class UdpResponder {
public:
    // One simulated device, with counters the responder thread decrements to script lost traffic.
    struct Device {
        DiscoveredDevice record;
        // Each probe reply this device sends goes out this many times in a row.
        int duplicates = 1;
        // Modify behaviour: the status sent back, or nothing (the device stays silent).
        std::optional<protocol::Status> modifyStatus = protocol::Status::Ok;
        int dropModifyRequests = 0;  // the first N modify requests are lost
        int lostReplies = 0;         // the first N answers to probes are lost on the way
        bool ignoresKnown = false;   // answers every round, even one that lists it
    };
    // One probe datagram as it arrived.
    struct Probe {
        uint32_t id;
        std::size_t known;  // how many answers it lists
    };

    // The socket is bound and its port read before the thread starts, so Run only ever sees a
    // ready descriptor.
    explicit UdpResponder(std::vector<Device> devices) : m_devices(std::move(devices)) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = Loopback(0);
        bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        m_port = PortOf(m_fd);
        m_thread = std::thread([this] { Run(); });
    }
    // The thread is joined before the socket closes, so Run never polls a closed descriptor. The
    // 10 ms poll in Run bounds how long the join waits.
    ~UdpResponder() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

    uint16_t Port() const { return m_port; }
    std::string Target() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Raw datagrams sent to the prober, before the replies, on the next probe that arrives.
    void SetExtraDatagrams(std::vector<protocol::Bytes> datagrams) {
        std::lock_guard lock(m_mutex);
        m_extra = std::move(datagrams);
    }
    // Time the devices take before answering a probe.
    void SetReplyDelay(std::chrono::milliseconds delay) {
        std::lock_guard lock(m_mutex);
        m_delay = delay;
    }

    int ProbeCount() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_probes.size());
    }
    std::vector<Probe> Probes() const {
        std::lock_guard lock(m_mutex);
        return m_probes;
    }
    std::optional<sockaddr_in> Prober() const {
        std::lock_guard lock(m_mutex);
        return m_prober;
    }
    // Sequence numbers of the modify requests received, and the records applied.
    std::vector<uint32_t> ModifyIds() const {
        std::lock_guard lock(m_mutex);
        return m_modifyIds;
    }
    std::vector<DiscoveredDevice> Applied() const {
        std::lock_guard lock(m_mutex);
        return m_applied;
    }

private:
    // Polls with a 10 ms timeout so that m_stop is seen soon after the destructor sets it. Receive
    // errors are skipped.
    void Run() {
        std::vector<uint8_t> buffer(protocol::kMaxMessage + 16);
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t size = recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (size < 0)
                continue;
            const protocol::ByteSpan message(buffer.data(), static_cast<std::size_t>(size));
            uint32_t probeId = 0;
            // A datagram is tried as a probe first, then as a modify request. One that decodes as
            // neither gets no answer and is not recorded.
            if (const auto part = protocol::DecodeProbe(message, probeId)) {
                OnProbe(probeId, *part, from);
                continue;
            }
            uint32_t requestId = 0;
            if (const auto record = protocol::DecodeModifyRequest(message, requestId)) {
                OnModify(requestId, *record, from);
            }
        }
    }

    void Send(const protocol::Bytes& bytes, const sockaddr_in& to) {
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

    // Answers a round with every device it does not list (these stand-ins take one part).
    void OnProbe(uint32_t probeId, const protocol::ProbePart& part, const sockaddr_in& from) {
        // The shared state is copied under the lock and the lock is released before sleeping and
        // sending. During a reply delay the getters therefore do not block. m_devices itself is
        // changed only here and in OnModify, both on the responder thread.
        std::vector<protocol::Bytes> extra;
        std::chrono::milliseconds delay{};
        {
            std::lock_guard lock(m_mutex);
            m_probes.push_back({probeId, part.known.size()});
            m_prober = from;
            // The extra datagrams are taken and the stored list emptied, so each set goes out with
            // one probe only.
            extra = std::exchange(m_extra, {});
            delay = m_delay;
        }
        std::this_thread::sleep_for(delay);
        for (const auto& datagram : extra)
            Send(datagram, from);
        const std::set<uint64_t> known(part.known.begin(), part.known.end());
        for (Device& device : m_devices) {
            // A device the probe already lists is skipped before lostReplies is looked at, so a
            // lost reply is only counted on a round where the device would have answered.
            if (known.count(protocol::ReplyKey(device.record)) && !device.ignoresKnown)
                continue;
            if (device.lostReplies > 0) {
                --device.lostReplies;
                continue;
            }
            for (int i = 0; i < device.duplicates; ++i)
                Send(protocol::EncodeProbeReply(probeId, device.record), from);
        }
    }

    // Every request's sequence number is logged, even when no device matches it. The lock is held
    // for the whole call.
    void OnModify(uint32_t requestId, const DiscoveredDevice& record, const sockaddr_in& from) {
        std::lock_guard lock(m_mutex);
        m_modifyIds.push_back(requestId);
        for (Device& device : m_devices) {
            // A request belongs to the device whose serial (compared up to the field's size) and
            // all six MAC bytes equal the record's.
            if (std::strncmp(device.record.SN, record.SN, sizeof record.SN) != 0 ||
                std::memcmp(device.record.Eth0.MAC, record.Eth0.MAC, 6) != 0) {
                continue;
            }
            if (device.dropModifyRequests > 0) {
                --device.dropModifyRequests;
                // A dropped request ends the call with no reply and is not counted as answered, so
                // a resend with the same number can still be applied.
                return;
            }
            if (!device.modifyStatus)
                return;
            // The answered set makes a retried sequence number apply its record only once, while
            // every retry still gets a reply. Only an Ok status records the change.
            if (m_modifyAnswered.insert(requestId).second &&
                *device.modifyStatus == protocol::Status::Ok) {
                m_applied.push_back(record);
            }
            Send(protocol::EncodeModifyReply(requestId, *device.modifyStatus), from);
        }
    }

    std::vector<Device> m_devices;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<protocol::Bytes> m_extra;
    std::chrono::milliseconds m_delay{0};
    std::vector<Probe> m_probes;
    std::optional<sockaddr_in> m_prober;
    std::vector<uint32_t> m_modifyIds;
    std::set<uint32_t> m_modifyAnswered;
    std::vector<DiscoveredDevice> m_applied;
    std::thread m_thread;
};

// Plays one device's control port: logins, configuration reads and logouts, any number of
// connections at once, on one thread.
class TcpResponder {
public:
    // The scripted behaviour of the device, copied in at construction and only read afterwards.
    struct Behaviour {
        std::string user = "admin";
        std::string password = "12345";
        bool answerLogin = true;
        std::optional<protocol::Status> configStatus = protocol::Status::Ok;  // nothing: no answer
        bool malformedConfig = false;  // a reply one byte short
        ZQ_ConfigBlock block{};
    };

    // SO_REUSEADDR and a backlog of 1024 let many clients connect at once. As with the UDP
    // responder, the port is known before the thread starts.
    explicit TcpResponder(Behaviour behaviour) : m_behaviour(behaviour) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = Loopback(0);
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(m_listener, 1024);
        m_port = PortOf(m_listener);
        m_thread = std::thread([this] { Run(); });
    }
    // The connections are closed only after the join, so the thread no longer touches the map or
    // its descriptors.
    ~TcpResponder() {
        m_stop = true;
        m_thread.join();
        for (auto& entry : m_connections)
            close(entry.first);
        close(m_listener);
    }

    uint16_t Port() const { return m_port; }

    struct Counts {
        int connections = 0, logins = 0, goodLogins = 0, configs = 0, logouts = 0, open = 0;
        uint32_t lastCommand = 0;
        // -99 is just the starting value, and it stays until a configuration request arrives.
        int32_t lastChannel = -99;
        std::string lastUser;
    };
    // The open count is not kept in m_counts. It is taken from the connection map at the moment of
    // the call.
    Counts Get() const {
        std::lock_guard lock(m_mutex);
        Counts counts = m_counts;
        counts.open = static_cast<int>(m_connections.size());
        return counts;
    }

private:
    void Run() {
        while (!m_stop) {
            // The poll set is rebuilt on every round from the connection map, with the listener
            // always at index 0. A connection accepted in this round is first polled on the next
            // one.
            std::vector<pollfd> entries{{m_listener, POLLIN, 0}};
            for (const auto& entry : m_connections)
                entries.push_back({entry.first, POLLIN, 0});
            if (poll(entries.data(), entries.size(), 10) <= 0)
                continue;
            if (entries[0].revents & POLLIN) {
                const int fd = accept(m_listener, nullptr, nullptr);
                if (fd >= 0) {
                    std::lock_guard lock(m_mutex);
                    // operator[] inserts an empty input buffer for the new descriptor.
                    m_connections[fd];
                    ++m_counts.connections;
                }
            }
            // Any event is served, including hang-up or error. Serve's recv then returns 0 or
            // less, and the connection is dropped.
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].revents)
                    Serve(entries[i].fd);
            }
        }
    }

    void Drop(int fd) {
        close(fd);
        std::lock_guard lock(m_mutex);
        m_connections.erase(fd);
    }

    // Reads one chunk and appends it to the connection's buffer, then handles every complete frame
    // in it. A frame needs kHeaderSize bytes plus the header's length. If fewer have arrived, the
    // bytes wait for the next read. A header that does not decode, or a message Handle refuses,
    // closes the connection.
    void Serve(int fd) {
        uint8_t chunk[4096];
        const ssize_t size = recv(fd, chunk, sizeof chunk, 0);
        if (size <= 0)
            return Drop(fd);
        protocol::Bytes& input = m_connections[fd];
        input.insert(input.end(), chunk, chunk + size);
        while (input.size() >= protocol::kHeaderSize) {
            protocol::Header header{};
            if (protocol::DecodeHeader(input, header) != protocol::FrameStatus::Complete)
                return Drop(fd);
            const std::size_t total = protocol::kHeaderSize + header.length;
            if (input.size() < total)
                return;
            // The frame is copied out before it is erased from the buffer, because Handle needs it
            // whole and the rest of the buffer belongs to later frames.
            const protocol::Bytes message(input.begin(), input.begin() + static_cast<long>(total));
            input.erase(input.begin(), input.begin() + static_cast<long>(total));
            if (!Handle(fd, message))
                return Drop(fd);
        }
    }

    void Send(int fd, const protocol::Bytes& bytes) {
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // False when the connection is to be closed.
    bool Handle(int fd, const protocol::Bytes& message) {
        // A login's user and password are read up to 32 and 16 bytes. strnlen stops at the field's
        // end when no terminator is present.
        uint32_t sequence = 0;
        if (const auto credentials = protocol::DecodeLoginRequest(message, sequence)) {
            const std::string user(credentials->user.data(), strnlen(credentials->user.data(), 32));
            const std::string password(credentials->password.data(),
                                       strnlen(credentials->password.data(), 16));
            const bool good = user == m_behaviour.user && password == m_behaviour.password;
            {
                std::lock_guard lock(m_mutex);
                ++m_counts.logins;
                m_counts.goodLogins += good;
                m_counts.lastUser = user;
            }
            // With answerLogin off, the attempt is counted but never answered, and the connection
            // stays open.
            if (!m_behaviour.answerLogin)
                return true;
            protocol::LoginReply reply{
                good ? protocol::Status::Ok : protocol::Status::BadCredentials, {}};
            // The info block is filled with a fixed byte so the reply carries non-zero content.
            reply.info.fill(0x5A);
            Send(fd, protocol::EncodeLoginReply(sequence, reply));
            // A login with wrong credentials still gets its BadCredentials reply, and then the
            // connection is closed.
            return good;
        }
        if (const auto request = protocol::DecodeConfigRequest(message, sequence)) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counts.configs;
                m_counts.lastCommand = request->command;
                m_counts.lastChannel = request->channel;
            }
            // With no configured status, the request is counted but not answered, and the
            // connection stays open.
            if (!m_behaviour.configStatus)
                return true;
            protocol::ConfigReply reply{*m_behaviour.configStatus, {}};
            // The configured block is sent only with an Ok status. Other statuses carry an
            // all-zero block.
            if (reply.status == protocol::Status::Ok)
                reply.block = m_behaviour.block;
            protocol::Bytes bytes = protocol::EncodeConfigReply(sequence, reply);
            // Drops the payload's last byte and writes the shorter payload length into the four
            // bytes at offset 12 as a host-order uint32_t. The frame then still parses, but its
            // payload is one byte short.
            if (m_behaviour.malformedConfig) {
                bytes.pop_back();
                const uint32_t length = static_cast<uint32_t>(bytes.size() - protocol::kHeaderSize);
                std::memcpy(bytes.data() + 12, &length, 4);
            }
            Send(fd, bytes);
            return true;
        }
        if (const auto logout = protocol::DecodeLogoutRequest(message)) {
            {
                std::lock_guard lock(m_mutex);
                ++m_counts.logouts;
            }
            Send(fd, protocol::EncodeLogoutReply(*logout, protocol::Status::Ok));
            // The logout is answered and then the connection is closed.
            return false;
        }
        // Any message that is not a login, configuration read or logout closes the connection.
        return false;
    }

    Behaviour m_behaviour;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    Counts m_counts;
    std::map<int, protocol::Bytes> m_connections;  // written by the responder thread only
    std::thread m_thread;
};

}  // namespace quorlin::netsdk::test
