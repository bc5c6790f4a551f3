/*
 * Builds a sheet with one row per youth-care trajectory whose allocation overlaps the chosen
 * period. One statement picks and orders the trajectories, a second reads their data, and
 * RunPeriodSheetReport passes each row to a lambda that translates stored codes into the sheet's
 * values. Both bounds are inclusive, so an allocation ending on the period's first day still
 * counts.
 */
#include "reports/CbsReport.h"

#include <vector>

#include "components/VecozoLists.h"
#include "database/DataModule.h"
#include "reports/ReportSheet.h"

namespace {

using F = TReportColFmt;
// The position here is the column number used when cells are written, counted from 1, while query
// columns count from 0. Inserting an entry shifts every later number in the lambda.
const std::vector<TReportColumn> kColumns = {
    {"BSN", 3000, F::Text},
    {"Geslacht", 2700, F::None},
    {"Geboortedatum", 4000, F::Date},
    {"Postcode", 2700, F::None},
    {"Gemeente", 3000, F::Text},
    {"Datum aanvang jeugdhulp", 3000, F::Date},
    {"Gestart met crisis", 2500, F::Text},
    {"Verwijzer", 3000, F::Text},
    {"Hulpvorm", 6000, F::Text},
    {"Vervallen", 2700, F::None},
    {"Datum einde jeugdhulp", 3000, F::Date},
    {"Reden be\xC3\xABindiging jeugdhulp", 3500, F::Text},
};

// Youth care only, with an allocation that overlaps the period, archived or not, in report order.
const char* const kKeysSql =
    "SELECT P.FID FROM PRODUCTEN P JOIN CLIENTEN K ON P.FBSN = K.FBSN "
    "WHERE P.FFIN = 1 AND P.FTWS_NR > 0 AND P.FTWS_EINDDATUM >= ?1 AND P.FTWS_INGANGSDATUM <= ?2 "
    "ORDER BY P.FTWS_INGANGSDATUM, P.FTWS_EINDDATUM, P.FSTAD, P.FBSN";

// One trajectory's row; the reason of its newest start or stop notice is a subquery.
const char* const kRowSql =
    "SELECT K.FBSN, K.FGESLACHT, K.FGEBOORTEDATUM, K.FPOSTCODE, P.FSTAD, P.FTWS_INGANGSDATUM, P.FVERWIJZERTYPE, "
    "P.FCATEGORIE, P.FTWS_EINDDATUM, "
    "(SELECT M7.FREASON_CODE FROM MSG_HDR_3057 M7 JOIN MSG_PROD MP ON M7.FMSG = MP.FMSG WHERE MP.FPROD = P.FID "
    "ORDER BY MP.FMSG DESC LIMIT 1) "
    "FROM PRODUCTEN P JOIN CLIENTEN K ON P.FBSN = K.FBSN";

}  // namespace

void RunCbsReport(TDM& Dm, IReportHost& Host, const TReportInputs& In) {
  TReportSheet Xls(kColumns, true);
  const std::string sNoRows = ReportNoRowsText(
      In.Period, "geen jeugdhulptrajecten met een toewijzing",
      "De periode geldt voor de toewijzingsperiode: een zorgtraject met financiering Jeugdwet telt mee als zijn "
      "toewijzing ten minste een dag in de periode ligt.");
  // The row statement has no filter or order of its own; both come from the keys statement, whose
  // P.FID values match sKeyColumn.
  const TReportQuery Query{.sSql = kRowSql, .sKeysSql = kKeysSql, .sKeyColumn = "P.FID"};
  RunPeriodSheetReport(Dm.dbLocal, Host, In, Xls, Query, "CBS Jeugdhulp Rapportage", sNoRows,
                       [&Xls, &In](TSqlStatement& Q, int nRow) {
    // A reason that is absent or not a number goes into the translation as 0.
    int32_t nReason = 0;
    if (!TryStrToInt(Q.ColumnText(9), nReason)) nReason = 0;
    const int32_t nEnd = Q.ColumnInt(8);
    Xls.Number(nRow, 1, Q.ColumnInt(0));
    Xls.Text(nRow, 2, GeslachtToLetter(Q.ColumnInt(1)));
    Xls.DateText(nRow, 3, Q.ColumnInt(2));
    Xls.Text(nRow, 4, Q.ColumnText(3));
    Xls.Text(nRow, 5, VecozoIntToCode(Q.ColumnInt(4), vlGemeenten));
    Xls.DateText(nRow, 6, Q.ColumnInt(5));
    Xls.Text(nRow, 8, VecozoIntToCode(Q.ColumnInt(6), vlCOD327_VwTp));
    Xls.Text(nRow, 9, JwProdCatToCbsHulpvorm(Q.ColumnInt(7), true));
    // An open-ended allocation shows the period's last day instead of the marker value; any other
    // end date is shown as stored, even one after the period.
    Xls.DateText(nRow, 11, nEnd == kReportOpenEnd ? In.Period.nEnd : nEnd);
    Xls.Text(nRow, 12, JwRedenEindToCbsReden(nReason));
  });
}
