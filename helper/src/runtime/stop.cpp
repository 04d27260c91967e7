#include "runtime/runtime.hpp"

namespace runtime {

// No runtime is started by this build yet, so there is nothing to stop.
void stop() {}

}  // namespace runtime
