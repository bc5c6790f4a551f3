#include "claims/ZorrooImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include <xlsxwriter.h>

#include "claims/Hours.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/DiskFill.h"
#include "support/CareFixture.h"
#include "support/HoursHostFake.h"
#include "support/OfficeWorkbook.h"
#include "support/QuantityCells.h"
#include "support/TestSupport.h"
#include "support/WorkBetweenSteps.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

const int32_t kJan10 = EncodeDate(2024, 1, 10);
const int32_t kJan11 = EncodeDate(2024, 1, 11);

// The main window and the Inbox, scripted: the Yes/No answers in order, the rest recorded.
class TScriptedZorrooHost : public IZorrooHost, public TTestRoles {
 public:
  TScriptedZorrooHost() { bOnlyScripted = true; }
  IZqJobHost& Roles() override { return *this; }
  void ShowFeedback(const std::string& sText, const std::string&, int nPct) override {
    Progress.emplace_back(nPct, sText);
    if (pWork) pWork->Step();
  }
  bool AskYesNo(const std::string& sText) override { return AskOkCancel(dkConfirmation, sText, true); }
  // The notices with OK and those with Cancel in one record, in the order shown.
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { Shown.emplace_back(Kind, "OK:" + sText); }
  void ShowCancel(TZqDlgKind Kind, const std::string& sText) override { Shown.emplace_back(Kind, "Cancel:" + sText); }
  bool MoveToTrashDir(const std::string& sFile) override {
    Trashed.push_back(sFile);
    return bTrashWorks;
  }
  void ArchiveFile(const std::string& sFile) override { Archived.push_back(sFile); }

  bool bTrashWorks = true;
  std::vector<std::string> Trashed, Archived;
  std::vector<std::pair<int, std::string>> Progress;  // each step's percent and text
  TWorkBetweenSteps* pWork = nullptr;
};

// One export line; a cell that is all digits is written as a number, else as text, an
// empty one not at all.
struct TZRow {
  std::string sKey, sDatum, sBsn, sStad, sCode, sAantal;
};

std::string CellXml(const std::string& sRef, const std::string& s) {
  if (s.empty()) return "";
  if (s.find_first_not_of("0123456789") == std::string::npos) {
    return "<c r=\"" + sRef + "\"><v>" + s + "</v></c>";
  }
  return "<c r=\"" + sRef + "\" t=\"inlineStr\"><is><t>" + s + "</t></is></c>";
}

class ZorrooImportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    BuildHoursScenario();
    m_sInbox = (m_TempDir.Path() / "Inbox").string();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sInbox);
    fs::create_directories(m_sReports);
    m_sFile = (fs::path(m_sInbox) / "ZorrooExport.xlsx").string();
    m_sReport = (fs::path(m_sReports) / "ZorrooExport Foutenrapportage.txt").string();
  }

  void WriteExport(const std::vector<TZRow>& Rows,
                   TZRow Header = {"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", "Aantal"}) {
    std::vector<TZRow> All{Header};
    All.insert(All.end(), Rows.begin(), Rows.end());
    std::string sData;
    for (size_t i = 0; i < All.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const TZRow& R = All[i];
      sData += "<row r=\"" + n + "\">" + CellXml("A" + n, R.sKey) + CellXml("B" + n, R.sDatum) +
               CellXml("C" + n, R.sBsn) + CellXml("D" + n, R.sStad) + CellXml("E" + n, R.sCode) +
               CellXml("F" + n, R.sAantal) + "</row>";
    }
    WriteZipFile(m_sFile, MinimalXlsxParts({sData, "", {}, ""}));
  }
  // A line of the fixture's client and debtor.
  TZRow Line(int nKey, const std::string& sDatum, int nMinutes, const std::string& sCode = "02a01") {
    return {std::to_string(nKey), sDatum, std::to_string(m_nBsn), std::to_string(m_nDebtor), sCode,
            std::to_string(nMinutes)};
  }
  void Import() { ZorroImportFile(*m_Dm, m_Hours, m_Host, m_sFile, m_sReports, m_bHoursChanged); }
  double Stored(int32_t nDate, int32_t nProd = 0) {
    return m_Dm->DbGetFloatDef(
        FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd ? nProd : m_nProd, nDate), 0);
  }
  int32_t ZorMax() { return m_Dm->DbGetInt("SELECT FZORMAX FROM SETTINGS"); }
  std::string Report() { return fs::exists(m_sReport) ? ReadTextFile(m_sReport) : std::string(); }
  // The report lines after the header block.
  std::vector<std::string> ReportLines() {
    std::vector<std::string> Lines;
    std::string s = Report();
    const std::string sHead = "Regel\tMeldingstype\tOmschrijving\n" + std::string(120, '=') + "\n";
    const size_t p = s.find(sHead);
    if (p == std::string::npos) return Lines;
    s = s.substr(p + sHead.size());
    for (size_t b = 0, e; (e = s.find('\n', b)) != std::string::npos; b = e + 1) Lines.push_back(s.substr(b, e - b));
    return Lines;
  }

  TScriptedHoursHost m_Hours;
  TScriptedZorrooHost m_Host;
  std::string m_sInbox, m_sReports, m_sFile, m_sReport;
  bool m_bHoursChanged = false;  // what the import reports to the Inbox run
};

