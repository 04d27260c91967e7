#pragma once
// The end of a streamed answer, shared by the local and hosted workers.
#include "http/json.hpp"
#include "http/reply.hpp"

namespace ai {

// The last line once the model's answer has ended: done when the model's own end marker
// came, else an error, so that an answer cut off mid-way never passes for a whole one.
inline void end_answer(http::LineSink& sink, bool complete) {
    if (complete)
        sink.send({{"done", true}});
    else
        sink.send({{"error", "the answer stopped before it finished"}});
}

}  // namespace ai
