#include "http/json.hpp"

#include <cxxabi.h>
#include <malloc.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace http {

bool well_formed_utf8(std::string_view s) {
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

namespace {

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
    if (!well_formed_utf8(s)) {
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

template <class T>
void put_integer(std::string& out, T value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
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
        // Integers are plain decimal, as the library writes them, without its writer's set-up.
        case json::value_t::number_integer: put_integer(out, v.get<json::number_integer_t>()); return;
        case json::value_t::number_unsigned: put_integer(out, v.get<json::number_unsigned_t>()); return;
        case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case json::value_t::null: out += "null"; return;
        default: out += v.dump(); return;  // fractions, binary
    }
}

}  // namespace

std::string dump(const json& value) {
    std::string out;
    put(out, value, -1, 0);
    return out;
}

void dump_to(std::string& out, const json& value) { put(out, value, -1, 0); }

std::string dump_indented(const json& value) {
    std::string out;
    put(out, value, 2, 0);
    return out;
}

namespace {

// How a refusal names a record: "struct" and the type's own name, without its namespace.
std::string record_name(const std::type_info& type) {
    int status = 0;
    char* full = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && full ? full : type.name();
    std::free(full);
    if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return "struct " + name;
}

}  // namespace

bool Fields::finish() {
    if (!error.empty()) return false;
    if (array_ && (short_ || taken_ < value_.size()))
        error = "invalid length " + std::to_string(value_.size()) + ", expected " + record_name(record_) + " with " +
                std::to_string(taken_) + (taken_ == 1 ? " element" : " elements");
    return error.empty();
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

namespace {

// What the parsed form costs in memory, near enough, as measured with this library and
// glibc: every value is a 16-byte slot; arrays, objects, members and strings add their
// own heap blocks.
constexpr std::size_t kValueCost = 16;
constexpr std::size_t kArrayCost = 40;
constexpr std::size_t kObjectCost = 64;
constexpr std::size_t kMemberCost = 80;
constexpr std::size_t kStringCost = 48;
constexpr std::size_t kShortString = 15;  // held inside the string object itself

// The parsed form may cost this many times the text, plus a fixed allowance: the bodies
// the helper's routes take (records, chats, file text) cost at most about 9 times their
// text, while the densest shapes (thousands of "[]" or "{}") cost 20 to 30 times theirs.
constexpr std::size_t kCostPerByte = 10;
constexpr std::size_t kCostAllowance = 1 << 20;

std::string without_prefix(std::string what) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (auto p = what.find("] "); what.starts_with("[json.exception.") && p != std::string::npos) what.erase(0, p + 2);
    return what;
}

// Builds the value as the parser reads it, refusing what parse_body_text refuses.
class Builder {
public:
    explicit Builder(std::size_t text_length) : budget_(text_length * kCostPerByte + kCostAllowance) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
    bool string(json::string_t& v) { return spend(kStringCost + heap(v)) && put(json(std::move(v))); }
    bool binary(json::binary_t&) { return refuse("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object(), kObjectCost); }
    bool start_array(std::size_t) { return open(json::array(), kArrayCost); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (!spend(kMemberCost + heap(name))) return false;
        // Which of two values would count is a guess; the first problem found is the answer.
        if (stack_.back()->contains(name)) {
            duplicate_ = "duplicate field `" + name + "`";
            return false;
        }
        key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return refuse(without_prefix(e.what()));
    }

    ParsedBody finish(bool parsed) {
        if (!duplicate_.empty()) return {std::nullopt, 422, duplicate_};
        if (!parsed) return {std::nullopt, 400, why_.empty() ? "not JSON" : why_};
        return {std::move(root_), 0, {}};
    }

private:
    static std::size_t heap(const std::string& s) { return s.size() > kShortString ? s.size() + 1 : 0; }

    bool refuse(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return false;
    }

    bool spend(std::size_t bytes) {
        spent_ += bytes;
        return spent_ <= budget_ || refuse("too many values for a body of this length");
    }

    // Places a value in the open array or object, or as the whole body; answers where.
    json* place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto& slot = parent.get_ref<json::object_t&>()[std::move(key_)];
        slot = std::move(v);
        return &slot;
    }

    bool put(json&& v) {
        if (!spend(kValueCost)) return false;
        place(std::move(v));
        return true;
    }

    bool open(json&& container, std::size_t cost) {
        if (stack_.size() >= static_cast<std::size_t>(kMaxDepth))
            return refuse("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!spend(kValueCost + cost)) return false;
        json* at = place(std::move(container));
        stack_.push_back(at);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::size_t budget_;
    std::size_t spent_ = 0;
    json root_;
    std::vector<json*> stack_;  // the open arrays and objects, innermost last
    std::string key_;           // the name of the member whose value comes next
    std::string duplicate_;
    std::string why_;
};

}  // namespace

ParsedBody parse_body_text(std::string_view text) {
    // The library skips a UTF-8 byte-order mark; JSON on the wire has none (RFC 8259).
    if (text.starts_with("\xEF\xBB\xBF"))
        return {std::nullopt, 400, "a byte-order mark at line 1, column 1 is not JSON"};
    Builder builder(text.size());
    bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    return builder.finish(parsed);
}

ReleaseMemoryAfter::~ReleaseMemoryAfter() {
    if (large_) ::malloc_trim(0);
}

}  // namespace http
