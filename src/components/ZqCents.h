#pragma once
// Amounts in whole cents as they are stored: 32 bits.
#include <cstdint>

// The amount as it is stored (32 bits); raises "Bedrag of aantal buiten bereik"
// for one that does not fit.
int32_t CheckedCents32(int64_t n);
