#pragma once
// Strict decoding of query strings into records: percent-escapes and "+" decoded,
// a repeated named key refused, unknown keys ignored.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

class QueryFields {
public:
    explicit QueryFields(std::string_view raw);

    bool req(const char* key, std::string& out);
    bool opt(const char* key, std::optional<std::string>& out);
    bool req(const char* key, std::uint64_t& out, std::uint64_t max);
    bool opt(const char* key, std::optional<std::uint64_t>& out, std::uint64_t max);

    template <class T>
    bool opt_uint(const char* key, std::optional<T>& out) {
        std::optional<std::uint64_t> v;
        if (!opt(key, v, static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) return false;
        if (v) out = static_cast<T>(*v);
        return true;
    }

    bool ok() const { return error.empty(); }
    std::string error;

private:
    // Finds the one value of key: nullptr when absent; sets error when repeated.
    const std::string* find(const char* key);
    bool fail(std::string what) {
        if (error.empty()) error = std::move(what);
        return false;
    }
    std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace http
