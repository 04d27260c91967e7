#pragma once
// The native desktop window.
namespace window::ui {

// Brings the desktop window to the front (creating it when it was closed). False when
// this process has no window (browser mode) or its event loop is gone.
bool show();

}  // namespace window::ui
