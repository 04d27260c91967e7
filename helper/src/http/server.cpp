#include "http/server.hpp"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "http/asio.hpp"
#include "http/guard.hpp"
#include "http/head.hpp"
#include "http/turns.hpp"
#include "http/upgrade.hpp"

namespace http {

using namespace detail;
using asio::experimental::awaitable_operators::operator||;

struct Server::Impl {
    Impl(unsigned io_threads, unsigned pool_threads, Limits limits) : blocking(pool_threads), limits(limits) {
        // One context per thread: a connection's handlers, its timers and its terminal all run
        // on the one thread that accepted it, so nothing hops between threads on the way.
        for (unsigned i = 0; i < std::max(1u, io_threads); ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            // Each context's event machinery (three descriptors) is made now, not with its
            // first connection, so the helper's descriptors stay put while it serves.
            asio::steady_timer warm(*contexts.back());
        }
    }
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    asio::thread_pool blocking;
    const Limits limits;
    std::optional<tcp::acceptor> acceptor;
    std::atomic<std::uint16_t> bound_port{0};
    Router router;
    std::map<const Route*, std::unique_ptr<Turns>> turns;  // for the routes that limit theirs
    Turns bodies{AtOnce{0, kBodiesAtOnce}};                // room for bodies, across all routes

    awaitable<void> listen();
    awaitable<void> session(tcp::socket socket);
    std::optional<Reply> precheck(const Request& req, const Target& target, unsigned version,
                                  std::optional<std::uint64_t> length, const Route*& route);
};

namespace {
Server::Impl* g_server = nullptr;
// The loop this thread runs, on the server's I/O threads.
thread_local asio::io_context* t_loop = nullptr;

bool has_body(const bhttp::request_parser<bhttp::string_body>& parser) {
    auto len = parser.content_length();
    return parser.chunked() || (len && *len > 0);
}

// Asio opens sockets without close-on-exec; children must never inherit them.
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

Reply body_too_large() { return text_reply(413, "Failed to buffer the request body: length limit exceeded"); }

bool json_media_type(std::string_view value) {
    std::string_view media = value.substr(0, value.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
    std::string lower(media);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "application/json") return true;
    return lower.starts_with("application/") && lower.ends_with("+json");
}

Request to_request(const BeastRequest& h, Target& target) {
    Request req;
    req.method = std::string(h.method_string());
    req.target = std::string(h.target());
    target = split_target(req.target);
    req.path = target.path;
    req.query = target.query;
    for (auto& field : h) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return req;
}

bool parse_error(boost::system::error_code ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
}

// The reply to a head the parser could not take, if the client is still there to read one.
// (A head sent too slowly gets none: the deadline closes the connection.)
std::optional<Reply> head_failure(boost::system::error_code ec) {
    if (ec == bhttp::error::header_limit) return head_too_large();
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
    if (parse_error(ec)) return malformed_head();
    return std::nullopt;  // the connection failed or timed out
}

// The descriptor table is full (or the system's is): accepting again at once would fail the
// same way, over and over.
bool out_of_descriptors(boost::system::error_code ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec.value() == ENFILE;
}

// A body read only to learn its length (the parser's limit tells), and dropped as it comes.
struct DroppedBody {
    struct value_type {};
    struct reader {
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }
        template <class Buffers>
        size_t put(const Buffers& buffers, boost::system::error_code& ec) {
            ec = {};
            return asio::buffer_size(buffers);
        }
        void finish(boost::system::error_code& ec) { ec = {}; }
    };
};

// A client that asked to hear before it sends its body hears now. False when writing fails.
awaitable<bool> let_body_come(Stream& stream, const Request& req) {
    auto expect = req.header("expect");
    if (!expect || !beast::iequals(*expect, "100-continue")) co_return true;
    bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
    auto [ec, n] = co_await bhttp::async_write(stream, cont, asio::as_tuple(use_awaitable));
    co_return !ec;
}

enum class Dropped { whole, too_long, malformed, failed };

// Reads the body and drops it, stopping once it is too long. The parser is used up.
awaitable<Dropped> drop_body(Stream& stream, beast::flat_buffer& buffer,
                             bhttp::request_parser<bhttp::string_body>& parser, const Request& req) {
    bhttp::request_parser<DroppedBody> dropping(std::move(parser));
    dropping.body_limit(kBodyLimit);
    if (!co_await let_body_come(stream, req)) co_return Dropped::failed;
    auto [ec, n] = co_await bhttp::async_read(stream, buffer, dropping, asio::as_tuple(use_awaitable));
    if (ec == bhttp::error::body_limit) co_return Dropped::too_long;
    if (ec && ec != bhttp::error::partial_message && parse_error(ec)) co_return Dropped::malformed;
    co_return ec ? Dropped::failed : Dropped::whole;
}

enum class Waited { given, out_of_time, client_left };

// Whether the client has shut its side of the connection, or the connection has failed.
// The kernel tells of the client's end even behind bytes not read yet, once they are all here.
bool client_gone(Stream& stream) {
    pollfd client{stream.socket().native_handle(), POLLRDHUP, 0};
    return ::poll(&client, 1, 0) > 0;
}

// Waits in line for a turn for a body of that many bytes, until the deadline or until the
// client leaves; `queued` is set when the turn was not free at once.
awaitable<Waited> wait_turn(Turns& turns, size_t bytes, Turns::Clock::time_point deadline, Stream& stream,
                            std::shared_ptr<Turns::Held>& held, bool& queued) {
    held = turns.try_take(bytes);
    if (held) co_return Waited::given;
    queued = true;
    auto got = co_await (turns.take(bytes, deadline) || client_left(stream));
    if (got.index() == 1) co_return Waited::client_left;
    held = std::get<0>(std::move(got));
    co_return held ? Waited::given : Waited::out_of_time;
}

// Runs a handler on the blocking pool; the caller resumes on its own executor.
awaitable<Reply> on_pool(const Route& route, const Request& req) {
    co_return co_await asio::co_spawn(
        g_server->blocking, [&]() -> awaitable<Reply> { co_return route.handler(req); }, use_awaitable);
}

// After refusing a request whose body (or the rest of whose head) was not read: stop
// sending, then take in what the client is still sending for a while, so that it reads the
// reply instead of a reset.
awaitable<void> linger(Stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(std::chrono::seconds(2));
    char sink[16384];
    for (size_t taken = 0; taken < 64 * kBodyLimit;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(use_awaitable));
        if (ec) break;
        taken += n;
    }
}

