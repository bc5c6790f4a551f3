/*
 * Lists the claim lines sent within the chosen period, one row per line, with municipality,
 * client, product, amounts and outcome. A single joined statement supplies the rows, and a count
 * over the same joins tells how many there are. For each row a lambda first derives status,
 * approved and rejected amounts from volume, reply date and flags, then fills the 24 columns from
 * left to right.
 */
#include "reports/ClaimsOverviewReport.h"

#include <string>
#include <vector>

#include "components/VecozoLists.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "reports/ReportSheet.h"

namespace {

using F = TReportColFmt;
const std::vector<TReportColumn> kColumns = {
    {"Gemeente", 4000, F::None},        {"Periode", 3600, F::None},
    {"PeriodeBegin", 3400, F::None},    {"PeriodeEind", 3400, F::None},
    {"ProductStart", 3400, F::None},    {"ProductStop", 3400, F::None},
    {"Verzonden", 3400, F::None},       {"Beantwoord", 3400, F::None},
    {"Financiering", 2900, F::None},    {"Categorie", 2800, F::Text},
    {"ProductCode", 3150, F::Text},     {"Factuurnummer", 4000, F::Text},
    {"Cli\xC3\xABnt", 6000, F::None},   {"BSN", 2600, F::Text},
    {"Aantal", 1750, F::None},          {"Eenheid", 2450, F::None},
    {"Tarief", 2900, F::Money},         {"Ingediend", 2900, F::Money},
    {"Toegekend", 2900, F::Money},      {"Afgewezen", 2900, F::Money},
    {"Status", 3400, F::None},          {"RetourCode", 2900, F::Text},
    {"OpmerkingenVerzonden", 15000, F::Text}, {"OpmerkingenRetour", 15000, F::Text},
};

constexpr int32_t kStateArchived = 6;  // dsOld

// One statement for the whole report; the message date bounds are binds. Its rows come as
// they are found, counted first for the steps.
const std::string kFrom =
    "FROM MSG_PROD_303_LINE L, MSG_HDR M, MSG_HDR_303 M3, DC, GEMEENTEN G, PRODUCTEN P, CLIENTEN K, PERIODS PE "
    "WHERE L.FMSG = M.FID AND L.FMSG = M3.FMSG AND M3.FDC = DC.FID AND DC.FSTAD = G.FCODE AND L.FPROD = P.FID "
    "AND P.FBSN = K.FBSN AND DC.FPER_ISMONTH = PE.FISMONTH AND DC.FPER_ID = PE.FID "
    "AND M.FDATUM >= ?1 AND M.FDATUM <= ?2";
// The lambda reads these columns by position from 0, so a new field belongs at the end, or every
// later index must move with it. kFrom has to be defined above this string and the count, because
// all three are built at start-up in the order written.
const std::string kSql =
    "SELECT G.FNAAM, DC.FPER_ISMONTH, PE.FFIRSTDATE, PE.FLASTDATE, L.FSTART, L.FSTOP, M.FDATUM, M.FDATUM_REPLY, "
    "P.FFIN, P.FISPGB, P.FCATEGORIE, P.FCODE, M3.FDC_INV_NBR, K.FDISPLAYNAAM, K.FBSN, L.FDC_VOL, L.FDC_EENHEID, "
    "L.FDC_TARIEF, L.FDC_TOTAL, L.FDC_IS_OK, M3.FIS_INVOICE, M3.FDC_STATE, L.FRET, L.FREMARKS, L.FREMARKS_REPLY " +
    kFrom;
// Sharing kFrom keeps the count equal to the number of rows, with the same two date binds. The
// joins are inner ones, so a line lacking a match in one of the tables is missing from both.
const std::string kCountSql = "SELECT COUNT(*) " + kFrom;

}  // namespace

