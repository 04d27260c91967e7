// What finishes after a handler has returned, without a thread waiting for it: replies
// decided later, and timers.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "http/asio.hpp"
#include "http/timer.hpp"

namespace http {

namespace detail {

using asio::experimental::awaitable_operators::operator||;

namespace {

// Between a later reply's senders and the connection waiting for it.
class Slot : public std::enable_shared_from_this<Slot> {
public:
    void put(Reply reply) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (reply_) return;
        reply_ = std::move(reply);
        if (!signal_) return;  // the connection has not begun to wait: it finds the reply
        auto ex = ex_;
        lock.unlock();
        asio::post(ex, [self = shared_from_this()] { self->signal_->notify(); });
    }

    // On the connection's thread.
    awaitable<Reply> take(const asio::any_io_executor& ex) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (reply_) co_return std::move(*reply_);
                if (!signal_) signal_.emplace(ex);
                ex_ = ex;
            }
            co_await signal_->wait();
        }
    }

    void abandon() { wanted_ = false; }
    bool wanted() const { return wanted_; }

private:
    std::atomic<bool> wanted_{true};
    std::mutex mutex_;
    std::optional<Reply> reply_;
    asio::any_io_executor ex_;
    std::optional<Signal> signal_;
};

class Later final : public LaterReply {
public:
    ~Later() override {
        if (!sent_.exchange(true)) {
            Reply nothing;
            nothing.abort = true;
            slot_->put(std::move(nothing));
        }
    }
    void send(Reply reply) override {
        if (!sent_.exchange(true)) slot_->put(std::move(reply));
    }
    bool wanted() const override { return slot_->wanted(); }
    const std::shared_ptr<Slot>& slot() const { return slot_; }

private:
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    std::atomic<bool> sent_{false};
};

class LoopTimer final : public Timer, public std::enable_shared_from_this<LoopTimer> {
public:
    LoopTimer(asio::io_context& loop, std::function<void()> fn) : timer_(loop), fn_(std::move(fn)) {}

    // The timer itself is only touched on its loop, in the order of these posts.
    void start(std::chrono::milliseconds delay) {
        asio::post(timer_.get_executor(), [self = shared_from_this(), delay] {
            self->timer_.expires_after(delay);
            self->timer_.async_wait([self](boost::system::error_code ec) {
                if (ec) return;
                if (auto fn = self->take()) fn();
            });
        });
    }

    void cancel() override {
        if (!take()) return;
        asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    }

private:
    std::function<void()> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(fn_, nullptr);
    }

    asio::steady_timer timer_;
    std::mutex mutex_;
    std::function<void()> fn_;
};

}  // namespace

awaitable<std::optional<Reply>> wait_for(std::shared_ptr<LaterReply> later, Stream& stream) {
    auto slot = static_cast<Later&>(*later).slot();
    // The waiting connection is no sender: once every sender lets go unsent, it ends.
    later.reset();
    auto ex = co_await asio::this_coro::executor;
    auto got = co_await (slot->take(ex) || client_left(stream));
    if (got.index() == 0) co_return std::move(std::get<0>(got));
    slot->abandon();
    co_return std::nullopt;
}

}  // namespace detail

std::shared_ptr<LaterReply> LaterReply::make() { return std::make_shared<detail::Later>(); }

std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<detail::LoopTimer>(detail::timer_loop(), std::move(fn));
    timer->start(delay);
    return timer;
}

}  // namespace http
