// A WebSocket session's connection: one reader and one writer on the connection's own I/O
// thread. The page's messages go to the handler one at a time; messages for the page queue
// for the writer. Every way the connection can end (the page's close message, its close
// or reset, a failed read or write, the handler's finish or drop) ends it at once, fails
// every waiting sender and tells the handler.
#include <sys/epoll.h>

#include "http/ws_conn.hpp"

namespace http::detail {

namespace ws = beast::websocket;
using asio::experimental::awaitable_operators::operator||;

Conn::Conn(tcp::socket socket, asio::io_context& ctx, std::shared_ptr<WsHandler> handler)
    : ctx_(ctx),
      ws_(WsSocket(std::move(socket))),
      handler_(std::move(handler)),
      wake_writer_(ctx.get_executor()),
      resumed_(ctx.get_executor()),
      pipe_room_(ctx.get_executor()) {}

Conn::~Conn() = default;

awaitable<bool> Conn::accept(BeastRequest request, Headers headers) {
    ws::stream_base::timeout limits;
    limits.handshake_timeout = std::chrono::seconds(30);
    limits.idle_timeout = ws::stream_base::none();  // a quiet terminal stays open
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    ws_.set_option(ws::stream_base::decorator([headers = std::move(headers)](ws::response_type& res) {
        // Beast names itself and its version unless a Server header is already there.
        res.set(bhttp::field::server, "quor-helper");
        for (auto& [name, value] : headers) res.set(name, value);
    }));
    // A message goes out as one frame: splitting it would cost a write per piece.
    ws_.auto_fragment(false);
    // A close message ends the session at once, even while a write to a page that stopped
    // reading holds the close reply back. The end is posted so that the reply, when the
    // socket can take it, goes out first.
    ws_.control_callback([this](ws::frame_type kind, beast::string_view) {
        if (kind == ws::frame_type::close) asio::post(ctx_, [self = shared_from_this()] { self->end(); });
    });
    auto [ec] = co_await ws_.async_accept(request, asio::as_tuple(use_awaitable));
    co_return !ec;
}

void Conn::start() {
    auto self = shared_from_this();
    handler_->opened(self);
    asio::co_spawn(ctx_, [self] { return self->reader(); }, asio::detached);
    asio::co_spawn(ctx_, [self] { return self->writer(); }, asio::detached);
}

bool Conn::push(std::unique_lock<std::mutex>& lock, Outgoing msg) {
    if (shut_) return false;
    queue_.push_back(std::move(msg));
    if (writer_waiting_) {
        writer_waiting_ = false;
        lock.unlock();
        if (on_thread())
            wake_writer_.notify();
        else
            asio::post(ctx_, [self = shared_from_this()] { self->wake_writer_.notify(); });
    }
    return true;
}

bool Conn::send(std::string data, bool binary) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return shut_ || queue_.size() < kQueue; });
    return push(lock, {std::move(data), binary, false, false});
}

bool Conn::try_send(std::string data, bool binary) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.size() >= kQueue) return false;
    return push(lock, {std::move(data), binary, false, false});
}

void Conn::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    push(lock, {{}, false, true, false});
}

void Conn::drop() {
    asio::post(ctx_, [self = shared_from_this()] { self->end(); });
}

void Conn::post(std::function<void()> fn) { asio::post(ctx_, std::move(fn)); }

std::shared_ptr<DescriptorPipe> Conn::pipe(int fd, size_t chunk, std::function<void()> ended) {
    pipe_ = make_pipe(shared_from_this(), ctx_, fd, chunk, std::move(ended));
    if (ended_) detach(*pipe_);
    return as_public(pipe_);
}

void Conn::push_piped(std::string data) {
    ++piped_;
    std::unique_lock<std::mutex> lock(mutex_);
    push(lock, {std::move(data), true, false, true});
}

awaitable<void> Conn::reader() {
    beast::flat_buffer buffer;
    while (!ended_) {
        auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(use_awaitable));
        if (ec || ended_) break;
        std::string data = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        auto id = ++message_;
        next_called_ = false;
        handler_->message(std::move(data), ws_.got_binary(), [self = shared_from_this(), id] { self->resume(id); });
        if (next_called_) continue;
        bool resumed = co_await paused();
        if (!resumed) break;
    }
    end();
}

void Conn::resume(std::uint64_t message) {
    if (!on_thread()) {
        asio::post(ctx_, [self = shared_from_this(), message] { self->resume(message); });
        return;
    }
    if (message != message_ || next_called_) return;
    next_called_ = true;
    resumed_.notify();
}

awaitable<bool> Conn::paused() {
    // The page's messages stay unread meanwhile, yet its reset, or its close once nothing
    // else of it waits unread, must still end the connection: a second epoll set watches
    // the socket for the peer's hang-up alone.
    if (!watch_) {
        int fd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLRDHUP;  // hang-ups and errors are always reported
        if (fd < 0 || ::epoll_ctl(fd, EPOLL_CTL_ADD, ws_.next_layer().native_handle(), &ev) != 0) {
            if (fd >= 0) ::close(fd);
            end();  // out of descriptors: a session that cannot be watched is not kept
            co_return false;
        }
        watch_.emplace(ctx_, fd);
    }
    while (!next_called_ && !ended_) {
        auto woke = co_await (resumed_.wait() ||
                              watch_->async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(use_awaitable)));
        if (woke.index() == 1 && !next_called_) end();
    }
    co_return !ended_;
}

awaitable<void> Conn::writer() {
    while (!ended_) {
        std::optional<Outgoing> msg;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (shut_) break;
            if (queue_.empty()) {
                writer_waiting_ = true;
            } else {
                msg = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
        }
        if (!msg) {
            co_await wake_writer_.wait();
            continue;
        }
        if (msg->finish) break;
        ws_.binary(msg->binary);
        auto [ec, n] = co_await ws_.async_write(asio::buffer(msg->data), asio::as_tuple(use_awaitable));
        if (msg->piped) {
            --piped_;
            pipe_room_.notify();
        }
        if (ec) break;
    }
    end();
}

void Conn::end() {
    if (ended_) return;
    ended_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_ = true;
        queue_.clear();
    }
    room_.notify_all();
    boost::system::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws_.next_layer().close(ignored);
    if (watch_) watch_->close(ignored);
    wake_writer_.notify();
    resumed_.notify();
    pipe_room_.notify();
    if (pipe_) {
        detach(*pipe_);
        pipe_.reset();
    }
    // Let go of the handler: its session may hold this connection.
    auto handler = std::move(handler_);
    handler->closed();
}

awaitable<void> serve_websocket(tcp::socket socket, BeastRequest request, Reply& reply) {
    auto& ctx = static_cast<asio::io_context&>(asio::query(socket.get_executor(), asio::execution::context));
    auto conn = std::make_shared<Conn>(std::move(socket), ctx, reply.websocket);
    bool accepted = co_await conn->accept(std::move(request), reply.headers);
    if (accepted) conn->start();
}

}  // namespace http::detail
