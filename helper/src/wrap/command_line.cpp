#include "wrap/command_line.hpp"

#include "wrap/fence.hpp"
#include "wrap/table.hpp"

namespace wrap {

namespace {

// Letters, digits and "-" only: the id becomes a folder name.
bool plain_id(const std::string& id) {
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::optional<WrapRequest> open_form(const std::vector<std::string>& w) {
    if (w.size() < 5 || w[0] != "open") return std::nullopt;
    const auto& url = w[4];
    if (!plain_id(w[1]) || !(local_origin(url) || url.starts_with("https://"))) return std::nullopt;
    return WrapRequest{"tool-" + w[1], w[3], url, w[2]};
}

}  // namespace

std::optional<WrapRequest> read_command_line(const std::vector<std::string>& words) {
    if (auto request = open_form(words)) return request;
    if (words.empty()) return std::nullopt;
    const Wrap* builtin = find_wrap(words[0]);
    if (!builtin) return std::nullopt;
    return WrapRequest{std::string(builtin->id), std::string(builtin->title), std::string(builtin->url),
                       words.size() > 1 ? words[1] : "."};
}

std::string usage() {
    std::string ids;
    for (auto& w : WRAPS) ids += (ids.empty() ? "" : "|") + std::string(w.id);
    return "usage: quor-wrap <" + ids + "> <config folder> | quor-wrap open <id> <config folder> <title> <url>";
}

}  // namespace wrap
