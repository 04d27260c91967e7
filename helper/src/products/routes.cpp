/*
 * Answers two requests: the list of product rows, and the opening of one product by its id. Both
 * turn away an unpaired caller with 401 before anything else. An open chooses its path by id: an
 * app's program is started, or its download link given when find has no path, while a web product
 * gets its own window, or the browser when no window can be started. The windows started so far
 * sit in one map under a mutex that outlives the requests, so a later open can tell whether one
 * still runs.
 */
#include <map>
#include <mutex>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/tokens.hpp"
#include "products/products.hpp"
#include "products/settings.hpp"
#include "wrap/launcher.hpp"

namespace products {

using http::err;
using http::json;
using http::Reply;

namespace {

// The window last started for each web product, so a second open while it shows brings
// no second window. Entries are replaced, never removed; the kit reaps closed windows.
std::mutex g_windows_mutex;
std::map<std::string, core::Child> g_windows;

// An id that was never opened, or whose window has ended, counts as not running.
bool window_running(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    auto it = g_windows.find(id);
    return it != g_windows.end() && it->second.running();
}

// With a products folder set, the address is only reported: no window, no browser, no map entry.
Reply open_window(const std::string& id, const std::string& title, const std::string& url) {
    if (products_folder()) return http::json_reply({{"opened", "window"}, {"url", url}});
    if (window_running(id)) return http::json_reply({{"already", true}, {"opened", "window"}});
    if (auto program = wrap::program()) {
        if (auto child = wrap::start(*program, {"open", id, core::config_dir().string(), title, url})) {
            {
                std::lock_guard<std::mutex> lock(g_windows_mutex);
                g_windows.insert_or_assign(id, *child);
            }
            core::say("Opened " + id + " in its own window.");
            return http::json_reply({{"opened", "window"}});
        }
    }
    // No window program here, or it would not start: the browser shows it instead.
    core::open_browser(url);
    return http::json_reply({{"opened", "link"}});
}

Reply open_link(const std::string& id) {
    auto url = download_url(id);
    if (!products_folder()) core::open_browser(url);
    return http::json_reply({{"opened", "link"}, {"url", url}});
}

Reply open_app(const std::string& id, const std::string& program) {
    auto path = find(id, program);
    // Not found is no error here: the reply says "link" instead of "app".
    if (!path) return open_link(id);
    int error = 0;
    if (!core::Child::start(core::Command{{path->string()}, std::nullopt, {}}, {core::Output::null, {}, false}, &error))
        return err(502, "couldn't open it: " + core::os_error(error));
    core::say("Opened " + id + ".");
    return http::json_reply({{"opened", "app"}});
}

}  // namespace

Reply list(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return err(401, "not paired");
    json rows;
    try {
        rows = all();
    } catch (const std::exception&) {
        // A failure while gathering rows still gives the page a well-formed, empty list.
        rows = json::array();
    }
    return http::json_reply({{"products", std::move(rows)}});
}

Reply open(const core::AppState& state, const http::Request& req, const tools::Open& body) {
    if (!core::authed(state, req)) return err(401, "not paired");
    if (inside_isolated()) return err(404, "not inside Isolated");
    // The program name is matched as a file name, so its capital must agree with the one all()
    // looks for.
    if (body.id == "vexhold") return open_app(body.id, "Vexhold");
    if (body.id == "dunmarrow") return open_app(body.id, "dunmarrow");
    if (body.id == "plumfold")
        return plumfold_answers() ? open_window(body.id, "Plumfold", plumfold_url() + "/") : open_link(body.id);
    if (body.id == "cor-music") return open_window(body.id, "Cor Music", music_url());
    return err(404, "no such product");
}

}  // namespace products
