// Repairing ill-formed UTF-8 and the Unicode lower case that folder listings sort by.
#include <gtest/gtest.h>

#include "core/text.hpp"

TEST(LossyUtf8, ReplacesEachIllFormedPartOnce) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                         // a cut-off sequence is one part
        {"\xe2\x82" "x", "\xef\xbf\xbd" "x"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},             // an overlong form: two parts
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", std::string(12, ' ')},           // above U+10FFFF (filled below)
    };
    cases[7].want = "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd";
    for (auto& c : cases) {
        EXPECT_EQ(core::lossy_utf8(c.in), c.want) << c.in;
        EXPECT_TRUE(core::valid_utf8(core::lossy_utf8(c.in)));
    }
}

TEST(LowerCase, FollowsTheUnicodeMappingWithItsSpecialCases) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Zeta", "zeta"},
        {"\xc3\x84pfel", "\xc3\xa4pfel"},                     // Äpfel
        {"\xd0\x9f\xd0\xa0\xd0\x98", "\xd0\xbf\xd1\x80\xd0\xb8"},  // ПРИ
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},             // Deseret, outside the BMP
        {"\xc4\xb0", "i\xcc\x87"},                            // İ gives i and a combining dot
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ ends in ς
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},             // ΣΑ starts with σ
        {"\xce\x9f\xce\xa3 2", "\xce\xbf\xcf\x82 2"},         // final before a space
        {"\xce\x9f\xce\xa3.txt", "\xce\xbf\xcf\x83.txt"},     // not final: a full stop is looked through
        {"\xe2\x84\xaa", "k"},                                // the Kelvin sign
    };
    for (auto& c : cases) EXPECT_EQ(core::lower_case(c.in), c.want) << c.in;
}
