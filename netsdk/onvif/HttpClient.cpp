// HttpClient.cpp: libcurl's easy interface, one handle per request, so that requests on several
// threads share nothing.
#include "HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>

namespace quorlin::netsdk::onvif {
namespace {

void InitialiseOnce() {
    // curl_global_init is not safe to run on two threads at once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxReplyBytes) {
        transfer->tooLarge = true;
        return 0;  // makes curl fail the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A lost handshake packet costs a second before the kernel sends the SYN again, and on a lossy
// link that second, once per request, is most of a device's read: a device closes its connection
// after each reply, so a read makes several. A connection that has not come up within these
// waits is given up and a fresh one started, and the last try has whatever is left of the
// time-out (with the default time-out, a second: room for the kernel's own retry too, and for a
// link slower than the waits).
constexpr std::chrono::milliseconds kConnectWaits[] = {
    std::chrono::milliseconds(250), std::chrono::milliseconds(250), std::chrono::milliseconds(500)};

// One try at the request. `connectWait` bounds the connection's coming up, `timeout` the whole.
struct Attempt {
    std::optional<HttpReply> reply;
    bool handshakeTimedOut = false;  // no connection came up in time: nothing went out
};

Attempt Try(const std::string& url, const curl_slist* headers, const std::string& body,
            const std::atomic<bool>* cancel, std::chrono::milliseconds connectWait,
            std::chrono::milliseconds timeout) {
    Attempt attempt;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return attempt;
    Transfer transfer;
    transfer.cancel = cancel;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectWait.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode result = curl_easy_perform(h);
    curl_off_t connectTime = 0;
    const bool connected =
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
    attempt.handshakeTimedOut = result == CURLE_OPERATION_TIMEDOUT && !connected;
    if (result != CURLE_OK || transfer.tooLarge)
        return attempt;
    HttpReply reply;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    attempt.reply = std::move(reply);
    return attempt;
}

}  // namespace

std::optional<HttpReply> PostSoap(const std::string& url, std::string_view action,
                                  const std::string& body, const CallLimits& limits) {
    using Clock = std::chrono::steady_clock;
    InitialiseOnce();
    const std::string contentType =
        "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(action) + "\"";
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, contentType.c_str()));
    // Without this, curl waits a second for a "100 Continue" that many devices never send.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const auto deadline = Clock::now() + limits.timeout;
    for (std::size_t attempt = 0;; ++attempt) {
        if (limits.cancel && limits.cancel->load())
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const bool lastTry = attempt >= std::size(kConnectWaits);
        const auto connectWait = lastTry ? left : std::min(kConnectWaits[attempt], left);
        Attempt tried = Try(url, headers.get(), body, limits.cancel, connectWait, left);
        // Only a connection that never came up in time is tried again: the request never left,
        // so even a Set cannot be applied twice. A refusal or an unreachable device is final.
        if (!tried.handshakeTimedOut || lastTry)
            return std::move(tried.reply);
    }
}

}  // namespace quorlin::netsdk::onvif
