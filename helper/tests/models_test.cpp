// Local model names, licence labels, memory fit and the runtime addresses taken as local.
#include <gtest/gtest.h>

#include "models/catalog.hpp"
#include "models/licence.hpp"
#include "models/name.hpp"
#include "runtime/runtime.hpp"

// Feeds tables of inputs to the name check, the licence labeller, the memory verdict and the
// loopback check, and compares each answer with the expected one. The tests share no state, so
// their order does not matter. Many rows sit right at the edge of a rule, so a small change to a
// limit or a pattern turns one of them red.
TEST(ModelName, AcceptsLibraryNamesOnly) {
    for (const char* good : {"qwen3:4b", "library/qwen2.5:7b", "phi4-mini", "a", "A_1.b-c:x_Y.2", "0/1:2"})
        EXPECT_TRUE(models::model_ok(good)) << good;
    // A name of 100 characters is still accepted; one more is refused.
    std::string hundred(100, 'a'), long_name(101, 'a');
    EXPECT_TRUE(models::model_ok(hundred));
    // Refused here are an empty name or part, a second slash or colon, a slash after the colon, a
    // part starting with '-' or '.', two dots in a row, blanks, newlines and non-ASCII letters.
    for (std::string bad : {std::string(""), long_name, std::string("a/b/c:1"), std::string("qwen3:"), std::string(":4b"),
                            std::string("-x"), std::string("x..y"), std::string("a b"), std::string("qwén"),
                            std::string("a:b:c"), std::string("/a"), std::string("a/"), std::string("a:.b"),
                            std::string("a\nb"), std::string("a/b:c/d")})
        EXPECT_FALSE(models::model_ok(bad)) << bad;
}

TEST(Licence, LabelsAndCommercialUse) {
    struct Case {
        std::string text;
        std::string label;
        std::optional<bool> commercial;
    };
    std::string hundred(100, 'L');
    // A non-commercial or research restriction outranks a known licence name: the second Apache
    // row keeps its own first line as label and gives false. Unknown texts are labelled with their
    // first non-blank line, trimmed and cut to 60 characters, and std::nullopt means that
    // commercial use is undecided.
    const Case cases[] = {
        {"", "not stated", std::nullopt},
        {"  \n\t\r\n", "not stated", std::nullopt},
        {"Apache License\nVersion 2.0", "Apache-2.0", true},
        {"APACHE LICENSE but NON-COMMERCIAL use only", "APACHE LICENSE but NON-COMMERCIAL use only", false},
        {"Creative Commons research license", "Creative Commons research license", false},
        {"The MIT License (MIT)", "MIT", true},
        {"Permission is hereby granted, free of charge, to any person", "MIT", true},
        {"Gemma Terms of Use\n...", "Gemma Terms of Use", true},
        {"\n\n\r\n  LLAMA 3.2 COMMUNITY LICENSE AGREEMENT  \r\nmore", "LLAMA 3.2 COMMUNITY LICENSE AGREEMENT", true},
        {hundred + "\nrest", std::string(60, 'L'), std::nullopt},
        // Characters, not bytes: 70 two-byte letters give 60 letters (120 bytes).
        {[] { std::string s; for (int i = 0; i < 70; ++i) s += "é"; return s; }(),
         [] { std::string s; for (int i = 0; i < 60; ++i) s += "é"; return s; }(), std::nullopt},
        // Full Unicode lower-casing: the dotted capital I still finds "mit license".
        {"MİT LICENSE", "MİT LICENSE", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = models::licence(c.text);
        EXPECT_EQ(got.label, c.label) << c.text;
        EXPECT_EQ(got.commercial, c.commercial) << c.text;
    }
}

TEST(Fit, AgainstTotalMemory) {
    // A 4.7e9 model needs 1.2 * 4.7e9 + 1.5e9 = 7.14e9 to fit, and 0.75 * 16e9 is 12e9. With 8e9
    // that share is only 6e9, but 0.9 * 8e9 = 7.2e9 still covers 5.64e9, hence "tight"; with 4e9
    // it is 3.6e9, too little.
    EXPECT_STREQ(models::fit(4.7e9, 16e9), "fits");
    EXPECT_STREQ(models::fit(4.7e9, 8e9), "tight");
    EXPECT_STREQ(models::fit(4.7e9, 4e9), "too big");
    // At equality the better word: 0.75 T = 1.2 S + 1.5e9 and 0.9 T = 1.2 S.
    EXPECT_STREQ(models::fit(5e9, 10e9), "fits");
    EXPECT_STREQ(models::fit(7.5e9, 10e9), "tight");
    // With zeros the 1.5e9 reserve rules out "fits", while 0 against 0 meets the second limit.
    EXPECT_STREQ(models::fit(0, 0), "tight");
}

TEST(RuntimeAddress, OnlyPlainLoopbackCountsAsLocal) {
    for (const char* local : {"http://127.0.0.1:11434", "http://127.0.0.1:", "http://127.0.0.1:8080/ollama"})
        EXPECT_TRUE(runtime::loopback_address(local)) << local;
    for (const char* other : {"http://localhost:11434", "https://127.0.0.1:11434", "http://127.0.0.1:1@other.host",
                              "http://127.0.0.1:1@127.0.0.1:2", "http://127.0.0.1:1?x", "http://127.0.0.1:1#x",
                              "http://127.0.0.1:1\\@x", "http://127.0.0.1:99999x", "http://127.0.0.10:1", "http://127.0.0.1"})
        EXPECT_FALSE(runtime::loopback_address(other)) << other;
}
