#pragma once
// The monotonic clock for time limits (pairing codes, terminal tickets). Unit tests move it.
#include <chrono>

namespace core {

using Instant = std::chrono::steady_clock::time_point;

Instant now();
// Moves every later now() forward; for tests only.
void advance_clock_for_tests(std::chrono::steady_clock::duration by);

}  // namespace core
