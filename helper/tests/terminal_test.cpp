// The terminal's parts: sizes, tickets, the login shell's command and its start on a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/clock.hpp"
#include "core/state.hpp"
#include "terminal/pty.hpp"
#include "terminal/shell.hpp"
#include "terminal/size.hpp"
#include "terminal/ticket.hpp"

namespace fs = std::filesystem;
using terminal::Size;

// Checks the terminal's parts from the outside: how requested columns and rows become a Size, how
// tickets are issued and used up, which command the login shell becomes, and what a program
// started on a pseudo-terminal finds around it. The ticket tests share one AppState per test and
// move the test clock instead of sleeping. The process tests open a pty, start a program on its
// terminal end, look at it through the controller end or /proc, and stop the child if it started.
// A Size is written columns first.
TEST(TerminalSize, QueryValuesAreClampedAndAbsentOnesTakeTheDefault) {
    EXPECT_EQ(terminal::size_from_query(std::nullopt, std::nullopt), (Size{100, 30}));
    // Columns are held to 20..500 and rows to 5..300, each on its own: 5 columns rise to 20 while
    // 1000 rows drop to 300. A given 0 is clamped like any other number and does not count as
    // absent.
    EXPECT_EQ(terminal::size_from_query(5, 1000), (Size{20, 300}));
    EXPECT_EQ(terminal::size_from_query(0, 0), (Size{20, 5}));
    EXPECT_EQ(terminal::size_from_query(65535, 24), (Size{500, 24}));
}

TEST(TerminalSize, MessageValuesThatAreNotWholeNumbersTakeTheDefault) {
    // What decides is how the number is written, not its value: 1e3 takes the default 100 although
    // it equals 1000, while -0 counts as a whole zero and is clamped to 5 rows. The largest
    // unsigned 64-bit number must clamp to 500 and not wrap round to something small.
    struct Case {
        const char* message;
        Size want;
    } cases[] = {
        {R"({"t":"size"})", {100, 30}},
        {R"({"t":"size","cols":80.5,"rows":-3})", {100, 30}},
        {R"({"t":"size","cols":"80","rows":true})", {100, 30}},
        {R"({"t":"size","cols":80,"rows":24})", {80, 24}},
        {R"({"t":"size","cols":1,"rows":100000})", {20, 300}},
        {R"({"t":"size","cols":18446744073709551615,"rows":0})", {500, 5}},
        {R"({"t":"size","cols":1e3,"rows":-0})", {100, 5}},
    };
    for (auto& c : cases) EXPECT_EQ(terminal::size_from_message(http::json::parse(c.message)), c.want) << c.message;
}

class Tickets : public ::testing::Test {
protected:
    Tickets() { state.shared = std::make_shared<core::Shared>(); }
    // Counts the stored tickets, so that a test can tell a ticket that was removed from one that
    // was merely refused.
    size_t held() {
        return state.with([](core::Inner& inner) { return inner.tickets.size(); });
    }
    core::AppState state;
};

