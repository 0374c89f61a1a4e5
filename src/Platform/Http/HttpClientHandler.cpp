/*
 * Runs HTTP exchanges on libcurl on the calling thread. Send checks the method, leases a multi
 * handle from the handler's idle pool, and runs one Transfer per hop, following redirects until an
 * answer is final. A Transfer owns an easy handle, turns the request into curl options and header
 * lines, and drives perform and poll until curl is done. It times out against a deadline shared by
 * all hops, or, once a streamed answer's headers are in, against the last arrival of data.
 * Callbacks store failures rather than throw through curl, and Run rethrows them once the transfer
 * has stopped.
 */
#include "Platform/Http/HttpClientHandler.hpp"

#include "Platform/Errors.hpp"
#include "Platform/Http/HttpStatus.hpp"
#include "Platform/Http/RedirectPolicy.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace nm {

namespace {
using Clock = std::chrono::steady_clock;

// Once this many redirects have been followed, the next redirect answer is no longer followed and
// is returned as the final answer.
constexpr int maxRedirects = 50;
constexpr long StreamBufferSize = 512 * 1024;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// CR and LF are in the set because curl passes each header line with its line ending.
std::string_view Trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Describe(const HttpRequest& request)
{
    return request.Method + " '" + request.Uri + "'";
}

// For example, 100000 ms gives "100 seconds", 1000 gives "1 second" and 1500 gives "1500
// milliseconds".
std::string FormatLimit(std::chrono::milliseconds limit)
{
    if (limit == std::chrono::seconds(1)) return "1 second";
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " milliseconds";
}

// `from` + `limit`, saturated at the clock's end.
Clock::time_point Later(Clock::time_point from, std::chrono::milliseconds limit)
{
    // Measuring the room first keeps from + limit from overflowing when limit is huge, such as
    // milliseconds::max().
    auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return limit >= room ? Clock::time_point::max() : from + limit;
}

void CheckMethod(const std::string& method)
{
    // Only letters, digits, '-' and '_' pass, so spaces, CR/LF and other separators never reach
    // the request line through CURLOPT_CUSTOMREQUEST. An empty method fails.
    bool valid = !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!valid) throw ArgumentError("Invalid HTTP method: '" + method + "'");
}

void AppendLine(curl_slist*& list, const std::string& line)
{
    // On failure curl_slist_append returns null and leaves the old list intact, so the list is
    // replaced only on success and the caller can still free it.
    curl_slist* extended = curl_slist_append(list, line.c_str());
    if (!extended) throw std::bad_alloc();
    list = extended;
}

void AppendHeaderLines(curl_slist*& list, const HttpHeaders& headers)
{
    for (const auto& entry : headers.Entries()) {
        // Several values under one name go out as a single joined line.
        std::string value = JoinHeaderValues(entry.Values);
        // "Name;" is curl's way to send a header with an empty value.
        AppendLine(list, value.empty() ? entry.Name + ";" : entry.Name + ": " + value);
    }
}

// One exchange of request and answer on an easy handle attached to the caller's multi handle.
class Transfer {
public:
    // isFinal tells, once an answer's headers are in, whether it is the answer to return; otherwise
    // the exchange ends there without its body.
    Transfer(CURLM* multi, const HttpRequest& request, const HttpSendOptions& options,
             std::function<bool(const HttpResponse&)> isFinal);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    HttpResponse Run(Clock::time_point deadline);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    void StartAnswer(std::string_view statusLine);
    bool HeadersComplete();
    void Configure();

