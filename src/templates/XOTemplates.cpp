/*
 * Builds two invoice templates cell by cell and saves them as workbooks in the templates folder.
 * BuildCommon makes the sheets, the page setup and rows 1 to 13; each Build function then adds its
 * own rows below, sharing the helpers for headings, line rows, closing cells and totals. TFormats
 * makes formats as plain values, and calling it registers one with the workbook and gives the
 * number that Put sets on a cell. Texts in angle brackets are placeholders that go into the file
 * as they stand. CreateFactuurTemplate runs the chosen Build function and handles the folder, an
 * existing file and the saving.
 */
#include "templates/XOTemplates.h"

#include <filesystem>

#include "components/ZQUtils_Files.h"
#include "components/ZqWriteFailure.h"
#include "database/DataModule.h"
#include "platform/workbook/ZqXlsWriter.h"

namespace fs = std::filesystem;

namespace {

// Columns count from 1. C and D have no name because they are reached only inside ranges.
constexpr int COL_A = 1, COL_B = 2, COL_E = 5, COL_F = 6, COL_G = 7, COL_H = 8, COL_I = 9, COL_J = 10, COL_K = 11,
              COL_L = 12;
// A negative tint darkens the theme colour it is applied to, here by about 15 percent.
constexpr double CURRENCY_TINT_15 = -0.149998474074526;

// The cell formats of the layout, by the letters of its description.
class TFormats {
 public:
  // Keeps a reference, so the workbook must outlive this object. The static functions need no
  // workbook; only operator() touches it.
  explicit TFormats(TZqWorkbook& Xls) : m_Xls(Xls) {}

  static TZqCellFormat Base() { return TZqCellFormat(); }
  // Changes its argument in place, unlike Currency, Box and With, which work on a copy and leave
  // the caller's format alone.
  static TZqCellFormat& Left(TZqCellFormat& f) { return f.HAlign = TZqHAlign::Left, f; }
  // Sets only the style name and the number format; font, alignment and borders stay, so it can be
  // laid over any other format.
  static TZqCellFormat Currency(TZqCellFormat f) {
    f.sStyle = "Currency";
    f.sNumFormat = ZQ_EURO_ACCOUNTING_FORMAT;
    return f;
  }
  static TZqCellFormat Box(TZqCellFormat f) {
    f.Left.Style = f.Right.Style = f.Top.Style = f.Bottom.Style = TZqBorderStyle::Thin;
    return f;
  }
  static TZqCellFormat A() {
    TZqCellFormat f;
    f.Font.sName = "Times New Roman";
    f.Font.dSize = 20;
    f.Font.bBold = f.Font.bItalic = true;
    f.Font.nFamily = 1;
    f.HAlign = TZqHAlign::Left;
    f.VAlign = TZqVAlign::Top;
    f.bWrap = true;
    return f;
  }
  static TZqCellFormat B() {
    TZqCellFormat f = C();
    return Left(f);
  }
  static TZqCellFormat C() {
    TZqCellFormat f;
    f.Font.dSize = 9;
    return f;
  }
  static TZqCellFormat D() { return Currency(B()); }
  static TZqCellFormat E() { return Currency(F()); }
  // E and G start from this format and H from G, so a change here reaches all three.
  static TZqCellFormat F() {
    TZqCellFormat f;
    return Left(f);
  }
  static TZqCellFormat G() {
    TZqCellFormat f = F();
    f.Font.bBold = true;
    return f;
  }
  static TZqCellFormat H() {
    TZqCellFormat f = G();
    f.Font.dSize = 14;
    return f;
  }
  // Swaps the theme's two base colours: colour 1 as the fill and colour 0 for the letters.
  static TZqCellFormat Band() {
    TZqCellFormat f;
    f.Fill = TZqFillPattern::Solid;
    f.FillColor = TZqXlsColor::Theme(1);
    f.Font.Color = TZqXlsColor::Theme(0);
    f.Font.bBold = true;
    return f;
  }
  static TZqCellFormat I() { return Box(Band()); }
  static TZqCellFormat J() {
    TZqCellFormat f = Box(Base());
    f.VAlign = TZqVAlign::Top;
    return f;
  }
  // Can switch wrapping on but never off: a format that already wraps keeps doing so with bWrap
  // false.
  static TZqCellFormat With(TZqCellFormat f, TZqHAlign Align, bool bWrap = false) {
    f.HAlign = Align;
    f.bWrap = f.bWrap || bWrap;
    return f;
  }
  static TZqCellFormat BottomLine(TZqCellFormat f) {
    f.Bottom.Style = TZqBorderStyle::Thin;
    return f;
  }
  static TZqCellFormat Shaded(TZqCellFormat f) {
    f.Fill = TZqFillPattern::Solid;
    f.FillColor = TZqXlsColor::Theme(0, CURRENCY_TINT_15);
    return f;
  }

