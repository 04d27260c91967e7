// Mail's own pieces: the IMAP response parser, address fields, HTML to text, folder
// roles, attachment names, the account file, and TLS against an authority made here.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mail/account.hpp"
#include "mail/compose.hpp"
#include "mail/folders.hpp"
#include "mail/imap.hpp"
#include "mail/message.hpp"
#include "mail/mime.hpp"
#include "mail/recipients.hpp"
#include "mail/session.hpp"
#include "mail/tls.hpp"

using namespace mail;

TEST(ImapTokens, ReadsFetchItemsWithLiteralsAndSections) {
    // The literal's count covers "From: a" and its CRLF, 7 + 2 = 9 bytes. The parenthesis right
    // after those bytes closes the FETCH list and is no part of the header text.
    Response r{"*", "12 FETCH (UID 34 FLAGS (\\Seen \\Flagged) RFC822.SIZE 99 "
                    "BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {9}\r\nFrom: a\r\n)"};
    auto f = fetch_items(r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->seq, 12u);
    EXPECT_EQ(f->find("UID")->number(), 34u);
    EXPECT_EQ(f->find("FLAGS")->items.size(), 2u);
    // The section is looked up by its whole name, with the spaces and parentheses inside the
    // square brackets. A reader that ended names at the first space would not find it.
    EXPECT_EQ(f->find("BODY[HEADER.FIELDS (FROM SUBJECT DATE)]")->text, "From: a\r\n");
    // A list that never closes gives no result at all, rather than the items read so far. The next
    // line is well formed but is no FETCH, and is refused as well.
    EXPECT_FALSE(fetch_items({"*", "3 FETCH (UID"}));
    EXPECT_FALSE(fetch_items({"*", "3 EXISTS"}));
    EXPECT_EQ(exists_count({"*", "1000 EXISTS"}), 1000u);
}

TEST(ImapTokens, ReadsListLinesAndQuotes) {
    // In C++ escapes, the folder's name arrives as a quoted string with two escaped quotes inside;
    // they must come out as plain quotes without ending the name.
    auto f = listed_folder({"*", "LIST (\\HasNoChildren \\Sent) \"/\" \"Sent \\\"Items\\\"\""});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "Sent \"Items\"");
    // The server wrote \Sent and the question is asked in lower case, so attributes have to match
    // whatever their case.
    EXPECT_TRUE(f->has("\\sent"));
    // NIL in place of the separator means the server has no hierarchy, and the name may be a bare
    // word instead of a quoted string.
    EXPECT_EQ(listed_folder({"*", "LIST () NIL INBOX"})->name, "INBOX");
    // The literal's 4 bytes are A, a quote, B and a parenthesis. They are taken by count, so
    // neither the quote nor the parenthesis has a meaning there.
    EXPECT_EQ(listed_folder({"*", "LIST () \"/\" {4}\r\nA\"B)"})->name, "A\"B)");
    // The attribute list is not closed before the separator, so the line is refused instead of
    // being read with a guessed name.
    EXPECT_FALSE(listed_folder({"*", "LIST (\\Sent \"/\" x"}));
    // Both the quote and the backslash get a backslash before them; leaving either bare would let
    // a name end its own string early or change the character after it.
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

// An attribute decides before a name does, but "inbox" stays the inbox even when marked \Archive.
// For names, the part after the last "/" counts and must match whole, in any case: "INBOX/Sent" is
// sent, while "INBOX.Sent" and "Sent Messages Old" have no role. "Both" lists \Junk first and
// still becomes trash, so the server's order of attributes does not decide.
TEST(FolderRoles, AttributeFirstThenNameThenInbox) {
    struct Case {
        std::string name;
        std::vector<std::string> attrs;
        std::string role;
    } cases[] = {
        {"Gesendet", {"\\Sent"}, "sent"},
        {"Sent Items", {}, "sent"},
        {"[Gmail]/Sent Mail", {}, "sent"},
        {"[Gmail]/All Mail", {"\\All"}, "all"},
        {"[Gmail]/Starred", {"\\Flagged"}, "flagged"},
        {"Elementos eliminados/Papelera", {}, "trash"},
        {"Correo no deseado", {}, "" },
        {"Archive/Spam", {}, "junk"},
        {"Both", {"\\Junk", "\\Trash"}, "trash"},
        {"INBOX.Sent", {}, ""},
        {"Sent Messages Old", {}, ""},
        {"inbox", {"\\Archive"}, "inbox"},
        {"INBOX/Sent", {}, "sent"},
        {"ENVIADOS", {}, "sent"},
        {"Borradores &AOk-", {}, ""},
    };
    for (auto& c : cases) EXPECT_EQ(folder_role({c.name, c.attrs}), c.role) << c.name;
}

