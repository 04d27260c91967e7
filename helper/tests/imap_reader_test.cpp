// The IMAP client's reader against a server that sends too much: an endless line, an
// answer of many literals or many lines, a huge literal announced. Each ends the command
// with a "parse: " error after reading little more than the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mail/imap.hpp"

using namespace mail;

namespace {

// A server that sends runs of bytes, each repeated, made as they are read, so that a
// test of hundreds of MiB holds none of them.
class ScriptedIo : public Io {
public:
    struct Run {
        std::string bytes;
        size_t times = 1;
    };
    ScriptedIo(std::vector<Run> runs, std::shared_ptr<size_t> served) : runs_(std::move(runs)), served_(std::move(served)) {}

    IoResult read(char* buffer, size_t size, Clock::time_point) override {
        while (run_ < runs_.size() && (runs_[run_].times == 0 || done_ == runs_[run_].times)) {
            ++run_;
            done_ = at_ = 0;
        }
        if (run_ == runs_.size()) return {IoStatus::closed, 0, {}};
        const std::string& bytes = runs_[run_].bytes;
        size_t n = std::min(size, bytes.size() - at_);
        std::memcpy(buffer, bytes.data() + at_, n);
        at_ += n;
        if (at_ == bytes.size()) {
            ++done_;
            at_ = 0;
        }
        *served_ += n;
        return {IoStatus::ok, n, {}};
    }
    IoResult write(std::string_view, Clock::time_point) override { return {IoStatus::ok, 0, {}}; }
    void shutdown() override {}

private:
    std::vector<Run> runs_;
    std::shared_ptr<size_t> served_;
    size_t run_ = 0, done_ = 0, at_ = 0;
};

constexpr size_t MiB = size_t(1) << 20;

struct Read {
    Outcome outcome;
    size_t served = 0;
};

// Greets, then runs one command against the answer the runs make.
Read run(std::vector<ScriptedIo::Run> answer) {
    auto served = std::make_shared<size_t>(0);
    answer.insert(answer.begin(), {"* OK ready\r\n", 1});
    Imap imap(std::make_unique<ScriptedIo>(std::move(answer), served));
    if (auto hello = imap.greeting(); !hello.ok) return {hello, *served};
    auto outcome = imap.command("UID FETCH 7 (UID BODY[])");
    return {outcome, *served};
}

constexpr size_t kAnswerLimit = 71303168;

}  // namespace

TEST(ImapReader, AnAnswerPastItsLimitsFailsWithAParseError) {
    const std::string mib(MiB, 'x');
    // A response whose two literals bring the answer up to a line that announces a literal
    // of the largest message's size, which only the answer's room refuses: that line ends
    // exactly at the limit, or one byte past it.
    auto up_to_huge = [&](size_t past) {
        const std::string head = "* 1 FETCH (UID 7 X {33554432}\r\n";
        const std::string announce = " BODY[] {67108864}\r\n";
        size_t filler = kAnswerLimit - head.size() - 32 * MiB - (4 + 8 + 3) - announce.size() + past;  // " Y {" and 8 digits
        return std::vector<ScriptedIo::Run>{{head, 1},
                                            {mib, 32},
                                            {" Y {" + std::to_string(filler) + "}\r\n", 1},
                                            {mib, filler / MiB},
                                            {std::string(filler % MiB, 'x'), 1},
                                            {announce, 1},
                                            {mib, 80}};
    };
    struct Case {
        const char* what;
        std::vector<ScriptedIo::Run> answer;
        const char* error;
        size_t most_served;  // what the reader may have taken from the server
    };
    const Case cases[] = {
        {"a line that never ends", {{"* 1 FETCH (UID 7 X ", 1}, {mib, 16}, {")\r\na1 OK done\r\n", 1}},
         "parse: a line of more than 4194304 bytes", 5 * MiB},
        {"many literals in one response",
         {{"* 1 FETCH (UID 7 BODY[] {1048576}\r\n", 1}, {mib + " X {1048576}\r\n", 80}, {mib + ")\r\na1 OK done\r\n", 1}},
         "parse: an answer of more than 71303168 bytes", 69 * MiB},
        {"many responses to one command", {{"* OK " + mib + "\r\n", 80}, {"a1 OK done\r\n", 1}},
         "parse: an answer of more than 71303168 bytes", 69 * MiB},
        {"one literal announced past the limit", {{"* 1 FETCH (UID 7 BODY[] {1073741824}\r\n", 1}, {mib, 80}},
         "parse: an answer of more than 71303168 bytes", 4096},
        {"a huge literal after a line that ends at the limit", up_to_huge(0),
         "parse: an answer of more than 71303168 bytes", kAnswerLimit + 4096},
        {"a huge literal after a line that ends a byte past the limit", up_to_huge(1),
         "parse: an answer of more than 71303168 bytes", kAnswerLimit + 4096},
        // Each response costs more than its bytes: a flood of empty ones is bounded too.
        {"a flood of empty responses", {{"*\r\n", 8 * MiB / 3}, {"a1 OK done\r\n", 1}},
         "parse: an answer of more than 71303168 bytes", 8 * MiB},
    };
    for (const auto& c : cases) {
        auto got = run(c.answer);
        EXPECT_FALSE(got.outcome.ok) << c.what;
        EXPECT_EQ(got.outcome.error, c.error) << c.what;
        // Stopped at the limit, not at the end of what the server would send.
        EXPECT_LT(got.served, c.most_served) << c.what;
    }
}

TEST(ImapReader, ALargeMessageInALiteralIsReadWhole) {
    const std::string mib(MiB, 'm');
    auto got = run({{"* 1 FETCH (UID 7 BODY[] {8388608}\r\n", 1}, {mib, 8}, {")\r\n* 1 FETCH (FLAGS (\\Seen))\r\na1 OK done\r\n", 1}});
    ASSERT_TRUE(got.outcome.ok) << got.outcome.error;
    ASSERT_EQ(got.outcome.untagged.size(), 2u);
    auto items = fetch_items(got.outcome.untagged[0]);
    ASSERT_TRUE(items);
    const Token* body = items->find("BODY[]");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text.size(), 8 * MiB);
}

// A message of exactly 64 MiB is read; one byte more is refused on its announcement as too
// large, before a byte of it comes, also where the answer would still have had room for it.
TEST(ImapReader, AMessageOfTheLargestSizeIsReadAndOneByteMoreIsTooLarge) {
    const std::string mib(MiB, 'm');
    auto got = run({{"* 1 FETCH (UID 7 BODY[] {67108864}\r\n", 1}, {mib, 64}, {")\r\na1 OK done\r\n", 1}});
    ASSERT_TRUE(got.outcome.ok) << got.outcome.error;
    EXPECT_FALSE(got.outcome.too_large);
    ASSERT_EQ(got.outcome.untagged.size(), 1u);
    auto items = fetch_items(got.outcome.untagged[0]);
    ASSERT_TRUE(items && items->find("BODY[]"));
    EXPECT_EQ(items->find("BODY[]")->text.size(), 64 * MiB);

    got = run({{"* 1 FETCH (UID 7 BODY[] {67108865}\r\n", 1}, {mib, 65}, {")\r\na1 OK done\r\n", 1}});
    EXPECT_FALSE(got.outcome.ok);
    EXPECT_TRUE(got.outcome.too_large);
    EXPECT_EQ(got.outcome.error, "parse: an answer of more than 71303168 bytes");
    EXPECT_LT(got.served, 4096u);
}
