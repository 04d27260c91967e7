#include "app/routes.hpp"

#include "agent/answer.hpp"
#include "agent/chat.hpp"
#include "ai/chat.hpp"
#include "ai/key.hpp"
#include "ai/picker.hpp"
#include "audit/routes.hpp"
#include "chats/routes.hpp"
#include "core/page.hpp"
#include "core/pairing.hpp"
#include "core/status.hpp"
#include "core/tokens.hpp"
#include "files/routes.hpp"
#include "isolated/routes.hpp"
#include "mail/routes.hpp"
#include "mcp/desk.hpp"
#include "mcp/endpoint.hpp"
#include "mcp/keys.hpp"
#include "models/routes.hpp"
#include "products/products.hpp"
#include "terminal/routes.hpp"
#include "tools/tools.hpp"
#include "wrap/launcher.hpp"

namespace app {

using namespace core;

using http::Body;
using http::Exec;
using http::Reply;
using http::Request;

http::Router build_router(const AppState& state) {
    http::Router r;
    // The mail reading routes share one query record and each talks to a mail server.
    auto mail_get = [&](const char* path, http::Reply (*handler)(const AppState&, const Request&, const mail::AcctQ&)) {
        r.get(path, http::with_query<mail::AcctQ>([state, handler](const Request& req, const mail::AcctQ& q) {
                  return handler(state, req, q);
              }), Exec::pool);
    };

    r.get("/", page);                                                         // 1 the page
    r.get("/v1/hello", [](const Request&) { return hello(); });               // 2
    r.post("/v1/show", [](const Request&) { return show_window(); });         // 3
    r.post("/v1/pair", http::with_json<PairBody>([state](const Request&, const PairBody& b) { return pair(state, b); }),
           Body::json);                                                       // 4
    r.post("/v1/unpair", [state](const Request& q) { return unpair(state, q); });  // 5
    r.get("/v1/whoami", [state](const Request& q) { return whoami(state, q); });   // 6
    r.get("/v1/stats", [state](const Request& q) { return stats(state, q); });     // 7
    r.get("/v1/fs/list", http::with_query<files::PathQ>([state](const Request& req, const files::PathQ& q) {
              return files::fs_list(state, req, q);
          }), Exec::pool);                                                    // 8
    r.get("/v1/fs/read", http::with_query<files::PathQ>([state](const Request& req, const files::PathQ& q) {
              return files::fs_read(state, req, q);
          }), Exec::pool);                                                    // 9
    r.post("/v1/fs/write", http::with_json<files::WriteBody>([state](const Request& req, const files::WriteBody& b) {
               return files::fs_write(state, req, b);
           }), Body::json, Exec::pool);                                       // 10
    r.post("/v1/pty/ticket", [state](const Request& req) { return terminal::pty_ticket(state, req); });  // 11
    {                                                                         // 12 terminal
        http::Route pty;
        pty.path = "/v1/pty";
        pty.method = "GET";
        pty.websocket = true;
        pty.check_query = http::query_checker<terminal::PtyQ>();
        pty.handler = http::with_query<terminal::PtyQ>([state](const Request& req, const terminal::PtyQ& q) {
            return terminal::pty(state, req, q);
        });
        r.add(std::move(pty));
    }
    r.get("/v1/ai/models", [state](const Request& req) { return ai::ai_models(state, req); }, Exec::pool);  // 13
    r.post("/v1/ai/chat", http::with_json<ai::ChatBody>([state](const Request& req, const ai::ChatBody& b) {
               return ai::ai_chat(state, req, b);
           }), Body::json, Exec::pool);                                       // 14
    r.get("/v1/ai/key", [state](const Request& req) { return ai::ai_key_get(state, req); }, Exec::pool);  // 15
    r.post("/v1/ai/key", http::with_json<ai::KeyBody>([state](const Request& req, const ai::KeyBody& b) {
               return ai::ai_key_set(state, req, b);
           }), Body::json, Exec::pool);
    r.post("/v1/quit", [state](const Request& q) { return quit(state, q); }, Body::none, Exec::pool);  // 16
    r.get("/v1/mcp/key", [state](const Request& q) { return mcp::key_info(state, q); });  // 17
    r.post("/v1/mcp/key", [state](const Request& q) { return mcp::key_new(state, q); }, Body::none, Exec::pool);
    r.post("/v1/mcp/revoke", [state](const Request& q) { return mcp::key_revoke(state, q); }, Body::none,
           Exec::pool);                                                       // 18
    r.get("/v1/desk", [state](const Request& q) { return mcp::desk(state, q); });  // 19
    r.post("/v1/desk/reply", http::with_json<mcp::Reply>([state](const Request& req, const mcp::Reply& b) {
               return mcp::desk_reply(state, req, b);
           }), Body::json);                                                   // 20
    mcp::admit(r.post("/mcp", [state](const Request& q) { return mcp::endpoint(state, q); }, Body::raw,
                      Exec::pool), state);                                    // 21 (own key check)
    r.get("/mcp", [](const Request&) { return mcp::endpoint_get(); });
    r.post("/v1/agent/chat", http::with_json<agent::Body>([state](const Request& req, const agent::Body& b) {
               return agent::chat(state, req, b);
           }), Body::json, Exec::pool);                                       // 22
    r.post("/v1/agent/answer", http::with_json<agent::Answer>([state](const Request& req, const agent::Answer& b) {
               return agent::answer(state, req, b);
           }), Body::json);                                           // 23
    r.get("/v1/mail/accounts", [state](const Request& q) { return mail::accounts(state, q); }, Exec::pool);  // 24
    r.post("/v1/mail/accounts", http::with_json<mail::NewAccount>([state](const Request& q, const mail::NewAccount& b) {
               return mail::account_add(state, q, b);
           }), Body::json, Exec::pool);
    r.post("/v1/mail/accounts/remove", http::with_json<mail::Id>([state](const Request& q, const mail::Id& b) {
               return mail::account_remove(state, q, b);
           }), Body::json, Exec::pool);                                       // 25
    mail_get("/v1/mail/folders", mail::folders);                              // 26
    mail_get("/v1/mail/list", mail::list);                                    // 27
    mail_get("/v1/mail/message", mail::message);                              // 28
    mail_get("/v1/mail/attachment", mail::attachment);                        // 29
    r.post("/v1/mail/flag", http::with_json<mail::FlagBody>([state](const Request& q, const mail::FlagBody& b) {
               return mail::flag(state, q, b);
           }), Body::json, Exec::pool);                                       // 30
    r.post("/v1/mail/send", http::with_json<mail::SendBody>([state](const Request& q, const mail::SendBody& b) {
               return mail::send(state, q, b);
           }), Body::json, Exec::pool);                                       // 31
    r.get("/v1/wrap/list", [state](const Request& q) { return wrap::list(state, q); });  // 32
    r.post("/v1/wrap/open", http::with_json<wrap::Open>([state](const Request& req, const wrap::Open& b) {
               return wrap::open(state, req, b);
           }), Body::json, Exec::pool);                                       // 33
    r.get("/v1/models", [state](const Request& req) { return models::list(state, req); }, Exec::pool);  // 34
    r.post("/v1/models/pull", http::with_json<models::Name>([state](const Request& req, const models::Name& b) {
               return models::pull(state, req, b);
           }), Body::json);                                                   // 35
    r.post("/v1/models/remove", http::with_json<models::Name>([state](const Request& req, const models::Name& b) {
               return models::remove(state, req, b);
           }), Body::json, Exec::pool);                                       // 36
    r.get("/v1/tools", [state](const Request& q) { return tools::list(state, q); }, Exec::pool);  // 37
    r.post("/v1/tools/open", http::with_json<tools::Open>([state](const Request& req, const tools::Open& b) {
               return tools::open(state, req, b);
           }), Body::json, Exec::pool);                                       // 38
    r.get("/v1/products", [state](const Request& q) { return products::list(state, q); }, Exec::pool);  // 39
    r.post("/v1/products/open", http::with_json<tools::Open>([state](const Request& req, const tools::Open& b) {
               return products::open(state, req, b);
           }), Body::json, Exec::pool);                                       // 40
    r.get("/v1/chats", [state](const Request& req) { return chats::list(state, req); }, Exec::pool);  // 41
    r.get("/v1/chats/get", http::with_query<chats::IdQ>([state](const Request& req, const chats::IdQ& q) {
              return chats::get(state, req, q);
          }), Exec::pool);                                                    // 42
    r.post("/v1/chats/save", http::with_json<chats::SaveBody>([state](const Request& req, const chats::SaveBody& b) {
               return chats::save(state, req, b);
           }), Body::json, Exec::pool);                                       // 43
    r.post("/v1/chats/remove", http::with_json<chats::IdBody>([state](const Request& req, const chats::IdBody& b) {
               return chats::remove(state, req, b);
           }), Body::json, Exec::pool);                                       // 44
    r.post("/v1/audit", [state](const Request& q) { return audit::run_audit(state, q); }, Body::none,
           Exec::pool);                                                       // 45
    r.get("/v1/isolated", [state](const Request& q) { return isolated::status(state, q); }, Exec::pool);  // 46
    r.post("/v1/isolated", http::with_json<isolated::Act>([state](const Request& req, const isolated::Act& b) {
               return isolated::act(state, req, b);
           }), Body::json, Exec::pool);
    return r;
}

}  // namespace app
