// The line splitter of streamed answers: lines cut anywhere by the pieces come out whole,
// and a line past the limit ends the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/line_splitter.hpp"

using core::LineSplitter;

namespace {

struct Split {
    std::vector<std::string> lines;
    LineSplitter::Fed last = LineSplitter::Fed::more;
    std::string rest;
};

Split split(const std::vector<std::string>& pieces, size_t longest, size_t stop_after = SIZE_MAX) {
    LineSplitter splitter(longest);
    Split out;
    for (const auto& piece : pieces) {
        out.last = splitter.feed(piece, [&](std::string_view line) {
            out.lines.emplace_back(line);
            return out.lines.size() < stop_after;
        });
        if (out.last != LineSplitter::Fed::more) break;
    }
    out.rest = splitter.take_rest();
    return out;
}

}  // namespace

TEST(LineSplitter, LinesCutAnywhereComeOutWhole) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::vector<std::string> pieces;
        Lines lines;
        std::string rest;
    };
    const Case cases[] = {
        {{"one\ntwo\n"}, {"one", "two"}, ""},
        {{"on", "e\ntw", "o\nthr", "ee"}, {"one", "two"}, "three"},
        {{"\n", "\n\n"}, {"", "", ""}, ""},
        {{"a", "", "b", "c\n"}, {"abc"}, ""},
        {{"x\r\n", "y"}, {"x\r"}, "y"},  // a "\r" is the reader's to drop
    };
    for (const auto& c : cases) {
        auto got = split(c.pieces, 100);
        EXPECT_EQ(got.last, LineSplitter::Fed::more);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.rest, c.rest);
    }
}

TEST(LineSplitter, OneLineOverManyPiecesComesOutOnce) {
    std::vector<std::string> pieces;
    std::string expected;
    for (int i = 0; i < 1024; ++i) {
        pieces.push_back(std::string(1024, static_cast<char>('a' + i % 26)));
        expected += pieces.back();
    }
    pieces.push_back("\nnext");
    auto got = split(pieces, size_t(1) << 20);
    ASSERT_EQ(got.last, LineSplitter::Fed::more);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0], expected);
    EXPECT_EQ(got.rest, "next");
}

TEST(LineSplitter, ALongLineInOneBytePiecesIsLookedAtOnce) {
    // A peer chooses how its bytes fall into pieces. Searching what waits from its start
    // at every piece would take minutes here; looking at each byte once takes milliseconds.
    constexpr size_t kLength = size_t(4) << 20;
    LineSplitter splitter(kLength);
    std::vector<size_t> lines;
    const std::function<bool(std::string_view)> on_line = [&](std::string_view line) {
        lines.push_back(line.size());
        return true;
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto fed = LineSplitter::Fed::more;
    size_t sent = 0;
    // The clock is read every 64 KiB, so a slow splitter fails at the bound, not minutes on.
    for (; sent < kLength && fed == LineSplitter::Fed::more; ++sent) {
        if (sent % 65536 == 0 && std::chrono::steady_clock::now() > bound) break;
        fed = splitter.feed("x", on_line);
    }
    ASSERT_EQ(fed, LineSplitter::Fed::more);
    ASSERT_EQ(sent, kLength) << "only " << sent << " bytes of the line went in within 5 s";
    EXPECT_EQ(splitter.feed("\n", on_line), LineSplitter::Fed::more);
    EXPECT_EQ(lines, std::vector<size_t>{kLength});
}

TEST(LineSplitter, ALinePastTheLimitEndsTheStreamAndKeepsNothing) {
    using Fed = LineSplitter::Fed;
    struct Case {
        std::vector<std::string> pieces;
        Fed last;
        size_t lines;
    };
    const Case cases[] = {
        {{"12345678\n"}, Fed::more, 1},                     // exactly the limit
        {{"1234", "5678", "\n"}, Fed::more, 1},
        {{"123456789\n"}, Fed::too_long, 0},                // past it in one piece
        {{"ok\n123456789\nnever\n"}, Fed::too_long, 1},     // after a good line
        {{"1234", "5678", "9"}, Fed::too_long, 0},          // no line end yet, already too long
        {{"1234", "56789\n"}, Fed::too_long, 0},
        {{"ok\n123456789"}, Fed::too_long, 1},              // a tail too long to wait for
        {{"ok\n", "x\ny\n"}, Fed::stopped, 2},
    };
    for (const auto& c : cases) {
        auto got = split(c.pieces, 8, 2);
        EXPECT_EQ(got.last, c.last) << c.pieces[0];
        EXPECT_EQ(got.lines.size(), c.lines) << c.pieces[0];
        if (c.last != Fed::more) {
            EXPECT_EQ(got.rest, "") << c.pieces[0];
        }
    }
}
