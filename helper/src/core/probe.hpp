#pragma once
// The second-instance handshake with a helper that already owns the port.

namespace core {

// Whether the program on the port answers /v1/hello as a quor-helper (2 s at most).
bool ours_already_running();
// Asks that helper to show its desktop (2 s at most); the answer is ignored.
void ask_running_to_show();

}  // namespace core
