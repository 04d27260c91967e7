#pragma once
// Internal to the HTTP layer: the only header that pulls in Beast and Asio.
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "http/reply.hpp"

namespace http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Stream = beast::tcp_stream;
using BeastRequest = bhttp::request<bhttp::string_body>;
using asio::awaitable;
using asio::use_awaitable;

// The pool for blocking work.
asio::thread_pool& pool();

// The loop for a timer: the calling thread's when it is an I/O thread, else one of the
// server's (or, before any server runs, a loop with a thread of its own).
asio::io_context& timer_loop();

// The reply a LaterReply brings, once it is sent (an aborting one if it never is); none
// when the client leaves first, and the work is then told it is no longer wanted.
awaitable<std::optional<Reply>> wait_for(std::shared_ptr<LaterReply> later, Stream& stream);

// Copies the reply's status and headers onto a Beast response header.
void copy_head(const Reply& reply, bhttp::response_header<>& head);

// Streamed replies; each owns the connection to its end.
awaitable<void> serve_ndjson(Stream& stream, Reply& reply, bool head_only);
awaitable<void> serve_events(Stream& stream, Reply& reply, bool head_only);
// Answers the upgrade and hands the socket to the reply's WebSocket session, which lives
// on the socket's I/O context until it ends; returns once the session runs (or failed to start).
awaitable<void> serve_websocket(tcp::socket socket, BeastRequest request, Reply& reply);

// Completes when the peer closes its side (or the read fails); data it sends is dropped.
awaitable<void> peer_closed(Stream& stream);
// Completes once the client has shut its side of the connection, or the connection has
// failed, looking every second and leaving unread what the client sent: for a request that
// waits, whose client gives up by closing.
awaitable<void> client_left(Stream& stream);

// Wakes one waiting coroutine of an I/O thread. wait() and notify() are called on that
// thread; another thread posts its notify there. A notify with nobody waiting is lost, so
// the waiter checks its condition before each wait.
class Signal {
public:
    explicit Signal(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}
    awaitable<void> wait() {
        timer_.expires_at(asio::steady_timer::time_point::max());
        co_await timer_.async_wait(asio::as_tuple(use_awaitable));
    }
    void notify() { timer_.cancel(); }

private:
    asio::steady_timer timer_;
};

}  // namespace http::detail
