// The plain text of an HTML body, for messages that carry no plain version.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "mail/mime.hpp"

namespace mail {

namespace {

struct Entity {
    const char* name;
    char32_t cp;
};

// The references mail actually uses; any other named one is kept as written.
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"euro", 0x20AC},  {"pound", 0xA3},
    {"yen", 0xA5},     {"cent", 0xA2},    {"bull", 0x2022},  {"middot", 0xB7},  {"times", 0xD7},
    {"divide", 0xF7},  {"deg", 0xB0},     {"sect", 0xA7},    {"para", 0xB6},    {"iexcl", 0xA1},
    {"iquest", 0xBF},  {"aacute", 0xE1},  {"eacute", 0xE9},  {"iacute", 0xED},  {"oacute", 0xF3},
    {"uacute", 0xFA},  {"ntilde", 0xF1},  {"uuml", 0xFC},    {"ouml", 0xF6},    {"auml", 0xE4},
    {"Aacute", 0xC1},  {"Eacute", 0xC9},  {"Iacute", 0xCD},  {"Oacute", 0xD3},  {"Uacute", 0xDA},
    {"Ntilde", 0xD1},  {"Uuml", 0xDC},    {"Ouml", 0xD6},    {"Auml", 0xC4},    {"szlig", 0xDF},
    {"ccedil", 0xE7},  {"Ccedil", 0xC7},  {"egrave", 0xE8},  {"agrave", 0xE0},  {"zwnj", 0x200C},
    {"zwj", 0x200D},   {"shy", 0xAD},     {"thinsp", 0x2009}, {"ensp", 0x2002}, {"emsp", 0x2003},
};

void put_utf8(std::string& out, char32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    core::append_utf8(out, cp);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Collects text with white space runs folded to one space and none at a line's start.
class Text {
public:
    void chars(std::string_view s) {
        for (char c : s) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                space_ = true;
                continue;
            }
            if (space_ && !line_start_) out_.push_back(' ');
            space_ = false;
            line_start_ = false;
            out_.push_back(c);
        }
    }
    void line_break() {
        out_.push_back('\n');
        space_ = false;
        line_start_ = true;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool space_ = false;
    bool line_start_ = true;
};

// Decodes the reference at s[i] (which is '&'); answers the bytes used, 0 when it is none.
size_t reference(std::string_view s, size_t i, std::string& out) {
    // Only the next few bytes can hold the ';': a text full of lone '&' must not make every
    // one of them search the rest of the message.
    size_t end = s.substr(0, i + 33).find(';', i);
    if (end == std::string_view::npos) return 0;
    std::string_view body = s.substr(i + 1, end - i - 1);
    if (body.size() > 1 && body[0] == '#') {
        char32_t cp = 0;
        bool hexa = body[1] == 'x' || body[1] == 'X';
        std::string_view digits = body.substr(hexa ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return 0;
        for (char c : digits) {
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hexa && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                             : -1;
            if (v < 0) return 0;
            cp = cp * (hexa ? 16 : 10) + static_cast<char32_t>(v);
        }
        put_utf8(out, cp);
        return end - i + 1;
    }
    for (auto& e : kEntities) {
        if (body == e.name) {
            put_utf8(out, e.cp);
            return end - i + 1;
        }
    }
    return 0;
}

// Where the end tag "</name" (in any letter case) starts, from `from` on. Searched in
// place: a message can hold thousands of such elements.
size_t end_tag(std::string_view html, size_t from, const std::string& name) {
    for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        std::string_view candidate = html.substr(at + 2, name.size());
        if (candidate.size() == name.size() && lower(candidate) == name) return at;
    }
    return std::string_view::npos;
}

bool breaks_line(const std::string& name, bool closing) {
    if (name == "br") return true;
    if (!closing) return false;
    return name == "p" || name == "div" || name == "li" || name == "tr" || name == "h1" || name == "h2" ||
           name == "h3" || name == "h4" || name == "h5" || name == "h6" || name == "blockquote" || name == "table";
}

}  // namespace

std::string html_to_text(std::string_view html) {
    Text text;
    std::string run;  // text between tags, with references decoded
    auto flush = [&] {
        text.chars(run);
        run.clear();
    };
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '&') {
            size_t used = reference(html, i, run);
            if (used) {
                i += used;
                continue;
            }
            run.push_back(c);
            ++i;
            continue;
        }
        if (c != '<') {
            run.push_back(c);
            ++i;
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        size_t j = i + 1;
        bool closing = j < html.size() && html[j] == '/';
        if (closing) ++j;
        size_t name_start = j;
        while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-')) ++j;
        if (j == name_start && !(j < html.size() && (html[j] == '!' || html[j] == '?'))) {
            run.push_back(c);  // a lone "<" is text
            ++i;
            continue;
        }
        std::string name = lower(html.substr(name_start, j - name_start));
        // The end of the tag, skipping quoted attribute values.
        char quote = 0;
        while (j < html.size()) {
            char d = html[j];
            if (quote) {
                if (d == quote) quote = 0;
            } else if (d == '"' || d == '\'') {
                quote = d;
            } else if (d == '>') {
                break;
            }
            ++j;
        }
        i = j < html.size() ? j + 1 : html.size();
        flush();
        if (!closing && (name == "head" || name == "style" || name == "script" || name == "template")) {
            // Everything up to the matching end tag is not text.
            auto end = end_tag(html, i, name);
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        if (breaks_line(name, closing)) text.line_break();
    }
    flush();
    return text.take();
}

}  // namespace mail
