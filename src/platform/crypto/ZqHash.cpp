#include "platform/crypto/ZqHash.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/base/ZqError.h"

namespace {

std::string DigestHex(const EVP_MD* pMd, std::string_view sData) {
  unsigned char aBuf[EVP_MAX_MD_SIZE];
  unsigned int nLen = 0;
  if (EVP_Digest(sData.data(), sData.size(), aBuf, &nLen, pMd, nullptr) != 1) throw EZqError("digest failed");
  static const char kHex[] = "0123456789abcdef";
  std::string sOut;
  for (unsigned int i = 0; i < nLen; ++i) {
    sOut += kHex[aBuf[i] >> 4];
    sOut += kHex[aBuf[i] & 15];
  }
  return sOut;
}

}  // namespace

std::string ZqMd5Hex(std::string_view sData) { return DigestHex(EVP_md5(), sData); }
std::string ZqSha1Hex(std::string_view sData) { return DigestHex(EVP_sha1(), sData); }
std::string ZqSha256Hex(std::string_view sData) { return DigestHex(EVP_sha256(), sData); }