// A plain reply (HEAD: its header only). False when writing failed.
awaitable<bool> write_reply(Stream& stream, Reply& reply, bool keep_alive, bool head_only) {
    bhttp::response<bhttp::span_body<const char>> res;
    copy_head(reply, res.base());
    res.version(11);
    auto content = reply.content();
    res.body() = {content.data(), content.size()};
    res.keep_alive(keep_alive);
    res.prepare_payload();
    if (head_only) {
        bhttp::response_serializer<bhttp::span_body<const char>> sr(res);
        auto [ec, n] = co_await bhttp::async_write_header(stream, sr, asio::as_tuple(use_awaitable));
        co_return !ec;
    }
    auto [ec, n] = co_await bhttp::async_write(stream, res, asio::as_tuple(use_awaitable));
    co_return !ec;
}

// Answers a request that ends its connection, then lets the client read the answer.
awaitable<void> refuse_and_close(Stream& stream, Reply reply, std::chrono::milliseconds limit) {
    secure(reply);
    stream.expires_after(limit);
    bool sent = co_await write_reply(stream, reply, false, false);
    if (sent) co_await linger(stream);
}
}  // namespace

void run_blocking(std::function<void()> fn) {
    asio::post(g_server->blocking, [fn = std::move(fn)]() mutable {
        try {
            fn();
        } catch (const std::exception& e) {
            std::cerr << "blocking work failed: " << e.what() << "\n";
        }
        fn = nullptr;  // let go of what it held here, not whenever the pool drops the handler
    });
}

asio::thread_pool& detail::pool() { return g_server->blocking; }

asio::io_context& detail::timer_loop() {
    if (t_loop) return *t_loop;
    if (g_server) {
        static std::atomic<size_t> next{0};
        return *g_server->contexts[next++ % g_server->contexts.size()];
    }
    // No server runs (an area's own tests): timers get a loop of their own.
    static asio::io_context* own = [] {
        auto* loop = new asio::io_context(1);
        std::thread([loop] {
            auto work = asio::make_work_guard(*loop);
            loop->run();
        }).detach();
        return loop;
    }();
    return *own;
}

void detail::copy_head(const Reply& reply, bhttp::response_header<>& head) {
    head.result(reply.status);
    for (auto& [name, value] : reply.headers) head.insert(name, value);
}

awaitable<void> detail::peer_closed(Stream& stream) {
    char sink[512];
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(use_awaitable));
        if (ec) co_return;
    }
}

awaitable<void> detail::client_left(Stream& stream) {
    asio::steady_timer tick(stream.get_executor());
    for (;;) {
        if (client_gone(stream)) co_return;
        tick.expires_after(std::chrono::seconds(1));
        auto [ec] = co_await tick.async_wait(asio::as_tuple(use_awaitable));
        if (ec) co_return;  // the request went on
    }
}

Server::Server(unsigned io_threads, unsigned pool_threads, Limits limits)
    : impl_(std::make_unique<Impl>(io_threads, pool_threads, limits)) {
    g_server = impl_.get();
}

