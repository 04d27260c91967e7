#include "mcp/id_text.hpp"

#include "http/json.hpp"

namespace mcp {

namespace {

// The text has parsed as JSON already, so these steps only find where things end.

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view s, size_t i) {
    while (i < s.size() && space(s[i])) ++i;
    return i;
}

// Just past the closing quote of the string whose opening quote is at i. A quote ends
// the string when an even number of backslashes comes before it.
size_t skip_string(std::string_view s, size_t i) {
    for (size_t from = i + 1;;) {
        size_t quote = s.find('"', from);
        if (quote == std::string_view::npos) return s.size();
        size_t slashes = 0;
        while (quote - slashes > from && s[quote - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
}

// Just past the value that starts at i.
size_t skip_value(std::string_view s, size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '"') return skip_string(s, i);
    if (s[i] == '{' || s[i] == '[') {
        size_t depth = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == '"') {
                i = skip_string(s, i);
                continue;
            }
            ++i;
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return i;
        }
        return i;
    }
    while (i < s.size() && !space(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
    return i;
}

// Whether a name as written (with its quotes) is "id"; escapes are decoded first.
bool names_id(std::string_view name) {
    if (name.find('\\') == std::string_view::npos) return name == "\"id\"";
    auto decoded = http::parse_body_text(name);
    return decoded.value && decoded.value->is_string() && decoded.value->get_ref<const std::string&>() == "id";
}

}  // namespace

MessageTexts::MessageTexts(std::string_view body, bool batch) : body_(body) {
    at_ = skip_space(body_, 0);
    if (batch) at_ = skip_space(body_, at_ + 1);  // past the "["
}

std::string_view MessageTexts::next() {
    size_t start = at_;
    size_t end = skip_value(body_, start);
    at_ = skip_space(body_, end);
    if (at_ < body_.size() && body_[at_] == ',') at_ = skip_space(body_, at_ + 1);
    return body_.substr(start, end - start);
}

std::optional<std::string_view> id_text(std::string_view message) {
    if (message.empty() || message.front() != '{') return std::nullopt;
    size_t i = skip_space(message, 1);
    while (i < message.size() && message[i] == '"') {
        size_t name_end = skip_string(message, i);
        bool is_id = names_id(message.substr(i, name_end - i));
        size_t value = skip_space(message, skip_space(message, name_end) + 1);  // past the ":"
        size_t value_end = skip_value(message, value);
        if (is_id) return message.substr(value, value_end - value);
        i = skip_space(message, value_end);
        if (i < message.size() && message[i] == ',') i = skip_space(message, i + 1);
    }
    return std::nullopt;
}

}  // namespace mcp
