// quor-wrap: one web site in a window of its own, with its own saved sign-in. It goes
// only to secure pages (and its own loopback origin), downloads nothing, and hands pages
// that ask for a new window to the user's browser.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webview/webview.hpp"
#include "wrap/command_line.hpp"
#include "wrap/fence.hpp"

namespace {

[[noreturn]] void stop(const char* message) {
    std::fprintf(stderr, "quor-wrap: %s\n", message);
    std::fflush(stderr);
    ::_exit(101);
}

// The browser gets http and https addresses only; anything else is dropped.
void open_outside(const std::string& url) {
    if (!wrap::opens_outside(url)) return;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // Searched on PATH; GLib reaps the opener itself.
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                  nullptr);
}

// The window's close is the program's end: nothing to save, and the web view's own
// processes follow it out.
gboolean close_requested(GtkWidget*, GdkEvent*, gpointer) { ::_exit(0); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    auto request = wrap::read_command_line(words);
    if (!request) {
        std::fprintf(stderr, "%s\n", wrap::usage().c_str());
        return 2;
    }
    auto origin = wrap::local_origin(request->url);
    auto folder = std::filesystem::path(request->config_dir) / "wraps" / request->profile;
    webview::make_private_folder(folder);

    // GTK itself aborts when it cannot make a window, its box or the web view; the display
    // is what can be missing.
    if (!webview::init()) stop("window: can't open the display");
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), request->title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    webview::Rules rules;
    rules.may_navigate = [origin](const std::string& url) { return wrap::may_navigate(url, origin); };
    rules.refused = [](const std::string&) {};
    rules.new_window = open_outside;
    auto* view = webview::make_view(webview::context_on(folder), GTK_BOX(box), std::move(rules),
                                    GdkRGBA{1, 1, 1, 1});
    g_signal_connect(window, "delete-event", G_CALLBACK(close_requested), nullptr);
    webkit_web_view_load_uri(view, request->url.c_str());

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_main();
    return 0;
}
