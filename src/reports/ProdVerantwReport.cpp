/*
 * Builds a workbook of approved claim lines, with one row per debtor, category, product code, unit
 * and tariff, and subtotals in between. RunProdVerantwReport first lays out the empty sheet, then
 * TFill takes the subtotal formats out of it, and then the lines from ReadLines run through TFill
 * in key order. That order is needed: the formats exist only after the layout, and a group is
 * closed as soon as the key changes, so unsorted lines would split it. Money stays in whole cents
 * until a cell is written. The workbook is saved only if at least one row was written.
 */
#include "reports/ProdVerantwReport.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "platform/sqlite/ZqSqlite.h"
#include "reports/ProdVerantwSheet.h"
#include "reports/ReportSheet.h"

namespace {

constexpr int kCols = 9;  // A..I carry the data
// Rows 1 to 5 hold the title, the provider and period block and the headings, which
// BuildProdVerantwSheet places by literal row number.
constexpr int kFirstRow = 6;
// The query in ReadLines spells the same 83 out in its text, so the two must change together.
constexpr int32_t kEuro = 83;
constexpr int32_t kTotalPeriod = 81;

TZqCellFormat Fmt(TZqHAlign Align, const char* sNum = "General") {
  TZqCellFormat f;
  f.HAlign = Align;
  f.sNumFormat = sNum;
  return f;
}

TZqCellFormat Euro() {
  TZqCellFormat f = Fmt(TZqHAlign::Right, ZQ_EURO_ACCOUNTING_FORMAT);
  f.sStyle = "Currency";
  return f;
}

TZqCellFormat Bold(TZqCellFormat f) {
  f.Font.bBold = true;
  return f;
}

// One approved claim line as the report groups it (euro lines already priced).
struct TLine {
  std::string sDebtor;
  int32_t nCat = 0;
  std::string sCode;
  int32_t nUnit = 0;
  int32_t nTariff = 0;
  double rQuantity = 0;
  int64_t nTotal = 0;
  int32_t nFirst = 0, nLast = 0;
  // Both the sort order and the group boundary. Debtor and category must stay in front, because
  // the subtotals close when they change. The tuple holds references, so it may not outlive its
  // line.
  auto Key() const { return std::tie(sDebtor, nCat, sCode, nUnit, nTariff); }
};

// Approved lines of claims whose period touches the report period, neither credits nor
// credited by an approved credit: a credit rejected or not yet answered takes nothing back.
// A euro line at tariff 1 brings the first tariff in force for its whole line period.
// Credited lines are found with one set (NOT IN), not one look-up per line.
std::vector<TLine> ReadLines(TDM& Dm, const TReportPeriod& Period) {
  // Used twice, once for the price and once for the unit. The fixed order with LIMIT 1 makes both
  // sub-selects pick the same contract; without it, a price could be paired with the unit of
  // another one.
  static const char* const kTariff =
      "SELECT %s FROM PROD_CONTRACT PC JOIN CONTRACTEN C ON C.FID = PC.FCONTRACT WHERE PC.FPROD = P.FID AND "
      "PC.FSTART <= L.FSTART AND PC.FSTOP >= L.FSTOP ORDER BY PC.FCONTRACT LIMIT 1";
  const std::string sEuro = "L.FDC_EENHEID = 83 AND L.FDC_TARIEF = 1";
  // The set of credited references leaves out NULLs on purpose: one NULL in a NOT IN set keeps the
  // test from ever being true, and the report would be empty. The period test here only asks for a
  // touch; TFill::Run applies the stricter test on the share of days.
  TSqlStatement Q(Dm.dbLocal,
                  "SELECT G.FNAAM, P.FCATEGORIE, P.FCODE, L.FDC_VOL, L.FDC_EENHEID, L.FDC_TARIEF, L.FDC_TOTAL, "
                  "PE.FFIRSTDATE, PE.FLASTDATE, "
                  "CASE WHEN " + sEuro + " THEN (" + FormatUS(kTariff, "C.FPRIJS") + ") END, "
                  "CASE WHEN " + sEuro + " THEN (" + FormatUS(kTariff, "C.FEENHEID") + ") END "
                  "FROM MSG_PROD_303_LINE L JOIN PRODUCTEN P ON P.FID = L.FPROD "
                  "JOIN GEMEENTEN G ON G.FCODE = P.FSTAD JOIN MSG_HDR_303 H ON H.FMSG = L.FMSG "
                  "JOIN DC ON DC.FID = H.FDC "
                  "JOIN PERIODS PE ON PE.FID = DC.FPER_ID AND PE.FISMONTH = DC.FPER_ISMONTH "
                  "WHERE PE.FLASTDATE >= ?1 AND PE.FFIRSTDATE <= ?2 AND L.FDC_VOL > 0 AND L.FDC_IS_OK = 1 "
                  "AND L.FPREV_REF IS NULL AND L.FLINE_REF NOT IN "
                  "(SELECT FPREV_REF FROM MSG_PROD_303_LINE WHERE FPREV_REF IS NOT NULL AND FDC_IS_OK = 1) "
                  "ORDER BY G.FNAAM, P.FCATEGORIE, P.FCODE, L.FDC_EENHEID, L.FDC_TARIEF, PE.FFIRSTDATE");
  Q.BindInt(1, Period.nBegin);
  Q.BindInt(2, Period.nEnd);
  std::vector<TLine> Lines;
  while (Q.Step()) {
    TLine L;
    L.sDebtor = Q.ColumnText(0);
    L.nCat = Q.ColumnInt(1);
    L.sCode = Q.ColumnText(2);
    const int32_t nVol = Q.ColumnInt(3);
    L.nUnit = Q.ColumnInt(4);
    L.nTariff = Q.ColumnInt(5);
    L.nTotal = Q.ColumnInt64(6);
    L.nFirst = Q.ColumnInt(7);
    L.nLast = Q.ColumnInt(8);
    L.rQuantity = nVol;
    // Turns an amount in cents back into a quantity. With a volume of 12500 and a contract tariff
    // of 2500 the line becomes 5 units at 25.00. Without a linked contract the unit stays euro and
    // the tariff becomes 100 cents, so the same volume shows as 125 at 1.00. The line total is
    // left as claimed in both cases.
    if (L.nUnit == kEuro && L.nTariff == 1) {
      if (!Q.IsNull(9) && !Q.IsNull(10)) {
        L.nTariff = Q.ColumnInt(9);
        L.nUnit = Q.ColumnInt(10);
        // The tariff is the divisor below, so zero or less ends the report here, before a file is
        // written.
        if (L.nTariff <= 0) RaiseZq("Tarief in een contract was 0, rapport kan niet aangemaakt worden!");
      } else {
        L.nTariff = 100;
      }
      L.rQuantity = static_cast<double>(nVol) / L.nTariff;
    }
    Lines.push_back(std::move(L));
  }
  // A priced euro line belongs with the lines of its new unit and tariff, not in a second
  // row of the same key further down.
  std::stable_sort(Lines.begin(), Lines.end(), [](const TLine& a, const TLine& b) { return a.Key() < b.Key(); });
  return Lines;
}

// Writes the sorted lines as rows and keeps the running sums. An object serves one Run, since the
// row count and the grand total are not reset. It refers to the sheet inside the workbook, so the
// workbook must outlive it.
class TFill {
 public:
  TFill(TZqWorkbook& Xls, const TReportPeriod& Period) : m_S(Xls.Sheet(1)), m_Period(Period) {
    // The three subtotal formats sit in H7, H8 and H9; each is taken and its row removed.
    for (int& nFmt : m_SubFmt) {
      // Row 7 is read three times: removing it moves the next format row up, so the rounds see the
      // old rows 7, 8 and 9. The array thus holds the category, debtor and grand total formats in
      // that order.
      nFmt = m_S.EffectiveFormat(7, 8);
      m_S.DeleteRows(7, 1);
    }
  }

