// Streamed replies: newline-delimited JSON fed from a producer thread, and server-sent
// events fed through an EventQueue. Both end when the page goes away, and a producer that
// waits for room then wakes and learns it.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "http/asio.hpp"
#include "http/json.hpp"
#include "http/own_thread.hpp"

namespace http::detail {

namespace {

using asio::experimental::awaitable_operators::operator||;

// Frames between producers on any thread and the one connection that writes them. The
// frames wait joined in one buffer, so a producer's hand-off is a copy under the lock, and
// the connection takes everything queued since its last write as one write; it is woken
// only when it is idle, once for each batch that finds it so.
class FrameQueue : public std::enable_shared_from_this<FrameQueue> {
public:
    explicit FrameQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

    // Queues a frame, waiting for room when `wait`; false once the page has gone or the
    // stream was ended, and (without waiting) when full.
    bool push(std::string_view frame, bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait && !closed_locked() && count_ >= capacity_) {
            ++waiting_for_room_;
            room_.wait(lock, [&] { return closed_locked() || count_ < capacity_; });
            --waiting_for_room_;
        }
        if (closed_locked() || count_ >= capacity_) return false;
        queued_.append(frame);
        ++count_;
        wake(lock);
        return true;
    }

    // Queues a frame now when there is room, else lets it wait in line for room without
    // holding a thread (EventQueue::send_when_room).
    EventQueue::Sending push_when_room(std::string_view frame, std::function<void(bool)> queued) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (closed_locked()) return {EventQueue::Sent::closed};
        // Frames wait in line only while the queue is full, so none is passed here.
        if (count_ < capacity_) {
            queued_.append(frame);
            ++count_;
            wake(lock);
            return {EventQueue::Sent::queued};
        }
        waiting_frames_.push_back({++last_ticket_, std::string(frame), std::move(queued)});
        return {EventQueue::Sent::waiting, last_ticket_};
    }

    bool withdraw(std::uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(waiting_frames_.begin(), waiting_frames_.end(),
                               [&](const WaitingFrame& w) { return w.ticket == ticket; });
        if (it == waiting_frames_.end()) return false;
        waiting_frames_.erase(it);
        return true;
    }

    // Ends the stream after what is queued.
    void end() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_) return;
        ended_ = true;
        room_.notify_all();
        auto refused = std::move(waiting_frames_);
        wake(lock);
        // Whoever ends the stream may hold a lock that the waiting frames' owners take.
        if (!refused.empty())
            asio::post(timer_loop(), [refused = std::move(refused)]() mutable {
                for (auto& w : refused) w.queued(false);
            });
    }

    // The page has gone: every waiting producer wakes with false.
    void gone() {
        std::deque<WaitingFrame> refused;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone_ = true;
            socket_ = -1;
            queued_.clear();
            count_ = 0;
            refused = std::move(waiting_frames_);
            room_.notify_all();
        }
        for (auto& w : refused) w.queued(false);
    }

    bool is_gone() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return gone_;
    }

    // The connection's socket, open until gone() is called.
    void watch(int socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!gone_) socket_ = socket;
    }

    // Whether the page has gone, also a moment before the connection's thread gets to
    // its end: a page that left has sent its end, and the socket already holds it. A
    // producer asking before it starts more work (another model call) then starts none.
    bool left() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gone_) return true;
        if (socket_ < 0 || ended_) return false;
        char c;
        ssize_t n = ::recv(socket_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    bool is_closed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_locked();
    }

    // The connection's side, on its thread: swaps everything queued into `out` (whose
    // old bytes are dropped and whose room is lent to the next batch); answers whether
    // the stream ends after it.
    awaitable<bool> take(const asio::any_io_executor& ex, std::string& out) {
        out.clear();
        for (;;) {
            std::deque<WaitingFrame> admitted;
            bool took = false, last = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (count_ > 0 || ended_ || gone_) {
                    took = true;
                    out.swap(queued_);
                    count_ = 0;
                    // Frames waiting for room take it first, in the order they came.
                    while (!waiting_frames_.empty() && count_ < capacity_) {
                        queued_.append(waiting_frames_.front().frame);
                        ++count_;
                        admitted.push_back(std::move(waiting_frames_.front()));
                        waiting_frames_.pop_front();
                    }
                    if (waiting_for_room_ > 0) room_.notify_all();
                    last = ended_ || gone_;
                } else {
                    if (!signal_) signal_.emplace(ex);
                    ex_ = ex;
                    waiting_ = true;
                }
            }
            if (took) {
                for (auto& w : admitted) w.queued(true);
                co_return last;
            }
            co_await signal_->wait();
        }
    }

private:
    bool closed_locked() const { return gone_ || ended_; }

    void wake(std::unique_lock<std::mutex>& lock) {
        if (!waiting_) return;
        waiting_ = false;
        auto ex = ex_;
        lock.unlock();
        asio::post(ex, [self = shared_from_this()] { self->signal_->notify(); });
    }

    struct WaitingFrame {
        std::uint64_t ticket;
        std::string frame;
        std::function<void(bool)> queued;
    };

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::string queued_;  // the frames, joined
    size_t count_ = 0;    // how many frames queued_ holds
    size_t waiting_for_room_ = 0;                 // producers blocked in push
    std::deque<WaitingFrame> waiting_frames_;     // frames in line for room (push_when_room)
    std::uint64_t last_ticket_ = 0;
    bool ended_ = false;
    bool gone_ = false;
    bool waiting_ = false;
    int socket_ = -1;  // watched by left(); closed only after gone()
    asio::any_io_executor ex_;
    std::optional<Signal> signal_;
};

