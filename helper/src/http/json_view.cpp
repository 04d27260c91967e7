#include "http/json_view.hpp"

#include "http/json.hpp"

namespace http {

namespace {

// Deeper values are rare in the lines relays read; the library decides those.
constexpr int kMaxDepth = 16;
// An integer part this long is still finite as a double.
constexpr size_t kMaxDigits = 300;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Walks one value after another, as the grammar has them; every step answers false when
// the text is not JSON or is something the view leaves to the library.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool at_end() const { return i_ == s_.size(); }
    bool take(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    // A string, with its quotes; keys must hold no escape at all, since the library
    // compares them decoded.
    bool string(std::string_view& out, bool key) {
        size_t start = i_;
        if (!take('"')) return false;
        bool wide = false;
        for (;;) {
            if (i_ >= s_.size()) return false;
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c >= 0x80) wide = true;
            if (c == '\\') {
                if (key || i_ + 1 >= s_.size()) return false;
                char e = s_[i_ + 1];
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return false;  // \u and anything else: the library's to read
                i_ += 2;
                continue;
            }
            ++i_;
        }
        ++i_;
        out = s_.substr(start, i_ - start);
        return !wide || well_formed_utf8(out);
    }

    bool number() {
        size_t start = i_;
        take('-');
        if (take('0')) {
            if (i_ < s_.size() && digit(s_[i_])) return false;
        } else {
            if (i_ >= s_.size() || !digit(s_[i_])) return false;
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        if (i_ - start > kMaxDigits) return false;
        if (take('.')) {
            if (i_ >= s_.size() || !digit(s_[i_])) return false;
            while (i_ < s_.size() && digit(s_[i_])) ++i_;
        }
        // An exponent can overflow, which the library refuses: its to judge.
        return !(peek('e') || peek('E'));
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    bool value(int depth) {
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '{': return object(depth + 1, nullptr);
            case '[': return array(depth + 1);
            case '"': {
                std::string_view ignored;
                return string(ignored, false);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth || !take('[')) return false;
        space();
        if (take(']')) return true;
        for (;;) {
            space();
            if (!value(depth)) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    // An object; its members (name and value as written) go to `members` when given.
    bool object(int depth, std::vector<std::pair<std::string_view, std::string_view>>* members) {
        if (depth > kMaxDepth || !take('{')) return false;
        space();
        if (take('}')) return true;
        for (;;) {
            space();
            std::string_view name;
            if (!string(name, true)) return false;
            space();
            if (!take(':')) return false;
            space();
            size_t start = i_;
            if (!value(depth)) return false;
            if (members) members->emplace_back(name.substr(1, name.size() - 2), s_.substr(start, i_ - start));
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

bool JsonView::read(std::string_view text) {
    members_.clear();
    Scanner scan(text);
    scan.space();
    if (!scan.object(1, &members_)) return false;
    scan.space();
    return scan.at_end();
}

std::optional<std::string_view> JsonView::member(std::string_view name) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

bool append_value(std::string& out, std::string_view value) {
    if (value.empty()) return false;
    char first = value.front();
    if (first == '"') {
        // The writer escapes just what the grammar makes writers escape, the same short
        // way, and writes "/" plainly; everything else stays as it is.
        if (value.find('\\') == std::string_view::npos) {
            out += value;
            return true;
        }
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '/') {
                out += '/';
                ++i;
            } else if (value[i] == '\\' && i + 1 < value.size()) {
                out += value[i];
                out += value[++i];
            } else {
                out += value[i];
            }
        }
        return true;
    }
    if (value == "true" || value == "false" || value == "null") {
        out += value;
        return true;
    }
    // Integers the library keeps as 64-bit integers, and writes back digit for digit;
    // "-0" comes back as "0", larger ones as doubles.
    bool negative = first == '-';
    std::string_view digits = negative ? value.substr(1) : value;
    if (digits.empty() || digits.size() > (negative ? 18u : 19u) || (negative && digits == "0")) return false;
    for (char c : digits)
        if (!digit(c)) return false;
    out += value;
    return true;
}

}  // namespace http
