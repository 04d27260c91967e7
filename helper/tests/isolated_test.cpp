// The Isolated mode's files: the start preference, guest images and the status record.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "isolated/isolated.hpp"

// POSIX leaves this declaration to the program. The spawn in the last test passes it on, so the
// child gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

class Isolated : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart, and leftovers under the same name are
    // cleared first. XDG_CONFIG_HOME then points into this folder, which keeps the tests off the
    // user's own settings.
    void SetUp() override {
        root = fs::temp_directory_path() / ("isolated-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ::unsetenv("QUOR_GUEST");
        // Spelled out here and not asked of the code under test, so a changed location makes the
        // tests fail.
        own = root / "quor-helper" / "isolated";
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("QUOR_GUEST");
        fs::remove_all(root);
    }
    // Makes missing parents and replaces any earlier text, so a loop can rewrite one file case
    // after case.
    void put(const fs::path& p, std::string_view text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void image(const fs::path& folder) {
        for (auto name : {"disk.img", "vmlinuz", "initrd.img"}) put(folder / name, "x");
    }
    std::string content(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root, own;
};

TEST_F(Isolated, StartModeIsIsolatedOnlyForThatExactText) {
    // No preference file exists yet, which must read as "connected".
    EXPECT_EQ(isolated::start_mode(), "connected");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"start":"isolated"})", "isolated"},
        {R"({"start":"Isolated"})", "connected"},
        {R"({"start":true})", "connected"},
        {R"({"other":"isolated"})", "connected"},
        {R"(["isolated"])", "connected"},
        {"not json", "connected"},
        {"", "connected"},
    };
    for (auto [text, mode] : cases) {
        put(isolated::prefs_file(), text);
        EXPECT_EQ(isolated::start_mode(), mode) << text;
    }
}

TEST_F(Isolated, SavedPreferenceIsTheCompactObjectAndReadsBack) {
    // A true result means the save failed, so ASSERT_FALSE here asks for success.
    ASSERT_FALSE(isolated::save_start_mode("isolated"));
    EXPECT_EQ(content(own / "prefs.json"), R"({"start":"isolated"})");
    EXPECT_EQ(isolated::start_mode(), "isolated");
    ASSERT_FALSE(isolated::save_start_mode("connected"));
    EXPECT_EQ(content(own / "prefs.json"), R"({"start":"connected"})");

    fs::remove_all(own);
    // A plain file in the folder's place makes the save fail even for root, whom permission bits
    // would not stop.
    put(own, "a file where the folder should be");
    EXPECT_TRUE(isolated::save_start_mode("isolated"));
}

TEST_F(Isolated, ImagesNeedAllThreeRegularFilesAndQuorGuestFallsBackToBase) {
    // Two of the three files: the record calls the guest made and gives the disk's 5 bytes, yet
    // reports no image.
    put(isolated::guest_dir() / "disk.img", "12345");
    put(isolated::guest_dir() / "vmlinuz", "k");
    EXPECT_FALSE(isolated::has_image(isolated::guest_dir()));
    auto record = isolated::status_json();
    EXPECT_EQ(record["image"], false);
    EXPECT_EQ(record["made"], true);
    EXPECT_EQ(record["disk"], 5);

    fs::create_directories(root / "named" / "initrd.img");  // a folder, not a file
    put(root / "named" / "disk.img", "x");
    put(root / "named" / "vmlinuz", "x");
    ::setenv("QUOR_GUEST", (root / "named").c_str(), 1);
    // The named folder is incomplete and own/base has no full image yet, so there is nothing to
    // fall back to.
    EXPECT_FALSE(isolated::base());
    image(own / "base");
    EXPECT_EQ(isolated::base(), own / "base");
    EXPECT_EQ(isolated::status_json()["image"], true);

    image(root / "good");
    ::setenv("QUOR_GUEST", (root / "good").c_str(), 1);
    // A complete named folder wins, although the one in own/base is still there.
    EXPECT_EQ(isolated::base(), root / "good");
}

TEST_F(Isolated, StatusRecordOfThisBuild) {
    put(isolated::prefs_file(), R"({"start":"isolated"})");
    // Compared as text, so a renamed, added or reordered key fails too. The start value comes from
    // the file just written.
    EXPECT_EQ(isolated::status_json().dump(),
              R"({"arch":"x86_64","blocker":"linux-later","disk":null,"download":null,"error":null,"got":null,)"
              R"("image":false,"made":false,"phase":"off","port":47021,"seconds":null,"start":"isolated"})");
    // The refusal is the same text as the record's blocker, and the phase stays "off" afterwards.
    EXPECT_EQ(isolated::start(), "linux-later");
    EXPECT_EQ(isolated::status_json()["phase"], "off");
}

TEST_F(Isolated, StopEndsAHeldGuestAndReturnsOnceItIsCollected) {
    isolated::stop();  // nothing held: returns at once
    pid_t pid = 0;
    // Writable arrays, because argv takes char* and a string literal is const.
    char sleep[] = "sleep";
    char forever[] = "1000";
    char* argv[] = {sleep, forever, nullptr};
    ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    // Held before the runner starts, so guest_ended() cannot come ahead of the hold.
    isolated::hold_guest(pid);
    std::thread runner([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Told only after waitpid has returned, so once stop() has heard of the end the process is
        // already collected.
        isolated::guest_ended();
    });
    auto began = std::chrono::steady_clock::now();
    isolated::stop();
    runner.join();
    // The child would sleep 1000 seconds by itself, so a return within five means stop() ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // Signal 0 only asks whether the process exists. An uncollected zombie would still answer 0,
    // so -1 shows it was reaped as well as ended.
    EXPECT_EQ(::kill(pid, 0), -1);
}
