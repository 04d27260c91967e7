#pragma once
// The person's answer to one of the Assistant's approval questions. Questions wait in the
// same table as the desk's requests, so an answer completes whichever entry has its id.
#include <cstdint>

#include "core/state.hpp"
#include "http/router.hpp"

namespace agent {

// Body of /v1/agent/answer.
struct Answer {
    std::uint64_t id = 0;
    bool yes = false;
    static bool read(http::Fields& f, Answer& a) { return f.req("id", a.id) && f.req("yes", a.yes); }
};

http::Reply answer(const core::AppState& state, const http::Request& req, const Answer& body);

}  // namespace agent
