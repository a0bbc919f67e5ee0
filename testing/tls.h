// Throw-away TLS material for tests: a CA made at run time and a server certificate it signed
// for 127.0.0.1 and localhost. Nothing here is meant to protect anything.
#pragma once

#include <string>

namespace korvane::test {

struct TlsMaterial {
  std::string caCertPem;      // the CA certificate: what a client must trust
  std::string serverCertPem;  // leaf certificate (SAN IP:127.0.0.1, DNS:localhost)
  std::string serverKeyPem;   // its private key (P-256)
  std::string caHashName;     // "<subject hash>.0", the file name an SSL_CERT_DIR expects
};

// The material of this process, made on first use (thread-safe). Aborts when libcrypto fails.
const TlsMaterial& testTls();

// A fresh, unrelated CA and server certificate (for "wrong CA" cases).
TlsMaterial makeTlsMaterial();

}  // namespace korvane::test
