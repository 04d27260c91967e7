// The desk bridge's waits with short times: answers, failures, time-outs, a full queue,
// a page that went away, replacement, keep-alives, and the one id counter.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "http/reply.hpp"
#include "mcp/desk.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A page's frame queue: frames stay until the test takes them, and frames in line for
// room go in as the test takes the ones before them.
class FakeQueue final : public http::EventQueue {
public:
    explicit FakeQueue(size_t capacity = 16) : capacity_(capacity) {}
    bool try_send(std::string frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || gone_ || frames_.size() >= capacity_) return false;
        frames_.push_back(std::move(frame));
        return true;
    }
    bool send(std::string frame) override { return try_send(std::move(frame)); }
    Sending send_when_room(std::string frame, std::function<void(bool)> queued) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || gone_) return {Sent::closed};
        if (frames_.size() < capacity_) {
            frames_.push_back(std::move(frame));
            return {Sent::queued};
        }
        waiting_.push_back({++tickets_, std::move(frame), std::move(queued)});
        return {Sent::waiting, tickets_};
    }
    bool withdraw(std::uint64_t ticket) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->ticket != ticket) continue;
            waiting_.erase(it);
            return true;
        }
        return false;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    bool closed() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_ || gone_;
    }
    // The page left: nothing more can be queued, and what waits for room hears so.
    void leave() {
        std::deque<Waiting> refused;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone_ = true;
            refused.swap(waiting_);
        }
        for (auto& w : refused) w.queued(false);
    }
    bool close_called() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    size_t in_line() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_.size();
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        std::deque<Waiting> admitted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out.assign(frames_.begin(), frames_.end());
            frames_.clear();
            while (!waiting_.empty() && frames_.size() < capacity_) {
                frames_.push_back(waiting_.front().frame);
                admitted.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
        }
        for (auto& w : admitted) w.queued(true);
        return out;
    }

private:
    struct Waiting {
        std::uint64_t ticket;
        std::string frame;
        std::function<void(bool)> queued;
    };
    mutable std::mutex mutex_;
    std::deque<std::string> frames_;
    std::deque<Waiting> waiting_;
    std::uint64_t tickets_ = 0;
    size_t capacity_;
    bool closed_ = false, gone_ = false;
};

// An ask, waited for.
mcp::Outcome ask(const core::AppState& state, std::string_view verb, const json& args) {
    auto outcome = std::make_shared<std::promise<mcp::Outcome>>();
    auto answer = outcome->get_future();
    mcp::ask_desk(state, verb, args, [outcome](mcp::Outcome out) { outcome->set_value(std::move(out)); });
    return answer.get();
}

json request_of(const std::string& frame) { return json::parse(frame.substr(6)); }

// Waits (up to 5 s) for a request frame on the queue and answers it; keep-alives pass by.
void answer_next(const core::AppState& state, FakeQueue& queue, core::AskReply answer) {
    for (int i = 0; i < 500; ++i) {
        for (auto& frame : queue.take()) {
            if (!frame.starts_with("data: {\"args\"")) continue;
            mcp::complete(state, request_of(frame)["id"].get<std::uint64_t>(), std::move(answer));
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

template <class F>
bool eventually(F check) {
    for (int i = 0; i < 500; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class Desk : public ::testing::Test {
protected:
    void SetUp() override {
        state.shared = std::make_shared<core::Shared>();
        mcp::set_desk_times_for_tests({200ms, 60000ms});
    }
    void TearDown() override {
        // Keep-alives of this test end once no desk is theirs.
        state.with([](core::Inner& in) { in.desk.reset(); });
        mcp::set_desk_times_for_tests({});
    }
    size_t waiting() { return state.with([](core::Inner& in) { return in.pending.size(); }); }
    std::uint64_t counter() { return state.with([](core::Inner& in) { return in.next_id; }); }

    core::AppState state;
};

}  // namespace

TEST_F(Desk, WithoutAPageAnAskFailsAtOnceAndTakesNoId) {
    auto out = ask(state, "status", json::object());
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kNoDesktop);
    EXPECT_EQ(counter(), 0u);
}

TEST_F(Desk, GenerationsAsksAndApprovalsShareOneCounter) {
    auto queue = std::make_shared<FakeQueue>();
    EXPECT_EQ(mcp::connect(state, queue), 1u);
    std::thread page([&] { answer_next(state, *queue, mcp::ok({{"shown", true}})); });
    auto out = ask(state, "message", {{"text", "hi"}});
    page.join();
    ASSERT_FALSE(mcp::failed(out));
    EXPECT_EQ(mcp::value(out), json({{"shown", true}}));

    // An approval question takes the next number; the ask after it skips that number.
    state.with([](core::Inner& in) { ++in.next_id; });
    std::thread again([&] {
        for (int i = 0; i < 500; ++i) {
            auto frames = queue->take();
            if (frames.empty()) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            EXPECT_EQ(frames[0], "data: {\"args\":{},\"id\":4,\"verb\":\"status\"}\n\n");
            mcp::complete(state, 4, mcp::ok(nullptr));
            return;
        }
    });
    out = ask(state, "status", json::object());
    again.join();
    ASSERT_FALSE(mcp::failed(out));
    EXPECT_TRUE(mcp::value(out).is_null());
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(Desk, ThePagesErrorTextIsTheFailure) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    std::thread page([&] { answer_next(state, *queue, mcp::fail("No Terminal window is open.")); });
    auto out = ask(state, "read", {{"lines", 40}});
    page.join();
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), "No Terminal window is open.");
}

TEST_F(Desk, NoAnswerInTimeFailsAndForgetsTheAsk) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    auto out = ask(state, "status", json::object());
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kNoAnswer);
    EXPECT_EQ(waiting(), 0u);
    // A late answer finds nothing to complete.
    EXPECT_FALSE(mcp::complete(state, 2, mcp::ok(true)));
}

