#pragma once
// The week of time registration without a display: a row per active trajectory
// carrying its record, the values of the shown week, the indicated, spent and
// remaining volume, the ISO week with its label and headers, the reading of a
// typed day value and its storing under the hours rule, and the claim remarks.
// The Qt screen (claims/ui/TimeRegFrm) only draws this and forwards edits.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "claims/Hours.h"
#include "components/ZqShellCore.h"

class TDM;

// Columns of the week grid; 14 and up are hidden.
enum TUrCol : int {
  ColUrState = 0,
  ColUrClient = 1,
  ColUrCatOrCode = 2,
  ColUrMa = 3,
  ColUrZo = 9,
  ColUrEenheidNaam = 10,
  ColUrPlan = 11,
  ColUrDone = 12,
  ColUrTodo = 13,
  ColUrProdID = 14,
  ColUrBSN = 15,
  ColUrStad = 16,
  ColUrFin = 17,
  ColUrIsPgb = 18,
  ColUrEenheidID = 19,
  ColUrFreqID = 20,
  ColUrClientSort = 21,
  UR_COL_COUNT = 22
};

inline bool IsUrDayCol(int nCol) { return nCol >= ColUrMa && nCol <= ColUrZo; }

// ---- Weeks -----------------------------------------------------------------

struct TIsoWeek {
  int nYear = 0;
  int nWeek = 0;
};
TIsoWeek IsoWeekOf(int32_t nDate);
// The Monday of the day's ISO week; raises "Data voor 2015 zijn niet toegestaan."
// or "Data na 2060 zijn niet toegestaan." for an ISO year outside 2015 to 2060.
int32_t UrMondayOfDate(int32_t nDate);
// "2017 W.05   30 januari - 5 februari".
std::string UrWeekLabel(int32_t nMonday);
// "ma 29" .. "zo 4" for nDay 0 .. 6.
std::string UrDayHeader(int32_t nMonday, int nDay);
struct TUrWeeksAgo {
  std::string sText;
  bool bFuture = false;  // shown in red
};
TUrWeeksAgo UrWeeksAgo(int32_t nMonday, int32_t nToday);

// ---- Rows ------------------------------------------------------------------

struct TUrRow {
  // The trajectory's record.
  int32_t nProdID = 0, nOrgID = 0, nBsn = 0, nStad = 0, nFin = 0;
  bool bIsPgb = false;
  int32_t nEenheid = 0, nFreq = 0;
  int32_t nVolume = 0;  // FVOLUME: the plan in cents for euro trajectories
  bool bEuroAsPct = false;
  bool bMonthPeriod = false;  // FDC_PERIODE
  int32_t nCat = 0;
  std::string sCode;
  int32_t nBesNr = 0, nTwsNr = 0, nBesStart = 0, nTwsStart = 0, nTwsEnd = 0;
  int32_t nLastStart = 0, nLastStop = 0, nContracts = 0;
  std::string sClient, sSortName, sDebtorName;
  // The shown week, Monday first, and (for the total period) all days' sum.
  std::array<double, 7> Days{};
  double rAllDays = 0;
  // The indicated volume (TDM::DbCalcIndicatie): per week, or for the whole period
  // when bPerWeek is false.
  double rIndication = 0;
  bool bPerWeek = true;

  // Whether values show as a percentage of the plan.
  bool ShowsPct() const { return bEuroAsPct && nEenheid == 83 && nFreq == 6; }
};

struct TUrTotals {
  double rPlan = 0, rDone = 0;
  bool bPerWeek = true;
  double Todo() const { return rPlan - rDone; }
};
TUrTotals UrRowTotals(const TUrRow& R);

// A day value as the day cell shows it (empty for 0).
std::string UrDayText(const TUrRow& R, double rValue);
// The three total texts: indication (euro never as a percentage), spent and
// remaining, with sZeroText for 0.
std::array<std::string, 3> UrTotalTexts(const TUrRow& R, const std::string& sZeroText);
// The panel's texts of the same three, with their suffixes.
std::array<std::string, 3> UrPanelTotalTexts(const TUrRow& R);
// All cells of a grid row.
std::vector<std::string> UrRowCells(const TUrRow& R);
// What a week change rewrites: the day cells and the totals (ColUrMa .. ColUrTodo).
std::array<std::string, ColUrTodo - ColUrMa + 1> UrWeekCells(const TUrRow& R);

