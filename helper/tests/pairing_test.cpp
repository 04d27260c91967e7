// Pairing codes: how they are drawn, taken from the kernel, expire, burn, and how tokens are kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/clock.hpp"
#include "core/pairing.hpp"
#include "core/secrets.hpp"
#include "core/tokens.hpp"

namespace fs = std::filesystem;

// Checks a pairing code's whole life: drawing it from random bytes, reading it from the kernel
// command line, trading it for a token, and storing and revoking that token. The Pairing fixture
// gives each of its tests an empty folder, a fresh state and a printed code; send() spends the
// code, and with_token() builds the request that authed and unpair examine. Time is moved by hand,
// so expiry needs no waiting.
TEST(DrawCode, SkipsHighBytesAndMapsTheRestOntoTheConsonants) {
    int calls = 0;
    // The alphabet has 20 letters and 240 is 12 * 20, so dropping bytes from 240 up keeps every
    // letter equally likely. In the second draw 1, 21, 41 up to 141 all leave 1 modulo 20, which
    // is 'C', the second letter.
    auto source = [&](size_t n) {
        ++calls;
        std::string bytes(n, '\xff');  // the first draw is all 240 or more: nothing usable
        if (calls == 2)
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 2 ? 0xf0 : i * 10 + 1);
        // Reached only if the second draw did not suffice; its different bytes would then also
        // change the code.
        if (calls == 3)
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(239 - i);
        return bytes;
    };
    // Second draw: bytes 1, 21, 41, ... at even places, 240 at odd places; 8 usable of 16.
    EXPECT_EQ(core::draw_code(source), "CCCCCCCC");
    EXPECT_EQ(calls, 2);
}

TEST(DrawCode, NeverUsesVowelsOrY) {
    for (int i = 0; i < 200; ++i) {
        auto code = core::draw_code(core::random_bytes);
        ASSERT_EQ(code.size(), 8u);
        EXPECT_EQ(code.find_first_not_of("BCDFGHJKLMNPQRSTVWXZ"), std::string::npos) << code;
    }
}