TEST(Recipients, SplitsBetweenAddressesOnly) {
    auto list = recipients("\"Doe, Jane\" <jane@x.org>; Doe, John <john@x.org>, bob@x.org,");
    ASSERT_TRUE(list);
    // The comma that ends the field adds no empty fourth entry.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "Doe, Jane");
    EXPECT_EQ((*list)[1].name, "Doe, John");
    EXPECT_EQ((*list)[1].email, "john@x.org");
    EXPECT_EQ((*list)[2].name, "");
    // A field of nothing but separators is an empty list, which is different from a refused field:
    // an unused Cc is no error.
    EXPECT_EQ(recipients(" ,; ")->size(), 0u);
    // One bad entry refuses the whole field, so a message is not sent to just some of the people
    // named. The entry with a line break would otherwise write a Bcc header of its own.
    for (const char* bad : {"bob", "bob, a@x.org", "a@x.org, <b@x.org", "\"open <a@x.org>", "a@x.org\r\nBcc: c@x.org",
                            "Name <not an address>", "a@b@c"})
        EXPECT_FALSE(recipients(bad)) << bad;
    // One mailbox has one address; with two in angle brackets there is no telling which is meant.
    EXPECT_FALSE(read_mailbox("Bob <bob@x.org> <c@x.org>"));
    // A quoted name may hold anything, as Reply writes a sender named with angle brackets.
    for (std::string name : {"Bob <boss>", "a > b", "Doe, <Jane>"}) {
        // The separator after the first mailbox checks that the quoted brackets and commas have
        // not upset the split of the list.
        auto list = recipients("\"" + name + "\" <bob@x.org>, c@x.org");
        ASSERT_TRUE(list) << name;
        ASSERT_EQ(list->size(), 2u) << name;
        EXPECT_EQ((*list)[0].name, name);
        EXPECT_EQ((*list)[0].email, "bob@x.org");
    }
    // The same name is taken above when it is quoted; without quotes a stray ">" makes the entry
    // ambiguous.
    EXPECT_FALSE(recipients("a > b <bob@x.org>"));
}

// Each To and Cc field the helper takes is built into a message and read back as a
// mail reader reads it: the header must name exactly the addresses the envelope sends to.
TEST(Recipients, HeaderAndEnvelopeNameTheSameMailboxes) {
    struct Case {
        std::string to, cc;
        bool taken;
    } cases[] = {
        {"a@.b", "", false},
        {"a.@b", "", false},
        {"a@b..c", "", false},
        {".a@b.org", "", false},
        {"a..b@c.org", "", false},
        {"x@y.org", "a@b.", false},
        {"Name <a@.b>", "", false},
        {"a@[127.0.0.1]", "", false},
        {"\"Doe, Jane\" <jane@x.org>; bob@x.org", "carl@x.org", true},
        {"\"Bob <boss>\" <bob@x.org>", "\"a > b\" <ab@x.org>", true},
        {"\"a b\"@x.org", "\"odd\\\"q\"@x.org", true},
        {"o'brien+tag@sub.x.org", "root@localhost", true},
        {"jos\xc3\xa9@ex\xc3\xa1mple.org", "", true},
    };
    for (auto& c : cases) {
        auto to = recipients(c.to);
        auto cc = recipients(c.cc);
        EXPECT_EQ(to && cc, c.taken) << c.to << " / " << c.cc;
        // Refused cases end here, since there is no list to build a message from.
        if (!to || !cc) continue;
        Draft d;
        d.from = {"Ana", "ana@x.org"};
        d.to = *to;
        d.cc = *cc;
        // The message goes through the real writer and the real reader, so a name or address
        // quoted wrongly shows up as a different or missing mailbox.
        auto back = parse_message(build_message(d));
        ASSERT_TRUE(back);
        std::vector<std::string> read;
        for (auto& m : back->to) read.push_back(m.email);
        for (auto& m : back->cc) read.push_back(m.email);
        // The lists are compared in order, To before Cc, so a lost, added, repeated or swapped
        // address fails as well as a changed one.
        EXPECT_EQ(read, envelope(d)) << c.to << " / " << c.cc;
    }
}

