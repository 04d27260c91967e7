#pragma once
// The runtime module's reading of its environment, shared by its files.
#include <optional>
#include <string>

namespace runtime {

// QUOR_OLLAMA when it is a loopback address: every request then goes there, unprobed.
std::optional<std::string> stand_in_address();
// Whether the variable is set to valid UTF-8 (other values count as unset).
bool env_set(const char* name);

}  // namespace runtime
