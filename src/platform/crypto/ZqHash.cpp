/*
 * Computes lower-case hex digests with OpenSSL, either of a whole text in one call or, through
 * TZqMd5, of data fed in pieces. Both ways end in ToHex, and a failing OpenSSL call raises
 * EZqError.
 */
#include "platform/crypto/ZqHash.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/base/ZqError.h"

namespace {

std::string ToHex(const unsigned char* aBuf, unsigned int nLen) {
  static const char kHex[] = "0123456789abcdef";
  std::string sOut;
  for (unsigned int i = 0; i < nLen; ++i) {
    // High nibble first: byte 0x3a gives "3a".
    sOut += kHex[aBuf[i] >> 4];
    sOut += kHex[aBuf[i] & 15];
  }
  return sOut;
}

std::string DigestHex(const EVP_MD* pMd, std::string_view sData) {
  unsigned char aBuf[EVP_MAX_MD_SIZE];
  unsigned int nLen = 0;
  if (EVP_Digest(sData.data(), sData.size(), aBuf, &nLen, pMd, nullptr) != 1) throw EZqError("digest failed");
  return ToHex(aBuf, nLen);
}

}  // namespace

std::string ZqMd5Hex(std::string_view sData) { return DigestHex(EVP_md5(), sData); }
std::string ZqSha1Hex(std::string_view sData) { return DigestHex(EVP_sha1(), sData); }
std::string ZqSha256Hex(std::string_view sData) { return DigestHex(EVP_sha256(), sData); }

TZqMd5::TZqMd5() {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  if (!p || EVP_DigestInit_ex(p, EVP_md5(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(p);
    throw EZqError("digest failed");
  }
  m_pCtx = p;
}

TZqMd5::~TZqMd5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_pCtx)); }

void TZqMd5::Update(std::string_view sData) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_pCtx), sData.data(), sData.size()) != 1)
    throw EZqError("digest failed");
}

// Finalises the context without a new init, so call it once, after the last Update.
std::string TZqMd5::HexDigest() {
  unsigned char aBuf[EVP_MAX_MD_SIZE];
  unsigned int nLen = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_pCtx), aBuf, &nLen) != 1) throw EZqError("digest failed");
  return ToHex(aBuf, nLen);
}
