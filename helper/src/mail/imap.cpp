/*
 * Talks to an IMAP server over an Io and parses what it answers. A command goes out under a fresh
 * tag, and finish() reads responses until the one with that tag, gathering the untagged ones on
 * the way. read_response() puts lines and literals together from buffer_, which fill() tops up
 * from the connection. They share pos_, the first unread byte of buffer_, and answered_, which is
 * reset for each command. Commands run one at a time, and after drop() reads and writes fail with
 * "connection lost".
 */
#include "mail/imap.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace mail {

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast matters: toupper is undefined for the negative values a plain char can hold.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// How a character looks in an error text, the way a programmer writes it.
std::string shown_char(char c) {
    if (c == '\r') return "\\r";
    if (c == '\n') return "\\n";
    return std::string(1, c);
}

// The literal announced at the end of a line ("{12}" or "{12+}"), if any.
std::optional<size_t> literal_size(std::string_view line) {
    if (line.empty() || line.back() != '}') return std::nullopt;
    auto open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    // For "{12}" open is 0 and the size 4, so this takes the two bytes between the braces.
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    // Twelve digits at most keep the sum below from overflowing a 64-bit size_t.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

// Recursive descent over one response: all() reads the top level, one() guards the depth and
// one_inner() reads a single item, calling one() again for list members. i_ is the next unread
// byte, and s_ only views the caller's data, which must outlive the tokenizer.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view data) : s_(data) {}

    bool all(std::vector<Token>& out) {
        for (;;) {
            skip_space();
            if (i_ >= s_.size()) return true;
            // A list consumes its own closing parenthesis, so one met at the top level has no
            // partner.
            if (s_[i_] == ')') return fail("unexpected ')'");
            Token t;
            if (!one(t)) return false;
            out.push_back(std::move(t));
        }
    }
    std::string why;

private:
    bool fail(std::string what) {
        if (why.empty()) why = std::move(what) + " at byte " + std::to_string(i_);
        return false;
    }
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }

    bool one(Token& t) {
        // Each nested list recurses, so the cap keeps a response of endless "(" from exhausting
        // the stack. A failure ends the whole parse, which is why depth_ need not be restored
        // here.
        if (++depth_ > 64) return fail("nested too deep");
        bool ok = one_inner(t);
        --depth_;
        return ok;
    }

    bool one_inner(Token& t) {
        char c = s_[i_];
        if (c == '(') {
            ++i_;
            t.kind = Token::Kind::list;
            for (;;) {
                skip_space();
                if (i_ >= s_.size()) return fail("unclosed list");
                if (s_[i_] == ')') {
                    ++i_;
                    return true;
                }
                Token item;
                if (!one(item)) return false;
                t.items.push_back(std::move(item));
            }
        }
        if (c == '"') {
            ++i_;
            t.kind = Token::Kind::string;
            while (i_ < s_.size() && s_[i_] != '"') {
                // A backslash is dropped and the byte after it taken as it is, so an escaped quote
                // does not end the string.
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
                t.text.push_back(s_[i_++]);
            }
            if (i_ >= s_.size()) return fail("unclosed quoted string");
            ++i_;
            return true;
        }
        if (c == '{') {
            auto close = s_.find('}', i_);
            if (close == std::string_view::npos) return fail("bad literal");
            // For "{5}", CRLF and "hello", n is 5, start moves past the line break, the text is
            // "hello" and reading goes on right after it. The bytes are taken by count, so quotes
            // and parentheses inside mean nothing.
            auto n = literal_size(s_.substr(i_, close - i_ + 1));
            if (!n) return fail("bad literal");
            size_t start = close + 1;
            if (s_.substr(start, 2) == "\r\n") start += 2;
            else if (s_.substr(start, 1) == "\n") start += 1;
            else return fail("bad literal");
            // start is never past the end here, so the subtraction cannot wrap. Comparing this way
            // round also avoids adding a large n to start.
            if (s_.size() - start < *n) return fail("short literal");
            t.kind = Token::Kind::string;
            t.text.assign(s_.substr(start, *n));
            i_ = start + *n;
            return true;
        }
        size_t start = i_;
        while (i_ < s_.size()) {
            char d = s_[i_];
            if (d == '[') {
                // Jumps past the closing bracket so that blanks and parentheses in a section name
                // do not end the atom. Without it a FETCH item name would split and fetch_items()
                // would lose its name and value pairs.
                auto close = s_.find(']', i_);
                if (close == std::string_view::npos) return fail("unclosed '['");
                i_ = close + 1;
                continue;
            }
            if (d == ' ' || d == '(' || d == ')' || d == '"' || d == '{' || d == '\r' || d == '\n') break;
            ++i_;
        }
        if (i_ == start) return fail(std::string("unexpected '") + c + "'");
        t.text.assign(s_.substr(start, i_ - start));
        // Only a bare NIL counts, in any letter case; a quoted "NIL" took the string branch above
        // and stays text.
        t.kind = core::ascii_iequals(t.text, "NIL") ? Token::Kind::nil : Token::Kind::atom;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    int depth_ = 0;
};