TEST_F(Tickets, AreHexOneUseAndLastUnder30Seconds) {
    auto t = terminal::issue_ticket(state);
    EXPECT_EQ(t.size(), 48u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    // One millisecond short of the limit the ticket still works. The second redemption fails at
    // the same clock time, so it is use and not age that refuses it.
    core::advance_clock_for_tests(std::chrono::milliseconds(29999));
    EXPECT_TRUE(terminal::redeem_ticket(state, t));
    EXPECT_FALSE(terminal::redeem_ticket(state, t));

    auto late = terminal::issue_ticket(state);
    // At exactly 30 seconds a ticket is already too old.
    core::advance_clock_for_tests(std::chrono::seconds(30));
    EXPECT_FALSE(terminal::redeem_ticket(state, late));
    EXPECT_EQ(held(), 0u);  // used up although refused
    EXPECT_FALSE(terminal::redeem_ticket(state, "nonsense"));
}

TEST_F(Tickets, IssuingDropsOnlyTicketsOf30SecondsOrMore) {
    auto old = terminal::issue_ticket(state);
    core::advance_clock_for_tests(std::chrono::seconds(20));
    auto young = terminal::issue_ticket(state);
    core::advance_clock_for_tests(std::chrono::seconds(10));
    // By now the first ticket is 20 + 10 = 30 seconds old and the second only 10. This call drops
    // the first and adds its own, which leaves two.
    terminal::issue_ticket(state);
    EXPECT_EQ(held(), 2u);
    EXPECT_TRUE(terminal::redeem_ticket(state, young));
}

TEST_F(Tickets, OfRacingRedemptionsExactlyOneWins) {
    for (int round = 0; round < 50; ++round) {
        auto t = terminal::issue_ticket(state);
        std::atomic<int> wins{0};
        std::vector<std::thread> racers;
        // Each thread adds its true or false as 1 or 0, so wins counts the successes. The threads
        // hold t and wins by reference and must be joined before the round ends.
        for (int i = 0; i < 4; ++i) racers.emplace_back([&] { wins += terminal::redeem_ticket(state, t); });
        for (auto& r : racers) r.join();
        EXPECT_EQ(wins, 1);
    }
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    // A null value unsets the variable for the test. The old value is copied into a string because
    // the pointer from getenv may not survive the setenv that follows.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    // Empty when the variable did not exist before, so the destructor removes it again instead of
    // leaving it set to an empty text.
    std::optional<std::string> old_;
};

TEST(LoginShell, TakesShellOrFallsBackAndSetsItsEnvironment) {
    // Both start with values the shell must not inherit, which shows that login_shell replaces
    // entries and does not just add its own beside them.
    EnvVar term("TERM", "dumb"), quor("QUOR", "0");
    {
        EnvVar shell("SHELL", nullptr);
        auto cmd = terminal::login_shell("/home/u");
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->program, "/bin/sh");
        EXPECT_EQ(cmd->argv, (std::vector<std::string>{"/bin/sh", "-l"}));
        EXPECT_EQ(cmd->cwd, "/home/u");
        // Counts whole entries, so a result of 1 also rules out a duplicate.
        auto has = [&](const std::string& entry) {
            return std::count(cmd->env.begin(), cmd->env.end(), entry);
        };
        EXPECT_EQ(has("TERM=xterm-256color"), 1);
        EXPECT_EQ(has("COLORTERM=truecolor"), 1);
        EXPECT_EQ(has("QUOR=1"), 1);
        EXPECT_EQ(has("TERM=dumb") + has("QUOR=0"), 0);
    }
    {
        // The byte 0xff never occurs in UTF-8. A SHELL that is not valid text is treated as if it
        // were not set.
        EnvVar shell("SHELL", "/bin/\xff" "sh");
        EXPECT_EQ(terminal::login_shell("/h")->program, "/bin/sh");
    }
    {
        // A bare name is looked up along PATH, passing over the folder that does not exist. The
        // program becomes the full path, while argv[0] keeps the name as SHELL gave it.
        EnvVar shell("SHELL", "sh"), path("PATH", "/nonexistent:/bin:/usr/bin");
        auto cmd = terminal::login_shell("/h");
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->program, "/bin/sh");
        EXPECT_EQ(cmd->argv[0], "sh");
    }
    {
        // A name that PATH does not lead to gives no command at all; /bin/sh does not step in
        // here.
        EnvVar shell("SHELL", "no-such-shell-anywhere"), path("PATH", "/bin:/usr/bin");
        EXPECT_FALSE(terminal::login_shell("/h"));
    }
}

// Sets a disposition the C library's sigaction would refuse to set.
long kernel_sigaction(int sig, void (*handler)(int)) {
    // The fields stand in the order the kernel reads, which differs from the C library's struct
    // sigaction. The restorer can stay null because the callers pass only SIG_IGN or SIG_DFL, so
    // no handler ever has to return.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    } action{handler, 0, nullptr, 0};
    // The kernel refuses the call unless the last argument equals the size of its own signal set,
    // here 8 bytes.
    return ::syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof action.mask);
}

// A program started on a terminal, and what the test reads of it.
class OnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs going on at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("pty-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    terminal::Command script(const std::string& body) {
        auto path = dir / "prog";
        // The temporary stream closes at the end of this statement. A script still open for
        // writing could not be executed.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return {path, {path, "-l"}, {"PATH=/bin:/usr/bin"}, dir};
    }

    // Reads the controller until the text appears or the program's output ends.
    std::string read_until(int controller, const std::string& marker) {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{controller, POLLIN, 0};
            // Gives up after 10 seconds of silence and returns what has arrived, so a hanging
            // program fails the caller's check instead of blocking the run.
            if (::poll(&p, 1, 10000) <= 0) break;
            ssize_t n = ::read(controller, buf, sizeof buf);
            // On Linux a controller whose terminal end has been closed everywhere reports an
            // error, not a plain end of file, so both count as the end.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            // Searches everything read so far, since the marker may be split between two reads.
            if (out.find(marker) != std::string::npos) break;
        }
        return out;
    }

    fs::path dir;
};

TEST_F(OnTerminal, RunsInTheFolderWithItsArgumentsOnATerminalOfTheSize) {
    auto pty = terminal::open_pty({120, 40});
    ASSERT_TRUE(pty);
    auto pid = terminal::start_on_terminal(script("echo \"pwd=$(pwd) args=$*\"\nstty size\necho \"tty=$(tty) end\"\n"),
                                           pty->terminal.get());
    ASSERT_TRUE(pid);
    std::string name = ::ptsname(pty->controller.get());
    // Once the test's own copy is closed, only the program holds the terminal end, and its exit
    // ends the output.
    pty->terminal.reset();
    auto out = read_until(pty->controller.get(), " end");
    EXPECT_NE(out.find("pwd=" + dir.native() + " args=-l"), std::string::npos) << out;
    // stty prints rows first, so the Size {120, 40} reads as "40 120".
    EXPECT_NE(out.find("40 120"), std::string::npos) << out;
    EXPECT_NE(out.find("tty=" + name + " end"), std::string::npos) << out;
    terminal::stop_child(*pid);
}

