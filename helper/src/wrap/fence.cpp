#include "wrap/fence.hpp"

namespace wrap {

std::optional<std::string> local_origin(std::string_view url) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!url.starts_with(prefix)) return std::nullopt;
    size_t end = prefix.size();
    while (end < url.size() && url[end] >= '0' && url[end] <= '9') ++end;
    if (end == prefix.size() || end >= url.size() || url[end] != '/') return std::nullopt;
    return std::string(url.substr(0, end + 1));
}

bool allowed(std::string_view url) {
    return url.starts_with("https://") || url == "about:blank" || url.starts_with("about:srcdoc") ||
           url.starts_with("blob:https://") || url.starts_with("data:");
}

bool may_navigate(std::string_view url, const std::optional<std::string>& origin) {
    return allowed(url) || (origin && url.starts_with(*origin));
}

bool opens_outside(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace wrap
