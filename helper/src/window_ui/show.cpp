#include "window_ui/window_ui.hpp"

namespace window::ui {

// This build has no native window yet: the desktop is shown in the browser.
bool show() { return false; }

}  // namespace window::ui
