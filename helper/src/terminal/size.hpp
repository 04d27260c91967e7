#pragma once
// Terminal sizes: 20 to 500 columns (100 by default), 5 to 300 rows (30 by default).
#include <cstdint>
#include <optional>

#include "http/json.hpp"

namespace terminal {

struct Size {
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    bool operator==(const Size&) const = default;
};

// From the connection's query: absent values take the default, others are clamped.
Size size_from_query(std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows);

// From a "size" message: a value that is not a non-negative whole number takes the
// default, others are clamped.
Size size_from_message(const http::json& message);

}  // namespace terminal
