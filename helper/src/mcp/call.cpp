#include "mcp/call.hpp"

#include <sys/stat.h>

#include "core/paths.hpp"
#include "core/status.hpp"
#include "core/sysinfo.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "files/tilde.hpp"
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

Outcome needed(const char* key) { return fail(std::string(key) + " is needed"); }

json machine(const AppState& state) {
    return {{"helper", core::kVersion},
            {"home", core::shown(state.home)},
            {"host", core::SystemInfo::host_name()},
            {"os", "linux"},
            {"user", core::user_name()}};
}

Outcome desktop_status(const AppState& state) {
    bool open = state.with([](core::Inner& in) { return in.desk.has_value(); });
    json desktop = nullptr;
    if (open) {
        auto answer = ask_desk(state, "status", json::object());
        if (!failed(answer)) desktop = value(answer);
    }
    return ok({{"desktop", std::move(desktop)}, {"desktopOpen", open}, {"machine", machine(state)}});
}

Outcome open_app(const AppState& state, const json& args) {
    auto app = text_arg(args, "app");
    if (!app) return needed("app");
    std::string ids;
    for (const char* id : kOpenableApps) {
        if (*app == id) return ask_desk(state, "open", {{"app", *app}});
        ids += ids.empty() ? id : std::string(", ") + id;
    }
    return fail("No app called " + *app + "; one of: " + ids);
}

Outcome open_in_workbench(const AppState& state, const json& args) {
    auto path = text_arg(args, "path");
    if (!path) return needed("path");
    auto file = core::resolve(state.home, *path, true);
    if (!file) return fail("That file is outside the home folder, or doesn't exist.");
    struct stat st;
    if (file->stat(st, true) && S_ISDIR(st.st_mode)) return fail("That is a folder.");
    std::string shown = files::tilde(state.home, file->path());
    auto answer = ask_desk(state, "workbench", {{"path", shown}});
    if (failed(answer)) return answer;
    // The page has opened it; its text comes along when it reads as text.
    json opened = value(answer);
    auto read = file_read(state.home, shown);
    if (!failed(read) && (opened.is_null() || opened.is_object())) opened["text"] = value(read).at("text");
    return ok(std::move(opened));
}

Outcome terminal_type(const AppState& state, const json& args) {
    auto text = text_arg(args, "text");
    if (!text) return needed("text");
    if (text->size() > kTypeLimit) return fail("Longer than 16 KB.");
    auto enter = args.find("enter");
    bool press_enter = !(enter != args.end() && enter->is_boolean() && !enter->get<bool>());
    return ask_desk(state, "type", {{"enter", press_enter}, {"text", *text}});
}

Outcome terminal_read(const AppState& state, const json& args) {
    std::int64_t lines = kReadDefault;
    auto it = args.find("lines");
    if (it != args.end() && it->is_number_unsigned())
        lines = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kReadMost));
    else if (it != args.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
        lines = std::min(it->get<std::int64_t>(), kReadMost);
    return ask_desk(state, "read", {{"lines", std::max<std::int64_t>(lines, 1)}});
}

Outcome show_message(const AppState& state, const json& args) {
    auto text = text_arg(args, "text");
    if (!text) return needed("text");
    return ask_desk(state, "message", {{"text", core::first_chars(*text, kMessageLimit)}});
}

}  // namespace

Outcome call(const AppState& state, std::string_view name, const json& given) {
    static const json kNone = json::object();
    const json& args = given.is_object() ? given : kNone;

    if (name == "desktop_status") return desktop_status(state);
    if (name == "list_files") {
        auto path = text_arg(args, "path");
        return file_list(state.home, path ? std::string_view(*path) : std::string_view("~"));
    }
    if (name == "read_file") {
        auto path = text_arg(args, "path");
        if (!path) return needed("path");
        return file_read(state.home, *path);
    }
    if (name == "write_file") {
        auto path = text_arg(args, "path");
        if (!path) return needed("path");
        auto text = text_arg(args, "text");
        if (!text) return needed("text");
        return file_write(state.home, *path, *text);
    }
    if (name == "open_app") return open_app(state, args);
    if (name == "open_in_workbench") return open_in_workbench(state, args);
    if (name == "terminal_type") return terminal_type(state, args);
    if (name == "terminal_read") return terminal_read(state, args);
    if (name == "show_message") return show_message(state, args);
    return fail("No tool called " + std::string(name) + ".");
}

}  // namespace mcp
