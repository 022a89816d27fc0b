// HttpClient.h: one SOAP request over HTTP through libcurl, bounded in time and in reply size,
// and abandoned at once when its cancel flag is raised.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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
};

// POSTs `body` as application/soap+xml with `action`. Nullopt when no whole reply came: refused,
// timed out, cancelled, too large, or not HTTP. Any HTTP status is a reply.
std::optional<HttpReply> PostSoap(const std::string& url, std::string_view action,
                                  const std::string& body, const CallLimits& limits);

}  // namespace quorlin::netsdk::onvif
