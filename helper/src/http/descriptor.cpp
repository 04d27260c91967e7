// A descriptor joined to a WebSocket connection, on the connection's thread: its output is
// read only while the connection has room for it (back-pressure without a blocked thread),
// and what is written to it waits in a queue until the descriptor takes it.
#include <deque>

#include "http/ws_conn.hpp"

namespace http::detail {

class Pipe final : public DescriptorPipe, public std::enable_shared_from_this<Pipe> {
public:
    Pipe(std::shared_ptr<Conn> conn, asio::io_context& ctx, int fd, size_t chunk, std::function<void()> ended)
        : ctx_(ctx), conn_(std::move(conn)), fd_(ctx, fd), chunk_(std::max<size_t>(chunk, 1)), ended_(std::move(ended)) {
        boost::system::error_code ignored;
        fd_.non_blocking(true, ignored);
    }

    void start() {
        asio::co_spawn(ctx_, [self = shared_from_this()] { return self->pump(); }, asio::detached);
    }

    void write(std::string bytes, std::function<void(bool)> done) override {
        if (closed_ || write_failed_) {
            done(false);
            return;
        }
        backlog_ += bytes.size();
        queue_.push_back({std::move(bytes), std::move(done)});
        write_next();
    }

    size_t backlog() const override { return backlog_; }

    void close() override {
        asio::post(ctx_, [self = shared_from_this()] { self->shut(); });
    }

    // The connection ended: no more reading, and no word of the descriptor's end.
    void detach() {
        stopped_ = true;
        ended_ = nullptr;
        boost::system::error_code ignored;
        fd_.cancel(ignored);
    }

private:
    struct Item {
        std::string bytes;
        std::function<void(bool)> done;
    };

    awaitable<void> pump() {
        auto conn = conn_;
        while (!stopped_) {
            if (!conn->pipe_has_room()) {
                co_await conn->pipe_room().wait();
                continue;
            }
            std::string chunk(chunk_, '\0');
            auto [ec, n] = co_await fd_.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable));
            if (stopped_) break;
            // A terminal hands out a few kilobytes a read; what is there already joins this
            // message, so that a flood of output goes out in fewer, fuller messages.
            bool end = static_cast<bool>(ec);
            while (!end && n < chunk_) {
                boost::system::error_code more;
                size_t m = fd_.read_some(asio::buffer(chunk.data() + n, chunk_ - n), more);
                if (more) {
                    end = more != asio::error::would_block && more != asio::error::try_again && more != asio::error::interrupted;
                    break;
                }
                n += m;
            }
            if (n > 0) {
                chunk.resize(n);
                conn->push_piped(std::move(chunk));
            }
            if (end) {
                // The end of the output (a terminal whose programs are all gone reads EIO).
                if (auto ended = std::move(ended_)) ended();
                break;
            }
        }
    }

    void write_next() {
        if (writing_ || queue_.empty() || closed_) return;
        writing_ = true;
        asio::async_write(fd_, asio::buffer(queue_.front().bytes),
                          [self = shared_from_this()](boost::system::error_code ec, size_t) {
                              self->writing_ = false;
                              if (self->queue_.empty()) return;  // failed by shut() meanwhile
                              auto item = std::move(self->queue_.front());
                              self->queue_.pop_front();
                              self->backlog_ -= item.bytes.size();
                              item.done(!ec);
                              if (ec) return self->fail_writes();
                              self->write_next();
                          });
    }

    // Writing failed (the output may still have bytes to give): what waits fails too.
    void fail_writes() {
        write_failed_ = true;
        auto failed = std::move(queue_);
        queue_.clear();
        backlog_ = 0;
        for (auto& item : failed) item.done(false);
    }

    void shut() {
        if (closed_) return;
        closed_ = true;
        detach();
        boost::system::error_code ignored;
        fd_.close(ignored);
        fail_writes();
        conn_.reset();
    }

    asio::io_context& ctx_;
    std::shared_ptr<Conn> conn_;
    asio::posix::stream_descriptor fd_;
    const size_t chunk_;
    std::function<void()> ended_;
    std::deque<Item> queue_;
    size_t backlog_ = 0;
    bool writing_ = false;
    bool write_failed_ = false;
    bool stopped_ = false;
    bool closed_ = false;
};

std::shared_ptr<Pipe> make_pipe(std::shared_ptr<Conn> conn, asio::io_context& ctx, int fd, size_t chunk,
                                std::function<void()> ended) {
    auto pipe = std::make_shared<Pipe>(std::move(conn), ctx, fd, chunk, std::move(ended));
    pipe->start();
    return pipe;
}

std::shared_ptr<DescriptorPipe> as_public(const std::shared_ptr<Pipe>& pipe) { return pipe; }

void detach(Pipe& pipe) { pipe.detach(); }

}  // namespace http::detail
