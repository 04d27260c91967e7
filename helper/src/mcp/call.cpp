/*
 * Maps a tool name to its argument checks and its work, and hands back one outcome through a
 * callback. File tools finish in the calling thread; desktop tools pass a verb and cleaned
 * arguments to the desk bridge, and their callback runs once the page answers. Bad arguments are
 * answered at once as failed outcomes, before the page is asked. The waiting form of the call is a
 * promise wrapped around the callback form.
 */
#include "mcp/call.hpp"

#include <sys/stat.h>

#include <future>
#include <memory>

#include "core/paths.hpp"
#include "core/status.hpp"
#include "core/sysinfo.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "files/tilde.hpp"
#include "http/server.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/desk.hpp"
#include "mcp/file_tools.hpp"

namespace mcp {

using core::AppState;
using nlohmann::json;

namespace {

constexpr size_t kTypeLimit = 16384;
constexpr size_t kMessageLimit = 300;  // Unicode scalar values
constexpr std::int64_t kReadDefault = 40;
constexpr std::int64_t kReadMost = 500;

// A required text argument: present and a JSON string (the empty one counts).
const std::string* text_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// The shared answer for an argument that is missing or not a string.
Outcome needed(const char* key) { return fail(std::string(key) + " is needed"); }

json machine(const AppState& state) {
    return {{"helper", core::kVersion},
            {"home", core::shown(state.home)},
            {"host", core::SystemInfo::host_name()},
            {"os", "linux"},
            {"user", core::user_name()}};
}

json status(const AppState& state, json desktop, bool open) {
    return {{"desktop", std::move(desktop)}, {"desktopOpen", open}, {"machine", machine(state)}};
}

void desktop_status(const AppState& state, Done done) {
    // The lock is held for this look alone, so the desktop can close before it is asked.
    bool open = state.with([](core::Inner& in) { return in.desk.has_value(); });
    if (!open) return done(ok(status(state, nullptr, false)));
    ask_desk(state, "status", json::object(), [state, done = std::move(done)](Outcome answer) {
        // A page that doesn't answer is no failure of this tool: the machine part is still worth
        // having, so the result is ok, with desktopOpen true and desktop null.
        done(ok(status(state, failed(answer) ? json(nullptr) : value(answer), true)));
    });
}

void open_app(const AppState& state, const json& args, Done done) {
    auto app = text_arg(args, "app");
    if (!app) return done(needed("app"));
    std::string ids;
    for (const char* id : kOpenableApps) {
        // Returns from inside the loop on a match, so the list of ids built along the way is
        // complete by the time the refusal uses it.
        if (*app == id) return ask_desk(state, "open", {{"app", *app}}, std::move(done));
        ids += ids.empty() ? id : std::string(", ") + id;
    }
    done(fail("No app called " + *app + "; one of: " + ids));
}

void open_in_workbench(const AppState& state, const json& args, Done done) {
    auto path = text_arg(args, "path");
    if (!path) return done(needed("path"));
    auto file = core::resolve(state.home, *path, true);
    if (!file) return done(fail("That file is outside the home folder, or doesn't exist."));
    struct stat st;
    if (file->stat(st, true) && S_ISDIR(st.st_mode)) return done(fail("That is a folder."));
    // The short form of the resolved path goes both to the page and to the later read, so the two
    // mean the same file.
    std::string shown = files::tilde(state.home, file->path());
    auto then = [home = state.home, shown, done = std::move(done)](Outcome answer) mutable {
        if (failed(answer)) return done(std::move(answer));
        // The page has opened it; its text comes along when it reads as text. Reading
        // may block, so not on the thread that brought the answer.
        http::run_blocking([home, shown, done = std::move(done), opened = value(answer)]() mutable {
            auto read = file_read(home, shown);
            // Only null or an object can take a "text" key; on another kind of JSON value the
            // index would throw. When the read fails, the page's answer goes back without text,
            // since the file is open all the same.
            if (!failed(read) && (opened.is_null() || opened.is_object())) opened["text"] = value(read).at("text");
            done(ok(std::move(opened)));
        });
    };
    ask_desk(state, "workbench", {{"path", shown}}, std::move(then));
}

void terminal_type(const AppState& state, const json& args, Done done) {
    auto text = text_arg(args, "text");
    if (!text) return done(needed("text"));
    // Counts bytes, not characters: 16384 pass and 16385 are refused. Nothing is cut, as half a
    // command could do something else.
    if (text->size() > kTypeLimit) return done(fail("Longer than 16 KB."));
    auto enter = args.find("enter");
    // Only an explicit false holds Enter back. A missing value, null or the string "false" all
    // press it.
    bool press_enter = !(enter != args.end() && enter->is_boolean() && !enter->get<bool>());
    ask_desk(state, "type", {{"enter", press_enter}, {"text", *text}}, std::move(done));
}

void terminal_read(const AppState& state, const json& args, Done done) {
    std::int64_t lines = kReadDefault;
    auto it = args.find("lines");
    // Large numbers are limited before the cast, so none can wrap to a negative. 9999 gives 500, 0
    // ends up as 1 below, and -5, 2.5 or "10" leave the default of 40.
    if (it != args.end() && it->is_number_unsigned())
        lines = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kReadMost));
    else if (it != args.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
        lines = std::min(it->get<std::int64_t>(), kReadMost);
    ask_desk(state, "read", {{"lines", std::max<std::int64_t>(lines, 1)}}, std::move(done));
}

void show_message(const AppState& state, const json& args, Done done) {
    auto text = text_arg(args, "text");
    if (!text) return done(needed("text"));
    // Longer text is shortened to its first 300 characters and still shown, not refused.
    ask_desk(state, "message", {{"text", core::first_chars(*text, kMessageLimit)}}, std::move(done));
}

}  // namespace