// The producer's end of an NDJSON stream. Each line is written into a buffer kept for the
// next one, then copied into the queue.
class QueueSink final : public LineSink {
public:
    explicit QueueSink(std::shared_ptr<FrameQueue> queue) : queue_(std::move(queue)) {}
    bool send(const json& line) override {
        line_.clear();
        dump_to(line_, line);
        line_ += '\n';
        return queue_->push(line_, true);
    }
    bool send_json_text(std::string_view text) override {
        line_.assign(text);
        line_ += '\n';
        return queue_->push(line_, true);
    }
    bool gone() const override { return queue_->left(); }

private:
    std::shared_ptr<FrameQueue> queue_;
    std::string line_;
};

class FrameEventQueue final : public EventQueue {
public:
    explicit FrameEventQueue(size_t capacity) : queue_(std::make_shared<FrameQueue>(capacity)) {}
    bool try_send(std::string frame) override { return queue_->push(frame, false); }
    bool send(std::string frame) override { return queue_->push(frame, true); }
    Sending send_when_room(std::string frame, std::function<void(bool)> queued) override {
        return queue_->push_when_room(frame, std::move(queued));
    }
    bool withdraw(std::uint64_t ticket) override { return queue_->withdraw(ticket); }
    void close() override { queue_->end(); }
    bool closed() const override { return queue_->is_closed(); }
    const std::shared_ptr<FrameQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<FrameQueue> queue_;
};

constexpr size_t kKeptRoom = 256 * 1024;

// Writes what the queue gives as body chunks until its end.
awaitable<void> pump(Stream& stream, std::shared_ptr<FrameQueue> queue) {
    auto ex = stream.get_executor();
    std::string piece;
    for (;;) {
        bool last = co_await queue->take(ex, piece);
        if (!piece.empty()) {
            auto [ec, n] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(piece)), asio::as_tuple(use_awaitable));
            if (ec) break;
            // A burst of large lines should not leave its room lent back and forth for the
            // rest of a long stream.
            if (piece.capacity() > kKeptRoom) std::string().swap(piece);
        }
        if (last) {
            if (!queue->is_gone()) co_await asio::async_write(stream, bhttp::make_chunk_last(), asio::as_tuple(use_awaitable));
            break;
        }
    }
    // Done writing: stop watching for the page's end (its read fails now).
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// Ends when the page goes; a write stuck on a page that stopped reading fails with it.
awaitable<void> watch(Stream& stream, std::shared_ptr<FrameQueue> queue) {
    co_await peer_closed(stream);
    queue->gone();
    boost::system::error_code ignored;
    stream.socket().close(ignored);
}

// Sends the status line and headers of a chunked reply; false when that fails.
awaitable<bool> write_chunked_head(Stream& stream, const Reply& reply) {
    bhttp::response<bhttp::empty_body> res;
    copy_head(reply, res.base());
    res.version(11);
    res.keep_alive(false);
    res.chunked(true);
    bhttp::response_serializer<bhttp::empty_body> sr(res);
    auto [ec, n] = co_await bhttp::async_write_header(stream, sr, asio::as_tuple(use_awaitable));
    co_return !ec;
}

awaitable<void> serve_queue(Stream& stream, const Reply& reply, bool head_only, std::shared_ptr<FrameQueue> queue) {
    // However this ends (also torn down with the server), the queue lets go of the socket
    // before the connection closes it.
    struct LetGo {
        FrameQueue& queue;
        ~LetGo() { queue.gone(); }
    } let_go{*queue};
    bool sent = co_await write_chunked_head(stream, reply);
    if (sent && !head_only) {
        queue->watch(stream.socket().native_handle());
        co_await (pump(stream, queue) || watch(stream, queue));
    }
}

}  // namespace

awaitable<void> serve_ndjson(Stream& stream, Reply& reply, bool head_only) {
    auto queue = std::make_shared<FrameQueue>(64);
    if (!head_only) {
        auto sink = std::make_shared<QueueSink>(queue);
        try {
            run_on_own_thread([sink, queue, producer = std::move(reply.ndjson)]() mutable {
                try {
                    producer(*sink);
                } catch (...) {
                }
                queue->end();
            });
        } catch (const std::system_error&) {
            co_return;  // no thread to be had: the connection ends without a reply
        }
    }
    co_await serve_queue(stream, reply, head_only, queue);
}

awaitable<void> serve_events(Stream& stream, Reply& reply, bool head_only) {
    auto queue = std::static_pointer_cast<FrameEventQueue>(reply.events)->queue();
    co_await serve_queue(stream, reply, head_only, queue);
}

}  // namespace http::detail

namespace http {

std::shared_ptr<EventQueue> EventQueue::make(size_t capacity) {
    return std::make_shared<detail::FrameEventQueue>(capacity);
}

}  // namespace http
