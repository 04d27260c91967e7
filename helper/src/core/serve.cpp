/*
 * Carries out one start of the program: a one-shot command that ends with an exit code, or the
 * server itself. For the server, the state is filled from the token files and the home folder, the
 * port is bound and recorded, and only then are the banner printed and the router served. A failed
 * save or bind is reported through warn and answers 1, while a missing home or a server loop that
 * returns is thrown as Fatal.
 */
#include "core/serve.hpp"

#include <algorithm>
#include <ctime>
#include <thread>

#include "core/output.hpp"
#include "core/paths.hpp"
#include "core/routes.hpp"
#include "core/tokens.hpp"
#include "core/version.hpp"
#include "http/server.hpp"

namespace core {

bool Args::has(const char* word) const { return std::find(words.begin(), words.end(), word) != words.end(); }

namespace {

// Local to this source, so a caller can catch it only as std::runtime_error or a base of that.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string banner(const AppState& state) {
    auto now = std::time(nullptr);
    return std::string("Corvane OS helper ") + kVersion + " on http://127.0.0.1:" + std::to_string(port()) +
           "/ (this machine only), home " + shown(state.home) + "  [" + std::to_string(now < 0 ? 0 : now) + "]";
}

}  // namespace

int serve(const Args& args, bool /*windowed*/) {
    auto dir = config_dir();
    if (args.has("unpair-all")) {
        // Both saves are tried before either result is looked at, so a failure on the first list
        // does not keep the second from being emptied.
        auto a = save_tokens(dir / "tokens.json", {});
        auto b = save_tokens(dir / "mcp-tokens.json", {});
        if (a || b) {
            warn(a ? *a : *b);
            return 1;
        }
        say("Every paired browser and every Claude Code key is forgotten.");
        return 0;
    }
    if (args.has("--version")) {
        say(std::string("quor-helper ") + kVersion);
        return 0;
    }

    AppState state;
    state.tokens_file = dir / "tokens.json";
    state.mcp_tokens_file = dir / "mcp-tokens.json";
    state.shared = std::make_shared<Shared>();
    state.shared->inner.tokens = load_tokens(state.tokens_file);
    state.shared->inner.mcp_tokens = load_tokens(state.mcp_tokens_file);
    auto home = home_dir();
    if (!home.home) throw Fatal(home.error);
    state.home = *home.home;

    // hardware_concurrency may answer 0 when the count is unknown. The result stays between 2 and
    // 8: 0 gives 2, 6 gives 6, 32 gives 8.
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    http::Server server(std::min(cores, 8u), 32);
    if (auto failure = server.bind(port())) {
        warn("Can't listen on 127.0.0.1:" + std::to_string(port()) + ": " + *failure +
             ". Something else is using that port.");
        return 1;
    }
    // Must come before banner, which prints port(): with a requested port of 0 the real number
    // exists only after bind.
    set_bound_port(server.port());
    say(banner(state));
    auto why = server.serve(build_router(state));
    throw Fatal("server: " + why);
}

}  // namespace core