// The words of a status response after its status word and response code.
std::string status_text(std::string_view rest) {
    // "NO [ALERT] Mailbox full" gives "Mailbox full"; a lone status word gives an empty text.
    auto sp = rest.find(' ');
    if (sp == std::string_view::npos) return "";
    rest.remove_prefix(sp + 1);
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close != std::string_view::npos) {
            rest.remove_prefix(close + 1);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
    }
    return std::string(rest);
}

// What one command's answer may hold, so that a broken or hostile server cannot make the
// helper keep all it sends. Lines outside literals are status words, flags, folder names
// and short fields: a few KiB. The largest thing read is one whole message, in a literal;
// the answer may carry one such and room for the lines around it.
constexpr size_t kLongestLine = size_t(4) << 20;
constexpr size_t kLargestMessage = size_t(64) << 20;
// 68 MiB in all: 64 for the message and 4 for the lines around it.
constexpr size_t kLongestAnswer = kLargestMessage + kLongestLine;
// What one response costs beyond its bytes, counted against the answer: its record, and
// as much again for the room a growing list of them may take. A flood of empty
// responses ("*") is bounded by the memory it takes, not by its few bytes.
constexpr size_t kResponseCost = 2 * sizeof(Response);

std::string too_long(const char* what, size_t limit) {
    return std::string("parse: ") + what + " of more than " + std::to_string(limit) + " bytes";
}

}  // namespace

bool Token::is_atom(std::string_view word) const { return kind == Kind::atom && core::ascii_iequals(text, word); }

