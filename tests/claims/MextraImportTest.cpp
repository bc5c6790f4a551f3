#include "claims/MextraImport.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>

#include "claims/MextraLinks.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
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

// The Yes/No answers in order; every OK/Cancel question answered bAnswerOk.
class TScriptedMextraHost : public IMextraHost, public TTestRoles {
 public:
  IZqJobHost& Roles() override { return *this; }
  void ShowFeedback(const std::string&, const std::string&, int) override {
    if (pWork) pWork->Step();
  }
  // Recorded with the OK/Cancel questions, in the order asked.
  bool AskYesNo(const std::string& sText) override {
    Asked.emplace_back(dkConfirmation, sText);
    return YesNo.Next(sText);
  }
  bool MoveToTrashDir(const std::string& sFile) override {
    Trashed.push_back(sFile);
    return true;
  }
  void ArchiveFile(const std::string& sFile) override { Archived.push_back(sFile); }
  void ShowUnlinkedLines(const TMxDataList& List) override { Unlinked = List; }

  TScriptedAnswers<bool> YesNo;
  std::vector<std::string> Trashed, Archived;
  TMxDataList Unlinked;
  TWorkBetweenSteps* pWork = nullptr;
};

// Startdatum, Duur, Deelnemer, Door, Categorie; an empty cell is left out.
struct TMxRow {
  std::string sDatum, sDuur, sDeelnemer, sDoor, sCategorie;
};

std::string TextCell(const std::string& sRef, const std::string& s) {
  if (s.empty()) return "";
  return "<c r=\"" + sRef + "\" t=\"inlineStr\"><is><t>" + s + "</t></is></c>";
}

class MextraImportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    BuildHoursScenario();
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sReports);
    fs::create_directories(m_TempDir.Path() / "Inbox");
    m_sFile = (m_TempDir.Path() / "Inbox" / "MextraExport.xlsx").string();
    m_sReport = (fs::path(m_sReports) / "MextraExport Foutenrapportage.txt").string();
  }

  void WriteExport(const std::vector<TMxRow>& Rows, int nEmptyRowsAfter = 0) {
    std::vector<TMxRow> All{{"Startdatum", "Duur", "Deelnemer", "Door", "Categorie"}};
    All.insert(All.end(), Rows.begin(), Rows.end());
    std::string sData;
    for (size_t i = 0; i < All.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const TMxRow& R = All[i];
      sData += "<row r=\"" + n + "\">" + TextCell("A" + n, R.sDatum) + TextCell("B" + n, i == 0 ? "Einde" : "") +
               TextCell("C" + n, R.sDuur) + TextCell("D" + n, R.sDeelnemer) + TextCell("E" + n, R.sDoor) +
               TextCell("F" + n, R.sCategorie) + "</row>";
    }
    // Rows that only carry formatting, as a spreadsheet leaves below the data.
    for (int k = 0; k < nEmptyRowsAfter; ++k) {
      const std::string n = std::to_string(All.size() + 1 + k);
      sData += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"0\"/><c r=\"F" + n + "\" t=\"inlineStr\"><is><t> </t>"
               "</is></c></row>";
    }
    WriteZipFile(m_sFile, MinimalXlsxParts({sData, "", {}, ""}));
  }
  void Import() { Mextra_Import(*m_Dm, m_Hours, m_Host, m_sFile, m_sReports, m_bHoursChanged); }
  double Stored(int32_t nDate, int32_t nProd = 0) {
    return m_Dm->DbGetFloatDef(
        FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd ? nProd : m_nProd, nDate), 0);
  }
  void KnownParticipant(const std::string& sDeelnemer) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN) VALUES (:P1, 'X', 'Y', %d)",
                             m_nBsn),
                    {sDeelnemer});
  }
  int32_t LinksTo(int32_t nProd) {
    return m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD = %d", nProd));
  }
  std::string Report() { return fs::exists(m_sReport) ? ReadTextFile(m_sReport) : std::string(); }

  TScriptedHoursHost m_Hours;
  TScriptedMextraHost m_Host;
  std::string m_sReports, m_sFile, m_sReport;
  bool m_bHoursChanged = false;  // what the import reports to the Inbox run
};

