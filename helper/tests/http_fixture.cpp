// A server on the HTTP layer with one route per reply kind, for the layer's black-box tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "http/json.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace {

// Goes up when an Echo connection's closed() runs and when an /endless producer finds its send
// refused. Atomic because detached threads and handlers touch these counters together; neither is
// ever reset, so what /gone reports includes earlier connections.
std::atomic<int> g_gone{0};
std::atomic<int> g_woken{0};  // senders that waited for room and were told the page had gone

// Held requests wait until the next /release (ten seconds at most), so a test decides when
// they answer.
std::mutex g_hold;
std::condition_variable g_released;
// A count and not a flag: each waiter compares it with the value it saw on arrival, so one release
// frees the requests already waiting and none that come later.
int g_releases = 0;

struct Record {
    std::uint16_t n = 0;
    std::string s;
    std::optional<bool> b;
    // The && stops at the first field that fails, leaving the later ones at their defaults.
    static bool read(http::Fields& f, Record& r) { return f.req("n", r.n) && f.req("s", r.s) && f.opt("b", r.b); }
};

struct Search {
    std::string q;
    std::optional<std::uint16_t> n;
    static bool read(http::QueryFields& f, Search& r) { return f.req("q", r.q) && f.opt_uint("n", r.n); }
};

// Made anew for each upgrade, so no state is shared between connections. A few exact texts act as
// commands; anything else comes back as it was, text or binary.
class Echo final : public http::WsHandler {
public:
    void opened(std::shared_ptr<http::WsConn> conn) override { conn_ = conn; }
    // Calling next lets the following message be read, so every branch but "hold" must reach the
    // call at the end.
    void message(std::string data, bool binary, std::function<void()> next) override {
        if (data == "drop") {
            conn_->drop();
        } else if (data == "bye") {
            conn_->try_send("{\"t\":\"exit\"}", false);
            conn_->finish();
        } else if (data == "hold") {
            // Moved into a member so that the callback outlives this call without being run.
            held_ = std::move(next);  // the next message is never read
            return;
        } else if (data == "flood") {
            // Sends until the page has gone; a send waiting for room must then fail.
            auto conn = conn_;
            // The thread may outlive this handler, so it holds its own copy of the pointer.
            // Sending here would keep message() from returning while a send waits for room.
            std::thread([conn] {
                while (conn->send(std::string(8192, 'f'), true)) {
                }
                ++g_woken;
            }).detach();
        } else if (data == "burst") {
            // From another thread, as a terminal's reader would: more than the queue holds.
            auto conn = conn_;
            std::thread([conn] {
                // 200 frames of 8192 bytes, 1638400 in all. The letter follows the index (0 is
                // 'a', 25 is 'z', 26 is 'a' again), so a lost or swapped frame shows, and "end"
                // comes only after every send was accepted.
                for (int i = 0; i < 200; ++i)
                    if (!conn->send(std::string(8192, static_cast<char>('a' + i % 26)), true)) return;
                conn->send("end", false);
            }).detach();
        } else {
            conn_->try_send(data, binary);
        }
        next();
    }
    void closed() override { ++g_gone; }

private:
    std::shared_ptr<http::WsConn> conn_;
    std::function<void()> held_;
};

