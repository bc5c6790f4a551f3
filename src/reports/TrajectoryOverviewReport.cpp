/*
 * Lists care trajectories with their client, referral, allocation, progress and state, one per
 * row. The key query picks and orders the trajectories of the period, and RunPeriodSheetReport
 * then reads the full rows in batches through kRowSql. For each row the lambda combines the
 * columns with an hours table loaded once, computes the elapsed share and the state, and fills the
 * cells. The SELECT list, the column table and the cell numbers in the lambda are tied by position
 * and must change together.
 */
#include "reports/TrajectoryOverviewReport.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "components/VecozoLists.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "reports/ReportSheet.h"

namespace {

using F = TReportColFmt;
// The entry at index i is sheet column i + 1, the number the cell writes below use. Inserting a
// column shifts the numbers of those after it.
const std::vector<TReportColumn> kColumns = {
    {"Gemeente", 4000, F::None},      {"BSN", 3000, F::Text},
    {"Cli\xC3\xABnt", 5000, F::None}, {"Initialen", 2500, F::None},
    {"Voorvoegsel", 3200, F::None},   {"Achternaam", 4000, F::None},
    {"Adres", 8000, F::None},         {"Postcode", 2500, F::None},
    {"Woonplaats", 4000, F::None},    {"Geslacht", 2500, F::None},
    {"Geb.Datum", 3000, F::Date},     {"Fin.", 1200, F::None},
    {"Decl.", 1200, F::None},         {"Cat.", 1200, F::Right},
    {"Code", 1800, F::Right},         {"Aantal", 1800, F::Right},
    {"Eenheid", 3000, F::None},       {"Frequentie", 4000, F::None},
    {"Decl.Per", 3000, F::None},      {"Aant.Gewerkt", 3700, F::Right},
    {"Aant.Toegew.", 3700, F::Right}, {"Voortgang", 3000, F::Percent},
    {"Looptijd", 2500, F::Percent},   {"Status", 7000, F::None},
    {"Verw.Type", 4000, F::None},     {"Verw.Naam", 4000, F::None},
    {"Beschikking", 3000, F::Right},  {"Beschik.Begin", 3800, F::Date},
    {"Toewijzing", 3000, F::Right},   {"Tws.Datum", 3000, F::Date},
    {"Tws.Tijd", 2500, F::Time},      {"Tws.Begin", 3000, F::Date},
    {"Tws.Start", 3000, F::Date},     {"Tws.Stop", 3000, F::Date},
    {"Tws.Eind", 3000, F::Date},      {"Reden beeindiging", 5000, F::None},
};

// Compared with the FACTIE of the newest notice to choose the list in which its reason code is
// looked up.
constexpr int32_t kActionChgStart = 3;  // ssaChgStart

// The trajectories of the period in report order, without the columns that cost most.
const char* const kKeysSql =
    "SELECT P.FID FROM PRODUCTEN P JOIN GEMEENTEN G ON P.FSTAD = G.FCODE JOIN CLIENTEN K ON P.FBSN = K.FBSN "
    "WHERE (?3 <> 0 OR P.FAAN = 1) AND P.FTWS_EINDDATUM >= ?1 AND P.FTWS_INGANGSDATUM <= ?2 "
    "ORDER BY G.FNAAM, K.FSORTNAAM, P.FFIN, P.FISPGB, P.FCATEGORIE, P.FCODE";

// One trajectory's row: the tariff count, the newest active period and the newest start or
// stop notice (of the trajectory the row was derived from) come as subqueries; the hours total
// comes from WorkedHours, by the key in column 32.
// The trajectory-tariff links are counted, not joined: a join without a condition would
// repeat every row per link and list nothing when there are none.
const char* const kRowSql =
    "SELECT G.FNAAM, K.FBSN, K.FDISPLAYNAAM, K.FVOORLETTERS, K.FVOORVOEGSEL, K.FACHTERNAAM, K.FSTRAAT, K.FHUISNR, "
    "K.FHUISLETTER, K.FHUISNR_EXT, K.FPOSTCODE, K.FSTADNAAM, K.FGESLACHT, K.FGEBOORTEDATUM, "
    "P.FAAN, P.FFIN, P.FISPGB, P.FCATEGORIE, P.FCODE, P.FVOLUME, P.FEENHEID, P.FFREQUENTIE, P.FDC_PERIODE, "
    "P.FVERWIJZERTYPE, P.FVERWIJZERNAAM, P.FBES_NR, P.FBES_INGANGSDATUM, P.FTWS_NR, P.FTWS_DATUM, P.FTWS_TIJD, "
    "P.FTWS_INGANGSDATUM, P.FTWS_EINDDATUM, "
    "P.FID, "
    "(SELECT COUNT(*) FROM PROD_CONTRACT PC WHERE PC.FPROD = P.FID), "
    "AP.FSTART, AP.FSTOP, N.FREASON_CODE, N.FACTIE "
    "FROM PRODUCTEN P JOIN GEMEENTEN G ON P.FSTAD = G.FCODE JOIN CLIENTEN K ON P.FBSN = K.FBSN "
    "LEFT JOIN ACTIVE_PROD_PERIODS AP ON AP.FID = "
    "(SELECT MAX(A2.FID) FROM ACTIVE_PROD_PERIODS A2 WHERE A2.FPROD = P.FID) "
    "LEFT JOIN MSG_HDR_3057 N ON N.FMSG = "
    "(SELECT MAX(MP.FMSG) FROM MSG_PROD MP JOIN MSG_HDR_3057 M7 ON M7.FMSG = MP.FMSG WHERE MP.FPROD = P.FORG_ID)";

// Every trajectory's hours in total, in one pass along the hours index: looked up per row in
// report order they would cost a read of the file for nearly every row.
std::unordered_map<int32_t, double> WorkedHours(TDM& Dm, IReportHost& Host) {
  // The grouping yields one row per trajectory, so emplace meets no duplicates. A trajectory
  // without hours has no entry, which the caller reads as 0.
  std::unordered_map<int32_t, double> Worked;
  int n = 0;
  for (TSqlStatement Q(Dm.dbLocal, "SELECT FPROD, SUM(FRVOL) FROM UREN GROUP BY FPROD"); Q.Step();) {
    Worked.emplace(Q.ColumnInt(0), Q.ColumnDouble(1));
    // Keeps the window painting during the long pass, once per 4096 trajectories.
    if (++n % 4096 == 0) Host.KeepPainting();
  }
  return Worked;
}

// The short name of a start or stop reason; a code the list does not know gives no text.
std::string ReasonText(int32_t nAction, int32_t nFin, int32_t nCode) {
  // The action chooses between change and end reasons, and nFin chooses the law's list: 1 takes
  // the JZ lists, other values the WMO ones.
  TVecozoLists vl;
  if (nAction == kActionChgStart) vl = nFin == 1 ? vlJZ002_ReasonChg : vlWMO002_ReasonChg;
  else vl = nFin == 1 ? vlJZ588_RedenEind : vlWMO588_RedenEind;
  return VecozoIntToTextDef(vl, nCode, false, "");
}

}  // namespace