// A word counts only if it begins with the key, and the first such word settles the result even
// when its value is bad, so BAD hides the good code after it. The value must be exactly eight
// capital letters; vowels are accepted here, although draw_code never produces them.
TEST(KernelCode, TheFirstQuorPairWordDecides) {
    struct Case {
        const char* cmdline;
        std::optional<std::string> code;
    } cases[] = {
        {"BOOT_IMAGE=/vmlinuz quor.pair=ABCDEFGH quiet", "ABCDEFGH"},
        {"quor.pair=AEIOUYAE\n", "AEIOUYAE"},
        {"quor.pair=abcdefgh", std::nullopt},
        {"quor.pair=ABCDEFG", std::nullopt},
        {"quor.pair=ABCDEFGHI", std::nullopt},
        {"quiet splash", std::nullopt},
        {"quor.pair=BAD quor.pair=ABCDEFGH", std::nullopt},
        {"quor.pai quor.pair=ABCDEFGH", "ABCDEFGH"},
        {"quor.pair= quor.pair=ABCDEFGH", std::nullopt},  // ten bytes is long enough to decide
        {"xquor.pair=ABCDEFGH", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(core::code_from_cmdline(c.cmdline), c.code) << c.cmdline;
}

TEST(KernelCode, IsReadOnlyWhenTheVariableIsExactlyOne) {
    // The value is compared as a whole string, not read as a number, so "01" and "1 " do not
    // switch it on.
    for (const char* value : {"true", "01", "", "1 "}) {
        ::setenv("QUOR_PAIR_FROM_KERNEL", value, 1);
        EXPECT_EQ(core::kernel_code(), std::nullopt) << value;
    }
    ::unsetenv("QUOR_PAIR_FROM_KERNEL");
    EXPECT_EQ(core::kernel_code(), std::nullopt);
}

class Pairing : public ::testing::Test {
protected:
    // The folder name holds only the process id, so tests run in one process share it and
    // leftovers must go first. The folder is not created here, which leaves that to the code that
    // saves the tokens.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pairing-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        state.tokens_file = dir / "tokens.json";
        state.shared = std::make_shared<core::Shared>();
        code = core::print_pairing(state);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Calls the handler directly, with no server or socket between.
    http::Reply send(const std::string& text) { return core::pair(state, core::PairBody{text}); }
    http::Request with_token(const std::string& token) {
        http::Request req;
        req.headers.emplace_back("Authorization", "Bearer " + token);
        return req;
    }
    fs::path dir;
    core::AppState state;
    std::string code;
};

TEST_F(Pairing, LowerCaseAndSurroundingSpacePairOnceAndKeepOnlyTheDigest) {
    std::string lower = code;
    // This shift is right only for capital letters, which is all a drawn code holds: 'B' is 66 and
    // becomes 98, 'b'.
    for (auto& c : lower) c = static_cast<char>(c - 'A' + 'a');
    auto reply = send("  " + lower + "\t\n");
    ASSERT_EQ(reply.status, 200u);
    auto token = http::json::parse(reply.body).at("token").get<std::string>();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(core::authed(state, with_token(token)));
    // The file holds the token's digest, so reading it does not reveal a token that could be sent.
    EXPECT_EQ(core::load_tokens(state.tokens_file), std::vector<std::string>{core::sha(token)});
    EXPECT_EQ(fs::status(state.tokens_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A code pairs one browser only.
    EXPECT_EQ(send(code).body, R"({"error":"no code waiting; restart the helper with: quor-helper pair"})");
}

TEST_F(Pairing, FourWrongTriesAreForgivenTheFifthBurnsTheCode) {
    // Drawn codes have no vowels, so WRONGONE can never match one by chance.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(send("WRONGONE").status, 403u);
    EXPECT_EQ(send(code).status, 200u);

    code = core::print_pairing(state);
    // The fifth wrong try gets the same answer as the first four; the burn shows only on the next
    // try, when even the right code gives 410.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(send("WRONGONE").body, R"({"error":"wrong code"})");
    EXPECT_EQ(send(code).status, 410u);
}

TEST_F(Pairing, ACodeLivesExactlyTenMinutes) {
    // The limit is inclusive: at 600 seconds the code still pairs, at 601 it does not.
    core::advance_clock_for_tests(std::chrono::seconds(600));
    EXPECT_EQ(send(code).status, 200u);

    code = core::print_pairing(state);
    core::advance_clock_for_tests(std::chrono::seconds(601));
    EXPECT_EQ(send(code).body, R"({"error":"code expired; restart the helper with: quor-helper pair"})");
    // The late try also discarded the code, so the answer changes from expired to none waiting.
    EXPECT_EQ(send(code).body, R"({"error":"no code waiting; restart the helper with: quor-helper pair"})");
}

TEST_F(Pairing, UnpairForgetsOnlyTheCallerAndReportsAFailedSave) {
    auto first = http::json::parse(send(code).body).at("token").get<std::string>();
    // The first code was spent on the first token, so a second browser needs a new one.
    code = core::print_pairing(state);
    auto second = http::json::parse(send(code).body).at("token").get<std::string>();

    EXPECT_EQ(core::unpair(state, with_token(first)).body, R"({"unpaired":true})");
    EXPECT_FALSE(core::authed(state, with_token(first)));
    EXPECT_TRUE(core::authed(state, with_token(second)));
    EXPECT_EQ(core::load_tokens(state.tokens_file), std::vector<std::string>{core::sha(second)});

    // When the list cannot be written the token stays paired, in memory and on disk alike.
    fs::remove_all(dir);
    // A plain file in the folder's place makes the save fail even for root, whom permission bits
    // would not stop.
    std::ofstream(dir) << "a file where the folder should be";
    auto reply = core::unpair(state, with_token(second));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, R"({"error":"cannot save"})");
    EXPECT_TRUE(core::authed(state, with_token(second)));
    fs::remove(dir);
}

TEST(Tokens, AnythingButAnArrayOfStringsReadsAsEmpty) {
    auto file = fs::temp_directory_path() / ("tokens-" + std::to_string(::getpid()) + ".json");
    // One element of the wrong type, as in ["a",2], empties the whole list instead of being
    // skipped. Each temporary stream closes at the end of its statement, so the text is on disk
    // before it is loaded.
    for (const char* text : {"", "{}", "[1]", "[\"a\",2]", "nonsense", "\"a\""}) {
        std::ofstream(file) << text;
        EXPECT_TRUE(core::load_tokens(file).empty()) << text;
    }
    std::ofstream(file) << R"(["a","b"])";
    EXPECT_EQ(core::load_tokens(file), (std::vector<std::string>{"a", "b"}));
    fs::remove(file);
    // A missing file reads as an empty list too.
    EXPECT_TRUE(core::load_tokens(file).empty());
}