TEST(HtmlText, KeepsTheReadableText) {
    // Tags are read in any case, and a closing paragraph followed by an opening one makes a single
    // line break, not two.
    EXPECT_EQ(html_to_text("<p>One</p><P>Two<BR/>Three</p>"), "One\nTwo\nThree\n");
    // The contents of these elements go along with their tags, whatever the case of the tag: a
    // title, style rules or script are not text to read.
    EXPECT_EQ(html_to_text("<head><title>t</title></head><style>p{}</style><SCRIPT>x()</SCRIPT>hi"), "hi");
    // A run of white space becomes one space and a comment leaves nothing behind. The no-break
    // space stays itself, bytes C2 A0, and an unknown name stays as written. The expected text is
    // cut in two because the "A" after \xa9 would be read as one more hex digit.
    EXPECT_EQ(html_to_text("a  \n\t b<!-- no -->&amp;&lt;&#233;&#x41;&nbsp;&bogus;"), "a b&<\xc3\xa9" "A\xc2\xa0&bogus;");
    // White space at the start of a paragraph is dropped rather than shown as a space.
    EXPECT_EQ(html_to_text("<p>\n  Lead</p>"), "Lead\n");
    // A "<" followed by a space is plain text, and a ">" inside a quoted attribute does not end
    // the tag.
    EXPECT_EQ(html_to_text("1 < 2 <a href='x>y'>link</a>"), "1 < 2 link");
    // Just the first reference here is well formed. One with no semicolon, one with a space before
    // it and one with a name of 40 letters stay as they were written.
    EXPECT_EQ(html_to_text("&amp;&nbsp&#x41 ;&" + std::string(40, 'a') + ";"), "&&nbsp&#x41 ;&" + std::string(40, 'a') + ";");
}

