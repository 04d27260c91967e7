#pragma once
// Small text helpers shared by the handlers: white space, UTF-8 checks and repair, the
// Unicode lower-case mapping (folder listings sort by lower-cased names) and ASCII case.
#include <string>
#include <string_view>

namespace core {

// Trims Unicode white space (UTF-8) from both ends.
std::string_view trim_unicode(std::string_view s);
// The text with each run of Unicode white space (UTF-8) as one space, and none at either end.
std::string one_spaced(std::string_view s);
// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

// The bytes with every ill-formed sequence replaced by U+FFFD (one for each maximal
// ill-formed part, the way browsers decode).
std::string lossy_utf8(std::string_view bytes);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The Unicode lower-case mapping of valid UTF-8 text, special casings included (capital
// I with dot gives "i" and a combining dot; a capital sigma that ends a word gives the
// final sigma).
std::string lower_case(std::string_view text);

// Whether the two are the same text when A to Z and a to z count as one: protocol words,
// header and host names.
bool ascii_iequals(std::string_view a, std::string_view b);

// The first (last) n characters, not bytes, of valid UTF-8 text: never half a character.
std::string first_chars(std::string_view text, size_t n);
std::string last_chars(std::string_view text, size_t n);

}  // namespace core