void RunClaimsOverviewReport(TDM& Dm, IReportHost& Host, const TReportInputs& In) {
  TReportSheet Xls(kColumns, false);
  // The period selects by the day a claim was sent, which users easily take for the month claimed.
  const std::string sNoRows = ReportNoRowsText(
      In.Period, "geen declaraties verzonden",
      "De periode geldt voor de verzenddatum van de declaraties (kolom Verzonden), niet voor de periode waarover "
      "gedeclareerd is.");
  const TReportQuery Query{.sSql = kSql, .sCountSql = kCountSql};
  RunPeriodSheetReport(Dm.dbLocal, Host, In, Xls, Query, "Declaraties", sNoRows, [&Xls](TSqlStatement& Q, int nRow) {
    const int32_t nVol = Q.ColumnInt(15);
    const int64_t nTotal = Q.ColumnInt64(18);
    const int32_t nReply = Q.ColumnInt(7);
    // The status is settled in steps, and a later step overrides an earlier one. This is the value
    // for an unanswered line: a negative volume makes it a credit, otherwise the invoice flag
    // decides.
    std::string sStatus = nVol < 0 ? "Creditering" : (Q.ColumnInt(20) != 0 ? "Gefactureerd" : "Gedeclareerd");
    int64_t nApproved = 0, nRejected = 0;
    std::string sRet;
    // Only a reply date above 0 counts as an answer. Without one, both amounts stay 0 and the
    // return code stays empty.
    if (nReply > 0) {
      sRet = Q.ColumnText(22);
      // The whole line total goes to one side, never split: a total of 12345 cents gives 123.45
      // approved and 0 rejected, or the reverse.
      if (Q.ColumnInt(19) != 0) {
        sStatus = "Toegekend";
        nApproved = nTotal;
      } else {
        sStatus = "Afgewezen";
        nRejected = nTotal;
      }
      // Replaces the word for approved or rejected on an answered credit, but the amount stays in
      // the column chosen above.
      if (nVol < 0) sStatus = "Gecrediteerd";
    }
    // Comes last because archiving outranks every other status; amounts and return code are kept.
    if (Q.ColumnInt(21) == kStateArchived) sStatus = "Gearchiveerd";

    const bool bMonth = Q.ColumnInt(1) != 0;
    const int32_t nFirst = Q.ColumnInt(2), nLast = Q.ColumnInt(3);
    Xls.Text(nRow, 1, Q.ColumnText(0));
    Xls.Text(nRow, 2, TDM::PeriodDisplayname_ofDates(bMonth, nFirst, nLast));
    Xls.DateText(nRow, 3, nFirst);
    Xls.DateText(nRow, 4, nLast);
    Xls.DateText(nRow, 5, Q.ColumnInt(4));
    Xls.DateText(nRow, 6, Q.ColumnInt(5));
    Xls.DateText(nRow, 7, Q.ColumnInt(6));
    // Uses the same test as the status, so a reply date appears only on lines treated as answered.
    Xls.DateText(nRow, 8, nReply > 0 ? nReply : 0);
    Xls.Text(nRow, 9, FinToStr(Q.ColumnInt(8), Q.ColumnInt(9)));
    // Pads the category to two digits, so 3 becomes 03, which is why the column is text.
    Xls.Text(nRow, 10, FormatUS("%.2d", Q.ColumnInt(10)));
    Xls.Text(nRow, 11, Q.ColumnText(11));
    Xls.Text(nRow, 12, Q.ColumnText(12));
    Xls.Text(nRow, 13, Q.ColumnText(13));
    Xls.Number(nRow, 14, Q.ColumnInt(14));
    Xls.Number(nRow, 15, nVol);
    Xls.Text(nRow, 16, VecozoIntToTextDef(vlWJ756_Eh_Full, Q.ColumnInt(16), false, ""));
    // Cents stay whole numbers until they become the cell's euros.
    Xls.Number(nRow, 17, static_cast<double>(Q.ColumnInt64(17)) / 100);
    // The cast comes before the division; dividing whole numbers would turn 12345 cents into 123
    // instead of 123.45.
    Xls.Number(nRow, 18, static_cast<double>(nTotal) / 100);
    Xls.Number(nRow, 19, static_cast<double>(nApproved) / 100);
    Xls.Number(nRow, 20, static_cast<double>(nRejected) / 100);
    Xls.Text(nRow, 21, sStatus);
    Xls.Text(nRow, 22, sRet);
    Xls.Text(nRow, 23, Q.ColumnText(23));
    Xls.Text(nRow, 24, Q.ColumnText(24));
  });
}
