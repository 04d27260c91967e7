/*
 * Builds a window around a web view and starts its page loading. The port decides both which
 * addresses the view may stay on and, compared with desktop_port(), which window the Loaded events
 * name. That second answer travels as an integer packed in a pointer, so a timer holds nothing
 * that could be freed before it fires. Refused navigations and new-window requests share one path,
 * which hands an address to the host only if the fence lets it open outside.
 */
#include "window_ui/gtk/make.hpp"

#include <algorithm>
#include <cmath>

#include "webview/webview.hpp"
#include "window_ui/gtk/icon.hpp"
#include "window_ui/gtk/loop.hpp"
#include "wrap/fence.hpp"

namespace window::ui {

namespace {

// The inner size in logical pixels: most of the primary monitor, never below 960 by 640.
void default_size(int& width, int& height) {
    // This size stands when GDK reports no display or no primary monitor.
    width = 1296;
    height = 792;
    auto* display = gdk_display_get_default();
    auto* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // A 1920 by 1080 monitor gives 1728 by 950 (950.4 cut down); 1024 by 768 gives 960 by 675,
    // because 921.6 is under the lower limit.
    width = static_cast<int>(std::max(0.9 * area.width, 960.0));
    height = static_cast<int>(std::max(0.88 * area.height, 640.0));
}

gboolean post_loaded(gpointer isolated) {
    post(Loaded{GPOINTER_TO_INT(isolated) != 0});
    return G_SOURCE_REMOVE;
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer isolated) {
    // WebKit ends a failed load with this event too, so the window is also shown for a page that
    // did not load.
    if (event == WEBKIT_LOAD_FINISHED) g_timeout_add(250, post_loaded, isolated);
}

void open_outside(const std::string& url) {
    if (wrap::opens_outside(url)) host().open_browser(url.c_str());
}

}  // namespace

Window make(WebKitWebContext* context, const std::string& address, std::uint16_t port, const std::string& title) {
    gpointer isolated = GINT_TO_POINTER(port != desktop_port() ? 1 : 0);

    Window made;
    made.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(made.window), title.c_str());
    auto* icon = skull_icon();
    gtk_window_set_icon(GTK_WINDOW(made.window), icon);
    // The window holds its own reference to the icon, so the one from skull_icon() is given back.
    g_object_unref(icon);
    int width, height;
    default_size(width, height);
    gtk_window_set_default_size(GTK_WINDOW(made.window), width, height);
    GdkGeometry least{};
    least.min_width = 900;
    least.min_height = 600;
    gtk_window_set_geometry_hints(GTK_WINDOW(made.window), nullptr, &least, GDK_HINT_MIN_SIZE);

    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(made.window), box);
    webview::Rules rules;
    rules.may_navigate = [port](const std::string& url) { return stays_in_window(url, port); };
    rules.refused = open_outside;
    rules.new_window = open_outside;
    made.view = webview::make_view(context, GTK_BOX(box), std::move(rules), GdkRGBA{10 / 255.0, 12 / 255.0, 11 / 255.0, 1});
    g_signal_connect(made.view, "load-changed", G_CALLBACK(load_changed), isolated);
    // Shows the box and the view in it but not the window, which the loop shows later.
    gtk_widget_show_all(box);
    webkit_web_view_load_uri(made.view, address.c_str());
    // Covers a page that never finishes loading; if the window is already up, this extra event
    // changes nothing.
    g_timeout_add_seconds(6, post_loaded, isolated);
    return made;
}

}  // namespace window::ui
