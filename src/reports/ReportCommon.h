#pragma once
// What every report of the report tab shares: the period, the stamp and the
// company part of file names, the closing texts, and the host through which a
// report talks to the user. No Qt here: the report tab answers through IReportHost.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/ZQUtils.h"
#include "components/ZqRoles.h"

inline constexpr int32_t kReportOpenEnd = 2147483647;

// Day numbers; an empty or unreadable field gives the open bound.
struct TReportPeriod {
  int32_t nBegin = 0;
  int32_t nEnd = kReportOpenEnd;
  bool operator==(const TReportPeriod&) const = default;
};

// The two date fields as every report reads them (day-month-year, pivot 70).
TReportPeriod ReadReportPeriod(std::string_view sStartText, std::string_view sEndText);

// The quick-choice buttons: Tag 1..12 a month, 100..400 a quarter, 0/-1/-2 a
// year. A month or quarter that has not ended by today is taken from last year.
TReportPeriod QuickChoicePeriod(int nTag, int32_t nToday);

// "yyyy-mm-dd hh_nn_ss"
std::string ReportStamp(TDateTime dtNow);
// "ddmmyyyyhhnnss", the stamp of the reports that go to a receiver
std::string ReportDigitStamp(TDateTime dtNow);

// The company name reduced to unaccented ASCII letters and digits; may be empty.
std::string FileCompanyName(std::string_view sCompany);

// sFileName joined to the reports folder.
std::string ReportFilePath(const std::string& sReportsDir, const std::string& sFileName);

// A report talks to the user through the window's roles: its questions and notices, the steps
// of its run and the desktop's opener for the file it wrote.
using IReportHost = IZqJobHost;

// What the report tab hands a report, read once at the press of its button.
struct TReportInputs {
  TReportPeriod Period;
  std::string sCompany;    // the settings' company name
  std::string sAgb;        // the settings' provider AGB code
  std::string sReportsDir;
  int32_t nToday = 0;
  TDateTime dtNow = 0;     // taken once per run
};

// The company part of a file name: the filtered name, or "Tovenlark" after the
// user chose OK on the warning; nullopt when the user cancelled.
std::optional<std::string> AskFileCompany(IReportHost& Host, std::string_view sCompany, bool bGoalRealisation);

// The closing feedback and information dialog of the plain xlsx reports. A report without
// rows says so, with sNoRows (see ReportNoRowsText) for why.
void ReportCreated(IReportHost& Host, const std::string& sFilePath, bool bNoRows = false,
                   const std::string& sNoRows = {});

// The period as it reads in a sentence: "in de periode van 01-03-2026 t/m 31-03-2026",
// "vanaf 01-03-2026", "tot en met 31-03-2026"; empty without either bound.
std::string ReportPeriodPhrase(const TReportPeriod& P);

// Why a report of the period has no rows, so that an empty sheet is not taken for a fault:
// "Er zijn in de periode van ... t/m ... " + sNone + "." and sMeaning, the date the period is
// matched against for this report; without bounds "Er zijn nog " + sNone + "."; a start
// after the end says that instead.
std::string ReportNoRowsText(const TReportPeriod& P, const std::string& sNone, const std::string& sMeaning);

namespace ReportTexts {
inline constexpr const char* kProgress = "Rapport genereren...";
inline constexpr const char* kDone = "Rapport is aangemaakt";
inline constexpr const char* kTip =
    "Tip: Met een dubbelklik in de statusregel onderaan het hoofdscherm opent u de Tovenlark map.";
// %s: the file name without its folder.
inline constexpr const char* kCreated = "Rapport '%s' is aangemaakt en opgeslagen in de Tovenlark/Reports map.";
inline constexpr const char* kFallbackCompany = "Tovenlark";
inline constexpr const char* kDoneNoRows = "Rapport is aangemaakt, zonder regels";
inline constexpr const char* kOnlyHeaders = "Het rapport bevat alleen de kolomkoppen.";
}  // namespace ReportTexts

// The steps of a long phase of nTotal units: Done shows sText with the bar at nDone of nTotal;
// the role skips what shows nothing new, so a report may call it for every unit.
// nPackingUnits: the bar holds that many units more for the packing of the streamed file after
// the phase's units, shown by Packed.
class TReportSteps {
 public:
  TReportSteps(IReportHost& Host, int64_t nTotal, std::string sText = ReportTexts::kProgress,
               int64_t nPackingUnits = 0)
      : m_Host(Host), m_nTotal(nTotal), m_nPacking(nPackingUnits), m_sText(std::move(sText)) {}
  void Done(int64_t nDone) {
    if (m_nTotal <= 0) return;
    m_Host.ShowStep(m_sText, static_cast<int>(nDone), static_cast<int>(m_nTotal + m_nPacking));
  }
  // nDone of nTotal bytes packed (nTotal 0: not known, the bar stays where the units left it).
  void Packed(int64_t nDone, int64_t nTotal) {
    if (m_nTotal <= 0 || m_nPacking <= 0) return;
    Done(m_nTotal + (nTotal > 0 ? m_nPacking * std::clamp<int64_t>(nDone, 0, nTotal) / nTotal : 0));
  }

 private:
  IReportHost& m_Host;
  int64_t m_nTotal, m_nPacking;
  std::string m_sText;
};
