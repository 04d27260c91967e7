// quor-helper: serves the Corvane desktop on the loopback address.
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>

#include <cstdlib>
#include <exception>

#include "app/serve.hpp"
#include "core/output.hpp"
#include "core/process.hpp"

int main(int argc, char** argv) {
    app::Args args;
    for (int i = 1; i < argc; ++i) args.words.emplace_back(argv[i]);
    // A write to a socket or terminal whose reader has gone is an error to handle, not a reason to die.
    ::signal(SIGPIPE, SIG_IGN);
    // Blocks as large as a request body come straight from the system and go straight back:
    // the allocator would otherwise raise this threshold after the first large body and
    // keep every later one in its pools once freed.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    bool browser = args.has("unpair-all") || args.has("--version") || args.has("--no-open") || args.has("--browser") ||
                   (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    if (!browser)
        core::warn("This build has no native window yet; showing the desktop in the browser instead.");
    try {
        core::exit_process(app::serve(args, false));
    } catch (const std::exception& e) {
        core::warn(std::string("quor-helper stopped: ") + e.what());
        core::exit_process(101);
    }
}
