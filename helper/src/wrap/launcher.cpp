#include "wrap/launcher.hpp"

#include <map>
#include <mutex>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/tokens.hpp"
#include "wrap/table.hpp"

namespace wrap {

namespace fs = std::filesystem;

namespace {
// The window started last for each wrap id. An entry stays after its window closed,
// until the next open of that wrap replaces it.
std::mutex g_open_mutex;
std::map<std::string, core::Child> g_open;
// Opens take turns from their look at the table to their entry in it, so that two opens
// of one wrap arriving together (a double click) start one window, not two.
std::mutex g_starting;
}  // namespace

std::optional<fs::path> program() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto file = self.parent_path() / "quor-wrap";
    if (!fs::exists(file, ec)) return std::nullopt;
    return file;
}

std::optional<core::Child> start(const fs::path& program, const std::vector<std::string>& args, int* error) {
    core::Command command{{program.string()}, std::nullopt, {}};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    core::ChildOptions options;
    options.shipped = true;
    return core::Child::start(command, options, error);
}

bool running(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    auto it = g_open.find(id);
    return it != g_open.end() && it->second.running();
}

http::Reply list(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto wraps = http::json::array();
    for (auto& w : WRAPS) wraps.push_back({{"id", w.id}, {"open", running(std::string(w.id))}, {"title", w.title}});
    return http::json_reply({{"available", program().has_value()}, {"wraps", wraps}});
}

http::Reply open(const core::AppState& state, const http::Request& req, const Open& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!find_wrap(body.id)) return http::err(400, "no such wrap");
    std::lock_guard<std::mutex> turn(g_starting);
    if (running(body.id)) return http::json_reply({{"already", true}, {"open", true}});
    auto file = program();
    if (!file) return http::err(404, "web wraps aren't in this build");

    int error = 0;
    auto child = start(*file, {body.id, core::config_dir().string()}, &error);
    if (!child) return http::err(500, "couldn't start it: " + core::os_error(error));
    {
        std::lock_guard<std::mutex> lock(g_open_mutex);
        g_open.insert_or_assign(body.id, *child);
    }
    core::say("Opened the " + body.id + " web wrap.");
    return http::json_reply({{"open", true}});
}

}  // namespace wrap
