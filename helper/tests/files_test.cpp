// The home file helpers: the home form of paths, listing order, reading and saving.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "files/limits.hpp"
#include "files/listing.hpp"
#include "files/read.hpp"
#include "files/save.hpp"
#include "files/tilde.hpp"

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = fs::temp_directory_path() / ("files-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "home");
        root = fs::canonical(base);
        home = root / "home";
    }
    void TearDown() override { fs::remove_all(root); }

    void put(const fs::path& p, std::string_view text, mode_t mode = 0644) {
        std::ofstream(p, std::ios::binary) << text;
        ::chmod(p.c_str(), mode);
    }
    std::string content(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A place in home by the gate's writing mode, which lets a missing last name through.
    core::HomePlace at(const std::string& name) { return *core::resolve(home, name, false); }
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root, home;
};

TEST_F(Files, TildeShowsHomeFormsAndLeavesOtherPathsWhole) {
    EXPECT_EQ(files::tilde(home, home), "~");
    EXPECT_EQ(files::tilde(home, home / "notes.md"), "~/notes.md");
    EXPECT_EQ(files::tilde(home, home / "a/b c"), "~/a/b c");
    EXPECT_EQ(files::tilde(home, root / "home2/x"), (root / "home2/x").native());  // a sibling sharing the prefix
    EXPECT_EQ(files::tilde(home, "/etc/hosts"), "/etc/hosts");
    EXPECT_EQ(files::tilde(home, home / "bad\xff"), "~/bad\xef\xbf\xbd");
    // A backslash is part of a Linux file name; making it a "/" would name another file.
    EXPECT_EQ(files::tilde(home, home / "a\\b"), "~/a\\b");
    EXPECT_EQ(files::tilde("/", "/etc"), "~/etc");
}

TEST_F(Files, ListingPutsFoldersFirstThenLowerCasedNames) {
    put(home / "Zeta", "zz");
    put(home / "Beta", "b");
    fs::create_directory(home / "alpha");
    fs::create_directory(home / "Omega");
    put(home / "beta", "");        // equal to Beta once lower-cased: listing order decides
    put(home / "zet", "");         // a prefix sorts first
    put(home / ".hidden", "");
    put(home / "\xc3\x84rger", "");  // Ärger: ä sorts after every ASCII letter
    fs::create_directory_symlink(home / "alpha", home / "link-to-folder");
    fs::create_symlink(home / "missing", home / "broken");
    put(home / "bad\xff", "");

    auto entries = files::list_folder(at("~"));
    ASSERT_TRUE(entries);
    files::sort_entries(*entries);
    std::vector<std::string> order;
    for (auto& e : *entries) order.push_back(e.name);
    std::vector<std::string> files_only(order.begin() + 3, order.end());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"alpha", "link-to-folder", "Omega"}));
    // Beta and beta keep the listing's order between them, whichever it is.
    auto b1 = std::find(files_only.begin(), files_only.end(), "Beta");
    auto b2 = std::find(files_only.begin(), files_only.end(), "beta");
    ASSERT_NE(b1, files_only.end());
    ASSERT_NE(b2, files_only.end());
    EXPECT_EQ(std::abs(b1 - b2), 1);
    std::erase(files_only, "beta");
    EXPECT_EQ(files_only, (std::vector<std::string>{".hidden", "bad\xef\xbf\xbd", "Beta", "zet", "Zeta", "\xc3\x84rger"}));

    auto find = [&](const std::string& name) {
        return *std::find_if(entries->begin(), entries->end(), [&](auto& e) { return e.name == name; });
    };
    EXPECT_TRUE(find("link-to-folder").dir);
    EXPECT_TRUE(find(".hidden").hidden);
    EXPECT_FALSE(find("Zeta").hidden);
    EXPECT_EQ(find("Zeta").size, 2u);
    EXPECT_GT(find("Zeta").mtime, 1700000000u);
}

