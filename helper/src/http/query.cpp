/*
 * Decodes the whole query string once, on construction, into name and value pairs that the typed
 * getters then search. The first failure, from parsing or from a getter, stays in the error text,
 * and from then on the getters return false at once. A caller can therefore chain them and report
 * one message.
 */
#include "http/query.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>

namespace http {

QueryFields::QueryFields(std::string_view raw) {
    auto parsed = boost::urls::parse_query(raw);
    if (!parsed) {
        error = "invalid query string: " + parsed.error().message();
        return;
    }
    boost::urls::encoding_opts opts;
    opts.space_as_plus = true;
    for (auto param : *parsed) {
        std::string key = param.key.decode(opts);
        // A bare `a` and `a=` both give an empty string, so either counts as present.
        std::string value = param.has_value ? param.value.decode(opts) : std::string();
        params_.emplace_back(std::move(key), std::move(value));
    }
}

const std::string* QueryFields::find(const char* key) {
    const std::string* found = nullptr;
    for (auto& [k, v] : params_) {
        if (k != key) continue;
        if (found) {
            fail(std::string("duplicate field `") + key + "`");
            return nullptr;
        }
        found = &v;
    }
    return found;
}

bool QueryFields::req(const char* key, std::string& out) {
    if (!ok()) return false;
    auto v = find(key);
    // A null from find means absent or repeated; only the error tells them apart.
    if (!ok()) return false;
    if (!v) return fail(std::string("missing field `") + key + "`");
    out = *v;
    return true;
}

bool QueryFields::opt(const char* key, std::optional<std::string>& out) {
    if (!ok()) return false;
    auto v = find(key);
    if (!ok()) return false;
    if (v) out = *v;
    return true;
}

// Leaves out untouched on failure. A leading plus gets here only when sent as %2B, since a bare
// one decodes to a space, which is refused.
static bool parse_uint(std::string_view s, std::uint64_t max, std::uint64_t& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n cannot pass max. With max 255 and n 25, digit 5 gives 250
        // / 10 = 25 and passes; digit 6 gives 249 / 10 = 24 and is refused.
        if (n > (max - d) / 10) return false;
        n = n * 10 + d;
    }
    out = n;
    return true;
}

bool QueryFields::req(const char* key, std::uint64_t& out, std::uint64_t max) {
    if (!ok()) return false;
    auto v = find(key);
    if (!ok()) return false;
    if (!v) return fail(std::string("missing field `") + key + "`");
    if (!parse_uint(*v, max, out)) return fail(std::string(key) + ": invalid digit found in string");
    return true;
}

bool QueryFields::opt(const char* key, std::optional<std::uint64_t>& out, std::uint64_t max) {
    if (!ok()) return false;
    auto v = find(key);
    if (!ok()) return false;
    // Absence is success and leaves out as it was; an empty value still fails as a number.
    if (!v) return true;
    std::uint64_t n = 0;
    if (!parse_uint(*v, max, n)) return fail(std::string(key) + ": invalid digit found in string");
    out = n;
    return true;
}

}  // namespace http
