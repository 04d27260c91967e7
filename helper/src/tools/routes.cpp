/*
 * Answers the page's requests to list the tools and to open one. Both check the pairing before
 * they touch the list. Opening finds the tool by its id, runs its start command to the end, then
 * asks the window program for a window, and falls back to giving the page the address.
 */
#include <chrono>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/tokens.hpp"
#include "tools/tools.hpp"
#include "wrap/launcher.hpp"

namespace tools {

using http::err;
using http::json;
using http::Reply;

namespace {

// A start command must be one that finishes once its tool is ready.
constexpr std::chrono::seconds kStartLimit{90};

}  // namespace

std::optional<std::string> run_start(const std::vector<std::string>& start, std::chrono::milliseconds limit) {
    auto ran = core::run(core::Command{start, std::nullopt, {}}, limit, core::Output::null);
    switch (ran.outcome) {
        case core::Ran::Outcome::not_started: return "couldn't start it: " + core::os_error(ran.error);
        case core::Ran::Outcome::timed_out: return "it took longer than 90 seconds to start";
        case core::Ran::Outcome::ended:
        case core::Ran::Outcome::lost: break;
    }
    // Success needs both an observed end and a good exit status; a process that was lost counts as
    // a failure.
    if (ran.outcome == core::Ran::Outcome::ended && ran.exit.success()) return std::nullopt;
    return "its start command ended with " + ran.exit.text();
}

Reply list(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return err(401, "not paired");
    auto loaded = load();
    json tools = json::array();
    // The page learns whether a tool has a start command, but not the command itself.
    for (auto& t : loaded.tools)
        tools.push_back(
            {{"id", t.id}, {"note", t.note}, {"starts", !t.start.empty()}, {"title", t.title}, {"url", t.url}});
    // A missing file or an empty group name still gives a heading, "Tools".
    return http::json_reply({{"group", loaded.group.empty() ? "Tools" : loaded.group}, {"tools", std::move(tools)}});
}

Reply open(const core::AppState& state, const http::Request& req, const Open& body) {
    if (!core::authed(state, req)) return err(401, "not paired");
    auto loaded = load();
    // Ids are not checked for duplicates, so the first tool with the id is the one opened.
    auto tool = std::find_if(loaded.tools.begin(), loaded.tools.end(), [&](const Tool& t) { return t.id == body.id; });
    if (tool == loaded.tools.end()) return err(404, "no such tool");

    // The command must finish before a window is asked for, so that the tool can answer when its
    // page loads. The request waits for it, and a failure ends here with its reason and no window.
    if (!tool->start.empty())
        if (auto failed = run_start(tool->start, kStartLimit)) return err(502, *failed);

    // Every open is a new window; the kit reaps it when the user closes it.
    if (auto program = wrap::program()) {
        // When the window program can't be started, control falls through to the same reply as
        // when there is none.
        if (wrap::start(*program, {"open", tool->id, core::config_dir().string(), tool->title, tool->url})) {
            core::say("Opened the tool " + tool->id + ".");
            return http::json_reply({{"window", true}});
        }
    }
    // No window program here: the page opens the address itself.
    return http::json_reply({{"url", tool->url}, {"window", false}});
}

}  // namespace tools
