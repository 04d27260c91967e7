#pragma once
// A quick look at one JSON object without building it, for relays that pass on a few
// members of each line a peer streams (thousands a second). It answers only when it is
// sure to agree with the library's own parse; anything it is unsure of (\u escapes,
// exponents, nesting past a few levels, text that is not JSON at all) it leaves to the
// caller, who then parses the line the usual way. So what a relay sends never depends on
// which of the two read the line.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

class JsonView {
public:
    // Reads text (a JSON object, with white space around it allowed); false when it is
    // anything else or the view is unsure.
    bool read(std::string_view text);

    // A member's value as written (the last one when a name comes twice, as the library
    // keeps it), or nothing when the object has no such member.
    std::optional<std::string_view> member(std::string_view name) const;

private:
    std::vector<std::pair<std::string_view, std::string_view>> members_;
};

// Appends a value (as written in a text JsonView read) the way `dump` writes it once
// parsed: literals, integers that stay integers and strings without \u escapes. False,
// appending nothing, for any other value.
bool append_value(std::string& out, std::string_view value);

// Whether a value as written is the string `text` (which holds no '"', '\\' or '/').
inline bool is_string(std::string_view value, std::string_view text) {
    return value.size() == text.size() + 2 && value.front() == '"' && value.substr(1, text.size()) == text;
}

}  // namespace http
