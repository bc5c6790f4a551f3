// Claim messages filled into the invoice templates: which template, the codes of the
// invoice, its lines and their work dates, the row copies, the template checks and the file.
#include "claims/InvoicePrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/ZQLogUtils.h"
#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "platform/workbook/ZqXlsWriter.h"
#include "support/DeclareHostFake.h"
#include "support/InvoiceFixture.h"
#include "support/RecordingSheetRenderer.h"
#include "templates/XOTemplates.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The trailing space belongs to it, so amounts are appended directly: kEuro + "60,00".
const std::string kEuro = "\xE2\x82\xAC ";

// Fills and prints messages against the fixture's database and reads the resulting cells. Text(s,
// row, column) counts from 1, so row 8, column 13 is the cell that the filler reports as M8.
class InvoicePrintTest : public TInvoiceFixture {
 protected:
  TTraj Main() const { return {m_nProd, m_nActPeriod}; }
  // The template at sFile as built, changed by Edit, saved over it.
  static void EditTemplate(const std::string& sFile, void (*Build)(TZqWorkbook&),
                           const std::function<void(TZqSheet&)>& Edit) {
    // The templates folder does not exist until a template is first needed, so it is created
    // before the file is saved into it.
    fs::create_directories(fs::path(sFile).parent_path());
    TZqWorkbook Xls;
    // Starts from the built template every time, so edits of an earlier call to the same file do
    // not add up. Because the file then exists, filling uses it instead of building one.
    Build(Xls);
    Edit(Xls.Sheet(1));
    ZqSaveXlsx(Xls, sFile);
  }
  // A message of three lines on trajectories of their own.
  int32_t MsgWithThreeLines(const std::string& sNr) {
    // Three lines repeat the single list row twice more, so everything below the list moves down
    // by two rows.
    const int32_t nMsg = Msg(sNr);
    Line(nMsg, Main(), 10, 60000);
    Line(nMsg, Traj(5002, "02A02"), 2, 12000);
    Line(nMsg, Traj(5003, "02A03"), 1, 6000);
    return nMsg;
  }
  std::string StandardFile() const { return (fs::path(m_Dm->TemplatesDir()) / "Standaard_Factuur.xlsx").string(); }
  std::string DetailFile() const { return (fs::path(m_Dm->TemplatesDir()) / "Detail_Factuur.xlsx").string(); }

  // Records what is rendered: Books holds a workbook for each rendering and Decimal its decimal
  // separator. An empty Books proves that a print stopped before rendering.
  TRecordingSheetRenderer m_Pdf;
};

TEST_F(InvoicePrintTest, MunicipalitiesGetTheStandardTemplateCompaniesAndPersonsTheDetailedOne) {
  const int32_t nMsg = Msg("20240001");
  Line(nMsg, Main(), 10, 60000);
  // Makes sure that the templates checked below were built by Fill and were not there before.
  ASSERT_FALSE(fs::exists(m_Dm->TemplatesDir()));
  const struct {
    int32_t nType;
    const char* sFile;
  } Cases[] = {{0, "Standaard_Factuur.xlsx"}, {1, "Detail_Factuur.xlsx"}, {2, "Detail_Factuur.xlsx"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.nType);
    // The debtor's type alone decides the template; the message stays the same through all cases.
    SetDebtor(C.nType);
    const TFilledInvoice Inv = Fill(nMsg);
    EXPECT_EQ(fs::path(Inv.sTemplate).filename(), C.sFile);
    EXPECT_TRUE(fs::is_regular_file(Inv.sTemplate));  // built when missing
    // Only the detailed template has this heading, so it shows that the sheet really comes from
    // the expected file and not just that the file name matches.
    EXPECT_EQ(SheetHolds(Sheet(Inv), "Betreft cli\xC3\xABnt"), C.nType != 0);
  }
  EXPECT_EQ(Fill(nMsg).sInvNbr, "20240001");
}