// A message built to be slow to read (many elements whose content is skipped, many lone
// "&") is read in one pass: such a message once held a reader for minutes. The bound is
// a thousand times what the reading takes, so only a return of that cost can break it.
TEST(HtmlText, HostileMarkupIsReadInOnePass) {
    std::string styles = "<p>hi</p>";
    // This makes 80000 elements to skip. The script's opening and closing tags differ in case, so
    // the search for the end must ignore case without starting over.
    for (int i = 0; i < 40000; ++i) styles += "<style>x</style><SCRIPT></script>";
    std::string ampersands = "<p>and" + std::string(2000000, '&') + "</p>";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(html_to_text(styles), "hi\n");
    // That is 3 letters, 2000000 ampersands and the line break that closes the paragraph.
    EXPECT_EQ(html_to_text(ampersands).size(), 2000004u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A long non-ASCII subject, name or file name comes split into several encoded words, each
// read on its own: one ending in "=" padding or lacking it, a character split between
// two words, words of different charsets, bytes their charset has no character for.
TEST(Messages, EncodedWordsDecodeOneByOne) {
    struct Case {
        const char* what;
        std::string written, shown;
    } cases[] = {
        {"two padded words", "=?utf-8?b?0J7RgtGH0ZHRgg==?= =?utf-8?b?LnBkZg==?=", "Отчёт.pdf"},
        {"a word without its padding", "=?utf-8?b?0J7RgtGH0ZHRgg?=", "Отчёт"},
        {"a character split between two words", "=?utf-8?b?0J7RgtGH0Q==?=\r\n =?utf-8?b?kdGC?=", "Отчёт"},
        {"Q words in two charsets", "=?iso-8859-1?q?caf=E9?= =?UTF-8?Q?_y_m=C3=A1s?=", "café y más"},
        {"plain words around a word", "Hola =?utf-8?b?w7FhbmE=?= ok", "Hola ñana ok"},
        {"a byte its charset lacks", "=?us-ascii?q?caf=E9?=", "caf\xef\xbf\xbd"},
        {"UTF-7", "=?unicode-1-1-utf-7?q?Hi_+AOk-?=", "Hi é"},
    };
    for (auto& c : cases) {
        // The same written form goes into the sender's name, the subject and, below, two file
        // names, so all of them must decode it alike.
        std::string head = "From: " + c.written + " <a@x.org>\r\nSubject: " + c.written + "\r\n";
        // The first file is named by the filename of its Content-Disposition, the second just by
        // the name of its Content-Type; either has to be enough.
        auto m = parse_message(head +
                               "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                               "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" +
                               c.written + "\"\r\n\r\n1\r\n--b\r\nContent-Type: application/pdf; name=\"" + c.written +
                               "\"\r\n\r\n2\r\n--b--\r\n");
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->subject, c.shown) << c.what;
        ASSERT_EQ(m->from.size(), 1u) << c.what;
        EXPECT_EQ(m->from[0].name, c.shown) << c.what;
        ASSERT_EQ(m->attachments.size(), 2u) << c.what;
        EXPECT_EQ(m->attachments[0].name, c.shown) << c.what;
        EXPECT_EQ(m->attachments[1].name, c.shown) << c.what;
        // The head is read again alone, with no body or blank line after it, and must show the
        // same subject and sender as the whole message does.
        auto listed = parse_head(head);
        EXPECT_EQ(listed.subject, c.shown) << c.what;
        EXPECT_EQ(listed.from.name, c.shown) << c.what;
    }
}

// A subject and a name of 300 KiB of words that never close ("=?a?q?x", one "?=" at the
// very end) are read in one pass: looking for each word's end anew took a second for
// 64 KiB, a minute here and hours for a spam subject of megabytes. The bound is a
// hundred times what the reading takes.
TEST(Messages, HostileEncodedWordsAreReadInOnePass) {
    std::string broken;
    for (int i = 0; i < 45000; ++i) broken += "=?a?q?x";
    broken += "?=";
    // The last 9 characters are one whole word, 7 for "=?a?q?x" and 2 for "?=". It decodes to "x"
    // although its charset is unknown, and everything before it stays as written: 315002 - 9 + 1 =
    // 314994 characters.
    const std::string shown = broken.substr(0, broken.size() - 9) + "x";  // the last word is whole
    auto start = std::chrono::steady_clock::now();
    // Both fields carry the broken text, because a name in an address and a subject may be decoded
    // along different paths.
    std::string head = "From: " + broken + " <a@x.org>\r\nSubject: " + broken + "\r\n";
    auto m = parse_message(head + "\r\nx\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject, shown);
    EXPECT_EQ(parse_head(head).subject, shown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Messages, AttachmentNamesAndHex) {
    // What goes is each byte outside ASCII, the quote, the backslash and the control characters;
    // the accented letters are dropped, not replaced by plain ones.
    EXPECT_EQ(clean_file_name("r\xc3\xa9sum\xc3\xa9\"\\\t\n.pdf"), "rsum.pdf");
    // A name with no usable character comes out empty, so a caller has to be ready with another
    // name.
    EXPECT_EQ(clean_file_name("\xd0\xbf\xd1\x80"), "");
    // Each pair of digits is one byte: 48, 69 and 4a are H, i and J. Both cases of digit are read.
    EXPECT_EQ(unhex("48694a"), "HiJ");
    EXPECT_EQ(unhex("4A"), "J");
    // An odd number of digits leaves half a byte, and the next text has no hex digits; both give
    // no value instead of a partial one.
    EXPECT_FALSE(unhex("abc"));
    EXPECT_FALSE(unhex("zz"));
    auto m = parse_message("Subject: x\r\nContent-Type: application\r\nContent-Disposition: attachment\r\n\r\nbody");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->attachments.size(), 1u);
    auto reply = full(7, *m);
    // The attachment has neither a filename nor a type name, so the reply supplies one.
    EXPECT_EQ(reply["attachments"][0]["name"], "attachment");
}

// One listed attachment: its name, type and decoded contents.
struct Part {
    std::string name, type, content;
    // Lets whole lists of parts be compared at once, with their order and number.
    bool operator==(const Part&) const = default;
};
// The test library prints a failed comparison through this. The contents go through its own
// printer, which escapes bytes that a terminal could not show.
std::ostream& operator<<(std::ostream& out, const Part& p) {
    return out << "{" << p.name << ", " << p.type << ", " << testing::PrintToString(p.content) << "}";
}

// Messages as other mail readers show them: every part can be read or downloaded, and
// the forms GMime reads differently from them are read their way.
TEST(Messages, EveryPartReadsWhole) {
    struct Case {
        const char* what;
        std::string raw;
        // The expected body has LF line ends even where the message has CRLF. Inside a multipart
        // the last line break belongs to the boundary, so "Hi" has none after it, while a message
        // with a single part keeps its own.
        std::string text;
        // These contents are compared byte for byte after decoding, so a text part listed as an
        // attachment keeps its CRLF line ends, unlike the body.
        std::vector<Part> attachments;
        std::optional<std::string> html = std::nullopt;  // checked when given
    } cases[] = {
        {"base64 text without its padding",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nSGVsbG8gd29ybGQ\r\n", "Hello world", {}},
        {"base64 attachment without its padding",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=five.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "AQIDBAU\r\n--b--\r\n",
         "Hi", {{"five.bin", "application/octet-stream", "\x01\x02\x03\x04\x05"}}},
        {"padded base64 reads as before",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nSGk=\r\nignored\r\n", "Hi", {}},
        {"a second text part of a mixed message",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nOne\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nTwo\r\n--b--\r\n",
         "One", {{"attachment", "text/plain", "Two"}}},
        {"text after two inline pictures",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nLook:\r\n"
         "--b\r\nContent-Type: image/png\r\nContent-Disposition: inline; filename=a.png\r\n\r\nA\r\n"
         "--b\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n\r\nB\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\n-- \r\nthe list's footer\r\n--b--\r\n",
         "Look:",
         {{"a.png", "image/png", "A"}, {"attachment", "image/png", "B"}, {"attachment", "text/plain", "-- \r\nthe list's footer"}}},
        {"an alternative's versions are the body, not attachments",
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nPlain\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>Rich</p>\r\n--b--\r\n",
         "Plain", {}},
        {"text with no subtype", "Content-Type: text; charset=iso-8859-1\r\n\r\nse\xf1or\r\n", "se\xc3\xb1or\n", {}},
        {"application with no subtype",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n"
         "--b\r\nContent-Type: application\r\nContent-Disposition: attachment\r\n\r\nbody\r\n--b--\r\n",
         "x", {{"attachment", "application/", "body"}}},
        {"no blank line after the message's headers",
         "Subject: x\r\nContent-Type: text/plain\r\nHello there\r\nsecond: line\r\n", "Hello there\nsecond: line\n", {}},
        {"no blank line after a part's headers",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\nPart body\r\n"
         "--b\r\nContent-Type: text/plain\r\nAnd this\r\n--b--\r\n",
         "Part body", {{"attachment", "text/plain", "And this"}}},
        {"no blank line, lines ending in LF alone", "Subject: x\nHello\n", "Hello\n", {}},
        {"a line that is no header inside headers that do end",
         "no header here\r\nContent-Type: text/plain\r\n\r\nbody\r\n", "body\n", {}},
        {"a line that is no header, then only body lines and a blank line",
         "Subject: x\r\nFirst paragraph\r\nstill the first\r\n\r\nSecond\r\n", "First paragraph\nstill the first\n\nSecond\n", {}},
        {"a multipart without a boundary", "Content-Type: multipart/mixed\r\n\r\nReturned mail\r\n--x\r\nmore\r\n",
         "Returned mail\n--x\nmore\n", {}},
        {"a multipart whose boundary marks no part",
         "Content-Type: multipart/report; boundary=b\r\n\r\nBefore\r\n--b--\r\nAfter\r\n", "Before\nAfter\n", {}},
        {"text, picture and text in the HTML version",
         "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\nOne\r\nTwo\r\n"
         "--a\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/html\r\n\r\n<p>One</p>\r\n"
         "--m\r\nContent-Type: image/png\r\nContent-Disposition: inline; filename=p.png\r\n\r\nPNG\r\n"
         "--m\r\nContent-Type: text/html\r\n\r\n<p>Two</p>\r\n--m--\r\n--a--\r\n",
         "One\nTwo", {{"p.png", "image/png", "PNG"}}, "<p>One</p><p>Two</p>"},
        {"text, picture and text in an HTML-only message",
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/html\r\n\r\n<p>One</p>\r\n"
         "--m\r\nContent-Type: image/png\r\n\r\nPNG\r\n--m\r\nContent-Type: text/html\r\n\r\n<p>Two</p>\r\n--m--\r\n",
         "One\nTwo\n", {{"attachment", "image/png", "PNG"}}, "<p>One</p><p>Two</p>"},
        {"bytes the declared charset has no character for",
         "Content-Type: text/plain; charset=us-ascii\r\n\r\ncaf\xc3\xa9\r\n", "caf\xef\xbf\xbd\xef\xbf\xbd\n", {}},
        {"UTF-7 under its old name", "Content-Type: text/plain; charset=unicode-1-1-utf-7\r\n\r\nHi Mom -+Jjo--!\r\n",
         "Hi Mom -☺-!\n", {}},
        {"empty parts between boundaries",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n--b\r\n--b\r\n\r\n"
         "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nPDF\r\n--b--\r\n",
         "Hi", {{"a.pdf", "application/pdf", "PDF"}}},
    };
    for (auto& c : cases) {
        // The sender's line goes in front, so a case's own text begins in the middle of the header
        // block and not at the start of the message.
        auto m = parse_message("From: a@x.org\r\n" + c.raw);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->text, c.text) << c.what;
        std::vector<Part> got;
        // A part without a name is given a fixed one here, which keeps the tables above short and
        // still shows that the part was listed.
        for (auto& a : m->attachments) got.push_back({a.name.value_or("attachment"), a.type, a.content()});
        // A text part that was dropped, or shown both as body and as attachment, fails here even
        // when the body itself is right.
        EXPECT_EQ(got, c.attachments) << c.what;
        if (c.html) {
            EXPECT_EQ(m->html, *c.html) << c.what;
        }
    }
}

// Every part's headers run into its body: each is mended, however many there are, with
// the message read twice at most.
TEST(Messages, HeaderBlocksAreMendedInOnePass) {
    std::string raw = "From: a@x.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    std::vector<Part> expected;
    for (int i = 0; i < 40; ++i) {
        // There is no blank line before "Part N", which has no colon and so can be no header; the
        // body must start at that line.
        raw += "--b\r\nContent-Type: text/plain\r\nPart " + std::to_string(i) + "\r\n";
        // The first text part becomes the message's body, so the other 39 are expected as
        // attachments.
        if (i > 0) expected.push_back({"attachment", "text/plain", "Part " + std::to_string(i)});
    }
    auto m = parse_message(raw + "--b--\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "Part 0");
    std::vector<Part> got;
    for (auto& a : m->attachments) got.push_back({a.name.value_or("attachment"), a.type, a.content()});
    EXPECT_EQ(got, expected);
}

// A header block of many lines that are no header, each followed by one that is, is read
// once: reading on from each such line to the block's end took half a minute for 1.3 MB.
TEST(Messages, ABlockOfManyStrayHeaderLinesIsReadOnce) {
    std::string raw = "From: a@x.org\r\n";
    // Each pair is 12 + 8 = 20 bytes, 1200000 in all. The good header after each stray line keeps
    // the block going, so that no stray line can be taken at once as the start of the body.
    for (int i = 0; i < 60000; ++i) raw += "stray line\r\nX-A: b\r\n";
    auto start = std::chrono::steady_clock::now();
    // The subject comes after all the stray lines and a blank line does end the block, so it must
    // still be read as a header and not as text.
    auto m = parse_message(raw + "Subject: s\r\n\r\nbody\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject, "s");
    EXPECT_EQ(m->text, "body\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Zones are taken off to give UTC: 00:01:05 at -0130 is 01:31:05, or 5465 seconds after 978307200.
// A date that cannot be read gives 0, and 31 February is such a date, not one in March. Dates
// before 1970 are negative, so -1 is a real time and no sign of failure.
TEST(Messages, DatesAndSendersReadAsWritten) {
    struct Case {
        const char* date;
        std::int64_t seconds;
    } dates[] = {
        {"Mon, 02 Mar 2026 10:00:00 +0100", 1772442000},
        {"01 Jan 2001 00:01+0000", 978307260},
        {"01 Jan 2001 00:01:05-0130 (odd)", 978312665},
        {"Wed, 31 Dec 1969 23:59:59 +0000", -1},
        {"Fri, 01 Jan 1965 10:00:00 +0000", -157730400},
        {"2 Jan 70 00:00 EST", 104400},
        {"31 Feb 2001 00:00 +0000", 0},
        {"Mon, 02 Mar 2026 10:00:00 +530", 1772445600},  // a zone that cannot be read counts as UTC
        {"Mon, 02 Mar 2026 10:00:00 +9959", 1772445600},
        {"Mon, 02 Mar 2026 10:00:00 -2400", 1772445600},
        {"not a date", 0},
    };
    for (auto& c : dates) {
        std::string head = std::string("From: a@x.org\r\nDate: ") + c.date + "\r\n\r\n";
        auto m = parse_message(head + "body\r\n");
        ASSERT_TRUE(m) << c.date;
        EXPECT_EQ(m->date, c.seconds) << c.date;
        // The list of messages and the opened message read dates separately, and must not show
        // different times for the same one.
        EXPECT_EQ(parse_head(head).date, c.seconds) << c.date;
    }
    // Bounces come from an empty address. The name must survive, and an empty mailbox in the
    // middle of the list must not take its neighbours with it.
    auto bounce = parse_message("From: MAILER DAEMON <>\r\nTo: Ana <ana@x.org>, \"Mail, Delivery\" < >, b@x.org\r\n\r\nx\r\n");
    ASSERT_TRUE(bounce);
    ASSERT_EQ(bounce->from.size(), 1u);
    EXPECT_EQ(bounce->from[0].name, "MAILER DAEMON");
    EXPECT_EQ(bounce->from[0].email, "");
    ASSERT_EQ(bounce->to.size(), 3u);
    EXPECT_EQ(bounce->to[1].name, "Mail, Delivery");
    EXPECT_EQ(bounce->to[2].email, "b@x.org");
    EXPECT_EQ(parse_head("From: MAILER DAEMON <>\r\n").from.name, "MAILER DAEMON");
    // White space inside a name reads as one space: tabs and padding, of no-break or wide
    // spaces too, cannot hide the address.
    std::string wide_spaces;
    // Each round adds a no-break space and an ideographic space, which take more than one byte in
    // UTF-8; a check for ASCII white space alone would let them through.
    for (int i = 0; i < 100; ++i) wide_spaces += "\xc2\xa0\xe3\x80\x80";
    // The sender's name is quoted and the other is not, so both ways of writing a name are
    // covered. The space before the closing quote has to vanish altogether.
    std::string spaced = "From: \"Ana\t Ruiz" + std::string(200, ' ') + "G\xc3\xb3mez \" <ana@x.org>\r\nCc: Bo \t" +
                         wide_spaces + "Li <bo@x.org>\r\n";
    auto named = parse_message(spaced + "\r\nx\r\n");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->from[0].name, "Ana Ruiz G\xc3\xb3mez");
    EXPECT_EQ(named->cc[0].name, "Bo Li");
    EXPECT_EQ(parse_head(spaced).from.name, "Ana Ruiz G\xc3\xb3mez");
}

TEST(Compose, BuildsOneCanonicalMessage) {
    Draft d;
    d.from = {"Ana", "ana@x.org"};
    d.to = {{"Doe, Jane", "jane@x.org"}};
    // If the line break went into the header as it is, the rest of the subject would become a
    // header that adds a recipient.
    d.subject = "Hola\r\nBcc: evil@x.org";
    // Has a bare LF and a bare CR, and both must count as line ends.
    d.text = "l\xc3\xadnea\nsecond\rthird";
    d.in_reply_to = "<id@x>";
    std::string m = build_message(d);
    // The search includes the line break, because the words may stay within the subject; they must
    // not begin a line.
    EXPECT_EQ(m.find("\nBcc:"), std::string::npos);
    // The comma in the name calls for quotes, or a reader would see two entries.
    EXPECT_NE(m.find("To: \"Doe, Jane\" <jane@x.org>\r\n"), std::string::npos);
    EXPECT_NE(m.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    // Every line ends in CRLF, and the body reads back as written.
    for (size_t i = m.find('\n'); i != std::string::npos; i = m.find('\n', i + 1)) ASSERT_EQ(m[i - 1], '\r');
    auto back = parse_message(m);
    ASSERT_TRUE(back);
    // Both kinds of line end read back as LF, and the last line, which had none, gains one.
    EXPECT_EQ(back->text, "l\xc3\xadnea\nsecond\nthird\n");
}

TEST(Accounts, FileIsReadStrictly) {
    namespace fs = std::filesystem;
    // The process number keeps runs at the same time out of each other's directory.
    auto dir = fs::temp_directory_path() / ("quor-mail-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto file = dir / "accounts.json";
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before it is read. Each call replaces what was there.
    auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
    // The closing brace is left off so that the cases below can add a field or cut one before they
    // close the object.
    std::string entry = R"({"id":"a1","name":"","email":"a@x","imap_host":"h","imap_port":993,"imap_security":"tls",)"
                        R"("smtp_host":"h","smtp_port":465,"smtp_security":"tls","user":"u")";
    write("[" + entry + "}]");
    auto read = read_accounts(file);
    ASSERT_EQ(read.kind, AccountFile::Kind::read);
    // The entry names no provider; that field may be absent and then reads as empty, unlike
    // `user`, whose absence is refused below.
    EXPECT_EQ(read.accounts[0].provider, "");
    // In order: a field given twice, a required field missing, an object where the list should be,
    // an unknown field along with a second port too large for 16 bits, and a byte that is not
    // UTF-8.
    for (const std::string& bad : std::vector<std::string>{"[" + entry + ",\"user\":\"v\"}]", "[" + entry.substr(0, entry.find(",\"user\"")) + "}]",
                            std::string("{}"), "[" + entry + ",\"extra\":1,\"imap_port\":70000}]", std::string("[\xff]")})
    {
        write(bad);
        EXPECT_EQ(read_accounts(file).kind, AccountFile::Kind::broken) << bad;
    }
    // A missing file is told apart from a broken one, so that a first start is not taken for
    // damaged accounts.
    EXPECT_EQ(read_accounts(dir / "none.json").kind, AccountFile::Kind::missing);
    EXPECT_EQ(accounts_text({}), "[]");
    fs::remove_all(dir);
}

// A TLS server on a free loopback port that greets, accepts LOGIN and says goodbye.
class TlsPeer {
public:
    explicit TlsPeer(const std::string& cert, const std::string& key) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which makes the system choose a free one; getsockname below reads
        // back which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        // The system gives the port in network byte order, while the account takes it in the
        // host's.
        port = ntohs(a.sin_port);
        // Started last, because the thread uses the context and the listening socket at once.
        // Connections made before it reaches accept wait in the queue.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the socket down makes a waiting accept fail, which ends the thread. The descriptor
    // and the context are released after the join, since the thread may use them until then.
    ~TlsPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    std::uint16_t port = 0;

private:
    void serve() {
        // One connection is served at a time, and a failed one does not stop the loop: the test
        // connects several times to the same peer.
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, c);
            // A client that rejects the certificate breaks off during the handshake, so failure
            // here is expected in two of the test's three connections.
            if (SSL_accept(ssl) == 1) {
                // The greeting goes out before anything is read, as an IMAP client waits for it;
                // its 12 bytes include the CRLF.
                SSL_write(ssl, "* OK hello\r\n", 12);
                char buf[512];
                std::string got;
                // One read may bring just part of a line, so the pieces are gathered until a line
                // end comes or the client leaves.
                while (got.find("\r\n") == std::string::npos) {
                    int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0) break;
                    got.append(buf, n);
                }
                // The first word of the command is its tag. The answer has to repeat it, or the
                // client could not match the two.
                std::string tag = got.substr(0, got.find(' '));
                std::string ok = tag + " OK signed in\r\n";
                SSL_write(ssl, ok.data(), static_cast<int>(ok.size()));
            }
            SSL_free(ssl);
            ::close(c);
        }
    }
    SSL_CTX* ctx_;
    int fd_;
    std::thread thread_;
};

TEST(Tls, TrustsOnlyItsRootsAndChecksTheName) {
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("quor-mail-ca-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string d = dir.string();
    // Makes an authority, then a server certificate signed by it. The host name goes into the
    // subjectAltName extension, where the client's check looks for it, and not just into the
    // subject.
    std::string script =
        "cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout ca.key -out ca.pem" +
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout srv.key -out srv.csr" +
        " && printf 'subjectAltName=DNS:localhost' > ext && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key" +
        " -CAcreateserial -days 2 -extfile ext -out srv.pem";
    // Needs the openssl program. The commands are chained with &&, so a nonzero status means that
    // a step failed and the files are not all there.
    ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0);

    X509_STORE* roots = X509_STORE_new();
    FILE* f = std::fopen((d + "/ca.pem").c_str(), "r");
    X509* ca = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    X509_STORE_add_cert(roots, ca);
    // The store holds its own reference to the certificate, so this one can be given up.
    X509_free(ca);

    // Loads both files while being built, so it has to come after the script, and removing the
    // directory later does it no harm.
    TlsPeer peer(d + "/srv.pem", d + "/srv.key");
    Account a;
    a.imap_host = "localhost";
    a.imap_port = peer.port;
    a.imap_security = "tls";
    a.user = "u";
    a.password = "p";

    // The first connection has the right root and the right name; it shows that the two failures
    // below come from the one thing each of them changes.
    auto good = imap_with(a, tls_trusting(roots));
    EXPECT_TRUE(good.session) << good.error;
    if (good.session) good.session->drop();

    auto untrusted = imap(a);  // the built-in web roots do not know this authority
    // A search from the end limited to position 0 asks whether the text starts with these words;
    // what follows them may vary.
    EXPECT_EQ(untrusted.error.rfind("secure connection failed: certificate verify failed", 0), 0u) << untrusted.error;

    // The address reaches the same server and the root is trusted again, so just the name can make
    // this attempt fail.
    a.imap_host = "127.0.0.1";  // the certificate names localhost only
    auto wrong_name = imap_with(a, tls_trusting(roots));
    EXPECT_EQ(wrong_name.error.rfind("secure connection failed: certificate verify failed", 0), 0u) << wrong_name.error;

    // Released after the last connection that was told to trust it.
    X509_STORE_free(roots);
    fs::remove_all(dir);
}
