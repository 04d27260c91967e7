#pragma once
// Small text helpers shared by the handlers.
#include <string_view>

namespace core {

// Trims Unicode white space (UTF-8) from both ends.
std::string_view trim_unicode(std::string_view s);
// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace core
