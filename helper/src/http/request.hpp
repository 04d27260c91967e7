#pragma once
// The decoded request a handler sees: no sockets, no Beast types.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive ASCII comparison of header names.
bool name_equals(std::string_view a, std::string_view b);

struct Request {
    std::string method;  // as sent; a HEAD request reaches GET handlers with "HEAD" here
    std::string target;  // path and query as sent
    std::string path;
    std::string query;   // raw, without the "?"
    Headers headers;     // in the order they arrived
    std::string body;

    // The first header of that name, if any.
    std::optional<std::string_view> header(std::string_view name) const;
    size_t header_count(std::string_view name) const;
};

}  // namespace http
