/*
 * Lays out the trajectory details on one worksheet and exports that sheet as a PDF. The constant
 * tables hold the geometry, labels and value items, and BuildProductDetailsSheet walks rows 1 to
 * 28 against them, formatting the cells of a row before writing its texts. The values travel in
 * TProductDetailsPrintData: FillProductDetailsFromDb supplies part of them, and the caller has to
 * set the rest, such as client name and BSN, before printing. A change of the layout usually
 * touches the tables and the row ranges inside the loop together.
 */
#include "care/TrajectoryPrint.h"

#include "components/VecozoLists.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "database/ZorgClasses.h"
#include "platform/workbook/ZqSheetPrint.h"

namespace {

// Column numbers, counted from 1. Column 4 has no name because no text goes there: it is the gap
// between the left and right blocks, though the two lower blocks run across it.
constexpr int A = 1, B = 2, C = 3, E = 5, F = 6, G = 7;

// Corner cells of a frame, both ends included.
struct TBlock {
  int nRow1, nCol1, nRow2, nCol2;
};
// The framed blocks; each starts with its band.
constexpr TBlock BLOCKS[] = {{3, A, 12, C}, {3, E, 5, G}, {7, E, 12, G}, {14, A, 19, G}, {21, A, 28, G}};

// Label rows: row, label in A, value item in C, label in E, value item in G (-1: none).
struct TLine {
  // A null label suppresses its whole half of the row, colon and value too, so the -1 beside it is
  // never used as an index. A label that is set needs a valid item.
  int nRow;
  const char* szLeft;
  int nLeft;
  const char* szRight;
  int nRight;
};
// Rows must lie within 1 to 28, the range the build loop visits. The escapes \xC3\xAB are the
// UTF-8 bytes of one letter.
constexpr TLine LINES[] = {
    {4, "AGB zorgverlener", pdiAgb, "Nummer", pdiBeschikNr},
    {5, "Bedrijfsnaam", pdiCompany, "Ingangsdatum", pdiBeschikStart},
    {6, "Debiteur", pdiDebtor, nullptr, -1},
    {7, "Financiering", pdiFinancing, nullptr, -1},
    {8, "Declaratievorm", pdiZinPgb, "Nummer", pdiTwsNr},
    {9, "Verwijzer type", pdiVerwijzerType, "Afgiftedatum", pdiTwsDatum},
    {10, "Verwijzer AGB of naam", pdiVerwijzer, "Afgiftetijdstip", pdiTwsTijd},
    {11, "Samen1Plan ID", pdiSamen1Plan, "Ingangsdatum", pdiTwsStart},
    {12, nullptr, -1, "Einddatum", pdiTwsEnd},
    {15, "Naam", pdiClient, "BSN", pdiBsn},
    {16, "Woonplaats", pdiWoonplaats, "Cli\xC3\xABntnummer", pdiClientNr},
    {17, "Postcode", pdiPostcode, "Geslacht", pdiGeslacht},
    {18, "Straat + nr.", pdiStraat, "Geboortedatum", pdiGeboortedatum},
    {19, "Status", pdiZorgStatus, nullptr, -1},
    {22, "Categorie", pdiCategorie, nullptr, -1},
    {23, "Code", pdiCode, nullptr, -1},
    {24, "Omvang", pdiOmvang, nullptr, -1},
    {25, "Declaratieperiode", pdiPeriode, nullptr, -1},
    {26, "Voortgang", pdiVoortgang, nullptr, -1},
    {27, "Status", pdiStatus, nullptr, -1},
    {28, "Opmerkingen", pdiRemarks, nullptr, -1},
};

// The title goes into nCol1; the fill runs on to nCol2.
struct TBand {
  int nRow, nCol1, nCol2;
  const char* szTitle;
};
constexpr TBand BANDS[] = {{3, A, C, "Overeenkomst"}, {3, E, G, "Beschikking"}, {7, E, G, "Toewijzing"},
                           {14, A, G, "Cli\xC3\xABnt"}, {21, A, G, "Zorg"}};

}  // namespace

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so an accented letter
// counts once. An empty text gives 1 line, 69 characters give 1, 70 give 2 and 140 give 3.
int32_t ProductCodeLineCount(const std::string& sCodeText) {
  int32_t nChars = 0;
  for (char c : sCodeText) nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return nChars / 70 + 1;
}