TEST_F(ZorrooImportTest, AddsNewLinesToStoredHoursInKeyOrderAndArchives) {
  AddHours(m_nProd, m_nDc, 1.0, 1, kJan10);
  WriteExport({Line(12, "10-01-2024", 45), Line(11, "10-01-2024", 30), Line(13, "11-01-2024", 90)});
  m_Host.Answers = {true};
  Import();

  EXPECT_DOUBLE_EQ(Stored(kJan10), 2.25);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 1.5);
  EXPECT_EQ(ZorMax(), 13);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].second,
            "U staat op het punt om extra tijdregistratie te importeren in de periode van 10-01-2024 t/m 11-01-2024 "
            "uit het import-bestand ZorrooExport.\r\rWeet u zeker dat u hiermee door wilt gaan?");
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkInformation);
  EXPECT_EQ(m_Host.Shown[0].second, "OK:De tijdregistratie is succesvol geïmporteerd vanuit het ZorrooExport bestand.");
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{m_sFile});
  EXPECT_FALSE(fs::exists(m_sReport));
  EXPECT_TRUE(m_Host.Opened.empty());
  EXPECT_EQ(m_Host.Progress.back(), std::make_pair(99, std::string("ZorrooExport bestand is verwerkt!")));

  // The same export again: every line was imported before.
  m_Host = {};
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 2.25);
  EXPECT_EQ(ZorMax(), 13);
  EXPECT_EQ(m_Host.Asked[0].second,
            "U staat op het punt om extra tijdregistratie te importeren in de periode van  t/m  uit het "
            "import-bestand ZorrooExport.\r\rWeet u zeker dat u hiermee door wilt gaan?");
  EXPECT_EQ(m_Host.Shown.at(0).second, "OK:Er zijn GEEN wijzigingen in de tijdregistratie gemaakt.");
  EXPECT_EQ(m_Host.Archived.size(), 1u);
  const std::string sRemark = "\tOPMERKING\tDeze regel is al eerder geïmporteerd en wordt overgeslagen.";
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"0002" + sRemark, "0003" + sRemark, "0004" + sRemark}));
  const std::string s = Report();
  EXPECT_EQ(s.rfind(std::string(120, '=') + "\nTovenlark waarschuwingen en foutenrapportage m.b.t. importeren van "
                    "het ZorrooExport bestand\n" + std::string(120, '-') + "\nExport bestand : " + m_sFile + "\n",
                    0),
            0u);
  EXPECT_NE(s.find("\nHet export bestand bevat geen geldige, nieuwe regels. Er is NIETS geïmporteerd.\n"
                   "Hoogste eerder geïmporteerde KEY was 13 (geen nieuwe KEYS geïmporteerd)\nLET OP: Sluit"),
            std::string::npos);
  EXPECT_EQ(m_Host.Opened, std::vector<std::string>{m_sReport});
}

