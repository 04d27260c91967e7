// Where the windows may go: quor-wrap's command line and fence, and the desktop window's rule.
#include <gtest/gtest.h>

#include "window_ui/window_ui.hpp"
#include "wrap/command_line.hpp"
#include "wrap/fence.hpp"
#include "wrap/table.hpp"

using wrap::read_command_line;

// Fixes which addresses a window may start on, move to or hand over. read_command_line turns the
// words into a profile, title, folder and address, or refuses them; local_origin cuts a loopback
// start address down to its origin, and may_navigate judges later addresses against that origin.
// The desktop window has a narrower rule of its own, stays_in_window, which takes a port instead
// of an origin.
TEST(WrapCommandLine, BuiltInFormTakesTheTableRowAndTheFolder) {
    auto icloud = read_command_line({"icloud"});
    ASSERT_TRUE(icloud);
    EXPECT_EQ(icloud->profile, "icloud");
    EXPECT_EQ(icloud->title, "iCloud Mail");
    EXPECT_EQ(icloud->config_dir, ".");
    EXPECT_TRUE(icloud->url.starts_with("https://") && icloud->url.ends_with("/mail/"));

    // Words after the folder are ignored. Without a folder, as above, the current one is used.
    auto proton = read_command_line({"proton", "/c", "extra", "words"});
    ASSERT_TRUE(proton);
    EXPECT_EQ(proton->profile, "proton");
    EXPECT_EQ(proton->title, "Proton Mail");
    EXPECT_EQ(proton->config_dir, "/c");
}

TEST(WrapCommandLine, OpenFormChecksTheIdAndTheAddress) {
    auto tool = read_command_line({"open", "my-tool", "/c", "My Tool", "https://example.invalid/x", "ignored"});
    ASSERT_TRUE(tool);
    // The prefix keeps tools apart from the built-in wraps: a tool with the id "icloud" would get
    // the profile "tool-icloud".
    EXPECT_EQ(tool->profile, "tool-my-tool");
    EXPECT_EQ(tool->title, "My Tool");
    EXPECT_EQ(tool->url, "https://example.invalid/x");
    EXPECT_EQ(tool->config_dir, "/c");

    // An empty id contains no forbidden character and passes, which leaves the bare prefix as the
    // profile.
    auto empty_id = read_command_line({"open", "", "/c", "T", "http://127.0.0.1:8080/app"});
    ASSERT_TRUE(empty_id);
    EXPECT_EQ(empty_id->profile, "tool-");

    // Too few words, a name that is not in the table exactly as written, a character outside ASCII
    // letters, digits and hyphens in the id, or an unsuitable address refuses the whole command
    // line.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"gmail"},
        {"Icloud"},
        {"open"},
        {"open", "id", "/c", "T"},
        {"open", "a.b", "/c", "T", "https://x/"},
        {"open", "a_b", "/c", "T", "https://x/"},
        {"open", "a b", "/c", "T", "https://x/"},
        {"open", "caf\xc3\xa9", "/c", "T", "https://x/"},
        {"open", "id", "/c", "T", "http://127.0.0.1:8080"},
        {"open", "id", "/c", "T", "http://127.0.0.1:/app"},
        {"open", "id", "/c", "T", "http://localhost:8080/app"},
        {"open", "id", "/c", "T", "HTTPS://x/"},
        {"open", "id", "/c", "T", "http://x/"},
    };
    for (auto& words : refused) EXPECT_FALSE(read_command_line(words)) << ::testing::PrintToString(words);
}

TEST(WrapCommandLine, UsageNamesTheBuiltInWrapsInTableOrder) {
    EXPECT_EQ(wrap::usage(),
              "usage: quor-wrap <icloud|proton> <config folder> | quor-wrap open <id> <config folder> <title> <url>");
    // The usage text lists the names in this order, so reordering the table changes that text too.
    EXPECT_EQ(wrap::WRAPS[0].id, "icloud");
    EXPECT_EQ(wrap::WRAPS[1].id, "proton");
}