  // The number returned is what cells, rows and columns refer to, so a format changed afterwards
  // has to be registered again.
  int operator()(const TZqCellFormat& f) { return m_Xls.AddFormat(f); }

 private:
  TZqWorkbook& m_Xls;
};

// Without a text only the format is set, which gives empty cells their border or fill.
void Put(TZqSheet& s, int nRow, int nCol, int nFormat, const char* szText = nullptr) {
  s.SetCellFormat(nRow, nCol, nFormat);
  if (szText) s.SetText(nRow, nCol, szText);
}

// Both ends are included: 1, 2, 1, COL_E covers B1 to E1.
void PutRange(TZqSheet& s, int nRow1, int nCol1, int nRow2, int nCol2, int nFormat) {
  for (int r = nRow1; r <= nRow2; ++r)
    for (int c = nCol1; c <= nCol2; ++c) Put(s, r, c, nFormat);
}

// Sheets, settings, columns, rows 1 to 8 and the page: what both templates share.
TZqSheet& BuildCommon(TZqWorkbook& Xls, bool bDetail) {
  TFormats F(Xls);
  // This reference is used after two more AddSheet calls and is returned to the caller, so the
  // workbook must keep a sheet in place when others are added.
  TZqSheet& s = Xls.AddSheet("Blad1");
  Xls.AddSheet("Blad2");
  Xls.AddSheet("Blad3");
  Xls.SetActiveSheet(1);
  // The last row is the second total row: PutTotals starts at 24 in the detail template and at 18
  // in the standard one, and fills two rows. Move the totals and this has to move too.
  s.SetPrintArea(TZqRange{1, 1, bDetail ? 25 : 19, COL_L});
  TZqPageSetup& p = s.PageSetup();
  p.HeaderFooter.sOddFooter = "&CVerzoeke betaling binnen 14 dagen op bovenvermeld rekeningnummer.";
  p.dLeft = p.dRight = 0.708661417322835;
  p.dTop = p.dBottom = 0.748031496062992;
  p.dHeader = p.dFooter = 0.31496062992126;
  p.bFitToPage = true;
  p.nFitWidth = 1;
  // Zero leaves the height free: the sheet is fitted to one page wide and a long invoice runs on
  // over more pages.
  p.nFitHeight = 0;
  p.nScale = bDetail ? 89 : 87;
  p.nPaperSize = 9;
  p.bLandscape = false;
  p.nHorzDpi = 600;
  p.nVertDpi = 0;

  // Widths are given in 256ths: 1755 / 256.0 is about 6.86. With a plain 256 the division would be
  // whole and give 6.
  s.SetColWidth(4, 1755 / 256.0);
  s.SetColWidth(5, 585 / 256.0);
  s.SetColWidth(6, 1499 / 256.0);
  s.SetColWidth(7, 3108 / 256.0);
  s.SetColWidth(COL_I, (bDetail ? 1097 : 841) / 256.0);
  s.SetColWidth(COL_J, (bDetail ? 2413 : 2669) / 256.0);
  s.SetColWidth(COL_K, 2340 / 256.0);
  s.SetColWidth(COL_L, 2925 / 256.0);
  s.ColInfoRef(COL_J).nFormat = F(F.With(F.Currency(F.Base()), TZqHAlign::Right));
  s.ColInfoRef(COL_K).nFormat = F(F.With(F.Base(), TZqHAlign::Right));
  // Reuses the number J has just been given, so it must come after that line.
  s.ColInfoRef(COL_L).nFormat = s.ColInfo(COL_J).nFormat;

  s.SetDefaultRowHeight(15);
  for (int r = 1; r <= 5; ++r) {
    s.SetRowHeight(r, r == 5 ? 12 : 12.75);
    s.RowInfoRef(r).nFormat = F(F.C());
  }
  s.SetRowHeight(6, 15);
  s.SetRowHeight(7, 15);
  s.SetRowHeight(8, 18.75);
  // The font of H() without its left alignment, for cells of the row that get no format of their
  // own.
  s.RowInfoRef(8).nFormat = F([] {
    TZqCellFormat f;
    f.Font.dSize = 14;
    f.Font.bBold = true;
    return f;
  }());
  // Ranges read row, column, row, column, so this is A1 to E6. The company name in A1 fills the
  // block.
  s.AddMerge({1, COL_A, 6, COL_E});

  // Registered once here and used by number for the many cells below.
  const int a = F(F.A()), b = F(F.B()), c = F(F.C()), d = F(F.D()), e = F(F.E()), f = F(F.F()), g = F(F.G()),
            h = F(F.H());
  Put(s, 1, COL_A, a, "<Mijn.Bedrijfsnaam>");
  PutRange(s, 1, 2, 1, COL_E, a);
  PutRange(s, 2, COL_A, 5, COL_E, a);
  Put(s, 1, COL_F, b, "Adres");
  Put(s, 1, COL_G, b, ": <Mijn.Adresregel.1>");
  Put(s, 2, COL_F, b, "Plaats");
  Put(s, 2, COL_G, b, ": <Mijn.Adresregel.2>");
  Put(s, 3, COL_F, b, "E-Mail");
  Put(s, 3, COL_G, b, ": <Mijn.Email>");
  PutRange(s, 1, COL_H, 3, COL_I, c);
  PutRange(s, 4, COL_F, 5, COL_I, c);
  Put(s, 1, COL_J, d, "IBAN");
  Put(s, 2, COL_J, d, "Rek. naam");
  Put(s, 3, COL_J, d, "BTW-ID");
  Put(s, 4, COL_J, d, "KvK nr.");
  Put(s, 5, COL_J, d);
  // L gets a format but no text, which leaves room for a long value in K to run on to the right.
  PutRange(s, 1, COL_L, 5, COL_L, d);
  Put(s, 1, COL_K, b, ": <Mijn.IBAN>");
  Put(s, 2, COL_K, b, ": <Mijn.Bedrijfsnaam>");
  Put(s, 3, COL_K, b, ": <Mijn.BTW.Nr>");
  Put(s, 4, COL_K, b, ": <Mijn.KVK>");
  Put(s, 5, COL_K, b);
  // Row 6 closes the letterhead. Its cells keep the formats of their columns and gain only a
  // bottom border, so that the line runs unbroken from A to L.
  PutRange(s, 6, COL_A, 6, COL_E, F(F.BottomLine(F.A())));
  PutRange(s, 6, COL_F, 6, COL_I, F(F.BottomLine(F.Base())));
  Put(s, 6, COL_J, F(F.BottomLine(F.E())));
  Put(s, 6, COL_L, F(F.BottomLine(F.E())));
  Put(s, 6, COL_K, F(F.BottomLine(F.F())));
  // Works on a copy, so the format registered as a above stays at 20 points.
  TZqCellFormat Big = F.A();
  Big.Font.dSize = 24;
  Big.HAlign = TZqHAlign::General;
  PutRange(s, 7, COL_A, 7, COL_E, F(Big));
  Put(s, 7, COL_J, e);
  Put(s, 7, COL_L, e);
  Put(s, 7, COL_K, f);
  Put(s, 8, COL_A, h, "<Debiteur.InstellingOfNaam>");
  Put(s, 8, COL_J, h, "FACTUUR");
  Put(s, 8, COL_K, h);
  Put(s, 8, COL_L, F(F.Currency(F.H())));
  Put(s, 9, COL_A, f, "<Debiteur.TAV>");
  Put(s, 10, COL_A, f, "<Debiteur.Straat+Nr>");
  Put(s, 11, COL_A, f, "<Debiteur.Postcode+Plaats>");
  Put(s, 9, COL_J, e, "Nummer");
  Put(s, 10, COL_J, e, "Datum");
  Put(s, 11, COL_J, e, "Periode");
  Put(s, 12, COL_J, e);
  Put(s, 13, COL_J, e);
  PutRange(s, 9, COL_L, 13, COL_L, e);
  Put(s, 9, COL_K, g, ": <Fact.Nr>");
  Put(s, 10, COL_K, g, ": <Fact.Datum>");
  // The period takes two lines: "t/m" goes with the end date it belongs to.
  Put(s, 11, COL_K, g, ": <Fact.Per.Begin>");
  Put(s, 12, COL_K, g, "  t/m <Fact.Per.Eind>");
  Put(s, 13, COL_K, bDetail ? g : f);
  return s;
}

// The column headings (row 14 of the standard template).
void PutHeadings(TZqSheet& s, TFormats& F, int nRow) {
  Put(s, nRow, COL_A, F(F.With(F.I(), TZqHAlign::Left)), "Beschrijving");
  PutRange(s, nRow, COL_B, nRow, COL_I, F(F.With(F.I(), TZqHAlign::Left)));
  Put(s, nRow, COL_J, F(F.With(F.Currency(F.I()), TZqHAlign::Right)), "Tarief");
  Put(s, nRow, COL_K, F(F.With(F.I(), TZqHAlign::Center)), "Aantal");
  Put(s, nRow, COL_L, F(F.With(F.Currency(F.I()), TZqHAlign::Right)), "Totaal");
}

// A line row (row 15 of the standard template), optionally shaded.
void PutLineRow(TZqSheet& s, TFormats& F, int nRow, const char* szText, bool bShaded) {
  // Shading is added last, just before the format is registered, so a shaded row differs from a
  // plain one in its fill alone.
  auto Sh = [&](TZqCellFormat f) { return F(bShaded ? F.Shaded(f) : f); };
  Put(s, nRow, COL_A, Sh(F.With(F.J(), TZqHAlign::Left, true)), szText);
  PutRange(s, nRow, COL_B, nRow, COL_I, Sh(F.With(F.J(), TZqHAlign::Left, true)));
  // The escapes are the UTF-8 bytes of the euro sign. The space after them also ends the last
  // escape.
  Put(s, nRow, COL_J, Sh(F.With(F.Currency(F.J()), TZqHAlign::Right)), "\xE2\x82\xAC <Tarief.Incl>");
  Put(s, nRow, COL_K, Sh(F.With(F.J(), TZqHAlign::Center, true)), "<Aantal> <EH>");
  Put(s, nRow, COL_L, Sh(F.With(F.Currency(F.J()), TZqHAlign::Right)), "\xE2\x82\xAC <SubTot.Incl>");
}

// The closing line after the block (J16:L16 of the standard template).
void PutClosingCells(TZqSheet& s, TFormats& F, int nRow) {
  // J and L share this one format.
  int nMoney = F(F.With(F.Currency(F.J()), TZqHAlign::Right, true));
  Put(s, nRow, COL_J, nMoney);
  Put(s, nRow, COL_K, F(F.With(F.J(), TZqHAlign::Center, true)));
  Put(s, nRow, COL_L, nMoney);
}

// The two total rows (rows 18 and 19 of the standard template).
void PutTotals(TZqSheet& s, TFormats& F, int nRow) {
  TZqCellFormat Bold = F.Box(F.Base());
  Bold.Font.bBold = true;
  Put(s, nRow, COL_I, F(F.With(Bold, TZqHAlign::Left)), "Totaal inclusief BTW");
  Put(s, nRow, COL_J, F(F.With(F.Currency(Bold), TZqHAlign::Left)));
  Put(s, nRow, COL_K, F(F.With(Bold, TZqHAlign::Left)));
  Put(s, nRow, COL_L, F(F.With(F.Currency(Bold), TZqHAlign::Right)), "\xE2\x82\xAC <Totaal.Incl>");
  TZqCellFormat Box = F.Box(F.Base());
  Put(s, nRow + 1, COL_I, F(F.With(Box, TZqHAlign::Left)), "BTW <Fact.BTW.Pct>");
  Put(s, nRow + 1, COL_J, F(F.With(F.Currency(Box), TZqHAlign::Left)));
  Put(s, nRow + 1, COL_K, F(F.With(Box, TZqHAlign::Left)));
  Put(s, nRow + 1, COL_L, F(F.With(F.Currency(Box), TZqHAlign::Right)), "\xE2\x82\xAC <Totaal.BTW>");
  s.AddMerge({nRow, COL_I, nRow, COL_K});
  s.AddMerge({nRow + 1, COL_I, nRow + 1, COL_K});
}

}  // namespace