    CURLM* multi_;
    // The request and options are held by reference. Send keeps both alive until the Transfer is
    // destroyed.
    const HttpRequest& request_;
    const HttpSendOptions& options_;
    std::function<bool(const HttpResponse&)> isFinal_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    // curl keeps using the header list and the error buffer during the transfer, so both live as
    // long as the easy handle.
    std::unique_ptr<curl_slist, SlistDeleter> headerLines_;
    HttpResponse response_;
    HttpBodySink sink_;
    // Set once a final answer's headers are accepted. For a streamed answer, it switches Run from
    // the overall deadline to the stall limit.
    bool headersIn_ = false;
    // Marks a deliberate abort from the header callback (a redirect to follow, or a declined
    // body), so Run treats curl's resulting write error as success.
    bool endedEarly_ = false;
    // When the body last moved; a streamed body that stalls for the time limit fails.
    Clock::time_point lastData_{};
    // An exception raised inside a callback. It is kept here because exceptions must not unwind
    // through curl's C frames; Run rethrows it.
    std::exception_ptr failure_;
    // Zero-filled, so an empty first byte means curl wrote no message.
    char errorText_[CURL_ERROR_SIZE] = {};
};

Transfer::Transfer(CURLM* multi, const HttpRequest& request, const HttpSendOptions& options,
                   std::function<bool(const HttpResponse&)> isFinal)
    : multi_(multi), request_(request), options_(options), isFinal_(std::move(isFinal)), easy_(curl_easy_init())
{
    if (!easy_) throw std::runtime_error("curl_easy_init failed");
    response_.RequestUri = request.Uri;
    Configure();
    // The handle is added only after it is fully configured. If adding fails, ~Transfer does not
    // run, but easy_'s deleter still frees the handle.
    if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK)
        throw std::runtime_error("curl_multi_add_handle failed");
}

Transfer::~Transfer()
{
    // Detaching before easy_ is freed (members are destroyed after this body) leaves the multi
    // handle fit for the next hop or the next lease.
    curl_multi_remove_handle(multi_, easy_.get());
}

void Transfer::Configure()
{
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_URL, request_.Uri.c_str());
    // Restricts curl to http and https, whatever scheme the address names, and also when this
    // handler is called directly.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, which handles running on several threads require.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A proxy's CONNECT answer headers are not passed to OnHeader, so they cannot be taken for the
    // server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // HTTP/2 is negotiated over TLS where offered; plain http stays on HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Streamed bodies are the large ones: taken in large pieces, they cost fewer system calls.
    if (options_.OnHead) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, StreamBufferSize);

    const auto& content = request_.Content;
    // HEAD tells curl to expect no body, and a GET without content stays a plain GET. Any other
    // request posts its content (an empty body for a bare POST), and any method other than POST is
    // named through CUSTOMREQUEST. For example, PUT with content is posted as "PUT", and DELETE
    // without content sends no body.
    if (request_.Method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request_.Method == "GET" && !content) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (content || request_.Method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(content ? content->Data().size() : 0));
            // POSTFIELDS does not copy the data; the content lives in request_, which outlives the
            // transfer.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, content ? content->Data().data() : "");
        }
        if (request_.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.Method.c_str());
    }

    curl_slist* lines = nullptr;
    try {
        AppendHeaderLines(lines, request_.Headers);
        if (content) AppendHeaderLines(lines, content->Headers());
        // Headers curl would add on its own that this client does not send.
        if (!request_.Headers.Contains("Accept")) AppendLine(lines, "Accept:");
        if (!request_.Headers.Contains("Expect")) AppendLine(lines, "Expect:");
        if (content && !content->Headers().Contains("Content-Type")) AppendLine(lines, "Content-Type:");
    } catch (...) {
        // headerLines_ does not own the list yet, so a partly built list is freed here before
        // rethrowing.
        curl_slist_free_all(lines);
        throw;
    }
    headerLines_.reset(lines);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
}

