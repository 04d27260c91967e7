#pragma once
// The helper's blocking HTTP client for outside calls (the model runtime, the hosted
// model API), over libcurl. Calls to this machine (plain http to 127.0.0.1, localhost or
// [::1]) reuse kept handles and their kept-alive connections; other calls get a fresh
// handle each. It blocks the calling thread: use it on the blocking pool or a thread of
// its own, never on an I/O thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct Outbound {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "name: value", sent in this order
    std::optional<std::string> body;   // sent as is
    long connect_ms = 0;               // 0: libcurl's own limit
    long total_ms = 0;                 // the whole exchange; 0: no limit
    bool fail_on_status = false;       // an answer outside 2xx fails the exchange
    // fetch reads a whole body at most this long; a longer one fails the exchange, so a
    // peer that sends without end cannot fill the helper's memory.
    size_t most_body = size_t(16) << 20;
};

struct Fetched {
    long status = 0;                   // 0 when no answer's head arrived
    std::string body;
    std::optional<std::string> error;  // the client's description when the exchange failed
};

// One exchange, the whole body read (up to most_body). keep_going, when given, is asked about once a second
// while the answer is awaited and between pieces; false closes the connection and the
// exchange fails with the error "stopped".
Fetched fetch(const Outbound& call, const std::function<bool()>& keep_going = {});

// How a streamed exchange ended.
enum class StreamEnd {
    complete,  // the body ended
    stopped,   // the line handler or the keep-going check asked to stop
    no_answer, // the call failed before an answer's head arrived (or on its status)
    broken,    // the body broke off: a failed read, a line that is not UTF-8 or one past 4 MiB
};

struct Streamed {
    StreamEnd end = StreamEnd::complete;
    long status = 0;
    std::optional<std::string> error;  // with no_answer and broken
};

// Reads the body line by line as it arrives: each line without its "\n" (a last line
// without one too) goes to on_line, which answers whether to read on. on_head, when
// given, learns the answer's status before the first line. keep_going is asked about once
// a second while the answer is quiet, and between pieces; false closes the connection.
// When on_line stops a call to this machine, the rest of the body is read and dropped for
// a moment (up to ~1 s when the peer holds it open), so that the connection can be kept.
Streamed fetch_lines(const Outbound& call, const std::function<bool(std::string_view line)>& on_line,
                     const std::function<bool()>& keep_going = {}, const std::function<void(long status)>& on_head = {});

}  // namespace core
