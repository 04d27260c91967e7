#pragma once
// Encoded words (RFC 2047) in headers, read one by one. A long non-ASCII subject, name or
// file name comes as several words, each of them padded base64 or quoted-printable on its
// own; GMime joins the words' base64 text before decoding and so stops at the first
// word's padding ("=").
#include <optional>
#include <string>
#include <string_view>

namespace mail {

// The text of an unstructured header (Subject) as written: unfolded, without the white
// space around it, every encoded word decoded and the blanks between two of them left
// out; bytes of neighbouring words in one charset are joined first, so a character split
// between them is whole.
std::string header_text(std::string_view raw);

// A structured header's value (addresses, content types) with each run of encoded words
// written as one UTF-8 word that GMime reads right; nullopt when it holds none.
std::optional<std::string> with_words_joined(std::string_view raw);

}  // namespace mail
