// Window mode: the GTK loop on the main thread, the server routine on a second one.
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/state.hpp"
#include "isolated/isolated.hpp"
#include "runtime/runtime.hpp"
#include "webview/webview.hpp"
#include "window_ui/gtk/make.hpp"
#include "window_ui/window_ui.hpp"

namespace window::ui {

namespace {

// The loop's state; touched only on the GTK thread.
struct Loop {
    std::optional<Window> desktop;
    std::optional<Window> isolated;
    WebKitWebContext* desktop_context = nullptr;
    // Stays empty until an Isolated window is first opened, then serves each later one as well.
    WebKitWebContext* isolated_context = nullptr;
    std::optional<std::string> first_address;
    bool desktop_shown = false;
    bool isolated_shown = false;
    // Tells handle() whether dropping the Isolated window may bring up a desktop window that was
    // never made.
    bool windowed = true;
};

Loop g_loop;

// Ends the process with status 101, so a caller needs no way to carry on after it.
[[noreturn]] void fatal(const char* what) {
    core::warn(std::string("quor-helper stopped: ") + what);
    core::exit_process(101);
}

// Each call covers one state: show a hidden window, deiconify a minimised one, present one lying
// behind others.
void bring_forward(GtkWidget* window) {
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
}

gboolean close_requested(GtkWidget* widget, GdkEvent*, gpointer);

void show_or_make_desktop() {
    if (g_loop.desktop) {
        // Counts as the first showing, so a Loaded that arrives afterwards does not raise the
        // window again.
        g_loop.desktop_shown = true;
        bring_forward(g_loop.desktop->window);
        return;
    }
    auto address = g_loop.first_address.value_or("http://127.0.0.1:" + std::to_string(core::port()) + "/");
    g_loop.first_address.reset();
    g_loop.desktop = make(g_loop.desktop_context, address, core::port(), "Corvane OS");
    g_signal_connect(g_loop.desktop->window, "delete-event", G_CALLBACK(close_requested), nullptr);
}

// An existing window is only brought forward and keeps its page, whatever address was passed; that
// includes one hidden by close_requested().
void open_isolated(const std::string& address) {
    if (g_loop.isolated) {
        bring_forward(g_loop.isolated->window);
        return;
    }
    if (!g_loop.isolated_context) {
        auto folder = core::config_dir() / "isolated-view";
        webview::make_private_folder(folder);
        g_loop.isolated_context = webview::context_on(folder);
    }
    // Each new Isolated window must wait for its own Loaded event, so the flag of the one before
    // is cleared.
    g_loop.isolated_shown = false;
    g_loop.isolated = make(g_loop.isolated_context, address, isolated::kPagePort, "Corvane OS \u2014 Isolated");
    g_signal_connect(g_loop.isolated->window, "delete-event", G_CALLBACK(close_requested), nullptr);
}

void drop_isolated() {
    if (!g_loop.isolated) return;
    // The widget goes first, because reset() discards the only pointer kept to it.
    gtk_widget_destroy(g_loop.isolated->window);
    g_loop.isolated.reset();
}

// The desktop window's close ends the helper; the Isolated window's only hides it and
// stops the guest, which can take seconds, away from this thread.
gboolean close_requested(GtkWidget* widget, GdkEvent*, gpointer) {
    // The handler serves both windows and tells them apart by widget; with no Isolated window, a
    // close can only come from the desktop one.
    if (g_loop.isolated && widget == g_loop.isolated->window) {
        gtk_widget_hide(widget);
        try {
            std::thread([] { isolated::stop(); }).detach();
        } catch (const std::system_error&) {
            fatal("failed to spawn thread");
        }
        // TRUE stops GTK from destroying the hidden widget, so open_isolated() can bring it back.
        return TRUE;
    }
    runtime::stop();
    core::exit_process(0);
}

void shown(bool isolated) {
    auto& window = isolated ? g_loop.isolated : g_loop.desktop;
    auto& flag = isolated ? g_loop.isolated_shown : g_loop.desktop_shown;
    // Later loads and the timer set in make() send Loaded again, and a window the user has hidden
    // or minimised must not jump up for them.
    if (!window || flag) return;
    flag = true;
    bring_forward(window->window);
}

void handle(const UserEv& event) {
    if (std::holds_alternative<Show>(event)) {
        show_or_make_desktop();
    } else if (auto* loaded = std::get_if<Loaded>(&event)) {
        shown(loaded->isolated);
    } else if (auto* open = std::get_if<Isolated>(&event)) {
        open_isolated(open->address);
    } else if (std::holds_alternative<CloseIsolated>(event)) {
        drop_isolated();
        // Applies after a start in Isolated mode, when no desktop window was made; an existing one
        // is left as it is.
        if (!g_loop.desktop && g_loop.windowed) show_or_make_desktop();
    }
}

gboolean deliver(gpointer data) {
    // Owns the event from here on, pairing with the new in post().
    std::unique_ptr<UserEv> event(static_cast<UserEv*>(data));
    handle(*event);
    return G_SOURCE_REMOVE;
}

// From any thread: the GTK loop picks the event up on its own thread.
bool post(UserEv event) {
    g_idle_add(deliver, new UserEv(std::move(event)));
    return true;
}

gboolean open_at_start(gpointer) {
    show_or_make_desktop();
    return G_SOURCE_REMOVE;
}

}  // namespace

void run(std::function<int(StartedChannel&)> serve, bool windowed) {
    if (!webview::init()) {
        core::warn("Can't open a window on this display; showing the desktop in the browser instead.");
        return;
    }
    // Set before the server thread exists, so a show() from that thread already finds the proxy.
    // Events posted this early wait in GTK's queue until gtk_main() runs.
    set_proxy(post);
    core::at_exit(on_exit);

    // Static because the detached thread uses it and nothing joins that thread.
    static StartedChannel channel;
    try {
        std::thread([serve = std::move(serve)] {
            int status = serve(channel);
            // Releases receive() when serve returned without sending a message; after a message it
            // changes nothing.
            channel.close();
            core::exit_process(status);
        }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
    // Holds the main thread until the server has reported, so no window is made before that.
    auto started = channel.receive();
    // The other helper shows its own window, so this process ends before making one.
    if (started.already_running) core::exit_process(0);

    bool open_desktop = windowed;
    if (windowed && isolated::start_mode() == "isolated") {
        // A returned value is the failure text, and the desktop window then opens as usual. On
        // success it is held back, and handle() makes it when CloseIsolated arrives.
        if (auto failure = isolated::start())
            core::warn("Isolated didn't start (" + *failure + "); opening Connected");
        else
            open_desktop = false;
    }
    g_loop.windowed = windowed;
    // A code of abc adds "#pair=abc" after the root path, and no code leaves the root page alone.
    // A fragment is kept by the web view and is not sent in the HTTP request.
    g_loop.first_address = "http://127.0.0.1:" + std::to_string(core::port()) + "/" +
                           (started.code ? "#pair=" + *started.code : "");
    auto folder = core::config_dir() / "desktop-view";
    webview::make_private_folder(folder);
    g_loop.desktop_context = webview::context_on(folder);

    // Only queued here; the window is made on the first turns of gtk_main().
    if (open_desktop) g_idle_add(open_at_start, nullptr);
    gtk_main();
    // Ends the process even if GTK's loop returns by itself, since the caller takes a return from
    // run() to mean that no window could be opened.
    core::exit_process(0);
}

}  // namespace window::ui
