#pragma once
// Turns for requests, shared by the I/O threads: for the requests of one route (AtOnce), and
// for the bodies being read across the whole server. A request takes one before its body
// is read and gives it back once its reply is written; when none is free it waits, in
// arrival order, holding no thread, until its time runs out. A request whose reply waits on
// someone else may stop counting among the requests at once (http::Turn) while its body
// still counts. Only the server includes it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "http/asio.hpp"
#include "http/router.hpp"

namespace http::detail {

class Turns {
public:
    using Clock = std::chrono::steady_clock;
    explicit Turns(AtOnce most) : most_(most) {}

    class Held;
    // A turn for a request whose body holds that many bytes, when one is free and nobody
    // waits; else none.
    std::shared_ptr<Held> try_take(size_t body_bytes);
    // Waits for a turn, in line, until the deadline: none once it has passed. Cancelling the
    // wait takes the request out of line.
    awaitable<std::shared_ptr<Held>> take(size_t body_bytes, Clock::time_point deadline);

private:
    struct Waiter {
        size_t bytes;
        std::function<void()> go;  // runs once the turn is given, outside the lock
        Held* again = nullptr;     // a request taking its turn again (Turn::take_again)
    };
    using Woken = std::vector<std::function<void()>>;

    bool fits(size_t bytes) const;
    // Counts a turn in when one is free and nobody waits (nobody overtakes a request that
    // waits). Under the lock.
    bool go_now(size_t bytes);
    // Gives the free turns to the waiters in line that fit; answers what wakes them. Under
    // the lock.
    Woken wake();
    // Takes a waiter out of line; false when it has been given its turn meanwhile.
    bool withdraw(const std::shared_ptr<Waiter>& waiter);
    void give_back(bool request, size_t bytes);

    const AtOnce most_;
    std::mutex mutex_;
    size_t requests_ = 0;  // turns held and counted
    size_t bytes_ = 0;     // body bytes (and answers held while not counted) among them
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

class Turns::Held final : public http::Turn, public std::enable_shared_from_this<Held> {
public:
    Held(Turns& turns, size_t bytes) : turns_(turns), bytes_(bytes) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() override { turns_.give_back(counted_, bytes_); }

    bool let_others_go(size_t holding) override {
        std::unique_lock lock(turns_.mutex_);
        if (!counted_) return true;
        size_t more = holding > answers_ ? holding - answers_ : 0;
        if (turns_.most_.body_bytes != 0 && turns_.bytes_ + more > turns_.most_.body_bytes) return false;
        counted_ = false;
        --turns_.requests_;
        turns_.bytes_ += more;
        bytes_ += more;
        answers_ += more;
        auto woken = turns_.wake();
        lock.unlock();
        for (auto& go : woken) go();
        return true;
    }

    void take_again(std::function<void()> fn) override {
        auto waiter = std::make_shared<Waiter>(0, [self = shared_from_this(), fn = std::move(fn)] { fn(); }, this);
        {
            std::lock_guard lock(turns_.mutex_);
            if (!counted_ && !turns_.go_now(0)) return turns_.waiting_.push_back(std::move(waiter));
            counted_ = true;
        }
        waiter->go();
    }

private:
    friend class Turns;
    Turns& turns_;
    size_t bytes_;          // its body, and the answers it held while it did not count
    size_t answers_ = 0;    // of those, answers
    bool counted_ = true;   // among the requests at once; changed under the turns' lock
};

// With no turn held, any request may go, however large its body. A request that has
// stopped counting still holds its body: while one does, the others' bodies must fit
// beside it. A request without a body adds nothing to the bytes held.
inline bool Turns::fits(size_t bytes) const {
    if (requests_ == 0 && bytes_ == 0) return true;
    return (most_.requests == 0 || requests_ < most_.requests) &&
           (most_.body_bytes == 0 || bytes == 0 || bytes_ + bytes <= most_.body_bytes);
}

inline Turns::Woken Turns::wake() {
    Woken woken;
    while (!waiting_.empty() && fits(waiting_.front()->bytes)) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        ++requests_;
        bytes_ += next->bytes;
        if (next->again) next->again->counted_ = true;
        woken.push_back(std::move(next->go));
    }
    return woken;
}

inline bool Turns::go_now(size_t bytes) {
    if (!waiting_.empty() || !fits(bytes)) return false;
    ++requests_;
    bytes_ += bytes;
    return true;
}

inline bool Turns::withdraw(const std::shared_ptr<Waiter>& waiter) {
    std::unique_lock lock(mutex_);
    auto it = std::find(waiting_.begin(), waiting_.end(), waiter);
    if (it == waiting_.end()) return false;
    waiting_.erase(it);
    // It may have kept those behind it waiting.
    auto woken = wake();
    lock.unlock();
    for (auto& go : woken) go();
    return true;
}

inline void Turns::give_back(bool request, size_t bytes) {
    std::unique_lock lock(mutex_);
    if (request) --requests_;
    bytes_ -= bytes;
    auto woken = wake();
    lock.unlock();
    for (auto& go : woken) go();
}

inline std::shared_ptr<Turns::Held> Turns::try_take(size_t body_bytes) {
    std::lock_guard lock(mutex_);
    return go_now(body_bytes) ? std::make_shared<Held>(*this, body_bytes) : nullptr;
}

inline awaitable<std::shared_ptr<Turns::Held>> Turns::take(size_t body_bytes, Clock::time_point deadline) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
    // The wake comes from the thread that gives a turn back and is handed to this one; the
    // timer outlives this wait for a wake that comes too late for it.
    auto waiter = std::make_shared<Waiter>(
        body_bytes, [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
    bool now;
    {
        std::lock_guard lock(mutex_);
        now = go_now(body_bytes);
        if (!now) waiting_.push_back(waiter);
    }
    if (now) co_return std::make_shared<Held>(*this, body_bytes);
    co_await timer->async_wait(asio::as_tuple(use_awaitable));
    if (withdraw(waiter)) co_return nullptr;
    // Given: counted already, so it is given back when this goes.
    auto held = std::make_shared<Held>(*this, body_bytes);
    if (Clock::now() >= deadline) co_return nullptr;
    co_return held;
}

}  // namespace http::detail
