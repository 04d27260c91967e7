#include "app/serve.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "app/routes.hpp"
#include "chats/routes.hpp"
#include "core/output.hpp"
#include "core/pairing.hpp"
#include "core/paths.hpp"
#include "core/probe.hpp"
#include "core/process.hpp"
#include "core/tokens.hpp"
#include "core/version.hpp"
#include "http/server.hpp"
#include "vsock/vsock.hpp"

namespace app {

using namespace core;

bool Args::has(const char* word) const { return std::find(words.begin(), words.end(), word) != words.end(); }

namespace {

std::string banner(const AppState& state) {
    auto now = std::time(nullptr);
    return std::string("Corvane OS helper ") + kVersion + " on http://127.0.0.1:" + std::to_string(port()) +
           "/ (this machine only), home " + shown(state.home) + "  [" + std::to_string(now < 0 ? 0 : now) + "]";
}

int forget_everyone() {
    auto dir = config_dir();
    // Without either variable the folder would be made inside whatever folder this runs in.
    if (dir.is_relative()) {
        warn("Couldn't forget the paired browsers: neither HOME nor XDG_CONFIG_HOME names a folder.");
        return 1;
    }
    auto a = save_tokens(dir / "tokens.json", {});
    auto b = save_tokens(dir / "mcp-tokens.json", {});
    if (a || b) {
        warn("Couldn't forget the paired browsers: " + (a ? *a : *b));
        return 1;
    }
    say("Every paired browser and every Claude Code key is forgotten.");
    return 0;
}

// The Isolated guest's environment names the vsock ports to link; others start nothing.
void start_guest_links() {
    if (const char* v = std::getenv("QUOR_VSOCK_PORT"))
        if (auto n = parse_u32(v)) vsock::bridge(*n, port());
    if (const char* v = std::getenv("QUOR_HOST_MODELS"))
        if (auto n = parse_u16(v)) vsock::outward(*n, 47036);
}

}  // namespace

int serve(const Args& args, window::StartedChannel* started, bool windowed) {
    if (args.has("unpair-all")) return forget_everyone();
    if (args.has("--version")) {
        say(std::string("quor-helper ") + kVersion);
        return 0;
    }

    auto dir = config_dir();
    AppState state;
    state.tokens_file = dir / "tokens.json";
    state.mcp_tokens_file = dir / "mcp-tokens.json";
    state.shared = std::make_shared<Shared>();
    state.shared->inner.tokens = load_tokens(state.tokens_file);
    state.shared->inner.mcp_tokens = load_tokens(state.mcp_tokens_file);
    auto home = home_dir();
    if (!home.home) throw std::runtime_error(home.error);
    state.home = *home.home;

    auto router = build_router(state);
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    http::Server server(std::min(cores, 8u), 32);
    if (auto failure = server.bind(port())) {
        if (ours_already_running()) {
            say("Corvane OS is already running; bringing up its desktop.");
            if (!args.has("--no-open")) ask_running_to_show();
            if (started) started->send({std::nullopt, true});
            return 0;
        }
        warn("Can't listen on 127.0.0.1:" + std::to_string(port()) + ": " + *failure +
             ". Something else is using that port.");
        return 1;
    }
    set_bound_port(server.port());
    // Once the port is ours, before any request: a helper that ran before left these.
    chats::clear_leftovers(state);

    start_guest_links();
    say(banner(state));
    auto paired = state.with([](Inner& inner) { return inner.tokens.size(); });
    std::optional<std::string> code;
    if (args.has("pair") || paired == 0 || windowed || kernel_code()) code = print_pairing(state);
    if (started) started->send({code, false});

    if (!windowed && !args.has("--no-open")) {
        auto address = "http://127.0.0.1:" + std::to_string(port()) + "/";
        open_browser(code ? address + "#pair=" + *code : address);
    }
    auto why = server.serve(std::move(router));
    throw std::runtime_error("server: " + why);
}

}  // namespace app