// An Aantal typed as a time in a spreadsheet program is that duration in minutes; one that
// shows a date-time is no amount, and its line stops the import before anything is stored.
TEST_F(ZorrooImportTest, TimeCellsAreTheirMinutesAndADateTimeIsAnError) {
  struct TTimeLine {
    int nKey;
    double dAantal;
    const char* pFormat;
  };
  auto Write = [&](const std::vector<TTimeLine>& Lines) {
    lxw_workbook* pBook = workbook_new(m_sFile.c_str());
    lxw_worksheet* p = workbook_add_worksheet(pBook, "Blad1");
    const char* Head[] = {"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", "Aantal"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(p, 0, c, Head[c], nullptr);
    for (size_t i = 0; i < Lines.size(); ++i) {
      const auto r = static_cast<lxw_row_t>(i + 1);
      lxw_format* pFormat = workbook_add_format(pBook);
      format_set_num_format(pFormat, Lines[i].pFormat);
      worksheet_write_number(p, r, 0, Lines[i].nKey, nullptr);
      worksheet_write_string(p, r, 1, "10-01-2024", nullptr);
      worksheet_write_number(p, r, 2, m_nBsn, nullptr);
      worksheet_write_number(p, r, 3, m_nDebtor, nullptr);
      worksheet_write_string(p, r, 4, "02A01", nullptr);
      worksheet_write_number(p, r, 5, Lines[i].dAantal, pFormat);
    }
    ASSERT_EQ(workbook_close(pBook), LXW_NO_ERROR);
  };
  Write({{1, 0.75 / 24, "h:mm"}, {2, 1.5 / 24, "[h]:mm"}, {3, 15, "0"}});
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 2.5);  // 45 + 90 + 15 minutes
  EXPECT_TRUE(m_bHoursChanged);

  m_bHoursChanged = false;
  m_Host = {};
  m_Host.Answers = {false};  // keep the file
  Write({{4, 1.5 / 24, "h:mm"}, {5, kJan10 + 1.5 / 24, "dd-mm-yyyy hh:mm"}});
  Import();
  EXPECT_EQ(ReportLines(), std::vector<std::string>{"0003\tFOUTMELDING\tOngeldige regel, pas aan en importeer "
                                                    "opnieuw. Oorzaak: Regel 3, kolom 6 bevat een ongeldige waarde "
                                                    "(Aantal): een datum of tijdstip, geen duur."});
  EXPECT_DOUBLE_EQ(Stored(kJan10), 2.5);
  EXPECT_EQ(ZorMax(), 3);
  EXPECT_FALSE(m_bHoursChanged);
}

TEST_F(ZorrooImportTest, MinutesTrajectoryAndEmptyLinesPassedOverSilently) {
  const int32_t nMinProd = AddTrajectory({.sCode = "45A48", .nEenheid = 1, .nTwsNr = 6001});
  const int32_t nContract = AddTariff(1, 100, 0, 2147483647, 2, "45A48");
  LinkTariff(nMinProd, nContract);
  AddActivePeriod(nMinProd);
  WriteExport({Line(1, "10-01-2024", 25, " 45a48 "), {"", "11-01-2024", "", "", "02A01", ""}});
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10, nMinProd), 25);
  EXPECT_EQ(ZorMax(), 1);
  EXPECT_FALSE(fs::exists(m_sReport));
}

// A refused line aborts the import and keeps nothing of it: the file's writes stand or fall together.
// Each stored line commits with its key: a refusal halfway keeps what came before it.
TEST_F(ZorrooImportTest, RefusedLineKeepsTheLinesStoredBeforeIt) {
  m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d", EncodeDate(2024, 1, 31)));
  WriteExport({Line(7, "11-01-2024", 60), Line(5, "10-01-2024", 60), Line(6, "05-02-2024", 60)});
  m_Host.Answers = {true, false};
  Import();

  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 0);
  EXPECT_EQ(ZorMax(), 5);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Host.Shown[0].second,
            std::string("Cancel:Voor traject met toewijzing 5001 mag op 05-02-2024 de tijdregistratie niet gewijzigd "
                        "worden wegens:\r\r") +
                HoursTexts::kNotActive +
                "\r\rImporteer dit export bestand opnieuw na aanpassen van het traject in Tovenlark.\rDe reeds "
                "geïmporteerde regels worden daarbij automatisch herkend en niet nogmaals geimporteerd.\r\rDe import "
                "wordt nu afgebroken.");
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_EQ(m_Host.Asked[1].second,
            "De tijdregistratie is DEELS geïmporteerd vanuit het ZorrooExport bestand.\r\rWilt u het ZorrooExport "
            "bestand verwijderen?\rKies [Nee] als u het ongewijzigd later nogmaals wilt importeren.");
  EXPECT_TRUE(m_Host.Trashed.empty());
  EXPECT_TRUE(m_Host.Archived.empty());

  // The next import goes on after the last stored key.
  m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d", EncodeDate(2024, 12, 31)));
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 1.0);
  EXPECT_EQ(ZorMax(), 7);
}

