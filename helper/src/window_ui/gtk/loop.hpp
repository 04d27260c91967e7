#pragma once
// The window module's side: the GTK loop with its two windows, and the helper's calls the
// module was given. Everything here runs inside quor-window.so.
#include "window_ui/module_abi.h"
#include "window_ui/window_ui.hpp"

namespace window::ui {

// The helper's half of the module table, kept by the entry point.
const quor_window_host& host();
// The helper's own port, as the loop was started with: a window on any other port is the
// Isolated one.
std::uint16_t desktop_port();

// Starts GTK on the display; false when no window can be opened here.
bool open_display();
// Hands an event to the loop from any thread; it is handled on the GTK thread.
bool post(UserEv event);
// Runs the loop on the thread that opened the display; returns only if GTK's loop ends.
void run_loop(const quor_window_loop& start);

}  // namespace window::ui