  int Run(const std::vector<TLine>& Lines) {
    for (size_t i = 0; i < Lines.size(); ++i) {
      const TLine& L = Lines[i];
      // A change of key means the previous line was the last of its group. The final group has no
      // successor and is closed after the loop.
      if (i > 0 && L.Key() != Lines[i - 1].Key()) CloseGroup(Lines[i - 1], &L);
      // The comparison is strict, so exactly 50 does not count. Two adjoining report periods
      // cannot both hold more than half of one claim period, so a claim on their border is not
      // counted in both.
      if (DaysOverlapPct(m_Period.nBegin, m_Period.nEnd, L.nFirst, L.nLast, 0) > 50) {
        m_rQuantity += L.rQuantity;
        // All four sums take the line total at the same point, so the subtotals add up to the
        // grand total. They are integers, which keeps rounding differences out.
        m_nGroup += L.nTotal;
        m_nCat += L.nTotal;
        m_nDebtor += L.nTotal;
        m_nGrand += L.nTotal;
      }
    }
    // Without lines nothing is written, not even a grand total, and the 0 returned tells the
    // caller so.
    if (!Lines.empty()) {
      CloseGroup(Lines.back(), nullptr);
      SubtotalRow(m_SubFmt[2], "Eindtotaal", m_nGrand);
    }
    return m_nRows;
  }

