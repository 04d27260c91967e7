#include "mcp/desk.hpp"

#include <atomic>
#include <future>
#include <thread>

#include "core/tokens.hpp"
#include "http/json.hpp"

namespace mcp {

using core::AppState;
using core::Inner;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kReplacedFrame = "data: {\"verb\":\"replaced\"}\n\n";
constexpr std::string_view kStillHereFrame = ": still here\n\n";

std::atomic<std::chrono::milliseconds::rep> g_answer_ms{15000};
std::atomic<std::chrono::milliseconds::rep> g_keepalive_ms{20000};

// Asks waiting for the page now. An agent's call waits on a thread of the blocking pool,
// for up to half a minute when the page is slow or stuck; without a bound, a few agents
// calling at once would hold the whole pool and stall the file, mail and model routes.
std::atomic<int> g_asks_waiting{0};

// One of the kAsksWaitingMost places, held for as long as it lives; none when all are taken.
class WaitingPlace {
public:
    WaitingPlace() {
        int now = g_asks_waiting.load();
        while (now < kAsksWaitingMost && !g_asks_waiting.compare_exchange_weak(now, now + 1)) {
        }
        held_ = now < kAsksWaitingMost;
    }
    ~WaitingPlace() {
        if (held_) g_asks_waiting.fetch_sub(1);
    }
    WaitingPlace(const WaitingPlace&) = delete;
    WaitingPlace& operator=(const WaitingPlace&) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_ = false;
};

std::chrono::milliseconds answer_time() { return std::chrono::milliseconds(g_answer_ms.load()); }
std::chrono::milliseconds keepalive_time() { return std::chrono::milliseconds(g_keepalive_ms.load()); }

// A sending end of a desk's queue. The stream stays open while any sending end lives (the
// desk in Inner, its keep-alive, an ask that is queuing) and ends after what is queued once
// the last one goes.
std::shared_ptr<http::EventQueue> sending_end(std::shared_ptr<http::EventQueue> queue) {
    http::EventQueue* raw = queue.get();
    return std::shared_ptr<http::EventQueue>(raw, [owner = std::move(queue)](http::EventQueue* q) { q->close(); });
}

enum class Queued { yes, gone, no_room };

// Queues a frame, waiting for room until the deadline. The wait polls, so a frame that
// missed its deadline is never queued later behind the caller's back.
Queued queue_until(http::EventQueue& queue, std::string_view frame, std::optional<Clock::time_point> deadline,
                   const std::function<bool()>& still_wanted = {}) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (queue.try_send(std::string(frame))) return Queued::yes;
        if (queue.closed()) return Queued::gone;
        if ((deadline && Clock::now() >= *deadline) || (still_wanted && !still_wanted())) return Queued::no_room;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool is_desk(const Inner& inner, std::uint64_t generation) {
    return inner.desk && inner.desk->generation == generation;
}

// Every keep-alive period: a comment down the stream. Ends once this page is no longer the
// desk, and clears the desk when its stream turns out to be gone.
void keep_alive(AppState state, std::shared_ptr<http::EventQueue> sender, std::uint64_t generation) {
    for (;;) {
        std::this_thread::sleep_for(keepalive_time());
        auto still_desk = [&] { return state.with([&](Inner& in) { return is_desk(in, generation); }); };
        auto queued = queue_until(*sender, kStillHereFrame, std::nullopt, still_desk);
        if (queued == Queued::yes && still_desk()) continue;
        std::optional<core::Desk> old;
        if (queued == Queued::gone)
            state.with([&](Inner& in) {
                if (is_desk(in, generation)) old = std::exchange(in.desk, std::nullopt);
            });
        return;  // the last sending ends go with `old` and `sender`, outside the lock
    }
}

// Takes the waiting entry out of the table; whoever takes it completes it, or drops it.
std::optional<std::promise<core::AskReply>> take(const AppState& state, std::uint64_t id) {
    return state.with([&](Inner& in) -> std::optional<std::promise<core::AskReply>> {
        auto node = in.pending.extract(id);
        if (!node) return std::nullopt;
        return std::move(node.mapped());
    });
}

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
    std::thread(keep_alive, state, std::move(sender), generation).detach();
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
    entry->set_value(std::move(answer));  // kept for nobody when the asker has given up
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

Outcome ask_desk(const AppState& state, std::string_view verb, const json& args) {
    std::shared_ptr<http::EventQueue> sender;
    std::uint64_t id = 0;
    std::future<core::AskReply> answer;
    WaitingPlace place;
    enum class Start { asked, no_desk, busy };
    auto start = state.with([&](Inner& in) {
        if (!in.desk) return Start::no_desk;
        if (!place) return Start::busy;
        sender = in.desk->queue;
        id = ++in.next_id;
        std::promise<core::AskReply> promise;
        answer = promise.get_future();
        in.pending.emplace(id, std::move(promise));
        return Start::asked;
    });
    if (start == Start::no_desk) return fail(std::string(kNoDesktop));
    if (start == Start::busy) return fail(std::string(kDeskBusy));

    std::string frame = "data: " + http::dump({{"args", args}, {"id", id}, {"verb", verb}}) + "\n\n";
    auto limit = answer_time();
    auto queued = queue_until(*sender, frame, Clock::now() + limit);
    if (queued == Queued::gone) {
        take(state, id);
        std::optional<core::Desk> old;
        state.with([&](Inner& in) {
            if (in.desk && in.desk->queue->closed()) old = std::exchange(in.desk, std::nullopt);
        });
        return fail(std::string(kWentAway));
    }
    // Holding no sending end while waiting lets a replaced page's stream end.
    sender.reset();
    if (queued == Queued::yes && answer.wait_for(limit) == std::future_status::ready) {
        try {
            return answer.get();
        } catch (const std::future_error&) {
            // Completed elsewhere without a value: no answer came.
        }
    }
    take(state, id);
    return fail(std::string(kNoAnswer));
}

}  // namespace mcp
