// Which tool addresses and ids a window may be opened for.
#include <gtest/gtest.h>

#include "tools/tools.hpp"

// Tabulates the addresses and ids that tools accept, then runs real commands to fix the wording of
// each failure. url_ok and id_ok only judge text, whereas run_start starts a process and returns
// nothing on success or a phrase saying what went wrong.
TEST(ToolAddress, AcceptsSecurePagesAndPortsOfThisMachineOnly) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080/", true},
        {"http://127.0.0.1:8080/app?x=1", true},
        {"http://127.0.0.1:0123456789012/", true},  // the digits are not read as a number
        {"https://example.com", true},
        {"https://", true},
        {"http://127.0.0.1:8080", false},
        {"http://127.0.0.1:/", false},
        {"http://127.0.0.1:80a0/", false},
        {"http://127.0.0.1:80@elsewhere.example/", false},
        {"http://localhost:8080/", false},
        {"http://example.com/", false},
        {"HTTPS://example.com/", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(tools::url_ok(c.url), c.ok) << c.url;
}

TEST(ToolId, IsAsciiLettersDigitsAndHyphens) {
    for (const char* ok : {"a", "My-Tool-2", "0"}) EXPECT_TRUE(tools::id_ok(ok)) << ok;
    for (const char* bad : {"", "my tool", "my_tool", "my.tool", "caf\xc3\xa9", "../x"}) EXPECT_FALSE(tools::id_ok(bad)) << bad;
}

TEST(ToolStart, WordsEveryWayAStartCommandCanFail) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<std::string> start;
        std::optional<std::string> want;
    } cases[] = {
        {{"true"}, std::nullopt},
        {{"sh", "-c", "exit 3"}, "its start command ended with exit status: 3"},
        {{"sh", "-c", "kill -TERM $$"}, "its start command ended with signal: 15 (SIGTERM)"},
        {{"quor-no-such-program"}, "couldn't start it: No such file or directory (os error 2)"},
        {{"sleep", "60"}, "it took longer than 90 seconds to start"},  // a server run in the foreground
    };
    // The limit of 300 ms makes "sleep 60" run out of time quickly. The message still says 90
    // seconds, so its wording does not follow the limit passed in.
    for (auto& c : cases) EXPECT_EQ(tools::run_start(c.start, 300ms), c.want) << c.start[0];
}
