// The relays' quick look at a line must never disagree with the library: whatever it
// answers, the library would answer too, and what it writes is what `dump` writes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http/json.hpp"
#include "http/json_view.hpp"

namespace {

using http::json;

// Checks the view against the library on one text; answers whether the view read it.
bool agrees(const std::string& text) {
    http::JsonView view;
    bool read = view.read(text);
    json parsed = json::parse(text, nullptr, false);
    if (!read) return false;
    EXPECT_TRUE(parsed.is_object()) << text;
    if (!parsed.is_object()) return true;
    for (auto& [name, value] : parsed.items()) {
        auto seen = view.member(name);
        EXPECT_TRUE(seen.has_value()) << text << " / " << name;
        if (!seen) continue;
        // Every member read again alone means the same as in the whole.
        EXPECT_EQ(json::parse(*seen), value) << text << " / " << name;
        std::string written;
        if (http::append_value(written, *seen)) EXPECT_EQ(written, http::dump(value)) << text << " / " << name;
        else EXPECT_TRUE(written.empty()) << text;
    }
    EXPECT_FALSE(view.member("not a member").has_value());
    return true;
}

}  // namespace

TEST(JsonView, ReadsTheLinesRuntimesSendAndWritesThemAsTheLibraryDoes) {
    const char* read[] = {
        R"({"status":"pulling 5eed","digest":"sha256:5eed","total":1000000000000,"completed":0})",
        R"({"model":"qwen3:4b","created_at":"2024-01-01T00:00:00Z","message":{"role":"assistant","content":"word1 "},"done":false})",
        R"({"model":"m","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop","total_duration":1000})",
        R"(  {"error" : "pull model manifest: file does not exist"}  )",
        "\t{\"a\":[1,2.5,-3,0,-0.25,[],{},[[]],{\"b\":null}],\"c\":true,\"d\":false,\"e\":null}\r\n",
        R"({"s":"a \"quoted\" \\ back\/slash \b\f\n\r\t end"})",
        R"({"s":"été 日本 🎉","n":-9223372036854775807,"u":18446744073709551615,"big":123456789012345678901234567890})",
        R"({"k":1,"k":2,"k":"last"})",  // the library keeps the last
        R"({"":""})",
        R"({})",
    };
    for (const char* text : read) EXPECT_TRUE(agrees(text)) << text;

    // Left to the library: not an object, not JSON, or what the view does not read.
    const std::string unsure[] = {
        "", "[]", "\"x\"", "1", "null", "{", "{}}", "{} {}", R"({"a":1,})", R"({"a" 1})", R"({a:1})",
        R"({"a":01})", R"({"a":1.})", R"({"a":.5})", R"({"a":-})", R"({"a":1e5})", R"({"a":1E400})",
        R"({"a":tru})", R"({"a":"\u00e9"})", R"({"\u0061":1})", R"({"a\"b":1})", R"({"a":"\x"})",
        "{\"a\":\"\x01\"}", "{\"a\":\"\xff\"}", "{\"a\":\"\xc3\"}", "\xEF\xBB\xBF{}", std::string("{\"a\":1}\0", 8),
        "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}",
        "{\"a\":1" + std::string(400, '0') + "}",
    };
    for (const auto& text : unsure) EXPECT_FALSE(agrees(text)) << text;

    // Values the view writes only when it is sure they come back the same.
    const char* kept[] = {"-0", "1.5", "12345678901234567890", "-1234567890123456789", "{}", "[1]"};
    for (const char* value : kept) {
        std::string out;
        EXPECT_FALSE(http::append_value(out, value)) << value;
    }
}

TEST(JsonView, NeverDisagreesWithTheLibraryOnGeneratedLines) {
    std::mt19937 rng(12);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> atoms = {
        "0", "-0", "7", "-12", "3.25", "-0.5", "1e3", "18446744073709551615", "18446744073709551616",
        "9223372036854775808", "-9223372036854775809", "true", "false", "null", "\"\"", "\"plain\"",
        "\"a\\\"b\"", "\"tab\\there\"", "\"sl\\/ash\"", "\"\\u00e9\"", "\"\\ud83c\\udf89\"", "\"caf\xc3\xa9\"",
        "[]", "{}", "[1,\"x\",null]", "{\"in\":{\"deep\":[true]}}"};
    const std::vector<std::string> names = {"\"status\"", "\"error\"", "\"total\"", "\"content\"", "\"a\"", "\"\""};
    const std::vector<std::string> spaces = {"", "", " ", "\t", "\r\n"};
    size_t read = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = spaces[pick(5)] + "{";
        int members = pick(5);
        for (int m = 0; m < members; ++m) {
            if (m) text += "," + spaces[pick(5)];
            text += names[pick(static_cast<int>(names.size()))] + spaces[pick(5)] + ":" + spaces[pick(5)];
            text += atoms[pick(static_cast<int>(atoms.size()))];
        }
        text += spaces[pick(5)] + "}" + spaces[pick(5)];
        // Now and then a byte is dropped, doubled or replaced.
        if (pick(3) == 0 && !text.empty()) {
            size_t at = static_cast<size_t>(pick(static_cast<int>(text.size())));
            const char bytes[] = {'"', '\\', ',', ':', '{', '}', '[', ']', '0', 'e', '-', ' ', '\x7f', '\x01'};
            switch (pick(3)) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(at, 1, text[at]); break;
                default: text[at] = bytes[pick(sizeof bytes)]; break;
            }
        }
        if (agrees(text)) ++read;
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(read, 1000u);  // the quick path is the common one
}
