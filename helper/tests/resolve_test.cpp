// The home-path gate: what it lets through, what it refuses, and links that leave home.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/paths.hpp"

namespace fs = std::filesystem;

class Resolve : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = fs::temp_directory_path() / ("resolve-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "home/user/notes");
        fs::create_directories(base / "home/user2");
        fs::create_directories(base / "outside");
        std::ofstream(base / "home/user/notes.md") << "n";
        std::ofstream(base / "home/user/notes/a.txt") << "a";
        std::ofstream(base / "outside/secret") << "s";
        std::ofstream(base / "home/user2/x") << "x";
        fs::create_symlink(base / "outside/secret", base / "home/user/leak");
        fs::create_symlink(base / "outside", base / "home/user/outdir");
        fs::create_symlink(base / "home/user/notes/a.txt", base / "home/user/alias");
        fs::create_symlink(base / "home/user", base / "homelink");
        root = fs::canonical(base);
        home = root / "home/user";
    }
    void TearDown() override { fs::remove_all(root); }

    std::string read(std::string_view input) { return show(core::resolve(home, input, true)); }
    std::string write(std::string_view input) { return show(core::resolve(home, input, false)); }
    std::string show(const std::optional<core::HomePlace>& place) {
        if (!place) return "refused";
        auto& p = place->path();
        EXPECT_EQ(place->name(), p == "/" ? "." : p.filename().native());
        if (p == home) return "~";
        auto h = home.native() + "/";
        if (p.native().starts_with(h)) return "~/" + p.native().substr(h.size());
        return p.native();
    }

    fs::path root, home;
};

TEST_F(Resolve, ReadingAcceptsHomeFormsAndRefusesEverythingElse) {
    struct Case {
        std::string input, want;
    } cases[] = {
        {"~", "~"},
        {"~/", "~"},
        {"~//\\/", "~"},
        {"", "~"},
        {"  ~/notes.md \t", "~/notes.md"},
        {"\u00a0~/notes.md\u3000", "~/notes.md"},
        {"~notes.md", "~/notes.md"},
        {"~//notes/a.txt", "~/notes/a.txt"},
        {"~\\notes/a.txt", "~/notes/a.txt"},
        {"notes.md", "~/notes.md"},
        {"./notes//./a.txt", "~/notes/a.txt"},
        {"notes/../notes.md", "refused"},
        {"../user/notes.md", "refused"},
        {"~/..", "refused"},
        {"missing.md", "refused"},
        {"/etc/hosts", "refused"},
        {"leak", "refused"},            // a link inside home pointing out of it
        {"outdir/secret", "refused"},   // a folder link pointing out of home
        {"alias", "~/notes/a.txt"},     // a link to another place in home answers its target
        {"notes\\a.txt", "refused"},    // a backslash elsewhere is an ordinary character
        {std::string("notes.md\0/x", 11), "refused"},
    };
    for (auto& c : cases) EXPECT_EQ(read(c.input), c.want) << "input: " << c.input;
}

TEST_F(Resolve, AbsolutePathsAreComparedWithTheCanonicalHome) {
    EXPECT_EQ(read(home.native() + "/notes.md"), "~/notes.md");
    EXPECT_EQ(read((root / "home/user2/x").native()), "refused");  // a sibling sharing the prefix
    EXPECT_EQ(read(home.native() + "/../user/notes.md"), "refused");
    // A home reached through a link still resolves against the canonical folder.
    EXPECT_EQ(read((root / "homelink/notes.md").native()), "~/notes.md");
}

TEST_F(Resolve, WritingResolvesOnlyTheFolder) {
    EXPECT_EQ(write("~/new.txt"), "~/new.txt");
    EXPECT_EQ(write("notes/new.txt"), "~/notes/new.txt");
    EXPECT_EQ(write("nofolder/new.txt"), "refused");
    EXPECT_EQ(write("~"), "~");  // home itself passes; the caller finds it is a folder
    EXPECT_EQ(write("leak"), "~/leak");  // the last name is never followed by the gate
    EXPECT_EQ(write("outdir/new.txt"), "refused");
    EXPECT_EQ(write("/etc/new.txt"), "refused");
    EXPECT_EQ(write("/"), "refused");
    EXPECT_EQ(write("~/notes/../x"), "refused");
}

TEST_F(Resolve, APlaceIsHeldThroughItsFolderAndNeverThroughALink) {
    auto place = core::resolve(home, "notes/a.txt", true);
    ASSERT_TRUE(place);
    struct stat held, there;
    ASSERT_EQ(::fstat(place->folder(), &held), 0);
    ASSERT_EQ(::stat((home / "notes").c_str(), &there), 0);
    EXPECT_EQ(held.st_ino, there.st_ino);
    EXPECT_TRUE(place->open(O_RDONLY));

    // A link swapped into the place's own name after the gate is never followed.
    fs::rename(home / "notes/a.txt", home / "notes/b.txt");
    fs::create_symlink(root / "outside/secret", home / "notes/a.txt");
    EXPECT_FALSE(place->open(O_RDONLY));
    EXPECT_EQ(errno, ELOOP);
    struct stat st;
    ASSERT_TRUE(place->stat(st, false));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A fresh pass through the gate sees the link and where it leads.
    EXPECT_EQ(read("notes/a.txt"), "refused");
}

TEST_F(Resolve, AChildIsOneNameInsideAFolderPlace) {
    auto notes = core::resolve(home, "notes", true);
    ASSERT_TRUE(notes);
    auto child = notes->child("a.txt");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->path(), home / "notes/a.txt");
    EXPECT_TRUE(child->open(O_RDONLY));
    for (auto bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(notes->child(bad)) << bad;
    EXPECT_FALSE(core::resolve(home, "notes.md", true)->child("x"));  // a file has no children
    EXPECT_FALSE(core::resolve(home, "outdir", false)->child("secret"));  // a link is not entered
}

TEST(ConfigDir, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/x", 1);
    EXPECT_EQ(core::config_dir(), "/tmp/x/quor-helper");
    ::setenv("XDG_CONFIG_HOME", "rel", 1);
    EXPECT_EQ(core::config_dir(), "/home/u/.config/quor-helper");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(core::config_dir(), "/home/u/.config/quor-helper");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(core::config_dir(), ".config/quor-helper");
}
