#pragma once
// Certificates and keys made at test time (nothing secret is checked in).
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct TTestCert {
  std::shared_ptr<X509> Cert;
  std::shared_ptr<EVP_PKEY> Key;
  std::string CertPem() const;
};

struct TTestCertSpec {
  std::string sCN;
  std::string sO = "Tovenlark Test";
  long nSerial = 1;
  long nValidFromDays = -1;  // relative to now
  long nValidToDays = 365;
  bool bServer = false;
  std::vector<std::string> DnsNames;
  std::vector<std::string> IpAddresses;
};

TTestCert MakeTestCa(const std::string& sCN, long nSerial = 1);
TTestCert IssueTestCert(const TTestCert& Ca, const TTestCertSpec& Spec);

// Cert + key (key encrypted with the passphrase when not empty), plus chain certs.
void WriteTestPem(const std::filesystem::path& P, const TTestCert& C, const std::string& sPassphrase,
                  const std::vector<const TTestCert*>& Chain = {});
void WriteTestCertOnlyPem(const std::filesystem::path& P, const TTestCert& C);
void WriteTestP12(const std::filesystem::path& P, const TTestCert& C, const std::string& sPassphrase);
