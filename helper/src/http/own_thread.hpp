#pragma once
// Threads for jobs that block for as long as they take (a streamed reply's producer).
// A thread whose job has ended stays a short while for the next job, so a reply does not
// pay for creating a thread (and its first allocations) before its first line.
#include <functional>

namespace http {

// Runs job on a thread of its own: one left idle by an earlier job, or a new one. The
// job must not throw; what it holds is released as soon as it returns. Throws
// std::system_error when no thread can be had.
void run_on_own_thread(std::function<void()> job);

}  // namespace http