void call(const AppState& state, std::string_view name, const json& given, Done done) {
    static const json kNone = json::object();
    // Refers to the caller's object or to a static empty one, so the lookups below need no check
    // of their own and no copy is made.
    const json& args = given.is_object() ? given : kNone;

    if (name == "desktop_status") return desktop_status(state, std::move(done));
    if (name == "list_files") {
        // The path is optional here: a missing one, or one that isn't a string, lists the home
        // folder.
        auto path = text_arg(args, "path");
        return done(file_list(state.home, path ? std::string_view(*path) : std::string_view("~")));
    }
    if (name == "read_file") {
        auto path = text_arg(args, "path");
        if (!path) return done(needed("path"));
        return done(file_read(state.home, *path));
    }
    if (name == "write_file") {
        auto path = text_arg(args, "path");
        if (!path) return done(needed("path"));
        auto text = text_arg(args, "text");
        if (!text) return done(needed("text"));
        return done(file_write(state.home, *path, *text));
    }
    if (name == "open_app") return open_app(state, args, std::move(done));
    if (name == "open_in_workbench") return open_in_workbench(state, args, std::move(done));
    if (name == "terminal_type") return terminal_type(state, args, std::move(done));
    if (name == "terminal_read") return terminal_read(state, args, std::move(done));
    if (name == "show_message") return show_message(state, args, std::move(done));
    done(fail("No tool called " + std::string(name) + "."));
}

Outcome call(const AppState& state, std::string_view name, const json& args) {
    // std::function needs a callable that can be copied and a promise can't be, so the callback
    // shares it through a pointer. That also keeps it alive until set_value has returned, even if
    // the waiting thread has already moved on.
    auto outcome = std::make_shared<std::promise<Outcome>>();
    auto answer = outcome->get_future();
    call(state, name, args, [outcome](Outcome out) { outcome->set_value(std::move(out)); });
    return answer.get();
}

}  // namespace mcp
