// OnvifSimulator.cpp: the fleet's state; each device's service is a cpp-httplib server with a
// small pool of its own (two, with a link-local address); WS-Discovery is the responder's
// (WsDiscoveryResponder); the restart steps (DueSteps) move a device's server when its address
// changes, or take it down and up again for a reboot.
#include "OnvifSimulator.h"

#include <httplib.h>

#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "Announcements.h"
#include "DeviceServiceAnswers.h"
#include "DueSteps.h"
#include "ProbeScopes.h"
#include "WsDiscovery.h"
#include "WsDiscoveryResponder.h"

namespace quorlin::devsim::onvif {
namespace {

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

// A thread that serves on `server`'s bound socket, returned once it serves: cpp-httplib's
// stop() does nothing to a server that has not begun, which would then serve for ever.
std::thread ServeOn(httplib::Server& server) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread listener([&server, finished] {
        server.listen_after_bind();
        *finished = true;
    });
    while (!server.is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return listener;
}

std::string Endpoint(const std::string& address, int port) {
    return address + ":" + std::to_string(port);
}

}  // namespace

struct OnvifSimulator::Impl {
    struct Device {
        mutable std::mutex lock;
        OnvifDeviceState state;
        AppSequence sequence;
        // Rebooting: it answers nothing, at either address, until it is up again.
        bool down = false;
        std::unique_ptr<httplib::Server> server;
        std::thread listener;
        // Its service on its link-local address, which no move changes.
        std::unique_ptr<httplib::Server> server6;
        std::thread listener6;
        bool onLinkLocal = false;  // its link-local address is on the card
    };

    OnvifSimulatorOptions options;
    std::vector<std::unique_ptr<Device>> devices;
    NonceCache nonces;
    std::mutex logLock;

    WsDiscoveryResponder responder;

    // What a device does next: take its new address at once (a change that needs no reboot, or
    // a reboot that takes no time), go down for its reboot, or come up again.
    enum class Step { Restart, GoDown, ComeUp };
    DueSteps restarts;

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

