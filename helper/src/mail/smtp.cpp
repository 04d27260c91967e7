/*
 * Sends one message in one blocking libcurl transfer. The host is checked and made into a URL, the
 * options are set, and libcurl then pulls the message through a read callback and asks another
 * callback for the trusted roots. The strings, the recipient list and the upload position live in
 * the calling function, because libcurl uses them until the transfer ends.
 */
#include "mail/smtp.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstring>
#include <memory>

#include "mail/net.hpp"
#include "mail/tls.hpp"

namespace mail {

namespace {

// Borrows the message and remembers how much has been handed over; the string must stay alive and
// unchanged during the transfer.
struct Upload {
    const std::string* bytes;
    size_t done = 0;
};

// Copies what fits and moves on. With a buffer of 16384, a 40000-byte message goes as 16384, 16384
// and 7232 bytes; a further call returns 0, which means the end of the data.
size_t read_chunk(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    size_t n = std::min(size * count, up->bytes->size() - up->done);
    std::memcpy(buffer, up->bytes->data() + up->done, n);
    up->done += n;
    return n;
}

// Replaces whatever roots libcurl loaded with the built-in ones.
CURLcode use_web_roots(CURL*, void* ssl_ctx, void*) {
    X509_STORE* roots = web_roots();
    // The TLS context takes over one reference and drops it when freed. Without this extra one,
    // the first finished transfer would free the store that later connections share.
    X509_STORE_up_ref(roots);
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), roots);
    return CURLE_OK;
}

}  // namespace

SmtpResult smtp_send(const SmtpTarget& target, const std::string& sender, const std::vector<std::string>& recipients,
                     const std::string& message) {
    using Kind = SmtpResult::Kind;
    bool literal = ip_literal(target.host);
    // The host goes into a URL, so it must be an IP literal or a DNS name; other text could change
    // which parts the URL has.
    if (!literal && !dns_name(target.host)) return {Kind::bad_setup, "bad server name: " + target.host};
    std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    std::string url = std::string(target.security == "tls" ? "smtps://" : "smtp://") + host + ":" + std::to_string(target.port);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {Kind::bad_setup, "can't start the mail client"};
    CURL* c = curl.get();
    char errors[CURL_ERROR_SIZE] = {0};
    curl_slist* rcpt = nullptr;
    for (auto& r : recipients) rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt_owner(rcpt, curl_slist_free_all);
    std::string from = "<" + sender + ">";
    Upload up{&message};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which doesn't work well with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going
    // on in plain text. With "tls" the smtps scheme encrypts from the first byte, so no upgrade is
    // asked for.
    curl_easy_setopt(c, CURLOPT_USE_SSL, target.security == "starttls" ? CURLUSESSL_ALL : CURLUSESSL_NONE);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_web_roots);
    curl_easy_setopt(c, CURLOPT_USERNAME, target.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, target.password.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_chunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    // 25 seconds to connect, and no 25-second stretch without progress after that.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 25L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 25L);

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {Kind::sent, {}};
    // The buffer holds the more exact words but stays empty when libcurl wrote none; the general
    // text for the code then stands in.
    std::string words = errors[0] ? errors : curl_easy_strerror(rc);
    if (rc == CURLE_URL_MALFORMAT) return {Kind::bad_setup, words};
    return {Kind::failed, words};
}

}  // namespace mail
