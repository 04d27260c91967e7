#include "mail/mime.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/text.hpp"
#include "mail/charset.hpp"
#include "mail/date.hpp"
#include "mail/encoded_words.hpp"
#include "mail/mend.hpp"

namespace mail {

namespace {

// Owns one GObject reference.
template <class T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* o) : p(o) {}
    ~Ref() {
        if (p) g_object_unref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

// The first header of that name as written: folded, nothing decoded.
std::optional<std::string> raw_header(GMimeObject* o, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(o), name);
    if (!header) return std::nullopt;
    return text_of(g_mime_header_get_raw_value(header));
}

void add_addresses(InternetAddressList* list, std::vector<Address>& out) {
    if (!list) return;
    int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            add_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            std::string email = text_of(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
            if (email == "\"\"") email.clear();  // an empty address, marked to keep its name
            // Each run of white space as one space: a tab, or a long run of blanks of any
            // kind, would hide the address after the name, or make it unusable in a reply.
            out.push_back({core::one_spaced(text_of(internet_address_get_name(ia))), std::move(email)});
        }
    }
}

// The mailboxes of every header of one kind. A mailbox written with an empty address
// ("MAILER DAEMON <>", as bounces come) is kept with its name, which GMime would drop, and
// a name in several encoded words is read whole.
std::vector<Address> addresses_of(GMimeMessage* msg, GMimeAddressType type, const char* field) {
    std::vector<Address> out;
    std::vector<std::string> values;
    bool mended = false;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), field) != 0) continue;
        std::string value = text_of(g_mime_header_get_raw_value(header));
        for (auto mend : {with_empty_addresses_marked, with_words_joined}) {
            if (auto mended_value = mend(value)) {
                value = std::move(*mended_value);
                mended = true;
            }
        }
        values.push_back(std::move(value));
    }
    if (!mended) {
        add_addresses(g_mime_message_get_addresses(msg, type), out);
        return out;
    }
    for (auto& value : values) {
        InternetAddressList* list = internet_address_list_parse(nullptr, value.c_str());
        if (!list) continue;
        add_addresses(list, out);
        g_object_unref(list);
    }
    return out;
}

// The Date header read by our own rules first; GMime's reading only for a form ours
// does not know.
std::int64_t date_of(GMimeMessage* msg) {
    if (const char* value = g_mime_object_get_header(GMIME_OBJECT(msg), "Date"))
        if (auto seconds = read_date(value)) return *seconds;
    GDateTime* date = g_mime_message_get_date(msg);
    return date ? g_date_time_to_unix(date) : 0;
}

std::string subject_of(GMimeMessage* msg) {
    auto raw = raw_header(GMIME_OBJECT(msg), "Subject");
    return raw ? header_text(*raw) : "";
}

GMimeMessage* parse(std::string_view bytes) {
    mime_init();
    GMimeMessage* msg = parse_mended(bytes);
    if (msg) mend_parts(msg);
    return msg;
}

// Every leaf of the tree in document order; a nested message is one leaf.
void leaves_of(GMimeObject* o, std::vector<GMimeObject*>& out, int depth) {
    if (depth > 32) return;
    if (!GMIME_IS_MULTIPART(o)) {
        out.push_back(o);
        return;
    }
    int n = g_mime_multipart_get_count(GMIME_MULTIPART(o));
    for (int i = 0; i < n; ++i) leaves_of(g_mime_multipart_get_part(GMIME_MULTIPART(o), i), out, depth + 1);
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string media_type(GMimeObject* o) {
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    if (!ct) return "";
    return lower(text_of(g_mime_content_type_get_media_type(ct))) + "/" +
           lower(text_of(g_mime_content_type_get_media_subtype(ct)));
}

bool inline_media(const std::string& type) {
    return type.rfind("image/", 0) == 0 || type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0;
}

std::optional<std::string> file_name(GMimeObject* o) {
    const char* name = nullptr;
    if (GMIME_IS_PART(o)) name = g_mime_part_get_filename(GMIME_PART(o));
    if (!name) name = g_mime_object_get_content_disposition_parameter(o, "filename");
    if (!name) name = g_mime_object_get_content_type_parameter(o, "name");
    if (!name) return std::nullopt;
    return std::string(name);
}

bool is_attachment_disposition(GMimeObject* o) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(o);
    return d && g_mime_content_disposition_is_attachment(d);
}

// Writes a part's contents, decoded from their transfer encoding (a nested message: as
// written), to a stream.
void write_decoded(GMimeObject* o, GMimeStream* to) {
    if (GMIME_IS_MESSAGE_PART(o)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
        if (inner) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, to);
    } else if (GMIME_IS_PART(o)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(o));
        if (content) g_mime_data_wrapper_write_to_stream(content, to);
    }
}