// A participant known from another link and an allocation number in the category text:
// the line links itself, and two lines of one day add up.
TEST_F(MextraImportTest, LearnsTheLinkAndAddsUpTheDay) {
  KnownParticipant("Jan");
  WriteExport({{"10-01-2024", "0:45", "Jan", "Piet", "5001 Begeleiding"},
               {"10-01-2024", "1:15", "Jan", "Piet", "5001 Begeleiding"}},
              3);
  m_Host.YesNo = {true};
  Import();

  EXPECT_DOUBLE_EQ(Stored(kJan10), 2.0);
  EXPECT_EQ(LinksTo(m_nProd), 1);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].second,
            "U staat op het punt om de GEHELE tijdregistratie van periode 01-01-2024 t/m 31-01-2024 over te nemen "
            "uit het import-bestand MextraExport.\r\rWeet u zeker dat u hiermee door wilt gaan?");
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].second,
            "De tijdregistratie periode van 01-01-2024 t/m 31-01-2024 is succesvol geïmporteerd vanuit het "
            "MextraExport bestand.");
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{m_sFile});
  EXPECT_FALSE(fs::exists(m_sReport));
}

// The same export as a spreadsheet program saves it: times typed as 0:45 and 1:15 are
// numbers with a time format, one date and one time are text, one duration is a
// date-time, which is no duration; the library's copy holds inline strings and rows with
// only a format.
TEST_F(MextraImportTest, SpreadsheetTimesStoreTheHoursTheyShow) {
  const std::string sLibrary = (m_TempDir.Path() / "library.xlsx").string();
  {
    lxw_workbook_options Opt = {};
    Opt.constant_memory = LXW_TRUE;  // strings are written inline
    lxw_workbook* pBook = workbook_new_opt(sLibrary.c_str(), &Opt);
    lxw_worksheet* p = workbook_add_worksheet(pBook, "Export");
    lxw_format* pDate = workbook_add_format(pBook);
    format_set_num_format(pDate, "dd-mm-yyyy");
    lxw_format* pTime = workbook_add_format(pBook);
    format_set_num_format(pTime, "[h]:mm");
    lxw_format* pStamp = workbook_add_format(pBook);
    format_set_num_format(pStamp, "dd-mm-yyyy hh:mm");
    const char* Head[] = {"Startdatum", "Einde", "Duur", "Deelnemer", "Door", "Categorie"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(p, 0, c, Head[c], nullptr);
    auto Line = [&](int r, auto fDate, auto fDuur) {
      fDate(r);
      fDuur(r);
      worksheet_write_string(p, r, 3, "Jan", nullptr);
      worksheet_write_string(p, r, 4, "Piet", nullptr);
      worksheet_write_string(p, r, 5, "5001 Begeleiding", nullptr);
    };
    auto DayNum = [&](double d) { return [&, d](int r) { worksheet_write_number(p, r, 0, d, pDate); }; };
    auto Num = [&](double d, lxw_format* f) { return [&, d, f](int r) { worksheet_write_number(p, r, 2, d, f); }; };
    Line(1, DayNum(kJan10), Num(0.03125, pTime));
    Line(2, DayNum(kJan10), Num(0.0520833333333333, pTime));
    Line(3, [&](int r) { worksheet_write_string(p, r, 0, "11-01-2024", nullptr); },
         [&](int r) { worksheet_write_string(p, r, 2, "1:15", nullptr); });
    Line(4, DayNum(kJan10 + 2), Num(kJan10 + 2 + 1.5 / 24, pStamp));
    for (int r = 5; r < 8; ++r) worksheet_write_blank(p, r, 0, pDate);
    ASSERT_EQ(workbook_close(pBook), LXW_NO_ERROR);
  }
  for (const std::string& sSource : {(TestDataDir() / "workbooks" / "MextraExport.xlsx").string(), sLibrary}) {
    SCOPED_TRACE(sSource);
    fs::copy_file(sSource, m_sFile, fs::copy_options::overwrite_existing);
    KnownParticipant("Jan");
    m_bHoursChanged = false;
    m_Host.YesNo = {true, false};  // take the period; keep the file with its error line
    Import();
    EXPECT_DOUBLE_EQ(Stored(kJan10), 2.0);
    EXPECT_DOUBLE_EQ(Stored(kJan10 + 1), 1.25);
    EXPECT_DOUBLE_EQ(Stored(kJan10 + 2), 0);
    EXPECT_NE(Report().find("0005\tWAARSCHUWING\tOngeldige regel. Deze wordt overgeslagen vanwege: Regel 5, kolom 3 "
                            "bevat een ongeldige tijd (Duur): een datum of tijdstip, geen duur."),
              std::string::npos)
        << Report();
    EXPECT_TRUE(m_bHoursChanged);
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Dm->DbExecSQL("DELETE FROM MEXTRA_LINKS");
  }
}

TEST_F(MextraImportTest, MinutesTrajectoryAndReplacingTheMonth) {
  const int32_t nMinutes = AddTrajectory({.sCode = "02A02", .nEenheid = 1, .nTwsNr = 6001});
  LinkTariff(nMinutes, m_nContract);
  AddActivePeriod(nMinutes);
  // Hours of the fixture's trajectory in January that the file does not mention go.
  AddHours(m_nProd, m_nDc, 2.0, 1, EncodeDate(2024, 1, 20));
  KnownParticipant("Jan");
  WriteExport({{"10-01-2024", "0:45", "Jan", "Piet", "6001"}, {"10-01-2024", "1:15", "Jan", "Piet", "6001"}});
  m_Host.YesNo = {true};
  Import();

  EXPECT_DOUBLE_EQ(Stored(kJan10, nMinutes), 120);
  EXPECT_DOUBLE_EQ(Stored(EncodeDate(2024, 1, 20)), 0);
}

// The disk fills up at the second day of the file: the first day's hours are stored, and the
// notice says so and not that nothing changed; a new import takes the rest.
TEST_F(MextraImportTest, AFullDiskPartWayTellsThatTheEarlierHoursAreStored) {
  KnownParticipant("Jan");
  const int32_t kJan11 = EncodeDate(2024, 1, 11);
  WriteExport({{"10-01-2024", "1:00", "Jan", "Piet", "5001 Begeleiding"},
               {"11-01-2024", "2:00", "Jan", "Piet", "5001 Begeleiding"}});
  FillTheDiskAtAnHourOf(*m_Dm, kJan11);
  m_Host.YesNo = {true};
  std::string sText;
  try {
    Import();
    ADD_FAILURE() << "the import went past a full disk";
  } catch (const EZqError& E) {
    sText = E.what();
  }
  EXPECT_EQ(sText, SqlStoreFaultText(TSqlStoreFault::sfkFull, m_sDbFile,
                                     "De uren die vóór deze fout zijn ingelezen, zijn opgeslagen. Importeer het "
                                     "MextraExport bestand opnieuw om de rest over te nemen."));
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 0);
  EXPECT_TRUE(m_bHoursChanged);

  m_Dm->DbExecSQL("DROP TRIGGER FILL_UP");
  m_Dm->DbGetInt("PRAGMA max_page_count = 1073741823");
  m_Host.YesNo = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_DOUBLE_EQ(Stored(kJan11), 2.0);
}

