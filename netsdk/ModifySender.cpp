/*
 * ModifyOperation does one modify on the runtime thread. Begin opens the socket, arms the
 * deadline, sends and starts receiving. Send re-arms itself every resend interval, and every path
 * ends in Finish, which runs once, cancels everything and hands the result to done. SendModify
 * blocks in runtime.Call until done is called.
 */
#include "ModifySender.h"

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <array>

#include "Replies.h"
#include "UdpRoute.h"
#include "Wire.h"

namespace quorlin::netsdk {
namespace {

using asio::ip::udp;

class ModifyOperation final : public Abortable,
                              public std::enable_shared_from_this<ModifyOperation> {
public:
    ModifyOperation(IoRuntime& runtime, std::vector<Destination> destinations,
                    const DiscoveredDevice& device, uint32_t requestId, Milliseconds timeout,
                    std::function<void(int)> done)
        : m_runtime(runtime),
          m_destinations(std::move(destinations)),
          m_request(protocol::EncodeModifyRequest(requestId, device)),
          m_requestId(requestId),
          m_timeout(timeout),
          m_done(std::move(done)),
          m_socket(runtime.Context()),
          m_resend(runtime.Context()),
          m_deadline(runtime.Context()) {}

    void Begin() {
        // m_finished is checked after Track because the operation may already have been finished
        // through Abort by then. In that case nothing is started.
        m_runtime.Track(shared_from_this());
        if (m_finished)
            return;
        // A non-zero error_code from OpenRouteSocket means the socket could not be opened, so the
        // result is 0.
        if (OpenRouteSocket(m_socket))
            return Finish(0);
        WhenExpired(m_deadline, m_timeout, [self = shared_from_this()] { self->Finish(0); });
        Send();
        Receive();
    }

    void Abort() override { Finish(0); }

private:
    void Send() {
        if (m_finished)
            return;
        SendToAll(m_socket, m_request, m_destinations);
        // The resend timer is re-armed after each send. With a 1000 ms timeout, sends go out at
        // about 0, 200, 400, 600 and 800 ms, until Finish cancels the timer.
        WhenExpired(m_resend, kModifyResendInterval, [self = shared_from_this()] { self->Send(); });
    }

    void Receive() {
        m_socket.async_receive_from(
            asio::buffer(m_buffer), m_sender,
            [self = shared_from_this()](std::error_code error, std::size_t size) {
                // After Finish closes the socket, the pending receive completes with an error.
                // This check stops it from posting another receive.
                if (self->m_finished)
                    return;
                if (!error) {
                    // A reply that does not parse, or answers another requestId, leaves status
                    // empty and the loop keeps receiving. Ok gives 1, and any other status gives
                    // 0.
                    const auto status = ParseModifyReply(
                        protocol::ByteSpan(self->m_buffer.data(), size), self->m_requestId);
                    if (status)
                        return self->Finish(*status == protocol::Status::Ok ? 1 : 0);
                }
                self->Receive();
            });
    }

    void Finish(int result) {
        if (m_finished)
            return;
        m_finished = true;
        std::error_code ignored;
        m_socket.close(ignored);
        m_resend.cancel();
        m_deadline.cancel();
        // The local shared_ptr keeps the object alive through Forget, which may drop the runtime's
        // reference. done is called last, after all cleanup.
        auto self = shared_from_this();
        m_runtime.Forget(this);
        m_done(result);
    }

    IoRuntime& m_runtime;
    std::vector<Destination> m_destinations;
    protocol::Bytes m_request;
    uint32_t m_requestId;
    Milliseconds m_timeout;
    std::function<void(int)> m_done;
    udp::socket m_socket;
    asio::steady_timer m_resend;
    asio::steady_timer m_deadline;
    udp::endpoint m_sender;
    std::array<uint8_t, protocol::kMaxMessage + 1> m_buffer{};
    bool m_finished = false;
};

}  // namespace

int SendModify(IoRuntime& runtime, std::vector<Destination> destinations,
               const DiscoveredDevice& device, uint32_t requestId, Milliseconds timeout) {
    // device is captured by value and destinations is moved in, so the operation does not point at
    // the caller's memory. done, passed on to Finish, supplies the value Call returns.
    return runtime.Call<int>(0, [&runtime, destinations = std::move(destinations), device,
                                 requestId, timeout](std::function<void(int)> done) mutable {
        std::make_shared<ModifyOperation>(runtime, std::move(destinations), device, requestId,
                                          timeout, std::move(done))
            ->Begin();
    });
}

}  // namespace quorlin::netsdk
