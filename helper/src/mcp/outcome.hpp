#pragma once
// What a tool ends with: a JSON value, or a failure text written for a model to read.
// Failures are ordinary outcomes, never exceptions.
#include <string>
#include <variant>

#include "core/state.hpp"

namespace mcp {

using Outcome = core::AskReply;  // the same pair of cases as a desk answer

inline bool failed(const Outcome& o) { return std::holds_alternative<std::string>(o); }
inline const std::string& failure(const Outcome& o) { return std::get<std::string>(o); }
inline const nlohmann::json& value(const Outcome& o) { return std::get<nlohmann::json>(o); }
inline Outcome fail(std::string text) { return Outcome(std::in_place_type<std::string>, std::move(text)); }
inline Outcome ok(nlohmann::json v) { return Outcome(std::in_place_type<nlohmann::json>, std::move(v)); }

}  // namespace mcp
