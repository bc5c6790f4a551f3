/*
 * Makes X.509 certificates with P-256 keys in memory through OpenSSL and writes them out as PEM or
 * PKCS#12. MakeTestCa and IssueTestCert each draw a fresh key and pass through Build, which signs
 * with the new key itself for a CA and with the CA's key otherwise. A CA therefore has to exist
 * before anything can be issued from it. Copies of a TTestCert share the same OpenSSL objects
 * through its shared pointers.
 */
#include "support/FakeVecozoPki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace {

std::shared_ptr<EVP_PKEY> NewKey() {
  EVP_PKEY* p = EVP_EC_gen("P-256");
  if (!p) throw std::runtime_error("EVP_EC_gen failed");
  return std::shared_ptr<EVP_PKEY>(p, EVP_PKEY_free);
}

// The value is parsed in OpenSSL's configuration syntax, which is why a "critical," prefix works.
// X509_add_ext stores a copy, so the extension made here is freed afterwards.
void AddExt(X509* pCert, X509* pIssuer, int nNid, const std::string& sValue) {
  X509V3_CTX Ctx;
  X509V3_set_ctx_nodb(&Ctx);
  X509V3_set_ctx(&Ctx, pIssuer, pCert, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &Ctx, nNid, sValue.c_str());
  if (!e) throw std::runtime_error("extension " + sValue);
  X509_add_ext(pCert, e, -1);
  X509_EXTENSION_free(e);
}

std::shared_ptr<X509> Build(const TTestCertSpec& S, EVP_PKEY* pPub, X509* pIssuerCert, EVP_PKEY* pIssuerKey,
                            bool bCa) {
  X509* x = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), S.nSerial);
  // Offsets are seconds from now: -1 day becomes -86400, so the certificate is already valid when
  // made. A negative nValidToDays gives an expired one.
  X509_gmtime_adj(X509_getm_notBefore(x), S.nValidFromDays * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(x), S.nValidToDays * 86400L);
  X509_set_pubkey(x, pPub);
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("NL"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(n, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(S.sO.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(S.sCN.c_str()), -1, -1, 0);
  // Without an issuer certificate the subject just filled in serves as issuer too, so the name
  // entries must be complete by now.
  X509_set_issuer_name(x, pIssuerCert ? X509_get_subject_name(pIssuerCert) : n);
  X509* pIss = pIssuerCert ? pIssuerCert : x;
  if (bCa) {
    AddExt(x, pIss, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x, pIss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(x, pIss, NID_basic_constraints, "CA:FALSE");
    AddExt(x, pIss, NID_ext_key_usage, S.bServer ? "serverAuth" : "clientAuth");
    std::string sSan;
    for (const auto& d : S.DnsNames) sSan += (sSan.empty() ? "" : ",") + ("DNS:" + d);
    for (const auto& ip : S.IpAddresses) sSan += (sSan.empty() ? "" : ",") + ("IP:" + ip);
    if (!sSan.empty()) AddExt(x, pIss, NID_subject_alt_name, sSan);
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(x, pIssuerKey, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
  return std::shared_ptr<X509>(x, X509_free);
}

void WriteAll(const std::filesystem::path& P, const std::string& s) {
  std::ofstream f(P, std::ios::binary);
  f << s;
}

// The pointer refers to the BIO's own buffer, so the text is copied out before the caller frees
// the BIO.
std::string BioText(BIO* b) {
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  return std::string(p, static_cast<size_t>(n));
}

}  // namespace

std::string TTestCert::CertPem() const {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, Cert.get());
  std::string s = BioText(b);
  BIO_free(b);
  return s;
}

TTestCert MakeTestCa(const std::string& sCN, long nSerial) {
  TTestCert C;
  C.Key = NewKey();
  TTestCertSpec S;
  S.sCN = sCN;
  S.nSerial = nSerial;
  S.nValidToDays = 3650;
  C.Cert = Build(S, C.Key.get(), nullptr, C.Key.get(), true);
  return C;
}

TTestCert IssueTestCert(const TTestCert& Ca, const TTestCertSpec& Spec) {
  TTestCert C;
  C.Key = NewKey();
  C.Cert = Build(Spec, C.Key.get(), Ca.Cert.get(), Ca.Key.get(), false);
  return C;
}

void WriteTestPem(const std::filesystem::path& P, const TTestCert& C, const std::string& sPassphrase,
                  const std::vector<const TTestCert*>& Chain) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, C.Cert.get());
  for (const auto* pCa : Chain) PEM_write_bio_X509(b, pCa->Cert.get());
  if (sPassphrase.empty())
    PEM_write_bio_PrivateKey(b, C.Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PKCS8PrivateKey(b, C.Key.get(), EVP_aes_256_cbc(), sPassphrase.data(),
                                  static_cast<int>(sPassphrase.size()), nullptr, nullptr);
  WriteAll(P, BioText(b));
  BIO_free(b);
}

void WriteTestCertOnlyPem(const std::filesystem::path& P, const TTestCert& C) { WriteAll(P, C.CertPem()); }

void WriteTestP12(const std::filesystem::path& P, const TTestCert& C, const std::string& sPassphrase) {
  // The null means no CA certificates go into the file, and the zeros leave algorithms and
  // iteration counts to OpenSSL's defaults.
  PKCS12* p12 = PKCS12_create(sPassphrase.c_str(), "client", C.Key.get(), C.Cert.get(), nullptr, 0, 0, 0, 0, 0);
  if (!p12) throw std::runtime_error("PKCS12_create failed");
  // Starting from null makes i2d_PKCS12 allocate the buffer, hence OPENSSL_free below.
  unsigned char* pDer = nullptr;
  int n = i2d_PKCS12(p12, &pDer);
  WriteAll(P, std::string(reinterpret_cast<char*>(pDer), static_cast<size_t>(n)));
  OPENSSL_free(pDer);
  PKCS12_free(p12);
}
