#pragma once
// The chat relay: a conversation and a model id from the page, checked, then relayed to
// the local runtime ("ollama:" ids) or the hosted API ("claude:" ids) while the answer
// streams back as NDJSON lines. The Assistant takes the same record and checks.
#include <string>
#include <variant>
#include <vector>

#include "core/state.hpp"
#include "http/router.hpp"

namespace ai {

// One message of a conversation; the same shape serves the Assistant and saved chats.
struct ChatMsg {
    std::string role;
    std::string content;
    static bool read(http::Fields& f, ChatMsg& m) { return f.req("role", m.role) && f.req("content", m.content); }
};

// Body of POST /v1/ai/chat.
struct ChatBody {
    std::string model;
    std::vector<ChatMsg> messages;
    static bool read(http::Fields& f, ChatBody& b) { return f.req("model", b.model) && f.req("messages", b.messages); }
};

// A checked request, ready for its worker.
struct Prepared {
    bool hosted = false;
    std::string model;              // the local name, or the Claude id
    std::string key;                // hosted: the key to send
    std::string system;             // hosted: the system messages, joined
    std::vector<ChatMsg> messages;  // the messages the model is sent
};

// The checks after pairing, in their order and with their words (the Assistant runs the
// same): the refusal to answer, or the request ready for a worker.
std::variant<Prepared, http::Reply> prepare_chat(const core::AppState& state, const ChatBody& body);

// POST /v1/ai/chat.
http::Reply ai_chat(const core::AppState& state, const http::Request& req, const ChatBody& body);

}  // namespace ai
