// OnvifSimulator.cpp: the discovery socket runs on one Asio thread; each device's service is a
// cpp-httplib server with a small pool of its own; a restart thread moves a device's server
// when its address changes.
#include "OnvifSimulator.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "DeviceServiceAnswers.h"
#include "WsDiscovery.h"

namespace quorlin::devsim::onvif {
namespace {

using asio::ip::udp;

// Each connection carries one request, so that a client that keeps its connection open does
// not hold one of the device's two workers.
std::unique_ptr<httplib::Server> NewServer() {
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(2); };
    server->set_keep_alive_max_count(1);
    server->set_read_timeout(5, 0);
    server->set_payload_max_length(64 * 1024);
    return server;
}

std::string Endpoint(const std::string& address, int port) {
    return address + ":" + std::to_string(port);
}

// Sends `reply` from the device's own address, as a real camera answers from its own: one
// socket answers for the whole fleet, and a prober trusts a service address only on the host
// that answered. An address not on this machine sends from the socket's own.
void SendFrom(udp::socket& socket, const std::string& reply, const udp::endpoint& to,
              const std::string& deviceAddress) {
    asio::error_code ignored;
    in_addr source{};
    if (inet_pton(AF_INET, deviceAddress.c_str(), &source) == 1) {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(to.port());
        destination.sin_addr.s_addr = htonl(to.address().to_v4().to_uint());
        iovec data{const_cast<char*>(reply.data()), reply.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        if (::sendmsg(socket.native_handle(), &message, 0) >= 0)
            return;
    }
    socket.send_to(asio::buffer(reply), to, 0, ignored);
}

}  // namespace

struct OnvifSimulator::Impl {
    struct Device {
        mutable std::mutex lock;
        OnvifDeviceState state;
        std::unique_ptr<httplib::Server> server;
        std::thread listener;
    };

    OnvifSimulatorOptions options;
    std::vector<std::unique_ptr<Device>> devices;
    NonceCache nonces;
    std::mutex logLock;

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<udp::socket> socket;
    std::thread ioThread;
    std::array<uint8_t, quorlin::onvif::kMaxDiscoveryDatagram + 1> datagram{};
    udp::endpoint sender;
    std::mt19937 random{std::random_device{}()};

    std::mutex restartLock;
    std::condition_variable restartWake;
    std::deque<std::size_t> restarts;
    bool stopping = false;
    std::thread restartThread;

    void Log(std::string_view event, const JsonObject& line) {
        if (!options.log)
            return;
        std::lock_guard lock(logLock);
        options.log(event, line);
    }

    std::optional<std::string> Claim(const std::string& address, int prefixLength) {
        return options.claimAddress ? options.claimAddress(address, prefixLength) : std::nullopt;
    }

    void Release(const std::string& address, int prefixLength) {
        if (options.releaseAddress)
            options.releaseAddress(address, prefixLength);
    }

    // Binds the device's server on its address now, then stops the server it had; false when
    // the address cannot be bound.
    bool Listen(Device& device, std::size_t index) {
        auto server = NewServer();
        const auto serve = [this, &device, index](const httplib::Request& request,
                                                  httplib::Response& response) {
            ServiceAnswer answer;
            std::string serial;
            std::string address;
            {
                std::lock_guard lock(device.lock);
                answer = AnswerDeviceService(device.state, request.body,
                                             std::chrono::system_clock::now(), nonces);
                serial = device.state.spec.serialNumber;
                address = device.state.spec.address;
            }
            Log("onvif", JsonObject()
                             .Add("from", Endpoint(request.remote_addr, request.remote_port))
                             .Add("device", serial)
                             .Add("ip", address)
                             .Add("operation", answer.operation)
                             .Add("outcome", answer.outcome));
            response.status = answer.httpStatus;
            response.set_content(answer.body, "application/soap+xml; charset=utf-8");
            if (answer.reboot)
                Restart(index);
        };
        server->Post("/onvif/device_service", serve);
        server->Post("/onvif/media_service", serve);
        std::string address;
        uint16_t port = 0;
        {
            std::lock_guard lock(device.lock);
            address = device.state.spec.address;
            port = device.state.spec.servicePort;
        }
        if (!server->bind_to_port(address, port))
            return false;
        httplib::Server* raw = server.get();
        std::unique_ptr<httplib::Server> old = std::move(device.server);
        std::thread oldListener = std::move(device.listener);
        device.server = std::move(server);
        device.listener = std::thread([raw] { raw->listen_after_bind(); });
        // The new address listens before the old one closes, as with our own protocol.
        if (old) {
            old->stop();
            oldListener.join();
        }
        return true;
    }

