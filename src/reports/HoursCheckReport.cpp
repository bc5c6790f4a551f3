#include "reports/HoursCheckReport.h"

#include <algorithm>
#include <compare>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <string>
#include <vector>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "platform/os/ZqOsProcess.h"
#include "platform/sqlite/ZqSqlite.h"
#include "platform/workbook/ZqXlsReader.h"
#include "reports/HoursCheckSheet.h"
#include "reports/ReportSheet.h"

const char* const HOURS_CHECK_EURO_FORMAT =
    "_ [$\xE2\x82\xAC-413]\\ * #,##0.00_ ;_ [$\xE2\x82\xAC-413]\\ * \\-#,##0.00_ ;_ [$\xE2\x82\xAC-413]\\ * "
    "\"-\"??_ ;_ @_ ";

namespace {

constexpr int kCols = 14;
// Hours before this day are priced by the old rule (total = claimed volume x tariff).
constexpr int32_t k1Jan2021 = 44197;

struct TCol {
  int nWidth;  // 1/256 of a character
  TZqHAlign Align;
  const char* sNum;
  bool bCurrency;
  const char* sHead;
};

const TCol kLayout[kCols] = {
    {9289, TZqHAlign::Left, "General", false, "Debiteur"},
    {2801, TZqHAlign::Left, "General", false, "Deb.code"},
    {7424, TZqHAlign::Left, "General", false, "Cli\xC3\xABnt"},
    {2706, TZqHAlign::Left, "@", false, "BSN"},
    {3181, TZqHAlign::Left, "@", false, "Toewijzing"},
    {1755, TZqHAlign::Left, "General", false, "Fin."},
    {1755, TZqHAlign::Left, "General", false, "Decl."},
    {2816, TZqHAlign::Left, "@", false, "Categorie"},
    {3364, TZqHAlign::Left, "@", false, "ProductCode"},
    {3035, TZqHAlign::Left, "General", false, "Datum"},
    {2889, TZqHAlign::Left, HOURS_CHECK_EURO_FORMAT, true, "Tarief"},
    {2450, TZqHAlign::Right, "0.00", true, "Aantal"},
    {2450, TZqHAlign::Left, "General", false, "Eenheid"},
    {3145, TZqHAlign::Left, HOURS_CHECK_EURO_FORMAT, true, "Totaal"},
};

TZqCellFormat ColFormat(const TCol& C) {
  TZqCellFormat f;
  f.HAlign = C.Align;
  f.sNumFormat = C.sNum;
  if (C.bCurrency) f.sStyle = "Currency";
  return f;
}

}  // namespace

void BuildHoursCheckSheet(TZqWorkbook& Xls) {
  TZqSheet& S = Xls.SheetCount() ? Xls.Sheet(1) : Xls.AddSheet("Sheet1");
  S.SetName("Sheet1");
  S.SetDefaultRowHeight(15);
  S.PageSetup().nPaperSize = 9;
  S.PageSetup().nHorzDpi = S.PageSetup().nVertDpi = 600;
  TZqCellFormat BoldRow;
  BoldRow.Font.bBold = true;
  S.RowInfoRef(1).nFormat = Xls.AddFormat(BoldRow);
  for (int c = 1; c <= kCols; ++c) {
    const TCol& C = kLayout[c - 1];
    S.SetColWidth(c, C.nWidth / 256.0);
    S.ColInfoRef(c).nFormat = Xls.AddFormat(ColFormat(C));
    TZqCellFormat H;
    H.Font.bBold = true;
    H.HAlign = c == 12 ? TZqHAlign::Right : TZqHAlign::Left;
    H.sNumFormat = C.sNum;
    S.SetText(1, c, C.sHead, Xls.AddFormat(H));
  }
  TZqCellFormat ShortDate;
  ShortDate.HAlign = TZqHAlign::Left;
  ShortDate.sNumFormat = "dd-mm-yyyy";
  S.SetCellFormat(2, 10, Xls.AddFormat(ShortDate));
  S.SetSelection(10, 5);
  Xls.sAuthor = "gebruiker";
}

