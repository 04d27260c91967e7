#pragma once
// What a handler answers: a plain value the HTTP layer turns into bytes on the wire.
// Streams and WebSocket sessions are described by small interfaces so that handler
// files never include Beast or Asio.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace http {

class LineSink;
class EventQueue;
class WsHandler;
class DescriptorPipe;
class LaterReply;

struct Reply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    std::string_view static_body;  // a constant that outlives the process' requests; sent without copying
    bool secured = true;           // false only for the guard's own refusals
    bool abort = false;            // end the connection without any reply

    // Streamed bodies: at most one of these is set.
    std::function<void(LineSink&)> ndjson;  // producer, run on a thread of its own
    std::shared_ptr<EventQueue> events;     // server-sent events
    std::shared_ptr<WsHandler> websocket;   // upgrade to a WebSocket session

    // Not decided yet: the reply comes through this (see LaterReply).
    std::shared_ptr<LaterReply> later;

    Reply& header(std::string name, std::string value);
    std::string_view content() const { return static_body.empty() ? std::string_view(body) : static_body; }
};

// {"error": message} with the given status.
Reply err(unsigned status, std::string_view message);
// A JSON object written with sorted keys and invalid UTF-8 replaced.
Reply json_reply(const nlohmann::json& value, unsigned status = 200);
// The same for JSON already written as `dump` writes it (the caller vouches for that).
Reply json_text_reply(std::string text, unsigned status = 200);
// Plain text, used for the framework's own refusals.
Reply text_reply(unsigned status, std::string text);
// A fixed document held in memory for the life of the process.
Reply document(std::string_view bytes, std::string content_type);
// A body-less reply (404, 405).
Reply empty_reply(unsigned status);

// Newline-delimited JSON: the producer runs on its own thread and feeds lines through a
// bounded channel of 64; send answers false once the page has gone, and the producer
// should then stop. Returning from the producer ends the body.
Reply ndjson_stream(std::function<void(LineSink&)> producer);

// Server-sent events fed through the queue (16 frames); see EventQueue.
Reply event_stream(std::shared_ptr<EventQueue> queue);

// Upgrades the connection to a WebSocket run by the handler.
Reply websocket_upgrade(std::shared_ptr<WsHandler> handler);

// The reply comes later, through `answer`.
Reply reply_later(std::shared_ptr<LaterReply> answer);

// A reply decided after its handler has returned, for work that waits without holding a
// thread (a tool waiting for the desktop page). The handler answers reply_later(answer) and
// hands `answer` to the work, which calls send once, from any thread; the connection waits
// for it on its own loop. Should every holder let go without sending, the connection ends
// without a reply.
class LaterReply {
public:
    static std::shared_ptr<LaterReply> make();
    virtual ~LaterReply() = default;
    virtual void send(Reply reply) = 0;
    // False once the client has gone without waiting for the reply: work that would go on
    // for it should stop.
    virtual bool wanted() const = 0;
};

class LineSink {
public:
    virtual ~LineSink() = default;
    // Queues one line (a newline is added); waits while 64 lines are queued.
    // False once the reader has gone; the producer should then return.
    virtual bool send(const nlohmann::json& line) = 0;
    // The same for a line already written as compact JSON, exactly as `dump` writes it
    // (the caller vouches for that), which spares relays building each value they pass on.
    virtual bool send_json_text(std::string_view text);
    virtual bool gone() const = 0;
};

// A bounded queue of 16 event-stream frames between any thread and one open stream.
// Frames are written as given (the caller formats "event:"/"data:" lines and the blank line).
class EventQueue {
public:
    static std::shared_ptr<EventQueue> make(size_t capacity = 16);
    virtual ~EventQueue() = default;
    // Queues without waiting; false when full or closed.
    virtual bool try_send(std::string frame) = 0;
    // Waits for room (never call this on an I/O thread); false once closed.
    virtual bool send(std::string frame) = 0;

    enum class Sent { queued, waiting, closed };
    struct Sending {
        Sent sent;
        std::uint64_t ticket = 0;  // names a waiting frame for withdraw
    };
    // Queues the frame now when there is room; else, unless the stream has ended, the frame
    // waits in line for room, holding no thread. Only a waiting frame hears again: `queued`
    // runs once, with true when the frame has gone into the queue or false when the stream
    // ended first, on an I/O thread (so it must not block) and never inside a call to the
    // queue.
    virtual Sending send_when_room(std::string frame, std::function<void(bool)> queued) = 0;
    // Takes back a frame that still waits for room: its `queued` never runs. False when it
    // is too late for that (the frame has gone into the queue, or the stream has ended).
    virtual bool withdraw(std::uint64_t ticket) = 0;
    // Ends the stream after what is queued.
    virtual void close() = 0;
    // True once the page has gone or close was called.
    virtual bool closed() const = 0;
};

// One WebSocket connection as seen by its session. The connection lives on one I/O thread
// from accept to close; its methods may be called from any thread unless they say otherwise.
class WsConn {
public:
    virtual ~WsConn() = default;
    // Queues a message; waits while 64 are queued (never call this on an I/O thread:
    // use try_send there). False once the connection is gone; a sender waiting for room
    // is woken with false when it goes.
    virtual bool send(std::string data, bool binary) = 0;
    virtual bool try_send(std::string data, bool binary) = 0;
    // Ends the connection after the queued messages are written, without a close frame.
    virtual void finish() = 0;
    // Ends the connection at once, without a close frame.
    virtual void drop() = 0;
    // Runs fn on the connection's thread, where the handler's callbacks run (also once the
    // connection has ended, so that a session can finish its own clean-up there).
    virtual void post(std::function<void()> fn) = 0;
    // Joins a descriptor to the connection and owns it from then on (see DescriptorPipe):
    // its bytes go out as binary messages of 1 to `chunk` bytes, in order; `ended` runs on
    // the connection's thread after the last of them is queued, once the descriptor reports
    // its end or a read error. Reading stops for good when the connection ends; the
    // descriptor stays open until the pipe is closed. Call on the connection's thread.
    virtual std::shared_ptr<DescriptorPipe> pipe(int fd, size_t chunk, std::function<void()> ended) = 0;
};

// The session behind an upgraded connection. Callbacks run on the connection's I/O thread
// and must not block; the connection reads the next message only after `next` is called
// (from any thread), and while it waits it still notices the page going away.
class WsHandler {
public:
    virtual ~WsHandler() = default;
    virtual void opened(std::shared_ptr<WsConn> conn) = 0;
    virtual void message(std::string data, bool binary, std::function<void()> next) = 0;
    // The page closed (or sent a close message), the stream ended, or a read or write
    // failed. Called once; pending sends fail from then on.
    virtual void closed() = 0;
};

}  // namespace http