    void Restart(std::size_t index) {
        std::lock_guard lock(restartLock);
        restarts.push_back(index);
        restartWake.notify_one();
    }

    void RestartLoop() {
        std::unique_lock lock(restartLock);
        while (true) {
            restartWake.wait(lock, [this] { return stopping || !restarts.empty(); });
            if (stopping)
                return;
            const std::size_t index = restarts.front();
            restarts.pop_front();
            lock.unlock();
            // Let the answer that asked for the restart reach the client first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Reboot(*devices[index], index);
            lock.lock();
        }
    }

    // The device takes its pending address, as a real one does when it starts again: the new
    // address goes on the card and its service listens there before the old one goes.
    void Reboot(Device& device, std::size_t index) {
        std::string from, to, serial;
        int fromPrefix = 0, toPrefix = 0;
        bool silent = false;
        uint16_t port = 0;
        {
            std::lock_guard deviceLock(device.lock);
            from = device.state.spec.address;
            fromPrefix = device.state.spec.prefixLength;
            ApplyPendingAddress(device.state);
            to = device.state.spec.address;
            toPrefix = device.state.spec.prefixLength;
            serial = device.state.spec.serialNumber;
            silent = device.state.spec.serviceSilent;
            port = device.state.spec.servicePort;
        }
        std::optional<std::string> problem;
        if (to != from || toPrefix != fromPrefix) {
            problem = Claim(to, toPrefix);
            if (!problem && to != from && !silent && !Listen(device, index)) {
                Release(to, toPrefix);
                problem = "cannot listen on " + Endpoint(to, port);
            }
            if (!problem)
                Release(from, fromPrefix);
        }
        if (problem) {
            // The new address cannot be had: the device stays where it was.
            std::lock_guard deviceLock(device.lock);
            device.state.spec.address = from;
            device.state.spec.prefixLength = fromPrefix;
        }
        JsonObject line;
        line.Add("device", serial)
            .Add("ip", problem ? from : to)
            .Add("moved", !problem && to != from);
        if (problem)
            line.Add("reason", *problem);
        Log("onvif-restart", line);
    }

    void Receive() {
        socket->async_receive_from(asio::buffer(datagram), sender,
                                   [this](const asio::error_code& error, std::size_t size) {
                                       if (error == asio::error::operation_aborted)
                                           return;
                                       if (!error)
                                           Answer(size, sender);
                                       Receive();
                                   });
    }

    void Answer(std::size_t size, const udp::endpoint& from) {
        const auto probe = size <= quorlin::onvif::kMaxDiscoveryDatagram
                               ? quorlin::onvif::ParseProbe({datagram.data(), size})
                               : std::nullopt;
        if (!probe) {
            Log("onvif-probe", JsonObject()
                                   .Add("from", Endpoint(from.address().to_string(), from.port()))
                                   .Add("valid", false));
            return;
        }
        int64_t matches = 0;
        for (const auto& device : devices) {
            quorlin::onvif::ProbeMatch match;
            std::string deviceAddress;
            {
                std::lock_guard lock(device->lock);
                const OnvifDeviceSpec& d = device->state.spec;
                if (!quorlin::onvif::TypesMatch(probe->types, d.types))
                    continue;
                match = {d.endpoint, d.types, d.scopes, {d.XAddr()}, 1};
                deviceAddress = d.address;
            }
            ++matches;
            auto reply = std::make_shared<std::string>(quorlin::onvif::BuildProbeMatches(
                quorlin::onvif::NewMessageId(), probe->messageId, match));
            const auto maxDelay = options.maxAnswerDelay.count();
            const auto delay = std::chrono::milliseconds(
                maxDelay > 0 ? std::uniform_int_distribution<long>(0, maxDelay)(random) : 0);
            auto timer = std::make_shared<asio::steady_timer>(io, delay);
            timer->async_wait(
                [this, timer, reply, from, deviceAddress](const asio::error_code& error) {
                    if (!error)
                        SendFrom(*socket, *reply, from, deviceAddress);
                });
        }
        Log("onvif-probe", JsonObject()
                               .Add("from", Endpoint(from.address().to_string(), from.port()))
                               .Add("valid", true)
                               .Add("matches", matches));
    }

