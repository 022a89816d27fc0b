// HttpClient.cpp: libcurl, one easy handle per transfer, so that requests on several threads
// share nothing; a hedged request drives its one or two transfers through a multi handle of its
// own.
#include "HttpClient.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace quorlin::netsdk::onvif {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Headers = std::unique_ptr<curl_slist, ListDeleter>;

Headers SoapHeaders(std::string_view action) {
    const std::string contentType =
        "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(action) + "\"";
    Headers headers(curl_slist_append(nullptr, contentType.c_str()));
    // Without this, curl waits a second for a "100 Continue" that many devices never send.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    return headers;
}

// A handle that POSTs `body` (which must outlive it) to `url` into `transfer`.
Easy NewEasy(const std::string& url, const curl_slist* headers, const std::string& body,
             Transfer& transfer, milliseconds connectWait, milliseconds timeout) {
    Easy easy(curl_easy_init());
    if (!easy)
        return easy;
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
    return easy;
}

bool HasConnected(CURL* easy, std::chrono::microseconds& after) {
    curl_off_t connectTime = 0;
    const bool connected =
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
        connectTime > 0;
    after = std::chrono::microseconds(connectTime);
    return connected;
}

HttpReply ReplyOf(CURL* easy, Transfer& transfer) {
    HttpReply reply;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

// A lost handshake packet costs a second before the kernel sends the SYN again, and on a lossy
// link that second, once per request, is most of a device's read: a device closes its connection
// after each reply, so a read makes several. A connection that has not come up within these
// waits is given up and a fresh one started, and the last try has whatever is left of the
// time-out (with the default time-out, a second: room for the kernel's own retry too, and for a
// link slower than the waits).
constexpr milliseconds kConnectWaits[] = {milliseconds(250), milliseconds(250), milliseconds(500)};

// One try at the request. `connectWait` bounds the connection's coming up, `timeout` the whole.
struct Attempt {
    std::optional<HttpReply> reply;
    bool handshakeTimedOut = false;  // no connection came up in time: nothing went out
};

Attempt Try(const std::string& url, const curl_slist* headers, const std::string& body,
            const std::atomic<bool>* cancel, milliseconds connectWait, milliseconds timeout) {
    Attempt attempt;
    Transfer transfer;
    transfer.cancel = cancel;
    Easy easy = NewEasy(url, headers, body, transfer, connectWait, timeout);
    if (!easy)
        return attempt;
    const CURLcode result = curl_easy_perform(easy.get());
    std::chrono::microseconds connectTime{};
    attempt.handshakeTimedOut =
        result == CURLE_OPERATION_TIMEDOUT && !HasConnected(easy.get(), connectTime);
    if (result != CURLE_OK || transfer.tooLarge)
        return attempt;
    attempt.reply = ReplyOf(easy.get(), transfer);
    return attempt;
}

// How often a hedged request looks at its cancel flag while nothing else happens.
constexpr milliseconds kCancelCheck{10};

// A request with one or two transfers in flight, each on a connection of its own.
class HedgedRequest {
public:
    HedgedRequest(const std::string& url, std::string_view action, const RequestBody& body,
                  bool hedgeReply, const CallLimits& limits)
        : m_url(url),
          m_headers(SoapHeaders(action)),
          m_body(body),
          m_hedgeReply(hedgeReply),
          m_limits(limits),
          m_times(*limits.times),
          m_deadline(Clock::now() + limits.timeout),
          m_multi(curl_multi_init()) {}
    ~HedgedRequest() {
        while (!m_flights.empty())
            Drop(0);
    }
    HedgedRequest(const HedgedRequest&) = delete;
    HedgedRequest& operator=(const HedgedRequest&) = delete;

    std::optional<HttpReply> Run();

private:
    struct Flight {
        std::string body;
        Transfer transfer;
        Easy easy;
        std::optional<Clock::time_point> connected;
        curl_socket_t socket = CURL_SOCKET_BAD;  // its connection's, once curl has made it
    };

    bool Cancelled() const { return m_limits.cancel && m_limits.cancel->load(); }
    void Launch(Clock::time_point now);
    void Drop(std::size_t index);
    std::optional<HttpReply> TakeFinished();
    void NoteConnections(Clock::time_point now);
    void Hedge(Clock::time_point now);
    Clock::time_point NextStep(Clock::time_point now) const;
    const Flight* Connected() const;
    static bool RequestUnacknowledged(const Flight& flight);
    static int NoteSocket(void* flight, curl_socket_t socket, curlsocktype purpose);

    const std::string& m_url;
    const Headers m_headers;
    const RequestBody& m_body;
    const bool m_hedgeReply;
    const CallLimits& m_limits;
    ResponseTimes& m_times;
    const Clock::time_point m_deadline;
    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    std::vector<std::unique_ptr<Flight>> m_flights;  // oldest first
    // When the connecting transfer is raced by a fresh one; the wait doubles each time, as the
    // kernel's own does, so that a device that is gone is not flooded with handshakes.
    Clock::time_point m_raceAt;
    milliseconds m_raceWait{};
    bool m_replyHedged = false;
};

void HedgedRequest::Launch(Clock::time_point now) {
    const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - now);
    if (left.count() <= 0)
        return;
    auto flight = std::make_unique<Flight>();
    flight->body = m_body();
    flight->transfer.cancel = m_limits.cancel;
    flight->easy = NewEasy(m_url, m_headers.get(), flight->body, flight->transfer, left, left);
    if (flight->easy) {
        curl_easy_setopt(flight->easy.get(), CURLOPT_SOCKOPTFUNCTION, NoteSocket);
        curl_easy_setopt(flight->easy.get(), CURLOPT_SOCKOPTDATA, flight.get());
    }
    if (!flight->easy || curl_multi_add_handle(m_multi.get(), flight->easy.get()) != CURLM_OK) {
        m_raceAt = m_deadline;  // no second chance at a handle curl could not make
        return;
    }
    m_flights.push_back(std::move(flight));
    m_raceWait = m_raceWait.count() == 0 ? m_times.ConnectLate() : m_raceWait * 2;
    m_raceAt = now + m_raceWait;
}