TEST_F(Desk, AFullQueueIsWaitedOnNoLongerThanTheAnswer) {
    auto queue = std::make_shared<FakeQueue>(1);
    mcp::connect(state, queue);
    ASSERT_TRUE(queue->try_send("data: {}\n\n"));  // the page stopped reading
    auto out = ask(state, "open", {{"app", "files"}});
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kNoAnswer);
    EXPECT_EQ(waiting(), 0u);
    // Room later on does not let the given-up request through.
    queue->take();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(queue->take().empty());
}

TEST_F(Desk, ManyAsksWaitAtOnceWithNoThreadEachAndAllAreAnswered) {
    mcp::set_desk_times_for_tests({30000ms, 60000ms});
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    // Four times the queue: the first 16 frames go in, the others wait in line for room.
    constexpr int kAsks = 64;
    std::mutex mutex;
    std::vector<mcp::Outcome> outs;
    for (int i = 0; i < kAsks; ++i)
        mcp::ask_desk(state, "message", {{"text", std::to_string(i)}}, [&](mcp::Outcome out) {
            std::lock_guard<std::mutex> lock(mutex);
            outs.push_back(std::move(out));
        });
    EXPECT_EQ(waiting(), static_cast<size_t>(kAsks));
    EXPECT_EQ(queue->in_line(), static_cast<size_t>(kAsks - 16));

    // The page answers as frames come; they come in the order they were asked.
    int seen = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto& frame : queue->take()) {
            auto request = request_of(frame);
            EXPECT_EQ(request["args"]["text"], std::to_string(seen++));
            mcp::complete(state, request["id"].get<std::uint64_t>(), mcp::ok({{"shown", true}}));
        }
        std::lock_guard<std::mutex> lock(mutex);
        return outs.size() == kAsks;
    }));
    for (auto& out : outs) EXPECT_FALSE(mcp::failed(out));
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(Desk, AnAskInLineForRoomHearsWhenThePageGoes) {
    auto queue = std::make_shared<FakeQueue>(1);
    mcp::connect(state, queue);
    ASSERT_TRUE(queue->try_send("data: {}\n\n"));
    std::promise<mcp::Outcome> outcome;
    mcp::ask_desk(state, "status", json::object(), [&](mcp::Outcome out) { outcome.set_value(std::move(out)); });
    ASSERT_EQ(queue->in_line(), 1u);
    queue->leave();
    auto out = outcome.get_future().get();
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kWentAway);
    EXPECT_EQ(waiting(), 0u);
    EXPECT_TRUE(state.with([](core::Inner& in) { return !in.desk; }));
}

TEST_F(Desk, APageThatWentAwayIsForgotten) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    queue->leave();
    auto out = ask(state, "status", json::object());
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kWentAway);
    EXPECT_EQ(waiting(), 0u);
    out = ask(state, "status", json::object());
    EXPECT_EQ(mcp::failure(out), mcp::kNoDesktop);
}

TEST_F(Desk, ASecondPageReplacesTheFirstWhoseStreamThenEnds) {
    mcp::set_desk_times_for_tests({200ms, 50ms});
    auto first = std::make_shared<FakeQueue>();
    auto second = std::make_shared<FakeQueue>();
    mcp::connect(state, first);
    EXPECT_EQ(mcp::connect(state, second), 2u);
    auto frames = first->take();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "data: {\"verb\":\"replaced\"}\n\n");
    // Its keep-alive wakes, sees another page is the desk, and lets the stream end.
    EXPECT_TRUE(eventually([&] { return first->close_called(); }));
    EXPECT_FALSE(second->close_called());

    std::thread page([&] { answer_next(state, *second, mcp::ok({{"opened", "files"}})); });
    auto out = ask(state, "open", {{"app", "files"}});
    page.join();
    EXPECT_FALSE(mcp::failed(out));
}

TEST_F(Desk, AnIdleStreamHearsAKeepAliveAndAGoneOneIsCleared) {
    mcp::set_desk_times_for_tests({200ms, 30ms});
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    std::vector<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        for (auto& f : queue->take()) seen.push_back(f);
        return seen.size() >= 2;
    }));
    for (auto& f : seen) EXPECT_EQ(f, ": still here\n\n");

    queue->leave();
    EXPECT_TRUE(eventually([&] { return state.with([](core::Inner& in) { return !in.desk; }); }));
}

TEST_F(Desk, AReplacedPageThatStoppedReadingIsLetGo) {
    mcp::set_desk_times_for_tests({200ms, 30ms});
    auto first = std::make_shared<FakeQueue>(1);
    mcp::connect(state, first);
    // The page stopped reading: its keep-alive waits for room.
    EXPECT_TRUE(eventually([&] { return first->in_line() == 1; }));
    mcp::connect(state, std::make_shared<FakeQueue>());
    // At its next tick the keep-alive takes its comment back and lets the stream end.
    EXPECT_TRUE(eventually([&] { return first->close_called(); }));
    EXPECT_EQ(first->in_line(), 0u);
}