// The path is put together at each call, so DM must be set up before the first one.
std::string StandaardFactuurFile() { return (fs::path(DM->TemplatesDir()) / "Standaard_Factuur.xlsx").string(); }

std::string DetailFactuurFile() { return (fs::path(DM->TemplatesDir()) / "Detail_Factuur.xlsx").string(); }

void BuildStandaardFactuur(TZqWorkbook& Xls) {
  TZqSheet& s = BuildCommon(Xls, false);
  TFormats F(Xls);
  // The text of row 15 has three lines, and 46.5 just holds three of the default height of 15.
  s.SetRowHeight(15, 46.5);
  TZqCellFormat Wrap;
  Wrap.bWrap = true;
  s.RowInfoRef(15).nFormat = F(Wrap);
  s.RowInfoRef(16).nFormat = F(Wrap);
  s.AddMerge({14, COL_A, 14, COL_I});
  s.AddMerge({15, COL_A, 15, COL_I});
  s.AddMerge({16, COL_A, 16, COL_I});
  PutHeadings(s, F, 14);
  // The line breaks in the text show because PutLineRow asks for a wrapping format.
  PutLineRow(s, F, 15,
             "<LIJST><Client.Naam>\nBeschikking <BeschikNr>, Toewijzing <ToewijsNr>, Zorgcode <Prod.Code>\n"
             "Zorg geleverd van <Zorg.Eerste> t/m <Zorg.Laatste>",
             false);
  PutRange(s, 16, COL_A, 16, COL_I, F(F.With(F.J(), TZqHAlign::Left, true)));
  PutClosingCells(s, F, 16);
  PutTotals(s, F, 18);
  s.SetSelection(11, 14);
}

