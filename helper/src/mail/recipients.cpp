#include "mail/recipients.hpp"

#include <cstring>

namespace mail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool address_ok(std::string_view a) {
    auto at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7F || std::strchr("<>()[],;:\"\\", c)) return false;
    for (unsigned char c : a.substr(at + 1))
        if (c == '@') return false;
    return true;
}

}  // namespace

std::optional<Mailbox> read_mailbox(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    text = trim(text);
    Mailbox m;
    if (!text.empty() && text.back() == '>') {
        auto lt = text.rfind('<');
        if (lt == std::string_view::npos) return std::nullopt;
        m.email = std::string(trim(text.substr(lt + 1, text.size() - lt - 2)));
        std::string_view name = trim(text.substr(0, lt));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            name = name.substr(1, name.size() - 2);
            for (size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 1 < name.size()) ++i;
                m.name.push_back(name[i]);
            }
        } else {
            if (name.find('"') != std::string_view::npos) return std::nullopt;
            m.name = std::string(name);
        }
        if (m.name.find_first_of("<>") != std::string::npos) return std::nullopt;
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
