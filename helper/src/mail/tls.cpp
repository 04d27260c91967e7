/*
 * Builds client contexts that verify the server and share one reference-counted root store. The
 * store is parsed at the first use, and each context holds its own reference, so freeing a context
 * leaves the store in place.
 */
#include "mail/tls.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <mutex>

namespace mail {

namespace {

SSL_CTX* base_context() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx;
}

}  // namespace

X509_STORE* web_roots() {
    static X509_STORE* store = [] {
        X509_STORE* s = X509_STORE_new();
        BIO* bio = BIO_new_mem_buf(kWebRoots, -1);
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(s, cert);
            X509_free(cert);
        }
        BIO_free(bio);
        // The loop ends when reading one more certificate fails, which leaves an error in this
        // thread's OpenSSL queue. A later TLS call could take it for its own.
        ERR_clear_error();
        return s;
    }();
    return store;
}

TlsConfig tls_trusting(X509_STORE* roots) {
    SSL_CTX* ctx = base_context();
    if (!ctx) return {};
    X509_STORE_up_ref(roots);
    SSL_CTX_set_cert_store(ctx, roots);
    return {std::shared_ptr<SSL_CTX>(ctx, SSL_CTX_free)};
}

TlsConfig tls() { return tls_trusting(web_roots()); }

}  // namespace mail
