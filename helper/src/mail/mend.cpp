#include "mail/mend.hpp"

#include <memory>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace mail {

namespace {

// A header block with no blank line after it, that GMime ends at a line it cannot read as
// a header, gets a blank line there; at most this many are added, each costing one more
// parse of the message.
constexpr int kMaxHeaderEnds = 32;

// The offset of the first line that GMime refused as a header, when there is one.
struct FirstBadHeader {
    gint64 offset = -1;
};

void note_bad_header(gint64 offset, GMimeParserWarning warning, const gchar*, gpointer data) {
    auto* first = static_cast<FirstBadHeader*>(data);
    if (warning == GMIME_CRIT_INVALID_HEADER_NAME && first->offset < 0) first->offset = offset;
}

GMimeMessage* parse_once(std::string_view bytes, FirstBadHeader* first) {
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> options(g_mime_parser_options_new(),
                                                                                        g_mime_parser_options_free);
    g_mime_parser_options_set_warning_callback(options.get(), note_bad_header, first);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options.get());
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The type and subtype of a Content-Type value as written, and what follows them.
struct WrittenType {
    std::string_view type, subtype, parameters;
    bool has_slash = false;
};

WrittenType split_type(std::string_view value) {
    WrittenType w;
    auto semicolon = value.find(';');
    std::string_view media = trim(value.substr(0, semicolon));
    if (semicolon != std::string_view::npos) w.parameters = value.substr(semicolon);
    auto slash = media.find('/');
    w.has_slash = slash != std::string_view::npos;
    w.type = trim(media.substr(0, slash));
    if (w.has_slash) w.subtype = trim(media.substr(slash + 1));
    return w;
}

std::string stream_bytes(GMimeStream* stream) {
    std::string out;
    g_mime_stream_reset(stream);
    char buffer[8192];
    for (;;) {
        ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    g_mime_stream_reset(stream);
    return out;
}

void mend_base64(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content || g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64) return;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded) return;
    std::string bytes = core::decode_base64(stream_bytes(encoded));
    GMimeStream* decoded = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(decoded, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(decoded);
}

void mend_text_type(GMimeObject* part) {
    const char* value = g_mime_object_get_header(part, "Content-Type");
    if (!value) return;
    WrittenType written = split_type(value);
    if (!written.subtype.empty() || !core::ascii_iequals(written.type, "text")) return;
    // RFC 2045's own fallback for a type it cannot read is text/plain.
    std::string plain = "text/plain" + std::string(written.parameters);
    g_mime_object_set_header(part, "Content-Type", plain.c_str(), nullptr);
}

// Whether the header block that holds the line at `at` has no blank line to end it: none
// comes before the next boundary line ("--…") or the end. A block that does end with one
// only holds a line that is no header, which GMime passes over.
bool unended_header_block(std::string_view bytes, size_t at) {
    while (at < bytes.size()) {
        auto nl = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (line.empty() || line == "\r") return false;
        if (line.starts_with("--")) return true;
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return true;
}

}  // namespace

GMimeMessage* parse_mended(std::string_view bytes) {
    std::string mended;
    std::string_view current = bytes;
    for (int round = 0;; ++round) {
        FirstBadHeader first;
        GMimeMessage* message = parse_once(current, &first);
        if (!message || first.offset < 0 || round == kMaxHeaderEnds) return message;
        auto at = static_cast<size_t>(first.offset);
        // Only a line that starts where the one before ended gets a blank line before it.
        if (at == 0 || at > current.size() || current[at - 1] != '\n') return message;
        if (!unended_header_block(current, at)) return message;
        g_object_unref(message);
        bool crlf = at >= 2 && current[at - 2] == '\r';
        mended = std::string(current.substr(0, at)) + (crlf ? "\r\n" : "\n") + std::string(current.substr(at));
        current = mended;
    }
}

void mend_parts(GMimeObject* root) {
    if (GMIME_IS_MULTIPART(root)) {
        int n = g_mime_multipart_get_count(GMIME_MULTIPART(root));
        for (int i = 0; i < n; ++i) mend_parts(g_mime_multipart_get_part(GMIME_MULTIPART(root), i));
        return;
    }
    if (!GMIME_IS_PART(root)) return;
    mend_text_type(root);
    mend_base64(GMIME_PART(root));
}

std::string written_type(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!ct) return "";
    if (const char* value = g_mime_object_get_header(part, "Content-Type")) {
        WrittenType written = split_type(value);
        if (written.subtype.empty() && !written.type.empty()) return std::string(written.type) + "/";
    }
    const char* type = g_mime_content_type_get_media_type(ct);
    const char* subtype = g_mime_content_type_get_media_subtype(ct);
    return std::string(type ? type : "") + "/" + (subtype ? subtype : "");
}

std::optional<std::string> with_empty_addresses_marked(std::string_view value) {
    std::string out;
    bool marked = false;
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        out.push_back(c);
        if (c == '\\' && (quoted || comment > 0) && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else if (quoted) {
            if (c == '"') quoted = false;
        } else if (comment > 0) {
            if (c == '(') ++comment;
            else if (c == ')') --comment;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (c == '<') {
            size_t j = i + 1;
            while (j < value.size() && (value[j] == ' ' || value[j] == '\t' || value[j] == '\r' || value[j] == '\n')) ++j;
            if (j < value.size() && value[j] == '>') {
                out += "\"\">";
                marked = true;
                i = j;
            }
        }
    }
    if (!marked) return std::nullopt;
    return out;
}

}  // namespace mail
