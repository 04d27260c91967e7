#include "audit/audit.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace audit {

Finding f(std::string_view id, std::string_view status, nlohmann::json data) {
    return {{"data", std::move(data)}, {"id", id}, {"status", status}};
}

std::optional<std::string> run(const std::string& program, const std::vector<std::string>& args, int limit) {
    core::Command cmd;
    cmd.argv.push_back(program);
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    auto ran = core::run(cmd, std::chrono::seconds(limit));
    if (ran.outcome != core::Ran::Outcome::ended) return std::nullopt;
    if (!core::valid_utf8(ran.out)) ran.out.clear();
    if (!core::valid_utf8(ran.err)) ran.err.clear();
    if (!core::trim_unicode(ran.out).empty()) return std::move(ran.out);
    return std::move(ran.err);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace audit
