#include "mcp/desk.hpp"

#include <atomic>
#include <mutex>

#include "core/tokens.hpp"
#include "http/json.hpp"
#include "http/timer.hpp"

namespace mcp {

using core::AppState;
using core::Inner;
using nlohmann::json;
using Sent = http::EventQueue::Sent;

namespace {

constexpr std::string_view kReplacedFrame = "data: {\"verb\":\"replaced\"}\n\n";
constexpr std::string_view kStillHereFrame = ": still here\n\n";

std::atomic<std::chrono::milliseconds::rep> g_answer_ms{15000};
std::atomic<std::chrono::milliseconds::rep> g_keepalive_ms{20000};

std::chrono::milliseconds answer_time() { return std::chrono::milliseconds(g_answer_ms.load()); }
std::chrono::milliseconds keepalive_time() { return std::chrono::milliseconds(g_keepalive_ms.load()); }

// A sending end of a desk's queue. The stream stays open while any sending end lives (the
// desk in Inner, its keep-alive, an ask waiting for room) and ends after what is queued once
// the last one goes.
std::shared_ptr<http::EventQueue> sending_end(std::shared_ptr<http::EventQueue> queue) {
    http::EventQueue* raw = queue.get();
    return std::shared_ptr<http::EventQueue>(raw, [owner = std::move(queue)](http::EventQueue* q) { q->close(); });
}

bool is_desk(const AppState& state, std::uint64_t generation) {
    return state.with([&](Inner& in) { return in.desk && in.desk->generation == generation; });
}

// Clears the desk when it is this generation's; its sending end goes outside the lock.
void forget_desk(const AppState& state, std::uint64_t generation) {
    std::optional<core::Desk> old;
    state.with([&](Inner& in) {
        if (in.desk && in.desk->generation == generation) old = std::exchange(in.desk, std::nullopt);
    });
}

// Clears the desk when its stream has turned out to be gone.
void forget_gone_desk(const AppState& state) {
    std::optional<core::Desk> old;
    state.with([&](Inner& in) {
        if (in.desk && in.desk->queue->closed()) old = std::exchange(in.desk, std::nullopt);
    });
}

// Takes the waiting entry out of the table; whoever takes it completes it, or drops it.
std::optional<core::AskDone> take(const AppState& state, std::uint64_t id) {
    return state.with([&](Inner& in) -> std::optional<core::AskDone> {
        auto node = in.pending.extract(id);
        if (!node) return std::nullopt;
        return std::move(node.mapped());
    });
}

// The keep-alive of one desk generation: every period a comment down the stream, from a
// timer on the loop of the connection that made it. Ends once this page is no longer the
// desk, and clears the desk when its stream turns out to be gone.
class KeepAlive : public std::enable_shared_from_this<KeepAlive> {
public:
    KeepAlive(AppState state, std::shared_ptr<http::EventQueue> sender, std::uint64_t generation)
        : state_(std::move(state)), sender_(std::move(sender)), generation_(generation) {}

    void arm() {
        http::after(keepalive_time(), [self = shared_from_this()] { self->tick(); });
    }

private:
    void tick() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!sender_) return;
        if (waiting_) {
            // The last comment still waits for room: the page has stopped reading.
            if (is_desk(state_, generation_)) return arm();
            if (sender_->withdraw(ticket_)) return end(lock);
            return;  // it has just gone in, or the stream ended: `sent` decides
        }
        auto sending = sender_->send_when_room(std::string(kStillHereFrame),
                                               [self = shared_from_this()](bool queued) { self->sent(queued); });
        if (sending.sent == Sent::closed) return gone(lock);
        if (sending.sent == Sent::waiting) {
            waiting_ = true;
            ticket_ = sending.ticket;
            return arm();
        }
        if (is_desk(state_, generation_)) return arm();
        end(lock);
    }

    // A comment that waited for room has gone in, or the stream ended first.
    void sent(bool queued) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = false;
        if (!queued) return gone(lock);
        // Still the desk: the timer armed meanwhile carries on.
        if (!is_desk(state_, generation_)) end(lock);
    }

    // The stream has gone: so has the desk, if it is still this page.
    void gone(std::unique_lock<std::mutex>& lock) {
        end(lock);
        forget_desk(state_, generation_);
    }

    // Lets go of this sending end, outside the lock: the last one ends the stream.
    void end(std::unique_lock<std::mutex>& lock) {
        auto last = std::move(sender_);
        lock.unlock();
    }

    const AppState state_;
    std::mutex mutex_;
    std::shared_ptr<http::EventQueue> sender_;  // none once ended
    const std::uint64_t generation_;
    bool waiting_ = false;
    std::uint64_t ticket_ = 0;
};

// One ask on its way: its frame waits for room in the page's queue, then the ask waits for
// the page's answer. Whichever comes first of the answer, the time limit and the page's end
// finishes it, once; no thread waits meanwhile.
class Ask : public std::enable_shared_from_this<Ask> {
public:
    Ask(AppState state, std::function<void(Outcome)> done) : state_(std::move(state)), done_(std::move(done)) {}

