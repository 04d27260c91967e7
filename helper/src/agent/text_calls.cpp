/*
 * Reads a model's plain text in two ways for the local loop. Calls found in the text get the shape
 * of the runtime's own tool_calls, so the loop runs both kinds through the same steps. The check
 * for an announcement matters once a reply has brought no calls, when the loop must choose between
 * a nudge and the end.
 */
#include "agent/text_calls.hpp"

#include <set>
#include <string>

#include "core/text.hpp"
#include "http/json.hpp"
#include "mcp/catalogue.hpp"

namespace agent {

using nlohmann::json;

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";
// How far from the end an announcement counts, in characters.
constexpr size_t kAnnounceTail = 160;
// Kept in lower case because they are looked for in lowered text. The closing spaces keep "let me
// " from matching inside a longer word.
constexpr std::string_view kAnnouncements[] = {"i will ", "i'll ", "let's ", "let me ", "next, i", "now i", "voy a ", "vamos a "};

std::set<std::string> known_tools() {
    std::set<std::string> names;
    for (const auto& tool : mcp::tools())
        if (tool.contains("name") && tool["name"].is_string()) names.insert(tool["name"].get<std::string>());
    return names;
}

// The longer fence is stripped first; taking the bare one first would leave "json" as a line of
// its own, and calls_in_text would then reject the whole reply.
std::string_view strip_fences(std::string_view text) {
    text = core::trim_unicode(text);
    while (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
    while (text.starts_with(kFence)) text.remove_prefix(kFence.size());
    while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
    return core::trim_unicode(text);
}

}  // namespace

json calls_in_text(std::string_view text) {
    // Filled on the first call and kept for the life of the process, so later changes to the
    // catalogue aren't seen here.
    static const std::set<std::string> known = known_tools();
    json calls = json::array();
    std::string_view rest = strip_fences(text);
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = core::trim_unicode(line);
        if (line.empty()) continue;
        auto parsed = http::parse_body_text(line);
        // One line that is no call drops those already collected: a valid call followed by "Done."
        // gives an empty array, and the loop shows the text instead of acting on half of it.
        if (!parsed.value || !parsed.value->is_object()) return json::array();
        const json& call = *parsed.value;
        auto name = call.find("name");
        if (name == call.end() || !name->is_string() || !known.contains(name->get<std::string>())) return json::array();
        auto args = call.find("arguments");
        // Arguments that are missing or not an object become {}, and the call still counts, so the
        // tool itself can report what it lacks.
        json arguments = args != call.end() && args->is_object() ? *args : json::object();
        calls.push_back({{"function", {{"arguments", std::move(arguments)}, {"name", *name}}}});
    }
    return calls;
}

bool says_next_step(std::string_view text) {
    if (!core::valid_utf8(text)) return false;
    std::string lower = core::lower_case(text);
    std::string tail = core::last_chars(lower, kAnnounceTail);
    bool announces = false;
    for (auto phrase : kAnnouncements) announces = announces || tail.find(phrase) != std::string::npos;
    // A closing question mark wins over the phrase: "Let me open it, shall I?" contains "let me "
    // but waits for the person.
    return announces && !core::trim_unicode(lower).ends_with('?');
}

}  // namespace agent
