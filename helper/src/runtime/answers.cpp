#include "core/fetch.hpp"
#include "runtime/runtime.hpp"

namespace runtime {

bool answers(const std::string& address, long limit_ms) {
    core::Outbound call;
    call.url = address + "/api/version";
    call.total_ms = limit_ms;
    // A success status counts even when the body is slow to follow.
    auto got = core::fetch(call);
    return got.status >= 200 && got.status <= 299;
}

}  // namespace runtime
