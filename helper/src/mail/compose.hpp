#pragma once
// Building the one plain-text message that is both sent and filed in Sent.
#include <optional>
#include <string>
#include <vector>

#include "mail/recipients.hpp"

namespace mail {

struct Draft {
    Mailbox from;
    std::vector<Mailbox> to, cc;
    std::string subject;
    std::string text;
    std::optional<std::string> in_reply_to;  // a message id in angle brackets
};

// The formatted message with CRLF line ends: From, Subject, To, Cc, In-Reply-To and
// References, Date, and a text/plain; charset=utf-8 body. Line breaks in the subject
// become blanks, so no header can be added through it.
std::string build_message(const Draft& draft);

// The addresses the message goes to: every To and Cc mailbox, in that order.
std::vector<std::string> envelope(const Draft& draft);

}  // namespace mail
