/*
 * Turns a Draft into message text by building a tree of GMime objects, headers first and then one
 * text part, and printing it at the end. The same Draft gives envelope its recipients. GMime
 * objects are reference counted by hand here: each one is released as soon as its container holds
 * a reference of its own, and the message goes last, after its text has been copied out.
 */
#include "mail/compose.hpp"

#include <gmime/gmime.h>

#include "mail/mime.hpp"

namespace mail {

namespace {

void add(InternetAddressList* list, const Mailbox& m) {
    // An empty name is passed as null, so the mailbox has no display name rather than a blank one.
    InternetAddress* a = internet_address_mailbox_new(m.name.empty() ? nullptr : m.name.c_str(), m.email.c_str());
    internet_address_list_add(list, a);
    g_object_unref(a);
}

// Text with every line ending as CRLF, the canonical form of a text part.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the second half of a pair, so "\r\n" stays one line break, while a lone "\r"
            // or "\n" also becomes one.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Each character is replaced on its own, so "a\r\nb" becomes "a", two blanks and "b".
std::string one_line(std::string text) {
    for (auto& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

std::string build_message(const Draft& d) {
    mime_init();
    GMimeMessage* msg = g_mime_message_new(FALSE);
    add(g_mime_message_get_from(msg), d.from);
    g_mime_message_set_subject(msg, one_line(d.subject).c_str(), "utf-8");
    for (auto& m : d.to) add(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO), m);
    for (auto& m : d.cc) add(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_CC), m);
    if (d.in_reply_to) {
        g_mime_object_set_header(GMIME_OBJECT(msg), "In-Reply-To", d.in_reply_to->c_str(), nullptr);
        // References gets only the message being answered, not the ids of the thread before it.
        g_mime_object_set_header(GMIME_OBJECT(msg), "References", d.in_reply_to->c_str(), nullptr);
    }
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(msg, now);
    g_date_time_unref(now);

    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    // The line ends are settled before the part gets its content, so the encoding below is chosen
    // for the bytes that will be sent.
    std::string body = crlf(d.text);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(body.data(), body.size());
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(part), content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    // Must follow g_mime_part_set_content, because the choice is made by scanning the content. The
    // 7-bit limit means text beyond ASCII is written as quoted-printable or base64, which passes
    // through servers that take no 8-bit data.
    g_mime_part_set_content_encoding(
        GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(part));
    g_object_unref(part);

    GMimeFormatOptions* options = g_mime_format_options_new();
    // Header lines and the encoded body are printed with CRLF as well, whatever the platform's own
    // line end.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char* text = g_mime_object_to_string(GMIME_OBJECT(msg), options);
    std::string out = text ? text : "";
    g_free(text);
    g_mime_format_options_free(options);
    g_object_unref(msg);
    return out;
}

// No duplicates are dropped: an address in both To and Cc appears twice. The sender is not added.
std::vector<std::string> envelope(const Draft& draft) {
    std::vector<std::string> out;
    for (auto& m : draft.to) out.push_back(m.email);
    for (auto& m : draft.cc) out.push_back(m.email);
    return out;
}

}  // namespace mail
