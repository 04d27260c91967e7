// The process kit: what a started program gets, how its output and time limit are
// handled, and how long-lived children are stopped and reaped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/process.hpp"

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
