#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/fd.hpp"
#include "core/process.hpp"
#include "core/spawn.hpp"

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is there; false once the stream is closed or broken (what was read stays).
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            size_t room = kCaptureLimit > into.size() ? kCaptureLimit - into.size() : 0;
            into.append(buf, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

int millis_until(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

}  // namespace

Ran run(const Command& cmd, std::chrono::milliseconds limit, Output output) {
    Ran ran;
    Fd out_read, out_write, err_read, err_write;
    int out_target = output == Output::inherit ? detail::kInherit : detail::kNullDevice;
    int err_target = out_target;
    if (output == Output::capture) {
        int a[2], b[2];
        if (::pipe2(a, O_CLOEXEC) != 0) {
            ran.error = errno;
            return ran;
        }
        out_read = Fd(a[0]);
        out_write = Fd(a[1]);
        if (::pipe2(b, O_CLOEXEC) != 0) {
            ran.error = errno;
            return ran;
        }
        err_read = Fd(b[0]);
        err_write = Fd(b[1]);
        out_target = out_write.get();
        err_target = err_write.get();
    }

    auto started = detail::spawn(cmd, out_target, err_target, true);
    out_write.reset();
    err_write.reset();
    if (started.error) {
        ran.error = started.error;
        return ran;
    }
    Fd pidfd(started.pidfd);
    auto deadline = Clock::now() + limit;
    for (Fd* f : {&out_read, &err_read})
        if (*f) ::fcntl(f->get(), F_SETFL, O_NONBLOCK);

    // One loop watches the program and both streams until all three are done.
    std::optional<Exit> ended;
    bool lost = false;
    for (;;) {
        if (ended && !out_read && !err_read) break;
        int wait = millis_until(deadline);
        if (wait == 0) break;
        pollfd fds[3] = {{ended ? -1 : pidfd.get(), POLLIN, 0}, {out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
        int n = ::poll(fds, 3, wait);
        if (n < 0 && errno != EINTR) {
            lost = !ended;
            break;
        }
        if (n <= 0) continue;
        if (fds[1].revents && !drain(out_read.get(), ran.out)) out_read.reset();
        if (fds[2].revents && !drain(err_read.get(), ran.err)) err_read.reset();
        if (fds[0].revents) {
            ended = detail::reap(pidfd.get(), false);
            if (!ended) {
                lost = true;
                break;
            }
        }
    }

    // Whatever of its group still runs or holds its output at the limit goes too.
    bool leftovers = out_read || err_read;
    if (ended) {
        if (leftovers) ::kill(-started.pid, SIGKILL);
        ran.outcome = Ran::Outcome::ended;
        ran.exit = *ended;
        return ran;
    }
    // Still running at the limit (or the system lost track of it): it is killed with
    // whatever it started, and reaped before we return.
    ::kill(-started.pid, SIGKILL);
    detail::send_signal(pidfd.get(), SIGKILL);
    ran.exit = detail::reap(pidfd.get(), true).value_or(Exit{true, SIGKILL, false});
    ran.outcome = lost ? Ran::Outcome::lost : Ran::Outcome::timed_out;
    return ran;
}

}  // namespace core
