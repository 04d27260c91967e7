// The newest messages of a folder, read-only: flags, size and three header fields each.
#include <algorithm>

#include "core/tokens.hpp"
#include "mail/account.hpp"
#include "mail/cache.hpp"
#include "mail/mime.hpp"
#include "mail/offline.hpp"
#include "mail/routes.hpp"
#include "mail/session.hpp"

namespace mail {

using http::json;

namespace {

bool has_flag(const Token* flags, std::string_view flag) {
    if (!flags || flags->kind != Token::Kind::list) return false;
    return std::any_of(flags->items.begin(), flags->items.end(), [&](const Token& t) { return t.is_atom(flag); });
}

// The first bytes of each message's three header fields, plenty to show: a spam message's
// subject of megabytes would otherwise push the answer past its bound.
constexpr size_t kHeaderBytes = 65536;

// Header fields that the fetch cut at its bound, without what the cut left half written at
// their end: part of a UTF-8 character, which would make the whole field read as some
// other charset, or part of an encoded word, which would show as its raw text.
std::string_view without_cut_end(std::string_view header) {
    if (header.size() < kHeaderBytes) return header;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(header[i]); };
    size_t lead = header.size();
    while (lead > 0 && header.size() - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        unsigned char c = byte(lead - 1);
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (header.size() - (lead - 1) < length) header = header.substr(0, lead - 1);
    }
    auto word = header.rfind("=?");
    if (word != std::string_view::npos && header.find_first_of(" \t\r\n", word) == std::string_view::npos &&
        !header.ends_with("?="))
        header = header.substr(0, word);
    return header;
}

json item_of(const FetchItems& f) {
    const Token* uid = f.find("UID");
    const Token* size = f.find("RFC822.SIZE");
    const Token* flags = f.find("FLAGS");
    std::string header;
    for (auto& [name, value] : f.items)
        if (name.rfind("BODY[HEADER.FIELDS", 0) == 0 && value.kind == Token::Kind::string) header = value.text;
    Head head = parse_head(without_cut_end(header));
    return {{"uid", uid && uid->number() ? *uid->number() : 0},
            {"seen", has_flag(flags, "\\Seen")},
            {"flagged", has_flag(flags, "\\Flagged")},
            {"size", size && size->number() ? *size->number() : 0},
            {"from", {{"email", head.from.email}, {"name", head.from.name}}},
            {"subject", head.subject},
            {"date", head.date}};
}

}  // namespace

http::Reply list(const core::AppState& state, const http::Request& req, const AcctQ& q) {
    if (!core::authed(state, req)) return http::err(401, "not paired");
    auto account = find_account(state, q.acct);
    if (!account) return http::err(404, "no such account");

    std::string folder = q.folder.value_or("INBOX");
    std::uint64_t n = std::clamp<std::uint64_t>(q.limit.value_or(60), 1, 200);
    std::string key = "list:" + folder;

    auto opened = imap(*account);
    if (!opened.session) return offline_reply(state, account->id, key, opened.error);
    auto& session = *opened.session;

    auto examined = session.command("EXAMINE " + mail::quoted(folder));
    if (!examined.ok) return offline_reply(state, account->id, key, "can't open " + folder + ": " + examined.error);
    std::uint64_t total = 0;
    for (auto& r : examined.untagged)
        if (auto count = exists_count(r)) total = *count;

    json items = json::array();
    if (total > 0) {
        std::uint64_t first = total > n - 1 ? total - (n - 1) : 1;
        auto fetched = session.command("FETCH " + std::to_string(first) + ":" + std::to_string(total) +
                                       " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)]<0." +
                                       std::to_string(kHeaderBytes) + ">)");
        if (!fetched.ok) return offline_reply(state, account->id, key, fetched.error);
        // Items only for the messages asked for, at most n: a flood of responses for other
        // messages, or of many for one, would otherwise make a list many times the answer.
        for (auto& r : fetched.untagged) {
            if (items.size() == n) break;
            auto f = fetch_items(r);
            if (f && f->seq >= first && f->seq <= total) items.push_back(item_of(*f));
        }
    }
    session.logout();

    std::stable_sort(items.begin(), items.end(),
                     [](const json& a, const json& b) { return a["uid"].get<std::uint64_t>() > b["uid"].get<std::uint64_t>(); });
    json reply{{"folder", folder}, {"items", std::move(items)}, {"total", total}};
    cache_put(state.tokens_file, account->id, key, reply);
    return http::json_reply(reply);
}

}  // namespace mail