// The first entries of a listing, found while examining only those kept, are the first
// entries of the whole listing sorted: long names that share their first bytes, names equal
// but for case, a name that begins another, links and folders included.
TEST_F(Files, FirstEntriesAreTheWholeSortedListingsFirst) {
    std::string common = "a-long-shared-beginning-";  // past the first sixteen bytes
    for (auto name : {common + "b", common + "B", common + "a", common, common + "ab", std::string("short"),
                      std::string("Short"), std::string("sixteen-bytes-ab"), std::string("sixteen-bytes-aB"),
                      std::string("sixteen-bytes-a"), std::string("\xc3\x84-umlaut")})
        put(home / name, name);
    fs::create_directory(home / (common + "folder"));
    fs::create_directory(home / "Folder");
    fs::create_directory_symlink(home / "Folder", home / "link-to-folder");
    fs::create_symlink(home / "missing", home / "broken");

    auto whole = files::list_folder(at("~"));
    ASSERT_TRUE(whole);
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    {
        auto copy = *whole;
        std::stable_sort(copy.begin(), copy.end(), [](const files::Entry& a, const files::Entry& b) {
            if (a.dir != b.dir) return a.dir;
            return core::lower_case(a.name) < core::lower_case(b.name);
        });
        for (auto& e : copy) expected.emplace_back(e.name, e.size);
    }
    auto names = [](const std::vector<files::Entry>& entries) {
        std::vector<std::pair<std::string, std::uint64_t>> out;
        for (auto& e : entries) out.emplace_back(e.name, e.size);
        return out;
    };
    files::sort_entries(*whole);
    EXPECT_EQ(names(*whole), expected);
    EXPECT_EQ(names(*files::first_entries(at("~"), 100)), expected);
    EXPECT_EQ(names(*files::first_entries(at("~"), 5)), decltype(expected)(expected.begin(), expected.begin() + 5));
    EXPECT_FALSE(files::first_entries(at("short"), 5));
}

TEST_F(Files, ListingGivesZeroForTimesBefore1970AndNothingForAFile) {
    put(home / "old", "");
    struct timespec times[2] = {{-100, 0}, {-100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / "old").c_str(), times, 0), 0);
    auto entries = files::list_folder(at("~"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].mtime, 0u);
    EXPECT_FALSE(files::list_folder(at("old")));
    EXPECT_TRUE(files::list_folder(at("empty-not-there")) == std::nullopt);
    fs::create_directory(home / "empty");
    EXPECT_TRUE(files::list_folder(at("empty"))->empty());
}

TEST_F(Files, ReadingChecksInOrderAndNeverWaitsOnAPipe) {
    put(home / "exact", std::string(files::kTextLimit, 'a'));
    put(home / "over", std::string(files::kTextLimit + 1, 'a'));
    put(home / "latin1", "caf\xe9");
    put(home / "ok", "h\xc3\xa9llo");
    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
    fs::create_directory(home / "folder");

    using files::ReadOutcome;
    EXPECT_EQ(files::read_text(at("exact")).outcome, ReadOutcome::text);
    EXPECT_EQ(files::read_text(at("exact")).text.size(), files::kTextLimit);
    EXPECT_EQ(files::read_text(at("over")).outcome, ReadOutcome::too_large);
    EXPECT_EQ(files::read_text(at("latin1")).outcome, ReadOutcome::not_text);
    EXPECT_EQ(files::read_text(at("folder")).outcome, ReadOutcome::is_folder);
    EXPECT_EQ(files::read_text(at("gone")).outcome, ReadOutcome::no_such_file);
    EXPECT_EQ(files::read_text(at("pipe")).outcome, ReadOutcome::cant_read);
    auto ok = files::read_text(at("ok"));
    EXPECT_EQ(ok.outcome, ReadOutcome::text);
    EXPECT_EQ(ok.text, "h\xc3\xa9llo");
}

// A read's buffer is what the file needs, not the most any file may have: agents read
// many small files, and each text is held until its reply is written.
TEST_F(Files, ReadingHoldsNoMoreThanTheFileNeeds) {
    put(home / "small", "tiny");
    put(home / "empty", "");
    auto small = files::read_text(at("small"));
    EXPECT_EQ(small.text, "tiny");
    EXPECT_LT(small.text.capacity(), 64u);
    EXPECT_LT(files::read_text(at("empty")).text.capacity(), 64u);

    // A file whose size says nothing (the kernel's own files say 0) is still read whole.
    auto status = core::resolve(fs::canonical("/proc/self"), "status", true);
    ASSERT_TRUE(status);
    auto read = files::read_text(*status);
    EXPECT_EQ(read.outcome, files::ReadOutcome::text);
    EXPECT_NE(read.text.find("VmRSS:"), std::string::npos);
}

TEST_F(Files, SavingNeverWidensPermissionsNorCarriesExecuteBits) {
    put(home / "private", "old", 0600);
    put(home / "script", "#!/bin/sh\n", 0755);
    put(home / "shared", "old", 0664);
    mode_t old_mask = ::umask(022);
    EXPECT_EQ(files::save_text(at("private"), "new"), files::SaveOutcome::saved);
    EXPECT_EQ(files::save_text(at("script"), "#!/bin/sh\necho\n"), files::SaveOutcome::saved);
    EXPECT_EQ(files::save_text(at("shared"), "new"), files::SaveOutcome::saved);
    EXPECT_EQ(files::save_text(at("fresh"), "new"), files::SaveOutcome::saved);
    ::umask(old_mask);
    auto mode = [&](const char* name) { return fs::status(home / name).permissions() & fs::perms::all; };
    EXPECT_EQ(mode("private"), fs::perms(0600));
    EXPECT_EQ(mode("script"), fs::perms(0644));
    EXPECT_EQ(mode("shared"), fs::perms(0644));  // the mask still applies
    EXPECT_EQ(mode("fresh"), fs::perms(0644));
    EXPECT_EQ(content(home / "private"), "new");
    EXPECT_EQ(names(home), (std::vector<std::string>{"fresh", "private", "script", "shared"}));  // no leftovers
}

