#pragma once
// The native desktop window: what the rest of the helper sees of it. The GTK side lives
// in window_ui/gtk/ (with webview/), built as the module quor-window.so beside the
// program and loaded only in window mode; module_abi.h is the boundary between the two.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace window {

// The one message from the server routine to the window at start.
struct Started {
    std::optional<std::string> code;  // the pairing code of the window's first address
    bool already_running = false;     // another helper owns the port and was asked to show itself
};

// Carries at most one Started from the server thread to the window thread. A channel
// closed without a message reads as no code and not already running.
class StartedChannel {
public:
    // False when a message was already sent or the channel is closed.
    bool send(Started message);
    void close();
    // Waits for the message or the close.
    Started receive();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Started> message_;
    bool done_ = false;
};

}  // namespace window

namespace window::ui {

// Events posted to the window's event loop from any thread.
struct Show {};
struct Loaded {
    bool isolated = false;  // the Isolated window's page (else the desktop window's)
};
struct Isolated {
    std::string address;
};
struct CloseIsolated {};
using UserEv = std::variant<Show, Loaded, Isolated, CloseIsolated>;

// The loop's proxy, set once by the loop itself: posts one event, false once the loop
// has gone. Without it this process has no window (browser mode).
void set_proxy(std::function<bool(UserEv)> post);

// Brings the desktop window to the front, making it when there is none. False when this
// process has no window loop or the loop is gone; the caller then opens the browser.
bool show();

// Whether a window on the page of `port` may go to this address: its own origin (written
// exactly "http://127.0.0.1:<port>/"), and the inert frame addresses about:srcdoc and
// about:blank. Everything else is refused; http and https addresses go to the browser.
bool stays_in_window(std::string_view url, std::uint16_t port);

// The exit hook of window mode: stops the Isolated guest, then the model runtime that
// ships with the helper. Failures are ignored.
void on_exit();

// Window mode. Takes the calling (main) thread for the window's event loop and runs
// `serve` on a second thread, which hands it the Started message; the process ends when
// the desktop window is closed or the server routine ends (with its status). Returns
// only when no window can be opened: the display is unusable, or the window module is
// missing or unfit. The caller then falls back to browser mode.
void run(std::function<int(StartedChannel&)> serve, bool windowed);

}  // namespace window::ui
