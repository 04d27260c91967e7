#pragma once
// Checks of a request head that the parser leaves to us, and the request target's parts.
#include <optional>
#include <string>
#include <string_view>

#include "http/reply.hpp"
#include "http/request.hpp"

namespace http {

// The most header fields a request may carry, and the most bytes its head may take.
inline constexpr size_t kMaxFields = 100;
inline constexpr size_t kHeadLimit = 16384;

// Replies for heads that cannot be read; each ends its connection.
Reply malformed_head();  // 400
Reply head_too_large();  // 431

// A head the parser took but that cannot be answered safely: too many fields (431), a
// repeated Content-Length, Content-Length beside Transfer-Encoding, or a transfer coding
// other than chunked (400).
std::optional<Reply> head_refusal(const Request& req);

struct Target {
    std::string path;
    std::string query;                     // raw, without the "?"
    std::optional<std::string> authority;  // host and port of an absolute-form target
};

// Splits an origin-form ("/p?q") or absolute-form ("http://host:port/p?q") target.
Target split_target(std::string_view target);

}  // namespace http
