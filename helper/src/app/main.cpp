// quor-helper: serves the Corvane desktop on the loopback address.
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>

#include <cstdlib>
#include <exception>

#include "app/serve.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "window_ui/window_ui.hpp"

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

    auto serve = [&args](window::StartedChannel* started, bool windowed) {
        try {
            return app::serve(args, started, windowed);
        } catch (const std::exception& e) {
            core::warn(std::string("quor-helper stopped: ") + e.what());
            return 101;
        }
    };
    bool browser = args.has("unpair-all") || args.has("--version") || args.has("--no-open") || args.has("--browser") ||
                   (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    // Window mode keeps this thread for the window; it returns only when the display
    // cannot show one, and the desktop then goes to the browser.
    if (!browser) window::ui::run([&serve](window::StartedChannel& started) { return serve(&started, true); }, true);
    core::exit_process(serve(nullptr, false));
}
