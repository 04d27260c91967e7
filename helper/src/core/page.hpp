#pragma once
// The desktop page: one self-contained document, embedded in the program at build time.
#include <string_view>

#include "http/reply.hpp"
#include "http/request.hpp"

namespace core {

// The policy sent with the document; the document repeats a stricter one in its head.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; "
    "font-src data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// The document's bytes, for the life of the process.
std::string_view page_document();

// GET /: the document, answered from memory. Open to every caller that passes the guard.
http::Reply page(const http::Request& req);

}  // namespace core