TEST_F(InvoicePrintTest, InvoiceLevelCodesFillTheHeader) {
  const int32_t nMsg = Msg("2024.0007");
  Line(nMsg, Main(), 10, 60000);
  const TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& s = Sheet(Inv);
  // The leading ": " in many cells is text of the template around the code, so these checks also
  // show that a code is replaced within its cell without touching the rest.
  EXPECT_EQ(Text(s, 1, 1), "Zorg BV");
  EXPECT_EQ(Text(s, 1, 7), ": Kerkstraat 7");
  EXPECT_EQ(Text(s, 2, 7), ": 1234 AB  Testdorp");
  EXPECT_EQ(Text(s, 3, 7), ": info@zorg.nl");
  EXPECT_EQ(Text(s, 1, 11), ": NL91ABNA0417164300");
  EXPECT_EQ(Text(s, 3, 11), ": Vrijgesteld van BTW");  // no own VAT number
  EXPECT_EQ(Text(s, 4, 11), ": 87654321");
  EXPECT_EQ(Text(s, 8, 1), "Gemeente Testdorp");
  EXPECT_EQ(Text(s, 9, 1), "");  // no contact
  EXPECT_EQ(Text(s, 10, 1), "Raadhuisplein 1");
  EXPECT_EQ(Text(s, 11, 1), "9999 ZZ Testdorp");
  EXPECT_EQ(Text(s, 9, 11), ": 2024.0007");
  EXPECT_EQ(Text(s, 10, 11), ": 05-02-2024");
  EXPECT_EQ(Text(s, 11, 11), ": 01-01-2024");
  EXPECT_EQ(Text(s, 12, 11), "  t/m 31-01-2024");

  // The sender's details are read at each fill: the same message now shows the number where the
  // exemption text stood.
  m_Me.sVatNbr = "NL001234567B01";
  EXPECT_EQ(Text(Sheet(Fill(nMsg)), 3, 11), ": NL001234567B01");
}