namespace {

constexpr const char* kTooManyRows =
    "De gekozen periode heeft meer tijdregistratie dan een werkblad kan bevatten. Kies een kortere periode, er is "
    "geen rapport gegenereerd.";

// The trajectories in the order of the report's rows; those of one debtor name, client sort
// name and product code share their rows, which come by day.
using TGroup = std::vector<int64_t>;

std::vector<TGroup> ReadGroups(TSqlConnection& Db) {
  TSqlStatement Q(Db,
                  "SELECT P.FID, G.FNAAM, CL.FSORTNAAM, P.FCODE FROM PRODUCTEN P "
                  "JOIN GEMEENTEN G ON G.FCODE = P.FSTAD JOIN CLIENTEN CL ON CL.FBSN = P.FBSN "
                  "ORDER BY G.FNAAM, CL.FSORTNAAM, P.FCODE, P.FID");
  std::vector<TGroup> Groups;
  std::string sKey, sLast;
  while (Q.Step()) {
    sKey = Q.ColumnText(1);
    sKey += '\x1F';
    sKey += Q.ColumnText(2);
    sKey += '\x1F';
    sKey += Q.ColumnText(3);
    if (Groups.empty() || sKey != sLast) {
      Groups.emplace_back();
      sLast = sKey;
    }
    Groups.back().push_back(Q.ColumnInt64(0));
  }
  return Groups;
}

// A tariff as the report's rows tell them apart: its unit and price (NULL apart from any value).
struct TTariffKey {
  bool bUnit = false, bPrice = false;
  double rUnit = 0, rPrice = 0;
  auto operator<=>(const TTariffKey&) const = default;
};
struct TLinkRange {
  TTariffKey Key;
  int32_t nStart = 0, nStop = 0;
};

// The report's rows of the period, counted up to just past nLimit without reading them: an
// hours value gives one row per different tariff linked on its day, so per trajectory the
// days of each tariff's links are joined and the hours on them counted along the key.
// OnGroup is called after each group.
int64_t CountRows(TSqlConnection& Db, const std::vector<TGroup>& Groups, const TReportPeriod& Period, int64_t nLimit,
                  const std::function<void(int)>& OnGroup) {
  std::unordered_map<int64_t, std::vector<TLinkRange>> Links;
  TSqlStatement Q(Db, "SELECT PC.FPROD, PC.FSTART, PC.FSTOP, C.FEENHEID, C.FPRIJS FROM PROD_CONTRACT PC JOIN "
                      "CONTRACTEN C ON C.FID = PC.FCONTRACT WHERE PC.FSTART <= ?2 AND PC.FSTOP >= ?1");
  Q.BindInt(1, Period.nBegin);
  Q.BindInt(2, Period.nEnd);
  while (Q.Step()) {
    TLinkRange L;
    L.Key = {!Q.IsNull(3), !Q.IsNull(4), Q.IsNull(3) ? 0 : Q.ColumnDouble(3), Q.IsNull(4) ? 0 : Q.ColumnDouble(4)};
    L.nStart = std::max(Q.ColumnInt(1), Period.nBegin);
    L.nStop = std::min(Q.ColumnInt(2), Period.nEnd);
    Links[Q.ColumnInt64(0)].push_back(L);
  }
  TSqlStatement Count(Db, "SELECT COUNT(*) FROM UREN WHERE FPROD = ?1 AND FDATUM >= ?2 AND FDATUM <= ?3");
  int64_t n = 0;
  for (size_t g = 0; g < Groups.size() && n <= nLimit; ++g) {
    for (const int64_t nProd : Groups[g]) {
      const auto it = Links.find(nProd);
      if (it == Links.end()) continue;
      std::vector<TLinkRange>& v = it->second;
      std::sort(v.begin(), v.end(), [](const TLinkRange& a, const TLinkRange& b) {
        return std::tie(a.Key, a.nStart, a.nStop) < std::tie(b.Key, b.nStart, b.nStop);
      });
      for (size_t i = 0; i < v.size();) {
        // One stretch of days of one tariff, its overlapping links joined.
        int32_t nStart = v[i].nStart, nStop = v[i].nStop;
        size_t j = i + 1;
        for (; j < v.size() && v[j].Key == v[i].Key && v[j].nStart <= nStop; ++j) nStop = std::max(nStop, v[j].nStop);
        Count.Reset();
        Count.BindInt(1, nProd);
        Count.BindInt(2, nStart);
        Count.BindInt(3, nStop);
        if (Count.Step()) n += Count.ColumnInt64(0);
        i = j;
      }
    }
    OnGroup(static_cast<int>(g));
  }
  return n;
}

}  // namespace

