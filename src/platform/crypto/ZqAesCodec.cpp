/*
 * Encrypts and decrypts with AES-256-CBC, either strings in memory with a ready key and IV, or
 * whole files with a password. For files, Transform does both directions: it writes or reads the
 * salt header, derives key and IV from password and salt, and streams the content through one
 * cipher context. A password must be set first. The output takes its final name only after the
 * cipher has finished without error.
 */
#include "platform/crypto/ZqAesCodec.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/crypto/ZqRandom.h"
#include "platform/os/ZqOsFiles.h"

namespace {

constexpr char kMagic[] = "Salted__";
// The key and IV lengths are those AES-256-CBC requires; together they make the 48 bytes that
// DeriveKeyIv fills.
constexpr size_t kMagicLen = 8, kSaltLen = 8, kKeyLen = 32, kIvLen = 16;

struct TCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// PKCS#7 padding is OpenSSL's default for this cipher, so it is not switched on here.
TCtx NewCtx(const unsigned char* pKey, const unsigned char* pIv, bool bEncrypt) {
  TCtx Ctx(EVP_CIPHER_CTX_new());
  if (!Ctx || EVP_CipherInit_ex(Ctx.get(), EVP_aes_256_cbc(), nullptr, pKey, pIv, bEncrypt ? 1 : 0) != 1)
    throw EZqError("AES: initialisatie mislukt");
  return Ctx;
}

std::string Run(std::string_view sKey, std::string_view sIv, std::string_view sIn, bool bEncrypt) {
  // OpenSSL takes bare pointers and reads 32 and 16 bytes whatever the views hold, so the lengths
  // must be checked first.
  if (sKey.size() != kKeyLen || sIv.size() != kIvLen) throw EZqError("AES: sleutel of IV heeft een ongeldige lengte");
  TCtx Ctx = NewCtx(reinterpret_cast<const unsigned char*>(sKey.data()),
                    reinterpret_cast<const unsigned char*>(sIv.data()), bEncrypt);
  // Leaves room for the padding, which adds 1 to 16 bytes: 100 bytes become 112, and 96 also
  // become 112. The resize below cuts the rest off.
  std::string sOut(sIn.size() + 32, '\0');
  int nLen = 0, nFin = 0;
  auto* pOut = reinterpret_cast<unsigned char*>(sOut.data());
  if (EVP_CipherUpdate(Ctx.get(), pOut, &nLen, reinterpret_cast<const unsigned char*>(sIn.data()),
                       static_cast<int>(sIn.size())) != 1 ||
      EVP_CipherFinal_ex(Ctx.get(), pOut + nLen, &nFin) != 1)
    throw EZqError(bEncrypt ? "AES: versleutelen mislukt" : "AES: ontsleutelen mislukt (verkeerde sleutel of beschadigd bestand)");
  sOut.resize(static_cast<size_t>(nLen + nFin));
  return sOut;
}

// Fills 48 bytes in one derivation: the first 32 are the key, the last 16 the IV.
void DeriveKeyIv(const std::string& sPassword, const unsigned char* pSalt, int nIter, unsigned char* pKeyIv) {
  if (PKCS5_PBKDF2_HMAC(sPassword.data(), static_cast<int>(sPassword.size()), pSalt, kSaltLen, nIter, EVP_sha256(),
                        kKeyLen + kIvLen, pKeyIv) != 1)
    throw EZqError("AES: sleutelafleiding mislukt");
}

}  // namespace

std::string ZqMakeCodecPassword(const std::string& sSecret, const TZqAesCodecSettings& Settings) {
  // The position is zero-based, so with the default 23 a text needs at least 24 characters.
  if (sSecret.size() <= Settings.nPasswordTweakPos) throw EZqError("De sleutel van de database is ongeldig (FAES)");
  std::string s = sSecret;
  s[Settings.nPasswordTweakPos] = Settings.cPasswordTweakChar;
  return s;
}

std::string ZqAes256CbcEncrypt(std::string_view sKey, std::string_view sIv, std::string_view sPlain) {
  return Run(sKey, sIv, sPlain, true);
}
std::string ZqAes256CbcDecrypt(std::string_view sKey, std::string_view sIv, std::string_view sCipher) {
  return Run(sKey, sIv, sCipher, false);
}

