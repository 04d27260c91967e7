#pragma once
// Internal to the HTTP layer: one upgraded WebSocket connection on its I/O thread. One
// reader and one writer coroutine; messages queue (at most 64) for the writer, from any
// thread; a joined descriptor (DescriptorPipe) feeds the same queue from the same thread.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "http/asio.hpp"
#include "http/descriptor.hpp"
#include "http/request.hpp"

namespace http::detail {

// The socket under a WebSocket. When the page breaks the protocol (an unmasked frame, an
// unknown opcode, text that is not UTF-8...), Beast sends its close message and then, by
// default, reads on until the page closes its side, so a page that kept the connection
// open would keep its session, and its shell, for good. Here the helper ends its side at
// once after its close message, and the failed read ends the session.
class WsSocket : public tcp::socket {
public:
    explicit WsSocket(tcp::socket&& socket) : tcp::socket(std::move(socket)) {}
};

// Beast's hook for ending a WebSocket's connection, found by argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type, WsSocket& socket, Handler&& handler) {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    asio::post(socket.get_executor(),
               beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

using WsStream = beast::websocket::stream<WsSocket>;

class Pipe;

class Conn final : public WsConn, public std::enable_shared_from_this<Conn> {
public:
    static constexpr size_t kQueue = 64;
    // Messages from the pipe that may wait for the writer: one being written while the next
    // is read keeps the descriptor and the socket busy at once, and no more is held back.
    static constexpr size_t kPipeAhead = 2;

    Conn(tcp::socket socket, asio::io_context& ctx, std::shared_ptr<WsHandler> handler);
    ~Conn() override;

    // Answers the upgrade; false when that failed (the handler is then told nothing).
    awaitable<bool> accept(BeastRequest request, Headers headers);
    // Opens the handler and starts reading and writing.
    void start();

    bool send(std::string data, bool binary) override;
    bool try_send(std::string data, bool binary) override;
    void finish() override;
    void drop() override;
    void post(std::function<void()> fn) override;
    std::shared_ptr<DescriptorPipe> pipe(int fd, size_t chunk, std::function<void()> ended) override;

    // For the pipe, on the connection's thread.
    bool ended() const { return ended_; }
    bool pipe_has_room() const { return piped_ < kPipeAhead; }
    Signal& pipe_room() { return pipe_room_; }
    void push_piped(std::string data);

private:
    struct Outgoing {
        std::string data;
        bool binary = false;
        bool finish = false;
        bool piped = false;
    };

    bool on_thread() const { return ctx_.get_executor().running_in_this_thread(); }
    // Queues under the lock; wakes the writer. False once shut.
    bool push(std::unique_lock<std::mutex>& lock, Outgoing msg);
    awaitable<void> reader();
    awaitable<void> writer();
    // Waits for `next` while watching the socket for the peer's end; false when the connection ended.
    awaitable<bool> paused();
    void resume(std::uint64_t message);
    // Ends the connection, once, on its thread: fails senders, stops the pipe, tells the handler.
    void end();

    asio::io_context& ctx_;
    WsStream ws_;
    std::shared_ptr<WsHandler> handler_;
    Signal wake_writer_;
    Signal resumed_;
    Signal pipe_room_;

    std::mutex mutex_;  // the queue, for senders on other threads
    std::condition_variable room_;
    std::deque<Outgoing> queue_;
    bool shut_ = false;
    bool writer_waiting_ = false;

    // The rest is the connection thread's own.
    bool ended_ = false;
    size_t piped_ = 0;
    std::uint64_t message_ = 0;  // which message `next` belongs to
    bool next_called_ = false;
    std::shared_ptr<Pipe> pipe_;
    std::optional<asio::posix::stream_descriptor> watch_;  // reports the socket's end while reading pauses
};

// Makes the pipe for a connection (in descriptor.cpp).
std::shared_ptr<Pipe> make_pipe(std::shared_ptr<Conn> conn, asio::io_context& ctx, int fd, size_t chunk,
                                std::function<void()> ended);
std::shared_ptr<DescriptorPipe> as_public(const std::shared_ptr<Pipe>& pipe);
// The connection ended: stop reading for good (the descriptor stays open until closed).
void detach(Pipe& pipe);

}  // namespace http::detail