// Called by curl inside the multi handle's perform, while the flight is in flight.
int HedgedRequest::NoteSocket(void* flight, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<Flight*>(flight)->socket = socket;
    return CURL_SOCKOPT_OK;
}

void HedgedRequest::Drop(std::size_t index) {
    curl_multi_remove_handle(m_multi.get(), m_flights[index]->easy.get());
    m_flights.erase(m_flights.begin() + static_cast<std::ptrdiff_t>(index));
}

// The first whole reply; a transfer that ended without one is dropped, and the other, if any,
// still runs.
std::optional<HttpReply> HedgedRequest::TakeFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto at = std::find_if(m_flights.begin(), m_flights.end(), [&](const auto& flight) {
            return flight->easy.get() == message->easy_handle;
        });
        if (at == m_flights.end())
            continue;
        Flight& flight = **at;
        if (message->data.result == CURLE_OK && !flight.transfer.tooLarge) {
            curl_off_t total = 0;
            std::chrono::microseconds connectTime{};
            if (HasConnected(flight.easy.get(), connectTime) &&
                curl_easy_getinfo(flight.easy.get(), CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK)
                m_times.AddReply(std::chrono::microseconds(total) - connectTime);
            return ReplyOf(flight.easy.get(), flight.transfer);
        }
        Drop(static_cast<std::size_t>(at - m_flights.begin()));
    }
    return std::nullopt;
}

// The first transfer whose connection comes up is the one the request goes on: the others, which
// have sent no more than a handshake, are given up.
void HedgedRequest::NoteConnections(Clock::time_point now) {
    bool cameUp = false;
    for (const auto& flight : m_flights) {
        std::chrono::microseconds after{};
        if (flight->connected || !HasConnected(flight->easy.get(), after))
            continue;
        flight->connected = now;
        m_times.AddConnect(after);
        cameUp = true;
    }
    if (!cameUp)
        return;
    for (std::size_t i = m_flights.size(); i-- > 0;) {
        if (!m_flights[i]->connected)
            Drop(i);
    }
    m_raceWait = {};
}

