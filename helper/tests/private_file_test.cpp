// Private files: owner-only from creation, replaced whole, and failures reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/private_file.hpp"

namespace fs = std::filesystem;

namespace {
// Saves files through save_file_private, then reads them back and looks at their mode and at the
// folder around them. Each saving test works in its own TempDir, and counting the entries there
// reveals any temporary file left behind. The last test touches no disk: it checks which names
// private_temp_target recognises as temporary and which target it finds in them.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Can only be built while a test is running, because the path takes in the current test's name. It
// clears leftovers but does not create the folder.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("private-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::remove_all(path); }
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(PrivateFile, IsOwnerOnlyWhateverTheUmaskAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto target = dir.path / "deep/er/tokens.json";
    // With no umask at all, only a mode set by the saver itself can keep others out. The mask
    // belongs to the whole process, so it is restored before the first ASSERT, which could leave
    // the test early.
    mode_t old = ::umask(0);
    auto failure = core::save_file_private(target, "[]");
    ::umask(0277);  // would leave only read permission to the owner
    // Mask 0277 would cut 0600 down to 0400, so the mode check below also proves that the saver
    // does not depend on the mask.
    auto again = core::save_file_private(target, "[\"x\"]");
    ::umask(old);
    ASSERT_FALSE(failure);
    ASSERT_FALSE(again);
    EXPECT_EQ(slurp(target), "[\"x\"]");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(PrivateFile, AFailureIsReportedAndKeepsTheOldContent) {
    TempDir dir;
    fs::create_directories(dir.path);
    auto target = dir.path / "data.json";
    std::ofstream(target) << "old";
    fs::create_directory(dir.path / "blocked.json");  // a folder cannot be replaced by a file
    auto failure = core::save_file_private(dir.path / "blocked.json", "new");
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("blocked.json"), std::string::npos);
    EXPECT_EQ(slurp(target), "old");
    // Only data.json and blocked.json remain, so the failed save removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);

    std::ofstream(dir.path / "file") << "x";
    // The parent here is a regular file, so no folder can be made at that path.
    EXPECT_TRUE(core::save_file_private(dir.path / "file/below.json", "new"));
}

TEST(PrivateFile, ConcurrentWritersNeverMixTheirBytes) {
    TempDir dir;
    auto target = dir.path / "shared.json";
    // Different letters and lengths make any mixture or cut-off copy unequal to both.
    std::string a(200000, 'a'), b(300000, 'b');
    std::thread one([&] {
        for (int i = 0; i < 50; ++i) ASSERT_FALSE(core::save_file_private(target, a));
    });
    std::thread two([&] {
        for (int i = 0; i < 50; ++i) ASSERT_FALSE(core::save_file_private(target, b));
    });
    one.join();
    two.join();
    auto text = slurp(target);
    EXPECT_TRUE(text == a || text == b);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(PrivateFile, OnlyTheWritersOwnTemporaryNamesAreKnownAsSuch) {
    using Target = std::optional<std::string_view>;
    EXPECT_EQ(core::private_temp_target(".abcdefgh.json.0123456789ab.tmp"), Target("abcdefgh.json"));
    EXPECT_EQ(core::private_temp_target(".x.0123456789ab.tmp"), Target("x"));
    // Each name breaks one part of the pattern, for example a missing leading dot, capitals or
    // eleven characters in the suffix, a trailing '~', or an empty target.
    for (const char* other : {"abcdefgh.json.0123456789ab.tmp", ".abcdefgh.json.0123456789AB.tmp",
                              ".abcdefgh.json.0123456789a.tmp", ".abcdefgh.json0123456789ab.tmp",
                              ".abcdefgh.json.0123456789ab.tmp~", "..0123456789ab.tmp", ".leftover.tmp", ".abcdefgh.tmp"})
        EXPECT_EQ(core::private_temp_target(other), std::nullopt) << other;
}