    // A server of the device's services, reached at `host` ("[fe80::...]"; empty: its IPv4
    // address).
    std::unique_ptr<httplib::Server> ServiceServer(Device& device, std::size_t index,
                                                   const std::string& host) {
        auto server = NewServer();
        const auto serve = [this, &device, index, host](const httplib::Request& request,
                                                        httplib::Response& response) {
            ServiceAnswer answer;
            std::string serial;
            std::string address;
            {
                std::lock_guard lock(device.lock);
                answer = AnswerDeviceService(device.state, request.body,
                                             std::chrono::system_clock::now(), nonces, host);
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
            if (answer.reboot || answer.moveNow)
                Restart(index, answer.reboot);
        };
        server->Post("/onvif/device_service", serve);
        server->Post("/onvif/media_service", serve);
        return server;
    }

    // Binds the device's server on its address now, then stops the server it had; false when
    // the address cannot be bound.
    bool Listen(Device& device, std::size_t index) {
        auto server = ServiceServer(device, index, {});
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
        device.listener = ServeOn(*raw);
        // The new address listens before the old one closes, as with our own protocol.
        if (old) {
            old->stop();
            oldListener.join();
        }
        return true;
    }

    // Puts the device's link-local address on the card and serves there; what went wrong, or
    // nullopt (also for a device without one).
    std::optional<std::string> ListenLinkLocal(Device& device, std::size_t index) {
        std::string linkLocal;
        uint16_t port = 0;
        bool silent = false;
        {
            std::lock_guard lock(device.lock);
            linkLocal = device.state.spec.linkLocal;
            port = device.state.spec.servicePort;
            silent = device.state.spec.serviceSilent;
        }
        if (linkLocal.empty())
            return std::nullopt;
        if (options.claimLinkLocal) {
            if (auto problem = options.claimLinkLocal(linkLocal))
                return problem;
        }
        device.onLinkLocal = true;
        if (silent)
            return std::nullopt;
        auto server = ServiceServer(device, index, "[" + linkLocal + "]");
        if (!server->bind_to_port(linkLocal + "%" + options.ipv6Card, port))
            return "cannot listen on [" + linkLocal + "%" + options.ipv6Card +
                   "]:" + std::to_string(port);
        httplib::Server* raw = server.get();
        device.server6 = std::move(server);
        device.listener6 = ServeOn(*raw);
        return std::nullopt;
    }

    // Closes every service of the device; its link-local address leaves the card.
    void StopServing(Device& device) {
        for (auto* served : {&device.server, &device.server6}) {
            if (*served)
                (*served)->stop();
        }
        for (auto* listener : {&device.listener, &device.listener6}) {
            if (listener->joinable())
                listener->join();
        }
        device.server.reset();
        device.server6.reset();
        if (device.onLinkLocal && options.releaseLinkLocal) {
            std::lock_guard lock(device.lock);
            options.releaseLinkLocal(device.state.spec.linkLocal);
        }
        device.onLinkLocal = false;
    }

    // Let the answer that asked for the restart reach the client first.
    static constexpr std::chrono::milliseconds kRestartAfterAnswer{50};

    void Restart(std::size_t index, bool reboot) {
        bool takesTime = false;
        {
            std::lock_guard lock(devices[index]->lock);
            takesTime = devices[index]->state.spec.rebootTime.count() > 0;
        }
        Schedule(index, reboot && takesTime ? Step::GoDown : Step::Restart, kRestartAfterAnswer);
    }

    void Schedule(std::size_t index, Step step, std::chrono::milliseconds after) {
        restarts.Add(index, static_cast<int>(step), after);
    }

    void RunStep(std::size_t index, int step) {
        if (static_cast<Step>(step) == Step::Restart)
            Reboot(*devices[index], index);
        else if (static_cast<Step>(step) == Step::GoDown)
            GoDown(*devices[index], index);
        else
            ComeUp(*devices[index], index);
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
        Restarted(device, serial, from, to, problem);
    }

    // A reboot that takes time: the device's service closes and its address leaves the card,
    // so that nothing answers there, until it comes up again.
    void GoDown(Device& device, std::size_t index) {
        std::string address, serial;
        int prefix = 0;
        std::chrono::milliseconds rebootTime{};
        {
            std::lock_guard deviceLock(device.lock);
            device.down = true;
            address = device.state.spec.address;
            prefix = device.state.spec.prefixLength;
            serial = device.state.spec.serialNumber;
            rebootTime = device.state.spec.rebootTime;
        }
        StopServing(device);
        Release(address, prefix);
        Log("onvif-reboot", JsonObject()
                                .Add("device", serial)
                                .Add("ip", address)
                                .Add("ms", static_cast<int64_t>(rebootTime.count())));
        Schedule(index, Step::ComeUp, rebootTime);
    }

    // Logs where a restarted device came up, and has it say Hello there under a new instance.
    void Restarted(Device& device, const std::string& serial, const std::string& from,
                   const std::string& to, const std::optional<std::string>& problem) {
        JsonObject line;
        line.Add("device", serial)
            .Add("ip", problem ? from : to)
            .Add("moved", !problem && to != from);
        if (problem)
            line.Add("reason", *problem);
        Log("onvif-restart", line);
        {
            std::lock_guard deviceLock(device.lock);
            device.down = false;
            device.sequence = {device.sequence.instanceId + 1, 1};
        }
        Announce(device, true);
    }

    // The device starts again at its pending address, or where it was when that cannot be had.
    void ComeUp(Device& device, std::size_t index) {
        std::string from, to, serial;
        int fromPrefix = 0;
        {
            std::lock_guard deviceLock(device.lock);
            from = device.state.spec.address;
            fromPrefix = device.state.spec.prefixLength;
            ApplyPendingAddress(device.state);
            to = device.state.spec.address;
            serial = device.state.spec.serialNumber;
        }
        const std::optional<std::string> problem = TakeAddress(device, index);
        if (problem) {
            {
                std::lock_guard deviceLock(device.lock);
                device.state.spec.address = from;
                device.state.spec.prefixLength = fromPrefix;
            }
            TakeAddress(device, index);
        }
        if (const auto linkLocalProblem = ListenLinkLocal(device, index))
            Log("onvif-restart-ipv6",
                JsonObject().Add("device", serial).Add("reason", *linkLocalProblem));
        Restarted(device, serial, from, to, problem);
    }

    // Puts the device's address on the card and listens there; what went wrong, or nullopt.
    std::optional<std::string> TakeAddress(Device& device, std::size_t index) {
        std::string address;
        int prefix = 0;
        bool silent = false;
        uint16_t port = 0;
        {
            std::lock_guard deviceLock(device.lock);
            address = device.state.spec.address;
            prefix = device.state.spec.prefixLength;
            silent = device.state.spec.serviceSilent;
            port = device.state.spec.servicePort;
        }
        if (auto problem = Claim(address, prefix))
            return problem;
        if (!silent && !Listen(device, index)) {
            Release(address, prefix);
            return "cannot listen on " + Endpoint(address, port);
        }
        return std::nullopt;
    }

    // The match a device gives, from its state now.
    static quorlin::protocol::onvif::ProbeMatch MatchOf(const OnvifDeviceEntry& d) {
        return {d.endpoint, d.types, d.scopes, d.XAddrs(), 1};
    }

    // Sends the device's Hello (or Bye) to every announcement address, from its own address.
    void Announce(Device& device, bool hello, bool spread = false) {
        if (!responder.Announcing())
            return;
        std::string message;
        std::string serial;
        asio::ip::address source;
        std::optional<asio::ip::address> source6;
        {
            std::lock_guard lock(device.lock);
            const OnvifDeviceEntry& d = device.state.spec;
            const std::string id = quorlin::protocol::onvif::NewMessageId();
            message = hello ? BuildHello(id, MatchOf(d), device.sequence)
                            : BuildBye(id, d.endpoint, device.sequence);
            ++device.sequence.messageNumber;
            serial = d.serialNumber;
            source = SourceOf(d, false);
            if (!d.linkLocal.empty())
                source6 = SourceOf(d, true);
        }
        responder.Announce(std::move(message), serial, hello ? "hello" : "bye", source, source6,
                           spread);
    }

    // The address a device's datagrams leave from: its IPv4 one, or its link-local one on the
    // card.
    asio::ip::address SourceOf(const OnvifDeviceEntry& d, bool ipv6) const {
        asio::error_code ec;
        if (!ipv6)
            return asio::ip::make_address(d.address, ec);
        auto linkLocal = asio::ip::make_address_v6(d.linkLocal, ec);
        linkLocal.scope_id(options.ipv6CardIndex);
        return linkLocal;
    }

    // The answers of every device that `probe` asks for: over IPv6 only those with a
    // link-local address, and none of a device that is rebooting.
    std::vector<ProbeAnswer> Answers(const quorlin::protocol::onvif::Probe& probe,
                                     const ScopeQuery& scopes, bool ipv6) {
        std::vector<ProbeAnswer> answers;
        for (const auto& device : devices) {
            std::lock_guard lock(device->lock);
            const OnvifDeviceEntry& d = device->state.spec;
            if (device->down || (ipv6 && d.linkLocal.empty()) ||
                !quorlin::protocol::onvif::TypesMatch(probe.types, d.types) ||
                !ScopesMatch(scopes, d.scopes))
                continue;
            answers.push_back(
                {quorlin::protocol::onvif::BuildProbeMatches(
                     quorlin::protocol::onvif::NewMessageId(), probe.messageId, MatchOf(d)),
                 SourceOf(d, ipv6)});
        }
        return answers;
    }
};

OnvifSimulator::OnvifSimulator() : m_impl(std::make_unique<Impl>()) {}

OnvifSimulator::~OnvifSimulator() {
    Stop();
}

bool OnvifSimulator::Start(std::vector<OnvifDeviceEntry> devices,
                           const OnvifSimulatorOptions& options, std::string& error) {
    Impl& impl = *m_impl;
    impl.options = options;
    for (OnvifDeviceEntry& spec : devices) {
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
        if (!device.state.spec.serviceSilent && !impl.Listen(device, i)) {
            error = "cannot listen on " + device.state.spec.address + ":" +
                    std::to_string(device.state.spec.servicePort);
            Stop();
            return false;
        }
        if (const auto problem = impl.ListenLinkLocal(device, i)) {
            error = *problem;
            Stop();
            return false;
        }
    }
    impl.restarts.Start([&impl](std::size_t index, int step) { impl.RunStep(index, step); });
    const ResponderSettings settings{options.discoveryAddress,     options.discoveryPort,
                                     options.multicastCardAddress, options.ipv6Card,
                                     options.ipv6CardIndex,        options.announceAddress,
                                     options.announcePort,         options.maxAnswerDelay};
    const bool started = impl.responder.Start(
        settings,
        [&impl](const quorlin::protocol::onvif::Probe& probe, const ScopeQuery& scopes, bool ipv6) {
            return impl.Answers(probe, scopes, ipv6);
        },
        [&impl](std::string_view event, const JsonObject& line) { impl.Log(event, line); }, error);
    if (!started) {
        Stop();
        return false;
    }
    for (const auto& device : impl.devices)
        impl.Announce(*device, true, true);
    return true;
}

void OnvifSimulator::Stop() {
    Impl& impl = *m_impl;
    impl.restarts.Stop();
    // Every device that is up says Bye before the responder stops.
    for (const auto& device : impl.devices) {
        bool down = false;
        {
            std::lock_guard lock(device->lock);
            down = device->down;
        }
        if (!down)
            impl.Announce(*device, false);
    }
    impl.responder.Stop();
    for (const auto& device : impl.devices)
        impl.StopServing(*device);
}

uint16_t OnvifSimulator::DiscoveryPort() const {
    return m_impl->responder.Port();
}

OnvifDeviceEntry OnvifSimulator::Device(std::size_t index) const {
    const Impl::Device& device = *m_impl->devices.at(index);
    std::lock_guard lock(device.lock);
    return device.state.spec;
}

}  // namespace quorlin::devsim::onvif
