/*
 * Pins the helpers that reports share for their input: the period from a quick choice or from two
 * text fields, the time stamp in a file name and the company part of it. The day that counts as
 * today is passed in, so no result hangs on the clock. The company question runs against a
 * recording host, whose lists tell what was asked and shown.
 */
#include "reports/ReportCommon.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RecordingReportHost.h"

namespace {

std::string Dmy(int32_t n) { return ZqDateToStr(n, dfDMY); }

struct TQuick {
  int32_t nToday;
  int nTag;
  const char* sBegin;
  const char* sEnd;
};

TEST(ReportPeriodTest, QuickChoiceTakesLastYearUntilThePeriodHasEnded) {
  const int32_t n14Dec = EncodeDate(2026, 12, 14);
  // Tags such as 1, 4 and 12 are months and 100 to 400 are quarters. They fall in the current year
  // once their last day is today or earlier: tag 100 gives 2026 on 31 March but 2025 on 30 March.
  // Tags 0, -1 and -2 are whole years, whatever the day.
  const std::vector<TQuick> Cases = {
      {n14Dec, 1, "01-01-2026", "31-01-2026"},
      {n14Dec, 12, "01-12-2025", "31-12-2025"},
      {n14Dec, 400, "01-10-2025", "31-12-2025"},
      {n14Dec, 300, "01-07-2026", "30-09-2026"},
      {n14Dec, 0, "01-01-2026", "31-12-2026"},
      {n14Dec, -1, "01-01-2025", "31-12-2025"},
      {n14Dec, -2, "01-01-2024", "31-12-2024"},
      {EncodeDate(2026, 12, 31), 12, "01-12-2026", "31-12-2026"},
      {EncodeDate(2026, 12, 31), 400, "01-10-2026", "31-12-2026"},
      {EncodeDate(2026, 1, 1), 0, "01-01-2026", "31-12-2026"},
      {EncodeDate(2026, 3, 31), 100, "01-01-2026", "31-03-2026"},
      {EncodeDate(2026, 3, 30), 100, "01-01-2025", "31-03-2025"},
      {EncodeDate(2026, 4, 30), 4, "01-04-2026", "30-04-2026"},
      {EncodeDate(2026, 4, 29), 4, "01-04-2025", "30-04-2025"},
      {EncodeDate(2024, 3, 1), 2, "01-02-2024", "29-02-2024"},
      {EncodeDate(2025, 3, 1), 2, "01-02-2025", "28-02-2025"},
  };
  for (const TQuick& C : Cases) {
    const TReportPeriod P = QuickChoicePeriod(C.nTag, C.nToday);
    EXPECT_EQ(Dmy(P.nBegin), C.sBegin) << Dmy(C.nToday) << " tag " << C.nTag;
    EXPECT_EQ(Dmy(P.nEnd), C.sEnd) << Dmy(C.nToday) << " tag " << C.nTag;
  }
}

TEST(ReportPeriodTest, EmptyOrUnreadableFieldsAreOpenEnds) {
  EXPECT_EQ(ReadReportPeriod("", ""), (TReportPeriod{0, kReportOpenEnd}));
  EXPECT_EQ(ReadReportPeriod("abc", "x"), (TReportPeriod{0, kReportOpenEnd}));
  EXPECT_EQ(ReadReportPeriod("01-03-2026", "31-03-2026"),
            (TReportPeriod{EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31)}));
}

TEST(ReportFileNameTest, StampAndCompanyPart) {
  // 50829 seconds as a fraction of the day, which is 14:07:09; the stamp has underscores instead
  // of colons.
  const TDateTime dt = EncodeDate(2026, 3, 5) + (14 * 3600 + 7 * 60 + 9) / 86400.0;
  EXPECT_EQ("Declaraties " + ReportStamp(dt) + ".xlsx", "Declaraties 2026-03-05 14_07_09.xlsx");
  EXPECT_EQ(FileCompanyName("Zorg & Co"), "ZorgCo");
  EXPECT_EQ(FileCompanyName("\xC3\xA9\xC3\xA8 & ."), "");
}

TEST(ReportFileNameTest, AnEmptyCompanyAsksAndCancelEndsTheReport) {
  TRecordingReportHost Host;
  Host.bAnswerOk = false;
  EXPECT_EQ(AskFileCompany(Host, "Zorg & Co", false), "ZorgCo");
  EXPECT_TRUE(Host.Asked.empty());
  // The accented letter is dropped like the sign and the space, so nothing usable is left and the
  // question comes; Cancel gives no name at all, not an empty one.
  EXPECT_EQ(AskFileCompany(Host, "\xC3\xA9 !", false), std::nullopt);
  ASSERT_EQ(Host.Asked.size(), 1u);
  // A warning with Cancel as the default button.
  EXPECT_EQ(Host.Asked[0].first, dkWarning);
  EXPECT_FALSE(Host.OkIsDefault[0]);
  EXPECT_EQ(Host.Asked[0].second.find("veplicht"), std::string::npos);
  Host.bAnswerOk = true;
  EXPECT_EQ(AskFileCompany(Host, "", true), "Tovenlark");
  EXPECT_NE(Host.Asked[1].second.find("ontvanger veplicht uw bedrijfsnaam"), std::string::npos);
  EXPECT_TRUE(Host.Shown.empty());
}

}  // namespace
