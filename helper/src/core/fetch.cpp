#include "core/fetch.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/line_splitter.hpp"
#include "core/text.hpp"

namespace core {

namespace {

// Easy handles for calls to this machine (the model runtime), kept between calls: each
// keeps its open connections, so the next answer goes over a kept-alive connection instead
// of a new one. A handle is reset to libcurl's defaults (no callbacks, headers or options
// left from its last call) before it is kept; its connections and caches survive the
// reset. libcurl checks a kept connection before using it and, when the runtime closed it
// meanwhile, connects anew (or retries once when it dies under the request). Calls to
// other hosts keep a fresh handle each.
class Kept {
public:
    static Kept& shared() {
        static Kept* kept = new Kept;  // never destroyed: threads may still return handles at exit
        return *kept;
    }

    CURL* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                CURL* c = idle_.back();
                idle_.pop_back();
                return c;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* c) {
        curl_easy_reset(c);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_.size() < kMaxIdle) {
                idle_.push_back(c);
                return;
            }
        }
        curl_easy_cleanup(c);
    }

private:
    static constexpr size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

// Whether the address is plain http to this machine, judged by libcurl's own reading of it.
bool to_this_machine(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool local = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* user = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_NO_USER) {
            std::string_view h(host);
            local = std::string_view(scheme) == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]");
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(user);
    }
    curl_url_cleanup(u);
    return local;
}

struct Handle {
    explicit Handle(const Outbound& call) : kept(to_this_machine(call.url)) {
        curl = kept ? Kept::shared().take() : curl_easy_init();
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (curl) {
            if (kept)
                Kept::shared().give_back(curl);
            else
                curl_easy_cleanup(curl);
        }
        // After the handle is reset or gone: it no longer points at the list.
        if (headers) curl_slist_free_all(headers);
    }

