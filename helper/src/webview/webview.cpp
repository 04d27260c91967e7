/*
 * Builds WebKitGTK views whose navigation is governed by the caller's rules. A context keeps its
 * website data in one folder and cancels downloads; a view made on that context owns its rules and
 * consults them from its signal handlers. GTK must be initialised before a view is made.
 */
#include "webview/webview.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace webview {

namespace fs = std::filesystem;

// Returns false when GTK can't open a display, where gtk_init would end the process.
bool init() { return gtk_init_check(nullptr, nullptr); }

bool make_private_folder(const fs::path& folder) {
    fs::path made;
    // Creates the path one level at a time: for "/home/u/x" it tries "/", "/home", "/home/u" and
    // "/home/u/x", and passes over those that exist.
    for (auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // mkdir leaves the mode of an existing folder alone, so the last one is set to 0700
    // explicitly. Parents that already existed keep their modes.
    return ::chmod(folder.c_str(), 0700) == 0;
}

namespace {

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

std::string request_uri(WebKitNavigationAction* action) {
    auto* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A missing address becomes an empty string, as a std::string can't be built from null. The
    // rules must therefore expect "".
    return uri ? uri : "";
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to the default
// handling, which lets a response load.
gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto& rules = *static_cast<Rules*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto uri = request_uri(action);
            if (rules.may_navigate(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                // The navigation is dropped first, and then the rules are told which address was
                // refused.
                webkit_policy_decision_ignore(decision);
                rules.refused(uri);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // Refused here, so the engine never goes on to ask for a view through "create".
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto uri = request_uri(action);
            webkit_policy_decision_ignore(decision);
            rules.new_window(uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // What the engine cannot show it would save: refuse it instead.
            if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// window.open and friends arrive here without a new-window decision first.
GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // The rules hear of the address, and the null below means that no view is created for it.
    static_cast<Rules*>(data)->new_window(request_uri(action));
    return nullptr;
}

}  // namespace

WebKitWebContext* context_on(const fs::path& folder) {
    auto* data = webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                                 folder.c_str(), nullptr);
    // Cookies need a file of their own: without this call WebKit keeps them in memory and they are
    // gone when the process ends.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 (folder / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    auto* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so ours is released.
    g_object_unref(data);
    // Connected on the context and not on a view, so it covers downloads from all views that share
    // it.
    g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
    return context;
}

WebKitWebView* make_view(WebKitWebContext* context, GtkBox* box, Rules rules, const GdkRGBA& background) {
    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The context can be set just at construction, which is why the view is made through
    // g_object_new with its properties.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    webkit_web_view_set_background_color(view, &background);

    // The handlers run long after this call returns, so the rules move to the heap. Attaching them
    // to the view ties their lifetime to it: they are deleted when the view is finalized, and the
    // handlers use the same pointer.
    auto* owned = new Rules(std::move(rules));
    g_object_set_data_full(G_OBJECT(view), "quor-rules", owned, [](gpointer p) { delete static_cast<Rules*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), owned);
    g_signal_connect(view, "create", G_CALLBACK(create), owned);
    // The box takes over the view's floating reference, so the returned pointer is borrowed and
    // the caller must not unref it.
    gtk_box_pack_start(box, GTK_WIDGET(view), TRUE, TRUE, 0);
    return view;
}

}  // namespace webview
