#pragma once
// UTF-8 checks and the Unicode lower-case mapping: file names and file contents reach the
// page as JSON text, and folder listings sort by lower-cased names.
#include <string>
#include <string_view>

namespace core {

bool valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one for each maximal
// ill-formed part, the way browsers decode).
std::string lossy_utf8(std::string_view bytes);

// The Unicode lower-case mapping of valid UTF-8 text, special casings included (capital
// I with dot gives "i" and a combining dot; a capital sigma that ends a word gives the
// final sigma).
std::string lower_case(std::string_view text);

}  // namespace core