    bool kept;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

void prepare(Handle& h, const Outbound& call) {
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error);
    // The loopback runtime must never be reached through a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // Only the address asked for: no redirects, no other schemes.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (call.connect_ms > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, call.connect_ms);
    if (call.total_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, call.total_ms);
    if (call.fail_on_status) curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    for (const auto& line : call.headers) h.headers = curl_slist_append(h.headers, line.c_str());
    // libcurl would add "Expect: 100-continue" to larger bodies and wait for an answer
    // some servers never send.
    h.headers = curl_slist_append(h.headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
    if (call.body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
    }
    if (call.method == "GET" && !call.body) curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    else if (call.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
}

std::string describe(const Handle& h, CURLcode code) {
    if (h.error[0]) return h.error;
    return curl_easy_strerror(code);
}

struct Collector {
    std::string& body;
    const std::function<bool()>& keep_going;
    size_t most;
    bool stopped = false;
    bool too_long = false;

    bool wanted() {
        if (keep_going && !keep_going()) stopped = true;
        return !stopped;
    }
};

size_t collect(char* data, size_t size, size_t count, void* collector) {
    auto* c = static_cast<Collector*>(collector);
    if (!c->wanted()) return 0;
    if (size * count > c->most - c->body.size()) {
        c->too_long = true;
        return 0;
    }
    c->body.append(data, size * count);
    return size * count;
}

int still_collecting(void* collector, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Collector*>(collector)->wanted() ? 0 : 1;
}

// How long a kept connection's answer may take to end once the line handler has all it
// wants. Reading the few bytes that close the body lets the connection be kept; a runtime
// that goes on writing or holds the body open past this loses the connection instead.
constexpr auto kDrain = std::chrono::milliseconds(200);

// The longest line a streamed answer may send. The runtime's and the API's lines are a
// few hundred bytes; a line past this is a broken or hostile peer, and the stream ends
// as broken instead of growing without bound.
constexpr size_t kLongestLine = size_t(4) << 20;

struct LineReader {
    LineReader(const std::function<bool(std::string_view)>& on_line, const std::function<bool()>& keep_going,
               const std::function<void(long)>& on_head, CURL* curl, bool may_drain)
        : on_line(on_line), keep_going(keep_going), on_head(on_head), curl(curl), may_drain(may_drain) {}

    const std::function<bool(std::string_view)>& on_line;
    const std::function<bool()>& keep_going;
    const std::function<void(long)>& on_head;
    CURL* curl;
    bool may_drain;  // the connection is worth keeping: read the body's end after a stop
    LineSplitter lines{kLongestLine};
    bool stopped = false;
    std::optional<std::string> broken;  // why the body cannot be read on
    bool headed = false;
    bool draining = false;  // the handler stopped; what follows is read and dropped
    std::chrono::steady_clock::time_point drain_until{};

    void head() {
        if (headed) return;
        headed = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (on_head) on_head(status);
    }

    // Hands over one line; false ends the reading.
    bool deliver(std::string_view line) {
        if (!valid_utf8(line)) {
            broken = "a line of the answer is not UTF-8";
            return false;
        }
        if (!on_line(line)) {
            stopped = true;
            if (may_drain) {
                draining = true;
                drain_until = std::chrono::steady_clock::now() + kDrain;
            }
            return false;
        }
        return true;
    }

    // Whether a drained answer has run past its time.
    bool drained_too_long() const { return draining && std::chrono::steady_clock::now() > drain_until; }

    bool take(const char* data, size_t n) {
        head();
        if (keep_going && !keep_going()) {
            stopped = true;
            return false;
        }
        if (draining) return !drained_too_long();
        switch (lines.feed(std::string_view(data, n), [this](std::string_view line) { return deliver(line); })) {
            case LineSplitter::Fed::more: return true;
            case LineSplitter::Fed::stopped: return draining;
            case LineSplitter::Fed::too_long:
                broken = "a line of the answer is longer than " + std::to_string(kLongestLine) + " bytes";
                return false;
        }
        return false;
    }
};

size_t take_lines(char* data, size_t size, size_t count, void* reader) {
    return static_cast<LineReader*>(reader)->take(data, size * count) ? size * count : 0;
}

int still_wanted(void* reader, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* r = static_cast<LineReader*>(reader);
    if (r->keep_going && !r->keep_going()) {
        r->stopped = true;
        return 1;
    }
    return r->drained_too_long() ? 1 : 0;
}

}  // namespace

Fetched fetch(const Outbound& call, const std::function<bool()>& keep_going) {
    Fetched out;
    Handle h(call);
    if (!h.curl) {
        out.error = "no HTTP client";
        return out;
    }
    prepare(h, call);
    Collector collector{out.body, keep_going, call.most_body};
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &collector);
    if (keep_going) {
        curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, still_collecting);
        curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &collector);
        curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode code = curl_easy_perform(h.curl);
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (collector.stopped)
        out.error = "stopped";
    else if (collector.too_long)
        out.error = "the answer is longer than " + std::to_string(call.most_body) + " bytes";
    else if (code != CURLE_OK)
        out.error = describe(h, code);
    return out;
}

Streamed fetch_lines(const Outbound& call, const std::function<bool(std::string_view)>& on_line,
                     const std::function<bool()>& keep_going, const std::function<void(long)>& on_head) {
    Streamed out;
    Handle h(call);
    if (!h.curl) {
        out.end = StreamEnd::no_answer;
        out.error = "no HTTP client";
        return out;
    }
    prepare(h, call);
    LineReader reader(on_line, keep_going, on_head, h.curl, h.kept);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, take_lines);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &reader);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, still_wanted);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &reader);
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(h.curl);
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &out.status);

    // An answer whose head came but whose body broke before its first byte still has a
    // status the caller must learn, or it would read as no status at all.
    if (out.status != 0 && !reader.stopped) reader.head();
    if (reader.stopped) {
        out.end = StreamEnd::stopped;
    } else if (reader.broken) {
        out.end = StreamEnd::broken;
        out.error = reader.broken;
    } else if (code != CURLE_OK) {
        bool answered = out.status != 0 && code != CURLE_HTTP_RETURNED_ERROR;
        out.end = answered ? StreamEnd::broken : StreamEnd::no_answer;
        out.error = describe(h, code);
    }
    if (out.end == StreamEnd::complete) {
        // The body ended without a final line feed: its last piece is still a line.
        std::string last = reader.lines.take_rest();
        if (!last.empty() && !reader.deliver(last)) {
            out.end = reader.stopped ? StreamEnd::stopped : StreamEnd::broken;
            out.error = reader.broken;
        }
    }
    return out;
}

}  // namespace core
