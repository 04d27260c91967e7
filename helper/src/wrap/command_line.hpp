#pragma once
// quor-wrap's command line: a built-in wrap id and a configuration folder, or
// "open <id> <config folder> <title> <url>" for a tool's or product's page.
#include <optional>
#include <string>
#include <vector>

namespace wrap {

struct WrapRequest {
    std::string profile;     // names the data folder: the wrap's id, or "tool-" and the id
    std::string title;
    std::string url;
    std::string config_dir;
};

// Nothing when the words fit neither form.
std::optional<WrapRequest> read_command_line(const std::vector<std::string>& words);
// "usage: quor-wrap <icloud|proton> <config folder> | quor-wrap open ..." (no newline).
std::string usage();

}  // namespace wrap
