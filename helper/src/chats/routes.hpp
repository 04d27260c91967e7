#pragma once
// Saved chats: each conversation of the Chat app is one owner-only JSON file in the
// folder "chats" of the settings folder. The helper checks, stores and lists; it talks
// to no model here.
#include <filesystem>
#include <string>
#include <vector>

#include "ai/chat.hpp"
#include "core/state.hpp"
#include "http/router.hpp"

namespace chats {

// Query of /v1/chats/get.
struct IdQ {
    std::string id;
    static bool read(http::QueryFields& f, IdQ& q) { return f.req("id", q.id); }
};

// Body of /v1/chats/remove.
struct IdBody {
    std::string id;
    static bool read(http::Fields& f, IdBody& b) { return f.req("id", b.id); }
};

// Body of /v1/chats/save.
struct SaveBody {
    std::string id;
    std::string title;
    std::string model;
    std::vector<ai::ChatMsg> messages;
    static bool read(http::Fields& f, SaveBody& b) {
        return f.req("id", b.id) && f.req("title", b.title) && f.req("model", b.model) &&
               f.req("messages", b.messages);
    }
};

std::filesystem::path dir(const core::AppState& state);
// The chat's file; the id must have passed id_ok first.
std::filesystem::path file(const core::AppState& state, const std::string& id);
// 8 to 32 characters, each a to z or 0 to 9.
bool id_ok(std::string_view id);

// Removes the temporary files that saves cut off half-way (a killed helper) left in the
// folder. Run at start, before any save can be under way.
void clear_leftovers(const core::AppState& state);

http::Reply list(const core::AppState& state, const http::Request& req);
http::Reply get(const core::AppState& state, const http::Request& req, const IdQ& q);
http::Reply save(const core::AppState& state, const http::Request& req, const SaveBody& body);
http::Reply remove(const core::AppState& state, const http::Request& req, const IdBody& body);

}  // namespace chats
