// The process kit: what a started program gets, how its output and time limit are
// handled, how long-lived children are stopped and reaped, and which programs that ship
// with the helper it runs, and how.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/code_file.hpp"
#include "core/process.hpp"
#include "core/spawn.hpp"

using namespace std::chrono_literals;
using core::Command;
using core::Ran;

namespace {

Command sh(const std::string& script) { return Command{{"sh", "-c", script}, std::nullopt, {}}; }

// Whether the process is gone or only a zombie waiting for someone else's reaping.
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A folder of its own (mode 0700) under the temporary folder, removed with it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string name = (std::filesystem::temp_directory_path() / "quor-kit-XXXXXX").string();
        path = ::mkdtemp(name.data()) ? name : "";
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path put(const std::string& name, const std::string& text, mode_t mode) const {
        auto file = path / name;
        std::ofstream(file) << text;
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
        return file;
    }
};

// The bytes of a file, to copy a program.
std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool eventually(const std::function<bool()>& test) {
    for (int i = 0; i < 500; ++i) {
        if (test()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(Run, CapturesBothStreamsAndTheExit) {
    auto ran = core::run(sh("printf out; printf err >&2; exit 3"), 10s);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_EQ(ran.out, "out");
    EXPECT_EQ(ran.err, "err");
    EXPECT_EQ(ran.exit.text(), "exit status: 3");
    EXPECT_FALSE(ran.exit.success());
}

TEST(Run, MissingProgramIsNotStartedWithTheSystemsWords) {
    auto ran = core::run(Command{{"quor-no-such-program"}, std::nullopt, {}}, 10s);
    EXPECT_EQ(ran.outcome, Ran::Outcome::not_started);
    EXPECT_EQ(ran.error, ENOENT);
    EXPECT_EQ(core::os_error(ran.error), "No such file or directory (os error 2)");
}

TEST(Run, GetsTheNullDeviceAsInputAndOnlyTheThreeStandardDescriptors) {
    // A descriptor the helper left open without close-on-exec must not reach the child.
    // (The listing itself holds one descriptor of the shell's, numbered 3.)
    int opened = ::open("/dev/null", O_RDONLY);
    int stray = ::dup2(opened, 40);
    ::close(opened);
    ASSERT_EQ(stray, 40);
    auto ran = core::run(sh("cat; for f in /proc/$$/fd/*; do echo ${f##*/}; done"), 10s);
    ::close(stray);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_EQ(ran.out, "0\n1\n2\n3\n");
}

TEST(Run, SignalsTheHelperIgnoresAreAtTheirDefaultInTheChild) {
    auto old = ::signal(SIGINT, SIG_IGN);
    auto ran = core::run(sh("kill -INT $$; echo survived"), 10s);
    ::signal(SIGINT, old);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_EQ(ran.exit.text(), "signal: 2 (SIGINT)");
    EXPECT_EQ(ran.out, "");
}

TEST(Run, EnvironmentAndWorkingFolderAreTheCallers) {
    auto cmd = sh("echo \"$QUOR_KIT_TEST\"; pwd");
    cmd.env = core::environment_with({"QUOR_KIT_TEST=yes"});
    cmd.cwd = "/";
    auto ran = core::run(cmd, 10s);
    EXPECT_EQ(ran.out, "yes\n/\n");
}

TEST(Run, KillsAProgramPastItsLimitWithWhatItStarted) {
    auto start = std::chrono::steady_clock::now();
    auto ran = core::run(sh("sleep 60 & echo $!; wait"), 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ran.outcome, Ran::Outcome::timed_out);
    EXPECT_GE(took, 300ms);  // never before the limit
    EXPECT_LT(took, 30s);
    pid_t sleeper = std::stoi(ran.out);
    EXPECT_TRUE(eventually([&] { return gone(sleeper); }));
}

TEST(Run, AProgramThatEndsButLeavesItsOutputHeldCountsAsEndedAtTheLimit) {
    auto ran = core::run(sh("sleep 60 & echo $!"), 300ms);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_TRUE(ran.exit.success());
    pid_t sleeper = std::stoi(ran.out);
    EXPECT_TRUE(eventually([&] { return gone(sleeper); }));
}

TEST(Run, KeepsAtMostTheCaptureLimitAndNeverBlocksTheWriter) {
    auto ran = core::run(sh("head -c 6000000 /dev/zero; echo done >&2"), 30s);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_EQ(ran.out.size(), core::kCaptureLimit);
    EXPECT_EQ(ran.err, "done\n");
}

TEST(Run, WithoutCaptureTheOutputGoesNowhere) {
    auto ran = core::run(sh("echo lost"), 10s, core::Output::null);
    ASSERT_EQ(ran.outcome, Ran::Outcome::ended);
    EXPECT_EQ(ran.out, "");
}

TEST(ExitText, ReadsLikeTheSystemsOwnWords) {
    EXPECT_EQ((core::Exit{false, 0, false}).text(), "exit status: 0");
    EXPECT_EQ((core::Exit{true, 9, false}).text(), "signal: 9 (SIGKILL)");
    EXPECT_EQ((core::Exit{true, 11, true}).text(), "signal: 11 (SIGSEGV) (core dumped)");
}

TEST(Child, StopsWithAHangUp) {
    auto child = core::Child::start(Command{{"sleep", "60"}, std::nullopt, {}}, {core::Output::null, {}, true});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->running());
    auto exit = child->stop(5s);
    EXPECT_EQ(exit.text(), "signal: 1 (SIGHUP)");
    EXPECT_FALSE(child->running());
    EXPECT_FALSE(child->signal(SIGTERM));
}

TEST(Child, StopKillsWhatIgnoresTheHangUpAfterTheGrace) {
    auto child = core::Child::start(sh("trap '' HUP; sleep 60 & echo $! > /dev/null; wait"),
                                    {core::Output::null, {}, true});
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(100ms);  // let the shell set its trap
    auto exit = child->stop(200ms);
    EXPECT_EQ(exit.text(), "signal: 9 (SIGKILL)");
}

TEST(Child, WritesItsOutputToTheLogFileOnlyItsOwnerReads) {
    auto log = std::filesystem::temp_directory_path() / ("quor-kit-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    auto child = core::Child::start(sh("echo hello; echo oops >&2"), {core::Output::null, log, false});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->wait().success());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "hello\noops\n");
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove(log);
}

TEST(Child, IsReapedWhenNobodyHoldsIt) {
    auto pid = core::start_detached({"true"});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid)); }));
}

