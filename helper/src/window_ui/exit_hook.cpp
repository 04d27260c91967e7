/*
 * Runs two shutdown steps in a fixed order, each in its own try block, so a std::exception from
 * the first cannot skip the second.
 */
#include <exception>

#include "isolated/isolated.hpp"
#include "runtime/runtime.hpp"
#include "window_ui/window_ui.hpp"

namespace window::ui {

void on_exit() {
    try {
        isolated::stop();
    } catch (const std::exception&) {
    }
    try {
        runtime::stop();
    } catch (const std::exception&) {
    }
}

}  // namespace window::ui