TEST_F(Files, SavingReplacesALinkAndNeverWritesThroughOne) {
    fs::create_directories(root / "outside");
    put(root / "outside/target", "untouched");
    fs::create_symlink(root / "outside/target", home / "link");
    EXPECT_EQ(files::save_text(at("link"), "mine"), files::SaveOutcome::saved);
    EXPECT_FALSE(fs::is_symlink(home / "link"));
    EXPECT_EQ(content(home / "link"), "mine");
    EXPECT_EQ(content(root / "outside/target"), "untouched");

    // The old fixed temporary name planted as a link changes nothing either.
    fs::create_symlink(root / "outside/target", home / ".notes.quor-tmp");
    EXPECT_EQ(files::save_text(at("notes"), "text"), files::SaveOutcome::saved);
    EXPECT_EQ(content(root / "outside/target"), "untouched");
    EXPECT_EQ(content(home / "notes"), "text");
}

TEST_F(Files, SavingRefusesFoldersAndReportsWhatCannotBeWritten) {
    fs::create_directory(home / "folder");
    fs::create_directory_symlink(home / "folder", home / "folder-link");
    EXPECT_EQ(files::save_text(at("folder"), "x"), files::SaveOutcome::is_folder);
    EXPECT_EQ(files::save_text(at("folder-link"), "x"), files::SaveOutcome::is_folder);
    // A name longer than a name may be: its temporary sibling is made, the rename fails,
    // and the sibling goes again.
    EXPECT_EQ(files::save_text(at(std::string(256, 'n')), "x"), files::SaveOutcome::cant_write);
    // A folder removed after the gate passed it.
    fs::create_directory(home / "gone");
    auto in_gone = at("gone/x");
    fs::remove(home / "gone");
    EXPECT_EQ(files::save_text(in_gone, "x"), files::SaveOutcome::cant_write);
    EXPECT_EQ(names(home), (std::vector<std::string>{"folder", "folder-link"}));
}

TEST_F(Files, ConcurrentSavesOfOneFileNeverMix) {
    const std::string a(600000, 'a'), b(400000, 'b');
    for (int round = 0; round < 20; ++round) {
        std::thread one([&] { files::save_text(at("doc"), a); });
        std::thread two([&] { files::save_text(at("doc"), b); });
        one.join();
        two.join();
        auto text = content(home / "doc");
        EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
    }
    EXPECT_EQ(names(home), (std::vector<std::string>{"doc"}));
}

TEST_F(Files, PlacesSwappedForLinksAfterTheGateNeverLeadOutOfHome) {
    fs::create_directories(home / "d");
    fs::create_directories(root / "away");
    put(home / "d/secret", "inside");
    put(root / "away/secret", "away");
    put(root / "away/away-only", "");
    auto file = core::resolve(home, "d/secret", true);
    auto folder = core::resolve(home, "d", true);
    auto target = core::resolve(home, "d/new", false);
    ASSERT_TRUE(file && folder && target);

    // Another process moves the folder aside and puts a link out of home in its place.
    fs::rename(home / "d", home / "d-aside");
    fs::create_directory_symlink(root / "away", home / "d");
    EXPECT_EQ(files::read_text(*file).text, "inside");  // the file that was checked
    EXPECT_FALSE(files::list_folder(*folder));          // the link in its own place is not followed
    EXPECT_EQ(files::save_text(*target, "saved"), files::SaveOutcome::saved);
    EXPECT_EQ(content(home / "d-aside/new"), "saved");  // inside the folder that was checked
    EXPECT_EQ(names(root / "away"), (std::vector<std::string>{"away-only", "secret"}));

    // The file's own name swapped for a link: read as missing, replaced by a save.
    auto again = core::resolve(home, "d-aside/secret", true);
    ASSERT_TRUE(again);
    fs::rename(home / "d-aside/secret", home / "d-aside/secret-aside");
    fs::create_symlink(root / "away/secret", home / "d-aside/secret");
    EXPECT_EQ(files::read_text(*again).outcome, files::ReadOutcome::no_such_file);
    EXPECT_EQ(files::save_text(*again, "mine"), files::SaveOutcome::saved);
    EXPECT_EQ(content(root / "away/secret"), "away");
    EXPECT_FALSE(fs::is_symlink(home / "d-aside/secret"));
}
