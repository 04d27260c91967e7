#include "mail/message.hpp"

#include "core/secrets.hpp"
#include "core/text.hpp"
#include "core/tokens.hpp"
#include "mail/cache.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"

namespace mail {

using http::json;

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

namespace {

// A message's cache entry {"b": hex} is read and written as the JSON writer gives it
// without passing through the JSON reader or writer, each of which would hold the hex
// text, twice the message's size, once more. Any other form of the object is read as JSON.
constexpr std::string_view kEntryStart = "{\"b\":\"";
constexpr std::string_view kEntryEnd = "\"}";

std::optional<std::string> kept_message(const core::AppState& state, const Account& account, const std::string& key) {
    auto text = cache_get_text(state.tokens_file, account.id, key);
    if (!text) return std::nullopt;
    std::string_view entry = *text;
    if (entry.starts_with(kEntryStart) && entry.ends_with(kEntryEnd) && entry.size() >= kEntryStart.size() + kEntryEnd.size())
        if (auto bytes = unhex(entry.substr(kEntryStart.size(), entry.size() - kEntryStart.size() - kEntryEnd.size())))
            return bytes;
    try {
        auto kept = json::parse(*text);
        if (kept.is_object() && kept.contains("b") && kept["b"].is_string()) return unhex(kept["b"].get_ref<const std::string&>());
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

void keep_message(const core::AppState& state, const Account& account, const std::string& key, std::string_view bytes) {
    std::string entry;
    entry.reserve(kEntryStart.size() + bytes.size() * 2 + kEntryEnd.size());
    entry += kEntryStart;
    core::append_hex(entry, bytes);
    entry += kEntryEnd;
    cache_put_text(state.tokens_file, account.id, key, entry);
}

}  // namespace

Raw fetch_raw(const core::AppState& state, const Account& account, const std::string& folder, std::uint32_t uid,
              bool mark_seen) {
    std::string key = "raw:" + folder + ":" + std::to_string(uid);
    if (auto bytes = kept_message(state, account, key)) return {std::move(bytes), {}};

    auto opened = imap(account);
    if (!opened.session) return {std::nullopt, opened.error};
    auto& session = *opened.session;
    auto selected = session.command((mark_seen ? "SELECT " : "EXAMINE ") + mail::quoted(folder));
    if (!selected.ok) return {std::nullopt, "can't open " + folder + ": " + selected.error};
    // Fetched without a mark either way: a message is marked read only once it is here
    // whole, so one too large to read stays unread.
    auto fetched = session.command("UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])");
    if (!fetched.ok) return {std::nullopt, fetched.too_large ? "that message is too large to open here" : fetched.error};

    std::optional<std::string> body;
    for (auto& r : fetched.untagged) {
        auto f = fetch_items(r);
        r = {};  // read into its items: the message is held once
        if (!f) continue;
        const Token* u = f->find("UID");
        if (!u || u->number() != uid) continue;
        // Some servers report a flag change in a response of their own after the one with
        // the message: a response without a body takes nothing away.
        for (auto& [name, value] : f->items)
            if (name == "BODY[]" && value.kind == Token::Kind::string) body = std::move(value.text);
    }
    bool marked = true;
    if (body && mark_seen) marked = session.command("UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Seen)").ok;
    session.logout();
    if (!body) return {std::nullopt, "that message is gone"};
    // A message whose mark did not reach the server is shown but not kept: its next view
    // reads it from the server again and marks it then, which a view from the cache never would.
    if (marked) keep_message(state, account, key, *body);
    return {std::move(body), {}};
}

json full(std::uint32_t uid, const Parsed& m) {
    json attachments = json::array();
    for (size_t i = 0; i < m.attachments.size(); ++i) {
        auto& a = m.attachments[i];
        attachments.push_back({{"i", i}, {"name", a.name.value_or("attachment")}, {"size", a.size}, {"type", a.type}});
    }
    return {{"uid", uid},
            {"from", addrs(m.from)},
            {"to", addrs(m.to)},
            {"cc", addrs(m.cc)},
            {"subject", m.subject},
            {"date", m.date},
            {"messageId", m.message_id},
            {"text", m.text},
            {"html", m.html},
            {"attachments", std::move(attachments)}};
}

std::string clean_file_name(std::string_view name) {
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') out.push_back(static_cast<char>(c));
    return out;
}

http::Reply message(const core::AppState& state, const http::Request& req, const AcctQ& q) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, q.acct);
    if (!account) return http::err(404, "no such account");
    if (!q.folder || !q.uid) return http::err(400, "folder and uid");
    auto raw = fetch_raw(state, *account, *q.folder, *q.uid, true);
    if (!raw.bytes) return http::err(502, raw.error);
    auto parsed = parse_message(*raw.bytes);
    if (!parsed) return http::json_reply({{"text", core::lossy_utf8(*raw.bytes)}, {"uid", *q.uid}});
    return http::json_reply(full(*q.uid, *parsed));
}

http::Reply attachment(const core::AppState& state, const http::Request& req, const AcctQ& q) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, q.acct);
    if (!account) return http::err(404, "no such account");
    if (!q.folder || !q.uid || !q.i) return http::err(400, "folder, uid and i");
    auto raw = fetch_raw(state, *account, *q.folder, *q.uid, false);
    if (!raw.bytes) return http::err(502, raw.error);
    auto parsed = parse_message(*raw.bytes);
    if (!parsed || *q.i >= parsed->attachments.size()) return http::err(404, "no such attachment");
    auto& a = parsed->attachments[*q.i];
    http::Reply reply;
    reply.header("content-type", "application/octet-stream");
    reply.header("content-disposition", "attachment; filename=\"" + clean_file_name(a.name.value_or("attachment")) + "\"");
    reply.body = a.content();
    return reply;
}

}  // namespace mail
