#pragma once
// Every random value of the program comes from the system CSPRNG.
#include <cstddef>
#include <cstdint>

void ZqRandomBytes(void* pBuf, size_t nLen);
// Uniform in [0, nBound); 0 for nBound 0.
uint64_t ZqRandomBelow(uint64_t nBound);
