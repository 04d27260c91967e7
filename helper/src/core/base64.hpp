#pragma once
// Reading base64 the lenient way mail readers and key tools do, for text that comes from
// outside (a message's parts, a key file's body).
#include <string>
#include <string_view>

namespace core {

// The bytes that base64 text stands for: characters outside the alphabet (line ends,
// blanks) are skipped, the first "=" ends the data, and a last group of two or three
// characters still gives its one or two bytes; bits that do not fill a byte are dropped.
std::string decode_base64(std::string_view text);

}  // namespace core