// Overwrites the entries it fills, so a caller that wants a value from the screen in one of them
// must set it after this call.
std::string FillProductDetailsFromDb(TDM& Dm, int32_t nProdID, int32_t nBsn, TProductDetailsPrintData& Data) {
  auto& T = Data.Texts;
  T[pdiPrintDate] = ZqDateToStr(ZqToday(), dfDMY);
  // The outputs follow the order of the selected columns, company first; swapping either side
  // alone would exchange the two texts.
  Dm.DbGet2StrDef("SELECT FCOMPANY, FAANBIEDER FROM SETTINGS", T[pdiCompany], T[pdiAgb], assAllowNullFieldsAndNoRecords, "", "");
  std::string sStraat, sHuisletter, sToevoeging, sPostcode, sSortNaam;
  Dm.DbGet5StrDef(FormatUS("SELECT FSTRAAT, FHUISLETTER, FHUISNR_EXT, FPOSTCODE, FSORTNAAM FROM CLIENTEN WHERE FBSN = %d", nBsn),
                  sStraat, sHuisletter, sToevoeging, sPostcode, sSortNaam, assAllowNullFieldsAndNoRecords, "", "", "", "", "");
  int32_t nAan = 0, nOverleden = 0, nGeboorte = 0, nHuisnr = 0, nDebiteurNr = 0, nGeslacht = 0;
  // The numeric columns need a query of their own, since the five-column call above delivers
  // strings.
  Dm.DbGet6IntDef(
      FormatUS("SELECT FAAN, FOVERLEDEN, FGEBOORTEDATUM, FHUISNR, FDEBITEURNR, FGESLACHT FROM CLIENTEN WHERE FBSN = %d", nBsn),
      nAan, nOverleden, nGeboorte, nHuisnr, nDebiteurNr, nGeslacht, assAllowNullFieldsAndNoRecords, 0, 0, 0, 0, 0, 0);
  T[pdiClientNr] = std::to_string(nDebiteurNr);
  T[pdiPostcode] = sPostcode;
  T[pdiGeslacht] = GeslachtToStr(nGeslacht, true);
  T[pdiStraat] = FormatStraatHuisnr(sStraat, nHuisnr, sHuisletter, sToevoeging);
  T[pdiGeboortedatum] = ZqDateToStr(nGeboorte, dfDMY);
  T[pdiZorgStatus] = ClientZorgStatusText(nAan != 0, nOverleden != 0);
  T[pdiRemarks] = Dm.DbGetStrDef(FormatUS("SELECT FREMARKS FROM PRODUCTEN WHERE FID = %d", nProdID), "");
  int32_t nS1Plan = Dm.DbGetIntDef(FormatUS("SELECT FS1PLAN_CODE FROM PRODUCTEN WHERE FID = %d", nProdID), 0);
  T[pdiSamen1Plan] = nS1Plan == 0 ? "" : std::to_string(nS1Plan);
  return sSortNaam;
}

std::string ProductDetailsFileName(const std::string& sSortName, TDateTime dNow) {
  return Format("ZorgtrajectDetails - %s - %s.pdf", RemoveFileNameUnsafeChars(sSortName),
                ZqDateToStr(dNow, dtaSeconds, "_"));
}