TEST(WrapFence, LocalOriginIsDigitsAfterTheLoopbackAddressThenASlash) {
    EXPECT_EQ(wrap::local_origin("http://127.0.0.1:8080/app?x=1"), "http://127.0.0.1:8080/");
    // The port is only checked for being digits, not for its size: 99999999 is far above 65535 and
    // is still accepted.
    EXPECT_EQ(wrap::local_origin("http://127.0.0.1:99999999/"), "http://127.0.0.1:99999999/");
    for (const char* none : {"http://127.0.0.1:8080", "http://127.0.0.1:/", "http://127.0.0.1:80a/",
                             "http://localhost:8080/", "https://127.0.0.1:8080/", "http://127.0.0.1:", ""})
        EXPECT_FALSE(wrap::local_origin(none)) << none;
}

TEST(WrapFence, AllowsSecureAndInertAddressesAndTheStartOriginOnly) {
    auto origin = wrap::local_origin("http://127.0.0.1:8080/app");
    // Each address is judged twice, once with the start origin and once without one, as for a wrap
    // that starts on an https page.
    struct Case {
        const char* url;
        bool with_origin;
        bool without;
    };
    // "about:blank" must match exactly, while "about:srcdoc" is only a prefix, so
    // "about:srcdocument" passes. A blob address depends on the address inside it. The slash that
    // ends the origin keeps port 80801 from passing as 8080.
    const Case cases[] = {
        {"https://mail.example/inbox", true, true},
        {"about:blank", true, true},
        {"about:blank#top", false, false},
        {"about:srcdoc", true, true},
        {"about:srcdocument", true, true},
        {"blob:https://mail.example/1-2", true, true},
        {"blob:http://mail.example/1-2", false, false},
        {"data:text/html,hi", true, true},
        {"http://127.0.0.1:8080/", true, false},
        {"http://127.0.0.1:8080/other?q=1", true, false},
        {"http://127.0.0.1:8081/", false, false},
        {"http://127.0.0.1:80801/", false, false},
        {"http://localhost:8080/", false, false},
        {"http://mail.example/", false, false},
        {"HTTPS://mail.example/", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(wrap::may_navigate(c.url, origin), c.with_origin) << c.url;
        EXPECT_EQ(wrap::may_navigate(c.url, std::nullopt), c.without) << c.url;
    }
}

TEST(WrapFence, OnlyWebAddressesOpenOutside) {
    EXPECT_TRUE(wrap::opens_outside("https://a.example/"));
    // Plain http may open outside although may_navigate refuses it inside the window, unless it
    // belongs to the start origin.
    EXPECT_TRUE(wrap::opens_outside("http://a.example/"));
    EXPECT_FALSE(wrap::opens_outside("mailto:a@example.invalid"));
    EXPECT_FALSE(wrap::opens_outside("file:///etc/passwd"));
    EXPECT_FALSE(wrap::opens_outside("about:blank"));
}

TEST(DesktopWindow, KeepsItsOwnOriginAndInertFramesOnly) {
    // Ports one digit longer or shorter must fail, so the number has to be followed directly by
    // the slash. Unlike the wraps' fence, this rule also refuses https, blob and data addresses.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:47011/", true},
        {"http://127.0.0.1:47011/#pair=ABCDEFGH", true},
        {"about:srcdoc", true},
        {"about:blank", true},
        {"about:blank#x", false},
        {"http://127.0.0.1:47011", false},
        {"http://127.0.0.1:470112/", false},
        {"http://127.0.0.1:4701/", false},
        {"http://localhost:47011/", false},
        {"https://example.invalid/", false},
        {"blob:http://127.0.0.1:47011/1", false},
        {"data:text/html,hi", false},
        {"file:///etc/passwd", false},
    };
    for (auto [url, stays] : cases) EXPECT_EQ(window::ui::stays_in_window(url, 47011), stays) << url;
}
