/*
 * Makes a CA and a server certificate with libcrypto. newKey makes P-256 keys, and newCert fills
 * and signs one certificate, adding extensions through addExt. certPem and keyPem turn the results
 * into PEM text through memory BIOs. makeTlsMaterial does all this afresh on every call and
 * numbers the certificates from one counter, while testTls keeps its first result for the whole
 * process. Any libcrypto failure aborts.
 */
#include "testing/tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace korvane::test {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test TLS: %s failed\n", what);
  std::abort();
}

// Lets unique_ptr release OpenSSL objects with their own free functions.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) die("EVP_EC_gen");
  return key;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Setting both issuer and subject lets values such as "hash" and "keyid:always" be computed from
  // their keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) die("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr newCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey,
                bool ca) {
  CertPtr cert(X509_new());
  if (!cert) die("X509_new");
  // The version value 2 means an X.509 v3 certificate, which is what carries extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The certificate is valid from one hour in the past to seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("korvane tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // A null issuer means self-signed: the issuer name and the signing key are the certificate's
  // own.
  X509* iss = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  if (ca) {
    addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
  } else {
    addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature");
    addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
    addExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // "keyid:always" takes the issuer's subject key identifier, which the CA branch adds with
    // "hash".
    addExt(cert.get(), iss, NID_authority_key_identifier, "keyid:always");
  }
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) die("X509_sign");
  return cert;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The BIO owns this data, so it is copied into the string before the BIO is freed.
  return std::string(data, static_cast<size_t>(n));
}

std::string certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) die("PEM_write_bio_X509");
  return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    die("PEM_write_bio_PrivateKey");
  return bioText(bio.get());
}

}  // namespace

TlsMaterial makeTlsMaterial() {
  static std::mutex mu;  // serial numbers only need to differ between CAs of one run
  // Each call takes two serials, CA first and then leaf: the first call uses 1 and 2, the next
  // uses 3 and 4.
  static long serial = 1;
  std::lock_guard lock(mu);
  KeyPtr caKey = newKey();
  CertPtr ca = newCert(caKey.get(), "korvane test CA", serial++, nullptr, nullptr, true);
  KeyPtr leafKey = newKey();
  CertPtr leaf = newCert(leafKey.get(), "127.0.0.1", serial++, ca.get(), caKey.get(), false);

  TlsMaterial m;
  m.caCertPem = certPem(ca.get());
  m.serverCertPem = certPem(leaf.get());
  m.serverKeyPem = keyPem(leafKey.get());
  char hash[16];
  // The subject hash is written as zero-padded lowercase hex plus ".0", which fits in 16 bytes
  // with the NUL.
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(ca.get()));
  m.caHashName = hash;
  return m;
}

const TlsMaterial& testTls() {
  // A function-local static is built once, even when several threads ask for it first.
  static const TlsMaterial material = makeTlsMaterial();
  return material;
}

}  // namespace korvane::test
