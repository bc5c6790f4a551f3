/*
 * Exports the outcome measurements of a period twice in one pass: as XML lines for the receiver
 * and as rows of a readable workbook. The run first needs a licence key and a company name for the
 * file names, and ends without files when either is missing. The query returns measurements
 * ordered by client, so a change of BSN is what closes one client element and opens the next. Both
 * files are written after the loop, because the XML trailer carries the totals counted in it.
 */
#include "reports/TargetResultsReport.h"

#include <filesystem>
#include <vector>

#include "care/Scores.h"
#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/DmSettings.h"
#include "exchange/VecozoSoap.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/workbook/ZqWorkbook.h"
#include "reports/ReportSheet.h"

namespace {

constexpr const char* kDateFormat = "dd-mm-yyyy";
// Row 5 holds the headings. The sheet builder formats this row in advance and the run starts
// filling here, so both depend on the same value.
constexpr int kFirstDataRow = 6;

// The result starts with a space, so calls can be chained directly behind an element name. The
// value is escaped here; callers pass it raw.
std::string Attr(const char* szName, const std::string& sValue) {
  return std::string(" ") + szName + "=\"" + VzXmlEscape(sValue) + "\"";
}

// A path separator would put the file outside the reports folder.
std::string FileNamePart(const std::string& s) { return RemoveChars(s, "/"); }

}  // namespace

// The arguments fill the placeholders in the order of the text: where to enter the key, the
// website, where to export.
std::string TargetResultsKeyHelp(const std::string& sWhereKey, const std::string& sWhereReport) {
  return Format(
      "Tovenlark ondersteunt de SAM Zorgmonitor doelrealisatie rapportage. In deze rapporten moet een "
      "licentiesleutel worden meegestuurd welke u %s dient in te vullen. De sleutel kunt u opvragen bij "
      "InfinitCare (%s).\r\rNadat deze sleutel is ingevoerd kunt u in het zorgtrajectenscherm met de knop "
      "[Doelrealisatie] metingen toevoegen en deze %s exporteren.",
      sWhereKey, TARGET_RESULTS_KEY_WEBSITE, sWhereReport);
}

// Expects a workbook to which the sheet can be added as its first, since it makes sheet 1 active
// and the run fetches the sheet by that number. The formats are copies of one another, so Left and
// Right must have their alignment set before Title, Head, DateLeft and Note are derived from them.
void BuildTargetResultsOverviewSheet(const std::string& sTodayText, const std::string& sAgb,
                                     const std::string& sCompany, TZqWorkbook& Book) {
  TZqSheet& S = Book.AddSheet("Blad1");
  Book.SetActiveSheet(1);
  TZqPageSetup& Page = S.PageSetup();
  Page.nPaperSize = 9;
  Page.nHorzDpi = Page.nVertDpi = 600;

  TZqCellFormat Left;
  Left.HAlign = TZqHAlign::Left;
  TZqCellFormat Right;
  Right.HAlign = TZqHAlign::Right;
  TZqCellFormat Title = Left;
  Title.Font.dSize = 20;
  Title.Font.bBold = true;
  TZqCellFormat Note = Right;
  Note.Font.dSize = 9;
  Note.Font.bItalic = true;
  Note.sNumFormat = kDateFormat;
  TZqCellFormat Head = Left;
  Head.Fill = TZqFillPattern::Solid;
  Head.FillColor = TZqXlsColor::Theme(1);
  Head.Font.Color = TZqXlsColor::Theme(0);
  TZqCellFormat DateLeft = Left;
  DateLeft.sNumFormat = kDateFormat;
  const int nLeft = Book.AddFormat(Left), nRight = Book.AddFormat(Right), nTitle = Book.AddFormat(Title);
  const int nNote = Book.AddFormat(Note), nHead = Book.AddFormat(Head), nDateLeft = Book.AddFormat(DateLeft);

  const int Widths[] = {3510, 9500, 2998, 2194, 6500, 8500, 4754, 4754};
  // Columns 1 to 6 hold the table and align left, 7 aligns right and 8 gets a width only. A width
  // of 3510 becomes about 13.7 characters.
  for (int c = 1; c <= 8; ++c) {
    S.SetColWidth(c, Widths[c - 1] / 256.0);
    if (c <= 6) S.ColInfoRef(c).nFormat = nLeft;
    if (c == 7) S.ColInfoRef(c).nFormat = nRight;
  }
  S.SetDefaultRowHeight(15);
  S.SetRowHeight(1, 26.25);

  S.SetText(1, 1, "Doelrealisatie overzicht", nTitle);
  S.SetCellFormat(1, 2, nTitle);
  S.SetText(1, 6, "Tovenlark " + sTodayText, nNote);
  S.SetText(2, 1, "Zorgaanbieder", nRight);
  S.SetCellFormat(2, 6, nRight);
  S.SetCellFormat(3, 6, nRight);
  S.SetText(3, 1, "AGB    :", nRight);
  S.SetText(3, 2, sAgb, nLeft);
  S.SetText(4, 1, "Naam :", nRight);
  S.SetText(4, 2, sCompany, nLeft);
  S.SetText(4, 6, "Uitsluitend voor eigen overzicht. Gebruik het XML-bestand voor electronische indiening.", nNote);
  const char* Heads[] = {"Cliënt BSN", "Cliënt naam", "Datum", "Meting", "Respondent", "Score"};
  for (int c = 1; c <= 6; ++c) {
    S.SetText(5, c, Heads[c - 1], nHead);
    // Formats the first data row while it is still empty, with the date format in column 3. The
    // run reads these formats back through EffectiveFormat when it fills the cells.
    S.SetCellFormat(kFirstDataRow, c, c == 3 ? nDateLeft : nLeft);
  }
  S.SetSelection(7, 6);
}

