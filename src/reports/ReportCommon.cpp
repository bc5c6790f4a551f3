/*
 * Shared helpers that turn typed dates or a quick choice into a period, build file names and word
 * the messages to the user. An open period is held as 0 for the begin and kReportOpenEnd for the
 * end; the text functions test for these same values, so they must stay in step with
 * ReadReportPeriod.
 */
#include "reports/ReportCommon.h"

#include <filesystem>

TReportPeriod ReadReportPeriod(std::string_view sStartText, std::string_view sEndText) {
  TReportPeriod P;
  P.nBegin = ZqStrToDateDef(sStartText, dfDMY, 70, 0);
  P.nEnd = ZqStrToDateDef(sEndText, dfDMY, 70, kReportOpenEnd);
  return P;
}

// Tags 1 to 12 are months, and hundreds are quarters: 200 gives 2 * 3 - 2 = 4, so April to June.
// Zero is the whole current year, and -1 the year before.
TReportPeriod QuickChoicePeriod(int nTag, int32_t nToday) {
  int nYear = 0, nMonth = 0, nDay = 0;
  DecodeDate(nToday, nYear, nMonth, nDay);
  TReportPeriod P;
  if (nTag > 0) {
    const int nFirst = nTag < 100 ? nTag : (nTag / 100) * 3 - 2;
    const int nLast = nTag < 100 ? nTag : nFirst + 2;
    int32_t nEnd = EncodeDate(nYear, nLast, DaysInMonth(nYear, nLast));
    // A month or quarter that has not reached its last day is taken from the previous year. On 15
    // May 2024 tag 200 gives April to June 2023; on 30 June 2024 itself it gives 2024.
    if (nToday < nEnd) {
      --nYear;
      // The last day is worked out again because February differs per year: 29 in 2024, 28 in
      // 2023.
      nEnd = EncodeDate(nYear, nLast, DaysInMonth(nYear, nLast));
    }
    P.nBegin = EncodeDate(nYear, nFirst, 1);
    P.nEnd = nEnd;
  } else {
    nYear += nTag;
    P.nBegin = EncodeDate(nYear, 1, 1);
    P.nEnd = EncodeDate(nYear, 12, 31);
  }
  return P;
}

std::string ReportStamp(TDateTime dtNow) { return ZqDateToStr(dtNow, dtaSeconds, "_"); }

std::string ReportDigitStamp(TDateTime dtNow) {
  return KeepOnlyChars(ZqDateToStrFmt(dtNow, dfDDMMYYYY, dtaSeconds), "0123456789");
}

// Spaces, punctuation and accented letters drop out, so "Zorg & Co." becomes "ZorgCo". A name
// without plain letters or digits comes back empty, which AskFileCompany treats as not filled in.
std::string FileCompanyName(std::string_view sCompany) {
  return KeepOnlyChars(sCompany, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

std::string ReportFilePath(const std::string& sReportsDir, const std::string& sFileName) {
  return (std::filesystem::path(sReportsDir) / sFileName).string();
}

std::optional<std::string> AskFileCompany(IReportHost& Host, std::string_view sCompany, bool bGoalRealisation) {
  std::string s = FileCompanyName(sCompany);
  if (!s.empty()) return s;
  std::string sText = "In de bestandsnaam van dit rapport wordt voor het overzicht van de ontvanger ";
  if (bGoalRealisation) sText += "veplicht ";
  sText +=
      "uw bedrijfsnaam opgenomen. Deze kan bij de instellingen ingevoerd worden, maar dat is nog niet gedaan. Als u "
      "hier niets invoerd zal \"Tovenlark\" als bedrijfsnaam worden opgenomen.\r\rU wordt aangeraden het rapport te "
      "annuleren en eerst uw bedrijfsnaam in te vullen.\rKies OK als u toch meteen het rapport wil genereren.";
  // No value means cancelled, so the caller must stop; the fallback name is returned only after
  // OK.
  if (!Host.AskOkCancel(dkWarning, sText, false)) return std::nullopt;
  return std::string(ReportTexts::kFallbackCompany);
}

// For reports that leave a file even without rows; bNoRows only changes what the user is told.
void ReportCreated(IReportHost& Host, const std::string& sFilePath, bool bNoRows, const std::string& sNoRows) {
  const std::string sCreated = Format(ReportTexts::kCreated, std::filesystem::path(sFilePath).filename().string());
  if (!bNoRows) {
    Host.ShowFeedback(ReportTexts::kProgress, ReportTexts::kDone, 100);
    Host.ShowMessage(dkInformation, sCreated + "\r\r" + ReportTexts::kTip);
    return;
  }
  Host.ShowFeedback(ReportTexts::kProgress, ReportTexts::kDoneNoRows, 100);
  Host.ShowMessage(dkInformation, sCreated + " " + ReportTexts::kOnlyHeaders + "\r\r" + sNoRows + "\r\r" +
                                      ReportTexts::kTip);
}

namespace {
bool HasBegin(const TReportPeriod& P) { return P.nBegin > 0; }
bool HasEnd(const TReportPeriod& P) { return P.nEnd < kReportOpenEnd; }
}  // namespace

std::string ReportPeriodPhrase(const TReportPeriod& P) {
  const std::string sBegin = ZqDateToStr(P.nBegin, dfDMY), sEnd = ZqDateToStr(P.nEnd, dfDMY);
  if (HasBegin(P) && HasEnd(P)) return "in de periode van " + sBegin + " t/m " + sEnd;
  if (HasBegin(P)) return "vanaf " + sBegin;
  if (HasEnd(P)) return "tot en met " + sEnd;
  // Empty when both bounds are open; ReportNoRowsText relies on this.
  return {};
}

std::string ReportNoRowsText(const TReportPeriod& P, const std::string& sNone, const std::string& sMeaning) {
  // Tested first, since a reversed period explains the missing rows by itself.
  if (P.nBegin > P.nEnd)
    return Format("De startdatum %s ligt na de einddatum %s, zodat de periode geen enkele dag telt.",
                  ZqDateToStr(P.nBegin, dfDMY), ZqDateToStr(P.nEnd, dfDMY));
  const std::string sPeriod = ReportPeriodPhrase(P);
  // Without bounds there is no period to explain, so sMeaning is left out.
  if (sPeriod.empty()) return "Er zijn nog " + sNone + ".";
  return "Er zijn " + sPeriod + " " + sNone + ". " + sMeaning;
}
