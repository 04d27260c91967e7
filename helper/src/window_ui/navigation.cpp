#include "window_ui/window_ui.hpp"

namespace window::ui {

bool stays_in_window(std::string_view url, std::uint16_t port) {
    // Inert frame addresses keep Mail's sandboxed message frame showing.
    if (url == "about:srcdoc" || url == "about:blank") return true;
    std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/";
    return url.starts_with(prefix);
}

}  // namespace window::ui
