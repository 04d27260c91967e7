// The window module's one exported symbol: checks that the helper speaks the same ABI
// and answers the module's half of the table. Nothing else leaves quor-window.so.
#include <exception>
#include <string>

#include "window_ui/gtk/loop.hpp"

namespace window::ui {

namespace {

quor_window_host g_host{};

int init() noexcept { return open_display() ? 1 : 0; }

int post_event(int event, int flag, const char* address) noexcept {
    try {
        switch (event) {
            case QUOR_WINDOW_SHOW:
                return post(Show{});
            case QUOR_WINDOW_LOADED:
                return post(Loaded{flag != 0});
            case QUOR_WINDOW_ISOLATED:
                return address && post(Isolated{address});
            case QUOR_WINDOW_CLOSE_ISOLATED:
                return post(CloseIsolated{});
            default:
                return 0;
        }
    } catch (const std::exception&) {
        return 0;
    }
}

// An exception escaping the loop ends the process here rather than unwinding into the helper.
void run(const quor_window_loop* start) noexcept { run_loop(*start); }

constexpr quor_window_module kModule{QUOR_WINDOW_ABI, sizeof(quor_window_module), init, post_event, run};

}  // namespace

const quor_window_host& host() { return g_host; }

}  // namespace window::ui

extern "C" __attribute__((visibility("default"))) const quor_window_module* quor_window_open(
    std::uint32_t abi, const quor_window_host* host) noexcept {
    if (abi != QUOR_WINDOW_ABI || !host || host->abi != QUOR_WINDOW_ABI || host->size != sizeof(quor_window_host))
        return nullptr;
    if (!host->open_browser || !host->desktop_closed || !host->isolated_closed) return nullptr;
    window::ui::g_host = *host;
    return &window::ui::kModule;
}
