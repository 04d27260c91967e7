/*
 * Turns a requested terminal size, from a query or a JSON message, into one within the limits.
 * Columns and rows are handled separately, so a bad value for one leaves the other as asked.
 */
#include "terminal/size.hpp"

#include <algorithm>

namespace terminal {

namespace {

constexpr std::uint64_t kMinCols = 20, kMaxCols = 500, kDefaultCols = 100;
constexpr std::uint64_t kMinRows = 5, kMaxRows = 300, kDefaultRows = 30;

std::uint16_t fit(std::optional<std::uint64_t> v, std::uint64_t lo, std::uint64_t hi, std::uint64_t dflt) {
    // With both upper limits far below 65536 the cast loses nothing: 7 columns become 20, 9000
    // become 500.
    return static_cast<std::uint16_t>(v ? std::clamp(*v, lo, hi) : dflt);
}

std::optional<std::uint64_t> whole(const http::json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    auto v = it->get<std::int64_t>();
    // A negative number counts as absent, so -5 columns give 100 and not the minimum of 20.
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

Size size_from_query(std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows) {
    return {fit(cols, kMinCols, kMaxCols, kDefaultCols), fit(rows, kMinRows, kMaxRows, kDefaultRows)};
}

Size size_from_message(const http::json& message) {
    return {fit(whole(message, "cols"), kMinCols, kMaxCols, kDefaultCols),
            fit(whole(message, "rows"), kMinRows, kMaxRows, kDefaultRows)};
}

}  // namespace terminal
