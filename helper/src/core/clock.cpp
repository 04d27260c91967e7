/*
 * Adds one process-wide atomic offset to the steady clock, so an advance shifts later readings in
 * every thread.
 */
#include "core/clock.hpp"

#include <atomic>

namespace core {

namespace {
std::atomic<std::chrono::steady_clock::rep> g_offset{0};
}

Instant now() { return std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(g_offset.load()); }

void advance_clock_for_tests(std::chrono::steady_clock::duration by) { g_offset += by.count(); }

}  // namespace core