 private:
  // Follows from the row count, so whoever writes a row must raise m_nRows after filling it, or
  // the next row overwrites it.
  int NextRow() const { return kFirstRow + m_nRows; }

  // A cell of a line row keeps the format it has (row 6), else takes its column's.
  int LineFmt(int nRow, int nCol) const { return m_S.Cell(nRow, nCol) ? -1 : m_S.ColInfo(nCol).nFormat; }

  static double Euros(int64_t nCents) { return static_cast<double>(nCents) / 100.0; }

  // G is the last line of the group and supplies the key fields, which are equal for the whole
  // group; the amounts come from the sums. pNext is the line that follows, or null at the end,
  // which closes every open level.
  void CloseGroup(const TLine& G, const TLine* pNext) {
    const int r = NextRow();
    // Columns 2 and 3 are left empty so that the name can run on across them: column 1 is only
    // 841/256, about 3.3 characters, wide.
    m_S.SetText(r, 1, G.sDebtor, LineFmt(r, 1));
    m_S.SetNumber(r, 4, G.nCat, LineFmt(r, 4));
    m_S.SetText(r, 5, G.sCode, LineFmt(r, 5));
    const TProdQuantityCell Q = ProdQuantityCell(m_rQuantity, G.nUnit);
    if (Q.bText)
      m_S.SetText(r, 6, Q.sText, LineFmt(r, 6));
    else
      m_S.SetNumber(r, 6, Q.dNumber, LineFmt(r, 6));
    m_S.SetText(r, 7, EenheidToStr(G.nUnit, false, false), LineFmt(r, 7));
    m_S.SetNumber(r, 8, Euros(G.nTariff), LineFmt(r, 8));
    m_S.SetNumber(r, 9, Euros(m_nGroup), LineFmt(r, 9));
    ++m_nRows;
    // A new debtor also closes the category, even if the next debtor starts with the same category
    // number; otherwise that sum would carry over. At the end bNewDebtor is true, so the category
    // test beside it does not touch the null pointer.
    const bool bNewDebtor = !pNext || pNext->sDebtor != G.sDebtor;
    if (bNewDebtor || pNext->nCat != G.nCat) {
      SubtotalRow(m_SubFmt[0], Format("Subtotaal categorie %d", G.nCat), m_nCat);
      m_nCat = 0;
      if (bNewDebtor) {
        SubtotalRow(m_SubFmt[1], "Totaal " + G.sDebtor, m_nDebtor);
        m_nDebtor = 0;
      }
    }
    m_rQuantity = 0;
    m_nGroup = 0;
  }

  void SubtotalRow(int nFmt, const std::string& sLabel, int64_t nCents) {
    const int r = NextRow();
    // The format goes on all nine cells first, so that fill and border run across the row; label
    // and amount are then set without a format of their own.
    for (int c = 1; c <= kCols; ++c) m_S.SetCellFormat(r, c, nFmt);
    m_S.SetText(r, 8, sLabel);
    m_S.SetNumber(r, 9, Euros(nCents));
    ++m_nRows;
  }

  TZqSheet& m_S;
  TReportPeriod m_Period;
  int m_SubFmt[3] = {0, 0, 0};
  int m_nRows = 0;
  double m_rQuantity = 0;
  int64_t m_nGroup = 0, m_nCat = 0, m_nDebtor = 0, m_nGrand = 0;
};

// An open bound is shown as a word, since its stored value is only a marker and not a date the
// user chose.
std::string PeriodText(int32_t nDay, bool bBound) { return bBound ? ZqDateToStr(nDay, dfDMY) : "Onbegrensd"; }

}  // namespace

// A fraction below a hundredth is treated as none, which absorbs what the division in ReadLines
// may leave: 3.004 becomes the number 3, while 2.5 becomes the text "2.50". Unit 81 gives text
// even for a whole quantity, so 12 becomes "12.00".
TProdQuantityCell ProdQuantityCell(double rQuantity, int32_t nEenheid) {
  TProdQuantityCell C;
  const double rFrac = rQuantity - std::trunc(rQuantity);
  if (nEenheid == kTotalPeriod || std::fabs(rFrac) * 100 >= 1) {
    // Text, because the quantity column has number format "0" and would show a number without its
    // decimals.
    C.bText = true;
    C.sText = Format("%.2f", rQuantity);
  } else {
    C.dNumber = static_cast<double>(RoundHalfAwayFromZero(rQuantity));
  }
  return C;
}