// The disk fills up at the second line: the first is stored with its key, the notice says so
// and not that nothing changed, and the next import goes on after it.
TEST_F(ZorrooImportTest, AFullDiskPartWayTellsThatTheEarlierLinesAreStored) {
  WriteExport({Line(1, "10-01-2024", 60), Line(2, "11-01-2024", 90)});
  FillTheDiskAtAnHourOf(*m_Dm, kJan11);
  m_Host.Answers = {true};
  std::string sText;
  try {
    Import();
    ADD_FAILURE() << "the import went past a full disk";
  } catch (const EZqError& E) {
    sText = E.what();
  }
  EXPECT_EQ(sText, SqlStoreFaultText(TSqlStoreFault::sfkFull, m_sDbFile,
                                     "De uren die vóór deze fout zijn ingelezen, zijn opgeslagen. Importeer het "
                                     "ZorrooExport bestand opnieuw om de rest over te nemen."));
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 0);
  EXPECT_EQ(ZorMax(), 1);
  EXPECT_TRUE(m_bHoursChanged);

  m_Dm->DbExecSQL("DROP TRIGGER FILL_UP");
  m_Dm->DbGetInt("PRAGMA max_page_count = 1073741823");
  m_Host = {};
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 1.5);
  EXPECT_EQ(ZorMax(), 2);
}

TEST_F(ZorrooImportTest, OtherUnitStopsAfterTheLinesBeforeIt) {
  const int32_t nEuroProd = AddTrajectory({.sCode = "99A01", .nEenheid = 83, .nTwsNr = 7007});
  (void)nEuroProd;
  WriteExport({Line(1, "10-01-2024", 60), Line(2, "10-01-2024", 60, "99A01")});
  m_Host.Answers = {true, true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_EQ(ZorMax(), 1);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkError);
  EXPECT_EQ(m_Host.Shown[0].second.rfind("Cancel:Traject met toewijzing 7007 heeft een andere eenheid dan UUR of "
                                         "MINUUT:\r\rImporteer dit export bestand opnieuw na verwijdering van deze "
                                         "regel uit het importbestand.\rDe reeds",
                                         0),
            0u);
  EXPECT_EQ(ReportLines(), std::vector<std::string>{"0003\tFOUTMELDING\tTraject met toewijzing 7007 op o.a. deze "
                                                    "regel heeft een andere eenheid dan UUR of MINUUT!"});
  EXPECT_NE(Report().find("\nEnkele oudste regels zijn WEL geïmporteerd"), std::string::npos);
  EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{m_sFile});
}

// Lines that cannot be stored abort the import before anything is stored or asked.
TEST_F(ZorrooImportTest, BadLinesAreReportedAndNothingIsStored) {
  AddClient(111222333, "Piet Pieters", "Pieters, Piet");
  AddTrajectory({.nBsn = 111222333, .nTwsNr = 8001});
  AddTrajectory({.nBsn = 111222333, .nTwsNr = 8002});
  AddTrajectory({.sCode = "04B02", .nTwsEnd = EncodeDate(2024, 1, 9)});  // ends the day before the line
  WriteExport({
      Line(1, "10-01-2024", 30),
      Line(2, "31-02-2024", 30),
      {"3", "10-01-2024", "999999990", std::to_string(m_nDebtor), "02A01", "30"},
      Line(4, "10-01-2024", 30, "04B02"),
      {"5", "10-01-2024", "111222333", std::to_string(m_nDebtor), "02A01", "30"},
  });
  m_Host.Answers = {true};
  Import();

  EXPECT_EQ(m_Host.Asked.size(), 1u);  // only whether to delete the file
  EXPECT_DOUBLE_EQ(Stored(kJan10), 0);
  EXPECT_EQ(ZorMax(), 0);
  EXPECT_EQ(ReportLines(),
            (std::vector<std::string>{
                "0003\tFOUTMELDING\tOngeldige regel, pas aan en importeer opnieuw. Oorzaak: Regel 3, kolom 2 bevat "
                "een ongeldige datum.",
                "0004\tFOUTMELDING\tDeze regel verwijst naar een onbekende cliënt.",
                "0005\tFOUTMELDING\tDeze regel verwijst naar een onbekend traject.",
                "0006\tFOUTMELDING\tDeze regel verwijst naar een MEERDERE trajecten => archiveer eerst de "
                "ongebruikte trajecten.",
            }));
}

