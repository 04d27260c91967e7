#pragma once
// The local model runtime that ships beside the helper.
namespace runtime {

// Stops the runtime this helper started, if any; returns when it is gone.
void stop();

}  // namespace runtime