// All five texts have the same type, so a swapped pair compiles and shows up only on the sheet.
void BuildProdVerantwSheet(const std::string& sToday, const std::string& sAgb, const std::string& sStart,
                           const std::string& sCompany, const std::string& sEnd, TZqWorkbook& Xls) {
  TZqSheet& S = Xls.SheetCount() ? Xls.Sheet(1) : Xls.AddSheet("Blad1");
  S.SetName("Blad1");
  TZqPageSetup& P = S.PageSetup();
  P.nPaperSize = 9;
  P.bLandscape = false;
  P.nHorzDpi = P.nVertDpi = 600;
  P.dLeft = 0.708661417322835;
  P.dTop = 0.748031496062992;
  P.dRight = 0;
  P.dBottom = 0.748031496062992;
  P.dHeader = 0;
  P.dFooter = 0;

  // Widths in 1/256 of a character; column formats.
  const TZqCellFormat ColFmt[] = {Fmt(TZqHAlign::Left),          Fmt(TZqHAlign::Left),  Fmt(TZqHAlign::Left),
                                  Fmt(TZqHAlign::Center, "0"),   Fmt(TZqHAlign::Center), Fmt(TZqHAlign::Right, "0"),
                                  Fmt(TZqHAlign::Left),          Euro(),                Euro(),
                                  Fmt(TZqHAlign::Right)};
  const int nWidth[] = {841, 1938, 4681, 2560, 1974, 1828, 4000, 3218, 3218, 4754, 4754};
  for (int c = 1; c <= 11; ++c) {
    S.SetColWidth(c, nWidth[c - 1] / 256.0);
    // There are eleven widths but ten formats; the test keeps the index inside ColFmt.
    if (c <= 10) S.ColInfoRef(c).nFormat = Xls.AddFormat(ColFmt[c - 1]);
  }
  const TZqCellFormat Plain;
  const int nBoldRow = Xls.AddFormat(Bold(Plain));
  for (int r : {2, 7, 8, 9}) S.RowInfoRef(r).nFormat = nBoldRow;
  S.SetRowHeight(1, 26.25);
  S.RowInfoRef(1).bCustomHeight = true;

  TZqCellFormat Title = Bold(Fmt(TZqHAlign::Left));
  Title.Font.dSize = 20;
  S.SetText(1, 1, "Productieverantwoording", Xls.AddFormat(Title));
  TZqCellFormat TitleBlank = Bold(Plain);
  TitleBlank.Font.dSize = 20;
  S.SetCellFormat(1, 2, Xls.AddFormat(TitleBlank));
  S.SetCellFormat(1, 3, Xls.AddFormat(TitleBlank));
  TitleBlank.HAlign = TZqHAlign::Center;
  S.SetCellFormat(1, 4, Xls.AddFormat(TitleBlank));
  TZqCellFormat Small = Fmt(TZqHAlign::Right);
  Small.Font.dSize = 9;
  Small.Font.bItalic = true;
  const int nSmall = Xls.AddFormat(Small);
  S.SetText(1, 9, "Tovenlark " + sToday, nSmall);
  S.SetCellFormat(4, 9, nSmall);

  const int nBoldLeft = Xls.AddFormat(Bold(Fmt(TZqHAlign::Left)));
  const int nLeft = Xls.AddFormat(Fmt(TZqHAlign::Left));
  const int nRight = Xls.AddFormat(Fmt(TZqHAlign::Right));
  S.SetText(2, 1, "Zorgaanbieder", nBoldLeft);
  S.SetText(2, 6, "Periode", nBoldLeft);
  S.SetCellFormat(2, 7, nRight);
  S.SetText(3, 2, "AGB    :", nRight);
  S.SetText(3, 3, sAgb, nLeft);
  S.SetText(3, 6, "Start :", nRight);
  S.SetText(3, 7, sStart, nLeft);
  S.SetText(4, 2, "Naam :", nRight);
  S.SetText(4, 3, sCompany, nLeft);
  S.SetText(4, 6, "Eind :", nRight);
  S.SetText(4, 7, sEnd, nLeft);

  // Column headings: white on black.
  struct THead {
    const char* sText;
    TZqHAlign Align;
  };
  const THead Heads[kCols] = {{"Gemeente", TZqHAlign::Left},  {"", TZqHAlign::Left},         {"", TZqHAlign::Left},
                              {"Categorie", TZqHAlign::Center}, {"Code", TZqHAlign::Center},  {"Aantal", TZqHAlign::Right},
                              {"Eenheid", TZqHAlign::Left},   {"Tarief", TZqHAlign::Right}, {"Toegekend", TZqHAlign::Right}};
  for (int c = 1; c <= kCols; ++c) {
    TZqCellFormat H = Fmt(Heads[c - 1].Align);
    H.Font.Color = TZqXlsColor::Theme(0);
    H.Fill = TZqFillPattern::Solid;
    H.FillColor = TZqXlsColor::Theme(1);
    const int nFmt = Xls.AddFormat(H);
    // The two empty headings still get the fill, so the black bar is unbroken.
    if (*Heads[c - 1].sText)
      S.SetText(5, c, Heads[c - 1].sText, nFmt);
    else
      S.SetCellFormat(5, c, nFmt);
    // Gives row 6 real cells, which LineFmt finds and leaves as they are. Later line rows have no
    // cells yet and take the column's format, so both look alike. The column formats must
    // therefore be set before this.
    S.SetCellFormat(6, c, S.ColInfo(c).nFormat);
  }

  // Rows 7-9: the category subtotal, debtor total and grand total formats.
  const char* const kMarks[] = {"sFmtSubCat", "sFmtSubStad", "sFmtTotal"};
  // A negative tint darkens the colour: about 5 percent for the debtor total and 15 percent for
  // the grand total. The category subtotal gets no fill.
  const double kTint[] = {0, -0.0499893185216834, -0.149998474074526};
  for (int i = 0; i < 3; ++i) {
    const int r = 7 + i;
    for (int c = 1; c <= 10; ++c) {
      TZqCellFormat F = Bold(ColFmt[c - 1]);
      // Column 10 lies outside the nine data columns, so it stays free of fill and border.
      if (c == 10 && i > 0) {
        F = Bold(Fmt(TZqHAlign::Right));
      } else if (i > 0) {
        F.Bottom.Style = TZqBorderStyle::Thin;
        F.Fill = TZqFillPattern::Solid;
        F.FillColor = TZqXlsColor::Theme(0, kTint[i]);
      }
      S.SetCellFormat(r, c, Xls.AddFormat(F));
    }
    // The marks disappear with their rows when TFill removes them. What counts is the row order,
    // which must match the indexes used in m_SubFmt.
    S.SetText(r, 8, kMarks[i]);
  }
}

