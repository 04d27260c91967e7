#include <exception>
#include <utility>

#include "isolated/isolated.hpp"
#include "runtime/runtime.hpp"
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
    changed_.wait(lock, [this] { return done_; });
    return message_.value_or(Started{});
}

}  // namespace window

namespace window::ui {

namespace {
// Held only while one event is posted.
std::mutex g_proxy_mutex;
std::function<bool(UserEv)> g_proxy;
}  // namespace

void set_proxy(std::function<bool(UserEv)> post) {
    std::lock_guard<std::mutex> lock(g_proxy_mutex);
    if (!g_proxy) g_proxy = std::move(post);
}

bool show() {
    std::lock_guard<std::mutex> lock(g_proxy_mutex);
    return g_proxy && g_proxy(Show{});
}

void loaded(bool isolated) {
    std::lock_guard<std::mutex> lock(g_proxy_mutex);
    if (g_proxy) g_proxy(Loaded{isolated});
}

void on_exit() {
    try {
        isolated::stop();
    } catch (const std::exception&) {
    }
    try {
        runtime::stop();
    } catch (const std::exception&) {
    }
}

}  // namespace window::ui
