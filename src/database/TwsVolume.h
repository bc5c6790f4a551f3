#pragma once
// The total volume of an allocation: the one figure the trajectory list, the reports and
// every check show of it.
#include <cstdint>

// nTwsVolume per frequency nFreq (1 day, 2 week, 3 four weeks, 4 month, 5 year, 6 the whole
// allocation) between two days, both inclusive, rounded once at the end (halves away from
// zero). A month is 365.25 / 12 days. Any other frequency gives 0; so does a span without
// both days (an open end, no start), except for the whole-allocation volume.
int32_t TotalTwsVolume(int32_t nTwsVolume, int32_t nBeginDate, int32_t nEindDate, int32_t nFreq);