TEST_F(MextraImportTest, LeapYearTwoMonthsAskAndNoStoresNothing) {
  KnownParticipant("Jan");
  WriteExport({{"03-01-2024", "1:00", "Jan", "Piet", "5001"}, {"05-02-2024", "1:00", "Jan", "Piet", "5001"}});
  m_Host.YesNo = {false, false};
  Import();

  ASSERT_GE(m_Host.Asked.size(), 1u);
  EXPECT_NE(m_Host.Asked[0].second.find("periode 01-01-2024 t/m 29-02-2024 over te nemen"), std::string::npos);
  EXPECT_NE(m_Host.Asked[0].second.find("\rLET OP: Dit is meer dan één maand!\r\r"), std::string::npos);
  EXPECT_DOUBLE_EQ(Stored(EncodeDate(2024, 1, 3)), 0);
  EXPECT_NE(Report().find("<Alle>\tOPMERKING\tImport geannuleerd op uw verzoek op basis van import-periode"),
            std::string::npos);
}

TEST_F(MextraImportTest, UnlinkedLineOpensTheEditorAndStoresNothing) {
  WriteExport({{"10-01-2024", "1:00", "Onbekend", "Piet", "Begeleiding"}});
  try {
    Import();
    FAIL() << "no stop";
  } catch (const EZqError& e) {
    EXPECT_EQ(e.HelpContext(), 102);
    EXPECT_STREQ(e.what(), Mextra::kUnlinked);
  }
  ASSERT_EQ(m_Host.Unlinked.size(), 1u);
  EXPECT_EQ(m_Host.Unlinked[0].m_nDatum, kJan10);
  EXPECT_DOUBLE_EQ(Stored(kJan10), 0);
  // The combination is known now as an open row.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD IS NULL AND FDEELNEMER = 'Onbekend'"), 1);

  // Linked in the editor, the same file imports.
  TMextraLinkGrid Grid;
  Grid.FillUnlinkedGrid(*m_Dm, m_Host.Unlinked);
  Grid.ApplyClient(*m_Dm, 0, m_nBsn, "Jan de Vries");
  std::string sPrompt;
  const auto Choices = Grid.ProductChoices(*m_Dm, 0, sPrompt);
  ASSERT_EQ(Choices.size(), 3u);
  Grid.ApplyProduct(*m_Dm, 0, Choices[2].second, Choices[2].first);
  Grid.Ok(*m_Dm);
  m_Host.YesNo = {true};
  Import();
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
}