TEST_F(InvoicePrintTest, AddresseeLineFollowsDebtorTypeAndSalutation) {
  const int32_t nMsg = Msg("1");
  Line(nMsg, Main(), 10, 60000);
  // Salutation 2 gives "Mevrouw", 1 "De heer" and 0 nothing, and an initial gets its dot. The line
  // is empty for type 2 even with a contact, and for any salutation without a contact name.
  const struct {
    int32_t nType, nAanhef;
    const char *sInitials, *sPrefix, *sContact, *sLine;
  } Cases[] = {
      {0, 2, "A", "", "Jansen", "T.a.v. Mevrouw A. Jansen"},
      {1, 1, "P", "de", "Boer", "T.a.v. De heer P. de Boer"},
      {1, 0, "", "", "Boer", "T.a.v. Boer"},
      {2, 2, "A", "", "Jansen", ""},  // a person is the addressee himself
      {0, 2, "", "", "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sLine);
    SetDebtor(C.nType, C.nAanhef, C.sInitials, C.sPrefix, C.sContact);
    const TFilledInvoice Inv = Fill(nMsg);
    // The detailed template has the same addressee cell.
    EXPECT_EQ(Text(Sheet(Inv), 9, 1), C.sLine);
  }
}

TEST_F(InvoicePrintTest, StandardInvoiceRepeatsTheListRowPerLine) {
  // Codes of another position have no value there and are emptied: an invoice code in the
  // list row, a line code and a mistyped one in the header. A "<" of ordinary text stays.
  EditTemplate(StandardFile(), BuildStandaardFactuur, [](TZqSheet& s) {
    // Row 15 is the row with the list marker, so this text is copied for each line. Column 13 is
    // free in the template.
    s.SetText(15, 13, "<Fact.Nr> <Prod.Omschrijving>");
    s.SetText(8, 13, "<Aantal> <Fact.Nr><Fact.Nummer>");
    s.SetText(8, 14, "betalen < 14 dagen, <>");
  });
  const int32_t nMsg = Msg("F7");
  Line(nMsg, Main(), 10, 60000);
  const TTraj Second = Traj(5002, "02A02");
  Line(nMsg, Second, 2, 12000);
  // A number never given prints as nothing, never as "0".
  const TTraj Third = Traj(0, "ZZZ99");
  // Gives the third trajectory a decision number, which the other two lack. Its text below
  // therefore has 7003 after "Beschikking" and nothing after "Toewijzing".
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FBES_NR = 7003 WHERE FID = %d", Third.nProd));
  Line(nMsg, Third, 1, 6000);
  TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& s = Sheet(Inv);
  // An emptied code takes its separator along, as every code of the template does.
  const char* aNumbers[] = {"Beschikking Toewijzing 5001, Zorgcode 02A01", "Beschikking Toewijzing 5002, Zorgcode 02A02",
                            "Beschikking 7003, Toewijzing Zorgcode ZZZ99"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The first line takes the marker row 15 itself, and the other two follow directly below it.
    const int r = 15 + i;
    EXPECT_EQ(Text(s, r, 1), Format("Jan de Vries\n%s\nZorg geleverd van 01-01-2024 t/m 31-01-2024", aNumbers[i]));
    EXPECT_EQ(Text(s, r, 10), kEuro + "60,00");
    EXPECT_EQ(Text(s, r, 11), i == 0 ? "10 uur" : i == 1 ? "2 uur" : "1 uur");
    EXPECT_EQ(Text(s, r, 12), kEuro + (i == 0 ? "600,00" : i == 1 ? "120,00" : "60,00"));
    EXPECT_EQ(s.RowHeight(r), s.RowHeight(15));  // the copies keep the row's height
    // Merged cells must be repeated as well, or the copies would look different from the first
    // line.
    EXPECT_NE(s.MergeAt(r, 5), nullptr);
  }
  EXPECT_EQ(Text(s, 15, 13).find("<"), std::string::npos);
  EXPECT_EQ(Text(s, 17, 13), " ZZZ99");  // an unlisted code is its own name
  // The space typed between the codes is ordinary text and stays: "<Aantal>
  // <Fact.Nr><Fact.Nummer>" becomes " F7".
  EXPECT_EQ(Text(s, 8, 13), " F7");
  EXPECT_EQ(Text(s, 8, 14), "betalen < 14 dagen, <>");
  // The emptied codes are reported with their cell in the filled sheet, so the one in the list row
  // appears once for each of its three copies.
  EXPECT_EQ(Inv.Emptied, (std::vector<std::string>{"<Aantal> (M8)", "<Fact.Nummer> (M8)", "<Fact.Nr> (M15)",
                                                     "<Fact.Nr> (M16)", "<Fact.Nr> (M17)"}));
  EXPECT_EQ(RowText(s, 18), "");  // the template's empty row below the list
  // 600 + 120 + 60 = 780. The total stands on row 18 for a single line and moves to row 20 for
  // three.
  EXPECT_EQ(RowText(s, 20), "Totaal inclusief BTW | " + kEuro + "780,00");
  EXPECT_EQ(RowText(s, 21), "BTW 0% | " + kEuro + "0,00");
  ASSERT_TRUE(s.PrintArea());
  // The print area grows with the inserted rows; otherwise the last rows would be cut off on
  // paper.
  EXPECT_EQ(s.PrintArea()->nRow2, 21);

  // A claim message shows only its approved lines; an invoice message shows all.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FIS_INVOICE = 0 WHERE FMSG = %d", nMsg));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FDC_IS_OK = 0 WHERE FMSG = %d AND FPROD <> %d", nMsg,
                           Second.nProd));
  Inv = Fill(nMsg);
  const TZqSheet& c = Sheet(Inv);
  EXPECT_NE(Text(c, 15, 1).find("Toewijzing 5002"), std::string::npos);
  EXPECT_EQ(RowText(c, 18), "Totaal inclusief BTW | " + kEuro + "120,00");
}

