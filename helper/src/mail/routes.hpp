#pragma once
// The mail routes: accounts, folders, message lists, messages, attachments, flags and
// sending. Each opens its own IMAP (or SMTP) connection for the length of the request,
// so every handler runs on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.hpp"
#include "http/router.hpp"

namespace mail {

// Query of the mail GET routes.
struct AcctQ {
    std::string acct;
    std::optional<std::string> folder;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint64_t> i;
    std::optional<std::uint32_t> limit;
    static bool read(http::QueryFields& f, AcctQ& q) {
        return f.req("acct", q.acct) && f.opt("folder", q.folder) && f.opt_uint("uid", q.uid) && f.opt_uint("i", q.i) &&
               f.opt_uint("limit", q.limit);
    }
};

// Body of an account add.
struct NewAccount {
    std::string name, email, password;
    std::optional<std::string> user, provider;
    std::string imap_host, imap_security, smtp_host, smtp_security;
    std::uint16_t imap_port = 0, smtp_port = 0;
    static bool read(http::Fields& f, NewAccount& b) {
        return f.req("name", b.name) && f.req("email", b.email) && f.opt("user", b.user) &&
               f.req("password", b.password) && f.req("imap_host", b.imap_host) && f.req("imap_port", b.imap_port) &&
               f.req("imap_security", b.imap_security) && f.req("smtp_host", b.smtp_host) &&
               f.req("smtp_port", b.smtp_port) && f.req("smtp_security", b.smtp_security) &&
               f.opt("provider", b.provider);
    }
};

// Body of an account removal.
struct Id {
    std::string id;
    static bool read(http::Fields& f, Id& b) { return f.req("id", b.id); }
};

struct FlagBody {
    std::string acct, folder;
    std::uint32_t uid = 0;
    std::optional<bool> seen, flagged;
    // As an array, all five values are given (null for a flag left alone).
    static bool read(http::Fields& f, FlagBody& b) {
        return f.req("acct", b.acct) && f.req("folder", b.folder) && f.req("uid", b.uid) &&
               f.nullable("seen", b.seen) && f.nullable("flagged", b.flagged);
    }
};

struct SendBody {
    std::string acct, to, subject, text;
    std::optional<std::string> cc, in_reply_to;
    static bool read(http::Fields& f, SendBody& b) {
        return f.req("acct", b.acct) && f.req("to", b.to) && f.opt("cc", b.cc) && f.req("subject", b.subject) &&
               f.req("text", b.text) && f.opt("in_reply_to", b.in_reply_to);
    }
};

http::Reply accounts(const core::AppState& state, const http::Request& req);
http::Reply account_add(const core::AppState& state, const http::Request& req, const NewAccount& body);
http::Reply account_remove(const core::AppState& state, const http::Request& req, const Id& body);
http::Reply folders(const core::AppState& state, const http::Request& req, const AcctQ& q);
http::Reply list(const core::AppState& state, const http::Request& req, const AcctQ& q);
http::Reply message(const core::AppState& state, const http::Request& req, const AcctQ& q);
http::Reply attachment(const core::AppState& state, const http::Request& req, const AcctQ& q);
http::Reply flag(const core::AppState& state, const http::Request& req, const FlagBody& body);
http::Reply send(const core::AppState& state, const http::Request& req, const SendBody& body);

}  // namespace mail
