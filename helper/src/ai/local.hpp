#pragma once
// A conversation with a model of the local runtime, its answer streamed as lines.
#include <string>
#include <vector>

#include "ai/chat.hpp"
#include "http/reply.hpp"

namespace ai {

// Runs to its end on the calling thread.
void local_stream(const std::string& name, const std::vector<ChatMsg>& messages, http::LineSink& sink);

}  // namespace ai