TEST_F(InvoicePrintTest, DetailedInvoiceListsTheWorkDatesUnderEachLine) {
  SetDebtor(1);
  const int32_t nMsg = Msg("D1");
  const TTraj T[] = {Main(), Traj(5002), Traj(5003)};
  for (int i = 0; i < 3; ++i) {
    // Two consecutive days for each trajectory, of 1.5, 2.5 and 3.5 hours. Together they give the
    // 3, 5 and 7 hours of the lines added next, so lines and work dates agree.
    AddHours(T[i].nProd, m_nDc, 1.5 + i, 2, m_nDcFirst + 10 * i);
    Line(nMsg, T[i], 3 + 2 * i, 6000 * (3 + 2 * i));
  }
  const TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& s = Sheet(Inv);
  EXPECT_EQ(Text(s, 15, 2), ": 123456782");
  EXPECT_EQ(Text(s, 16, 2), ": Jan de Vries");
  EXPECT_EQ(Text(s, 17, 2), ": Dorpsstraat 12a, 1234 AB Testdorp");
  const char* sVol[] = {"1,50", "2,50", "3,50"};
  const char* sSub[] = {"90,00", "150,00", "210,00"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each line takes three rows, its own and two work dates, so the lines start on rows 20, 23
    // and 26.
    const int r = 20 + 3 * i;
    EXPECT_EQ(Text(s, r, 1), Format("Beschikking Toewijzing %d, Zorgcode 02A01", 5001 + i));
    EXPECT_EQ(Text(s, r, 11), Format("%d uur", 3 + 2 * i));
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(Text(s, r + 1 + j, 1), "     Datum " + ZqDateToStr(m_nDcFirst + 10 * i + j, dfDMY));
      EXPECT_EQ(Text(s, r + 1 + j, 10), kEuro + "60,00");
      EXPECT_EQ(Text(s, r + 1 + j, 11), std::string(sVol[i]) + " uur");
      EXPECT_EQ(Text(s, r + 1 + j, 12), kEuro + sSub[i]);
    }
  }
  EXPECT_EQ(RowText(s, 29), "");  // the template's closing row
  EXPECT_EQ(RowText(s, 31), "Totaal inclusief BTW | " + kEuro + "900,00");
  // In the template the list and detail rows take two rows. Filled they take nine, so the print
  // area's last row moves from 25 to 32.
  EXPECT_EQ(s.PrintArea()->nRow2, 25 + 7);
}

TEST_F(InvoicePrintTest, CreditLineGetsOneNotApplicableDetailRow) {
  SetDebtor(1);
  const int32_t nEarlier = Msg("F-2023-9");
  // The line that is credited later. Its reference leads from the credit to the invoice number
  // F-2023-9 shown in the detail row.
  const int32_t nDebitRef = Line(nEarlier, Main(), 10, 60000);
  const int32_t nMsg = Msg("F-2024-1");
  AddHours(m_nProd, m_nDc, 2, 1);
  Line(nMsg, Main(), 2, 12000);
  // The volume is given as 10 and only the amount is negative. The invoice shows "-10 uur", so the
  // volume takes its sign from the amount.
  Line(nMsg, Main(), 10, -60000, 0, true, nDebitRef);
  const TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& s = Sheet(Inv);
  EXPECT_EQ(Text(s, 21, 1), "     Datum " + ZqDateToStr(m_nDcFirst, dfDMY));
  EXPECT_EQ(Text(s, 22, 12), kEuro + "-600,00");
  EXPECT_EQ(Text(s, 22, 11), "-10 uur");
  // The hours of the period are listed under the debit line only. The credit gets this one row,
  // which names the invoice it takes back.
  EXPECT_EQ(RowText(s, 23), "     Datum n.v.t (CREDIT voor prestatie uit factuur F-2023-9) | " + kEuro + "n.v.t. | " +
                                "n.v.t.  | " + kEuro + "n.v.t.");
  // The 120 of the new line less the 600 of the credit.
  EXPECT_EQ(Text(s, 26, 12), kEuro + "-480,00");

  // The standard template has no work-date rows, also not for a credit.
  SetDebtor(0);
  const TFilledInvoice Std = Fill(nMsg);
  EXPECT_FALSE(SheetHolds(Sheet(Std), "CREDIT"));
  EXPECT_EQ(Text(Sheet(Std), 16, 12), kEuro + "-600,00");

  // The credited line's message is needed.
  SetDebtor(1);
  // Without the credited line the number of its invoice cannot be found, and filling fails instead
  // of leaving the reference out.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM MSG_PROD_303_LINE WHERE FLINE_REF = %d", nDebitRef));
  EXPECT_NE(ErrorOf([&] { Fill(nMsg); }), "");
}