TEST_F(MextraImportTest, BadRowIsReportedAndTheRestImports) {
  KnownParticipant("Jan");
  WriteExport({{"10-01-2024", "1:00", "Jan", "Piet", "5001"},
               {"11-01-2024", "1:00", "Jan", "Piet", "5001"},
               {"12-01-2024", "abc", "Jan", "Piet", "5001"}});
  m_Host.YesNo = {true, false};
  Import();

  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_NE(Report().find("0004\tWAARSCHUWING\tOngeldige regel. Deze wordt overgeslagen vanwege: Regel 4, kolom 3 "
                          "bevat een ongeldige tijd (Duur): een tekst die geen geheel getal en geen tijd (zoals 1:30) "
                          "is."),
            std::string::npos);
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_EQ(m_Host.Asked[1].second.rfind("De tijdregistratie periode van 01-01-2024 t/m 31-01-2024 is DEELS "
                                         "geïmporteerd",
                                         0),
            0u);
  EXPECT_EQ(m_Host.Opened, std::vector<std::string>{m_sReport});
}

// The Inbox run reloads the week grid when the import changed a day, also when the user
// stopped it after some days were stored.
TEST_F(MextraImportTest, ReportsWhetherItChangedHours) {
  KnownParticipant("Jan");
  WriteExport({{"10-01-2024", "1:00", "Jan", "Piet", "5001"}, {"20-01-2024", "1:00", "Jan", "Piet", "5001"}});
  m_Host.YesNo = {false, false};  // refuse the period; keep the file
  Import();
  EXPECT_FALSE(m_bHoursChanged);

  // Active up to 15 January: the 10th is stored, the 20th refused, and Cancel stops.
  m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FID = %d", EncodeDate(2024, 1, 15),
                           m_nActPeriod));
  m_Host.YesNo = {true};
  m_Host.bAnswerOk = false;
  EXPECT_THROW(Import(), EZqError);
  EXPECT_DOUBLE_EQ(Stored(kJan10), 1.0);
  EXPECT_TRUE(m_bHoursChanged);
}

TEST_F(MextraImportTest, TooManyRowsAreRefused) {
  std::vector<TMxRow> Rows(18999, {"10-01-2024", "1:00", "Jan", "Piet", "5001"});
  WriteExport(Rows);
  try {
    Import();
    FAIL() << "not refused";
  } catch (const EZqError& e) {
    EXPECT_STREQ(e.what(), "Bevat veel meer regels dan verwacht (19000>18999)");
  }
}

// A PGB trajectory's imported hours sit on the client's own claim row, never on the
// municipality's collective one; the imports pass no PGB flag of their own.
TEST_F(MextraImportTest, PgbHoursGoOnTheClientsOwnClaimRow) {
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", m_nProd));
  KnownParticipant("Jan");
  WriteExport({{"10-01-2024", "1:00", "Jan", "Piet", "5001"}});
  m_Host.YesNo = {true};
  Import();
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT D.FBSN FROM UREN U JOIN DC D ON D.FID = U.FDC WHERE U.FPROD = %d",
                                    m_nProd)),
            m_nBsn);
}

TEST_F(MextraImportTest, WithoutWriteRightNothingIsLearnt) {
  m_Hours.sRefusal = "Geen rechten";
  WriteExport({{"10-01-2024", "1:00", "Onbekend", "Piet", "Begeleiding"}});
  EXPECT_THROW(Import(), EZqError);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS"), 0);
}

// ---- The link editor's table --------------------------------------------------------

class MextraLinkGridTest : public MextraImportTest {};

