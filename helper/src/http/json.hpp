#pragma once
// The helper's one JSON writing path and one strict reading path.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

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
    // Counts an answer built from a body too: making a large one frees as much.
    void also(std::size_t length) { large_ = large_ || length >= kLarge; }
    ReleaseMemoryAfter& operator=(const ReleaseMemoryAfter&) = delete;

private:
    static constexpr std::size_t kLarge = 256 * 1024;
    bool large_;
};

// Reads a whole record from JSON; false with the reason in `why` when it does not fit.
template <class R>
bool read_record(const json& value, R& out, std::string& why);

// Reads the fields of one record from JSON, strictly: a boolean or a fraction is not an
// integer, a negative or too large number does not fit an unsigned field, a number is not
// a string. The record comes as an object, whose unknown fields are ignored, or as an
// array holding its fields in the order the record asks for them: each req or opt then
// takes the next element. So a record's `read` asks for its fields in their declared order
// and does nothing between the asks but chain them. The first problem is kept in `error`
// and every later call answers false; `finish` says whether the whole value fitted.
class Fields {
public:
    Fields(const json& value, const std::type_info& record)
        : value_(value), array_(value.is_array()), record_(record) {
        if (!value_.is_object() && !array_)
            error = std::string("invalid type: ") + kind(value_) + ", expected an object";
    }

    template <class T>
    bool req(const char* key, T& out) {
        if (!error.empty()) return false;
        const json* v = next(key);
        if (short_) return true;
        if (!v) return array_ ? ran_out() : fail(key, "missing field");
        return read(key, *v, out);
    }

    // Absent and null both leave the field empty; so does an array that ends before it.
    template <class T>
    bool opt(const char* key, std::optional<T>& out) {
        if (!error.empty()) return false;
        const json* v = next(key);
        if (short_ || !v || v->is_null()) return true;
        return read_into(key, *v, out);
    }

    // An optional field whose place an array must still hold (null leaves it empty), for
    // records whose array form is always given whole.
    template <class T>
    bool nullable(const char* key, std::optional<T>& out) {
        if (!error.empty()) return false;
        const json* v = next(key);
        if (short_) return true;
        if (!v) return array_ ? ran_out() : true;
        if (v->is_null()) return true;
        return read_into(key, *v, out);
    }

    // Called once the record has asked for all its fields: an array that ran out before a
    // field it must hold, or that holds more elements than the record has fields, does not
    // fit. True when the value fitted.
    bool finish();

    std::string error;

    static const char* kind(const json& v);

private:
    // The value for the next field: the member named `key` of an object, the next element
    // of an array; null when there is none.
    const json* next(const char* key) {
        if (array_) {
            size_t at = taken_++;
            return at < value_.size() ? &value_[at] : nullptr;
        }
        auto it = value_.find(key);
        return it == value_.end() ? nullptr : &*it;
    }

    // From here on the fields are only counted, so that the refusal can tell how many
    // elements the record has.
    bool ran_out() {
        short_ = true;
        return true;
    }

    template <class T>
    bool read_into(const char* key, const json& v, std::optional<T>& out) {
        T value{};
        if (!read(key, v, value)) return false;
        out = std::move(value);
        return true;
    }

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
    // A list of records, each an object or an array like the record around it.
    template <class T>
        requires requires(Fields& f, T& t) {
            { T::read(f, t) } -> std::same_as<bool>;
        }
    bool read(const char* key, const json& v, std::vector<T>& out) {
        if (!v.is_array()) return mismatch(key, v, "a sequence");
        out.reserve(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            T record{};
            std::string why;
            if (!read_record(v[i], record, why)) return fail((std::string(key) + "[" + std::to_string(i) + "]").c_str(), why);
            out.push_back(std::move(record));
        }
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

    const json& value_;
    bool array_;
    const std::type_info& record_;
    size_t taken_ = 0;    // array elements asked for
    bool short_ = false;  // the array ran out before a field it must hold
};

template <class R>
bool read_record(const json& value, R& out, std::string& why) {
    Fields fields(value, typeid(R));
    bool read = R::read(fields, out);
    bool fits = fields.finish();
    why = fields.error;
    return read && fits;
}

}  // namespace http
