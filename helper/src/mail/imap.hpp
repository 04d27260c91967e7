#pragma once
// A small IMAP4rev1 client: tagged commands, responses read whole with their literals,
// and a parser for the parenthesised data inside them. A command's answer is bounded (a
// line outside literals to a few MiB, the whole answer to one large message and the
// lines around it); past that the command fails with a "parse: " error. It knows nothing of accounts or
// folders' meaning; mail's routes put the commands together.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/net.hpp"

namespace mail {

// One item of a response: an atom (numbers, flags and FETCH item names such as
// BODY[HEADER.FIELDS (FROM)] included), a string (quoted or literal), NIL or a list.
struct Token {
    enum class Kind { atom, string, nil, list } kind = Kind::atom;
    std::string text;
    std::vector<Token> items;

    bool is_atom(std::string_view word) const;  // case-insensitive
    std::optional<std::uint64_t> number() const;
};

// One response as the server sent it: tag ("*", "+" or a command's tag) and the rest of
// its bytes, literals included.
struct Response {
    std::string tag;
    std::string rest;
};

// Splits response data into tokens; nullopt with the reason when it does not parse.
std::optional<std::vector<Token>> tokenize(std::string_view data, std::string* why = nullptr);

// The IMAP quoted string of a text. A text holding CR or LF cannot be quoted: the
// command that carries it is refused before it is sent.
std::string quoted(std::string_view text);

// The outcome of one command: ok, or the failure's words ("no response: ...",
// "bad response: ...", "connection lost", "io: ...", "validate: ...", "parse: ...").
struct Outcome {
    bool ok = true;
    bool timed_out = false;
    std::string error;
    std::vector<Response> untagged;  // every untagged response that came before the end
    bool too_large = false;          // a literal was refused for its size: past 64 MiB or the answer's room
};

class Imap {
public:
    explicit Imap(std::unique_ptr<Io> io);
    ~Imap();

    // Every later wait ends at this point; commands after sign-in use a rolling idle limit.
    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
    void set_idle_limit(std::chrono::seconds limit) { deadline_.reset(); idle_ = limit; }

    // Reads the first response (the greeting).
    Outcome greeting();
    // Sends "TAG " + command and reads to its tagged answer. The command must already be
    // quoted as IMAP wants it.
    Outcome command(const std::string& command);
    // Sends "TAG " + head + " {n}", waits for the go-ahead and sends the literal.
    Outcome command_with_literal(const std::string& head, std::string_view literal);

    Outcome login(const std::string& user, const std::string& password);
    // Sends LOGOUT and reads what comes back; the outcome is only for the curious.
    void logout();
    // Closes the connection without a goodbye.
    void drop();

private:
    Outcome finish(const std::string& tag);
    std::optional<Response> read_response(Outcome& out);
    bool read_line(std::string& line, Outcome& out);
    bool fill(Outcome& out);
    bool send(std::string_view bytes, Outcome& out);
    Clock::time_point until() const;
    std::string next_tag();

    std::unique_ptr<Io> io_;
    std::string buffer_;
    size_t pos_ = 0;
    unsigned tag_ = 0;
    size_t answered_ = 0;  // bytes of the current command's answer read so far
    std::optional<Clock::time_point> deadline_;
    std::chrono::seconds idle_{60};
};

// Reads a "* n FETCH (...)" response: the message number and the item list as name and
// value pairs; nullopt when it is not one or does not parse.
struct FetchItems {
    std::uint64_t seq = 0;
    std::vector<std::pair<std::string, Token>> items;  // names in upper case
    const Token* find(std::string_view name) const;
};
std::optional<FetchItems> fetch_items(const Response& r);

// "* n EXISTS": the number, else nullopt.
std::optional<std::uint64_t> exists_count(const Response& r);

}  // namespace mail