TEST_F(MextraLinkGridTest, ClientChoiceSpreadsOverTheParticipantsRowsButNotInternalOnes) {
  TMxDataList List;
  List.emplace_back(kJan10, 60, 2, 0, -1, -1, "Jan", "A", "X", 0, 0);
  List.emplace_back(kJan10, 60, 3, 0, -1, -1, "Jan", "B", "Y", 0, 0);
  List.emplace_back(kJan10, 60, 4, 0, -1, -1, "Jan", "C", "Z", 0, 0);
  List.emplace_back(kJan10, 60, 5, 0, -1, -1, "Piet", "A", "X", 0, 0);
  TMextraLinkGrid Grid;
  Grid.FillUnlinkedGrid(*m_Dm, List);
  Grid.Ignore(2);
  Grid.ApplyClient(*m_Dm, 0, m_nBsn, "Jan de Vries");
  EXPECT_EQ(Grid.Rows[0][ColBSN_VAL], std::to_string(m_nBsn));
  EXPECT_EQ(Grid.Rows[1][ColBSN_VAL], std::to_string(m_nBsn));
  EXPECT_EQ(Grid.Rows[2][ColBSN_VAL], "0");
  EXPECT_EQ(Grid.Rows[3][ColBSN_VAL], "-1");
  EXPECT_EQ(Grid.Rows[1][ColProduct_TXT], Mextra::kUnknown);
}

TEST_F(MextraLinkGridTest, TrajectoryChoiceLinksOnlyTheDaysItsAllocationHolds) {
  const int32_t nAprMay = AddTrajectory(
      {.sCode = "02A03", .nTwsNr = 7001, .nTwsStart = EncodeDate(2024, 4, 1), .nTwsEnd = EncodeDate(2024, 5, 31)});
  TMxDataList List;
  for (int m : {3, 4, 5}) List.emplace_back(EncodeDate(2024, m, 10), 60, m, 0, m_nBsn, -1, "Jan", "A", "X", 0, 0);
  TMextraLinkGrid Grid;
  Grid.FillUnlinkedGrid(*m_Dm, List);
  Grid.ApplyProduct(*m_Dm, 1, nAprMay, "Toewijzing 7001");
  EXPECT_EQ(Grid.Rows[0][ColProdID_VAL], "-1");
  EXPECT_EQ(Grid.Rows[1][ColProdID_VAL], std::to_string(nAprMay));
  EXPECT_EQ(Grid.Rows[2][ColProdID_VAL], std::to_string(nAprMay));
  // The markers do not fit a dated row.
  try {
    Grid.ApplyProduct(*m_Dm, 0, -1, Mextra::kUnknown);
    FAIL() << "no warning";
  } catch (const EZqError& e) {
    EXPECT_EQ(e.HelpContext(), 100);
  }
}

TEST_F(MextraLinkGridTest, OverlappingLinksRefuseOkAndWriteNothing) {
  const int32_t nFirst = AddTrajectory(
      {.sCode = "02A03", .nTwsNr = 7001, .nTwsStart = EncodeDate(2024, 1, 1), .nTwsEnd = EncodeDate(2024, 6, 30)});
  const int32_t nSecond = AddTrajectory(
      {.sCode = "02A04", .nTwsNr = 7002, .nTwsStart = EncodeDate(2024, 6, 1), .nTwsEnd = EncodeDate(2024, 12, 31)});
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) VALUES "
                           "('Jan', 'A', 'X', %d, %d, %d, %d)",
                           m_nBsn, nFirst, EncodeDate(2024, 1, 1), EncodeDate(2024, 6, 30)));
  TMextraLinkGrid Grid;
  ASSERT_EQ(Grid.LoadLinks(*m_Dm), 1u);
  size_t nRow = 0;
  const size_t nNew = Grid.ProductAdd(nRow);
  // The new row has no period yet: the trajectory is set as the grid holds it, the
  // overlap only shows against the stored table on OK.
  Grid.Rows[nNew][ColProdID_VAL] = std::to_string(nSecond);
  Grid.Rows[nNew][ColStart_VAL] = std::to_string(EncodeDate(2024, 6, 1));
  Grid.Rows[nNew][ColStop_VAL] = std::to_string(EncodeDate(2024, 12, 31));
  try {
    Grid.Ok(*m_Dm);
    FAIL() << "no overlap warning";
  } catch (const EZqError& e) {
    EXPECT_EQ(e.HelpContext(), 100);
    EXPECT_NE(std::string(e.what()).find("'JAN, A, X' is gekoppeld aan 2 overlappende trajecten rond datum 01-06-2024"),
              std::string::npos);
  }
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS"), 1);
}

