#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/code_file.hpp"
#include "core/process.hpp"
#include "core/spawn.hpp"

namespace core {

namespace detail {

struct ChildState {
    pid_t pid = -1;
    int pidfd = -1;  // closed once reaped, under the reaper's lock
    bool group = false;
    std::optional<Exit> exit;
};

}  // namespace detail

namespace {

using detail::ChildState;

// One thread reaps every long-lived child the moment it ends, whether or not anybody
// still holds a handle to it, so none lingers as a zombie. Handles learn the outcome
// through the shared state.
class Reaper {
public:
    static Reaper& get() {
        static Reaper* reaper = new Reaper();  // lives as long as the process
        return *reaper;
    }

    void watch(std::shared_ptr<ChildState> child) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            live.push_back(std::move(child));
        }
        std::uint64_t one = 1;
        ssize_t ignored = ::write(wake, &one, sizeof one);
        (void)ignored;
    }

    std::mutex mutex;
    std::condition_variable ended;

private:
    Reaper() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { std::thread([this] { loop(); }).detach(); }

    void loop() {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<ChildState>> watched;
        for (;;) {
            fds.assign(1, pollfd{wake, POLLIN, 0});
            {
                std::lock_guard<std::mutex> lock(mutex);
                watched = live;
            }
            for (auto& c : watched) fds.push_back({c->pidfd, POLLIN, 0});
            // Without its wake-up descriptor the loop looks again every second instead.
            if (::poll(fds.data(), fds.size(), wake < 0 ? 1000 : -1) < 0) continue;
            if (fds[0].revents) {
                std::uint64_t count;
                ssize_t ignored = ::read(wake, &count, sizeof count);
                (void)ignored;
            }
            for (size_t i = 0; i < watched.size(); ++i) {
                if (!fds[i + 1].revents) continue;
                auto& c = watched[i];
                auto exit = detail::reap(c->pidfd, false);
                std::lock_guard<std::mutex> lock(mutex);
                // A system that cannot say how it ended still leaves it ended.
                c->exit = exit.value_or(Exit{true, SIGKILL, false});
                ::close(c->pidfd);
                c->pidfd = -1;
                live.erase(std::find(live.begin(), live.end(), c));
            }
            if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.revents != 0; }))
                ended.notify_all();
        }
    }

    int wake;
    std::vector<std::shared_ptr<ChildState>> live;
};

}  // namespace

std::optional<Child> Child::start(const Command& cmd, const ChildOptions& options, int* error) {
    std::optional<Fd> program;
    if (options.shipped) {
        program = open_code_file(cmd.argv.empty() ? std::string() : cmd.argv[0], error);
        if (!program) return std::nullopt;
    }
    int target = options.output == Output::inherit ? detail::kInherit : detail::kNullDevice;
    int log = -1;
    if (!options.log.empty()) {
        log = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
        if (log < 0) {
            if (error) *error = errno;
            return std::nullopt;
        }
        target = log;
    }
    auto started = detail::spawn(cmd, target, target, options.own_group, program ? program->get() : -1);
    if (log >= 0) ::close(log);
    if (started.error) {
        if (error) *error = started.error;
        return std::nullopt;
    }
    auto state = std::make_shared<ChildState>();
    state->pid = started.pid;
    state->pidfd = started.pidfd;
    state->group = options.own_group;
    Reaper::get().watch(state);
    return Child(std::move(state));
}

pid_t Child::pid() const { return state_->pid; }

bool Child::running() const { return !exit(); }

std::optional<Exit> Child::exit() const {
    std::lock_guard<std::mutex> lock(Reaper::get().mutex);
    return state_->exit;
}

std::optional<Exit> Child::wait_for(std::chrono::milliseconds limit) const {
    auto& reaper = Reaper::get();
    std::unique_lock<std::mutex> lock(reaper.mutex);
    reaper.ended.wait_for(lock, limit, [&] { return state_->exit.has_value(); });
    return state_->exit;
}

Exit Child::wait() const {
    auto& reaper = Reaper::get();
    std::unique_lock<std::mutex> lock(reaper.mutex);
    reaper.ended.wait(lock, [&] { return state_->exit.has_value(); });
    return *state_->exit;
}

bool Child::signal(int sig) const {
    std::lock_guard<std::mutex> lock(Reaper::get().mutex);
    // Until it is reaped its number names it and its group and nothing else; after that
    // the number may be handed to a stranger, so nothing is sent.
    if (state_->exit) return false;
    if (state_->group) return ::kill(-state_->pid, sig) == 0;
    return detail::send_signal(state_->pidfd, sig);
}

Exit Child::stop(std::chrono::milliseconds grace, int first) const {
    signal(first);
    if (!wait_for(grace)) signal(SIGKILL);
    Exit exit = wait();
    // What it started and left behind, at once: while any of them runs, the group's
    // number stays theirs.
    if (state_->group) ::kill(-state_->pid, SIGKILL);
    return exit;
}

}  // namespace core
