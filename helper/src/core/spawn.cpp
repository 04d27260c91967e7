#include "core/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

Spawned spawn(const Command& cmd, int out, int err, bool own_group) {
    Spawned result;
    if (cmd.argv.empty() || cmd.argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    auto argv = pointers(cmd.argv);
    std::vector<char*> envp;
    if (cmd.env) envp = pointers(*cmd.env);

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

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), cmd.env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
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