// An OK that the overlap check refuses changes nothing in the rows: the user corrects the
// overlap and the next OK stores every choice, the new row and the deletion among them.
TEST_F(MextraLinkGridTest, LinkTableModeRefusedOkKeepsEveryChoiceForTheNextOk) {
  const int32_t kJun1 = EncodeDate(2024, 6, 1), kJun30 = EncodeDate(2024, 6, 30), kJul1 = EncodeDate(2024, 7, 1),
                kDec31 = EncodeDate(2024, 12, 31);
  const int32_t nFirst = AddTrajectory({.sCode = "02A03", .nTwsNr = 7001, .nTwsEnd = kJun30});
  const int32_t nOverlap = AddTrajectory({.sCode = "02A04", .nTwsNr = 7002, .nTwsStart = kJun1, .nTwsEnd = kDec31});
  const int32_t nLater = AddTrajectory({.sCode = "02A05", .nTwsNr = 7003, .nTwsStart = kJul1, .nTwsEnd = kDec31});
  for (const char* sDoor : {"A", "B"})
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) "
                             "VALUES ('Jan', :P1, 'X', %d, %d, %d, %d)",
                             m_nBsn, nFirst, EncodeDate(2024, 1, 1), kJun30),
                    {sDoor});
  TMextraLinkGrid Grid;
  ASSERT_EQ(Grid.LoadLinks(*m_Dm), 2u);
  ASSERT_EQ(Grid.Rows[1][ColDoor_TXT], "B");
  Grid.MarkDelete(1);
  size_t nRow = 0;
  const size_t nNew = Grid.ProductAdd(nRow);
  // Set as the grid holds it: the overlap only shows against the stored table on OK.
  Grid.Rows[nNew][ColProdID_VAL] = std::to_string(nOverlap);
  Grid.Rows[nNew][ColStart_VAL] = std::to_string(kJun1);
  Grid.Rows[nNew][ColStop_VAL] = std::to_string(kDec31);
  const std::vector<TMextraRow> Before = Grid.Rows;
  EXPECT_THROW(Grid.Ok(*m_Dm), EZqError);
  EXPECT_EQ(Grid.Rows, Before);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS"), 2);

  Grid.Rows[nNew][ColProdID_VAL] = std::to_string(nLater);
  Grid.Rows[nNew][ColStart_VAL] = std::to_string(kJul1);
  Grid.Ok(*m_Dm);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FDOOR = 'B'"), 0);
  const int32_t nNewID =
      m_Dm->DbGetInt(FormatUS("SELECT FID FROM MEXTRA_LINKS WHERE FPROD = %d AND FSTART = %d", nLater, kJul1));
  ASSERT_EQ(Grid.Rows.size(), 2u);
  EXPECT_EQ(Grid.Rows[nNew][ColMxListRef_VAL], std::to_string(nNewID));
  EXPECT_FALSE(TMextraLinkGrid::IsChanged(Grid.Rows[nNew]));
}

TEST_F(MextraLinkGridTest, ImportModeRefusedOkKeepsEveryChoiceForTheNextOk) {
  const TMextraOverlapScenario S = BuildMextraOverlapScenario();
  TMextraLinkGrid Grid;
  Grid.FillUnlinkedGrid(*m_Dm, S.List);
  Grid.ApplyProduct(*m_Dm, 0, S.nLong, "Toewijzing 7002");  // overlaps the stored link in June
  Grid.ApplyProduct(*m_Dm, 1, S.nOther, "Toewijzing 7004");
  const std::vector<TMextraRow> Before = Grid.Rows;
  EXPECT_THROW(Grid.Ok(*m_Dm), EZqError);
  EXPECT_EQ(Grid.Rows, Before);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD IS NULL"), 2);

  Grid.ApplyProduct(*m_Dm, 0, S.nLater, "Toewijzing 7003");
  Grid.Ok(*m_Dm);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FPROD IS NULL"), 0);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FDOOR = 'A' AND FPROD = %d", S.nLater)), 1);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MEXTRA_LINKS WHERE FDOOR = 'B' AND FPROD = %d", S.nOther)), 1);
}

