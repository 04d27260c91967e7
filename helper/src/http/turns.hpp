#pragma once
// Turns for the requests of one route (AtOnce), shared by the I/O threads: a request takes
// one before its body is read and gives it back once its reply is written; when none is
// free it waits, in arrival order, without holding a thread. A request whose reply waits
// on someone else may stop counting among the requests at once (LaterReply::let_others_go)
// while its body still counts. Only the server and the later replies include it.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "http/asio.hpp"
#include "http/router.hpp"

namespace http::detail {

class Turns {
public:
    explicit Turns(AtOnce most) : most_(most) {}

    // A turn, given back when this goes.
    class Held {
    public:
        Held(Turns* turns, size_t bytes) : turns_(turns), bytes_(bytes) {}
        Held(Held&& other) noexcept
            : turns_(other.turns_), bytes_(other.bytes_), counted_(other.counted_.load()) {
            other.turns_ = nullptr;
        }
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (turns_) turns_->give_back(counted_.exchange(false), bytes_);
        }
        // The request stops counting among those at once; its body still counts. For a
        // request whose work waits on someone else with little in hand.
        void count_out() {
            if (turns_ && counted_.exchange(false)) turns_->give_back(true, 0);
        }

    private:
        Turns* turns_;
        size_t bytes_;
        std::atomic<bool> counted_{true};
    };

    // Waits for a turn for a request whose body holds that many bytes.
    awaitable<Held> take(size_t body_bytes);

private:
    struct Waiter {
        asio::steady_timer wake;
        size_t bytes;
    };
    bool fits(size_t bytes) const;
    void give_back(bool request, size_t bytes);

    const AtOnce most_;
    std::mutex mutex_;
    size_t requests_ = 0;  // turns held
    size_t bytes_ = 0;     // body bytes among them
    std::deque<Waiter*> waiting_;
};

// With no turn held, any request may go, however large its body. A request that has
// stopped counting still holds its body: while one does, the others' bodies must fit
// beside it.
inline bool Turns::fits(size_t bytes) const {
    if (requests_ == 0 && bytes_ == 0) return true;
    return (most_.requests == 0 || requests_ < most_.requests) &&
           (most_.body_bytes == 0 || bytes_ + bytes <= most_.body_bytes);
}

inline awaitable<Turns::Held> Turns::take(size_t body_bytes) {
    auto executor = co_await asio::this_coro::executor;
    std::optional<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        // Nobody overtakes a request that waits.
        if (waiting_.empty() && fits(body_bytes)) {
            ++requests_;
            bytes_ += body_bytes;
            co_return Held(this, body_bytes);
        }
        waiter.emplace(asio::steady_timer(executor, asio::steady_timer::time_point::max()), body_bytes);
        waiting_.push_back(&*waiter);
    }
    // give_back counts the turn as ours before it wakes us, on our own thread: the wake
    // cannot come before this wait has begun, since this thread runs nothing else until then.
    co_await waiter->wake.async_wait(asio::as_tuple(use_awaitable));
    co_return Held(this, body_bytes);
}

inline void Turns::give_back(bool request, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (request) --requests_;
    bytes_ -= bytes;
    while (!waiting_.empty() && fits(waiting_.front()->bytes)) {
        Waiter* next = waiting_.front();
        waiting_.pop_front();
        ++requests_;
        bytes_ += next->bytes;
        asio::post(next->wake.get_executor(), [next] { next->wake.cancel(); });
    }
}

}  // namespace http::detail
