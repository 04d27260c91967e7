#include "mail/encoded_words.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "mail/charset.hpp"

namespace mail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode_q(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && hi >= 0 && lo >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct Word {
    size_t end = 0;            // just past its closing "?="
    std::string_view charset;  // without a language ("utf-8*en")
    std::string bytes;         // decoded on its own
};

// The encoded word "=?charset?B|Q?text?=" that starts at `at`, if one does. Neither the
// charset nor the text holds a blank or a "?", so each is looked for only up to the first
// of those: a header of many broken words is read in one pass, not once per word.
std::optional<Word> word_at(std::string_view s, size_t at) {
    constexpr std::string_view kEnds = "? \t\r\n";
    if (s.substr(at, 2) != "=?") return std::nullopt;
    size_t mark = s.find_first_of(kEnds, at + 2);
    if (mark == std::string_view::npos || s[mark] != '?' || mark == at + 2 || mark + 2 >= s.size() || s[mark + 2] != '?')
        return std::nullopt;
    size_t close = s.find_first_of(kEnds, mark + 3);
    if (close == std::string_view::npos || s.substr(close, 2) != "?=") return std::nullopt;
    std::string_view charset = s.substr(at + 2, mark - at - 2);
    std::string_view text = s.substr(mark + 3, close - mark - 3);
    Word w;
    w.end = close + 2;
    w.charset = charset.substr(0, charset.find('*'));
    char encoding = s[mark + 1];
    if (encoding == 'b' || encoding == 'B') w.bytes = core::decode_base64(text);
    else if (encoding == 'q' || encoding == 'Q') w.bytes = decode_q(text);
    else return std::nullopt;
    return w;
}

// A header's text cut into what lies between runs of encoded words (as written) and the
// runs (decoded). The words of a run are apart by blanks only, which are no text.
struct Piece {
    bool run = false;
    size_t begin = 0, end = 0;  // where it is written
    std::string text;           // a run's text
};

std::vector<Piece> pieces_of(std::string_view s) {
    std::vector<Piece> out;
    std::string bytes;  // the run's undecoded bytes in its last charset
    std::string_view charset;
    bool in_run = false;
    auto decode_bytes = [&] {
        out.back().text += to_utf8(bytes, charset);
        bytes.clear();
    };
    size_t plain = 0;  // where the text after the last piece starts
    size_t from = 0;
    for (size_t at = s.find("=?"); at != std::string_view::npos; at = s.find("=?", from)) {
        auto w = word_at(s, at);
        if (!w) {
            from = at + 1;
            continue;
        }
        std::string_view gap = s.substr(plain, at - plain);
        if (!in_run || gap.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            if (in_run) decode_bytes();
            if (!gap.empty()) out.push_back({false, plain, at, {}});
            out.push_back({true, at, at, {}});
            in_run = true;
            charset = w->charset;
        } else if (!core::ascii_iequals(w->charset, charset)) {
            decode_bytes();
            charset = w->charset;
        }
        bytes += w->bytes;
        out.back().end = plain = from = w->end;
    }
    if (in_run) decode_bytes();
    if (plain < s.size()) out.push_back({false, plain, s.size(), {}});
    return out;
}

// Header text outside encoded words should be ASCII; raw bytes of another charset are
// guessed at the way GMime does.
std::string plain_text(std::string_view text) {
    if (core::valid_utf8(text)) return std::string(text);
    char* guessed = g_mime_utils_decode_8bit(nullptr, text.data(), text.size());
    std::string out = guessed ? guessed : "";
    g_free(guessed);
    return out;
}

}  // namespace

std::string header_text(std::string_view raw) {
    std::string unfolded;
    for (char c : raw)
        if (c != '\r' && c != '\n') unfolded.push_back(c);
    std::string_view s = unfolded;
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    std::string out;
    for (auto& piece : pieces_of(s)) out += piece.run ? piece.text : plain_text(s.substr(piece.begin, piece.end - piece.begin));
    return out;
}

std::optional<std::string> with_words_joined(std::string_view raw) {
    auto pieces = pieces_of(raw);
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.run; })) return std::nullopt;
    std::string out;
    for (auto& piece : pieces) {
        if (!piece.run) {
            out += raw.substr(piece.begin, piece.end - piece.begin);
            continue;
        }
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(piece.text.data()), piece.text.size());
        out += std::string("=?utf-8?b?") + base64 + "?=";
        g_free(base64);
    }
    return out;
}

}  // namespace mail
