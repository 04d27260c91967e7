#pragma once
// The TLS client configuration of every mail connection: TLS 1.2 or 1.3, the server's
// certificate checked against a fixed set of public web roots built into the program.
// No setting, variable or file adds a root or turns the check off.
#include <openssl/x509.h>

#include "mail/net.hpp"

namespace mail {

// A new configuration for one connection (nothing is shared or resumed between them).
TlsConfig tls();

// The same configuration trusting exactly the given roots instead of the built-in ones.
// Only the unit tests call it, with a certificate authority they make themselves.
TlsConfig tls_trusting(X509_STORE* roots);

// The built-in roots, parsed once for the life of the process.
X509_STORE* web_roots();

// The built-in roots as PEM text.
extern const char* const kWebRoots;

}  // namespace mail
