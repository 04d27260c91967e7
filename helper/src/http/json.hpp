#pragma once
// The helper's one JSON writing path and one strict reading path.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace http {

using json = nlohmann::json;

// Compact text with keys in ascending byte order; invalid UTF-8 becomes U+FFFD.
std::string dump(const json& value);
// The same, appended to `out`.
void dump_to(std::string& out, const json& value);
// The same, indented by two spaces a level, a member or element to a line.
std::string dump_indented(const json& value);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), as the library's own check sees it.
bool well_formed_utf8(std::string_view s);

// A request body read as JSON, or why it is refused.
struct ParsedBody {
    std::optional<json> value;
    int status = 0;   // when refused: 400 not JSON the helper takes, 422 a name twice in one object
    std::string why;  // the parser's description
};

// Reads a request body strictly, and at a bounded cost, since it is read before anyone is
// known to be paired: no byte-order mark, no nesting deeper than kMaxDepth, no number
// beyond the double range, no parsed form much larger than the text (a few bytes of
// "[],[]," would otherwise cost dozens in memory each), and no name given twice in one
// object (which value would count is a guess the helper does not make).
inline constexpr int kMaxDepth = 128;
ParsedBody parse_body_text(std::string_view text);

// Declared before a large body's parsed form, so that it goes after it: hands the memory
// that the parse freed back to the system. The allocator would otherwise keep it in its
// pools, and one burst of large requests would leave the helper that much larger for good.
class ReleaseMemoryAfter {
public:
    explicit ReleaseMemoryAfter(std::size_t body_length) : large_(body_length >= kLarge) {}
    ~ReleaseMemoryAfter();
    ReleaseMemoryAfter(const ReleaseMemoryAfter&) = delete;
    ReleaseMemoryAfter& operator=(const ReleaseMemoryAfter&) = delete;

private:
    static constexpr std::size_t kLarge = 256 * 1024;
    bool large_;
};

// Reads the fields of one JSON object into a record, strictly: a boolean or a fraction
// is not an integer, a negative or too large number does not fit an unsigned field, a
// number is not a string. Unknown fields are ignored. The first problem is kept in
// `error` and every later call answers false.
class Fields {
public:
    explicit Fields(const json& object) : obj_(object) {
        if (!obj_.is_object()) error = std::string("invalid type: ") + kind(obj_) + ", expected an object";
    }

    template <class T>
    bool req(const char* key, T& out) {
        if (!error.empty()) return false;
        auto it = obj_.find(key);
        if (it == obj_.end()) return fail(key, "missing field");
        return read(key, *it, out);
    }

    // Absent and null both leave the field empty.
    template <class T>
    bool opt(const char* key, std::optional<T>& out) {
        if (!error.empty()) return false;
        auto it = obj_.find(key);
        if (it == obj_.end() || it->is_null()) return true;
        T value{};
        if (!read(key, *it, value)) return false;
        out = std::move(value);
        return true;
    }

    bool ok() const { return error.empty(); }
    std::string error;

    static const char* kind(const json& v);

private:
    bool fail(const char* key, const std::string& what) {
        error = std::string(key) + ": " + what;
        return false;
    }
    bool mismatch(const char* key, const json& v, const char* expected) {
        return fail(key, std::string("invalid type: ") + kind(v) + ", expected " + expected);
    }

    bool read(const char* key, const json& v, std::string& out) {
        if (!v.is_string()) return mismatch(key, v, "a string");
        out = v.get<std::string>();
        return true;
    }
    bool read(const char* key, const json& v, bool& out) {
        if (!v.is_boolean()) return mismatch(key, v, "a boolean");
        out = v.get<bool>();
        return true;
    }
    bool read(const char* key, const json& v, double& out) {
        if (!v.is_number()) return mismatch(key, v, "a number");
        out = v.get<double>();
        return true;
    }
    bool read(const char*, const json& v, json& out) {
        out = v;
        return true;
    }
    template <class T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    bool read(const char* key, const json& v, T& out) {
        if (!v.is_number_integer()) return mismatch(key, v, "an integer");
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return fail(key, "invalid value: integer " + std::to_string(u) + ", out of range");
            out = static_cast<T>(u);
            return true;
        }
        auto s = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (s < 0) return fail(key, "invalid value: integer " + std::to_string(s) + ", expected an unsigned integer");
            if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return fail(key, "invalid value: integer " + std::to_string(s) + ", out of range");
        } else {
            if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                s > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return fail(key, "invalid value: integer " + std::to_string(s) + ", out of range");
        }
        out = static_cast<T>(s);
        return true;
    }

    const json& obj_;
};

}  // namespace http
