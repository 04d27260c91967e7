#include "ai/picker.hpp"

#include <map>
#include <optional>

#include "ai/claude.hpp"
#include "ai/key.hpp"
#include "core/tokens.hpp"
#include "models/ask.hpp"
#include "models/licence.hpp"

namespace ai {

using http::json;

namespace {

struct Facts {
    bool tools = false;
    std::optional<bool> commercial;
};

// Tags, then each chat model's details; embedding models are never asked about.
Facts facts_of(const std::string& name) {
    json request = {{"model", name}};
    auto shown = models::ask_runtime({.method = "POST", .path = "/api/show", .body = &request, .total_ms = 3000, .fail_on_status = true});
    Facts facts;
    json detail = std::holds_alternative<json>(shown) ? std::get<json>(shown) : json(nullptr);
    if (!detail.is_object()) return facts;
    if (auto caps = detail.find("capabilities"); caps != detail.end() && caps->is_array())
        for (const auto& c : *caps) facts.tools = facts.tools || c == "tools";
    auto license = detail.find("license");
    facts.commercial = models::licence(license != detail.end() && license->is_string() ? license->get<std::string>() : "").commercial;
    return facts;
}

bool embedding(const json& name) { return name.is_string() && name.get_ref<const std::string&>().find("embed") != std::string::npos; }

json value_or_null(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

}  // namespace

http::Reply ai_models(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    json rows = json::array();
    json reply = {{"claude", false}, {"local", false}};

    std::variant<json, std::string> tags;
    try {
        tags = models::ask_runtime({.path = "/api/tags", .total_ms = 3000, .fail_on_status = true});
    } catch (const std::exception& e) {
        tags = std::string(e.what());
    }
    if (auto* why = std::get_if<std::string>(&tags)) {
        reply["why"] = *why;
    } else {
        reply["local"] = true;
        json list = value_or_null(std::get<json>(tags), "models");
        if (!list.is_array()) list = json::array();
        std::map<std::string, Facts> facts;
        try {
            for (const auto& m : list) {
                json name = value_or_null(m, "name");
                if (name.is_string() && !embedding(name)) facts[name.get<std::string>()] = facts_of(name.get<std::string>());
            }
        } catch (const std::exception&) {
            facts.clear();
        }
        for (const auto& m : list) {
            json name = value_or_null(m, "name");
            if (embedding(name)) continue;
            std::string text = name.is_string() ? name.get<std::string>() : std::string();
            Facts f = name.is_string() && facts.count(text) ? facts[text] : Facts{};
            rows.push_back({
                {"commercial", f.commercial ? json(*f.commercial) : json(nullptr)},
                {"id", "ollama:" + text},
                {"name", name},
                {"params", value_or_null(value_or_null(m, "details"), "parameter_size")},
                {"provider", "local"},
                {"size", value_or_null(m, "size")},
                {"tools", f.tools},
            });
        }
    }
    if (claude_key(state)) {
        reply["claude"] = true;
        for (const auto& c : kClaudeModels)
            rows.push_back({{"id", "claude:" + std::string(c.id)}, {"name", std::string(c.label)}, {"provider", "claude"}, {"tools", true}});
    }
    reply["models"] = std::move(rows);
    return http::json_reply(reply);
}

}  // namespace ai
