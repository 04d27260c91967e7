#include "chats/routes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "core/file_text.hpp"
#include "core/private_file.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"

namespace chats {

namespace fs = std::filesystem;
using http::json;

namespace {

constexpr size_t kFileLimit = 2097152;
constexpr size_t kMaxEntries = 500;
constexpr size_t kTextCut = 120;

// The helper writes at most 2 MiB a chat; a larger file was put there by someone else.
constexpr size_t kReadLimit = 2 * kFileLimit;

std::optional<json> read_chat(const fs::path& path) {
    auto text = core::read_whole(path, kReadLimit);
    if (!text) return std::nullopt;
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

size_t entries_in(const fs::path& folder) {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
}

json field(const json& doc, const char* key) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    return it == doc.end() ? json(nullptr) : *it;
}

std::uint64_t sort_time(const json& entry) {
    const json& updated = entry["updated"];
    return updated.is_number_unsigned() ? updated.get<std::uint64_t>() : 0;
}

}  // namespace

fs::path dir(const core::AppState& state) { return state.tokens_file.parent_path() / "chats"; }

fs::path file(const core::AppState& state, const std::string& id) { return dir(state) / (id + ".json"); }

bool id_ok(std::string_view id) {
    if (id.size() < 8 || id.size() > 32) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

http::Reply list(const core::AppState& state, const http::Request& req) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    json entries = json::array();
    std::error_code ec;
    for (fs::directory_iterator it(dir(state), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = core::lossy_utf8(it->path().filename().native());
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        std::string id = name.substr(0, name.size() - 5);
        if (!id_ok(id)) continue;
        auto doc = read_chat(it->path());
        if (!doc) continue;
        json messages = field(*doc, "messages");
        entries.push_back({{"count", messages.is_array() ? messages.size() : 0}, {"id", id}, {"model", field(*doc, "model")},
                           {"title", field(*doc, "title")}, {"updated", field(*doc, "updated")}});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) { return sort_time(a) > sort_time(b); });
    return http::json_reply({{"chats", std::move(entries)}});
}

http::Reply get(const core::AppState& state, const http::Request& req, const IdQ& q) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!id_ok(q.id)) return http::err(400, "bad id");
    auto doc = read_chat(file(state, q.id));
    if (!doc) return http::err(404, "no such chat");
    return http::json_reply(*doc);
}

http::Reply save(const core::AppState& state, const http::Request& req, const SaveBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!id_ok(body.id)) return http::err(400, "bad id");
    json messages = json::array();
    for (const auto& m : body.messages) {
        if (m.role != "user" && m.role != "assistant") return http::err(400, "bad message");
        messages.push_back({{"content", m.content}, {"role", m.role}});
    }
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    std::uint64_t updated = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
    json chat = {{"id", body.id}, {"messages", std::move(messages)}, {"model", core::first_chars(body.model, kTextCut)},
                 {"title", core::first_chars(core::trim_unicode(body.title), kTextCut)}, {"updated", updated}};
    std::string text = http::dump(chat);
    if (text.size() > kFileLimit) return http::err(413, "this chat is too long to keep; start a new one");

    fs::path folder = dir(state);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) return http::err(500, "can't keep chats here");
    fs::path target = file(state, body.id);
    if (!fs::exists(target, ec) && entries_in(folder) >= kMaxEntries)
        return http::err(507, "500 chats kept already; remove some first");
    // Each save writes a temporary file of its own, so two saves of one chat never mix.
    if (core::save_file_private(target, text)) return http::err(500, "couldn't save the chat");
    return http::json_reply({{"saved", true}, {"updated", updated}});
}

http::Reply remove(const core::AppState& state, const http::Request& req, const IdBody& body) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    if (!id_ok(body.id)) return http::err(400, "bad id");
    std::error_code ec;
    fs::remove(file(state, body.id), ec);
    return http::json_reply({{"removed", true}});
}

}  // namespace chats
