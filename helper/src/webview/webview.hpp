#pragma once
// The web-view shell both windows are built on (the desktop window and quor-wrap): GTK
// started without the program's arguments, web data kept in a folder of its own, and a
// web view whose every navigation, new-window request and download is decided here.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace webview {

// Starts GTK on the display. The program's arguments are never given to it: a word such
// as --gtk-module=... would load code. False when no window can be opened here.
bool init();

// Makes the folder and its missing parents (new ones owner-only) and tightens the folder
// itself to owner-only: it holds sign-in cookies and the page's storage. False on failure.
bool make_private_folder(const std::filesystem::path& folder);

// A web context whose cookies (kept across runs), storage and caches live in `folder`,
// and which cancels every download.
WebKitWebContext* context_on(const std::filesystem::path& folder);

// What a view lets through.
struct Rules {
    std::function<bool(const std::string& url)> may_navigate;
    // A navigation the rules refused (main page or frame).
    std::function<void(const std::string& url)> refused;
    // A page asked for a new window; none is ever made.
    std::function<void(const std::string& url)> new_window;
};

// A web view in `box` on the context, with developer tools off and the given background.
// Pages that the engine cannot show are refused rather than downloaded.
WebKitWebView* make_view(WebKitWebContext* context, GtkBox* box, Rules rules, const GdkRGBA& background);

}  // namespace webview
