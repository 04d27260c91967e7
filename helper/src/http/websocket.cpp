// A WebSocket session: one reader and one writer on the connection's strand; messages
// from other threads queue on a bounded channel of 64.
#include <atomic>
#include <future>

#include "http/asio.hpp"

namespace http::detail {

namespace {

namespace ws = beast::websocket;
using asio::experimental::awaitable_operators::operator||;

struct Outgoing {
    std::string data;
    bool binary = false;
    bool finish = false;
};

using OutChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outgoing)>;
using ResumeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class Conn final : public WsConn {
public:
    Conn(std::shared_ptr<ws::stream<Stream>> socket, const asio::any_io_executor& ex)
        : socket_(std::move(socket)), ex_(ex), out_(std::make_shared<OutChannel>(ex, 64)) {}

    bool send(std::string data, bool binary) override {
        if (closed_) return false;
        // The waiting thread is woken from the connection's strand, where the writer takes
        // the message. (With use_future the wake-up would first go through a thread of Asio's
        // own system pool, which then exists for the rest of the process.)
        std::promise<bool> sent;
        auto result = sent.get_future();
        out_->async_send(boost::system::error_code{}, Outgoing{std::move(data), binary, false},
                         [sent = std::move(sent)](boost::system::error_code ec) mutable { sent.set_value(!ec); });
        try {
            return result.get();
        } catch (const std::future_error&) {
            return false;  // dropped unanswered: the connection is gone
        }
    }
    bool try_send(std::string data, bool binary) override {
        if (closed_) return false;
        return out_->try_send(boost::system::error_code{}, Outgoing{std::move(data), binary, false});
    }
    void finish() override {
        if (closed_) return;
        out_->async_send(boost::system::error_code{}, Outgoing{{}, false, true}, [](boost::system::error_code) {});
    }
    void drop() override {
        if (closed_.exchange(true)) return;
        auto out = out_;
        auto socket = socket_;
        asio::post(ex_, [out, socket] {
            out->close();
            boost::system::error_code ignored;
            beast::get_lowest_layer(*socket).socket().close(ignored);
        });
    }

    void shut() {
        closed_ = true;
        out_->close();
    }

    awaitable<void> reader(WsHandler& handler) {
        for (;;) {
            beast::flat_buffer buffer;
            auto [ec, n] = co_await socket_->async_read(buffer, asio::as_tuple(use_awaitable));
            if (ec) co_return;
            auto resume = std::make_shared<ResumeChannel>(ex_, 1);
            handler.message(beast::buffers_to_string(buffer.data()), socket_->got_binary(),
                            [resume] { resume->try_send(boost::system::error_code{}); });
            auto [rec] = co_await resume->async_receive(asio::as_tuple(use_awaitable));
            if (rec) co_return;
        }
    }

    awaitable<void> writer() {
        for (;;) {
            auto [ec, msg] = co_await out_->async_receive(asio::as_tuple(use_awaitable));
            if (ec || msg.finish) co_return;
            socket_->binary(msg.binary);
            auto [wec, n] = co_await socket_->async_write(asio::buffer(msg.data), asio::as_tuple(use_awaitable));
            if (wec) co_return;
        }
    }

private:
    std::shared_ptr<ws::stream<Stream>> socket_;
    asio::any_io_executor ex_;
    std::shared_ptr<OutChannel> out_;
    std::atomic<bool> closed_{false};
};

}  // namespace

awaitable<void> serve_websocket(Stream& stream, BeastRequest request, Reply& reply) {
    auto ex = stream.get_executor();
    auto owned = std::make_shared<ws::stream<Stream>>(std::move(stream));
    auto& socket = *owned;
    beast::get_lowest_layer(socket).expires_never();
    ws::stream_base::timeout limits;
    limits.handshake_timeout = std::chrono::seconds(30);
    limits.idle_timeout = ws::stream_base::none();  // a quiet terminal stays open
    limits.keep_alive_pings = false;
    socket.set_option(limits);
    auto headers = reply.headers;
    socket.set_option(ws::stream_base::decorator([headers](ws::response_type& res) {
        // Beast names itself and its version unless a Server header is already there.
        res.set(bhttp::field::server, "quor-helper");
        for (auto& [name, value] : headers) res.set(name, value);
    }));
    auto [ec] = co_await socket.async_accept(request, asio::as_tuple(use_awaitable));
    if (ec) co_return;

    auto handler = reply.websocket;
    auto conn = std::make_shared<Conn>(owned, ex);
    handler->opened(conn);
    co_await (conn->reader(*handler) || conn->writer());
    conn->shut();
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(socket).socket().close(ignored);
    handler->closed();
}

}  // namespace http::detail
