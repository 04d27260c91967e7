#include "http/own_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts jobs that have ended, and waits (with a limit, so a fault fails rather than hangs).
struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void one() {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool reach(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return count >= n; });
    }
};

}  // namespace

// A job never waits for another to end: each round's jobs all wait for one another, which
// they can only do each on a thread of its own, whether spare (from the round before) or new.
TEST(OwnThread, EveryJobRunsAtOnceWhileOthersBlock) {
    Ended ended;
    int total = 0;
    for (int jobs : {3, 2, 5}) {
        auto met = std::make_shared<Ended>();
        for (int i = 0; i < jobs; ++i) {
            http::run_on_own_thread([met, jobs, &ended] {
                met->one();
                met->reach(jobs);
                ended.one();
            });
        }
        total += jobs;
        ASSERT_TRUE(ended.reach(total)) << "a round of " << jobs << " jobs did not all run at once";
    }
}

// What a job holds (a streamed reply's queue) is let go once it returns, even when its
// thread stays on for the next job.
TEST(OwnThread, WhatAJobHoldsIsReleasedWhenItReturns) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    http::run_on_own_thread([held = std::move(held)] {});
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}