Server::~Server() {
    if (g_server == impl_.get()) g_server = nullptr;
}

std::optional<std::string> Server::bind(std::uint16_t port) {
    boost::system::error_code ec;
    tcp::acceptor acceptor(*impl_->contexts.front());
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    // No SO_REUSEPORT: a second helper must fail to bind and hand over instead.
    acceptor.open(ep.protocol(), ec);
    if (!ec) close_on_exec(acceptor.native_handle());
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return ec.message();
    impl_->bound_port = acceptor.local_endpoint().port();
    impl_->acceptor.emplace(std::move(acceptor));
    return std::nullopt;
}

std::uint16_t Server::port() const { return impl_->bound_port; }

std::string Server::serve(Router router) {
    impl_->router = std::move(router);
    for (auto& route : impl_->router.routes())
        if (route.at_once.requests || route.at_once.body_bytes)
            impl_->turns.emplace(&route, std::make_unique<Turns>(route.at_once));
    std::string failure;
    auto& first = *impl_->contexts.front();
    asio::co_spawn(first, impl_->listen(), [&](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            failure = x.what();
        }
        for (auto& ctx : impl_->contexts) ctx->stop();
    });
    // The other contexts have no work of their own until connections arrive.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> idle;
    std::vector<std::thread> workers;
    for (size_t i = 1; i < impl_->contexts.size(); ++i) {
        auto& ctx = *impl_->contexts[i];
        idle.push_back(asio::make_work_guard(ctx));
        workers.emplace_back([&ctx] {
            t_loop = &ctx;
            ctx.run();
        });
    }
    t_loop = &first;
    first.run();
    for (auto& ctx : impl_->contexts) ctx->stop();
    for (auto& t : workers) t.join();
    return failure.empty() ? "stopped" : failure;
}

awaitable<void> Server::Impl::listen() {
    using namespace std::chrono_literals;
    asio::steady_timer pause(acceptor->get_executor());
    auto backoff = 10ms;
    size_t next = 0;
    for (;;) {
        auto& ctx = *contexts[next++ % contexts.size()];
        auto [ec, socket] = co_await acceptor->async_accept(ctx, asio::as_tuple(use_awaitable));
        if (ec == asio::error::operation_aborted) co_return;
        if (out_of_descriptors(ec)) {
            // The waiting connection stays in the backlog; open connections go on being served.
            pause.expires_after(backoff);
            co_await pause.async_wait(asio::as_tuple(use_awaitable));
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, 500ms);
            continue;
        }
        if (ec) continue;  // an aborted handshake is that client's affair
        backoff = 10ms;
        close_on_exec(socket.native_handle());
        asio::co_spawn(ctx, session(std::move(socket)), asio::detached);
    }
}

// Everything that is decided before the body is read: the guard, routing, the query
// record, the upgrade request, the content type and the declared length.
std::optional<Reply> Server::Impl::precheck(const Request& req, const Target& target, unsigned version,
                                             std::optional<std::uint64_t> length, const Route*& route) {
    if (auto refusal = guard(req, bound_port, target.authority)) return refusal;
    std::string allow;
    switch (router.find(req.path, req.method, route, allow)) {
        case Router::Match::no_path:
            return empty_reply(404);
        case Router::Match::no_method: {
            Reply r = empty_reply(405);
            r.header("allow", allow);
            return r;
        }
        case Router::Match::found:
            break;
    }
    if (route->check_query) {
        if (auto why = route->check_query(req.query)) return query_refusal(*why);
    }
    if (route->websocket) {
        if (auto refusal = upgrade_refusal(req, version)) return refusal;
    }
    if (route->body == Body::json) {
        auto type = req.header("content-type");
        if (!type || !json_media_type(*type))
            return text_reply(415, "Expected request with `Content-Type: application/json`");
    }
    if (length && *length > kBodyLimit) return body_too_large();
    return std::nullopt;
}

