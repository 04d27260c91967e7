// Streamed replies: newline-delimited JSON fed from a producer thread, and server-sent
// events fed through an EventQueue. Both end when the page goes away.
#include <atomic>
#include <future>
#include <thread>

#include "http/asio.hpp"
#include "http/json.hpp"

namespace http::detail {

namespace {

using experimental_channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;
using asio::experimental::awaitable_operators::operator||;

// The producer's end of an NDJSON stream.
class ChannelSink final : public LineSink {
public:
    explicit ChannelSink(std::shared_ptr<experimental_channel> ch) : ch_(std::move(ch)) {}

    bool send(const json& line) override {
        if (gone_) return false;
        try {
            ch_->async_send(boost::system::error_code{}, dump(line) + "\n", asio::use_future).get();
            return true;
        } catch (...) {
            gone_ = true;
            return false;
        }
    }
    bool gone() const override { return gone_; }

    // Marks the end of the body after the queued lines.
    void finish() {
        if (gone_) return;
        try {
            ch_->async_send(asio::error::eof, std::string(), asio::use_future).get();
        } catch (...) {
        }
    }

private:
    std::shared_ptr<experimental_channel> ch_;
    std::atomic<bool> gone_{false};
};

class ChannelQueue final : public EventQueue {
public:
    explicit ChannelQueue(size_t capacity) : ch_(std::make_shared<experimental_channel>(io(), capacity)) {}

    bool try_send(std::string frame) override {
        if (closed_) return false;
        return ch_->try_send(boost::system::error_code{}, std::move(frame));
    }
    bool send(std::string frame) override {
        if (closed_) return false;
        try {
            ch_->async_send(boost::system::error_code{}, std::move(frame), asio::use_future).get();
            return true;
        } catch (...) {
            return false;
        }
    }
    void close() override {
        if (closed_.exchange(true)) return;
        ch_->async_send(asio::error::eof, std::string(), [](boost::system::error_code) {});
    }
    bool closed() const override { return closed_; }

    void gone() {
        closed_ = true;
        ch_->close();
    }
    experimental_channel& channel() { return *ch_; }

private:
    std::shared_ptr<experimental_channel> ch_;
    std::atomic<bool> closed_{false};
};

// Writes whatever arrives on the channel as body chunks until the end marker.
awaitable<void> pump(Stream& stream, experimental_channel& ch) {
    for (;;) {
        auto [ec, piece] = co_await ch.async_receive(asio::as_tuple(use_awaitable));
        if (ec) {
            if (ec == asio::error::eof) co_await asio::async_write(stream, bhttp::make_chunk_last(), asio::as_tuple(use_awaitable));
            co_return;
        }
        auto [wec, n] = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(piece)), asio::as_tuple(use_awaitable));
        if (wec) co_return;
    }
}

// Sends the status line and headers of a chunked reply; false when that fails.
awaitable<bool> write_chunked_head(Stream& stream, const Reply& reply) {
    bhttp::response<bhttp::empty_body> res;
    copy_head(reply, res.base());
    res.version(11);
    res.keep_alive(false);
    res.chunked(true);
    bhttp::response_serializer<bhttp::empty_body> sr(res);
    auto [ec, n] = co_await bhttp::async_write_header(stream, sr, asio::as_tuple(use_awaitable));
    co_return !ec;
}

}  // namespace

awaitable<void> serve_ndjson(Stream& stream, Reply& reply, bool head_only) {
    if (!co_await write_chunked_head(stream, reply) || head_only) co_return;
    auto ch = std::make_shared<experimental_channel>(stream.get_executor(), 64);
    auto sink = std::make_shared<ChannelSink>(ch);
    std::thread([sink, producer = std::move(reply.ndjson)]() mutable {
        try {
            producer(*sink);
        } catch (...) {
        }
        sink->finish();
    }).detach();
    co_await (pump(stream, *ch) || peer_closed(stream));
    ch->close();  // a producer waiting for room learns that the page has gone
}

awaitable<void> serve_events(Stream& stream, Reply& reply, bool head_only) {
    auto queue = std::static_pointer_cast<ChannelQueue>(reply.events);
    if (!co_await write_chunked_head(stream, reply) || head_only) {
        queue->gone();
        co_return;
    }
    co_await (pump(stream, queue->channel()) || peer_closed(stream));
    queue->gone();
}

}  // namespace http::detail

namespace http {

std::shared_ptr<EventQueue> EventQueue::make(size_t capacity) {
    return std::make_shared<detail::ChannelQueue>(capacity);
}

}  // namespace http