    bool StartDiscovery(std::string& error) {
        asio::error_code ec;
        socket.emplace(io);
        const bool multicast = !options.multicastCardAddress.empty();
        const auto address = asio::ip::make_address_v4(
            multicast ? quorlin::onvif::kWsDiscoveryGroup : options.discoveryAddress, ec);
        if (ec) {
            error = "bad discovery address";
            return false;
        }
        socket->open(udp::v4(), ec);
        socket->set_option(asio::socket_base::reuse_address(true), ec);
        socket->bind(udp::endpoint(address, options.discoveryPort), ec);
        if (ec) {
            error = "cannot bind the WS-Discovery socket: " + ec.message();
            return false;
        }
        if (multicast) {
            const auto card = asio::ip::make_address_v4(options.multicastCardAddress, ec);
            if (!ec)
                socket->set_option(asio::ip::multicast::join_group(address, card), ec);
            if (ec) {
                error = "cannot join the WS-Discovery group: " + ec.message();
                return false;
            }
        }
        Receive();
        work.emplace(io.get_executor());
        ioThread = std::thread([this] { io.run(); });
        return true;
    }
};

OnvifSimulator::OnvifSimulator() : m_impl(std::make_unique<Impl>()) {}

OnvifSimulator::~OnvifSimulator() {
    Stop();
}

bool OnvifSimulator::Start(std::vector<OnvifDeviceSpec> devices,
                           const OnvifSimulatorOptions& options, std::string& error) {
    Impl& impl = *m_impl;
    impl.options = options;
    for (OnvifDeviceSpec& spec : devices) {
        auto device = std::make_unique<Impl::Device>();
        device->state.spec = std::move(spec);
        impl.devices.push_back(std::move(device));
    }
    for (std::size_t i = 0; i < impl.devices.size(); ++i) {
        Impl::Device& device = *impl.devices[i];
        if (const auto problem =
                impl.Claim(device.state.spec.address, device.state.spec.prefixLength)) {
            error = *problem;
            Stop();
            return false;
        }
        if (device.state.spec.serviceSilent)
            continue;
        if (!impl.Listen(device, i)) {
            error = "cannot listen on " + device.state.spec.address + ":" +
                    std::to_string(device.state.spec.servicePort);
            Stop();
            return false;
        }
    }
    impl.restartThread = std::thread([&impl] { impl.RestartLoop(); });
    if (!impl.StartDiscovery(error)) {
        Stop();
        return false;
    }
    return true;
}

void OnvifSimulator::Stop() {
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.restartLock);
        impl.stopping = true;
        impl.restartWake.notify_one();
    }
    if (impl.restartThread.joinable())
        impl.restartThread.join();
    impl.work.reset();
    impl.io.stop();
    if (impl.ioThread.joinable())
        impl.ioThread.join();
    for (const auto& device : impl.devices) {
        if (device->server)
            device->server->stop();
        if (device->listener.joinable())
            device->listener.join();
        device->server.reset();
    }
}

uint16_t OnvifSimulator::DiscoveryPort() const {
    asio::error_code ec;
    return m_impl->socket ? m_impl->socket->local_endpoint(ec).port() : 0;
}

OnvifDeviceSpec OnvifSimulator::Device(std::size_t index) const {
    const Impl::Device& device = *m_impl->devices.at(index);
    std::lock_guard lock(device.lock);
    return device.state.spec;
}

}  // namespace quorlin::devsim::onvif
