// The helper's one JSON writer gives exactly the JSON library's text, compact and indented,
// for every kind of value, the bytes that need escapes and ill-formed UTF-8 included.
#include <gtest/gtest.h>

#include <random>

#include "http/json.hpp"

using http::json;

namespace {

std::string library(const json& v, int indent) { return v.dump(indent, ' ', false, json::error_handler_t::replace); }

}  // namespace

TEST(JsonWriter, MatchesTheLibraryByteForByte) {
    std::vector<json> values = {
        nullptr, true, false, 0, -1, 18446744073709551615ull, -9223372036854775807ll - 1, 0.1, 1e300, -2.5e-7, 3.0,
        "", "plain", "quote \" backslash \\ slash /", std::string("nul \0 and \x01\x1f\x7f", 14),
        "\b\f\n\r\t", "café ✓ 𝄞", "bad \xff byte", "cut \xe2\x82", "overlong \xc0\xaf", "surrogate \xed\xa0\x80",
        "past \xf4\x90\x80\x80", json::array(), json::object(),
        {{"b", 1}, {"a", {{"z", json::array()}, {"y", json::object()}}}, {"\xff", "key"}},
        json::array({1, "two", json::array({3, json::object()}), {{"k", nullptr}}}),
    };
    for (auto& v : values) {
        EXPECT_EQ(http::dump(v), library(v, -1)) << library(v, -1);
        EXPECT_EQ(http::dump_indented(v), library(v, 2)) << library(v, 2);
    }
}

TEST(JsonWriter, MatchesTheLibraryOnRandomBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Mostly ASCII with some of everything: controls, quotes, whole characters of two to
        // four bytes, and now and then a stray byte of 0x80 or above (ill-formed text).
        static const char* kWhole[] = {"é", "✓", "𝄞", "\"", "\\"};
        std::string s;
        bool stray = round % 4 == 0;
        for (unsigned n = rng() % 40; n > 0; --n) {
            unsigned r = rng() % 10;
            if (r < 6) s += static_cast<char>(0x20 + rng() % 0x60);
            else if (r < 7) s += static_cast<char>(rng() % 0x20);
            else if (r < 9 || !stray) s += kWhole[rng() % 5];
            else s += static_cast<char>(0x80 + rng() % 0x80);
        }
        json v = {{"s", s}, {"list", json::array({s, round})}};
        ASSERT_EQ(http::dump(v), library(v, -1));
        ASSERT_EQ(http::dump_indented(v), library(v, 2));
    }
}
