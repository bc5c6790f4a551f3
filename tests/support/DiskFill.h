#pragma once
// A disk that fills up part-way through an import.
#include <cstdint>

class TDM;

// The disk fills up when an hour of that day is stored: the database may grow by only a few
// pages, and storing such an hour takes more.
void FillTheDiskAtAnHourOf(TDM& Dm, int32_t nDate);
