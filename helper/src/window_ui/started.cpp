/*
 * Passes one value between threads under a mutex. A message or a close sets done_, which never
 * goes back, so whichever comes first settles the outcome.
 */
#include <utility>

#include "window_ui/window_ui.hpp"

namespace window {

bool StartedChannel::send(Started message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_) return false;
        message_ = std::move(message);
        done_ = true;
    }
    changed_.notify_all();
    return true;
}

void StartedChannel::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

Started StartedChannel::receive() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing done_ covers a message sent before the wait began, as well as spurious wake-ups.
    changed_.wait(lock, [this] { return done_; });
    return message_.value_or(Started{});
}

}  // namespace window