TEST_F(OnTerminal, StartsAsSessionLeaderWithCleanSignalsAndNoOtherDescriptors) {
    // What the helper might hold at the time: an ignored and a blocked signal, and a
    // descriptor someone forgot to make close-on-exec.
    auto old_handler = ::signal(SIGUSR2, SIG_IGN);
    // One of the C library's own real-time signals too, as a parent may leave it ignored.
    ASSERT_EQ(kernel_sigaction(33, SIG_IGN), 0);
    sigset_t block, old_mask;
    ::sigemptyset(&block);
    ::sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    // Opened without O_CLOEXEC on purpose: it would show up in the child unless the start closes
    // it.
    int leaky = ::open("/dev/null", O_RDONLY);

    auto pty = terminal::open_pty({80, 24});
    ASSERT_TRUE(pty);
    // No shell in between, which might change the mask or the dispositions itself.
    terminal::Command sleeper{"/bin/sleep", {"sleep", "30"}, {}, dir};
    auto pid = terminal::start_on_terminal(sleeper, pty->terminal.get());
    ::signal(SIGUSR2, old_handler);
    kernel_sigaction(33, SIG_DFL);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(leaky);
    // Checked only after the signals, the mask and the descriptor are put back, so that a failed
    // start does not leave them changed for later tests.
    ASSERT_TRUE(pid);
    struct stat terminal_stat;
    // The device number is needed for the comparison with the child's tty, so it is read before
    // the terminal end is closed.
    ASSERT_EQ(::fstat(pty->terminal.get(), &terminal_stat), 0);
    pty->terminal.reset();

    auto proc = fs::path("/proc") / std::to_string(*pid);
    std::ifstream status_file(proc / "status");
    std::string status(std::istreambuf_iterator<char>(status_file), {});
    // Each mask is a hexadecimal number with one bit per signal, signal n at bit n - 1. An
    // inherited signal 33 alone would show as 0000000100000000.
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
    // sleep opens files of its own for a moment while it starts.
    std::vector<std::string> fds;
    // Looks up to 100 times, 20 ms apart, so about two seconds, until only the three standard
    // descriptors remain.
    for (int i = 0; i < 100; ++i) {
        fds.clear();
        for (auto& e : fs::directory_iterator(proc / "fd")) fds.push_back(e.path().filename());
        std::sort(fds.begin(), fds.end());
        if (fds.size() == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
    // The name stands in parentheses and may itself contain spaces or a parenthesis, so the fields
    // are split from two characters after the last ')'.
    std::ifstream stat_file(proc / "stat");
    std::string stat_text(std::istreambuf_iterator<char>(stat_file), {});
    // Fields after the name: state, ppid, pgrp, session, tty_nr.
    std::istringstream fields(stat_text.substr(stat_text.rfind(')') + 2));
    std::string state;
    long ppid, pgrp, session;
    unsigned long tty;
    fields >> state >> ppid >> pgrp >> session >> tty;
    // A session and a process group that both carry the child's own id mean that it leads both.
    EXPECT_EQ(session, *pid);
    EXPECT_EQ(pgrp, *pid);
    EXPECT_EQ(tty, terminal_stat.st_rdev);  // the terminal is its controlling terminal

    EXPECT_TRUE(terminal::stop_child(*pid));
    EXPECT_FALSE(fs::exists(proc));  // reaped
}

TEST_F(OnTerminal, AProgramThatCannotStartIsReported) {
    auto pty = terminal::open_pty({80, 24});
    ASSERT_TRUE(pty);
    terminal::Command missing{(dir / "nothing").native(), {"nothing", "-l"}, {}, dir};
    EXPECT_FALSE(terminal::start_on_terminal(missing, pty->terminal.get()));
    // This file exists but has no execute permission, a different failure from the missing one
    // above.
    std::ofstream(dir / "plain") << "not a program";
    terminal::Command plain{(dir / "plain").native(), {"plain", "-l"}, {}, dir};
    EXPECT_FALSE(terminal::start_on_terminal(plain, pty->terminal.get()));
    auto in_missing_folder = script("exit 0\n");
    // The script itself could run, so only the missing working folder can make this start fail.
    in_missing_folder.cwd = (dir / "gone").native();
    EXPECT_FALSE(terminal::start_on_terminal(in_missing_folder, pty->terminal.get()));
}

TEST_F(OnTerminal, StoppingKillsAProgramThatIgnoresTheHangUp) {
    auto pty = terminal::open_pty({80, 24});
    ASSERT_TRUE(pty);
    auto pid = terminal::start_on_terminal(script("trap '' HUP\necho ready\nwhile :; do sleep 1; done\n"),
                                           pty->terminal.get());
    ASSERT_TRUE(pid);
    // The script prints "ready" after setting its trap. Stopping it earlier could let the hang-up
    // kill it, and the test would prove nothing.
    read_until(pty->controller.get(), "ready");
    EXPECT_TRUE(terminal::stop_child(*pid));
    // A killed child keeps its /proc entry until it is waited for, so the missing entry shows that
    // stop_child also reaped it.
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(*pid)));
}
