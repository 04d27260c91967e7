#pragma once
// Where a quor-wrap window may go: secure pages, a few inert addresses, and, for a page
// served on the loopback address, its own origin. Addresses are compared as bytes.
#include <optional>
#include <string>
#include <string_view>

namespace wrap {

// "http://127.0.0.1:<digits>/" when the address starts that way, else nothing.
std::optional<std::string> local_origin(std::string_view url);
// https, about:blank, about:srcdoc..., blob:https and data addresses.
bool allowed(std::string_view url);
// The whole fence: allowed, or under the start address's local origin.
bool may_navigate(std::string_view url, const std::optional<std::string>& origin);
// Whether a new-window request for this address goes to the user's browser.
bool opens_outside(std::string_view url);

}  // namespace wrap
