/*
 * Sends one request to the runtime and parses the answer. A failed fetch and a body that isn't
 * JSON both come back as text, so callers have one variant to test.
 */
#include "models/ask.hpp"

#include "core/fetch.hpp"
#include "runtime/runtime.hpp"

namespace models {

std::variant<http::json, std::string> ask_runtime(const Ask& ask) {
    core::Outbound call;
    call.method = ask.method;
    call.url = runtime::url() + ask.path;
    call.total_ms = ask.total_ms;
    call.fail_on_status = ask.fail_on_status;
    if (ask.body) {
        call.body = http::dump(*ask.body);
        call.headers.push_back("content-type: application/json");
    }
    auto got = core::fetch(call);
    if (got.error) return *got.error;
    // An empty body throws here too.
    try {
        return http::json::parse(got.body);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace models
