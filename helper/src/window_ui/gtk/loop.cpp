// The window loop: GTK on the helper's main thread, the desktop window and the Isolated one.
#include "window_ui/gtk/loop.hpp"

#include <memory>
#include <optional>
#include <string>

#include "webview/webview.hpp"
#include "window_ui/gtk/make.hpp"

namespace window::ui {

namespace {

// The loop's state; touched only on the GTK thread.
struct Loop {
    // Nothing in the loop empties this once it is set, unlike isolated, which drop_isolated()
    // resets.
    std::optional<Window> desktop;
    std::optional<Window> isolated;
    WebKitWebContext* desktop_context = nullptr;
    // Made at the first open and kept when the window is dropped, so a later Isolated window
    // reuses it.
    WebKitWebContext* isolated_context = nullptr;
    std::optional<std::string> first_address;
    std::string isolated_folder;
    std::uint16_t port = 0;
    std::uint16_t isolated_port = 0;
    bool desktop_shown = false;
    bool isolated_shown = false;
    bool windowed = true;
};

Loop g_loop;

void bring_forward(GtkWidget* window) {
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
}

gboolean close_requested(GtkWidget* widget, GdkEvent*, gpointer);

// A window made here stays invisible until a Loaded event reaches shown(). One that exists is
// raised at once, and marking it shown keeps a Loaded still on its way from raising it a second
// time.
void show_or_make_desktop() {
    if (g_loop.desktop) {
        g_loop.desktop_shown = true;
        bring_forward(g_loop.desktop->window);
        return;
    }
    auto address = g_loop.first_address.value_or("http://127.0.0.1:" + std::to_string(g_loop.port) + "/");
    g_loop.first_address.reset();
    g_loop.desktop = make(g_loop.desktop_context, address, g_loop.port, "Corvane OS");
    g_signal_connect(g_loop.desktop->window, "delete-event", G_CALLBACK(close_requested), nullptr);
}

// While a window exists, even a hidden one, the address is ignored and the old page comes back; a
// new address takes effect only after drop_isolated().
void open_isolated(const std::string& address) {
    if (g_loop.isolated) {
        bring_forward(g_loop.isolated->window);
        return;
    }
    if (!g_loop.isolated_context) {
        webview::make_private_folder(g_loop.isolated_folder);
        g_loop.isolated_context = webview::context_on(g_loop.isolated_folder);
    }
    // A flag left true by the previous Isolated window would make shown() return early and leave
    // the new one invisible.
    g_loop.isolated_shown = false;
    g_loop.isolated = make(g_loop.isolated_context, address, g_loop.isolated_port, "Corvane OS \u2014 Isolated");
    g_signal_connect(g_loop.isolated->window, "delete-event", G_CALLBACK(close_requested), nullptr);
}

void drop_isolated() {
    if (!g_loop.isolated) return;
    // Window holds plain pointers, so reset() alone would leave the widget alive.
    gtk_widget_destroy(g_loop.isolated->window);
    g_loop.isolated.reset();
}

// The desktop window's close ends the helper; the Isolated window's only hides it and
// has the helper stop the guest, which can take seconds, away from this thread.
gboolean close_requested(GtkWidget* widget, GdkEvent*, gpointer) {
    if (g_loop.isolated && widget == g_loop.isolated->window) {
        gtk_widget_hide(widget);
        host().isolated_closed();
        // TRUE keeps GTK's default handler from destroying the widget, which g_loop still points
        // to.
        return TRUE;
    }
    host().desktop_closed();
    return TRUE;
}

void shown(bool isolated) {
    auto& window = isolated ? g_loop.isolated : g_loop.desktop;
    auto& flag = isolated ? g_loop.isolated_shown : g_loop.desktop_shown;
    // One window gets several Loaded events, from its finished loads and from the timer in make(),
    // and only the first may raise it. A timer can also outlive the Isolated window, and then
    // there is nothing to show.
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
        // The desktop window is still missing here when the loop started without opening it;
        // dropping the Isolated one would otherwise leave no window at all.
        if (!g_loop.desktop && g_loop.windowed) show_or_make_desktop();
    }
}

gboolean deliver(gpointer data) {
    // Takes back the event that post() allocated, so it is freed however handle() ends.
    std::unique_ptr<UserEv> event(static_cast<UserEv*>(data));
    handle(*event);
    return G_SOURCE_REMOVE;
}

gboolean open_at_start(gpointer) {
    show_or_make_desktop();
    return G_SOURCE_REMOVE;
}

}  // namespace

std::uint16_t desktop_port() { return g_loop.port; }

bool open_display() { return webview::init(); }

// From any thread: the GTK loop picks the event up on its own thread.
bool post(UserEv event) {
    // The event needs a heap copy because the idle source runs after this call has returned.
    g_idle_add(deliver, new UserEv(std::move(event)));
    return true;
}

void run_loop(const quor_window_loop& start) {
    g_loop.port = start.port;
    g_loop.isolated_port = start.isolated_port;
    g_loop.windowed = start.windowed != 0;
    if (start.first_address) g_loop.first_address = start.first_address;
    // Copied into a string because it is first read when an Isolated window opens, long after the
    // start.
    g_loop.isolated_folder = start.isolated_folder;
    webview::make_private_folder(start.desktop_folder);
    g_loop.desktop_context = webview::context_on(start.desktop_folder);

    // Runs once gtk_main() dispatches it, when the ports, the folder and the context above are
    // already in place.
    if (start.open_at_start) g_idle_add(open_at_start, nullptr);
    gtk_main();
}

}  // namespace window::ui
