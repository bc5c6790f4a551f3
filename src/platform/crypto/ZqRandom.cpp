/*
 * Fills buffers from the kernel's getrandom and builds hex tokens and bounded numbers on top of
 * that one function.
 */
#include "platform/crypto/ZqRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

void ZqRandomBytes(void* pBuf, size_t nLen) {
  auto* p = static_cast<unsigned char*>(pBuf);
  while (nLen > 0) {
    ssize_t n = getrandom(p, nLen, 0);
    if (n < 0) {
      // A signal may interrupt the call before bytes arrive. A short read is no error: p moves on
      // and the loop asks for the rest.
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    p += n;
    nLen -= static_cast<size_t>(n);
  }
}

std::string ZqRandomHex(size_t nBytes) {
  std::string sRaw(nBytes, '\0');
  ZqRandomBytes(sRaw.data(), nBytes);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * nBytes);
  for (const char c : sRaw) {
    const auto b = static_cast<unsigned char>(c);
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

uint64_t ZqRandomBelow(uint64_t nBound) {
  if (nBound == 0) return 0;
  // Reject the top slice so every value is equally likely.
  const uint64_t nLimit = UINT64_MAX - UINT64_MAX % nBound;
  uint64_t n;
  // For nBound 10 nLimit is the largest multiple of 10 in range, so the remainders 0 to 9 are
  // equally frequent below it.
  do {
    ZqRandomBytes(&n, sizeof n);
  } while (n >= nLimit);
  return n % nBound;
}