awaitable<void> Server::Impl::session(tcp::socket socket) {
    Stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        // A new connection has the request limit for its first head; a kept-alive one waits
        // for its next request under the idle limit, and then has the request limit too.
        if (!first && buffer.size() == 0) {
            stream.expires_after(limits.idle);
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), asio::as_tuple(use_awaitable));
            if (ec) break;
            buffer.commit(n);
        }
        stream.expires_after(limits.request);
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kHeadLimit);
        parser.body_limit(boost::none);  // the declared length is checked after the guard
        auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, asio::as_tuple(use_awaitable));
        if (ec) {
            if (auto reply = head_failure(ec)) co_await refuse_and_close(stream, std::move(*reply), limits.request);
            break;
        }

        Target target;
        Request req = to_request(parser.get(), target);
        if (auto refusal = head_refusal(req)) {
            co_await refuse_and_close(stream, std::move(*refusal), limits.request);
            break;
        }
        bool keep_alive = parser.get().keep_alive();
        bool head_only = req.method == "HEAD";
        const Route* route = nullptr;
        std::shared_ptr<Turns::Held> turn;  // held until the reply is written
        std::shared_ptr<Turns::Held> room;  // held while the handler has the body
        Reply reply;

        std::optional<std::uint64_t> length;
        if (auto declared = parser.content_length()) length = *declared;
        bool body_waits = has_body(parser) && !parser.is_done();
        bool unread_body = false;
        auto refusal = precheck(req, target, parser.get().version(), length, route);
        if (!refusal && route->refuse_early) {
            refusal = route->refuse_early(req);
            if (refusal && body_waits && !length) {
                stream.expires_after(limits.request);
                auto dropped = co_await drop_body(stream, buffer, parser, req);
                if (dropped == Dropped::malformed) co_await refuse_and_close(stream, malformed_head(), limits.request);
                if (dropped == Dropped::malformed || dropped == Dropped::failed) break;
                if (dropped == Dropped::too_long) refusal = body_too_large();
                body_waits = dropped == Dropped::too_long;
            }
        }
        if (refusal) {
            reply = std::move(*refusal);
            // The unread body would be taken for the next request.
            unread_body = body_waits;
            if (unread_body) keep_alive = false;
        } else {
            // The request's time covers waiting for its turn and for room for its body, and
            // reading it. A body of unknown length (chunked) may be as long as any.
            auto deadline = Turns::Clock::now() + limits.request;
            size_t body = !has_body(parser) ? 0 : length ? *length : kBodyLimit;
            auto waited = Waited::given;
            bool queued = false;
            if (auto found = turns.find(route); found != turns.end())
                waited = co_await wait_turn(*found->second, body, deadline, stream, turn, queued);
            if (waited == Waited::given && body > kHeadLimit)
                waited = co_await wait_turn(bodies, body, deadline, stream, room, queued);
            if (waited == Waited::client_left || (waited == Waited::out_of_time && !route->busy)) break;
            if (waited == Waited::out_of_time) {
                reply = route->busy();
                turn.reset();
                unread_body = body_waits;
                if (unread_body) keep_alive = false;
                route = nullptr;
            }
            if (route && !parser.is_done()) {
                stream.expires_at(deadline);
                if (!co_await let_body_come(stream, req)) break;
                parser.body_limit(kBodyLimit);
                auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
                if (bec == bhttp::error::body_limit) {
                    reply = body_too_large();
                    keep_alive = false;
                    unread_body = true;
                    route = nullptr;
                } else if (bec != bhttp::error::partial_message && parse_error(bec)) {
                    co_await refuse_and_close(stream, malformed_head(), limits.request);  // broken chunks
                    break;
                } else if (bec) {
                    break;
                }
            }
            // A client that left while its request waited in line may have left its body on
            // the way, its end behind it, out of sight until the body was read: its request
            // is dropped all the same.
            if (route && queued && client_gone(stream)) break;
            if (route) {
                req.body = std::move(parser.get().body());
                req.turn = turn;
                // Handlers take as long as they take; the limits are for the client's part.
                stream.expires_never();
                try {
                    // (g++ 12 miscompiles co_await inside a conditional expression.)
                    if (route->exec == Exec::pool)
                        reply = co_await on_pool(*route, req);
                    else
                        reply = route->handler(req);
                } catch (const std::exception& e) {
                    std::cerr << "request " << req.path << " failed: " << e.what() << "\n";
                    reply.abort = true;
                }
                // The handler is done with the body (a reply that comes later keeps what it
                // needs, counted in its turn): the next body may be read in its room.
                std::string().swap(req.body);
                room.reset();
                if (reply.later) {
                    auto later = co_await wait_for(std::move(reply.later), stream);
                    if (!later) break;  // the client has gone
                    reply = std::move(*later);
                }
            }
        }

        if (reply.abort) break;
        if (reply.secured) secure(reply);

        if (reply.websocket && !head_only) {
            stream.expires_never();
            co_await serve_websocket(stream.release_socket(), parser.release(), reply);
            co_return;
        }
        if (reply.ndjson) {
            stream.expires_never();
            co_await serve_ndjson(stream, reply, head_only);
            break;
        }
        if (reply.events) {
            stream.expires_never();
            co_await serve_events(stream, reply, head_only);
            break;
        }

        stream.expires_after(limits.request);
        bool sent = co_await write_reply(stream, reply, keep_alive, head_only);
        if (!sent) break;
        if (!keep_alive) {
            if (unread_body) co_await linger(stream);
            break;
        }
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

}  // namespace http
