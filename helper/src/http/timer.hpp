#pragma once
// Timers on the I/O threads' loops, for waits that must not hold a thread of their own.
#include <chrono>
#include <functional>
#include <memory>

namespace http {

class Timer {
public:
    virtual ~Timer() = default;
    // Stops the timer if it has not fired yet: fn then never runs, and what it holds is let
    // go at once.
    virtual void cancel() = 0;
};

// Runs fn once after the delay: on the calling thread's loop when that is an I/O thread (a
// handler's, so the timer lives with its connection), else on one of the server's loops.
// fn must not block.
std::shared_ptr<Timer> after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace http
