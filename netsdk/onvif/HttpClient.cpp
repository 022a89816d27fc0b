// HttpClient.cpp: libcurl's easy interface, one handle per request, so that requests on several
// threads share nothing.
#include "HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quorlin::onvif {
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

}  // namespace

std::optional<HttpReply> PostSoap(const std::string& url, std::string_view action,
                                  const std::string& body, const CallLimits& limits) {
    InitialiseOnce();
    if (limits.cancel && limits.cancel->load())
        return std::nullopt;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return std::nullopt;
    const std::string contentType =
        "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(action) + "\"";
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, contentType.c_str()));
    // Without this, curl waits a second for a "100 Continue" that many devices never send.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    Transfer transfer;
    transfer.cancel = limits.cancel;
    const long timeoutMs = static_cast<long>(limits.timeout.count());
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (curl_easy_perform(h) != CURLE_OK || transfer.tooLarge)
        return std::nullopt;
    HttpReply reply;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace quorlin::onvif