// Below the common part come the client's band and details (14 to 18), the headings (19), a shaded
// line row (20), a plain detail row (21), the closing row (22) and the totals (24 and 25).
void BuildDetailFactuur(TZqWorkbook& Xls) {
  TZqSheet& s = BuildCommon(Xls, true);
  TFormats F(Xls);
  TZqCellFormat Wrap;
  Wrap.bWrap = true;
  s.SetRowHeight(20, 15);
  s.SetRowHeight(21, 15);
  for (int r : {20, 21, 22}) s.RowInfoRef(r).nFormat = F(Wrap);
  for (const TZqRange& r : {TZqRange{14, COL_A, 14, COL_L}, TZqRange{19, COL_A, 19, COL_I}, TZqRange{20, COL_A, 20, COL_I},
                            TZqRange{21, COL_A, 21, COL_I}, TZqRange{22, COL_A, 22, COL_I}})
    s.AddMerge(r);

  TZqCellFormat Band = F.With(F.Band(), TZqHAlign::Left);
  TZqCellFormat First = Band;
  // Only the first cell of the band has a left border.
  First.Left.Style = TZqBorderStyle::Thin;
  Put(s, 14, COL_A, F(First), "Betreft cli\xC3\xABnt");
  PutRange(s, 14, COL_B, 14, COL_L, F(Band));
  // Comes after the range above on purpose: the later format replaces the plain band in J, and the
  // next line does so in L.
  Put(s, 14, COL_J, F(F.Currency(Band)));
  Put(s, 14, COL_L, F(F.Currency(Band)));
  s.SetText(15, COL_A, "BSN");
  s.SetText(15, COL_B, ": <Client.BSN>");
  s.SetText(16, COL_A, "Naam");
  s.SetText(16, COL_B, ": <Client.Naam>");
  s.SetText(17, COL_A, "Adres");
  s.SetText(17, COL_B, ": <Client.Straat+Nr>, <Client.Postcode+Plaats>");
  const int e = F(F.E()), g = F(F.G());
  PutRange(s, 15, COL_J, 18, COL_J, e);
  PutRange(s, 15, COL_L, 18, COL_L, e);
  PutRange(s, 15, COL_K, 17, COL_K, g);
  Put(s, 18, COL_K, F(F.F()));
  PutHeadings(s, F, 19);
  PutLineRow(s, F, 20, "<LIJST>Beschikking <BeschikNr>, Toewijzing <ToewijsNr>, Zorgcode <Prod.Code>", true);
  PutLineRow(s, F, 21, "<DETAILS>     Datum <Werk.Datum>", false);
  TZqCellFormat Edge;
  Edge.Top.Style = Edge.Bottom.Style = TZqBorderStyle::Thin;
  Edge.HAlign = TZqHAlign::Left;
  Edge.VAlign = TZqVAlign::Top;
  Edge.bWrap = true;
  TZqCellFormat EdgeLeft = Edge, EdgeRight = Edge;
  EdgeLeft.Left.Style = TZqBorderStyle::Thin;
  EdgeRight.Right.Style = TZqBorderStyle::Thin;
  Put(s, 22, COL_A, F(EdgeLeft));
  PutRange(s, 22, COL_B, 22, COL_H, F(Edge));
  Put(s, 22, COL_I, F(EdgeRight));
  PutClosingCells(s, F, 22);
  PutTotals(s, F, 24);
  s.SetSelection(9, 7);
}