TEST_F(InvoicePrintTest, VatPercentageIsTheWeightedRateWithAtMostTwoDecimals) {
  const struct {
    // The last case mixes two rates: 2190 cents of VAT over 11000 cents excluding VAT is 19.909
    // percent, shown as 19,91%. Whole percentages are shown without decimals.
    std::vector<std::pair<int32_t, int32_t>> Lines;  // total and VAT in cents
    const char *sPct, *sIncl, *sVat;
  } Cases[] = {
      {{{12100, 2100}}, "21%", "121,00", "21,00"},
      {{{1090, 90}}, "9%", "10,90", "0,90"},
      {{{1000, 0}}, "0%", "10,00", "0,00"},
      {{{12100, 2100}, {1090, 90}}, "19,91%", "131,90", "21,90"},
  };
  int n = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sPct);
    const int32_t nMsg = Msg(std::to_string(++n));
    for (size_t i = 0; i < C.Lines.size(); ++i)
      Line(nMsg, i == 0 ? Main() : Traj(6000 + n), 1, C.Lines[i].first, C.Lines[i].second);
    const TFilledInvoice Inv = Fill(nMsg);
    const TZqSheet& s = Sheet(Inv);
    // The totals move down one row per extra line: row 18 for one line, row 19 for two.
    const int r = 17 + static_cast<int>(C.Lines.size());
    EXPECT_EQ(RowText(s, r), "Totaal inclusief BTW | " + kEuro + C.sIncl);
    EXPECT_EQ(RowText(s, r + 1), std::string("BTW ") + C.sPct + " | " + kEuro + C.sVat);
  }
}

TEST_F(InvoicePrintTest, PerUnitVatAndTariffExcludingVatRoundHalfAwayFromZero) {
  EditTemplate(StandardFile(), BuildStandaardFactuur,
               [](TZqSheet& s) { s.SetText(15, 13, "<Tarief.BTW>|<Tarief.Excl>"); });
  // Two units with 101 cents of VAT have 50.5 cents each, shown as 0,51. The tariff without VAT is
  // the 60,00 less that rounded amount, 59,49; rounding 59.495 by itself would give 59,50. So the
  // two parts always add up to the tariff in these cases.
  const struct {
    int32_t nVol, nVat;  // at 60 euro per unit
    const char* sShown;
  } Cases[] = {
      {2, 101, "0,51|59,49"},  // 50.5 cents
      {3, 200, "0,67|59,33"},  // 66.67 cents
      {4, 202, "0,51|59,49"},  // 50.5 cents
  };
  int n = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sShown);
    const int32_t nMsg = Msg("R" + std::to_string(++n));
    Line(nMsg, Main(), C.nVol, C.nVol * 6000, C.nVat);
    EXPECT_EQ(Text(Sheet(Fill(nMsg)), 15, 13), C.sShown);
  }
}

TEST_F(InvoicePrintTest, ATemplatesOwnFormulasFollowTheInsertedLinesAndShowTheirResult) {
  // A user's sum beside the totals, over a helper number in the row of the list.
  EditTemplate(StandardFile(), BuildStandaardFactuur, [](TZqSheet& s) {
    // N15 lies in the row that is repeated, so every line gets a copy of the 2. N20 and the
    // formula in M20 stand beside the totals and move down with them.
    s.SetNumber(15, 14, 2);
    s.SetNumber(20, 14, 5);
    s.SetFormula(20, 13, "N20*2+SUM(N15:N18)");
  });
  const TFilledInvoice Inv = Fill(MsgWithThreeLines("F9"));
  // Two inserted rows bring M20 to M22. They fall inside the range N15:N18, which therefore grows
  // to N15:N20, while the single reference N20 moves to N22.
  const TZqCell* p = Sheet(Inv).Cell(22, 13);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sFormula, "N22*2+SUM(N15:N20)");
  EXPECT_EQ(p->ResultKind, TZqCellKind::Number);
  EXPECT_DOUBLE_EQ(p->dNumber, 16);  // 5 * 2 and the helper 2 of each of the three lines
}