// curl calls this once per header line, including the status lines of interim and redirect
// answers. Returning a count other than length aborts the transfer with a write error.
size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto& t = *static_cast<Transfer*>(self);
    size_t length = size * count;
    try {
        std::string_view line = Trim(std::string_view(data, length));
        // Each status line starts a new answer and discards the headers collected for the previous
        // one.
        if (line.starts_with("HTTP/")) {
            t.StartAnswer(line);
        } else if (line.empty()) {
            // A blank line ends a header block; a refusal from HeadersComplete aborts the transfer
            // right here.
            if (!t.HeadersComplete()) return 0;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t.response_.Headers.TryAdd(Trim(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
        }
    } catch (...) {
        t.failure_ = std::current_exception();
        return 0;
    }
    return length;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto& t = *static_cast<Transfer*>(self);
    size_t length = size * count;
    // Every piece of body data resets the stall timer that Run checks for streamed answers.
    t.lastData_ = Clock::now();
    if (!t.options_.OnHead) {
        // Written as a subtraction, so it cannot overflow, and Body never grows past MaxBodySize.
        // For example, with a cap of 10, 8 bytes stored and a 3-byte piece, 3 > 2 and the request
        // fails.
        if (length > t.options_.MaxBodySize - t.response_.Body.size()) {
            t.failure_ =
                std::make_exception_ptr(HttpRequestError("The answer to " + Describe(t.request_) + " is larger than " +
                                                         std::to_string(t.options_.MaxBodySize) + " bytes"));
            return 0;
        }
        t.response_.Body.append(data, length);
        return length;
    }
    try {
        t.sink_(std::string_view(data, length));
    } catch (...) {
        t.failure_ = std::current_exception();
        return 0;
    }
    return length;
}

void Transfer::StartAnswer(std::string_view statusLine)
{
    // For example, "HTTP/1.1 404 Not Found" gives 404 and "Not Found", while "HTTP/2 200" gives
    // 200 with no reason. A code that is not three digits leaves StatusCode as a fresh response
    // has it.
    response_ = HttpResponse{.RequestUri = request_.Uri};
    auto first = statusLine.find(' ');
    if (first == std::string_view::npos) return;
    std::string_view rest = statusLine.substr(first + 1);
    auto second = rest.find(' ');
    std::string_view code = rest.substr(0, second);
    if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        response_.StatusCode = std::stoi(std::string(code));
    if (second != std::string_view::npos) response_.ReasonPhrase = std::string(Trim(rest.substr(second + 1)));
}

bool Transfer::HeadersComplete()
{
    // Interim answers go through without being offered to isFinal or OnHead.
    if (response_.StatusCode < 200) return true; // an interim answer; the real one follows
    if (response_.ReasonPhrase.empty()) response_.ReasonPhrase = HttpStandardReasonPhrase(response_.StatusCode);
    // An answer that is not final is a redirect to follow, so its body is never downloaded.
    if (!isFinal_(response_)) {
        endedEarly_ = true;
        return false;
    }
    headersIn_ = true;
    lastData_ = Clock::now();
    if (options_.OnHead) {
        // An empty sink means the caller wants no body. The transfer then ends without error, with
        // the headers only.
        sink_ = options_.OnHead(response_);
        if (!sink_) {
            endedEarly_ = true;
            return false;
        }
    }
    return true;
}

HttpResponse Transfer::Run(Clock::time_point deadline)
{
    for (;;) {
        // Checked on every round; the stop callback in Send wakes curl_multi_poll, so a
        // cancellation is noticed promptly.
        if (options_.Stop.stop_requested())
            throw OperationCanceled("The request " + Describe(request_) + " was canceled");
        int running = 0;
        CURLMcode rc = curl_multi_perform(multi_, &running);
        if (rc != CURLM_OK)
            throw HttpRequestError("The request " + Describe(request_) + " failed: " + curl_multi_strerror(rc));
        // This multi handle carries only this one transfer, so zero running means it has finished
        // or was aborted.
        if (running == 0) break;
        const bool streaming = headersIn_ && options_.OnHead;
        // For example, with a 100 s limit and streamed data last seen at 30 s, the limit is 130 s,
        // whatever the overall deadline.
        const Clock::time_point limit = streaming ? Later(lastData_, options_.Timeout) : deadline;
        auto now = Clock::now();
        if (now >= limit) {
            throw TimeoutError("The request " + Describe(request_) + " was canceled: " +
                               (streaming         ? "no data within "
                                : options_.OnHead ? "no response headers within "
                                                  : "no complete answer within ") +
                               FormatLimit(options_.Timeout));
        }
        // Waits at most one second per poll. Rounding up keeps a sub-millisecond remainder from
        // becoming a zero wait that would spin the loop.
        auto wait =
            std::min(std::chrono::milliseconds(1000), std::chrono::ceil<std::chrono::milliseconds>(limit - now));
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // A callback's own exception explains the abort better than curl's write error, so it is
    // thrown first.
    if (failure_) std::rethrow_exception(failure_);

    int pending = 0;
    CURLcode result = CURLE_OK;
    // All queued messages are drained; only the DONE message for this handle sets the result.
    while (CURLMsg* message = curl_multi_info_read(multi_, &pending))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) result = message->data.result;
    // Aborts made on purpose in the header callback come back as write errors and count as
    // success.
    if (result == CURLE_WRITE_ERROR && endedEarly_) result = CURLE_OK;
    if (result != CURLE_OK) {
        std::string detail = errorText_[0] ? errorText_ : curl_easy_strerror(result);
        throw HttpRequestError("The request " + Describe(request_) + " failed: " + detail);
    }
    return std::move(response_);
}

} // namespace

