#include "core/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/fd.hpp"

extern char** environ;

namespace core::detail {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& list) {
    std::vector<char*> out;
    out.reserve(list.size() + 1);
    for (auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

void place(posix_spawn_file_actions_t& actions, int source, int target) {
    if (source == kInherit) return;
    if (source == kNullDevice)
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, source, target);
}

// Starts argv[0] (looked up in PATH unless it holds a "/") through posix_spawn; answers
// the error number, or 0 with the child's id in `pid`.
int start_path(const Command& cmd, char* const* argv, char* const* envp, int out, int err, bool own_group, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    place(actions, kNullDevice, 0);
    place(actions, out, 1);
    place(actions, err, 2);
    // Whatever a racing thread opened without close-on-exec stays in the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!cmd.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cmd.cwd.c_str());

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// What the forked child of start_file needs, all made before the fork: between fork and
// exec the child may only make async-signal-safe calls, so it allocates nothing.
struct FileStart {
    int program, null_in, out, err, report;
    bool own_group;
    const char* cwd;
    char* const* argv;
    char* const* envp;
};

[[noreturn]] void exec_file(const FileStart& s) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (s.own_group) ::setpgid(0, 0);
    ::dup2(s.null_in, 0);
    if (s.out != kInherit) ::dup2(s.out, 1);
    if (s.err != kInherit) ::dup2(s.err, 2);
    int error = 0;
    if (s.cwd && ::chdir(s.cwd) != 0) error = errno;
    if (!error) {
        // Everything past the standard three ends at exec, also what a racing thread
        // opened without close-on-exec; the program and the report pipe live until then.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execveat(s.program, "", s.argv, s.envp, AT_EMPTY_PATH);
        // A script's interpreter opens the script through the descriptor after the exec,
        // so for a script it has to stay open.
        if (errno == ENOENT && ::fcntl(s.program, F_SETFD, 0) == 0)
            ::execveat(s.program, "", s.argv, s.envp, AT_EMPTY_PATH);
        error = errno;
    }
    ssize_t told = ::write(s.report, &error, sizeof error);
    (void)told;
    ::_exit(127);
}

// Starts the file behind the descriptor `program` itself (execveat): no name is looked up
// again, so what runs is what the caller opened and checked. posix_spawn can only start a
// path, so this child is forked and set up by hand the way start_path sets up the others.
// Answers the error number, or 0 with the child's id in `pid`.
int start_file(const Command& cmd, int program, char* const* argv, char* const* envp, int out, int err, bool own_group,
               pid_t& pid) {
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    int ends[2];
    if (!null_in || !null_out || ::pipe2(ends, O_CLOEXEC) != 0) return errno;
    Fd report_read(ends[0]), report_write(ends[1]);
    FileStart s{program,
                null_in.get(),
                out == kNullDevice ? null_out.get() : out,
                err == kNullDevice ? null_out.get() : err,
                report_write.get(),
                own_group,
                cmd.cwd.empty() ? nullptr : cmd.cwd.c_str(),
                argv,
                envp};
    // No signal handler of the helper's may run in the child before it has put them all
    // back to their defaults.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = ::fork();
    if (pid == 0) exec_file(s);
    int forked = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return forked;
    report_write.reset();
    // The pipe closes at a successful exec; a failed one writes its error number first.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report_read.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof error) return 0;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
}

}  // namespace

Spawned spawn(const Command& cmd, int out, int err, bool own_group, int program) {
    Spawned result;
    if (cmd.argv.empty() || cmd.argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    auto argv = pointers(cmd.argv);
    std::vector<char*> envp;
    if (cmd.env) envp = pointers(*cmd.env);
    char* const* env = cmd.env ? envp.data() : environ;

    pid_t pid = 0;
    int rc = program >= 0 ? start_file(cmd, program, argv.data(), env, out, err, own_group, pid)
                          : start_path(cmd, argv.data(), env, out, err, own_group, pid);
    if (rc != 0) {
        result.error = rc;
        return result;
    }

    // The child is ours and not yet reaped, so its number cannot have been reused. The
    // descriptor is always close-on-exec.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        result.error = errno;
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return result;
    }
    result.pid = pid;
    result.pidfd = pidfd;
    return result;
}

// Straight to the kernel: this C library declares the pidfd calls without C linkage.
bool send_signal(int pidfd, int sig) { return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

std::optional<Exit> reap(int pidfd, bool wait) {
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | (wait ? 0 : WNOHANG));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || info.si_pid == 0) return std::nullopt;
    Exit exit;
    exit.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    exit.core_dumped = info.si_code == CLD_DUMPED;
    exit.code = info.si_status;
    return exit;
}

}  // namespace core::detail
