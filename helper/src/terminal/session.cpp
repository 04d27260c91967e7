#include "terminal/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "http/descriptor.hpp"
#include "http/json.hpp"
#include "terminal/pty.hpp"
#include "terminal/shell.hpp"

namespace terminal {

namespace {

constexpr size_t kChunk = 8192;

// The WebSocket callbacks run on the connection's I/O strand and never block. One thread
// of the session's own starts the shell, reads its output (waiting while 64 chunks are
// queued for the page) and, at the end, stops the shell and lets everything go.
class Session final : public http::WsHandler, public std::enable_shared_from_this<Session> {
public:
    Session(std::string home, Size size) : home_(std::move(home)), size_(size) {}

    void opened(std::shared_ptr<http::WsConn> conn) override {
        conn_ = std::move(conn);
        try {
            std::thread([self = shared_from_this()] { self->run(); }).detach();
        } catch (const std::system_error&) {
            conn_->drop();
        }
    }

    void message(std::string data, bool binary, std::function<void()> next) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (phase_ == Phase::starting) {
                held_.emplace(std::move(data), binary, std::move(next));
                return;
            }
            if (phase_ != Phase::running) return next();
        }
        apply(data, binary, std::move(next));
    }

    void closed() override {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
        held_.reset();
        if (phase_ == Phase::running) {
            std::uint64_t one = 1;
            ssize_t ignored = ::write(wake_, &one, sizeof one);
            (void)ignored;
        }
    }

private:
    enum class Phase { starting, running, ended };

    struct Held {
        Held(std::string d, bool b, std::function<void()> n) : data(std::move(d)), binary(b), next(std::move(n)) {}
        std::string data;
        bool binary;
        std::function<void()> next;
    };

    void run() {
        auto pair = open_pty(size_);
        if (!pair) return refuse(kNoPty);
        auto cmd = login_shell(home_);
        auto pid = cmd ? start_on_terminal(*cmd, pair->terminal.get()) : std::nullopt;
        if (!pid) return refuse(kNoShell);
        // The shell's side now belongs to the shell alone, so its end ends the output.
        pair->terminal.reset();

        Fd reader(::fcntl(pair->controller.get(), F_DUPFD_CLOEXEC, 0));
        Fd writer(::fcntl(pair->controller.get(), F_DUPFD_CLOEXEC, 0));
        Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        std::shared_ptr<http::DescriptorWriter> input;
        if (reader && writer && wake) {
            ::fcntl(reader.get(), F_SETFL, ::fcntl(reader.get(), F_GETFL) | O_NONBLOCK);
            input = http::DescriptorWriter::make(writer.release());
        }
        bool ready = input != nullptr;

        std::optional<Held> held;
        bool go_on;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ready) {
                controller_ = std::move(pair->controller);
                writer_ = input;
                wake_ = wake.get();
            }
            go_on = ready && !gone_;
            phase_ = go_on ? Phase::running : Phase::ended;
            held.swap(held_);
        }
        if (!ready) conn_->drop();  // no way to go on, and no exit message for it
        if (held) go_on ? apply(held->data, held->binary, std::move(held->next)) : held->next();
        if (go_on) pump(reader.get(), wake.get());

        // The end, whichever way it came.
        bool reaped = stop_child(*pid);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase_ = Phase::ended;
            wake_ = -1;
            controller_.reset();
            input = std::move(writer_);
        }
        if (input) input->close();
        reader.reset();
        wake.reset();
        if (!reaped) wait_child(*pid);
    }

    // The session could not start: say why, and end after saying it.
    void refuse(const char* text) {
        std::optional<Held> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase_ = Phase::ended;
            held.swap(held_);
        }
        if (held) held->next();
        conn_->send(text, false);
        conn_->finish();
    }

    // Carries output to the page until it ends, the page goes, or the session is stopped.
    void pump(int reader, int wake) {
        std::string chunk(kChunk, '\0');
        for (;;) {
            pollfd fds[2] = {{wake, POLLIN, 0}, {reader, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (!fds[1].revents) continue;
            ssize_t n = ::read(reader, chunk.data(), kChunk);
            if (n > 0) {
                // The terminal hands out a few kilobytes a read; what is already there joins
                // this chunk, so a flood of output goes out in fewer, fuller messages.
                size_t len = static_cast<size_t>(n);
                while (len < kChunk) {
                    ssize_t more = ::read(reader, chunk.data() + len, kChunk - len);
                    if (more <= 0) break;
                    len += static_cast<size_t>(more);
                }
                // Queue without waiting when there is room; wait only while 64 are queued.
                std::string message(chunk.data(), len);
                if (!conn_->try_send(message, true) && !conn_->send(std::move(message), true)) return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // The end of the output: the shell and everything else on the terminal are gone
            // (the controller then reads EIO).
            exiting_ = true;
            conn_->send(kExit, false);
            conn_->finish();
            return;
        }
    }

    void apply(const std::string& data, bool binary, std::function<void()> next) {
        if (binary) return next();
        auto msg = http::json::parse(data, nullptr, false);
        if (!msg.is_object()) return next();
        auto t = msg.find("t");
        if (t == msg.end() || !t->is_string()) return next();
        if (*t == "in") {
            auto d = msg.find("d");
            if (d == msg.end() || !d->is_string()) return next();
            std::shared_ptr<http::DescriptorWriter> input;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                input = writer_;
            }
            if (!input) return next();
            // The next message is read once these bytes are in the terminal, so a shell that
            // stops reading holds the page's input back instead of a thread.
            input->write(d->get<std::string>(), [self = shared_from_this(), next = std::move(next)](bool ok) {
                if (!ok && !self->exiting_) self->conn_->drop();
                next();
            });
            return;
        }
        if (*t == "size") {
            std::lock_guard<std::mutex> lock(mutex_);
            if (controller_) resize(controller_.get(), size_from_message(msg));  // a failure is ignored
        }
        next();
    }

    const std::string home_;
    const Size size_;
    std::shared_ptr<http::WsConn> conn_;  // set before the thread starts, then only read

    std::mutex mutex_;  // the session's own, held for single steps
    Phase phase_ = Phase::starting;
    bool gone_ = false;
    std::optional<Held> held_;  // a message that came before the shell was up
    Fd controller_;             // resizes
    std::shared_ptr<http::DescriptorWriter> writer_;
    int wake_ = -1;  // owned by the session's thread; written to stop it
    std::atomic<bool> exiting_{false};
};

}  // namespace

std::shared_ptr<http::WsHandler> run_pty(std::string home, Size size) {
    return std::make_shared<Session>(std::move(home), size);
}

}  // namespace terminal