// The device's TCP has not acknowledged all of the request: the request, or the reply that
// carried the acknowledgement, was lost on the way. A device that has the request acknowledges it
// at once, slow to answer or not, so a service that takes requests and never answers, or answers
// late, is never sent one twice.
bool HedgedRequest::RequestUnacknowledged(const Flight& flight) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return flight.socket != CURL_SOCKET_BAD &&
           getsockopt(flight.socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_unacked > 0;
}

const HedgedRequest::Flight* HedgedRequest::Connected() const {
    for (const auto& flight : m_flights) {
        if (flight->connected)
            return flight.get();
    }
    return nullptr;
}

void HedgedRequest::Hedge(Clock::time_point now) {
    const Flight* connected = Connected();
    const auto unconnected = std::find_if(m_flights.begin(), m_flights.end(),
                                          [](const auto& f) { return !f->connected; });
    if (unconnected != m_flights.end()) {
        if (now < m_raceAt)
            return;
        // Two in flight already: the older handshake makes room for a fresh one.
        if (m_flights.size() >= 2)
            Drop(static_cast<std::size_t>(unconnected - m_flights.begin()));
        Launch(now);
        return;
    }
    if (connected && m_hedgeReply && !m_replyHedged && m_flights.size() == 1 &&
        now >= *connected->connected + m_times.ReplyLate() && RequestUnacknowledged(*connected)) {
        m_replyHedged = true;
        Launch(now);
    }
}

Clock::time_point HedgedRequest::NextStep(Clock::time_point now) const {
    const Clock::time_point next = std::min(m_deadline, now + kCancelCheck);
    const bool connecting = std::any_of(m_flights.begin(), m_flights.end(),
                                        [](const auto& flight) { return !flight->connected; });
    if (connecting)
        return m_raceAt > now ? std::min(next, m_raceAt) : next;
    const Flight* connected = Connected();
    if (!connected || !m_hedgeReply || m_replyHedged || m_flights.size() != 1)
        return next;
    // Once the reply is late, whether the request has been acknowledged yet is looked at again
    // at each step, not at once: that would spin until the reply came.
    const Clock::time_point late = *connected->connected + m_times.ReplyLate();
    return late > now ? std::min(next, late) : next;
}

std::optional<HttpReply> HedgedRequest::Run() {
    if (!m_multi)
        return std::nullopt;
    Launch(Clock::now());
    while (!m_flights.empty() && !Cancelled()) {
        int running = 0;
        if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK)
            return std::nullopt;
        if (auto reply = TakeFinished())
            return reply;
        // Every transfer ended without a reply: refused, unreachable, cut off. As with PostSoap,
        // that is final.
        if (m_flights.empty())
            return std::nullopt;
        auto now = Clock::now();
        if (now >= m_deadline)
            return std::nullopt;
        NoteConnections(now);
        Hedge(now);
        const auto wait = std::chrono::ceil<milliseconds>(NextStep(now) - now);
        curl_multi_poll(m_multi.get(), nullptr, 0,
                        static_cast<int>(std::max<long>(wait.count(), 0)), nullptr);
    }
    return std::nullopt;
}

}  // namespace

std::optional<HttpReply> PostSoap(const std::string& url, std::string_view action,
                                  const std::string& body, const CallLimits& limits) {
    InitialiseOnce();
    const Headers headers = SoapHeaders(action);
    const auto deadline = Clock::now() + limits.timeout;
    for (std::size_t attempt = 0;; ++attempt) {
        if (limits.cancel && limits.cancel->load())
            return std::nullopt;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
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

std::optional<HttpReply> PostIdempotentSoap(const std::string& url, std::string_view action,
                                            const RequestBody& body, bool hedgeReply,
                                            const CallLimits& limits) {
    if (!limits.times)
        return PostSoap(url, action, body(), limits);
    InitialiseOnce();
    HedgedRequest request(url, action, body, hedgeReply, limits);
    return request.Run();
}

}  // namespace quorlin::netsdk::onvif