void RunProdVerantwReport(TDM& Dm, IReportHost& Host, const TReportInputs& In) {
  const std::string sToday = ZqDateToStr(In.nToday, dfDMY);
  const std::string sStart = PeriodText(In.Period.nBegin, In.Period.nBegin > 0);
  const std::string sEnd = PeriodText(In.Period.nEnd, In.Period.nEnd < kReportOpenEnd);
  const std::optional<std::string> sFileCompany = AskFileCompany(Host, In.sCompany, false);
  // Cancelling ends here, before the database is read or a file is made.
  if (!sFileCompany) return;
  // Without a usable name the sheet shows the same fallback as the file name.
  const std::string sCompany = FileCompanyName(In.sCompany).empty() ? *sFileCompany : In.sCompany;

  TZqWorkbook Xls;
  BuildProdVerantwSheet(sToday, In.sAgb, sStart, sCompany, sEnd, Xls);
  // Must follow the layout, because the constructor removes rows 7 to 9 from the sheet.
  TFill Fill(Xls, In.Period);
  const int nRows = Fill.Run(ReadLines(Dm, In.Period));
  if (nRows == 0) {
    Host.ShowMessage(dkWarning,
                     "Voor de gespecificeerde periode zijn nog geen ingediende prestaties goedgekeurd, er is geen "
                     "rapport gegenereerd.\r\rDe periode geldt voor de declaratieperiode: een goedgekeurde prestatie "
                     "telt mee als meer dan de helft van de dagen van haar declaratieperiode in de periode ligt.");
    return;
  }
  const std::string sStamp = ReportDigitStamp(In.dtNow);
  const std::string sName = Format("Productieverantwoording_%s_%s.xlsx", *sFileCompany, sStamp);
  const std::string sPath = ReportFilePath(In.sReportsDir, sName);
  // Saved before the user is told, so a failure that raises here is not preceded by a success
  // message.
  SaveReportWorkbook(Xls, sPath);
  Host.ShowFeedback("Rapporten genereren...", "Rapporten zijn aangemaakt", 100);
  Host.ShowMessage(dkInformation, Format("Rapport '%s' is gegenereerd en opgeslagen in de Tovenlark/Reports map.",
                                         sName) +
                                      "\r\r" + ReportTexts::kTip);
  LogFmt(llInfo, "Productieverantwoording rapport: file=%s", sPath);
  Host.OpenFile(sPath);
}