http::Router routes() {
    http::Router r;
    r.get("/json", [](const http::Request&) {
        // Keys out of alphabetical order and a byte that is not UTF-8, so a client can see how a
        // reply orders and encodes them.
        return http::json_reply({{"zeta", 1}, {"alpha", std::string("bad \xff byte")}, {"mid", {{"b", 2}, {"a", 1}}}});
    });
    r.get("/doc", [](const http::Request&) { return http::document("<!doctype html><p>hi", "text/html; charset=utf-8"); });
    r.post("/echo", http::with_json<Record>([](const http::Request&, const Record& rec) {
               http::json out{{"n", rec.n}, {"s", rec.s}};
               // Left out when the request had none, so a missing b and a false one stay distinct
               // in the echo.
               if (rec.b) out["b"] = *rec.b;
               return http::json_reply(out);
           }),
           http::Body::json);
    r.post("/raw", [](const http::Request& req) { return http::json_reply({{"bytes", req.body.size()}}); },
           http::Body::raw);
    r.get("/search", http::with_query<Search>([](const http::Request&, const Search& s) {
        http::json out{{"q", s.q}};
        if (s.n) out["n"] = *s.n;
        return http::json_reply(out);
    }));
    r.get("/lines", [](const http::Request&) {
        return http::ndjson_stream([](http::LineSink& sink) {
            for (int i = 0; i < 1000; ++i)
                if (!sink.send({{"i", i}})) return;
            sink.send({{"done", true}});
        });
    });
    r.get("/endless", [](const http::Request&) {
        return http::ndjson_stream([](http::LineSink& sink) {
            for (int i = 0;; ++i) {
                // A refused send is the only way out of this loop. The pause below keeps the
                // producer slow, unlike /flood, which sends without a break.
                if (!sink.send({{"i", i}})) {
                    ++g_gone;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
    // Producers that fill their queue at once and then wait for room.
    r.get("/flood", [](const http::Request&) {
        return http::ndjson_stream([](http::LineSink& sink) {
            http::json line{{"pad", std::string(1024, 'x')}};
            while (sink.send(line)) {
            }
            ++g_woken;
        });
    });
    r.get("/events-flood", [](const http::Request&) {
        auto queue = http::EventQueue::make();
        // The lambda copies the queue pointer, since the handler returns while the thread still
        // sends. Events may be queued before the stream is first read.
        std::thread([queue] {
            while (queue->send("data: " + std::string(1024, 'x') + "\n\n")) {
            }
            ++g_woken;
        }).detach();
        return http::event_stream(queue);
    });
    r.get("/events", [](const http::Request&) {
        auto queue = http::EventQueue::make();
        std::thread([queue] {
            for (int i = 0; i < 40; ++i)
                if (!queue->send("data: " + std::to_string(i) + "\n\n")) return;
            // Ends the stream after events 0 to 39; without it the page would go on waiting for
            // more.
            queue->close();
        }).detach();
        return http::event_stream(queue);
    });
    r.get("/gone", [](const http::Request&) { return http::json_reply({{"gone", g_gone.load()}, {"woken", g_woken.load()}}); });
    r.get("/held", [](const http::Request&) {
        std::unique_lock lock(g_hold);
        // Read under the lock, so no release can slip in between this and the wait. With the count
        // at 3, the wait ends once it is 4; after ten seconds without a change the reply says
        // false.
        int seen = g_releases;
        bool released = g_released.wait_for(lock, std::chrono::seconds(10), [&] { return g_releases != seen; });
        return http::json_reply({{"released", released}});
    }, http::Exec::pool);
    r.get("/release", [](const http::Request&) {
        {
            // The lock ends with this block, before the notify, so woken requests need not wait
            // for it again.
            std::lock_guard lock(g_hold);
            ++g_releases;
        }
        g_released.notify_all();
        return http::json_reply({{"released", true}});
    });
    // The return type is spelled out because a body that only throws would be deduced as void.
    r.get("/boom", [](const http::Request&) -> http::Reply { throw std::runtime_error("boom"); });
    http::Route ws;
    ws.path = "/ws";
    ws.method = "GET";
    ws.websocket = true;
    ws.check_query = http::query_checker<Search>();
    ws.handler = [](const http::Request& req) {
        // Only a missing Origin is refused; its value is not compared with anything.
        if (!req.header("origin")) return http::err(403, "wrong origin");
        return http::websocket_upgrade(std::make_shared<Echo>());
    };
    r.add(std::move(ws));
    return r;
}

}  // namespace

// Arguments: the request and idle limits in milliseconds (the server's defaults otherwise).
int main(int argc, char** argv) {
    http::Limits limits;
    // Both limits or neither: a single argument is ignored. "500 2000" gives requests half a
    // second and idle connections two.
    if (argc > 2) {
        limits.request = std::chrono::milliseconds(std::atoi(argv[1]));
        limits.idle = std::chrono::milliseconds(std::atoi(argv[2]));
    }
    http::Server server(4, 4, limits);
    // Port 0 lets the kernel pick a free one, so the port can be printed only after binding.
    // std::endl flushes it at once, even into a pipe.
    if (auto failure = server.bind(0)) {
        std::cerr << failure->c_str() << "\n";
        return 1;
    }
    std::cout << "listening on " << server.port() << std::endl;
    // A return from serve() counts as failure whatever its text, hence the exit status of 1.
    std::cerr << server.serve(routes()) << "\n";
    return 1;
}
