// Reading tools.json: the whole file or nothing.
#include <set>

#include "core/paths.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"
#include "tools/tools.hpp"
#include "wrap/fence.hpp"

namespace tools {

namespace {

using nlohmann::json;

// Parses, refusing an object that names one of the list's keys twice: which of the two
// was meant cannot be known, so the file is not of its form.
json parse_strict(const std::string& text) {
    // Keys outside this set may repeat without harm, since nothing here reads them.
    static const std::set<std::string> kKeys = {"group", "tools", "id", "title", "url", "start", "note"};
    // One set of seen keys for each object still open, innermost last. Two tools side by side may
    // both have an "id", because the first one's set is popped before the second one's is pushed;
    // {"id":"a","id":"b"} is a repeat.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open.emplace_back(); break;
            case json::parse_event_t::object_end: open.pop_back(); break;
            case json::parse_event_t::key: {
                auto key = parsed.get<std::string>();
                if (kKeys.count(key) && !open.back().insert(key).second) repeated = true;
                break;
            }
            default: break;
        }
        return true;
    };
    try {
        // The false makes a syntax error come back as a discarded value instead of an exception,
        // the same result a repeated key gives.
        json value = json::parse(text, watch, false);
        return repeated ? json(json::value_t::discarded) : value;
    } catch (const json::exception&) {  // a number beyond what a double holds
        return json(json::value_t::discarded);
    }
}

// False means the field spoils the file: it is of the wrong type, or required and absent. An
// absent optional field leaves `out` as it was and passes.
bool text_field(const json& obj, const char* key, std::string& out, bool required) {
    auto it = obj.find(key);
    if (it == obj.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool read_tool(const json& v, Tool& t) {
    if (!v.is_object()) return false;
    if (!text_field(v, "id", t.id, true) || !text_field(v, "title", t.title, true) ||
        !text_field(v, "url", t.url, true) || !text_field(v, "note", t.note, false))
        return false;
    auto start = v.find("start");
    // Without "start" the vector stays empty, which means there is nothing to run.
    if (start == v.end()) return true;
    if (!start->is_array()) return false;
    for (auto& word : *start) {
        if (!word.is_string()) return false;
        t.start.push_back(word.get<std::string>());
    }
    return true;
}

std::optional<Tools> read_tools(const json& v) {
    Tools out;
    if (!v.is_object() || !text_field(v, "group", out.group, false)) return std::nullopt;
    auto list = v.find("tools");
    // An object without "tools" is still of the right form: its group is kept and the list is
    // empty.
    if (list == v.end()) return out;
    if (!list->is_array()) return std::nullopt;
    for (auto& entry : *list) {
        Tool t;
        // One malformed entry rejects the whole list, unlike a well-formed tool with a bad id or
        // address, which load() drops by itself.
        if (!read_tool(entry, t)) return std::nullopt;
        out.tools.push_back(std::move(t));
    }
    return out;
}

}  // namespace

bool id_ok(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool url_ok(std::string_view url) {
    if (url.starts_with("http://127.0.0.1:")) return wrap::local_origin(url).has_value();
    return url.starts_with("https://");
}

std::filesystem::path file() { return core::config_dir() / "tools.json"; }

Tools load() {
    auto text = core::read_small_file(file(), kFileLimit);
    if (!text || !core::valid_utf8(*text)) return {};
    auto parsed = parse_strict(*text);
    if (parsed.is_discarded()) return {};
    auto tools = read_tools(parsed);
    if (!tools) return {};
    std::erase_if(tools->tools, [](const Tool& t) { return !id_ok(t.id) || !url_ok(t.url); });
    // The move is needed because *tools is not a plain local variable; without it the whole list
    // would be copied.
    return std::move(*tools);
}

}  // namespace tools
