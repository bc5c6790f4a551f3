#pragma once
// Every random value of the program comes from the system CSPRNG.
#include <cstddef>
#include <cstdint>
#include <string>

void ZqRandomBytes(void* pBuf, size_t nLen);
// nBytes random bytes as lower-case hex: plain text for keys and tokens.
std::string ZqRandomHex(size_t nBytes);
// Uniform in [0, nBound); 0 for nBound 0.
uint64_t ZqRandomBelow(uint64_t nBound);