TEST_F(InvoicePrintTest, ASumOverLinesThatCannotBeComputedKeepsItsTemplateResultAndIsLogged) {
  // Arithmetic on a text in the list row, summed beside the totals: each copy of the line
  // holds the template's result 40, which the sum must not add up.
  EditTemplate(StandardFile(), BuildStandaardFactuur, [](TZqSheet& s) {
    s.SetText(15, 14, "tekst");
    s.SetFormula(15, 15, "N15*2");
    s.SetFormula(20, 15, "SUM(O15:O18)");
    // Gives both formulas a stored result, as a spreadsheet program saves one with the file. That
    // is the value to fall back on.
    for (int r : {15, 20}) {
      s.Cell(r, 15)->ResultKind = TZqCellKind::Number;
      s.Cell(r, 15)->dNumber = 40;
    }
  });
  const std::string sLogDir = (m_TempDir.Path() / "Logs").string();
  // The log has to be open before the fill, which writes the message looked for below.
  InitLog(sLogDir, "Tovenlark", llDebug);
  const TFilledInvoice Inv = Fill(MsgWithThreeLines("F10"));
  const TZqCell* p = Sheet(Inv).Cell(22, 15);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sFormula, "SUM(O15:O20)");
  // Adding up the three copies would give 120. The sum keeps 40 because the cells it depends on
  // could not be computed either.
  EXPECT_DOUBLE_EQ(p->dNumber, 40);
  std::string sLog;
  // Reads every file in the folder, so the test does not depend on how the log file is named.
  for (const auto& E : fs::directory_iterator(sLogDir)) {
    std::ifstream f(E.path(), std::ios::binary);
    sLog += std::string(std::istreambuf_iterator<char>(f), {});
  }
  EXPECT_NE(sLog.find("Factuur F10: formules niet berekend, het resultaat uit het sjabloon blijft: O15, O16, O17, O22"),
            std::string::npos)
      << sLog;
}

TEST_F(InvoicePrintTest, ClaimWithoutGrantedLinesIsRefusedAndNothingIsWritten) {
  // A claim and not an invoice message: the two get different texts, since a claim may still be
  // granted while an invoice without lines stays empty.
  const int32_t nClaim = Msg("D-1", false);
  Line(nClaim, Main(), 10, 60000, 0, false);  // not granted (yet): not printed
  const int32_t nEmpty = Msg("F-9");
  const struct {
    int32_t nMsg;
    std::string sText;
  } Cases[] = {
      {nClaim, "Declaratie D-1 heeft nog geen toegekende regels, zodat er (nog) geen factuur geprint kan worden."},
      {nEmpty, "Factuur F-9 heeft geen regels, zodat er geen factuur geprint kan worden."},
  };
  // Both templates are tried, so the refusal does not depend on the kind of debtor.
  for (int32_t nType : {0, 1})
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.sText);
      SetDebtor(nType);
      try {
        PrintInvoicePdf(*m_Dm, C.nMsg, m_Me);
        ADD_FAILURE() << "printed";
      } catch (const EZqError& E) {
        EXPECT_EQ(E.what(), C.sText);
        // The help context marks this as a warning to the user, so it is checked beside the text.
        EXPECT_EQ(E.HelpContext(), HC_WARNING);
      }
    }
  EXPECT_TRUE(m_Pdf.Books.empty());
  EXPECT_FALSE(fs::exists(Reports() / "Factuur D-1.pdf"));
  EXPECT_FALSE(fs::exists(Reports() / "Factuur F-9.pdf"));
}

TEST_F(InvoicePrintTest, TemplateWithoutItsMarkersFailsBeforeAnyPdf) {
  const int32_t nMsg = Msg("X1");
  Line(nMsg, Main(), 10, 60000);
  // Each case spoils a freshly built template in one way. The last one shows that a marker is
  // recognised in lower case too, and that the standard template, which needs no detail row, is
  // still checked for a misplaced one.
  const struct {
    int32_t nType;
    void (*Build)(TZqWorkbook&);
    std::function<void(TZqSheet&)> Edit;
    std::string sMsg;
  } Cases[] = {
      {0, BuildStandaardFactuur, [](TZqSheet& s) { s.SetText(15, 1, "<Client.Naam>"); },
       "De factuur sjabloon %s moet code <Lijst> bevatten op de regel waar alle prestaties ingevoegd worden."},
      {1, BuildDetailFactuur, [](TZqSheet& s) { s.SetText(21, 1, "Datum <Werk.Datum>"); },
       "De factuur sjabloon %s moet code <Details> bevatten op de regel waar alle de trajecten ingevoegd worden."},
      {1, BuildDetailFactuur,
       [](TZqSheet& s) {
         // Moves the detail marker one row too far, from row 21 to 22, while the list marker stays
         // on row 20. The text is copied before its old cell is emptied.
         s.SetText(22, 1, Text(s, 21, 1));
         s.SetText(21, 1, "");
       },
       "In de factuur sjabloon %s moet code <Details> op de eerstvolgende regel met code <Lijst> staan."},
      // Also a standard template with a misplaced detail row.
      {0, BuildStandaardFactuur, [](TZqSheet& s) { s.SetText(17, 3, "<details>"); },
       "In de factuur sjabloon %s moet code <Details> op de eerstvolgende regel met code <Lijst> staan."},
  };
  for (const auto& C : Cases) {
    SetDebtor(C.nType);
    const std::string sFile = C.nType ? DetailFile() : StandardFile();
    EditTemplate(sFile, C.Build, C.Edit);
    SCOPED_TRACE(C.sMsg);
    try {
      PrintInvoicePdf(*m_Dm, nMsg, m_Me);
      ADD_FAILURE() << "no error";
    } catch (const EZqError& E) {
      // The message names the full path, so the user knows which template to correct.
      EXPECT_EQ(E.what(), Format(C.sMsg, sFile));
      EXPECT_EQ(E.HelpContext(), 101);
    }
    EXPECT_TRUE(m_Pdf.Books.empty());
    EXPECT_FALSE(fs::exists(Reports() / "Factuur X1.pdf"));
  }
}