void TZqAesCodec::SetPassword(const std::string& sPassword) {
  // Wipes the old password first; assigning over it could leave its bytes behind in memory.
  ClearPassword();
  m_sPassword = sPassword;
}

void TZqAesCodec::ClearPassword() noexcept {
  if (!m_sPassword.empty()) OPENSSL_cleanse(m_sPassword.data(), m_sPassword.size());
  m_sPassword.clear();
}

void TZqAesCodec::EncryptFile(const std::string& sSrc, const std::string& sDst) const { Transform(sSrc, sDst, true); }
void TZqAesCodec::DecryptFile(const std::string& sSrc, const std::string& sDst) const { Transform(sSrc, sDst, false); }

void TZqAesCodec::Transform(const std::string& sSrc, const std::string& sDst, bool bEncrypt) const {
  if (m_sPassword.empty()) throw EZqError("AES: geen wachtwoord ingesteld");
  std::ifstream In(sSrc, std::ios::binary);
  if (!In) throw EZqError(fmt::format("Kan bestand niet openen: {}", sSrc));
  // Written beside the destination and flushed before it takes the name: a name given
  // here always holds a whole file, also after a power cut.
  TZqTempBeside Out(sDst);

  unsigned char aSalt[kSaltLen];
  if (bEncrypt) {
    ZqRandomBytes(aSalt, kSaltLen);
    Out.Write(std::string_view(kMagic, kMagicLen));
    Out.Write(std::string_view(reinterpret_cast<const char*>(aSalt), kSaltLen));
  } else {
    char aHead[kMagicLen + kSaltLen];
    // A file shorter than the 16-byte header fails the read and is refused like one with other
    // first bytes.
    if (!In.read(aHead, sizeof aHead) || std::string_view(aHead, kMagicLen) != kMagic)
      throw EZqError("AES: het bestand is geen versleutelde database");
    std::copy(aHead + kMagicLen, aHead + sizeof aHead, aSalt);
  }
  unsigned char aKeyIv[kKeyLen + kIvLen];
  // A fresh salt per encryption gives the same database and password a different key and IV each
  // time; decryption gets the same pair back from the stored salt.
  DeriveKeyIv(m_sPassword, aSalt, m_Settings.nKdfIterations, aKeyIv);
  TCtx Ctx = NewCtx(aKeyIv, aKeyIv + kKeyLen, bEncrypt);
  // The context keeps its own copy, so the key need not stay on the stack.
  OPENSSL_cleanse(aKeyIv, sizeof aKeyIv);

  // One update can return up to a block more than it was given, as bytes held back earlier come
  // out too; hence the larger output buffer.
  std::vector<unsigned char> In64(64 * 1024), Out64(64 * 1024 + 32);
  const auto Put = [&](int nLen) { Out.Write(std::string_view(reinterpret_cast<const char*>(Out64.data()), nLen)); };
  bool bOk = true;
  int nLen = 0;
  while (bOk && In) {
    In.read(reinterpret_cast<char*>(In64.data()), static_cast<std::streamsize>(In64.size()));
    const std::streamsize n = In.gcount();
    // The last read is usually short and sets the end-of-file state, but its bytes still count;
    // only an empty read stops here.
    if (n <= 0) break;
    bOk = EVP_CipherUpdate(Ctx.get(), Out64.data(), &nLen, In64.data(), static_cast<int>(n)) == 1;
    if (bOk) Put(nLen);
  }
  // A read error ends the loop just as the end of the file does. Without this test a partly read
  // source would be finished as if it were whole.
  if (bOk && In.bad()) bOk = false;
  // On encryption this yields the padded last block. On decryption it checks and strips the
  // padding, which is where a wrong password normally shows.
  if (bOk) bOk = EVP_CipherFinal_ex(Ctx.get(), Out64.data(), &nLen) == 1;
  if (!bOk)
    throw EZqError(bEncrypt ? "AES: versleutelen mislukt"
                            : "AES: ontsleutelen mislukt (verkeerde sleutel of beschadigd bestand)");
  Put(nLen);
  // Reached only when every step succeeded; an earlier throw leaves without placing the output.
  Out.Place(0600);
}
