#include "mail/recipients.hpp"

#include <cstring>

namespace mail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool atext(unsigned char c) {
    // Letters beyond ASCII are allowed as in internationalised mail (RFC 6532).
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c);
}

// Atoms joined by single dots, with no dot at either end.
bool dot_atom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '.' ? s[i + 1] == '.' : !atext(c)) return false;
    }
    return true;
}

// A quoted string of printable characters, with a backslash before any quote or
// backslash inside.
bool quoted_string(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '"') return false;
        if (c == '\\' && ++i + 1 >= s.size()) return false;
    }
    return true;
}

// Only addresses that read back as written: a dot-atom or a quoted local part, and a
// dot-atom domain. Anything looser ("a@.b", "a.@b", "a@b..c") would be sent to as typed
// while the header, read back by any mail reader, names someone else or no one.
bool address_ok(std::string_view a) {
    auto at = a.rfind('@');
    if (at == std::string_view::npos) return false;
    std::string_view local = a.substr(0, at);
    return (dot_atom(local) || quoted_string(local)) && dot_atom(a.substr(at + 1));
}

// Where the angle address starts: the first "<" outside a quoted string.
size_t angle_start(std::string_view text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<Mailbox> read_mailbox(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    text = trim(text);
    Mailbox m;
    if (!text.empty() && text.back() == '>') {
        auto lt = angle_start(text);
        if (lt == std::string_view::npos) return std::nullopt;
        m.email = std::string(trim(text.substr(lt + 1, text.size() - lt - 2)));
        std::string_view name = trim(text.substr(0, lt));
        if (quoted_string(name)) {
            // A quoted name may hold any character, angle brackets and commas included.
            for (size_t i = 1; i + 1 < name.size(); ++i) {
                if (name[i] == '\\') ++i;
                m.name.push_back(name[i]);
            }
        } else {
            if (name.find_first_of("\"<>") != std::string_view::npos) return std::nullopt;
            m.name = std::string(name);
        }
    } else {
        m.email = std::string(text);
    }
    if (!address_ok(m.email)) return std::nullopt;
    return m;
}

std::optional<std::vector<Mailbox>> recipients(std::string_view text) {
    // Pieces between separators that lie outside quotes and angle brackets.
    std::vector<std::string_view> pieces;
    bool in_quotes = false;
    int angle = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_quotes) {
            if (c == '\\') ++i;
            else if (c == '"') in_quotes = false;
            continue;
        }
        if (c == '"') in_quotes = true;
        else if (c == '<') ++angle;
        else if (c == '>' && angle > 0) --angle;
        else if ((c == ',' || c == ';') && angle == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (in_quotes || angle != 0) return std::nullopt;
    if (start <= text.size()) pieces.push_back(text.substr(start));
    std::vector<Mailbox> out;
    // A piece without an address is the front of a display name that holds a comma:
    // it joins the pieces after it, up to the one that carries the address.
    size_t i = 0;
    while (i < pieces.size()) {
        std::string_view piece = trim(pieces[i]);
        if (piece.empty()) {
            ++i;
            continue;
        }
        size_t last = i;
        while (pieces[last].find('@') == std::string_view::npos && last + 1 < pieces.size()) ++last;
        const char* begin = pieces[i].data();
        const char* end = pieces[last].data() + pieces[last].size();
        auto box = read_mailbox(std::string_view(begin, static_cast<size_t>(end - begin)));
        if (!box) return std::nullopt;
        out.push_back(std::move(*box));
        i = last + 1;
    }
    return out;
}

}  // namespace mail