std::string decoded(GMimeObject* o) {
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    write_decoded(o, mem.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The length of the decoded contents, counted as they pass by and not kept.
size_t decoded_size(GMimeObject* o) {
    Ref<GMimeStream> counter(g_mime_stream_null_new());
    write_decoded(o, counter.p);
    return GMIME_STREAM_NULL(counter.p)->written;
}

// The decoded text of a part in UTF-8, with the message's CRLF line ends as plain line feeds.
std::string part_text(GMimeObject* o) {
    if (!GMIME_IS_TEXT_PART(o)) return "";
    std::string raw = to_utf8(decoded(o), text_of(g_mime_object_get_content_type_parameter(o, "charset")));
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out.push_back(raw[i]);
    return out;
}

// Finds the text bodies and the HTML bodies of a message the way mail clients commonly
// do (the JMAP body structure rules): the parts a reader sees in place make the bodies,
// and an alternative without a plain or an HTML version borrows the other one. Which
// parts are attachments is decided after: every leaf that is not shown.
void sort_parts(const std::vector<GMimeObject*>& parts, const std::string& multipart, bool in_alternative,
                std::vector<GMimeObject*>* html, std::vector<GMimeObject*>* text, int depth) {
    if (depth > 32) return;
    size_t text_length = text ? text->size() : size_t(-1);
    size_t html_length = html ? html->size() : size_t(-1);
    for (size_t i = 0; i < parts.size(); ++i) {
        GMimeObject* part = parts[i];
        std::string type = media_type(part);
        if (GMIME_IS_MULTIPART(part)) {
            std::string sub = type.substr(type.find('/') + 1);
            std::vector<GMimeObject*> children;
            int n = g_mime_multipart_get_count(GMIME_MULTIPART(part));
            for (int k = 0; k < n; ++k) children.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(part), k));
            sort_parts(children, sub, in_alternative || sub == "alternative", html, text, depth + 1);
            continue;
        }
        bool is_inline = !is_attachment_disposition(part) && GMIME_IS_PART(part) &&
                         (type == "text/plain" || type == "text/html" || inline_media(type)) &&
                         (i == 0 || (multipart != "related" && (inline_media(type) || !file_name(part))));
        if (!is_inline) continue;
        if (multipart == "alternative") {
            if (type == "text/plain" && text) text->push_back(part);
            else if (type == "text/html" && html) html->push_back(part);
            continue;
        }
        std::vector<GMimeObject*>* t = text;
        std::vector<GMimeObject*>* h = html;
        if (in_alternative) {
            if (type == "text/plain") h = nullptr;
            if (type == "text/html") t = nullptr;
        }
        if (t) t->push_back(part);
        if (h) h->push_back(part);
    }
    if (multipart == "alternative" && text && html) {
        if (text_length == text->size() && html_length != html->size())
            for (size_t i = html_length; i < html->size(); ++i) text->push_back((*html)[i]);
        if (html_length == html->size() && text_length != text->size())
            for (size_t i = text_length; i < text->size(); ++i) html->push_back((*text)[i]);
    }
}

}  // namespace

void mime_init() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

http::json addrs(const std::vector<Address>& list) {
    http::json out = http::json::array();
    for (auto& a : list) out.push_back({{"email", a.email}, {"name", a.name}});
    return out;
}

std::optional<Parsed> parse_message(std::string_view bytes) {
    GMimeMessage* raw = parse(bytes);
    if (!raw) return std::nullopt;
    // Shared with the attachments, whose contents are decoded from it when asked.
    std::shared_ptr<GMimeMessage> msg(raw, g_object_unref);
    Parsed out;
    out.from = addresses_of(msg.get(), GMIME_ADDRESS_TYPE_FROM, "From");
    out.to = addresses_of(msg.get(), GMIME_ADDRESS_TYPE_TO, "To");
    out.cc = addresses_of(msg.get(), GMIME_ADDRESS_TYPE_CC, "Cc");
    out.subject = subject_of(msg.get());
    out.date = date_of(msg.get());
    out.message_id = text_of(g_mime_message_get_message_id(msg.get()));

    GMimeObject* root = g_mime_message_get_mime_part(msg.get());
    if (!root) return out;
    std::vector<GMimeObject*> text, html;
    sort_parts({root}, "mixed", false, &html, &text, 0);
    // The parts the reader shows in place: the HTML body and the text body. The HTML body
    // is every HTML part of its list in order, so that text laid out around a picture
    // (text, picture, text) reads whole; the pictures stay attachments.
    std::vector<GMimeObject*> shown;
    if (!html.empty()) {
        GMimeContentType* ct = g_mime_object_get_content_type(html.front());
        if (ct && text_of(g_mime_content_type_get_media_subtype(ct)) == "html") {
            for (GMimeObject* part : html) {
                if (part != html.front() && media_type(part) != "text/html") continue;
                out.html += part_text(part);
                shown.push_back(part);
            }
        }
    }
    if (!text.empty()) {
        GMimeObject* first = text.front();
        std::string type = media_type(first);
        bool in_html = std::find(shown.begin(), shown.end(), first) != shown.end();
        if (type == "text/html") out.text = html_to_text(in_html ? out.html : part_text(first));
        else if (type.rfind("text/", 0) == 0) out.text = part_text(first);
        if (type.rfind("text/", 0) == 0) shown.push_back(first);
    }
    // Everything else can be opened as an attachment, further text parts included (a
    // second text of a mixed message, a mailing list's footer): nothing is out of reach.
    // Looked up for every leaf, and a message may show many thousands of HTML parts.
    std::sort(shown.begin(), shown.end());
    std::vector<GMimeObject*> leaves;
    leaves_of(root, leaves, 0);
    for (GMimeObject* part : leaves) {
        if (std::binary_search(shown.begin(), shown.end(), part)) continue;
        Attachment a;
        a.name = file_name(part);
        a.type = written_type(part);
        a.size = decoded_size(part);
        // Two boundaries in a row make a part with nothing in it: nothing to open.
        if (a.size == 0 && !a.name) continue;
        a.content = [msg, part] { return decoded(part); };
        out.attachments.push_back(std::move(a));
    }
    return out;
}

Head parse_head(std::string_view header_bytes) {
    Head out;
    if (header_bytes.empty()) return out;
    GMimeMessage* raw = parse(header_bytes);
    if (!raw) return out;
    Ref<GMimeMessage> msg(raw);
    std::vector<Address> from = addresses_of(msg.p, GMIME_ADDRESS_TYPE_FROM, "From");
    if (!from.empty()) out.from = from.front();
    out.subject = subject_of(msg.p);
    out.date = date_of(msg.p);
    return out;
}

}  // namespace mail
