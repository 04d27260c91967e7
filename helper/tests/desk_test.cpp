// The desk bridge's waits with short times: answers, failures, time-outs, a full queue,
// a page that went away, replacement, keep-alives, and the one id counter.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "http/reply.hpp"
#include "mcp/desk.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A page's frame queue: frames stay until the test takes them.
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
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    bool closed() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_ || gone_;
    }
    // The page left: nothing more can be queued.
    void leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
    }
    bool close_called() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out(frames_.begin(), frames_.end());
        frames_.clear();
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> frames_;
    size_t capacity_;
    bool closed_ = false, gone_ = false;
};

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
        // Keep-alive threads of this test end once no desk is theirs.
        state.with([](core::Inner& in) { in.desk.reset(); });
        mcp::set_desk_times_for_tests({});
    }
    size_t waiting() { return state.with([](core::Inner& in) { return in.pending.size(); }); }
    std::uint64_t counter() { return state.with([](core::Inner& in) { return in.next_id; }); }

    core::AppState state;
};

}  // namespace

TEST_F(Desk, WithoutAPageAnAskFailsAtOnceAndTakesNoId) {
    auto out = mcp::ask_desk(state, "status", json::object());
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kNoDesktop);
    EXPECT_EQ(counter(), 0u);
}

TEST_F(Desk, GenerationsAsksAndApprovalsShareOneCounter) {
    auto queue = std::make_shared<FakeQueue>();
    EXPECT_EQ(mcp::connect(state, queue), 1u);
    std::thread page([&] { answer_next(state, *queue, mcp::ok({{"shown", true}})); });
    auto out = mcp::ask_desk(state, "message", {{"text", "hi"}});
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
    out = mcp::ask_desk(state, "status", json::object());
    again.join();
    ASSERT_FALSE(mcp::failed(out));
    EXPECT_TRUE(mcp::value(out).is_null());
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(Desk, ThePagesErrorTextIsTheFailure) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    std::thread page([&] { answer_next(state, *queue, mcp::fail("No Terminal window is open.")); });
    auto out = mcp::ask_desk(state, "read", {{"lines", 40}});
    page.join();
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), "No Terminal window is open.");
}

TEST_F(Desk, NoAnswerInTimeFailsAndForgetsTheAsk) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    auto out = mcp::ask_desk(state, "status", json::object());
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
    auto out = mcp::ask_desk(state, "open", {{"app", "files"}});
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kNoAnswer);
    EXPECT_EQ(waiting(), 0u);
    // Room later on does not let the given-up request through.
    queue->take();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(queue->take().empty());
}

TEST_F(Desk, PastTheAsksThatMayWaitAtOnceAnotherIsTurnedAwayAtOnce) {
    mcp::set_desk_times_for_tests({30000ms, 60000ms});
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    std::vector<std::thread> agents;
    std::vector<mcp::Outcome> outs(mcp::kAsksWaitingMost);
    for (int i = 0; i < mcp::kAsksWaitingMost; ++i)
        agents.emplace_back([&, i] { outs[i] = mcp::ask_desk(state, "message", {{"text", "hi"}}); });
    ASSERT_TRUE(eventually([&] { return waiting() == static_cast<size_t>(mcp::kAsksWaitingMost); }));

    auto ids = counter();
    auto refused = mcp::ask_desk(state, "read", {{"lines", 40}});
    ASSERT_TRUE(mcp::failed(refused));
    EXPECT_EQ(mcp::failure(refused), mcp::kDeskBusy);
    EXPECT_EQ(counter(), ids);  // nothing was sent to the page for it

    // An ask is counted as waiting just before its frame is queued: answer the frames as
    // they come until every ask has had its answer.
    int answered = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto& frame : queue->take())
            answered += mcp::complete(state, request_of(frame)["id"].get<std::uint64_t>(), mcp::ok({{"shown", true}}));
        return answered == mcp::kAsksWaitingMost;
    }));
    for (auto& t : agents) t.join();
    for (auto& out : outs) EXPECT_FALSE(mcp::failed(out));

    // Their places are free again.
    std::thread page([&] { answer_next(state, *queue, mcp::ok({{"text", "$"}})); });
    auto out = mcp::ask_desk(state, "read", {{"lines", 40}});
    page.join();
    ASSERT_FALSE(mcp::failed(out));
    EXPECT_EQ(mcp::value(out), json({{"text", "$"}}));
}

TEST_F(Desk, APageThatWentAwayIsForgotten) {
    auto queue = std::make_shared<FakeQueue>();
    mcp::connect(state, queue);
    queue->leave();
    auto out = mcp::ask_desk(state, "status", json::object());
    ASSERT_TRUE(mcp::failed(out));
    EXPECT_EQ(mcp::failure(out), mcp::kWentAway);
    EXPECT_EQ(waiting(), 0u);
    out = mcp::ask_desk(state, "status", json::object());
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
    EXPECT_EQ(frames[0].size(), 27u);
    // Its keep-alive wakes, sees another page is the desk, and lets the stream end.
    EXPECT_TRUE(eventually([&] { return first->close_called(); }));
    EXPECT_FALSE(second->close_called());

    std::thread page([&] { answer_next(state, *second, mcp::ok({{"opened", "files"}})); });
    auto out = mcp::ask_desk(state, "open", {{"app", "files"}});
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
