/*
 * Converts between bytes and Base64 text through OpenSSL's block functions, sizing the result
 * beforehand and trimming it afterwards.
 */
#include "platform/crypto/ZqBase64.h"

#include <openssl/evp.h>

#include "platform/base/ZqError.h"

std::string ZqBase64Encode(std::string_view sData) {
  // Each started group of 3 bytes takes 4 characters: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  std::string sOut(4 * ((sData.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sOut.data()),
                          reinterpret_cast<const unsigned char*>(sData.data()), static_cast<int>(sData.size()));
  sOut.resize(static_cast<size_t>(n));
  return sOut;
}

std::string ZqBase64Decode(std::string_view sText) {
  std::string sClean;
  sClean.reserve(sText.size());
  for (char c : sText)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') sClean += c;
  if (sClean.size() % 4 != 0) throw EZqError("Ongeldige Base64-tekst");
  std::string sOut(sClean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sOut.data()),
                          reinterpret_cast<const unsigned char*>(sClean.data()), static_cast<int>(sClean.size()));
  if (n < 0) throw EZqError("Ongeldige Base64-tekst");
  // EVP_DecodeBlock counts padding as data bytes.
  size_t nPad = 0;
  // "TQ==" decodes to n = 3 with two padding characters, so one byte, 'M', remains.
  if (!sClean.empty() && sClean.back() == '=') ++nPad;
  if (sClean.size() > 1 && sClean[sClean.size() - 2] == '=') ++nPad;
  sOut.resize(static_cast<size_t>(n) - nPad);
  return sOut;
}