TEST_F(ZorrooImportTest, AReportThatCannotBeWrittenIsToldAndTheOldOneStays) {
  WriteTextFile(m_sReport, "vorig rapport\n");
  WriteExport({Line(1, "10-01-2024", 30), Line(2, "31-02-2024", 30)});
  m_Host.Answers = {false};  // keep the file
  {
    TZqWriteFaultScope Full({m_sReports + "/", ENOSPC, 100});
    Import();
  }
  EXPECT_EQ(Report(), "vorig rapport\n");
  EXPECT_EQ(m_Host.Asked.size(), 1u);  // the import ran to its end all the same
  ASSERT_FALSE(m_Host.Shown.empty());
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Host.Shown[0].second.rfind("OK:'" + m_sReport + "' kan niet opgeslagen worden: de schijf is vol.", 0), 0u)
      << m_Host.Shown[0].second;
  EXPECT_TRUE(m_Host.Opened.empty());

  // A run without remarks takes the old report away.
  WriteExport({Line(3, "11-01-2024", 30)});
  m_Host.Answers = {true};
  m_Host.Shown.clear();
  Import();
  EXPECT_FALSE(fs::exists(m_sReport));
}

TEST_F(ZorrooImportTest, TooLongPeriodAndCancelledPeriod) {
  WriteExport({Line(1, "10-01-2024", 30), Line(2, "14-02-2025", 30)});
  m_Host.Answers = {false};
  Import();
  EXPECT_EQ(ReportLines(), std::vector<std::string>{"<Alle>\tFOUTMELDING\tDe periode is veel langer dan verwacht "
                                                    "(402 dagen, max is 400 dagen). Verbeter mogelijk foutieve datums"});
  EXPECT_TRUE(m_Host.Trashed.empty());

  WriteExport({Line(1, "10-01-2024", 30)});
  m_Host = {};
  m_Host.Answers = {false, false};
  Import();
  EXPECT_EQ(ReportLines(), std::vector<std::string>{
                               "<Alle>\tOPMERKING\tImport geannuleerd op uw verzoek op basis van import-periode"});
  EXPECT_DOUBLE_EQ(Stored(kJan10), 0);
}

TEST_F(ZorrooImportTest, FileThatCannotBeImportedRaisesAndStays) {
  Import();  // no file: nothing at all
  EXPECT_TRUE(m_Host.Progress.empty());

  struct TCase {
    std::vector<TZRow> Rows;
    TZRow Header;
    std::string sError;
    int nHelp;
  };
  const TZRow kHead{"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", "Aantal"};
  const std::vector<TCase> Cases = {
      {{}, kHead, "Bevat te weinig rijen (1<2)", 0},
      {{{"1", "10-01-2024", "1", "1", "X", ""}}, {"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", ""},
       "Bevat te weinig kolommen (5<6)", 0},
      {{Line(1, "10-01-2024", 30)}, {"KEY", "Datum", "BSN", "Gemeente", "Productcode", "Aantal"},
       "Regel 1, kolom 4 moet 'Gemeentecode' bevatten, maar bevat 'Gemeente'", 0},
      {{{"", "10-01-2024", "", "", "", ""}}, kHead, "ZorrooExport.xlsx bevat geen geëxporteerde uren.", 100},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sError);
    WriteExport(C.Rows, C.Header);
    m_Host = {};
    try {
      Import();
      ADD_FAILURE() << "no exception";
    } catch (const EZqError& e) {
      EXPECT_EQ(e.what(), C.sError);
      EXPECT_EQ(e.HelpContext(), C.nHelp);
    }
    EXPECT_TRUE(m_Host.Archived.empty());
    EXPECT_TRUE(m_Host.Trashed.empty());
    EXPECT_TRUE(fs::exists(m_sFile));
  }
}

// The export as an office suite saves it: shared strings, a day as a number and one as text,
// minutes as plain numbers.
TEST_F(ZorrooImportTest, OfficeSuiteWorkbookAddsItsMinutes) {
  fs::copy_file(TestDataDir() / "workbooks" / "ZorrooExport.xlsx", m_sFile);
  m_Host.Answers = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.25);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 1.5);
  EXPECT_EQ(ZorMax(), 13);
  EXPECT_EQ(Report(), "");
}

