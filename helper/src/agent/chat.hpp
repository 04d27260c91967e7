#pragma once
// POST /v1/agent/chat: one run of the Assistant. The request is checked as the chat
// relay's is, then the run (a local or a hosted model using the desktop's tools) starts
// on a thread of its own and its lines stream back as NDJSON while it works.
#include <string>
#include <vector>

#include "ai/chat.hpp"
#include "core/state.hpp"
#include "http/router.hpp"

namespace agent {

// One message of the conversation, {role, content}, as the chat relay reads it.
using Msg = ai::ChatMsg;

// Body of POST /v1/agent/chat: the model id and the conversation so far, oldest first;
// the chat relay's record, read the same way.
struct Body : ai::ChatBody {};

// The messages a run is given: only "user" and "assistant" ones that say something, in
// order, each as {"content", "role"} with the content exactly as sent.
nlohmann::json kept_messages(const std::vector<Msg>& messages);

http::Reply chat(const core::AppState& state, const http::Request& req, const Body& body);

}  // namespace agent
