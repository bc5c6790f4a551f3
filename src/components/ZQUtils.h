#pragma once
// Date, time, number and text helpers used everywhere.
// Dates are whole day numbers from 1899-12-30 (0 = no date, 2147483647 = open end);
// a date-time is a day number plus the elapsed fraction of the local day.
#include <cstdint>
#include <string>

#include "components/ZqError.h"
#include "components/ZqFormat.h"

using TDateTime = double;

constexpr int32_t ZQ_OPEN_END_DATE = 2147483647;
constexpr int32_t ZQ_UNIX_EPOCH_DAY = 25569;  // 1970-01-01

// Proleptic Gregorian calendar.
bool TryEncodeDate(int nYear, int nMonth, int nDay, int32_t& nDate);
// Raises "Invalid argument to date encode" for an impossible date.
int32_t EncodeDate(int nYear, int nMonth, int nDay);
void DecodeDate(int32_t nDate, int& nYear, int& nMonth, int& nDay);
bool IsLeapYear(int nYear);
int DaysInMonth(int nYear, int nMonth);
// 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(int32_t nDate);

// Process-wide test date (0 = none); readable from any thread.
void SetTestDate(int32_t nDate);
int32_t GetTestDate();
int32_t ZqToday();
TDateTime ZqNow();
