// Invoices drawn as PDF files by the program's renderer and read back with the poppler
// tools: the default templates and a user's own design written by another program.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "claims/InvoicePrint.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "support/DeclareHostFake.h"
#include "support/InvoiceFixture.h"
#include "support/QtAppFixture.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

// Adds the real PDF renderer to the invoice fixture. A test stores a message with its lines,
// prints it and searches the text that the poppler tools read back from the file.
class InvoicePrintPdfTest : public TInvoiceFixture {
 protected:
  void SetUp() override {
    // The Qt application has to exist before the renderer is used.
    EnsureQtApp();
    TInvoiceFixture::SetUp();
    // Only the address is registered, so the renderer must live as long as it is set.
    ZqSetSheetRenderer(&m_Renderer);
  }
  void TearDown() override {
    // Taken back before the test object and its renderer are destroyed; otherwise the global
    // pointer would dangle into the next test.
    ZqSetSheetRenderer(nullptr);
    TInvoiceFixture::TearDown();
  }
  static int Pages(const std::string& sFile) {
    // The match results point into this string, so it needs a name and must outlive them.
    const std::string sInfo = PdfInfo(sFile);
    std::smatch m;
    // Without a page count the result is -1, which matches no expected number and fails the test
    // instead of throwing.
    return std::regex_search(sInfo, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  // The text in reading order with every gap as one blank.
  static std::string Words(const std::string& sFile) { return SqueezeBlanks(PdfText(sFile)); }
  TTraj Main() const { return {m_nProd, m_nActPeriod}; }

  TZqPdfRenderer m_Renderer;
};

// The UTF-8 bytes of the euro sign followed by a blank, as amounts appear in the text read back.
const std::string kEuro = "\xE2\x82\xAC ";

TEST_F(InvoicePrintPdfTest, StandardInvoicePrintsItsLinesAndTotalsOnOnePage) {
  const int32_t nMsg = Msg("2024.0012");
  // Amounts are in cents and include VAT; the optional last one is the VAT within it. The lines
  // add up to 60000 + 12100 + 1090 = 73190, so € 731,90, with 2100 + 90 = 2190 VAT. The percentage
  // is taken over the amount without VAT: 2190 / 71000 = 3,08%.
  Line(nMsg, Main(), 10, 60000);
  Line(nMsg, Traj(5002), 2, 12100, 2100);
  Line(nMsg, Traj(5003), 1, 1090, 90);
  const std::string sFile = PrintInvoicePdf(*m_Dm, nMsg, m_Me);
  EXPECT_EQ(fs::path(sFile).filename(), "Factuur 2024.0012.pdf");
  EXPECT_EQ(Pages(sFile), 1);
  const std::string s = Words(sFile);
  for (const std::string& sPart :
       {std::string("Zorg BV"), std::string("FACTUUR"), std::string("Nummer : 2024.0012"),
        std::string("Gemeente Testdorp"), std::string("Raadhuisplein 1"), std::string("BTW-ID : Vrijgesteld van BTW"),
        std::string("Toewijzing 5001"), std::string("Toewijzing 5002"), std::string("Toewijzing 5003"),
        std::string("Zorg geleverd van 01-01-2024 t/m 31-01-2024"), kEuro + "600,00", kEuro + "121,00",
        std::string("Totaal inclusief BTW ") + kEuro + "731,90", std::string("BTW 3,08% ") + kEuro + "21,90",
        std::string("Verzoeke betaling binnen 14 dagen op bovenvermeld rekeningnummer.")})
    EXPECT_NE(s.find(sPart), std::string::npos) << sPart << "\n" << s;
  // Lines print in the order they were stored, and the totals come after the last one.
  EXPECT_LT(s.find("Toewijzing 5001"), s.find("Toewijzing 5002"));
  EXPECT_LT(s.find("Toewijzing 5003"), s.find("Totaal inclusief"));
  // A "<" left in the text would be a code that was not filled in.
  EXPECT_EQ(s.find('<'), std::string::npos) << s;
}

TEST_F(InvoicePrintPdfTest, DetailedInvoicePrintsTheWorkDatesBelowTheirLine) {
  SetDebtor(1, 2, "A", "", "Jansen");
  const int32_t nMsg = Msg("D-5");
  // 1.5 hours on each of two days, 1 and 2 January. At € 60,00 an hour each date row shows €
  // 90,00, and the two together make the 18000 cents of the line.
  AddHours(m_nProd, m_nDc, 1.5, 2);
  Line(nMsg, Main(), 3, 18000);
  const std::string sFile = PrintInvoicePdf(*m_Dm, nMsg, m_Me);
  const std::string s = Words(sFile);
  for (const std::string& sPart :
       {std::string("T.a.v. Mevrouw A. Jansen"), std::string("Betreft cli\xC3\xABnt"), std::string("BSN : 123456782"),
        std::string("Adres : Dorpsstraat 12a, 1234 AB Testdorp"), std::string("Toewijzing 5001"),
        std::string("Datum 01-01-2024 ") + kEuro + "60,00 1,50 uur " + kEuro + "90,00",
        std::string("Datum 02-01-2024 ") + kEuro + "60,00 1,50 uur " + kEuro + "90,00",
        std::string("Totaal inclusief BTW ") + kEuro + "180,00"})
    EXPECT_NE(s.find(sPart), std::string::npos) << sPart << "\n" << s;
  EXPECT_LT(s.find("Toewijzing 5001"), s.find("Datum 01-01-2024"));
  EXPECT_EQ(s.find('<'), std::string::npos) << s;
  // The period's end keeps its "t/m".
  EXPECT_NE(s.find("Periode : 01-01-2024"), std::string::npos) << s;
  EXPECT_NE(s.find("t/m 31-01-2024"), std::string::npos) << s;
  // The line may wrap, but not between "t/m" and the date that belongs to it.
  EXPECT_EQ(s.find("01-01-2024 t/m\n"), std::string::npos) << s;

  // A client with half an address or none: no comma stands alone.
  const struct {
    const char* pSql;
    const char* pLine;
  } Addresses[] = {
      {"UPDATE CLIENTEN SET FSTRAAT = '', FHUISNR = 0, FHUISLETTER = ''", "Adres : 1234 AB Testdorp"},
      {"UPDATE CLIENTEN SET FSTRAAT = 'Dorpsstraat', FHUISNR = 12, FPOSTCODE = '', FSTADNAAM = ''",
       "Adres : Dorpsstraat 12"},
      {"UPDATE CLIENTEN SET FSTRAAT = '', FHUISNR = 0, FPOSTCODE = '', FSTADNAAM = ''", "Adres :"},
  };
  // The updates build on each other. The first clears the house letter and the second does not set
  // it again, so that one prints "Dorpsstraat 12" and not "12a".
  for (const auto& A : Addresses) {
    SCOPED_TRACE(A.pSql);
    m_Dm->DbExecSQL(A.pSql);
    // The same message is printed again each time, so the address is taken from the client's
    // current data.
    const std::string sWords = Words(PrintInvoicePdf(*m_Dm, nMsg, m_Me));
    // The search starts at the BSN because our own address has the same label further up.
    const size_t nAt = sWords.find("Adres :", sWords.find("BSN :"));  // the client's, not ours
    ASSERT_NE(nAt, std::string::npos) << sWords;
    // Cuts out the rest of the line; without a line end it runs to the end of the text.
    std::string sLine = sWords.substr(nAt, sWords.find('\n', nAt) - nAt);
    while (!sLine.empty() && sLine.back() == ' ') sLine.pop_back();
    EXPECT_EQ(sLine, A.pLine);
  }
}

// A detailed invoice template as another spreadsheet program writes one: shared strings, a
// logo in a drawing, the debtor's address in one merged block of wrapped text, and codes
// the default templates do not use (one in lower case) in cells of its own choosing.
void WriteOwnTemplate(const std::string& sFile) {
  // Cells refer to these texts by position, counted from 0, so a text inserted halfway shifts the
  // numbers used in the rows below. The row with <Lijst> is repeated for each invoice line, and
  // the one with <Details> for each work date of that line.
  const std::vector<std::string> Strings = {
      "<Mijn.Bedrijfsnaam>",
      "AGB <Mijn.AGB> KvK <Mijn.KVK> BTW <Mijn.BTW.Nr>",
      "<Mijn.Straat> <Mijn.HuisNr>, <Mijn.Postcode> <Mijn.Woonplaats> - <Mijn.Email> - <Mijn.IBAN>",
      "<Debiteur.InstellingOfNaam>\n<Debiteur.TAV>\n<Debiteur.Straat+Nr>\n<Debiteur.Postcode+Plaats>",
      "Factuurnummer <fact.nr>",
      "Datum <Fact.Datum>",
      "Debiteur <Debiteur.Nr> KPL <Debiteur.KPL>",
      "Periode <Fact.Per.Begin> - <Fact.Per.Eind>",
      "Client <Client.Naam> BSN <Client.BSN> <Client.Straat+Nr> <Client.Postcode+Plaats>",
      "<Lijst><Prod.Code> <Prod.Omschrijving> <Zorg.Eerste> - <Zorg.Laatste> <Aantal> <EH.Lang> "
      "<BeschikNr>/<ToewijsNr>",
      "<Tarief.Excl> + <Tarief.BTW> = <Tarief.Incl>",
      "<SubTot.Excl> + <SubTot.BTW> = <SubTot.Incl>",
      "<Details>Werkdag <Werk.Datum> <Aantal> <EH> x <Tarief.Incl>",
      "<SubTot.Incl>",
      "Excl <Totaal.Excl> BTW <Fact.BTW.Pct> <Totaal.BTW> Incl <Totaal.Incl>",
  };
  TXlsxPartsSpec Spec;
  for (const std::string& s : Strings) {
    std::string sXml;
    // The codes are written in angle brackets, which would be read as XML tags if they were not
    // escaped.
    for (char c : s) sXml += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    // Preserving space keeps the blanks and line breaks within the text.
    Spec.SharedItems.push_back("<t xml:space=\"preserve\">" + sXml + "</t>");
  }
  // Defines three cell formats that the rows choose by number: 0 is plain, 1 is aligned to the top
  // with wrapped text, and 2 is bold 14 point.
  Spec.sStyles =
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"14\"/>"
      "<name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
      "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf><xf numFmtId=\"0\" fontId=\"1\" "
      "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>";
  // Builds a cell of type "s", whose value is not the text itself but its index in the shared
  // strings.
  auto S = [](const char* sRef, int nString, int nStyle = 0) {
    return std::string("<c r=\"") + sRef + "\" t=\"s\" s=\"" + std::to_string(nStyle) + "\"><v>" +
           std::to_string(nString) + "</v></c>";
  };
  // Rows without cells, such as 8, 10 and 11, are left out, so the reader has to go by the row
  // numbers and not by counting. H15 holds a plain number, to show that filling leaves it alone.
  const std::string sRows =
      "<row r=\"1\" ht=\"24\" customHeight=\"1\">" + S("A1", 0, 2) + "</row><row r=\"2\">" + S("A2", 1) +
      "</row><row r=\"3\">" + S("A3", 2) + "</row><row r=\"4\">" + S("A4", 3, 1) + S("E4", 4) + "</row><row r=\"5\">" +
      S("E5", 5) + "</row><row r=\"6\">" + S("E6", 6) + "</row><row r=\"7\">" + S("E7", 7) + "</row><row r=\"9\">" +
      S("A9", 8) + "</row><row r=\"12\">" + S("A12", 9) + S("E12", 10) + S("H12", 11) + "</row><row r=\"13\">" +
      S("A13", 12) + S("H13", 13) + "</row><row r=\"15\">" + S("A15", 14) +
      "<c r=\"H15\"><v>42</v></c></row>";
  const std::string sMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string sRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string sPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
  // The minimal workbook supplies the other parts; only its sheet is replaced. The elements in the
  // sheet follow the fixed order of the format: columns, data, merged cells, page setup, drawing.
  TZipParts Parts = MinimalXlsxParts(Spec);
  for (auto& [sName, sData] : Parts)
    if (sName == "xl/worksheets/sheet1.xml")
      sData = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + sMain + "\" xmlns:r=\"" + sRel +
              "\"><cols><col min=\"1\" max=\"1\" width=\"44\" customWidth=\"1\"/><col min=\"5\" max=\"5\" "
              "width=\"24\" customWidth=\"1\"/><col min=\"8\" max=\"8\" width=\"22\" customWidth=\"1\"/></cols>"
              "<sheetData>" + sRows + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A4:C7\"/></mergeCells>"
              "<pageSetup paperSize=\"9\" orientation=\"landscape\"/><drawing r:id=\"rId1\"/></worksheet>";
  // The logo is reached in two steps, from sheet to drawing and from drawing to image. Each part
  // has its own relations file, so "rId1" can be used in both without a clash.
  Parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"" + sPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                         sRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>");
  // Anchor positions count from 0, so column 7 and row 0 are cell H1. Sizes are in EMU, 12700 to a
  // point: the logo is drawn 40 by 20 points.
  Parts.emplace_back(
      "xl/drawings/drawing1.xml",
      "<?xml version=\"1.0\"?><xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
      "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
          sRel +
          "\"><xdr:oneCellAnchor><xdr:from><xdr:col>7</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>"
          "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"508000\" cy=\"254000\"/><xdr:pic><xdr:nvPicPr>"
          "<xdr:cNvPr id=\"2\" name=\"Logo\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/>"
          "<a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/>"
          "</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>");
  Parts.emplace_back("xl/drawings/_rels/drawing1.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"" + sPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                         sRel + "/image\" Target=\"../media/image1.png\"/></Relationships>");
  Parts.emplace_back("xl/media/image1.png", TinyPng());
  // The directory for templates may not exist yet, and writing the file does not count on it.
  fs::create_directories(fs::path(sFile).parent_path());
  WriteZipFile(sFile, Parts);
}

TEST_F(InvoicePrintPdfTest, UsersOwnTemplateIsFilledAndRenderedWithItsLogo) {
  SetDebtor(1, 1, "P", "de", "Boer");
  m_Me.sVatNbr = "NL001234567B01";
  // A file of this name in the templates directory is used in place of the default detailed
  // template.
  const std::string sTemplate = (fs::path(m_Dm->TemplatesDir()) / "Detail_Factuur.xlsx").string();
  WriteOwnTemplate(sTemplate);
  // Kept to prove after printing that the template was not written to.
  const auto Stamp = fs::last_write_time(sTemplate);
  const int32_t nMsg = Msg("EIGEN-1");
  AddHours(m_nProd, m_nDc, 1, 2);
  // Hours are stored for this line only; the second line has none and tests a line without work
  // dates.
  Line(nMsg, Main(), 2, 12100, 2100);
  Line(nMsg, Traj(5002, "ZZZ99"), 1, 6000);

  // Looks at the filled sheet before it is drawn, so that a fault in filling can be told from one
  // in rendering.
  const TFilledInvoice Inv = Fill(nMsg);
  const TZqSheet& Sh = Sheet(Inv);
  for (int r = 1; r <= Sh.RowCount(); ++r) EXPECT_EQ(RowText(Sh, r).find('<'), std::string::npos) << RowText(Sh, r);
  ASSERT_EQ(Sh.Pictures().size(), 1u);
  // The address block must still be merged after filling, and its four codes must stay four lines
  // in one cell.
  EXPECT_NE(Sh.MergeAt(4, 1), nullptr);
  EXPECT_EQ(Text(Sh, 4, 1), "Gemeente Testdorp\nT.a.v. De heer P. de Boer\nRaadhuisplein 1\n9999 ZZ Testdorp");
  // The VAT per hour is 21,00 / 2 = 10,50, which leaves 49,50 of the tariff of 60,00. The subtotal
  // beside it shows the amounts of the line itself, 121,00 and not 2 x 60,00.
  EXPECT_EQ(Text(Sh, 12, 5), "49,50 + 10,50 = 60,00");
  EXPECT_EQ(Text(Sh, 12, 8), "100,00 + 21,00 = 121,00");
  // The first line takes row 12 and its two work dates take rows 13 and 14, which moves the second
  // line to row 15.
  EXPECT_EQ(RowText(Sh, 14), "Werkdag 02-01-2024 1 uur x 60,00 | 60,00");
  // This product shows its code in the place of the description too, and nothing stands before the
  // slash because the line has no decision number.
  EXPECT_EQ(RowText(Sh, 15), "ZZZ99 ZZZ99 01-01-2024 - 31-01-2024 1 Uur /5002 | 60,00 + 0,00 = 60,00 | 60,00 + 0,00 = 60,00");
  EXPECT_EQ(RowText(Sh, 16), "");  // no dates for the second line
  // The two template rows 12 and 13 have become five, rows 12 to 16, so everything below moves
  // down by three and H15 is now H18.
  EXPECT_EQ(Sh.Cell(18, 8)->Kind, TZqCellKind::Number);  // numbers are left alone

  const std::string sFile = PrintInvoicePdf(*m_Dm, nMsg, m_Me);
  EXPECT_EQ(fs::last_write_time(sTemplate), Stamp);  // the user's file is only read
  EXPECT_EQ(Pages(sFile), 1);
  const std::string s = Words(sFile);
  // The totals are 12100 + 6000 = 18100 with 2100 VAT, so 160,00 without it; 21 / 160 = 13,125%,
  // printed as 13,13%.
  for (const std::string& sPart :
       {std::string("Zorg BV"), std::string("AGB 12345678 KvK 87654321 BTW NL001234567B01"),
        std::string("Kerkstraat 7, 1234 AB Testdorp - info@zorg.nl - NL91ABNA0417164300"),
        std::string("Factuurnummer EIGEN-1"), std::string("Debiteur D-77 KPL KPL-3"),
        std::string("Periode 01-01-2024 - 31-01-2024"), std::string("T.a.v. De heer P. de Boer"),
        std::string("9999 ZZ Testdorp"), std::string("Client Jan de Vries BSN 123456782 Dorpsstraat 12a 1234 AB Testdorp"),
        std::string("Werkdag 02-01-2024 1 uur x 60,00"),
        std::string("Excl 160,00 BTW 13,13% 21,00 Incl 181,00")})
    EXPECT_NE(s.find(sPart), std::string::npos) << sPart << "\n" << s;
  EXPECT_EQ(s.find('<'), std::string::npos) << s;
  // The list gives width and height in pixels, so this finds the 4 by 2 logo as an image in the
  // PDF.
  EXPECT_NE(RunCommand("pdfimages -list '" + sFile + "'").find("image       4     2"), std::string::npos);
}

// An invoice of many lines runs over pages; each page drawn is a step of its own.
TEST_F(InvoicePrintPdfTest, LongInvoiceTellsEachPageDrawn) {
  const int32_t nMsg = Msg("L-1");
  // Numbers run from 6000 to 6149, so the first and the last can be looked up in the text.
  for (int i = 0; i < 150; ++i) Line(nMsg, Traj(6000 + i), 1, 6000);
  std::vector<std::pair<int, int>> Pages_;
  // The callback gets the pages done so far and the total.
  const std::string sFile =
      PrintInvoicePdf(*m_Dm, nMsg, m_Me, {}, [&](int nDone, int nTotal) { Pages_.emplace_back(nDone, nTotal); });
  const int nPages = Pages(sFile);
  // With a single page the checks on the steps would prove little, so the test stops here.
  ASSERT_GT(nPages, 1);
  ASSERT_EQ(Pages_.size(), static_cast<size_t>(nPages));
  // The calls come in order and with a fixed total: (1, n), (2, n) up to (n, n).
  for (int i = 0; i < nPages; ++i) EXPECT_EQ(Pages_[static_cast<size_t>(i)], std::make_pair(i + 1, nPages));
  const std::string s = Words(sFile);
  EXPECT_NE(s.find("Toewijzing 6000"), std::string::npos);
  EXPECT_NE(s.find("Toewijzing 6149"), std::string::npos);
}

TEST_F(InvoicePrintPdfTest, HostPrintsTheMessageAgainIntoTheSameFileAndOpensIt) {
  const int32_t nMsg = Msg("R-1");
  Line(nMsg, Main(), 10, 60000);
  TScriptedDeclareHost Host;
  // Printing twice must give the same path both times, so the second run replaces the first file
  // and does not add another beside it.
  Host.PrintInvoice(nMsg);
  Host.PrintInvoice(nMsg);
  const std::string sFile = (Reports() / "Factuur R-1.pdf").string();
  EXPECT_EQ(Host.Opened, (std::vector<std::string>{sFile, sFile}));
  EXPECT_EQ(Host.Feedback, (std::vector<std::string>{"Factuur is aangemaakt", "Factuur is aangemaakt"}));
  // The file left after the second run is still a readable invoice.
  EXPECT_NE(Words(sFile).find("Nummer : R-1"), std::string::npos);
}

}  // namespace
