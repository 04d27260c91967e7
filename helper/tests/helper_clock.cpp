// The helper in browser mode with its clock under the test's control, for black-box tests
// of long waits (the Assistant's five-minute question): each line "+SECONDS" on standard
// input moves the helper's monotonic clock on, and "moved SECONDS" on standard output
// says it has. Everything else is quor-helper as it ships.
#include <curl/curl.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "app/serve.hpp"
#include "core/clock.hpp"
#include "core/output.hpp"
#include "core/process.hpp"

int main(int argc, char** argv) {
    app::Args args;
    for (int i = 1; i < argc; ++i) args.words.emplace_back(argv[i]);
    ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::thread([] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.size() < 2 || line[0] != '+') continue;
            long seconds = 0;
            try {
                seconds = std::stol(line.substr(1));
            } catch (const std::exception&) {
                continue;
            }
            core::advance_clock_for_tests(std::chrono::seconds(seconds));
            core::say("moved " + std::to_string(seconds));
        }
    }).detach();
    core::exit_process(app::serve(args, nullptr, false));
}