std::optional<std::uint64_t> Token::number() const {
    // Nineteen digits always fit in 64 unsigned bits, while twenty may not, so longer numbers are
    // refused rather than wrapped.
    if (kind != Kind::atom || text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::optional<std::vector<Token>> tokenize(std::string_view data, std::string* why) {
    Tokenizer t(data);
    std::vector<Token> out;
    if (!t.all(out)) {
        if (why) *why = t.why;
        return std::nullopt;
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Both characters are special inside a quoted string; unescaped, a quote in a folder name
        // or password would end the string early.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The comparison is exact and the keys are in upper case, so the name must be too. The first of
// repeated items wins, and the pointer is good only while this object and its items stay
// unchanged.
const Token* FetchItems::find(std::string_view name) const {
    for (auto& [key, value] : items)
        if (key == name) return &value;
    return nullptr;
}

std::optional<FetchItems> fetch_items(const Response& r) {
    if (r.tag != "*") return std::nullopt;
    auto tokens = tokenize(r.rest);
    if (!tokens || tokens->size() != 3 || !(*tokens)[1].is_atom("FETCH")) return std::nullopt;
    auto seq = (*tokens)[0].number();
    auto& list = (*tokens)[2];
    // "12 FETCH (UID 7 FLAGS (\Seen))" is three tokens with a list of four items, giving two
    // pairs; an odd count would leave a name without its value.
    if (!seq || list.kind != Token::Kind::list || list.items.size() % 2 != 0) return std::nullopt;
    FetchItems out;
    out.seq = *seq;
    for (size_t i = 0; i + 1 < list.items.size(); i += 2) {
        if (list.items[i].kind != Token::Kind::atom) return std::nullopt;
        out.items.emplace_back(upper(list.items[i].text), std::move(list.items[i + 1]));
    }
    return out;
}

std::optional<std::uint64_t> exists_count(const Response& r) {
    if (r.tag != "*") return std::nullopt;
    auto sp = r.rest.find(' ');
    if (sp == std::string::npos || !core::ascii_iequals(std::string_view(r.rest).substr(sp + 1), "EXISTS"))
        return std::nullopt;
    // Wraps the text before the blank in an atom to reuse number() and its checks: "23 EXISTS"
    // gives 23, "x EXISTS" nullopt.
    Token n{Token::Kind::atom, r.rest.substr(0, sp), {}};
    return n.number();
}

Imap::Imap(std::unique_ptr<Io> io) : io_(std::move(io)) {}
Imap::~Imap() = default;

// Asked anew for each read and write, so without a deadline a slow but steady transfer may last
// longer than the idle limit.
Clock::time_point Imap::until() const { return deadline_ ? *deadline_ : Clock::now() + idle_; }

std::string Imap::next_tag() { return "a" + std::to_string(++tag_); }

bool Imap::fill(Outcome& out) {
    if (!io_) {
        out = {false, false, "connection lost", {}};
        return false;
    }
    // Drops the bytes already read once they make up half the buffer, which keeps it from growing
    // without moving the rest on every read. Positions other than pos_ go stale here, so callers
    // must adjust theirs.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[65536];
    auto r = io_->read(chunk, sizeof chunk, until());
    switch (r.status) {
        case IoStatus::ok: buffer_.append(chunk, r.bytes); return true;
        case IoStatus::closed: out.ok = false; out.error = "connection lost"; return false;
        case IoStatus::timed_out: out.ok = false; out.timed_out = true; out.error = "io: timed out"; return false;
        case IoStatus::failed: out.ok = false; out.error = "io: " + r.error; return false;
    }
    return false;
}

bool Imap::send(std::string_view bytes, Outcome& out) {
    if (!io_) {
        out = {false, false, "connection lost", {}};
        return false;
    }
    auto r = io_->write(bytes, until());
    if (r.status == IoStatus::ok) return true;
    out.ok = false;
    out.timed_out = r.status == IoStatus::timed_out;
    out.error = r.status == IoStatus::timed_out ? "io: timed out" : r.status == IoStatus::closed ? "connection lost" : "io: " + r.error;
    return false;
}

bool Imap::read_line(std::string& line, Outcome& out) {
    size_t scanned = pos_;
    for (;;) {
        auto nl = buffer_.find('\n', scanned);
        // The line with its line feed, the bytes it adds to the answer.
        size_t length = (nl == std::string::npos ? buffer_.size() : nl) + 1 - pos_;
        // Without a line feed, length counts what is buffered so far plus one, so an endless line
        // is refused while it is still arriving.
        if (length > kLongestLine || answered_ + length > kLongestAnswer) {
            out.ok = false;
            out.error = length > kLongestLine ? too_long("a line", kLongestLine) : too_long("an answer", kLongestAnswer);
            return false;
        }
        if (nl != std::string::npos) {
            // The line feed ends the line, and a carriage return before it is optional; neither
            // goes into the line.
            size_t end = nl > pos_ && buffer_[nl - 1] == '\r' ? nl - 1 : nl;
            line.assign(buffer_, pos_, end - pos_);
            answered_ += length;
            pos_ = nl + 1;
            return true;
        }
        // What has been searched is not searched again after more arrives.
        scanned = buffer_.size();
        size_t before = pos_;
        if (!fill(out)) return false;
        // With pos_ 60 and 100 bytes buffered, fill() moves the data down by 60, so the search
        // resumes at 40.
        scanned -= before - pos_;  // the buffer may have moved down
    }
}

std::optional<Response> Imap::read_response(Outcome& out) {
    std::string line;
    if (!read_line(line, out)) return std::nullopt;
    std::string whole = line;
    while (auto n = literal_size(line)) {
        // Refused on its announcement, before a byte of it is read. A message up to the
        // largest leaves the answer room for the lines after it, so one just under the
        // answer's bound is refused here too rather than failing once read whole.
        if (*n > kLargestMessage || *n > kLongestAnswer - answered_) {
            // Sets too_large, which the other size limits do not. The literal's bytes are still to
            // come on the connection, so the next command would not find its answer at the front.
            out.ok = false;
            out.too_large = true;
            out.error = too_long("an answer", kLongestAnswer);
            return std::nullopt;
        }
        // A message is held once: it goes from the connection into its response as it
        // comes, with room for the short line after it.
        whole.reserve(whole.size() + 2 + *n + 4096);
        // read_line() took the line break off, and the tokenizer needs it between "{n}" and the
        // literal's bytes.
        whole += "\r\n";
        for (size_t left = *n;;) {
            size_t take = std::min(left, buffer_.size() - pos_);
            whole.append(buffer_, pos_, take);
            pos_ += take;
            left -= take;
            if (left == 0) break;
            if (!fill(out)) return std::nullopt;
        }
        answered_ += *n;
        // The text after a literal may announce another one. The loop tests only this last line,
        // so a literal whose own bytes end in "{3}" is not mistaken for an announcement.
        if (!read_line(line, out)) return std::nullopt;
        whole += line;
    }
    answered_ += kResponseCost;
    if (answered_ > kLongestAnswer) {
        out.ok = false;
        out.error = too_long("an answer", kLongestAnswer);
        return std::nullopt;
    }
    Response r;
    auto sp = whole.find(' ');
    // With no blank the whole line becomes the tag and rest stays empty.
    r.tag = whole.substr(0, sp);
    if (sp != std::string::npos) {
        whole.erase(0, sp + 1);
        r.rest = std::move(whole);
    }
    return r;
}

Outcome Imap::greeting() {
    Outcome out;
    answered_ = 0;
    auto r = read_response(out);
    if (!r) return out;
    // Success only means that a response was read; what the greeting says is left to the caller.
    out.untagged.push_back(std::move(*r));
    return out;
}

Outcome Imap::finish(const std::string& tag) {
    Outcome out;
    for (;;) {
        auto r = read_response(out);
        if (!r) return out;
        if (r->tag == "*") {
            // Kept even when the command fails later, since the same outcome carries the error.
            out.untagged.push_back(std::move(*r));
            continue;
        }
        if (r->tag != tag) continue;  // a go-ahead or an answer we did not ask for
        std::string_view rest = r->rest;
        auto word = rest.substr(0, rest.find(' '));
        if (core::ascii_iequals(word, "OK")) return out;
        out.ok = false;
        if (core::ascii_iequals(word, "NO")) out.error = "no response: " + status_text(rest);
        else if (core::ascii_iequals(word, "BAD")) out.error = "bad response: " + status_text(rest);
        else out.error = "parse: unexpected tagged response: " + std::string(rest.substr(0, 200));
        return out;
    }
}

Outcome Imap::command(const std::string& command) {
    Outcome out;
    // A line break would end the command early and make the server read the remainder as another
    // one. The check comes before a tag is used or a byte sent, and the error shows just the
    // offending character.
    for (char c : command)
        if (c == '\r' || c == '\n') return {false, false, "validate: invalid character in input: '" + shown_char(c) + "'", {}};
    std::string tag = next_tag();
    answered_ = 0;
    if (!send(tag + " " + command + "\r\n", out)) return out;
    return finish(tag);
}

Outcome Imap::command_with_literal(const std::string& head, std::string_view literal) {
    Outcome out;
    for (char c : head)
        if (c == '\r' || c == '\n') return {false, false, "validate: invalid character in input: '" + shown_char(c) + "'", {}};
    std::string tag = next_tag();
    answered_ = 0;
    if (!send(tag + " " + head + " {" + std::to_string(literal.size()) + "}\r\n", out)) return out;
    for (;;) {
        auto r = read_response(out);
        if (!r) return out;
        if (r->tag == "+") break;
        // Untagged responses before the go-ahead are passed over and do not reach the outcome.
        if (r->tag == "*") continue;
        if (r->tag == tag) {
            std::string_view rest = r->rest;
            auto word = rest.substr(0, rest.find(' '));
            // A tagged answer in place of the go-ahead ends the command before the literal was
            // sent, so it counts as a failure whatever its status word.
            out.ok = false;
            out.error = (core::ascii_iequals(word, "BAD") ? "bad response: " : "no response: ") + status_text(rest);
            return out;
        }
    }
    // The literal goes out as raw bytes, with line breaks allowed; the CRLF after it ends the
    // command line and is not part of the announced size.
    if (!send(literal, out) || !send("\r\n", out)) return out;
    return finish(tag);
}

Outcome Imap::login(const std::string& user, const std::string& password) {
    return command("LOGIN " + quoted(user) + " " + quoted(password));
}

void Imap::logout() {
    command("LOGOUT");
    // Runs whether or not the server answered, so the session cannot be used after this.
    drop();
}

void Imap::drop() {
    // Releasing io_ is what makes later reads and writes report "connection lost"; the test lets
    // drop() be called twice.
    if (io_) io_->shutdown();
    io_.reset();
}

}  // namespace mail
