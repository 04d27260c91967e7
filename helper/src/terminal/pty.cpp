#include "terminal/pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

namespace terminal {

std::optional<PtyPair> open_pty(Size size) {
    PtyPair pair;
    pair.controller = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.controller) return std::nullopt;
    char name[PATH_MAX];
    if (::grantpt(pair.controller.get()) != 0 || ::unlockpt(pair.controller.get()) != 0 ||
        ::ptsname_r(pair.controller.get(), name, sizeof name) != 0)
        return std::nullopt;
    pair.terminal = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.terminal) return std::nullopt;
    if (!resize(pair.controller.get(), size)) return std::nullopt;
    return pair;
}

bool resize(int controller, Size size) {
    struct winsize ws {};
    ws.ws_col = size.cols;
    ws.ws_row = size.rows;
    return ::ioctl(controller, TIOCSWINSZ, &ws) == 0;
}

namespace {

// Tells the parent why the start failed, and ends the child.
[[noreturn]] void fail(int status) {
    int e = errno;
    ssize_t ignored = ::write(status, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: the other threads' locks may be held.
[[noreturn]] void child(const Command& cmd, char* const* argv, char* const* envp, int terminal, int status,
                        int fd_limit) {
    // Above the standard three, so that placing the terminal there cannot overwrite them.
    status = ::fcntl(status, F_DUPFD_CLOEXEC, 3);
    terminal = ::fcntl(terminal, F_DUPFD_CLOEXEC, 3);
    if (status < 0 || terminal < 0) ::_exit(127);

    // Straight to the kernel: the C library refuses to touch the two real-time signals it
    // keeps for itself, and an ignored signal would stay ignored in the shell.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    } dfl{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= 64; ++sig)  // SIGKILL and SIGSTOP refuse, harmlessly
        ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

    if (::setsid() < 0) fail(status);
    if (::ioctl(terminal, TIOCSCTTY, 0) != 0) fail(status);
    for (int std = 0; std < 3; ++std)
        if (::dup2(terminal, std) < 0) fail(status);
    // Whatever else the helper holds, close-on-exec or not, stays behind.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < fd_limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (::chdir(cmd.cwd.c_str()) != 0) fail(status);
    ::execve(cmd.program.c_str(), argv, envp);
    fail(status);
}

std::vector<char*> pointers(const std::vector<std::string>& list) {
    std::vector<char*> out;
    for (auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::optional<pid_t> start_on_terminal(const Command& cmd, int terminal) {
    auto argv = pointers(cmd.argv);
    auto envp = pointers(cmd.env);
    struct rlimit lim {};
    int fd_limit = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? static_cast<int>(lim.rlim_cur) : 65536;

    // The child reports a failed start through this pipe; a successful exec closes it.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    Fd report(pipe_fds[0]), status(pipe_fds[1]);

    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) child(cmd, argv.data(), envp.data(), terminal, status.get(), fd_limit);

    status.reset();
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return pid;
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

namespace {
// True once the child is reaped (or is not ours to wait for).
bool reap(pid_t pid, int options) {
    int st;
    pid_t r;
    do {
        r = ::waitpid(pid, &st, options);
    } while (r < 0 && errno == EINTR);
    return r == pid || (r < 0 && errno == ECHILD);
}
}  // namespace

bool stop_child(pid_t pid) {
    if (::kill(pid, SIGHUP) != 0) return reap(pid, WNOHANG);
    for (int check = 0; check < 5; ++check) {
        if (check > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (reap(pid, WNOHANG)) return true;
    }
    ::kill(pid, SIGKILL);
    return reap(pid, 0);
}

void wait_child(pid_t pid) { reap(pid, 0); }

}  // namespace terminal