// An export name that is a link is not followed: the file behind it is neither read nor moved.
TEST_F(ZorrooImportTest, LinkedExportIsLeftAlone) {
  WriteExport({Line(11, "10-01-2024", 45)});
  const fs::path Outside = m_TempDir.Path() / "elders.xlsx";
  fs::rename(m_sFile, Outside);
  fs::create_symlink(Outside, m_sFile);
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 0);
  EXPECT_TRUE(m_Host.Asked.empty());
  EXPECT_TRUE(m_Host.Shown.empty());
  EXPECT_TRUE(m_Host.Archived.empty() && m_Host.Trashed.empty());
  EXPECT_TRUE(fs::is_symlink(m_sFile));
}

// Every quantity cell as the other hour imports read it, in the minutes column: the
// minutes it shows are stored, anything else is an error line naming the cell, its
// column's title and why, and nothing is stored.
class ZorrooQuantityTest : public ZorrooImportTest, public ::testing::WithParamInterface<TQuantityCell> {};

TEST_P(ZorrooQuantityTest, StoresTheMinutesTheCellShowsOrReportsTheRow) {
  const TQuantityCell& C = GetParam();
  m_sFile = (fs::path(m_sInbox) / (C.bXls ? "ZorrooExport.xls" : "ZorrooExport.xlsx")).string();
  std::vector<TOfficeCell> Cells;
  const char* const Head[] = {"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", "Aantal"};
  for (int c = 1; c <= 6; ++c) Cells.push_back({1, c, true, Head[c - 1], 0, ""});
  // Row 3 is a good line: a file without one stops before any report.
  for (int r : {2, 3}) {
    Cells.push_back({r, 1, false, "", r - 1.0, ""});
    Cells.push_back({r, 2, true, r == 2 ? "10-01-2024" : "11-01-2024", 0, ""});
    Cells.push_back({r, 3, false, "", static_cast<double>(m_nBsn), ""});
    Cells.push_back({r, 4, false, "", static_cast<double>(m_nDebtor), ""});
    Cells.push_back({r, 5, true, "02A01", 0, ""});
    Cells.push_back(r == 2 ? C.At(2, 6) : TOfficeCell{3, 6, false, "", 60, ""});
  }
  WriteOfficeWorkbook(m_sFile, Cells, C.bXls);
  m_Host.Answers = {C.InMinutes.has_value()};  // take the period; keep a file with an error line
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), C.InMinutes.value_or(0));
  EXPECT_DOUBLE_EQ(Stored(kJan11), C.InMinutes ? 1 : 0);
  if (C.InMinutes) {
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(ZorMax(), 2);
  } else {
    EXPECT_EQ(ReportLines(), std::vector<std::string>{"0002\tFOUTMELDING\tOngeldige regel, pas aan en importeer "
                                                      "opnieuw. Oorzaak: Regel 2, kolom 6 bevat een ongeldige waarde "
                                                      "(Aantal): " + C.sWhyInMinutes + "."});
    EXPECT_EQ(ZorMax(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(OfficeFiles, ZorrooQuantityTest, ::testing::ValuesIn(QuantityCells()), QuantityCellName);

// Reading the lines and storing them each show steps, so no tenth of the work passes without one.
TEST_F(ZorrooImportTest, ReadingAndStoringALargeFileShowSteps) {
  // The client's other trajectories make finding each line's trajectory take a while.
  for (int32_t nTws = 6001; nTws <= 6040; ++nTws) AddTrajectory({.sCode = "02A02", .nTwsNr = nTws});
  std::vector<TZRow> Rows;
  for (int nKey = 1; nKey <= 60; ++nKey) Rows.push_back(Line(nKey, FormatUS("%.2d-01-2024", (nKey + 1) / 2), 30));
  WriteExport(Rows);
  m_Host.Answers = {true};
  TWorkBetweenSteps Work(m_Dm->dbLocal);
  m_Host.pWork = &Work;
  Import();
  m_Host.pWork = nullptr;

  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_EQ(ZorMax(), 60);
  EXPECT_LE(Work.LongestShare(), 0.1);
}

}  // namespace
