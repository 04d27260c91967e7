#pragma once
// Reading messages with GMime: addresses, subject, date, message id, the text and HTML
// bodies and the attachments, each attachment decoded from its transfer encoding.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.hpp"

namespace mail {

struct Address {
    std::string name;
    std::string email;
};

struct Attachment {
    std::optional<std::string> name;  // the part's file name, when it has one
    std::string type;                 // "type/subtype"; empty when the part has none
    size_t size = 0;                  // of the decoded contents
    // The decoded contents, made when asked: a view lists every attachment and holds none.
    std::function<std::string()> content;
};

struct Parsed {
    std::vector<Address> from, to, cc;
    std::string subject;
    std::int64_t date = 0;  // Unix seconds, negative before 1970; 0 when absent or unreadable
    std::string message_id;
    std::string text;  // the first text body; converted from HTML when that is all there is
    std::string html;  // the first HTML body, when it really is HTML
    std::vector<Attachment> attachments;
};

// Parses a whole message; nullopt when the bytes are not a message.
std::optional<Parsed> parse_message(std::string_view bytes);

// The head of a list item: the first sender, the subject and the date of a header block.
struct Head {
    Address from;
    std::string subject;
    std::int64_t date = 0;
};
Head parse_head(std::string_view header_bytes);

// {"email", "name"} objects of an address list.
http::json addrs(const std::vector<Address>& list);

// The text of an HTML document: tags and comments dropped (with everything in head,
// style, script and template), a line break for br and the end of a paragraph or block,
// character references decoded, white space runs as one space.
std::string html_to_text(std::string_view html);

// Sets GMime up once for the whole process.
void mime_init();

}  // namespace mail