TEST_F(MextraLinkGridTest, DeleteRemovesEveryLinkOfTheCombination) {
  for (int i = 0; i < 2; ++i)
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) "
                             "VALUES ('Jan', 'A', 'X', %d, %d, %d, %d)",
                             m_nBsn, m_nProd, i * 1000, i * 1000 + 10));
  TMextraLinkGrid Grid;
  ASSERT_EQ(Grid.LoadLinks(*m_Dm), 2u);
  Grid.MarkDelete(0);
  Grid.Ok(*m_Dm);
  EXPECT_TRUE(Grid.Rows.empty());
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MEXTRA_LINKS"), 0);
}

// Workbooks an office suite saved (tests/data/workbooks/make_time_workbooks.py): each Duur
// stores what the sheet shows, or its row is an error line of the report.
struct TOfficeTimeCase {
  const char* sFile;  // without extension
  const char* sExt;
  int nRow;
  int32_t nDate;
  double dHours;       // stored on nDate; 0 for an error line
  std::string sError;  // the error line's reason; empty when stored
};

void PrintTo(const TOfficeTimeCase& C, std::ostream* os) { *os << C.sFile << '.' << C.sExt << " row " << C.nRow; }

class MextraOfficeTimeTest : public MextraImportTest, public ::testing::WithParamInterface<TOfficeTimeCase> {};

TEST_P(MextraOfficeTimeTest, StoresWhatTheSheetShowsOrReportsTheRow) {
  const TOfficeTimeCase& C = GetParam();
  fs::copy_file(TestDataDir() / "workbooks" / (std::string(C.sFile) + "." + C.sExt), m_sFile);
  KnownParticipant("Jan");
  m_Host.YesNo = {true, false};  // take the period; keep a file with error lines
  Import();
  EXPECT_DOUBLE_EQ(Stored(C.nDate), C.dHours);
  const std::string sLine = Format("%.4d\tWAARSCHUWING\tOngeldige regel. Deze wordt overgeslagen vanwege: %s.",
                                   C.nRow, C.sError);
  if (!C.sError.empty()) EXPECT_NE(Report().find(sLine), std::string::npos) << Report();
  else EXPECT_EQ(Report().find(Format("%.4d\t", C.nRow)), std::string::npos) << Report();
}