    std::uint64_t id = 0;  // set under the lock, as the ask goes into the table

    void send(std::shared_ptr<http::EventQueue> sender, std::string frame) {
        auto self = shared_from_this();
        std::unique_lock<std::mutex> lock(mutex_);
        auto sending = sender->send_when_room(std::move(frame), [self](bool queued) { self->room(queued); });
        switch (sending.sent) {
            case Sent::queued:
                return wait_for_answer();
            case Sent::waiting:
                // Holding a sending end while it waits, so that the stream does not end
                // before the frame goes.
                sender_ = std::move(sender);
                ticket_ = sending.ticket;
                timer_ = http::after(answer_time(), [self] { self->no_room(); });
                return;
            case Sent::closed:
                lock.unlock();
                return went_away();
        }
    }

    void finish(Outcome outcome) {
        std::function<void(Outcome)> done;
        std::shared_ptr<http::Timer> timer;
        std::shared_ptr<http::EventQueue> sender;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!done_) return;
            done = std::exchange(done_, nullptr);
            timer = std::move(timer_);
            sender = std::move(sender_);
        }
        if (timer) timer->cancel();
        done(std::move(outcome));
    }

private:
    // The frame that waited for room has gone into the queue, or the stream ended first.
    void room(bool queued) {
        std::shared_ptr<http::Timer> timer;
        std::shared_ptr<http::EventQueue> sender;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timer = std::move(timer_);
            // Holding no sending end while waiting for the answer lets a replaced page's
            // stream end.
            sender = std::move(sender_);
            if (queued) wait_for_answer();
        }
        if (timer) timer->cancel();
        if (!queued) went_away();
    }

    // Under the lock.
    void wait_for_answer() {
        if (!done_) return;
        timer_ = http::after(answer_time(), [self = shared_from_this()] { self->too_late(); });
    }

    // The answer time passed while the frame waited for room. A frame that missed its time
    // is never queued later behind the asker's back.
    void no_room() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!sender_ || !sender_->withdraw(ticket_)) return;  // it has just gone in: `room` runs
        }
        take(state_, id);
        finish(fail(std::string(kNoAnswer)));
    }

    void too_late() {
        // When the reply route has taken the entry, its answer is on its way here.
        if (take(state_, id)) finish(fail(std::string(kNoAnswer)));
    }

    void went_away() {
        take(state_, id);
        forget_gone_desk(state_);
        finish(fail(std::string(kWentAway)));
    }

    const AppState state_;
    std::mutex mutex_;
    std::function<void(Outcome)> done_;  // none once finished
    std::shared_ptr<http::Timer> timer_;
    std::shared_ptr<http::EventQueue> sender_;  // while the frame waits for room
    std::uint64_t ticket_ = 0;
};

}  // namespace

void set_desk_times_for_tests(DeskTimes times) {
    g_answer_ms = times.answer.count();
    g_keepalive_ms = times.keepalive.count();
}

std::uint64_t connect(const AppState& state, std::shared_ptr<http::EventQueue> queue) {
    auto sender = sending_end(std::move(queue));
    std::optional<core::Desk> old;
    std::uint64_t generation = state.with([&](Inner& in) {
        auto gen = ++in.next_id;
        old = std::exchange(in.desk, core::Desk{sender, gen});
        return gen;
    });
    // The page that loses the desk hears so, unless it has stopped reading.
    if (old) old->queue->try_send(std::string(kReplacedFrame));
    old.reset();
    std::make_shared<KeepAlive>(state, std::move(sender), generation)->arm();
    return generation;
}

http::Reply desk(const AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto queue = http::EventQueue::make(16);
    connect(state, queue);
    return http::event_stream(std::move(queue));
}

bool complete(const AppState& state, std::uint64_t id, core::AskReply answer) {
    auto entry = take(state, id);
    if (!entry) return false;
    (*entry)(std::move(answer));  // kept for nobody when the asker has given up
    return true;
}

http::Reply desk_reply(const AppState& state, const http::Request& req, const Reply& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (body.error)
        complete(state, body.id, fail(*body.error));
    else
        complete(state, body.id, ok(body.result.value_or(nullptr)));
    return http::json_reply({{"ok", true}});
}

void ask_desk(const AppState& state, std::string_view verb, const json& args, std::function<void(Outcome)> done) {
    auto ask = std::make_shared<Ask>(state, std::move(done));
    std::shared_ptr<http::EventQueue> sender;
    bool asked = state.with([&](Inner& in) {
        if (!in.desk) return false;
        sender = in.desk->queue;
        ask->id = ++in.next_id;
        in.pending.emplace(ask->id, [ask](core::AskReply answer) { ask->finish(std::move(answer)); });
        return true;
    });
    if (!asked) return ask->finish(fail(std::string(kNoDesktop)));
    std::string frame = "data: " + http::dump({{"args", args}, {"id", ask->id}, {"verb", verb}}) + "\n\n";
    ask->send(std::move(sender), std::move(frame));
}

}  // namespace mcp