// Expects a workbook without sheets: the new sheet is addressed as number 1 here and again by
// PrintProductDetails.
void BuildProductDetailsSheet(const TProductDetailsPrintData& Data, TZqWorkbook& Xls) {
  TZqSheet& s = Xls.AddSheet("Blad1");
  Xls.SetActiveSheet(1);
  s.SetPrintArea(TZqRange{1, A, 28, G});
  TZqPageSetup& p = s.PageSetup();
  p.nHorzDpi = p.nVertDpi = 600;
  p.bLandscape = false;
  p.nPaperSize = 9;
  // Widths in 1/256 of a character: 4534 / 256 is about 17.7. Columns count from 1 and the array
  // from 0, hence c - 1.
  const int nWidths[] = {4534, 365, 9142, 914, 3913, 365, 2998};
  for (int c = A; c <= G; ++c) s.SetColWidth(c, nWidths[c - 1] / 256.0);
  TZqCellFormat Left, Right;
  Left.HAlign = TZqHAlign::Left;
  Right.HAlign = TZqHAlign::Right;
  // Has to precede the cell loop, which starts from these column formats through EffectiveFormat.
  s.ColInfoRef(C).nFormat = Xls.AddFormat(Left);
  s.ColInfoRef(G).nFormat = Xls.AddFormat(Right);
  s.SetRowHeight(1, 525 / 20.0);
  // Heights are in twentieths of a point: 300 is 15 points for a text line, so 3 code lines give
  // 45. The lower bound of 1 keeps the row visible for a count of 0.
  s.SetRowHeight(23, 300 * std::max(1, Data.nCodeLines) / 20.0);
  s.SetRowHeight(28, 2460 / 20.0);
  s.AddMerge({22, C, 22, G});
  s.AddMerge({23, C, 23, G});
  s.AddMerge({28, C, 28, G});

  // Each cell's format: the cell's current one (its column's) with the changes of the layout.
  for (int r = 1; r <= 28; ++r) {
    for (int c = A; c <= G; ++c) {
      // Works on a copy that the tests below change in turn; where two set the same property, the
      // later one wins.
      TZqCellFormat f = Xls.Format(s.EffectiveFormat(r, c));
      bool bFormatted = false;
      if (r == 1 && (c == A || c == B)) {
        f.Font.bBold = true;
        f.Font.dSize = 20;
        bFormatted = true;
      } else if (r == 1 && c == G) {
        f.Font.bItalic = true;
        f.Font.dSize = 9;
        f.HAlign = TZqHAlign::Right;
        bFormatted = true;
      }
      for (const TBand& b : BANDS) {
        if (r == b.nRow && c >= b.nCol1 && c <= b.nCol2) {
          f.Font.bBold = true;
          f.Fill = TZqFillPattern::Solid;
          f.FillColor = TZqXlsColor::Theme(1);
          f.Font.Color = TZqXlsColor::Theme(0);
          f.Top.Style = TZqBorderStyle::Thin;
          bFormatted = true;
        }
      }
      // Draws the left, right and bottom sides. The top side comes from the band in the block's
      // first row, so a block without a band would stay open there.
      for (const TBlock& b : BLOCKS) {
        if (r < b.nRow1 || r > b.nRow2 || c < b.nCol1 || c > b.nCol2) continue;
        if (c == b.nCol1) f.Left.Style = TZqBorderStyle::Thin;
        if (c == b.nCol2) f.Right.Style = TZqBorderStyle::Thin;
        if (r == b.nRow2) f.Bottom.Style = TZqBorderStyle::Thin;
        bFormatted = true;
      }
      const bool bLabelRow = (r >= 4 && r <= 12) || (r >= 15 && r <= 19) || (r >= 22 && r <= 28);
      if (bLabelRow && (c == A || c == B || c == E || c == F)) {
        f.HAlign = TZqHAlign::Left;
        bFormatted = true;
      }
      if (c == C && ((r >= 4 && r <= 11) || (r >= 15 && r <= 19))) {
        f.HAlign = TZqHAlign::Left;
        f.bWrap = true;
        bFormatted = true;
      }
      if (c == G && r >= 4 && r <= 18) {
        f.HAlign = TZqHAlign::Right;
        bFormatted = true;
      }
      // Rows 22, 23 and 28 are the ones merged from C to G.
      if ((r == 22 || r == 23 || r == 28) && c >= C) {
        f.bWrap = true;
        bFormatted = true;
      }
      // Cells that no rule touched keep their column's format.
      if (bFormatted) s.SetCellFormat(r, c, Xls.AddFormat(f));
    }
    // The texts, left to right.
    if (r == 1) {
      s.SetText(1, A, "Zorgtraject details");
      s.SetText(1, G, "Tovenlark " + Data.Texts[pdiPrintDate]);
    }
    for (const TBand& b : BANDS)
      if (b.nRow == r) s.SetText(r, b.nCol1, b.szTitle);
    for (const TLine& l : LINES) {
      if (l.nRow != r) continue;
      if (l.szLeft) {
        s.SetText(r, A, l.szLeft);
        s.SetText(r, B, ":");
        s.SetText(r, C, Data.Texts[static_cast<size_t>(l.nLeft)]);
      }
      if (l.szRight) {
        s.SetText(r, E, l.szRight);
        s.SetText(r, F, ":");
        s.SetText(r, G, Data.Texts[static_cast<size_t>(l.nRight)]);
      }
    }
  }
  s.SetSelection(25, C);
}

// The workbook exists just for this call; only the PDF remains.
void PrintProductDetails(const TProductDetailsPrintData& Data, const std::string& sFile) {
  TZqWorkbook Xls;
  BuildProductDetailsSheet(Data, Xls);
  TZqPrintOptions Opt;
  Opt.cDecimalSep = GetProgramFormatSettings().DecimalSeparator;
  ZqWriteAs(sFile, [&] { ZqExportSheetPdf(Xls, 1, sFile, Opt); });
}
