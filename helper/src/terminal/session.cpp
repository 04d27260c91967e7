#include "terminal/session.hpp"

#include <optional>

#include "http/descriptor.hpp"
#include "http/json.hpp"
#include "http/server.hpp"
#include "terminal/pty.hpp"
#include "terminal/shell.hpp"

namespace terminal {

namespace {

constexpr size_t kChunk = 8192;
// Input waiting for a program that does not read it. Past this, input is dropped rather
// than left unread on the connection: the page's close or hang-up arrives behind it, and
// must still be seen at once.
constexpr size_t kInputBacklog = 1 << 20;

// Everything of a session happens on its connection's I/O thread, without blocking: the
// terminal's output goes to the page only as fast as the page takes it, and the page's
// input waits for the program in a bounded queue while the connection goes on being read.
// Starting and stopping the shell may wait, so they run on the pool for blocking work.
class Session final : public http::WsHandler, public std::enable_shared_from_this<Session> {
public:
    Session(std::string home, Size size) : home_(std::move(home)), size_(size) {}

    void opened(std::shared_ptr<http::WsConn> conn) override {
        conn_ = std::move(conn);
        http::run_blocking([self = shared_from_this()] { self->start(); });
    }

    void message(std::string data, bool binary, std::function<void()> next) override {
        if (phase_ == Phase::starting) {
            held_.emplace(std::move(data), binary, std::move(next));  // the next waits for `next`
            return;
        }
        if (phase_ != Phase::running) return next();
        apply(data, binary, std::move(next));
    }

    void closed() override {
        gone_ = true;
        held_.reset();
        if (phase_ == Phase::running) stop();
        phase_ = Phase::ended;
    }

private:
    enum class Phase { starting, running, ended };

    struct Held {
        Held(std::string d, bool b, std::function<void()> n) : data(std::move(d)), binary(b), next(std::move(n)) {}
        std::string data;
        bool binary;
        std::function<void()> next;
    };

    // On the pool: the terminal and the shell.
    void start() {
        auto pair = open_pty(size_);
        if (!pair) return refuse(kNoPty);
        auto cmd = login_shell(home_);
        auto pid = cmd ? start_on_terminal(*cmd, pair->terminal.get()) : std::nullopt;
        if (!pid) return refuse(kNoShell);
        // The shell's side now belongs to the shell alone, so its end ends the output.
        pair->terminal.reset();
        auto controller = std::make_shared<Fd>(std::move(pair->controller));
        conn_->post([self = shared_from_this(), controller, pid = *pid] { self->run(std::move(*controller), pid); });
    }

    // The session could not start: say why, and end after saying it.
    void refuse(const char* text) {
        conn_->post([self = shared_from_this(), text] {
            if (self->phase_ != Phase::starting) return;
            self->phase_ = Phase::ended;
            self->release_held();
            self->conn_->try_send(text, false);
            self->conn_->finish();
        });
    }

    void run(Fd controller, pid_t pid) {
        pid_ = pid;
        if (gone_) {
            // The page left while the shell started.
            auto fd = std::make_shared<Fd>(std::move(controller));
            http::run_blocking([pid, fd] {
                stop_child(pid);
                fd->reset();
            });
            return;
        }
        controller_ = controller.get();
        pipe_ = conn_->pipe(controller.release(), kChunk, [self = shared_from_this()] { self->output_ended(); });
        phase_ = Phase::running;
        release_held();
    }

    void release_held() {
        if (!held_) return;
        auto held = std::move(*held_);
        held_.reset();
        if (phase_ == Phase::running)
            apply(held.data, held.binary, std::move(held.next));
        else
            held.next();
    }

    // The end of the output: the shell and everything else on the terminal are gone (the
    // controller then reads EIO).
    void output_ended() {
        exiting_ = true;
        conn_->try_send(kExit, false);
        conn_->finish();
    }

    // Stops the shell, then lets go of the terminal; the pool waits for the shell.
    void stop() {
        auto pipe = std::move(pipe_);
        controller_ = -1;
        http::run_blocking([self = shared_from_this(), pid = pid_, pipe]() mutable {
            bool reaped = stop_child(pid);
            pipe->close();
            if (!reaped) wait_child(pid);
            // The last of the session goes where its connection lives.
            auto conn = self->conn_;
            conn->post([self = std::move(self)]() mutable { self.reset(); });
        });
    }

    void apply(const std::string& data, bool binary, std::function<void()> next) {
        if (binary) return next();
        // The strict reader: a message can be as long as the connection allows, and a
        // deep nesting of that length would otherwise cost the helper gigabytes.
        http::ReleaseMemoryAfter release(data.size());
        auto parsed = http::parse_body_text(data);
        if (!parsed.value || !parsed.value->is_object()) return next();
        const auto& msg = *parsed.value;
        auto t = msg.find("t");
        if (t == msg.end() || !t->is_string()) return next();
        if (*t == "in") {
            auto d = msg.find("d");
            if (d == msg.end() || !d->is_string()) return next();
            if (pipe_->backlog() < kInputBacklog) {
                pipe_->write(d->get<std::string>(), [self = shared_from_this()](bool ok) {
                    if (!ok && !self->exiting_ && !self->gone_) self->conn_->drop();
                });
            }
            return next();
        }
        if (*t == "size" && controller_ >= 0) resize(controller_, size_from_message(msg));  // a failure is ignored
        next();
    }

    const std::string home_;
    const Size size_;
    std::shared_ptr<http::WsConn> conn_;  // set when opened, then only read

    // The connection thread's own.
    Phase phase_ = Phase::starting;
    bool gone_ = false;
    bool exiting_ = false;
    std::optional<Held> held_;  // a message that came before the shell was up
    pid_t pid_ = -1;
    int controller_ = -1;  // the pipe's descriptor, for resizes while it is open
    std::shared_ptr<http::DescriptorPipe> pipe_;
};

}  // namespace

std::shared_ptr<http::WsHandler> run_pty(std::string home, Size size) {
    return std::make_shared<Session>(std::move(home), size);
}

}  // namespace terminal