std::vector<TOfficeTimeCase> OfficeTimeCases() {
  const std::string kNoTime = "Regel %d, kolom 3 bevat een ongeldige tijd (Duur): ";
  const std::string kMoment = kNoTime + "een datum of tijdstip, geen duur";
  const std::string kText = kNoTime + "een tekst die geen geheel getal en geen tijd (zoals 1:30) is";
  std::vector<TOfficeTimeCase> Cases;
  for (const char* sExt : {"xlsx", "xls"}) {
    const bool bXls = std::string(sExt) == "xls";
    auto Add = [&](const char* sFile, int nRow, int32_t nDate, double dHours, const std::string& sError) {
      Cases.push_back({sFile, sExt, nRow, nDate, dHours, sError.empty() ? sError : Format(sError, nRow)});
    };
    const char* T = "MextraExport tijden";
    Add(T, 2, kJan10, 24, "");  // 24:00 as [h]:mm is a whole day
    Add(T, 3, kJan10 + 1, 0, kNoTime + "een duur van meer dan 24 uur");  // 25:30
    Add(T, 4, kJan10 + 2, 0.75, "");                                              // 0:45
    Add(T, 5, kJan10 + 3, 0, kMoment);  // 13-1-2024 1:30: a moment, no duration
    Add(T, 6, kJan10 + 4, 2, "");     // =TIME(2,0,0)
    Add(T, 7, EncodeDate(2024, 2, 29), 1, "");  // Startdatum =DATE(2024,2,29)
    Add(T, 8, kJan10 + 5, 0, kNoTime + "geen geheel aantal minuten");  // 1,5 as a General number
    Add(T, 9, kJan10 + 6, 0, kText);    // the text 1,5
    Add(T, 10, kJan10 + 7, 2.5, "");    // the text 02:30
    Add("MextraExport tweede blad", 2, kJan10, 1.25, "");  // the selected second sheet
    if (!bXls) {
      // As openpyxl writes formulas: no results. Column B is not read; a Duur without one is no time.
      Add("MextraExport ongerekend", 2, kJan10, 1.25, "");
      Add("MextraExport ongerekend", 3, kJan10 + 1, 0, kNoTime + "een formule zonder berekende uitkomst");
    }
  }
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(OfficeFiles, MextraOfficeTimeTest, ::testing::ValuesIn(OfficeTimeCases()));

// Every quantity cell as the other hour imports read it, in the Duur column: the minutes it
// shows are stored, anything else is a warning line naming the cell, its column's title
// and why.
class MextraQuantityTest : public MextraImportTest, public ::testing::WithParamInterface<TQuantityCell> {};

TEST_P(MextraQuantityTest, StoresTheMinutesTheCellShowsOrReportsTheRow) {
  const TQuantityCell& C = GetParam();
  m_sFile = (m_TempDir.Path() / "Inbox" / (C.bXls ? "MextraExport.xls" : "MextraExport.xlsx")).string();
  std::vector<TOfficeCell> Cells;
  const char* const Head[] = {"Startdatum", "Einde", "Duur", "Deelnemer", "Door", "Categorie"};
  for (int c = 1; c <= 6; ++c) Cells.push_back({1, c, true, Head[c - 1], 0, ""});
  // Row 3 is a good line: a file without one stops before any report.
  for (int r : {2, 3}) {
    Cells.push_back({r, 1, true, r == 2 ? "10-01-2024" : "11-01-2024", 0, ""});
    Cells.push_back(r == 2 ? C.At(2, 3) : TOfficeCell{3, 3, true, "1:00", 0, ""});
    Cells.push_back({r, 4, true, "Jan", 0, ""});
    Cells.push_back({r, 5, true, "Piet", 0, ""});
    Cells.push_back({r, 6, true, "5001", 0, ""});
  }
  WriteOfficeWorkbook(m_sFile, Cells, C.bXls);
  KnownParticipant("Jan");
  m_Host.YesNo = {true, false};  // take the period; keep a file with an error line
  Import();
  // A line is one appointment on one day: a duration over a day is refused as such.
  const bool bOverADay = C.InMinutes && *C.InMinutes > 24;
  const bool bStored = C.InMinutes && !bOverADay;
  EXPECT_DOUBLE_EQ(Stored(kJan10), bStored ? *C.InMinutes : 0);
  const std::string sWhy = bOverADay ? "een duur van meer dan 24 uur" : C.sWhyInMinutes;
  const std::string sLine = "0002\tWAARSCHUWING\tOngeldige regel. Deze wordt overgeslagen vanwege: Regel 2, kolom 3 "
                            "bevat een ongeldige tijd (Duur): " + sWhy + ".";
  if (bStored) EXPECT_EQ(Report(), "");
  else EXPECT_NE(Report().find(sLine), std::string::npos) << Report();
}

INSTANTIATE_TEST_SUITE_P(OfficeFiles, MextraQuantityTest, ::testing::ValuesIn(QuantityCells()), QuantityCellName);

// Reading the lines, storing them and wiping the month of the trajectories the file leaves out
// each show steps, so no tenth of the work passes without one.
TEST_F(MextraImportTest, EveryPartOfALargeFileShowsSteps) {
  KnownParticipant("Jan");
  std::vector<TMxRow> Rows;
  std::vector<int32_t> InFile;
  for (int32_t nTws = 6001; nTws <= 6004; ++nTws) {
    const int32_t nProd = InFile.emplace_back(AddTrajectory({.nTwsNr = nTws}));
    LinkTariff(nProd, m_nContract);
    AddActivePeriod(nProd);
    for (int d = 10; d <= 12; ++d)
      Rows.push_back({FormatUS("%.2d-01-2024", d), "1:00", "Jan", "Piet", std::to_string(nTws)});
  }
  std::vector<int32_t> Others;
  for (int32_t nTws = 7001; nTws <= 7006; ++nTws) {
    Others.push_back(AddTrajectory({.nTwsNr = nTws}));
    AddHours(Others.back(), m_nDc, 1.0, 31);
  }
  WriteExport(Rows);
  m_Host.YesNo = {true};
  TWorkBetweenSteps Work(m_Dm->dbLocal);
  m_Host.pWork = &Work;
  Import();
  m_Host.pWork = nullptr;

  for (int32_t nProd : InFile) EXPECT_DOUBLE_EQ(Stored(kJan10, nProd), 1.0);
  for (int32_t nOther : Others) EXPECT_DOUBLE_EQ(Stored(kJan10, nOther), 0);
  EXPECT_LE(Work.LongestShare(), 0.1);
}

}  // namespace
