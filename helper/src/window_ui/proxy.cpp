#include <utility>

#include "window_ui/window_ui.hpp"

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

}  // namespace window::ui
