/*
 * Handles UTF-8 text held in byte strings: white space, validation, repair, lower case and cutting
 * by character. code_points runs decode over a whole string, putting U+FFFD in place of each
 * broken part, and append writes code points back as bytes. lossy_utf8 and lower_case are built on
 * that pair, but each first tries a shortcut for text that does not need it. trim_unicode and
 * one_spaced both rely on space_at, while first_chars and last_chars only tell continuation bytes
 * from the others.
 */
#include "core/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace core {

namespace {

// Length of the Unicode white-space character that starts at s[i] (UTF-8), or 0.
size_t space_at(std::string_view s, size_t i) {
    // i must lie inside s; the callers test for an empty view or loop while i is below the size.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    auto rest = s.substr(i);
    static const char* const wide[] = {"\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9",
                                       "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    // starts_with also fails when the view ends inside a sequence, so a cut-off character is not
    // taken for white space.
    for (auto w : wide)
        if (rest.starts_with(w)) return std::strlen(w);
    // U+2000 to U+200A
    if (rest.size() >= 3 && rest[0] == '\xe2' && rest[1] == '\x80' && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8a)
        return 3;
    return 0;
}


constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed sequence at s[i]; answers its length, or 0 when the bytes
// there do not start one. `bad` is the length of the maximal ill-formed part then.
size_t decode(std::string_view s, size_t i, char32_t& cp, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // At least one byte is reported as bad, so code_points moves forward even over a byte that
    // cannot start a character.
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 and above only values past
    // U+10FFFF, so none of the lead ranges takes them.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;          // no overlong forms
        if (c == 0xED) hi = 0x9F;          // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;          // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        // bad already holds the length of the part that fitted. E2 82 at the end of the text gives
        // 2 and becomes a single U+FFFD; E2 41 gives 1, and the 0x41 is then decoded as "A".
        if (i + k >= s.size()) return 0;
        unsigned char t = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (t < min || t > max) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (t & 0x3F);
        bad = k + 1;
    }
    return len;
}

// Picks the shortest form for the value: U+00E9 becomes C3 A9. Surrogates and values past U+10FFFF
// are not checked here, so the caller must pass a valid code point.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    // Each code point uses up at least one byte, so this room is enough.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t bad;
        size_t n = decode(s, i, cp, bad);
        if (n == 0) {
            out.push_back(kReplacement);
            i += bad;
        } else {
            out.push_back(cp);
            i += n;
        }
    }
    return out;
}

// The C library's Unicode tables, independent of the process's own locale.
locale_t unicode_locale() {
    // Made once and kept until the process ends. It is null when the C library has no such locale;
    // simple_lower then leaves non-ASCII letters as they are and cased answers false for them.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Maps one code point to one, so a letter whose lower case needs two has to be handled by
// lower_case before it gets here.
char32_t simple_lower(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t loc = unicode_locale();
    if (!loc) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool cased(char32_t cp) {
    locale_t loc = unicode_locale();
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return loc && (iswupper_l(static_cast<wint_t>(cp), loc) || iswlower_l(static_cast<wint_t>(cp), loc));
}

// The case-ignorable characters a word boundary test looks through: apostrophes, full
// stop, colon, middle dot, soft hyphen and the combining marks.
bool case_ignorable(char32_t cp) {
    return cp == 0x27 || cp == 0x2E || cp == 0x3A || cp == 0xAD || cp == 0xB7 || cp == 0x2019 ||
           (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x2B0 && cp <= 0x2FF);
}

// A capital sigma is final when a cased letter comes before it and none after it
// (case-ignorable characters between do not count).
bool final_sigma(const std::vector<char32_t>& cps, size_t i) {
    // In U+03A3 U+0391 U+03A3 the first sigma has nothing before it, and the last has a letter
    // before and none after, so only the last is final.
    size_t j = i;
    bool before = false;
    while (j > 0) {
        --j;
        if (case_ignorable(cps[j])) continue;
        before = cased(cps[j]);
        break;
    }
    if (!before) return false;
    for (size_t k = i + 1; k < cps.size(); ++k) {
        if (case_ignorable(cps[k])) continue;
        return !cased(cps[k]);
    }
    return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) { append(out, cp); }

// The answer is a view into the caller's bytes and lives no longer than they do; text made only of
// white space gives an empty one.
std::string_view trim_unicode(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        size_t n = space_at(s, 0);
        if (!n) break;
        s.remove_prefix(n);
    }
    // Trailing: look back at most four bytes for a white-space character that ends here.
    for (;;) {
        bool trimmed = false;
        // Three lengths are enough, as space_at knows no longer character. Its answer must equal
        // len, so that the character found ends exactly at the end of the view: U+3000 matches at
        // 3, while its last one or two bytes alone match nothing.
        for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
            if (space_at(s, s.size() - len) == len) {
                s.remove_suffix(len);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) return s;
    }
}

std::string one_spaced(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = space_at(s, i);
        if (!n) {
            // Going byte by byte is sound inside a longer character, because a continuation byte
            // is neither ASCII white space nor the first byte of a wide form.
            out.push_back(s[i++]);
            continue;
        }
        // A space goes in only after something else, which drops a leading run and folds the
        // others into one. At most one is left at the end for the last step to remove: "  a \t b "
        // becomes "a b".
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        i += n;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the length; a continuation byte or one from 0xF8 up
        // gives 0 and is refused.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > s.size()) return false;
        unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // The smallest value that needs each length, indexed by len. C0 80 decodes to 0, which is
        // below 0x80, so this overlong form is refused.
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Only a first guess: U+FFFD takes three bytes where a single bad one stood, so the text can
    // outgrow it.
    out.reserve(bytes.size() + 8);
    for (char32_t cp : code_points(bytes)) append(out, cp);
    return out;
}

std::string lower_case(std::string_view text) {
    // Most text is ASCII, whose lower case is one byte for each byte.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    // Ill-formed bytes are replaced by U+FFFD on this path, so the result is valid UTF-8 even when
    // the input is not.
    auto cps = code_points(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t cp = cps[i];
        if (cp == 0x130) {  // capital I with dot above
            append(out, 'i');
            append(out, 0x307);
        } else if (cp == 0x3A3) {
            append(out, final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            append(out, simple_lower(cp));
        }
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    // Only A to Z are folded; other bytes must be identical. The sizes are compared first because
    // std::equal would otherwise read past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A character here is one code point, so a combining mark counts by itself. The cut never falls
// inside a well-formed character: two characters of "aéb" are 1 + 2 = 3 bytes. Shorter text comes
// back whole.
std::string first_chars(std::string_view text, size_t n) {
    size_t i = 0;
    for (size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

// Steps back over continuation bytes to the byte that starts each character: two characters of
// "aéb" give "éb", again 3 bytes.
std::string last_chars(std::string_view text, size_t n) {
    size_t i = text.size();
    for (size_t count = 0; i > 0 && count < n; ++count) {
        --i;
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    }
    return std::string(text.substr(i));
}

}  // namespace core
