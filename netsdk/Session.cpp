/*
 * Runs one TCP connection through asynchronous connect and request/reply exchanges, giving each
 * operation a fresh number so that the timer, the write and the reads all race to a single Finish
 * call. Only the first call for the current number reports. On expiry, StartTimer closes the
 * socket; the pending asio operation then fails, and Finish reports that failure as timed_out. Any
 * failure marks the session broken and closes it, so every later Connect or Exchange fails at once
 * with not_connected. SessionTable maps int32 handles to sessions under a mutex.
 */
#include "Session.h"

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <limits>

#include "Replies.h"

namespace quorlin::netsdk {

Session::Session(IoRuntime& runtime, Milliseconds timeout)
    : m_runtime(runtime),
      m_timeout(timeout),
      m_socket(runtime.Context()),
      m_timer(runtime.Context()) {}

void Session::StartTimer(uint64_t op) {
    m_timer.expires_after(m_timeout);
    // Capturing shared_from_this keeps the session alive until the wait completes. A cancelled
    // wait, a newer operation number or an already finished operation makes the handler do
    // nothing.
    m_timer.async_wait([self = shared_from_this(), op](std::error_code error) {
        if (error || op != self->m_op || !self->m_pending)
            return;
        // This is set before the close so that Finish reports timed_out instead of the error the
        // close causes.
        self->m_timedOut = true;
        std::error_code ignored;
        self->m_socket.close(ignored);  // the pending operation completes with an error
    });
}

void Session::Connect(const asio::ip::tcp::endpoint& endpoint, ConnectDone done) {
    m_connectDone = std::move(done);
    // Only one callback is set at a time, and that is how Finish tells a connect from an exchange.
    m_exchangeDone = nullptr;
    // A fresh number makes Finish and the timer ignore handlers of earlier operations that are
    // still queued.
    const uint64_t op = ++m_op;
    m_pending = true;
    m_timedOut = false;
    // Finish runs inline here, before any timer starts, so `done` is called before Connect
    // returns.
    if (m_broken)
        return Finish(op, std::make_error_code(std::errc::not_connected));
    StartTimer(op);
    m_socket.async_connect(endpoint, [self = shared_from_this(), op](std::error_code error) {
        if (!error) {
            std::error_code ignored;
            // A failure to turn off Nagle's algorithm is ignored and does not fail the connect.
            self->m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        }
        self->Finish(op, error);
    });
}

void Session::Exchange(protocol::Bytes request, ExchangeDone done) {
    m_exchangeDone = std::move(done);
    m_connectDone = nullptr;
    const uint64_t op = ++m_op;
    m_pending = true;
    m_timedOut = false;
    if (m_broken || !m_socket.is_open()) {
        return Finish(op, std::make_error_code(std::errc::not_connected));
    }
    // The request is kept in the session because asio::buffer only refers to it and the write
    // completes later.
    m_out = std::move(request);
    StartTimer(op);
    asio::async_write(m_socket, asio::buffer(m_out),
                      [self = shared_from_this(), op](std::error_code error, std::size_t) {
                          if (error)
                              return self->Finish(op, error);
                          // The reply is read only after the whole request has been written.
                          self->ReadHeader(op);
                      });
}

void Session::ReadHeader(uint64_t op) {
    // The fixed-size header is read first, and the payload length it carries decides how much more
    // to read.
    m_in.assign(protocol::kHeaderSize, 0);
    asio::async_read(
        m_socket, asio::buffer(m_in),
        [self = shared_from_this(), op](std::error_code error, std::size_t) {
            if (error)
                return self->Finish(op, error);
            const auto length = PayloadLength(self->m_in);
            // A header that PayloadLength rejects fails the exchange with protocol_error and
            // breaks the session.
            if (!length)
                return self->Finish(op, std::make_error_code(std::errc::protocol_error));
            if (*length == 0)
                return self->Finish(op, {});
            // The buffer grows to header plus payload, and the second read fills only the part
            // after the header. For a payload of 10, the read covers bytes kHeaderSize to
            // kHeaderSize+9, and the caller gets the header too.
            self->m_in.resize(protocol::kHeaderSize + *length);
            asio::async_read(self->m_socket,
                             asio::buffer(self->m_in.data() + protocol::kHeaderSize, *length),
                             [self, op](std::error_code readError, std::size_t) {
                                 self->Finish(op, readError);
                             });
        });
}

void Session::Finish(uint64_t op, std::error_code error) {
    // This keeps completion to exactly once: a late timer, a stale handler or the loser of a race
    // returns here.
    if (op != m_op || !m_pending)
        return;
    m_pending = false;
    // Cancelling makes the timer's handler run with an error and return.
    m_timer.cancel();
    if (m_timedOut)
        error = std::make_error_code(std::errc::timed_out);
    if (error) {
        // Nothing here clears m_broken, so one failure fails the session for good.
        m_broken = true;
        std::error_code ignored;
        m_socket.close(ignored);
    }
    if (m_connectDone) {
        // The callback is moved out and cleared before it is called, so the callback may start the
        // next operation on this session.
        auto done = std::move(m_connectDone);
        m_connectDone = nullptr;
        done(error);
    } else if (m_exchangeDone) {
        auto done = std::move(m_exchangeDone);
        m_exchangeDone = nullptr;
        // On error the reply is empty; on success the whole buffer, header included, is moved out.
        done(error, error ? protocol::Bytes{} : std::move(m_in));
    }
}

void Session::Close() {
    m_broken = true;
    std::error_code ignored;
    m_socket.close(ignored);
    m_timer.cancel();
    // Unlike Abort, Close also calls Forget on the runtime.
    m_runtime.Forget(this);
}

void Session::Abort() {
    // Pending handlers complete with operation_aborted and report the failure.
    m_broken = true;
    std::error_code ignored;
    m_socket.close(ignored);
    m_timer.cancel();
}

int32_t SessionTable::Add(std::shared_ptr<Session> session) {
    std::lock_guard lock(m_mutex);
    // The table is capped below INT32_MAX entries so that the search below always ends; a full
    // table gives -1.
    if (m_sessions.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    // Handles in use are skipped, wrapping from INT32_MAX back to 0 so that handles stay
    // non-negative. If INT32_MAX is taken, the search continues at 0.
    while (m_sessions.count(m_next)) {
        m_next = m_next == std::numeric_limits<int32_t>::max() ? 0 : m_next + 1;
    }
    const int32_t handle = m_next;
    m_next = m_next == std::numeric_limits<int32_t>::max() ? 0 : m_next + 1;
    m_sessions.emplace(handle, std::move(session));
    return handle;
}

std::shared_ptr<Session> SessionTable::Find(int32_t handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(handle);
    // A copy of the shared pointer is returned, so a concurrent Remove cannot destroy the session
    // while the caller holds it.
    return it == m_sessions.end() ? nullptr : it->second;
}

std::shared_ptr<Session> SessionTable::Remove(int32_t handle) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(handle);
    if (it == m_sessions.end())
        return nullptr;
    // Ownership moves to the caller; the session is destroyed only when the caller's last copy
    // goes.
    auto session = std::move(it->second);
    m_sessions.erase(it);
    return session;
}

void SessionTable::Clear() {
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

}  // namespace quorlin::netsdk
