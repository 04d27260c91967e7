#pragma once
// One native window with the web view inside it, made and dropped together.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace window::ui {

struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Makes the window invisible, sized to the screen, on the page at `address`. Addresses
// under "http://127.0.0.1:<port>/" stay in it; other http and https addresses open in the
// user's browser; new windows and downloads are refused. It becomes visible at the first
// Loaded event its timers post (250 ms after its page loads, 6 s after it was made at the
// latest). Runs on the GTK thread only.
Window make(WebKitWebContext* context, const std::string& address, std::uint16_t port, const std::string& title);

}  // namespace window::ui