// bInclArchive reaches the key query as ?3, where 1 switches off the test on FAAN. The text for an
// empty report is prepared up front and follows the same choice.
void RunTrajectoryOverviewReport(TDM& Dm, IReportHost& Host, const TReportInputs& In, bool bInclArchive) {
  TReportSheet Xls(kColumns, false);
  std::string sNoRows = ReportNoRowsText(
      In.Period, bInclArchive ? "geen zorgtrajecten" : "geen actieve zorgtrajecten",
      "De periode geldt voor de toewijzingsperiode: een zorgtraject telt mee als zijn toewijzing (Tws.Begin t/m "
      "Tws.Eind) ten minste een dag in de periode ligt.");
  if (!bInclArchive)
    sNoRows += " Gearchiveerde zorgtrajecten tellen mee met 'Inclusief gearchiveerde zorgtrajecten' aangevinkt.";
  // No count statement is needed, as the number of keys is the total for the steps. The key column
  // carries the alias P, which kRowSql must keep.
  const TReportQuery Query{.sSql = kRowSql, .ExtraBinds = {bInclArchive ? 1 : 0}, .sKeysSql = kKeysSql, .sKeyColumn = "P.FID"};
  // Worked is state inside the lambda, hence mutable: it stays filled from one row to the next,
  // and a report without rows does not read the hours at all.
  RunPeriodSheetReport(Dm.dbLocal, Host, In, Xls, Query, "Zorgtrajecten", sNoRows,
                       [&Dm, &Host, &Xls, &In, Worked = std::optional<std::unordered_map<int32_t, double>>()](
                           TSqlStatement& Q, int nRow) mutable {
    // Read at the first row, once the first step shows.
    if (!Worked) Worked = WorkedHours(Dm, Host);
    // ColumnInt and ColumnText count from 0 in the order of kRowSql, whereas the sheet columns
    // count from 1.
    const bool bAan = Q.ColumnInt(14) != 0;
    const int32_t nFin = Q.ColumnInt(15);
    const bool bPgb = Q.ColumnInt(16) > 0;
    const int32_t nBesNr = Q.ColumnInt(25), nBesBegin = Q.ColumnInt(26);
    const int32_t nTwsNr = Q.ColumnInt(27);
    const int32_t nTwsBegin = Q.ColumnInt(30), nTwsEnd = Q.ColumnInt(31);
    const auto itWorked = Worked->find(Q.ColumnInt(32));
    const double rWorked = itWorked == Worked->end() ? 0 : itWorked->second;
    const int32_t nContracts = Q.ColumnInt(33);
    const int32_t nLastStart = Q.ColumnInt(34);  // NULL reads as 0
    const int32_t nLastStop = Q.ColumnInt(35);
    int32_t nReason = 0;
    // The reason code comes as text. A missing or unreadable one ends up as 0, which writes no
    // reason below.
    if (!TryStrToInt(Q.ColumnText(36), nReason)) nReason = 0;
    const int32_t nAction = Q.ColumnInt(37);

    const int32_t nAllocated =
        Dm.CalcTotalTwsVolumeDef(Q.ColumnInt(19), nTwsBegin, nTwsEnd, Q.ColumnInt(21));
    // Both end days count: begin 100, end 109 and today 104 give 5 / 10 = 0.5. Before the begin
    // the result is held at 0 and after the end at 1. The 64-bit arithmetic is needed because
    // adding 1 to an open end would overflow 32 bits; such an allocation stays close to 0.
    const double rElapsed =
        std::clamp(static_cast<double>(int64_t{In.nToday} - nTwsBegin + 1) /
                       static_cast<double>(int64_t{nTwsEnd} - nTwsBegin + 1),
                   0.0, 1.0);
    const TProductState State = CalcProductState(bAan, bPgb, nFin, nTwsNr, nBesBegin, nTwsBegin, nTwsEnd,
                                                 nLastStart, nLastStop, nContracts);

    Xls.Text(nRow, 1, Q.ColumnText(0));
    Xls.Number(nRow, 2, Q.ColumnInt(1));
    // Query columns 2 to 5, the client's name parts, go to sheet columns 3 to 6.
    for (int c = 2; c <= 5; ++c) Xls.Text(nRow, c + 1, Q.ColumnText(c));
    Xls.Text(nRow, 7, FormatStraatHuisnr(Q.ColumnText(6), Q.ColumnInt(7), Q.ColumnText(8), Q.ColumnText(9)));
    Xls.Text(nRow, 8, Q.ColumnText(10));
    Xls.Text(nRow, 9, Q.ColumnText(11));
    Xls.Text(nRow, 10, GeslachtToStr(Q.ColumnInt(12), true));
    Xls.DateText(nRow, 11, Q.ColumnInt(13));
    Xls.Text(nRow, 12, FinToStr(nFin));
    Xls.Text(nRow, 13, bPgb ? "PGB" : "ZIN");
    Xls.Number(nRow, 14, Q.ColumnInt(17));
    Xls.Text(nRow, 15, Q.ColumnText(18));
    Xls.Number(nRow, 16, Q.ColumnInt(19));
    Xls.Text(nRow, 17, EenheidToStr(Q.ColumnInt(20), false, false));
    Xls.Text(nRow, 18, VecozoIntToTextDef(vlJWMO757_Freq, Q.ColumnInt(21), false, ""));
    Xls.Text(nRow, 19, Q.ColumnInt(22) != 0 ? "Maand" : "4-weken");
    Xls.Number(nRow, 20, rWorked);
    // Written as a fraction, which the percent format of the next column's cells relies on too: 30
    // hours worked of 40 allocated give 0.75. Unlike the elapsed share it is not capped, so more
    // work than allocated shows above 100%.
    Xls.Number(nRow, 21, nAllocated);
    // Without an allocated total there is no progress to show.
    if (nAllocated != 0) Xls.Number(nRow, 22, rWorked / nAllocated);
    Xls.Number(nRow, 23, rElapsed);
    Xls.Text(nRow, 24,
             ProductStateText(State, bPgb, nFin, nBesBegin, nTwsBegin, nTwsEnd, nLastStart, nLastStop));
    Xls.Text(nRow, 25, VecozoIntToTextDef(vlCOD327_VwTp, Q.ColumnInt(23), false, ""));
    Xls.Text(nRow, 26, Q.ColumnText(24));
    // A decision number of 0 leaves both decision cells empty, and so does a missing begin date
    // for the date cell alone.
    if (nBesNr > 0) {
      Xls.Number(nRow, 27, nBesNr);
      if (nBesBegin > 0) Xls.Number(nRow, 28, nBesBegin);
    }
    // From here on the cells belong to the allocation. Without its number the row ends at column
    // 28, so a cell that should show regardless has to be written above this line.
    if (nTwsNr <= 0) return;
    Xls.Number(nRow, 29, nTwsNr);
    // Dates in this part are written as day numbers, which the column format displays as dates, so
    // they remain values in the spreadsheet.
    Xls.Number(nRow, 30, Q.ColumnInt(28));
    Xls.Text(nRow, 31, ZqTimeToStr(Q.ColumnInt(29), tfHH_MM, "00:00"));
    if (nTwsBegin <= 0) return;
    Xls.Number(nRow, 32, nTwsBegin);
    // nLastStart is 0 when the trajectory has no active period. A stop at the open end leaves its
    // cell empty.
    if (nLastStart > 0) {
      Xls.Number(nRow, 33, nLastStart);
      if (nLastStop != kReportOpenEnd) Xls.Number(nRow, 34, nLastStop);
    }
    // An open end is written as words, because 2147483647 lies far beyond the dates a spreadsheet
    // can display.
    if (nTwsEnd == kReportOpenEnd) Xls.Text(nRow, 35, "Open einde");
    else Xls.Number(nRow, 35, nTwsEnd);
    // Reached only for an allocation with a number and a begin date, because of the two returns
    // above.
    if (nReason > 0) Xls.Text(nRow, 36, ReasonText(nAction, nFin, nReason));
  });
}
