/*
 * Reads a folder of PKCS#12 and PEM files into a list of certificates and hands one out with its
 * private key. Load fills two parallel lists, certificates and key sources, so an index means the
 * same entry in both and each push to one needs a push to the other. PKCS#12 keys are opened
 * during Load, which may ask for a passphrase; PEM keys stay text until ClientCertificate first
 * needs them. A file that fails becomes a note, while a key that fails in ClientCertificate raises
 * an error.
 */
#include "platform/certstore/ZqCertStore.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/ZqError.h"
#include <fmt/printf.h>

namespace fs = std::filesystem;

// The key of a certificate: loaded at listing (PKCS#12) or held as its PEM text until
// first use (a PEM key, decrypted then).
struct TZqCertStore::TKeySource {
  // Null for a PEM key not used yet. A certificate without any key has no TKeySource at all, just
  // a null entry in m_Keys.
  std::shared_ptr<EVP_PKEY> Key;
  std::string sPem;
  std::string sFile;
};

namespace {

std::shared_ptr<X509> WrapX509(X509* p) { return std::shared_ptr<X509>(p, X509_free); }
std::shared_ptr<EVP_PKEY> WrapKey(EVP_PKEY* p) { return std::shared_ptr<EVP_PKEY>(p, EVP_PKEY_free); }

// Clearing a string alone leaves its bytes in memory; OPENSSL_cleanse overwrites them in a way the
// compiler may not drop.
void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string LowerExt(const fs::path& P) {
  std::string s = P.extension().string();
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII names.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Certificate times are in UTC, hence timegm and not mktime. A missing or unreadable time gives 0,
// the same as the field's default.
std::time_t AsnToTime(const ASN1_TIME* t) {
  std::tm Tm{};
  if (!t || ASN1_TIME_to_tm(t, &Tm) != 1) return 0;
  return timegm(&Tm);
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  if (!f) throw EZqError(fmt::sprintf("Kan bestand niet lezen: %s", sPath));
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TZqStoredCertificate Describe(const std::shared_ptr<X509>& Cert, const std::string& sName) {
  TZqStoredCertificate C;
  C.sFile = sName;
  C.Cert = Cert;
  C.sIssuer = ZqX509NameValues(X509_get_issuer_name(Cert.get()));
  C.sSubject = ZqX509NameValues(X509_get_subject_name(Cert.get()));
  C.sSerialHex = ZqX509SerialHex(Cert.get());
  C.NotBefore = AsnToTime(X509_get0_notBefore(Cert.get()));
  C.NotAfter = AsnToTime(X509_get0_notAfter(Cert.get()));
  return C;
}

struct TPassCtx {
  const std::string* pPass;
};
// OpenSSL calls this when a PEM key turns out to be encrypted. It returns the length copied,
// without a terminating zero and at most nSize; -1 tells OpenSSL there is no passphrase.
int PemPassCb(char* pBuf, int nSize, int, void* pUser) {
  auto* c = static_cast<TPassCtx*>(pUser);
  if (!c || !c->pPass) return -1;
  int n = static_cast<int>(std::min<size_t>(c->pPass->size(), static_cast<size_t>(nSize)));
  std::copy_n(c->pPass->data(), n, pBuf);
  return n;
}

// A PEM key shows its encryption in one of two places: the PKCS#8 label, or the Proc-Type header
// of the older key formats.
bool IsEncryptedPemKey(const std::string& sPem) {
  return sPem.find("ENCRYPTED PRIVATE KEY") != std::string::npos || sPem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

}  // namespace

// Joins the values in the order they have in the name, without their attribute types: the values
// "A;B" and "C" give "A,B;C". An entry that cannot be converted to UTF-8 is left out.
std::string ZqX509NameValues(const X509_NAME* pName) {
  std::string s;
  int n = X509_NAME_entry_count(pName);
  for (int i = 0; i < n; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(pName, i);
    unsigned char* pUtf8 = nullptr;
    int nLen = ASN1_STRING_to_UTF8(&pUtf8, X509_NAME_ENTRY_get_data(e));
    if (nLen < 0) continue;
    std::string sVal(reinterpret_cast<char*>(pUtf8), static_cast<size_t>(nLen));
    OPENSSL_free(pUtf8);
    // ";" separates the parts, so it cannot stay inside one.
    std::replace(sVal.begin(), sVal.end(), ';', ',');
    if (!s.empty()) s += ';';
    s += sVal;
  }
  return s;
}

std::string ZqX509SerialHex(const X509* pCert) {
  const ASN1_INTEGER* pSerial = X509_get0_serialNumber(pCert);
  BIGNUM* bn = ASN1_INTEGER_to_BN(pSerial, nullptr);
  if (!bn) return {};
  char* pHex = BN_bn2hex(bn);
  std::string s = pHex ? pHex : "";
  OPENSSL_free(pHex);
  BN_free(bn);
  // Keeps two digits per byte: "ABC" becomes "0ABC".
  if (s.size() % 2) s = "0" + s;
  return s;
}

TZqCertStore::TZqCertStore(std::string sDir) : m_sDir(std::move(sDir)) {}
TZqCertStore::~TZqCertStore() = default;

void TZqCertStore::Load(IZqPassphraseProvider* pAsk) {
  m_Certs.clear();
  m_Keys.clear();
  m_Notes.clear();
  std::error_code Ec;
  // A missing folder is no error: the store stays empty and a note tells why.
  if (m_sDir.empty() || !fs::is_directory(m_sDir, Ec)) {
    m_Notes.push_back("Certificate folder not found: " + m_sDir);
    return;
  }
  std::vector<fs::path> Files;
  for (const auto& E : fs::directory_iterator(m_sDir, Ec))
    if (E.is_regular_file(Ec)) Files.push_back(E.path());
  // The directory iterator gives no fixed order; sorting keeps the indexes the same between loads
  // of an unchanged folder.
  std::sort(Files.begin(), Files.end());
  for (const auto& P : Files) {
    std::string sExt = LowerExt(P);
    // Caught per file, so one damaged file or refused passphrase does not keep the others from
    // loading.
    try {
      if (sExt == ".p12" || sExt == ".pfx")
        LoadPkcs12(P.string(), P.filename().string(), pAsk);
      else if (sExt == ".pem" || sExt == ".crt" || sExt == ".cer")
        LoadPem(P.string(), P.filename().string());
    } catch (const std::exception& E) {
      m_Notes.push_back("Certificate file skipped (" + P.filename().string() + "): " + E.what());
    }
  }
}

void TZqCertStore::LoadPkcs12(const std::string& sPath, const std::string& sName, IZqPassphraseProvider* pAsk) {
  std::string sData = ReadFile(sPath);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sData.data());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> P12(d2i_PKCS12(nullptr, &p, static_cast<long>(sData.size())),
                                                      PKCS12_free);
  if (!P12) throw EZqError("geen geldig PKCS#12-bestand");
  std::string sPass;
  // Tries the file without a passphrase first, so the user is not asked needlessly. PKCS#12
  // derives different keys from an empty and from an absent password, hence both checks.
  bool bHavePass = PKCS12_verify_mac(P12.get(), "", 0) == 1 || PKCS12_verify_mac(P12.get(), nullptr, 0) == 1;
  for (int nAttempt = 1; !bHavePass; ++nAttempt) {
    // The attempt count is tested before the question, so the user is asked at most three times;
    // the fourth round ends in the error.
    if (!pAsk || nAttempt > 3 || !pAsk->AskPassphrase(sName, nAttempt, sPass)) {
      Wipe(sPass);
      throw EZqError("geen (juist) wachtwoord gegeven");
    }
    bHavePass = PKCS12_verify_mac(P12.get(), sPass.c_str(), -1) == 1;
    if (!bHavePass) Wipe(sPass);
  }
  EVP_PKEY* pKey = nullptr;
  X509* pCert = nullptr;
  STACK_OF(X509)* pCa = nullptr;
  int nOK = PKCS12_parse(P12.get(), sPass.c_str(), &pKey, &pCert, &pCa);
  Wipe(sPass);
  // Failed passphrase tries leave entries in OpenSSL's error queue for this thread; a later,
  // unrelated call could otherwise seem to have failed.
  ERR_clear_error();
  if (nOK != 1) throw EZqError("PKCS#12-bestand kan niet gelezen worden");
  auto Key = pKey ? WrapKey(pKey) : nullptr;
  std::vector<std::shared_ptr<X509>> Chain;
  // pCa stays null when the file has no further certificates. Each wrapped pointer takes over the
  // stack's reference, so afterwards only the stack itself may be freed, not its elements.
  for (int i = 0; pCa && i < sk_X509_num(pCa); ++i) Chain.push_back(WrapX509(sk_X509_value(pCa, i)));
  sk_X509_free(pCa);  // the certificates are owned by Chain now
  if (pCert) {
    TZqStoredCertificate C = Describe(WrapX509(pCert), sName);
    C.bHasPrivateKey = Key != nullptr;
    C.Chain = Chain;
    auto Src = std::make_shared<TKeySource>();
    Src->Key = Key;
    Src->sFile = sName;
    m_Certs.push_back(std::move(C));
    m_Keys.push_back(Key ? Src : nullptr);
  } else {
    // Without a certificate that goes with a key, the loose ones are listed each on its own, with
    // a null key source to keep the lists parallel.
    for (const auto& X : Chain) {
      m_Certs.push_back(Describe(X, sName));
      m_Keys.push_back(nullptr);
    }
  }
}

void TZqCertStore::LoadPem(const std::string& sPath, const std::string& sName) {
  std::string sData = ReadFile(sPath);
  std::vector<std::shared_ptr<X509>> Certs;
  {
    std::unique_ptr<BIO, decltype(&BIO_free)> Bio(BIO_new_mem_buf(sData.data(), static_cast<int>(sData.size())), BIO_free);
    while (X509* x = PEM_read_bio_X509(Bio.get(), nullptr, nullptr, nullptr)) Certs.push_back(WrapX509(x));
    // Reading past the last certificate ends the loop with a "no start line" error, which is
    // expected here.
    ERR_clear_error();
  }
  if (Certs.empty()) throw EZqError("geen certificaat in PEM-bestand");
  // A key in the file belongs to its first certificate; the others form its chain.
  std::string sKeyPem;
  // Looks for the first block whose label contains "PRIVATE KEY". The 11 is the length of
  // "-----BEGIN ", so the label runs from there to the next dashes, and the END line must repeat
  // it: "RSA PRIVATE KEY" ends only at "-----END RSA PRIVATE KEY-----".
  for (size_t nPos = 0; (nPos = sData.find("-----BEGIN ", nPos)) != std::string::npos; nPos += 11) {
    size_t nEol = sData.find("-----", nPos + 11);
    if (nEol == std::string::npos) break;
    std::string sLabel = sData.substr(nPos + 11, nEol - nPos - 11);
    if (sLabel.find("PRIVATE KEY") != std::string::npos) {
      std::string sEnd = "-----END " + sLabel + "-----";
      size_t nEnd = sData.find(sEnd, nEol);
      if (nEnd == std::string::npos) break;
      sKeyPem = sData.substr(nPos, nEnd + sEnd.size() - nPos);
      break;
    }
  }
  // The file text may contain the private key, so it is wiped once the key block has been copied
  // out.
  Wipe(sData);
  if (sKeyPem.empty()) {
    for (const auto& X : Certs) {
      m_Certs.push_back(Describe(X, sName));
      m_Keys.push_back(nullptr);
    }
    return;
  }
  TZqStoredCertificate C = Describe(Certs.front(), sName);
  // Set on finding a key block alone; whether it can be read and fits the certificate shows only
  // in ClientCertificate.
  C.bHasPrivateKey = true;
  C.Chain.assign(Certs.begin() + 1, Certs.end());
  auto Src = std::make_shared<TKeySource>();
  Src->sPem = std::move(sKeyPem);
  Src->sFile = sName;
  m_Certs.push_back(std::move(C));
  m_Keys.push_back(Src);
}

TZqClientCertificate TZqCertStore::ClientCertificate(size_t nIdx, IZqPassphraseProvider* pAsk) {
  if (nIdx >= m_Certs.size()) throw EZqError("Certificaat niet gevonden");
  const TZqStoredCertificate& C = m_Certs[nIdx];
  // A reference to the shared entry, so a key decrypted here is still there on the next call and
  // no passphrase is asked again.
  auto& Src = m_Keys[nIdx];
  if (!Src) throw EZqError(fmt::sprintf("Bij certificaat '%s' (%s) ontbreekt de sleutel", C.sSubject, C.sFile));
  if (!Src->Key) {
    std::string sPass;
    // An encrypted key gets three tries, numbered 1 to 3 for the user. An unencrypted one gets a
    // single try, since reading the same text again cannot end differently.
    for (int nAttempt = 0; !Src->Key; ++nAttempt) {
      bool bEnc = IsEncryptedPemKey(Src->sPem);
      if (bEnc && (!pAsk || nAttempt >= 3 || !pAsk->AskPassphrase(Src->sFile, nAttempt + 1, sPass))) {
        Wipe(sPass);
        throw EZqError(fmt::sprintf("Geen (juist) wachtwoord voor de sleutel van certificaat '%s' (%s)", C.sSubject, C.sFile));
      }
      std::unique_ptr<BIO, decltype(&BIO_free)> Bio(BIO_new_mem_buf(Src->sPem.data(), static_cast<int>(Src->sPem.size())),
                                                    BIO_free);
      // Passing our own callback keeps OpenSSL from prompting on the terminal, its default for an
      // encrypted key.
      TPassCtx Ctx{&sPass};
      EVP_PKEY* pKey = PEM_read_bio_PrivateKey(Bio.get(), nullptr, PemPassCb, &Ctx);
      Wipe(sPass);
      ERR_clear_error();
      if (pKey) {
        Src->Key = WrapKey(pKey);
      } else if (!bEnc) {
        throw EZqError(fmt::sprintf("De sleutel van certificaat '%s' (%s) kan niet gelezen worden", C.sSubject, C.sFile));
      }
    }
    Wipe(Src->sPem);
    if (X509_check_private_key(C.Cert.get(), Src->Key.get()) != 1) {
      ERR_clear_error();
      Src->Key.reset();
      throw EZqError(fmt::sprintf("De sleutel in '%s' hoort niet bij het certificaat", C.sFile));
    }
  }
  TZqClientCertificate Out;
  Out.Cert = C.Cert;
  Out.Key = Src->Key;
  Out.Chain = C.Chain;
  return Out;
}