TEST_F(InvoicePrintTest, MessageWithoutClaimIsNotPrinted) {
  const int32_t nMsg = Msg("X2");
  // Removes only the claim part of the message; the message itself remains.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
  EXPECT_EQ(ErrorOf([&] { PrintInvoicePdf(*m_Dm, nMsg, m_Me); }),
            Format("Er is geen factuur/declaratie ingediend van bericht met interne ID %d, zodat geen factuur geprint "
                   "kan worden!",
                   nMsg));
  // The claim is looked up before any template, so not even the folder was created.
  EXPECT_FALSE(fs::exists(m_Dm->TemplatesDir()));
}

// The print steps in the status line before the invoice is filled and before it is rendered;
// a print that fails leaves no step standing.
TEST_F(InvoicePrintTest, PrintingStepsBeforeFillingAndRenderingAndAFailureClearsTheStep) {
  const int32_t nMsg = Msg("X3");
  Line(nMsg, Main(), 10, 60000);
  // Writes down each status call in order, with the number of books rendered at that moment. That
  // shows whether a step was announced before or after the work it stands for.
  struct THost : TScriptedDeclareHost {
    std::vector<std::string> Seen;
    const TRecordingSheetRenderer* pPdf = nullptr;
    void ShowStep(const std::string& s, int nDone, int nTotal) override {
      Seen.push_back(Format("%s %d/%d, %d rendered", s, nDone, nTotal, static_cast<int>(pPdf->Books.size())));
    }
    void ClearStatus() override { Seen.push_back("cleared"); }
    void ShowFeedback(const std::string&, const std::string& sEnd, int) override { Seen.push_back(sEnd); }
  } Host;
  // Must be set before printing, because ShowStep reads the count through it.
  Host.pPdf = &m_Pdf;
  Host.PrintInvoice(nMsg);
  EXPECT_EQ(Host.Seen, (std::vector<std::string>{"Factuur genereren... 0/2, 0 rendered",
                                                 "Factuur genereren... 1/2, 0 rendered", "Factuur is aangemaakt"}));
  ASSERT_EQ(m_Pdf.Books.size(), 1u);

  // Only the notes are cleared. The recorder still holds the book of the first print, which is why
  // the next step reads "1 rendered".
  Host.Seen.clear();
  m_Dm->DbExecSQL(FormatUS("DELETE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
  EXPECT_THROW(Host.PrintInvoice(nMsg), EZqError);
  // The failure comes after the first step: the status is cleared, no closing message appears, and
  // nothing more is rendered or opened.
  EXPECT_EQ(Host.Seen, (std::vector<std::string>{"Factuur genereren... 0/2, 1 rendered", "cleared"}));
  EXPECT_EQ(m_Pdf.Books.size(), 1u);
  EXPECT_EQ(Host.Opened.size(), 1u);
}

TEST_F(InvoicePrintTest, InvoiceNumberIsCleanedForTheFileNameInReports) {
  // Characters that a file name cannot hold, and control characters, are dropped and not replaced.
  // Dots stay, but without the slashes "../../etc/x" is the single name "....etcx" and no longer a
  // path.
  const struct {
    const char *sNr, *sFile;
  } Cases[] = {{"20240001", "Factuur 20240001.pdf"},
               {"2024/../01", "Factuur 2024..01.pdf"},
               {"../../etc/x", "Factuur ....etcx.pdf"},
               {"a\\b:c*?\"<>|", "Factuur abc.pdf"},
               {"x\ny\t", "Factuur xy.pdf"}};
  for (const auto& C : Cases) EXPECT_EQ(InvoicePdfFileName(C.sNr), C.sFile) << C.sNr;

  const int32_t nMsg = Msg("2024/03:..");
  Line(nMsg, Main(), 10, 60000);
  const std::string sFile = PrintInvoicePdf(*m_Dm, nMsg, m_Me);
  // The two dots that end the number and the one of the extension stand together: "202403.." and
  // ".pdf".
  EXPECT_EQ(sFile, (Reports() / "Factuur 202403...pdf").string());
  EXPECT_TRUE(fs::is_regular_file(sFile));
  // Printed again: the same file, replaced.
  EXPECT_EQ(PrintInvoicePdf(*m_Dm, nMsg, m_Me), sFile);
  int nFiles = 0;
  // Searches the subfolders as well, so a second print under another name or in another place
  // would be counted.
  for (const auto& e : fs::recursive_directory_iterator(Reports())) nFiles += e.path().extension() == ".pdf";
  EXPECT_EQ(nFiles, 1);
  // Two prints, two renderings, each with its decimal separator; the first is checked to be the
  // Dutch comma.
  ASSERT_EQ(m_Pdf.Decimal.size(), 2u);
  EXPECT_EQ(m_Pdf.Decimal[0], ',');
  // The template is not changed by filling it.
  TZqWorkbook Tpl;
  ZqLoadXlsx(StandardFile(), Tpl);
  EXPECT_EQ(Text(Tpl.Sheet(1), 9, 11), ": <Fact.Nr>");
}

TEST_F(InvoicePrintTest, EachWorkDateOnceUnderTheLineWhosePeriodHoldsIt) {
  SetDebtor(1);
  // A second tariff linked later over the same days: its price counts, once.
  const int32_t nLater = AddTariff(4, 7000);
  LinkTariff(m_nProd, nLater, m_nDcFirst + 5);
  // Starts on 16 January. The two lines of the same trajectory below differ by this period, so
  // their work dates must be divided at that day.
  const int32_t nSecondHalf = AddActivePeriod(m_nProd, m_nDcFirst + 15);
  AddHours(m_nProd, m_nDc, 1, 2, m_nDcFirst + 1);  // 2 and 3 January
  AddHours(m_nProd, m_nDc, 3, 1, m_nDcFirst + 19);  // 20 January
  const TTraj NoHours = Traj(5009);
  const int32_t nMsg = Msg("W1");
  // Holds 1 to 15 January and so gets the 2nd and 3rd, still at 60,00. The line after it gets the
  // 20th at the later price: 3 hours at 70,00 is 210,00.
  Line(nMsg, Main(), 2, 12000, 0, true, 0, m_nDcFirst, m_nDcFirst + 14);
  Line(nMsg, {m_nProd, nSecondHalf}, 3, 21000, 0, true, 0, m_nDcFirst + 15, m_nDcLast);
  Line(nMsg, NoHours, 1, 6000);
  const TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& s = Sheet(Inv);
  const std::vector<std::string> Expected = {
      "Beschikking Toewijzing 5001, Zorgcode 02A01 | " + kEuro + "60,00 | 2 uur | " + kEuro + "120,00",
      "     Datum 02-01-2024 | " + kEuro + "60,00 | 1 uur | " + kEuro + "60,00",
      "     Datum 03-01-2024 | " + kEuro + "60,00 | 1 uur | " + kEuro + "60,00",
      "Beschikking Toewijzing 5001, Zorgcode 02A01 | " + kEuro + "60,00 | 3 uur | " + kEuro + "210,00",
      "     Datum 20-01-2024 | " + kEuro + "70,00 | 3 uur | " + kEuro + "210,00",
      "Beschikking Toewijzing 5009, Zorgcode 02A01 | " + kEuro + "60,00 | 1 uur | " + kEuro + "60,00",
      "",  // no dates: no detail row, the emptied marker row follows
  };
  // The list starts at row 20 in the detailed template. The whole run of rows is compared, so a
  // date listed twice or under the wrong line shifts the rows after it and fails.
  for (size_t i = 0; i < Expected.size(); ++i) EXPECT_EQ(RowText(s, 20 + static_cast<int>(i)), Expected[i]) << i;
}

}  // namespace