TEST(Child, WaitForGivesUpAtItsLimit) {
    auto child = core::Child::start(Command{{"sleep", "60"}, std::nullopt, {}}, {core::Output::null, {}, false});
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->wait_for(50ms));
    EXPECT_TRUE(child->signal(SIGKILL));
    EXPECT_EQ(child->wait().text(), "signal: 9 (SIGKILL)");
}

TEST(Child, AMissingProgramGivesItsErrorNumber) {
    int error = 0;
    EXPECT_FALSE(core::Child::start(Command{{"quor-no-such-program"}, std::nullopt, {}}, {}, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(CodeFile, OpensOnlyAFileThatOnlyThisUserOrRootCanHaveChanged) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const Folder&)> place;
        int error;  // 0: opened
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"fit", [](const Folder& f) { return f.put("prog", "x", 0755); }, 0},
        {"writable by the group", [](const Folder& f) { return f.put("prog", "x", 0775); }, EACCES},
        {"writable by others", [](const Folder& f) { return f.put("prog", "x", 0757); }, EACCES},
        {"a link to a fit file",
         [](const Folder& f) {
             std::filesystem::create_symlink(f.put("real", "x", 0755), f.path / "prog");
             return f.path / "prog";
         },
         EACCES},
        {"a folder",
         [](const Folder& f) {
             std::filesystem::create_directory(f.path / "prog");
             return f.path / "prog";
         },
         EACCES},
        {"in a folder others can write",
         [](const Folder& f) {
             std::filesystem::permissions(f.path, static_cast<std::filesystem::perms>(0777));
             return f.put("prog", "x", 0755);
         },
         EACCES},
        {"missing", [](const Folder& f) { return f.path / "prog"; }, ENOENT},
        // Only root can give a file away; for anyone else the row is the fit one again.
        {"another user's",
         [](const Folder& f) {
             auto file = f.put("prog", "x", 0755);
             if (::geteuid() == 0 && ::chown(file.c_str(), 65534, 65534) != 0) return std::filesystem::path();
             return file;
         },
         root ? EACCES : 0},
    };
    for (const auto& c : cases) {
        Folder folder;
        ASSERT_FALSE(folder.path.empty());
        int error = 0;
        auto opened = core::open_code_file(c.place(folder), &error);
        EXPECT_EQ(opened.has_value(), c.error == 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(Child, AShippedProgramRunsFromTheFileThatWasChecked) {
    // Whatever takes its name between the check and the start is not what runs: a program
    // (straight from its descriptor) and a script (whose interpreter reads it through one).
    const std::pair<std::string, std::string> kinds[] = {
        {"/bin/true", "/bin/false"},
        {"#!/bin/sh\nexit 0\n", "#!/bin/sh\nexit 1\n"},
    };
    for (const auto& [checked, swapped] : kinds) {
        Folder folder;
        auto contents = [](const std::string& kind) { return kind[0] == '#' ? kind : file_bytes(kind); };
        auto prog = folder.put("prog", contents(checked), 0755);
        auto other = folder.put("other", contents(swapped), 0755);
        auto fd = core::open_code_file(prog);
        ASSERT_TRUE(fd) << checked;
        std::filesystem::rename(other, prog);
        auto started = core::detail::spawn(Command{{prog.string()}, std::nullopt, {}}, core::detail::kNullDevice,
                                           core::detail::kNullDevice, false, fd->get());
        ASSERT_EQ(started.error, 0) << checked;
        auto exit = core::detail::reap(started.pidfd, true);
        ::close(started.pidfd);
        ASSERT_TRUE(exit) << checked;
        EXPECT_EQ(exit->text(), "exit status: 0") << checked;
    }
}

TEST(Child, AShippedProgramGetsWhatAnyChildGets) {
    // Set up by hand after a fork, it must get what posix_spawn gives the others: the null
    // device as input, the environment and working folder asked for, only the three
    // standard descriptors (the listing holds one of the shell's, numbered 3), a process
    // group of its own when asked, and no signal ignored or blocked.
    Folder folder;
    auto log = folder.path / "log";
    auto prog = folder.put("prog", file_bytes("/bin/sh"), 0755);
    const std::string script =
        "readlink /proc/$$/fd/0; echo \"$QUOR_KIT_TEST\"; pwd; for f in /proc/$$/fd/*; do echo ${f##*/}; done; "
        "set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] && echo own group; kill -INT $$; echo survived";
    Command cmd{{prog.string(), "-c", script}, core::environment_with({"QUOR_KIT_TEST=yes"}), "/"};
    core::ChildOptions options{core::Output::null, log, true};
    options.shipped = true;
    // This process's input is a pipe meanwhile, and it holds a stray descriptor that is
    // not closed at exec.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int input = ::dup(0);
    ::dup2(ends[0], 0);
    int stray = ::dup2(ends[1], 40);
    auto old = ::signal(SIGINT, SIG_IGN);
    auto child = core::Child::start(cmd, options);
    ::signal(SIGINT, old);
    ::dup2(input, 0);
    for (int fd : {input, stray, ends[0], ends[1]}) ::close(fd);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait().text(), "signal: 2 (SIGINT)");
    EXPECT_EQ(file_bytes(log), "/dev/null\nyes\n/\n0\n1\n2\n3\nown group\n");

    // A shell clears its signal mask as it starts; a program that leaves it alone shows it.
    auto grep = folder.put("grep", file_bytes("/bin/grep"), 0755);
    auto mask = folder.path / "mask";
    child = core::Child::start(Command{{grep.string(), "^SigBlk:", "/proc/self/status"}, std::nullopt, {}},
                               {core::Output::null, mask, false, true});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait().text(), "exit status: 0");
    EXPECT_EQ(file_bytes(mask), "SigBlk:\t0000000000000000\n");
}