// The warning for a day text without a number in a row that is not counted in hours.
inline constexpr const char* UR_NUMBER_INPUT_WARNING = "Ongeldige invoer!\r\rVoer een getal in, zoals 2 of 2,5.";

// The warning for more than 24 hours on one day of one trajectory.
inline constexpr const char* UR_DAY_OVER_24_WARNING =
    "Ongeldige tijdsinvoer!\r\rOp één dag kan voor een zorgtraject hoogstens 24:00 uur geregistreerd worden.";

struct TUrReading {
  bool bValid = true;  // false: a text that cannot be read (the warning is due, nothing is stored)
  bool bOverDay = false;  // not valid as more hours than a day has
  double rValue = 0;
};
// A typed day value in the row's unit.
TUrReading ReadUrDayText(const TUrRow& R, const std::string& sText);

// ---- The week --------------------------------------------------------------

struct TUrFilter {
  int32_t nStad = 0;  // 0: every debtor
  int32_t nCat = 0;   // 0: every category
};

class TUrWeekModel {
 public:
  explicit TUrWeekModel(TDM& Dm) : m_Dm(Dm) {}

  // The rows of the filter with the values of the week of nMonday (-1: none
  // yet): three statements.
  void Load(const TUrFilter& Filter, int32_t nMonday);
  // Another week: that week's hours of every row in one statement; the total-period
  // sums are kept from the load.
  void SetMonday(int32_t nMonday);
  int32_t Monday() const { return m_nMonday; }
  // One row's values again (after a change elsewhere).
  void RefreshRow(int nRow);

  std::vector<TUrRow> Rows;
  // -1 when the trajectory is not listed.
  int RowOfProd(int32_t nProdID) const;

  // Steps of Load and SetMonday while they read, nDone of nTotal, the first at once and the last
  // at nTotal: the list, then the week's hours as they come, then the total-period sums.
  std::function<void(int nDone, int nTotal)> OnProgress;

 private:
  void LoadValues(const std::string& sProdFilter, int nOnlyRow, bool bPeriodSums, int nFromStep);
  void Step(int nDone) const;
  TDM& m_Dm;
  TUrFilter m_Filter;
  int32_t m_nMonday = -1;
  int m_nWeekHours = 0;  // the hours of the last week read with hours, for the steps of the next
  std::unordered_map<int32_t, int> m_RowOfProd;
};

// ---- Editing a day ---------------------------------------------------------

// What editing a day needs of the main window.
class IUrEditHost {
 public:
  virtual ~IUrEditHost() = default;
  // True: refused; the window has told the user.
  virtual bool ShowWarningWhenNotAllowed(const std::string& sPhrase) = 0;
  // The window's questions.
  virtual IZqQuestions& Questions() = 0;
  // OK / Cancel with Cancel the default; True for OK.
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText) { return Questions().AskOkCancel(Kind, sText, false); }
};

struct TUrEditResult {
  TTriStateChange Res = chgNone;
  std::string sCellText;  // what the cell shows now
  // A warning to show after the cell: an unreadable text (OK button) or a refused
  // check (Cancel button); empty when none.
  std::string sWarning;
  bool bInvalidTime = false;
};

// Reads the typed text of day nDay (0 Monday) of row nRow, stores it under the
// hours rule and keeps the row's values in step. An unreadable time writes
// nothing and puts the stored value back.
TUrEditResult UrEditDay(TDM& Dm, IUrEditHost& Host, TUrWeekModel& Week, int nRow, int nDay,
                        const std::string& sTyped);

// ---- Claim remarks ---------------------------------------------------------

// 32 lower-case hexadecimal digits of the text's MD5.
std::string UrRemarksDigest(const std::string& sText);
std::string LoadUrRemarks(TDM& Dm, int32_t nProdID, int32_t nPeriodID);
// Writes the remarks when their digest differs from sDigest, which then becomes
// the new digest; true when written.
bool SaveUrRemarksIfChanged(TDM& Dm, int32_t nProdID, int32_t nPeriodID, const std::string& sText,
                            std::string& sDigest);
