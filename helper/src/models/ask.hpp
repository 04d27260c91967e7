#pragma once
// One JSON exchange with the local runtime, at the address the finder gives right now.
#include <string>
#include <variant>

#include "http/json.hpp"

namespace models {

struct Ask {
    std::string method = "GET";
    std::string path;          // "/api/tags"
    const http::json* body = nullptr;
    long total_ms = 4000;
    bool fail_on_status = false;  // else an error status's body is read like any other
};

// The answer's body as JSON, or the words for why there is none.
std::variant<http::json, std::string> ask_runtime(const Ask& ask);

}  // namespace models