// A libcurl multi handle: it keeps the connections of its finished exchanges open for the next one.
class HttpClientHandler::ConnectionCache {
public:
    // Each Send takes one cache for itself, so a multi handle never runs two exchanges at once.
    ConnectionCache() : multi_(curl_multi_init())
    {
        if (!multi_) throw std::runtime_error("curl_multi_init failed");
    }
    CURLM* Get() const { return multi_.get(); }

private:
    std::unique_ptr<CURLM, MultiDeleter> multi_;
};

// Takes an idle cache (or a new one) for one exchange and gives it back afterwards.
struct HttpClientHandler::CacheLease {
    explicit CacheLease(HttpClientHandler& handler) : handler_(handler)
    {
        {
            // The lock is held only while an idle cache is taken, so creating a new cache does not
            // block other senders.
            std::lock_guard lock(handler_.idleMutex_);
            if (!handler_.idle_.empty()) {
                cache_ = std::move(handler_.idle_.back());
                handler_.idle_.pop_back();
            }
        }
        if (!cache_) cache_ = std::make_unique<ConnectionCache>();
    }
    ~CacheLease()
    {
        std::lock_guard lock(handler_.idleMutex_);
        // The cache goes back to the pool even after a failed exchange; the pool holds as many
        // caches as were ever in use at the same time.
        handler_.idle_.push_back(std::move(cache_));
    }
    CacheLease(const CacheLease&) = delete;
    CacheLease& operator=(const CacheLease&) = delete;

    CURLM* Multi() const { return cache_->Get(); }

private:
    HttpClientHandler& handler_;
    std::unique_ptr<ConnectionCache> cache_;
};

HttpClientHandler::~HttpClientHandler() = default;

HttpClientHandler::HttpClientHandler()
{
    // curl_global_init must run once before any handle exists. If it throws, call_once lets a
    // later construction try again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

HttpResponse HttpClientHandler::Send(const HttpRequest& request, const HttpSendOptions& options)
{
    CheckMethod(request.Method);
    CacheLease lease(*this);
    // Registered for the whole Send, across all hops. If a stop was already requested, the
    // callback runs at once.
    std::stop_callback wake(options.Stop, [m = lease.Multi()] { curl_multi_wakeup(m); });
    // One deadline covers every hop, so redirects share the single Timeout.
    auto deadline = Later(Clock::now(), options.Timeout);

    const HttpRequest* current = &request;
    std::optional<HttpRequest> next;
    for (int redirects = 0;; ++redirects) {
        std::optional<HttpRequest> redirect;
        // Called from the header callback; it records in redirect the request for the next hop, if
        // there is one.
        auto isFinal = [&](const HttpResponse& head) {
            if (redirects < maxRedirects) redirect = RedirectRequest(*current, head);
            return !redirect.has_value();
        };
        // The Transfer is a temporary that is destroyed at the end of this statement, before next
        // is reassigned below, so its reference to *current never dangles.
        HttpResponse response = Transfer(lease.Multi(), *current, options, isFinal).Run(deadline);
        if (!redirect) return response;
        next = std::move(redirect);
        current = &*next;
    }
}

} // namespace nm
