#include "http/descriptor.hpp"

#include <unistd.h>

#include <deque>

#include "http/asio.hpp"

namespace http {

namespace {

using namespace detail;

class AsioWriter final : public DescriptorWriter, public std::enable_shared_from_this<AsioWriter> {
public:
    explicit AsioWriter(int fd) : strand_(asio::make_strand(io())), stream_(strand_, fd) {
        boost::system::error_code ignored;
        stream_.non_blocking(true, ignored);
    }

    void write(std::string bytes, std::function<void(bool)> done) override {
        asio::post(strand_, [self = shared_from_this(), bytes = std::move(bytes), done = std::move(done)]() mutable {
            if (self->closed_) return done(false);
            self->queue_.push_back({std::move(bytes), std::move(done)});
            self->pump();
        });
    }

    void close() override {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->closed_) return;
            self->closed_ = true;
            boost::system::error_code ignored;
            self->stream_.close(ignored);  // a write in progress completes with an error
            // Items behind the one in progress fail now; that one fails in its handler.
            size_t keep = self->writing_ ? 1 : 0;
            while (self->queue_.size() > keep) {
                auto item = std::move(self->queue_.back());
                self->queue_.pop_back();
                item.done(false);
            }
        });
    }

private:
    struct Item {
        std::string bytes;
        std::function<void(bool)> done;
    };

    void pump() {
        if (writing_ || queue_.empty()) return;
        writing_ = true;
        asio::async_write(stream_, asio::buffer(queue_.front().bytes),
                          asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code ec, size_t) {
                              self->writing_ = false;
                              auto item = std::move(self->queue_.front());
                              self->queue_.pop_front();
                              item.done(!ec);
                              if (ec) return self->fail_all();
                              self->pump();
                          }));
    }

    void fail_all() {
        closed_ = true;
        boost::system::error_code ignored;
        stream_.close(ignored);
        while (!queue_.empty()) {
            auto item = std::move(queue_.front());
            queue_.pop_front();
            item.done(false);
        }
    }

    asio::strand<asio::io_context::executor_type> strand_;
    asio::posix::stream_descriptor stream_;
    std::deque<Item> queue_;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace

std::shared_ptr<DescriptorWriter> DescriptorWriter::make(int fd) {
    try {
        return std::make_shared<AsioWriter>(fd);
    } catch (const std::exception&) {
        ::close(fd);
        return nullptr;
    }
}

}  // namespace http