void RunHoursCheckReport(TDM& Dm, IReportHost& Host, const TReportInputs& In) {
  RunHoursCheckReportWithin(Dm, Host, In, ZQ_XLS_MAX_ROW - 1);
}

void RunHoursCheckReportWithin(TDM& Dm, IReportHost& Host, const TReportInputs& In, int64_t nMaxRows) {
  const std::string sName = "Tijdregistratiecontrole " + ReportStamp(In.dtNow) + ".xlsx";
  const std::string sPath = ReportFilePath(In.sReportsDir, sName);
  TZqWorkbook Xls;
  BuildHoursCheckSheet(Xls);
  TZqSheet& S = Xls.Sheet(1);
  TReportStream Out(Xls, sPath);

  // The rows come group by group, so that no sort holds the hours of the whole period.
  const std::vector<TGroup> Groups = ReadGroups(Dm.dbLocal);
  // Each hours value once per tariff linked on its day; the trajectory is part of the row
  // so that two alike trajectories of one client keep their own lines. One statement per
  // group size, the group's trajectories from ?3 on.
  std::map<size_t, TSqlStatement> Statements;
  auto Group = [&](const TGroup& Ids) -> TSqlStatement& {
    auto it = Statements.find(Ids.size());
    if (it == Statements.end()) {
      std::string sIn = "?3";
      for (size_t i = 1; i < Ids.size(); ++i) sIn += ",?" + std::to_string(i + 3);
      it = Statements
               .try_emplace(Ids.size(), Dm.dbLocal,
                            "SELECT DISTINCT G.FFORCE_MN_DECL, G.FNAAM, P.FSTAD, P.FTWS_NR, P.FCATEGORIE, P.FCODE, "
                            "P.FEENHEID, P.FFIN, P.FISPGB, CL.FDISPLAYNAAM, CL.FBSN, C.FEENHEID, C.FPRIJS, U.FDATUM, "
                            "U.FRVOL, CL.FSORTNAAM, U.FPROD "
                            "FROM UREN U JOIN PRODUCTEN P ON P.FID = U.FPROD "
                            "JOIN PROD_CONTRACT PC ON PC.FPROD = P.FID AND PC.FSTART <= U.FDATUM AND PC.FSTOP >= "
                            "U.FDATUM JOIN CONTRACTEN C ON C.FID = PC.FCONTRACT JOIN GEMEENTEN G ON G.FCODE = P.FSTAD "
                            "JOIN CLIENTEN CL ON CL.FBSN = P.FBSN "
                            "WHERE U.FPROD IN (" + sIn + ") AND U.FDATUM >= ?1 AND U.FDATUM <= ?2 "
                            "ORDER BY U.FDATUM, U.FPROD, C.FPRIJS, C.FEENHEID")
               .first;
    }
    TSqlStatement& Q = it->second;
    Q.Reset();
    Q.BindInt(1, In.Period.nBegin);
    Q.BindInt(2, In.Period.nEnd);
    for (size_t i = 0; i < Ids.size(); ++i) Q.BindInt(static_cast<int>(i) + 3, Ids[i]);
    return Q;
  };
  const int nGroups = static_cast<int>(Groups.size());
  // The rows are counted first, a quarter of the bar: a period that cannot fit a sheet is refused
  // before any of it is read or written. The packing of a large sheet takes as long as the rest
  // together: the second half.
  const int64_t nUnits = 2 * static_cast<int64_t>(nGroups);
  TReportSteps Steps(Host, nUnits, ReportTexts::kProgress, nUnits);
  Steps.Done(0);
  if (CountRows(Dm.dbLocal, Groups, In.Period, nMaxRows, [&Steps](int g) { Steps.Done(g + 1); }) > nMaxRows)
    RaiseZq(kTooManyRows);
  int n = 0;
  for (int g = 0; g < nGroups; ++g) {
    Steps.Done(nGroups + g);
    TSqlStatement& Q = Group(Groups[static_cast<size_t>(g)]);
    while (Q.Step()) {
      const int32_t nProdEenheid = Q.ColumnInt(6);
      const int32_t nDay = Q.ColumnInt(13);
      const double rVol = Q.ColumnDouble(14);
      int32_t nDcEenheid = 0, nDcTarief = 0, nDcVol = 0, nDcTotal = 0;
      CalcDcEenheidVolTarief(nDay < k1Jan2021, Q.ColumnInt(0) != 0, nProdEenheid, Q.ColumnInt(11), Q.ColumnInt(12),
                             nDcEenheid, rVol, nDcTarief, nDcVol, nDcTotal);
      ++n;
      const int r = n + 1;
      // Hours stored by another program since the count.
      if (n > nMaxRows) RaiseZq(kTooManyRows);
      auto Fmt = [&](int c) { return S.Cell(r, c) ? -1 : S.ColInfo(c).nFormat; };
      const double rTotal = static_cast<double>(nDcTotal) / 100.0;
      S.SetText(r, 1, Q.ColumnText(1), Fmt(1));
      S.SetText(r, 2, VecozoIntToCode(Q.ColumnInt(2), vlGemeenten), Fmt(2));
      S.SetText(r, 3, Q.ColumnText(9), Fmt(3));
      S.SetNumber(r, 4, Q.ColumnInt(10), Fmt(4));
      S.SetNumber(r, 5, Q.ColumnInt(3), Fmt(5));
      S.SetText(r, 6, FinToStr(Q.ColumnInt(7)), Fmt(6));
      S.SetText(r, 7, PgbToStr(Q.ColumnInt(8)), Fmt(7));
      S.SetNumber(r, 8, Q.ColumnInt(4), Fmt(8));
      S.SetText(r, 9, Q.ColumnText(5), Fmt(9));
      S.SetText(r, 10, ZqDateToStr(nDay, dfDMY), Fmt(10));
      // A zero quantity has no tariff per unit; dividing would put a NaN into the file.
      if (rVol != 0) S.SetNumber(r, 11, rTotal / rVol, Fmt(11));
      else S.SetCellFormat(r, 11, S.ColInfo(11).nFormat);
      S.SetNumber(r, 12, rVol, Fmt(12));
      S.SetText(r, 13, EenheidToStr(nProdEenheid, false, false), Fmt(13));
      S.SetNumber(r, 14, rTotal, Fmt(14));
      // The file is begun only once there are rows: a period without them leaves none.
      if (n % kReportFlushRows == 0) Out.Flush();
    }
  }
  Steps.Done(nUnits);
  if (n == 0) {
    Host.ShowMessage(dkWarning,
                     "Voor de gespecificeerde periode is nog g\xC3\xA9\xC3\xA9n tijdregistratie ingevoerd, er is geen "
                     "rapport gegenereerd.\r\rDe periode geldt voor de dag van de uren; uren op een dag waarop geen "
                     "tarief aan het zorgtraject gekoppeld is tellen niet mee.");
    return;
  }
  Out.Finish([&Steps](int64_t nDone, int64_t nTotal) { Steps.Packed(nDone, nTotal); });
  ZqReleaseFreeMemory();
  Host.ShowFeedback(ReportTexts::kProgress, ReportTexts::kDone, 100);
  Host.ShowMessage(dkInformation,
                   Format("Rapport '%s' is gegenereerd en opgeslagen als Excel bestand in de Tovenlark/Reports map.",
                          sName) +
                       "\r\r" + ReportTexts::kTip);
  LogFmt(llInfo, "Tijdregistratiecontrole rapport aangemaakt: %s", sPath);
  Host.OpenFile(sPath);
}