// True means that a template stands at sFile in the end, made now or already there. The caller
// chooses the layout by passing its Build function.
bool CreateFactuurTemplate(const std::string& sFile, bool bOverwrite, void (*Build)(TZqWorkbook&)) {
  std::error_code ec;
  ZqCreateOwnerDirs(fs::path(sFile).parent_path().string());  // a failure shows when saving
  ZqRemoveStaleTempFiles(fs::path(sFile).parent_path().string());  // of a stopped write
  if (fs::is_regular_file(sFile, ec)) {
    // An existing template is left as it is, so changes made to it by hand survive unless
    // overwriting is asked for.
    if (!bOverwrite) return true;
    ForceDeleteFile(sFile);
  }
  TZqWorkbook Xls;
  Build(Xls);
  ZqWriteAs(sFile, [&] { ZqSaveXlsx(Xls, sFile); });
  // The answer comes from the disk; with ec a path that cannot be examined gives false instead of
  // an exception.
  return fs::is_regular_file(sFile, ec);
}

bool CreateStandaardFactuurTemplate(bool bOverwrite) {
  return CreateFactuurTemplate(StandaardFactuurFile(), bOverwrite, BuildStandaardFactuur);
}

bool CreateDetailFactuurTemplate(bool bOverwrite) {
  return CreateFactuurTemplate(DetailFactuurFile(), bOverwrite, BuildDetailFactuur);
}
