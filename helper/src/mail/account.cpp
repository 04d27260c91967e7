/*
 * Reads and writes the mail accounts file and joins it with the password store. Reading goes from
 * strict JSON through a field-by-field check to Account values; load and find_account then ask the
 * store for a password where the file's is empty. save goes the other way, handing passwords to
 * the store before the list is written. public_form gives the account without its password.
 */
#include "mail/account.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/private_file.hpp"
#include "mail/passwords.hpp"

namespace mail {

namespace fs = std::filesystem;
using http::json;

namespace {

// Parses JSON, refusing an object that gives one key twice.
std::optional<json> parse_strict(const std::string& text) {
    // One set of keys for each object still open, innermost last, so a key may recur in another
    // object but not in its own: [{"id":"a"},{"id":"b"}] passes, {"id":"a","id":"b"} does not. A
    // plain parse would silently keep just one of the two values.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    auto check = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open.emplace_back(); break;
            case json::parse_event_t::object_end: open.pop_back(); break;
            case json::parse_event_t::key:
                if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second) repeated = true;
                break;
            default: break;
        }
        // Returning true keeps the value; false would drop it from the result. A repeat is only
        // noted here and refused after the parse.
        return true;
    };
    try {
        auto value = json::parse(text, check);
        if (repeated) return std::nullopt;
        return value;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// An optional field may be missing or null, and out then keeps its value; a required one may be
// neither. A value of another type fails in both cases.
bool text_field(const json& entry, const char* key, std::string& out, bool required) {
    auto it = entry.find(key);
    if (it == entry.end() || (!required && it->is_null())) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Takes whole numbers from 0 to 65535: 993 passes, while 65536, -1, 993.0 and "993" are refused.
// Unsigned values are compared as unsigned, so a huge one is not first turned into a negative
// number.
bool port_field(const json& entry, const char* key, std::uint16_t& out) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 65535 : it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 65535)
        return false;
    out = static_cast<std::uint16_t>(it->get<std::int64_t>());
    return true;
}

// The chain stops at the first bad field, and the partly filled account is then discarded.
std::optional<Account> entry_account(const json& e) {
    if (!e.is_object()) return std::nullopt;
    Account a;
    bool ok = text_field(e, "id", a.id, true) && text_field(e, "name", a.name, true) &&
              text_field(e, "email", a.email, true) && text_field(e, "imap_host", a.imap_host, true) &&
              port_field(e, "imap_port", a.imap_port) && text_field(e, "imap_security", a.imap_security, true) &&
              text_field(e, "smtp_host", a.smtp_host, true) && port_field(e, "smtp_port", a.smtp_port) &&
              text_field(e, "smtp_security", a.smtp_security, true) && text_field(e, "user", a.user, true) &&
              text_field(e, "password", a.password, false) && text_field(e, "provider", a.provider, false);
    if (!ok) return std::nullopt;
    return a;
}

fs::path accounts_file(const core::AppState& state) { return mail_dir(state) / "accounts.json"; }

}  // namespace

fs::path mail_dir(const core::AppState& state) { return state.tokens_file.parent_path() / "mail"; }

// Only a path that does not exist leaves kind at its initial value. From there on the result
// counts as broken until every entry has passed, so each early return reports that. If the second
// of three entries is bad, accounts holds the first and kind is broken.
AccountFile read_accounts(const fs::path& file) {
    AccountFile out;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a missing target counts as present and
    // ends up broken when it cannot be opened.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return out;
    out.kind = AccountFile::Kind::broken;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return out;
    auto value = parse_strict(text);
    if (!value || !value->is_array()) return out;
    for (auto& entry : *value) {
        auto account = entry_account(entry);
        if (!account) return out;
        out.accounts.push_back(std::move(*account));
    }
    out.kind = AccountFile::Kind::read;
    return out;
}

// A password in the file wins over the stored one; if neither exists, it stays empty.
std::vector<Account> load(const core::AppState& state) {
    auto file = read_accounts(accounts_file(state));
    for (auto& a : file.accounts)
        if (a.password.empty()) a.password = stored_password(a.id).value_or("");
    return file.accounts;
}

// Asks the store for the matching account alone, where load may ask once per account. With
// duplicate ids the first entry wins.
std::optional<Account> find_account(const core::AppState& state, const std::string& id) {
    auto file = read_accounts(accounts_file(state));
    for (auto& a : file.accounts) {
        if (a.id != id) continue;
        if (a.password.empty()) a.password = stored_password(a.id).value_or("");
        return a;
    }
    return std::nullopt;
}

// The ordered type writes the keys in the order they are set here; plain json would sort them. The
// names must match those entry_account reads.
std::string accounts_text(const std::vector<Account>& accounts) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& a : accounts) {
        nlohmann::ordered_json e;
        e["id"] = a.id;
        e["name"] = a.name;
        e["email"] = a.email;
        e["imap_host"] = a.imap_host;
        e["imap_port"] = a.imap_port;
        e["imap_security"] = a.imap_security;
        e["smtp_host"] = a.smtp_host;
        e["smtp_port"] = a.smtp_port;
        e["smtp_security"] = a.smtp_security;
        e["user"] = a.user;
        e["password"] = a.password;
        e["provider"] = a.provider;
        list.push_back(std::move(e));
    }
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw and the save would fail.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> save(const core::AppState& state, const std::vector<Account>& accounts) {
    // Works on a copy, so clearing a password for the file leaves the caller's accounts as they
    // were.
    std::vector<Account> on_file = accounts;
    for (auto& a : on_file) {
        if (a.password.empty()) continue;
        // A password leaves the file only once the store holds it.
        if (!keep_password(a.id, a.password)) a.password.clear();
    }
    return core::save_file_private(accounts_file(state), accounts_text(on_file));
}

json public_form(const Account& a) {
    return {{"id", a.id},
            {"name", a.name},
            {"email", a.email},
            {"imapHost", a.imap_host},
            {"imapPort", a.imap_port},
            {"imapSecurity", a.imap_security},
            {"smtpHost", a.smtp_host},
            {"smtpPort", a.smtp_port},
            {"smtpSecurity", a.smtp_security},
            {"user", a.user},
            {"provider", a.provider}};
}

}  // namespace mail
