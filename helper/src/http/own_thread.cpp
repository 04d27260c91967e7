/*
 * Hands each job to a parked thread when one is free, and otherwise to a new detached thread.
 * Callers and workers share a job queue and an idle count under one mutex, which is released while
 * a job runs. A worker that finishes parks on the condition variable, then takes the oldest queued
 * job or ends once the linger time passes.
 */
#include "http/own_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace http {

namespace {

constexpr auto kLinger = std::chrono::seconds(10);
constexpr size_t kMaxIdle = 16;

class Spares {
public:
    static Spares& shared() {
        static Spares* spares = new Spares;  // never destroyed: idle threads wait on it until exit
        return *spares;
    }

    void run(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Every job waiting here has an idle thread that will take it.
            if (idle_ > waiting_.size()) {
                waiting_.push_back(std::move(job));
                wake_.notify_one();
                return;
            }
        }
        std::thread([this, job = std::move(job)]() mutable { work(std::move(job)); }).detach();
    }

private:
    void work(std::function<void()> job) {
        for (;;) {
            job();
            // Drops the job's captures before parking; otherwise they could live on for the 10
            // seconds of waiting.
            job = nullptr;
            std::unique_lock<std::mutex> lock(mutex_);
            if (idle_ >= kMaxIdle) return;
            ++idle_;
            bool given = wake_.wait_for(lock, kLinger, [&] { return !waiting_.empty(); });
            --idle_;
            if (!given) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    // A notified thread still counts until it wakes and retakes the mutex, hence the comparison
    // with the queue length: with 1 idle and 1 job queued, the next job gets a new thread.
    size_t idle_ = 0;
};

}  // namespace

void run_on_own_thread(std::function<void()> job) { Spares::shared().run(std::move(job)); }

}  // namespace http
