// GET /v1/models: everything the Models app and Setup show in one reply. A runtime that
// cannot be reached is reported inside the reply, never as an error status.
#include <set>

#include "core/tokens.hpp"
#include "models/ask.hpp"
#include "models/catalog.hpp"
#include "models/licence.hpp"
#include "models/routes.hpp"
#include "runtime/runtime.hpp"

namespace models {

using http::json;

namespace {

// What read_runtime gathers when the runtime answers; version is null if the answer held none.
struct Listed {
    json installed = json::array();
    json version;
};

// Gives null for a missing key and for anything that isn't an object, so lookups can be chained:
// if a tag has no "details", its "family" simply comes out null too.
json field(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

// A missing or non-numeric size counts as 0 bytes.
double byte_count(const json& value) { return value.is_number() ? value.get<double>() : 0.0; }

// Merges one entry of /api/tags with that model's /api/show answer. A null detail still makes a
// full entry: caps is an empty array, the licence reads "not stated" and commercial is null, which
// stands for "the text does not say" as opposed to false.
json installed_entry(const json& tag, const json& detail, const std::set<std::string>& loaded, double total) {
    json name = field(tag, "name");
    std::string text = name.is_string() ? name.get<std::string>() : std::string();
    json details = field(tag, "details");
    json caps = field(detail, "capabilities");
    json license = field(detail, "license");
    auto judged = licence(license.is_string() ? license.get<std::string>() : std::string());
    double size = byte_count(field(tag, "size"));
    return {
        {"caps", caps.is_array() ? caps : json::array()},
        {"commercial", judged.commercial ? json(*judged.commercial) : json(nullptr)},
        {"embedding", text.find("embed") != std::string::npos},
        {"family", field(details, "family")},
        {"fit", fit(size, total)},
        {"licence", judged.label},
        {"loaded", loaded.count(text) > 0},
        {"name", text},
        {"params", field(details, "parameter_size")},
        {"quant", field(details, "quantization_level")},
        {"size", size},
    };
}

// Version, tags, loaded models and each model's details, one request after another.
std::variant<Listed, std::string> read_runtime(double total) {
    // Version and tags are required: if either fails, its reason becomes the whole result and no
    // later request is made.
    auto version = ask_runtime({.path = "/api/version"});
    if (auto* why = std::get_if<std::string>(&version)) return *why;
    auto tags = ask_runtime({.path = "/api/tags"});
    if (auto* why = std::get_if<std::string>(&tags)) return *why;

    std::set<std::string> loaded;
    // This answer is optional. If it fails, the set stays empty and every model is shown as not
    // loaded.
    auto ps = ask_runtime({.path = "/api/ps"});
    if (auto* running = std::get_if<json>(&ps)) {
        json list = field(*running, "models");
        if (list.is_array())
            for (const auto& m : list)
                if (auto name = field(m, "name"); name.is_string()) loaded.insert(name.get<std::string>());
    }

    Listed out;
    out.version = field(std::get<json>(version), "version");
    json models = field(std::get<json>(tags), "models");
    // A runtime that answers without a model array still counts as reachable, with nothing
    // installed.
    if (!models.is_array()) return out;
    for (const auto& tag : models) {
        json name = field(tag, "name");
        json request = {{"model", name.is_string() ? name.get<std::string>() : std::string()}};
        // Ask holds only a pointer to the body, so request has to outlive this call. Each model
        // costs one such request with its own time limit, so the reply takes longer the more
        // models there are.
        auto shown = ask_runtime({.method = "POST", .path = "/api/show", .body = &request});
        // One model's failed lookup costs only its details; the model stays in the list.
        json detail = std::holds_alternative<json>(shown) ? std::get<json>(shown) : json(nullptr);
        out.installed.push_back(installed_entry(tag, detail, loaded, total));
    }
    return out;
}

// Expects entries made by installed_entry, whose "name" is always a string; a null there would
// throw, and list calls this outside its try block.
json catalog_rows(const json& installed, double total) {
    std::set<std::string> have;
    for (const auto& m : installed) have.insert(m["name"].get<std::string>());
    json rows = json::array();
    for (const auto& row : kCatalog) {
        json caps = json::array();
        std::string_view rest = row.caps;
        // Cuts off one word per comma and leaves the last for the push after the loop:
        // "tools,thinking" pushes "tools", then "thinking". A row with a single word skips the
        // loop.
        for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
            caps.push_back(std::string(rest.substr(0, comma)));
        caps.push_back(std::string(rest));
        // Catalogue sizes are decimal gigabytes, so 2.5 becomes 2500000000 bytes, the unit fit
        // expects.
        double size = row.gigabytes * 1e9;
        rows.push_back({
            {"caps", std::move(caps)},
            {"commercial", row.commercial},
            {"fit", fit(size, total)},
            {"installed", have.count(std::string(row.name)) > 0},
            {"licence", std::string(row.licence)},
            {"name", std::string(row.name)},
            {"size", size},
            {"use", {{"en", std::string(row.use_en)}, {"es", std::string(row.use_es)}}},
        });
    }
    return rows;
}

}  // namespace

// Reads the machine's memory first, since every fit grade depends on it, then asks the runtime,
// then builds the catalogue from what was found installed.
http::Reply list(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    std::uint64_t total = 0, available = 0;
    // The shared system object is refreshed and read in one step, and the figures are copied out
    // so that the slow runtime requests run outside state.with.
    state.with([&](core::Inner& inner) {
        inner.system.refresh_memory();
        total = inner.system.total_memory();
        available = inner.system.available_memory();
    });
    double total_bytes = static_cast<double>(total);

    std::variant<Listed, std::string> result;
    // Anything thrown while asking becomes the "why" text, the same as an ordinary failure.
    try {
        result = read_runtime(total_bytes);
    } catch (const std::exception& e) {
        result = std::string(e.what());
    }
    json runtime_info = {{"kind", runtime::kind()}, {"name", "Ollama"}};
    // Stays an empty array when the runtime fails, so the catalogue is still sent, with each row
    // marked as not installed.
    json installed = json::array();
    if (auto* listed = std::get_if<Listed>(&result)) {
        runtime_info["ok"] = true;
        runtime_info["version"] = listed->version;
        installed = std::move(listed->installed);
    } else {
        runtime_info["ok"] = false;
        runtime_info["why"] = std::get<std::string>(result);
    }
    json reply = {
        {"catalog", catalog_rows(installed, total_bytes)},
        {"installed", installed},
        {"machine", {{"ramFree", static_cast<double>(available)}, {"ramTotal", total_bytes}}},
        {"runtime", std::move(runtime_info)},
    };
    return http::json_reply(reply);
}

}  // namespace models
