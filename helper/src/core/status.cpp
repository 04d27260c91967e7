#include "core/status.hpp"

#include <cstdlib>

#include "core/version.hpp"
#include "http/json.hpp"

namespace core {

namespace {
bool inside_isolated() { return std::getenv("QUOR_VSOCK_PORT") != nullptr; }
}  // namespace

http::Reply hello() {
    return http::json_reply({{"isolated", inside_isolated()}, {"name", "quor-helper"}, {"version", kVersion}});
}

}  // namespace core
