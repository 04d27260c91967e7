#pragma once
// Text in the charset a message declares, turned into UTF-8 the way common mail readers
// show it: a byte that has no character in that charset shows as U+FFFD rather than
// vanishing.
#include <string>
#include <string_view>

namespace mail {

// The bytes read in charset (any name or alias mail uses, case-blind); UTF-8 with every
// ill-formed sequence replaced when the charset is UTF-8, empty or unknown here.
std::string to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace mail
