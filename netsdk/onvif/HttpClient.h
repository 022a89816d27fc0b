// HttpClient.h: one SOAP request over HTTP through libcurl, bounded in time and in reply size,
// and abandoned at once when its cancel flag is raised. A request that may arrive twice (a read)
// can be hedged: a late connection or reply is raced by a second one.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ResponseTimes.h"

namespace quorlin::netsdk::onvif {

// Largest reply body read; a longer one fails the request.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

struct HttpReply {
    long status = 0;
    std::string body;
};

struct CallLimits {
    // Bounds the connect and the whole exchange, as the SDK's reply time-out does.
    std::chrono::milliseconds timeout{2000};
    // Raised by the SDK's clean-up: a request in flight ends within a few milliseconds.
    const std::atomic<bool>* cancel = nullptr;
    // The times seen in this pass, which a hedged request both reads and adds to; none: no hedge.
    ResponseTimes* times = nullptr;
};

// POSTs `body` as application/soap+xml with `action`. Nullopt when no whole reply came: refused,
// timed out, cancelled, too large, or not HTTP. Any HTTP status is a reply.
std::optional<HttpReply> PostSoap(const std::string& url, std::string_view action,
                                  const std::string& body, const CallLimits& limits);

// Builds a request's envelope; called again for each transfer, so that each carries a fresh
// nonce and a device that refuses a repeated one still answers the second.
using RequestBody = std::function<std::string()>;

// As PostSoap, for a request the device may receive twice without harm. With `limits.times`,
// a connection that is late against the times seen so far is raced by a fresh one (the request
// goes out only on the one that comes up first), and, with `hedgeReply`, a reply that is late
// is raced by the same request on a second connection; the first whole reply wins. Never more
// than two transfers are in flight. Without `limits.times`, PostSoap's tries.
std::optional<HttpReply> PostIdempotentSoap(const std::string& url, std::string_view action,
                                            const RequestBody& body, bool hedgeReply,
                                            const CallLimits& limits);

}  // namespace quorlin::netsdk::onvif
