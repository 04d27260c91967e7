#include "http/json.hpp"

#include <array>
#include <cstring>

namespace http {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), as the JSON library's own check sees it.
bool well_formed(std::string_view s) {
    size_t i = 0, n = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < n) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += len;
    }
    return true;
}

// What each byte becomes inside a JSON string: itself (0), a short escape letter, or 'u'
// for \u00XX. Bytes of 0x80 and above belong to well-formed characters and stay as they are.
constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 'u';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

// How many bytes each byte's escape adds.
constexpr std::array<unsigned char, 256> kExtra = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = kEscapes[c] == 0 ? 0 : kEscapes[c] == 'u' ? 5 : 1;
    return t;
}();

// The library writes strings through a UTF-8 decoder, byte by byte; here the escaped
// length is counted first and the bytes are copied through a table, which matters for
// replies that carry whole files. Ill-formed text is left to the library, so the
// replacement of bad bytes stays exactly its own.
void put_string(std::string& out, const std::string& s) {
    if (!well_formed(s)) {
        out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), extra = 0;
    for (size_t i = 0; i < n; ++i) extra += kExtra[p[i]];
    size_t at = out.size();
    out.resize(at + n + extra + 2);
    char* w = out.data() + at;
    *w++ = '"';
    if (extra == 0) {
        std::memcpy(w, s.data(), n);
        w += n;
    } else {
        static constexpr char kHex[] = "0123456789abcdef";
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = p[i];
            char e = kEscapes[c];
            if (e == 0) {
                *w++ = static_cast<char>(c);
            } else if (e != 'u') {
                *w++ = '\\';
                *w++ = e;
            } else {
                std::memcpy(w, "\\u00", 4);
                w[4] = kHex[c >> 4];
                w[5] = kHex[c & 15];
                w += 6;
            }
        }
    }
    *w = '"';
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
}

// Writes as the library does with the given indent (-1: compact); keys come out in byte
// order because the object type is a std::map.
void put(std::string& out, const json& v, int indent, int depth) {
    switch (v.type()) {
        case json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put_string(out, it.key());
                out += indent >= 0 ? ": " : ":";
                put(out, it.value(), indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += '}';
            return;
        }
        case json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (auto& item : v) {
                if (!first) out += ',';
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put(out, item, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += ']';
            return;
        }
        case json::value_t::string: put_string(out, v.get_ref<const std::string&>()); return;
        default: out += v.dump(); return;  // numbers, booleans, null, binary
    }
}

}  // namespace

std::string dump(const json& value) {
    std::string out;
    put(out, value, -1, 0);
    return out;
}

std::string dump_indented(const json& value) {
    std::string out;
    put(out, value, 2, 0);
    return out;
}

const char* Fields::kind(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "map";
        case json::value_t::array: return "sequence";
        case json::value_t::string: return "string";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer: return "integer";
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        default: return "value";
    }
}

}  // namespace http