// The checks that can end the run early come before the measurements are read, and nothing is
// written to disk until all of them have been counted.
void RunTargetResultsReport(TDM& Dm, IReportHost& Host, const TReportInputs& In) {
  const std::string sKey = Dm.DbGetStrDef("SELECT FINFCARE_KEY FROM SETTINGS", "");
  if (sKey.empty()) {
    Host.ShowMessage(dkInformation,
                     TargetResultsKeyHelp("in het instellingenscherm bij 'Doelrealisatie activatiecode'", "hier"));
    return;
  }
  const std::string sTodayText = ZqDateToStr(In.nToday, dfDMY);
  const std::string& sAgb = In.sAgb;
  const std::optional<std::string> FileCompany = AskFileCompany(Host, In.sCompany, true);
  if (!FileCompany) return;
  // The sheet shows the company name as the settings have it, while file names use the reduced
  // form: "Zorg & Co" stays so in the sheet and becomes "ZorgCo" in the names. If the reduction
  // leaves nothing, both use the name AskFileCompany returned.
  const std::string sCompany = FileCompanyName(In.sCompany).empty() ? *FileCompany : In.sCompany;
  // One stamp for both files of the run.
  const std::string sStamp = ReportDigitStamp(In.dtNow);
  const TReportPeriod P = In.Period;

  TZqWorkbook Book;
  BuildTargetResultsOverviewSheet(sTodayText, sAgb, sCompany, Book);
  TZqSheet& S = Book.Sheet(1);
  // The provider element opened here is closed after the trailer, below the loop. The tabs in the
  // pushed lines follow the nesting.
  std::vector<std::string> Lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      std::string("<!--Doelrealisatie rapport gegenereerd door Tovenlark (") + PRODUCT_WEBSITE + ")-->",
      "<Totaal xsi:noNamespaceSchemaLocation=\"SAM_rom_samengesteld%20SDF%20V001.xsd\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">",
      "\t<Zorgaanbieder" + Attr("zorgaanbiedercode", sAgb) + ">",
  };

  int nClients = 0, nScores = 0;
  int32_t nPrevBsn = 0;
  {
    // Shared by the count and the query, so that the total of the steps matches the rows read.
    // Both bounds are inclusive.
    const std::string sFrom = FormatUS(
        "FROM PROD_SCORES S JOIN PRODUCTEN P ON P.FID = S.FPROD JOIN CLIENTEN C ON C.FBSN = P.FBSN "
        "WHERE S.FDATE >= %d AND S.FDATE <= %d",
        P.nBegin, P.nEnd);
    // The measurements are counted first, for the steps.
    TReportSteps Steps(Host, Dm.DbGetIntDef("SELECT COUNT(*) " + sFrom, 0), "Rapporten genereren...");
    Steps.Done(0);
    // The order by FBSN is required by the grouping in the loop: a client whose rows were
    // scattered would be opened and counted more than once. ROWID settles the order of
    // measurements on the same day.
    TSqlStatement Q(Dm.dbLocal, "SELECT S.ROWID, C.FBSN, C.FDEBITEURNR, C.FDISPLAYNAAM, S.FSCORE_TYPE, "
                                "S.FPERSON_TYPE, S.FSCORE, S.FDATE, S.FSTATUS " +
                                    sFrom + " ORDER BY C.FBSN, S.FDATE, S.ROWID");
    while (Q.Step()) {
      Steps.Done(nScores);
      const int64_t nRowID = Q.ColumnInt64(0);
      const int32_t nBsn = Q.ColumnInt(1);
      const int32_t nType = Q.ColumnInt(4), nPerson = Q.ColumnInt(5), nScore = Q.ColumnInt(6);
      const int32_t nDate = Q.ColumnInt(7), nStatus = Q.ColumnInt(8);
      const std::string sType = ScoreTypeToStr(nType, true);
      // For rows of clients A, A, B this opens A, leaves the second row inside it, then closes A
      // and opens B. The last client has no successor to close it, so that happens after the loop.
      if (nBsn != nPrevBsn) {
        if (nClients > 0) Lines.push_back("\t\t</Client>");
        ++nClients;
        nPrevBsn = nBsn;
        Lines.push_back("\t\t<Client" + Attr("koppelnummer", std::to_string(Q.ColumnInt(2))) +
                        Attr("pseudoBSN", BsnToStr(nBsn)) + ">");
      }
      ++nScores;
      // The XML carries the score and the respondent type as plain numbers and the date year
      // first. The workbook row below shows the same values as readable texts with the date day
      // first.
      Lines.push_back("\t\t\t<Meting" + Attr("datum", ZqDateToStr(nDate, dfYMD)) +
                      Attr("gebruiktMeetinstrument", sType) + Attr("metingnummer", std::to_string(nRowID)) +
                      Attr("status", ScoreStatusToStr(nStatus)) + Attr("totaalscoreMeting", std::to_string(nScore)) +
                      Attr("typeRespondent", std::to_string(nPerson)) + "/>");
      // The first measurement has nScores 1 and lands on row 1 + 6 - 1 = 6.
      const int nRow = nScores + kFirstDataRow - 1;
      const std::string Cells[] = {std::to_string(nBsn),  Q.ColumnText(3),
                                   ZqDateToStr(nDate, dfDMY), sType,
                                   PersonTypeToStr(nPerson, false), ScoreToStr(nType, nScore, false)};
      // A cell keeps the format it shows (row 6 its own, later rows their column's).
      for (int c = 1; c <= 6; ++c) S.SetText(nRow, c, Cells[c - 1], S.EffectiveFormat(nRow, c));
    }
    Steps.Done(nScores);
  }
  // Leaves before either file is written. It also guarantees that a measurement was read before
  // the closing client line is added below.
  if (nScores == 0) {
    Host.ShowMessage(dkWarning,
                     "Voor de gespecificeerde periode zijn nog géén doelrealisatiemetingen ingevoerd, er is geen "
                     "rapport gegenereerd. De periode geldt voor de datum van de meting.\r\rTip: In het hoofdscherm kunt u onder de lijst met zorgtrajecten via de "
                     "knop [Doelrealisatie] metingen invoeren.");
    return;
  }
  Lines.push_back("\t\t</Client>");
  // The date is the day of the run, not a bound of the period. The two counts must equal the
  // client and measurement elements above, which is why they are raised together with the lines
  // they count.
  Lines.push_back("\t\t<Pakbon" + Attr("Datum", ZqDateToStr(In.nToday, dfYMD)) + Attr("Volgnummer", "1") +
                  Attr("Systeem", "TOVL") + Attr("Versie", "1") + Attr("Zorgaanbiedercode", sAgb) +
                  Attr("Licentiesleutel", sKey) + Attr("Aantal_Client", std::to_string(nClients)) +
                  Attr("Aantal_Meting", std::to_string(nScores)) + "/>");
  Lines.push_back("\t</Zorgaanbieder>");
  Lines.push_back("</Totaal>");

  // The UTF-8 byte order mark, ahead of the XML declaration.
  std::string sXml = "\xEF\xBB\xBF";
  for (const std::string& s : Lines) sXml += s + "\n";
  // Only the AGB code needs its separators removed here, as the company part is already reduced to
  // letters and digits or is the fixed fallback.
  const std::string sXmlName = Format("%s_XML_KWAL_%s_%s.xml", FileNamePart(sAgb), *FileCompany, sStamp);
  const std::string sXmlPath = ReportFilePath(In.sReportsDir, sXmlName);
  const std::string sOverviewPath =
      ReportFilePath(In.sReportsDir, Format("Doelrealisatie-Overzicht_%s_%s.xlsx", *FileCompany, sStamp));
  // A failure in either write raises, so the success message and the opening of the overview come
  // only after both files were saved.
  ZqWriteAs(sXmlPath, [&] { ZqWriteFileOwnerOnly(sXmlPath, sXml); });
  SaveReportWorkbook(Book, sOverviewPath);
  Host.ShowFeedback("Rapporten genereren...", "Rapporten zijn aangemaakt", 100);
  Host.ShowMessage(
      dkInformation,
      Format("Rapport '%s' is gegenereerd en opgeslagen in de Tovenlark/Reports map. Het bevat %d %s voor %d %s.",
             sXmlName, nScores, nScores == 1 ? "meting" : "metingen", nClients, nClients == 1 ? "cliënt" : "cliënten") +
          "\rDaarnaast is een Doelrealisatie-Overzicht Excel bestand met hetzelfde tijdstip aangemaakt als leesbare "
          "versie.\r\r" +
          ReportTexts::kTip);
  LogFmt(llInfo, "Doelrealistatie rapport: clients=%d scores=%d file=%s", nClients, nScores, sXmlPath);
  Host.OpenFile(sOverviewPath);
}
