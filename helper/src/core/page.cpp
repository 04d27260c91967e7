/*
 * Answers with the embedded document and attaches kPagePolicy as its content-security-policy
 * header.
 */
#include "core/page.hpp"

namespace core {

http::Reply page(const http::Request&) {
    auto reply = http::document(page_document(), "text/html; charset=utf-8");
    reply.header("content-security-policy", std::string(kPagePolicy));
    return reply;
}

}  // namespace core
