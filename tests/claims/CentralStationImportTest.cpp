/*
 * Exercises the import of Central Station workbooks from an Inbox folder into the stored hours,
 * from reading the cells to the report, the dialogs and the fate of the file. A test creates
 * trajectories, sets m_nAny to the one whose municipality the generated lines take, stores earlier
 * hours, writes a workbook and calls Run(). Two fake hosts share the database connection: one
 * stands for the main window, the other answers the questions of the hours rule, and both count
 * dialogs shown while a transaction is open. Results are read back from the UREN table, the report
 * file and the hosts' records. Those records and the Inbox files outlive a run, so a test that
 * runs the import again clears what it wants to count afresh.
 */
#include "claims/CentralStationImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "platform/os/ZqOsFiles.h"
#include "support/CareFixture.h"
#include "support/HoursHostFake.h"
#include "support/OfficeWorkbook.h"
#include "support/QuantityCells.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

// Dates are day numbers, so adding 1 gives the next day. These four lie in one month, which is why
// many messages below name the period 01-04-2024 to 30-04-2024.
const int32_t kApr3 = EncodeDate(2024, 4, 3);
const int32_t kApr10 = EncodeDate(2024, 4, 10);
const int32_t kApr15 = EncodeDate(2024, 4, 15);
const int32_t kApr20 = EncodeDate(2024, 4, 20);

// The main window as the import sees it: answers in the order asked, every message kept.
class TFakeCsHost : public ICentralStationHost, public TTestRoles {
 public:
  // The count hangs on OnAsked for questions, while ShowMessage below does its own counting, so
  // both kinds of dialog are covered.
  TFakeCsHost() {
    bOnlyScripted = true;
    OnAsked = [this] { CountInTransaction(); };
  }
  IZqJobHost& Roles() override { return *this; }
  std::string InboxDir() override { return sInbox; }
  std::string ReportsDir() override { return sReports; }
  // Checks the range at each step of every import in these tests and keeps the values, so that a
  // test can look at the progress of one phase.
  void ShowFeedback(const std::string&, const std::string&, int nUpto) override {
    EXPECT_GE(nUpto, 0);
    EXPECT_LE(nUpto, 100);
    StepPcts.push_back(nUpto);
  }
  // From the same script and into the same record as the OK/Cancel questions.
  bool AskYesNo(const std::string& sText) override { return AskOkCancel(dkConfirmation, sText, true); }
  // A plain message waits for the user just as a question does, so it too counts when a
  // transaction is open.
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override {
    CountInTransaction();
    TTestRoles::ShowMessage(Kind, sText);
  }
  // Only the name is recorded and success reported; the file itself stays in the Inbox. A second
  // Run() therefore reads it again unless the test removes or overwrites it.
  bool MoveToTrash(const std::string& sFile) override {
    Trashed.push_back(fs::path(sFile).filename().string());
    return true;
  }
  // Leaves the file in the Inbox as well, like MoveToTrash.
  void ArchiveFile(const std::string& sFile) override { Archived.push_back(fs::path(sFile).filename().string()); }

  // Without a connection nothing is counted; the fixture's SetUp() sets pDb before any import
  // runs.
  void CountInTransaction() {
    if (pDb && pDb->InTransaction()) ++nAskedInTransaction;
  }

  std::string sInbox, sReports;
  const TSqlConnection* pDb = nullptr;
  int nAskedInTransaction = 0;
  std::vector<int> StepPcts;  // the bar's value at each step
  std::vector<std::string> Trashed, Archived;
};

// The hours rule's questions, counted when the database waits in an open transaction.
class TCsHoursHost : public TScriptedHoursHost {
 public:
  // Does the same count for this host, which has a base class of its own and so cannot share
  // CountInTransaction().
  TCsHoursHost() {
    OnAsked = [this] {
      if (pDb && pDb->InTransaction()) ++nAskedInTransaction;
    };
  }
  const TSqlConnection* pDb = nullptr;
  int nAskedInTransaction = 0;
};

// One workbook line; the texts as Central Station writes them.
struct TCsLine {
  // Zero leaves the date cell out of the row, and the same goes for nTwsNr and nBsn.
  int32_t nDate = 0;
  std::optional<double> rUren = 1;  // none: an empty cell
  std::string sOnderdeel = "Jeugdwet";
  std::string sCode = "02A01";
  std::string sEenheid = "Per uur";
  std::string sType = "ZIN";
  int32_t nTwsNr = 5001;
  int32_t nBsn = 0;
  // Zero takes the municipality of the fixture's m_nAny. A negative number leaves the cell out in
  // WriteWorkbook, but OfficeCells would write it as it stands.
  int32_t nStad = 0;
  bool bFormulas = false;  // Datum and Uren as formulas with their results
  std::string sUrenFormat = "";  // the number format of Uren; empty: General
};

// The columns the import reads, with their headers.
const std::pair<int, const char*> kCsHeaders[] = {{1, "Datum"},        {9, "Uren / aantal"}, {18, "Onderdeel"},
                                                  {19, "Productcode"}, {22, "Eenheid"},      {23, "Type"},
                                                  {25, "Toewijzingsnummer"}, {34, "Bsn"},    {36, "Gemeentecode"}};

// Builds the cells for the office-suite writers: the headers in row 1 and one row per line from
// row 2 on. Unlike WriteWorkbook it passes number formats along, which the tests on times and
// dates depend on, but it ignores bFormulas.
std::vector<TOfficeCell> OfficeCells(const std::vector<TCsLine>& Lines, int32_t nDefStad) {
  std::vector<TOfficeCell> Cells;
  for (const auto& [nCol, pHeader] : kCsHeaders) Cells.push_back({1, nCol, true, pHeader, 0, ""});
  int nRow = 2;
  for (const TCsLine& L : Lines) {
    // The two helpers fill the same aggregate; its third member tells text from number, and the
    // value that does not apply stays empty or zero.
    auto Num = [&](int nCol, double d, std::string sFormat = "") { Cells.push_back({nRow, nCol, false, "", d, sFormat}); };
    auto Text = [&](int nCol, const std::string& s) { Cells.push_back({nRow, nCol, true, s, 0, ""}); };
    if (L.nDate) Num(1, L.nDate, "dd-mm-yyyy");
    // An empty optional writes no cell at all, which is not the same as a cell holding 0.
    if (L.rUren) Num(9, *L.rUren, L.sUrenFormat);
    Text(18, L.sOnderdeel);
    Text(19, L.sCode);
    Text(22, L.sEenheid);
    Text(23, L.sType);
    if (L.nTwsNr) Num(25, L.nTwsNr);
    if (L.nBsn) Num(34, L.nBsn);
    Num(36, L.nStad ? L.nStad : nDefStad);
    ++nRow;
  }
  return Cells;
}

// Turns a column number counted from 1 into letters. There is no digit for zero, hence the nCol -
// 1 in both places: 36 gives J (35 % 26 = 9), then 35 / 26 = 1 gives A, so "AJ"; 26 gives just
// "Z".
std::string ColName(int nCol) {
  std::string s;
  for (; nCol > 0; nCol = (nCol - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (nCol - 1) % 26));
  return s;
}

// The text sits in the cell itself, so no shared string table is needed. It goes into the XML
// unescaped, so it must not contain an ampersand or a less-than sign.
std::string StrCell(int nRow, int nCol, const std::string& s) {
  return "<c r=\"" + ColName(nCol) + std::to_string(nRow) + "\" t=\"inlineStr\"><is><t>" + s + "</t></is></c>";
}

std::string NumCell(int nRow, int nCol, double d) {
  return "<c r=\"" + ColName(nCol) + std::to_string(nRow) + "\"><v>" + FormatUS("%g", d) + "</v></c>";
}

// Gives each test its own Inbox and Reports folder under the temp folder, and the helpers to fill
// trajectories, hours and workbooks. TearDown() adds a check that holds for all tests on this
// fixture.
class CentralStationImportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Host.sInbox = (m_TempDir.Path() / "Inbox").string();
    m_Host.sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_Host.sInbox);
    fs::create_directories(m_Host.sReports);
    // Both hosts watch the connection the import writes through; with pDb left null their counts
    // would stay 0 and the check in TearDown() would prove nothing.
    m_Host.pDb = m_HoursHost.pDb = &m_Dm->dbLocal;
  }
  void TearDown() override {
    // No dialog of the import ever waits with the file's transaction open.
    EXPECT_EQ(m_Host.nAskedInTransaction, 0);
    EXPECT_EQ(m_HoursHost.nAskedInTransaction, 0);
    TCareFixture::TearDown();
  }

  // A youth care trajectory with its own tariff, active up to nActiveTo.
  int32_t AddCsTrajectory(int32_t nTwsNr, int32_t nEenheid, int32_t nActiveTo = 2147483647) {
    // The unit decides how the import treats the trajectory: 4 counts hours, 1 minutes and 16 day
    // parts. The default nActiveTo is the largest int32_t, so the trajectory has no end in
    // practice.
    TTrajSpec Spec;
    Spec.nTwsNr = nTwsNr;
    Spec.nEenheid = nEenheid;
    Spec.nFin = 1;
    const int32_t nProd = AddTrajectory(Spec);
    // The tariff takes its category, code and financing from the same Spec as the trajectory, so
    // that the two fit together.
    LinkTariff(nProd, AddTariff(nEenheid, 6000, 0, 2147483647, Spec.nCat, Spec.sCode, 0, Spec.nFin));
    AddActivePeriod(nProd, 0, nActiveTo);
    return nProd;
  }
  // Needs m_nAny to name an existing trajectory, so callers set that first or test it for zero.
  int32_t Stad() { return m_Dm->DbGetInt(FormatUS("SELECT FSTAD FROM PRODUCTEN WHERE FID = %d", m_nAny)); }
  // Stores through SetUrenChk, the checked way, instead of a bare INSERT, so the day also gets the
  // claim row (FDC) that some tests look up. The ASSERT ends only this helper: the test is marked
  // as failed but its next line still runs.
  void Store(int32_t nProd, int32_t nDate, double rVal) {
    int32_t nStad = 0, nBsn = 0, nFin = 0, nEenheid = 0;
    m_Dm->DbGet4IntDef(FormatUS("SELECT FSTAD, FBSN, FFIN, FEENHEID FROM PRODUCTEN WHERE FID = %d", nProd), nStad,
                       nBsn, nFin, nEenheid, assCompleteOnly, 0, 0, 0, 0);
    double rOld = 0;
    std::string sError;
    ASSERT_EQ(SetUrenChk(*m_Dm, m_HoursHost, nDate, nProd, nStad, nBsn, nFin, nEenheid, rVal, false, rOld, sError),
              chgAllowed)
        << sError;
  }
  // A day without a row reads as 0, so a comparison with 0 means that no hours count for that day,
  // whether the row is gone or holds 0.
  double Stored(int32_t nProd, int32_t nDate) {
    return m_Dm->DbGetFloatDef(FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd, nDate), 0);
  }

  // Writes the workbook into the Inbox; the headers can be replaced per column.
  void WriteWorkbook(const std::string& sName, const std::vector<TCsLine>& Lines,
                     std::vector<std::pair<int, std::string>> Headers = {}, int nLastCol = 36) {
    // Works on a copy of the standard headers, so a replaced title affects this one workbook only.
    std::vector<std::pair<int, std::string>> H(std::begin(kCsHeaders), std::end(kCsHeaders));
    for (const auto& [nCol, s] : Headers)
      for (auto& h : H)
        if (h.first == nCol) h.second = s;
    // Headers to the right of nLastCol are left out: with 34 the municipality header in column 36
    // is missing and the sheet is two columns short.
    std::string sData = "<row r=\"1\">";
    for (const auto& [nCol, s] : H)
      if (nCol <= nLastCol) sData += StrCell(1, nCol, s);
    sData += "</row>";
    int nRow = 2;
    // Without m_nAny there is no trajectory to ask, and the 0 then keeps the municipality cell out
    // of the rows.
    const int32_t nDefStad = m_nAny ? Stad() : 0;
    for (const auto& L : Lines) {
      sData += "<row r=\"" + std::to_string(nRow) + "\">";
      // With bFormulas the cell holds a formula and its stored result, so 2.5 becomes the formula
      // 2.5*1 with the value 2.5. A reader that does not calculate has to take the stored value.
      auto Num = [&](int nCol, double d) {
        return L.bFormulas ? "<c r=\"" + ColName(nCol) + std::to_string(nRow) + "\"><f>" + FormatUS("%g", d) +
                                 "*1</f><v>" + FormatUS("%g", d) + "</v></c>"
                           : NumCell(nRow, nCol, d);
      };
      if (L.nDate) sData += Num(1, L.nDate);
      if (L.rUren) sData += Num(9, *L.rUren);
      sData += StrCell(nRow, 18, L.sOnderdeel) + StrCell(nRow, 19, L.sCode) + StrCell(nRow, 22, L.sEenheid) +
               StrCell(nRow, 23, L.sType);
      if (L.nTwsNr) sData += NumCell(nRow, 25, L.nTwsNr);
      if (L.nBsn) sData += NumCell(nRow, 34, L.nBsn);
      const int32_t nStad = L.nStad ? L.nStad : nDefStad;
      // Keeps the cell out for a negative nStad and when the sheet ends before column 36;
      // otherwise a row would widen the sheet that the headers left narrow.
      if (nStad > 0 && nLastCol >= 36) sData += NumCell(nRow, 36, nStad);
      sData += "</row>";
      ++nRow;
    }
    TXlsxPartsSpec Spec;
    Spec.sSheetData = sData;
    // Writing the same name again replaces the workbook, which lets a test loop over several
    // contents.
    WriteZipFile((fs::path(m_Host.sInbox) / sName).string(), MinimalXlsxParts(Spec));
  }

  // The lines as a workbook an office suite saved, .xlsx or legacy .xls, in the Inbox.
  void WriteOfficeWorkbook(const std::string& sName, const std::vector<TCsLine>& Lines, bool bXls) {
    const std::vector<TOfficeCell> Cells = OfficeCells(Lines, m_nAny ? Stad() : 0);
    ::WriteOfficeWorkbook((fs::path(m_Host.sInbox) / sName).string(), Cells, bXls);
  }

  // Uses a new import object for each run, as nothing of it needs to survive. The two flags belong
  // to the fixture and are not reset here.
  void Run() {
    TCentralStationImport Import(*m_Dm, m_HoursHost, m_Host);
    Import.ImportCentralStationFiles(m_bImported, m_bChanged);
  }
  std::string Report() { return ReadTextFile(fs::path(m_Host.sReports) / CentralStation::kReportName); }
  bool HasReport() { return fs::exists(fs::path(m_Host.sReports) / CentralStation::kReportName); }
  // Gives an empty text when no message was shown, so a failed comparison prints a difference
  // instead of reading past an empty list.
  std::string LastMessage() { return m_Host.Shown.empty() ? "" : m_Host.Shown.back().second; }

  TCsHoursHost m_HoursHost;
  TFakeCsHost m_Host;
  int32_t m_nAny = 0;  // a trajectory whose municipality the lines take by default
  bool m_bImported = false, m_bChanged = false;
};

// Covers the pure functions without a database, hence TEST and not the fixture. File names match
// in either case, need the CS part, and are refused when they carry the prefix of a spreadsheet
// program's lock file.
TEST(CentralStationNames, SelectsExportWorkbooksAndReadsTheCodedColumns) {
  EXPECT_TRUE(CentralStation::IsExportFileName("Export CS april.xlsx"));
  EXPECT_TRUE(CentralStation::IsExportFileName("export cs april.xlsx"));
  EXPECT_FALSE(CentralStation::IsExportFileName("~$Export CS april.xlsx"));
  EXPECT_FALSE(CentralStation::IsExportFileName(".~lock.Export CS april.xlsx#"));
  EXPECT_FALSE(CentralStation::IsExportFileName("Export april.xlsx"));
  // Case does not matter, and WMO wins when both laws are named: "Jeugd WMO" gives 0, not 1. A
  // text that names neither gives -1.
  const std::pair<const char*, int32_t> Fin[] = {{"Wmo begeleiding", 0}, {"JEUGDWET", 1}, {"Jeugd WMO", 0}, {"", -1}};
  for (const auto& [s, n] : Fin) EXPECT_EQ(CentralStation::FinOfText(s), n) << s;
  // "Per uur" is a known unit but "Uren" gives 0, which a workbook line then gets reported as an
  // invalid Eenheid.
  const std::pair<const char*, int32_t> Units[] = {{"Per minuut", 1}, {"Per uur", 4},   {"Uren", 0},
                                                   {"dagdeel", 16},   {"Etmaal", 14},   {"per week", 21},
                                                   {"Periode", 81},   {"Stuks", 82},    {"Euro", 83}};
  for (const auto& [s, n] : Units) EXPECT_EQ(CentralStation::EenheidOfText(s), n) << s;
}

// Lines on 15 and 20 April replace the whole of April for every hour and minute trajectory.
TEST_F(CentralStationImportTest, ReplacesTheWholeMonthsOfTheWorkbook) {
  // One trajectory for each way the import can go: named in hours, named in minutes, not named but
  // counted in hours, and not named and counted in day parts.
  const int32_t nHours = AddCsTrajectory(5001, 4);
  const int32_t nMinutes = AddCsTrajectory(5002, 1);
  const int32_t nOther = AddCsTrajectory(5003, 4);
  const int32_t nDayParts = AddCsTrajectory(5004, 16);
  // Has to be set before WriteWorkbook, which looks up the municipality for its lines through it.
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  Store(nOther, kApr10, 3);
  Store(nOther, EncodeDate(2024, 5, 2), 4);
  Store(nDayParts, kApr10, 1);
  // Two lines share each trajectory and day, to show that they are added up: 1.5 + 1 = 2.5 hours
  // for 5001 on 15 April, and 2 + 0.25 = 2.25 hours for 5002 on 20 April.
  WriteWorkbook("export cs april.xlsx", {{.nDate = kApr15, .rUren = 1.5},
                                         {.nDate = kApr20, .rUren = 2, .nTwsNr = 5002},
                                         {.nDate = kApr15, .rUren = 1},
                                         {.nDate = kApr20, .rUren = 0.25, .nTwsNr = 5002}});
  // Neither this lock file nor the text file below may be picked up. Had the import read this one,
  // its lack of data rows would have sent it to the Trash.
  WriteWorkbook("~$Export CS april.xlsx", {});
  WriteTextFile(fs::path(m_Host.sInbox) / "Export CS.txt", "x");
  Run();

  EXPECT_TRUE(m_bImported);
  EXPECT_TRUE(m_bChanged);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2.5);
  // The workbook has no line for 3 April, so the 2 hours stored earlier are wiped although the
  // trajectory itself is named.
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 0);
  // 2.25 hours times 60.
  EXPECT_DOUBLE_EQ(Stored(nMinutes, kApr20), 135);  // hours in the workbook, minutes in the trajectory
  EXPECT_DOUBLE_EQ(Stored(nOther, kApr10), 0);
  EXPECT_DOUBLE_EQ(Stored(nOther, EncodeDate(2024, 5, 2)), 4);  // outside the months of the workbook
  EXPECT_DOUBLE_EQ(Stored(nDayParts, kApr10), 1);               // neither hours nor minutes
  EXPECT_EQ(VolumesText(true), VolumesText(false));  // the trajectory list's kept volumes follow
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"export cs april.xlsx"});
  EXPECT_TRUE(m_Host.Trashed.empty());
  EXPECT_EQ(LastMessage(), "De tijdregistratie periode van 01-04-2024 t/m 30-04-2024 is succesvol geïmporteerd "
                           "vanuit het Central Station export bestand.");
  // An import without remarks leaves no report file behind.
  EXPECT_FALSE(HasReport());
}

TEST_F(CentralStationImportTest, ReportsFaultyLinesAndStoresNothing) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  AddCsTrajectory(5005, 16);
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  // The report counts rows as the sheet does, with the header as row 1, so the first line here is
  // 0002 and the last 0008. Row 2 is correct and serves as the line that later rows of the same
  // assignment are compared with. Row 6 differs from it in the case of the product code and of the
  // type, and only the type is reported.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15},
                                   {.nDate = kApr15, .sType = "PGB"},
                                   {.nDate = kApr15, .sEenheid = "Uren"},
                                   {.nDate = kApr15, .nTwsNr = 5005},
                                   {.nDate = kApr20, .sCode = "02a01", .sType = "Zin"},
                                   {.rUren = 0, .sOnderdeel = "", .sEenheid = "", .sType = "", .nTwsNr = 0, .nStad = -1},
                                   {.nDate = kApr20, .sOnderdeel = "Zvw", .nTwsNr = 0}});
  Run();

  EXPECT_FALSE(m_bImported);
  EXPECT_FALSE(m_bChanged);
  // One FOUT line stops the whole file, so the correct row 2 is not stored either and the hours of
  // 3 April are not wiped.
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 2);
  // A workbook that can be read but has faulty lines is archived; the Trash is for files whose
  // structure or cells cannot be used.
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS.xlsx"});
  EXPECT_EQ(LastMessage(), "Er zijn GEEN wijzigingen in de tijdregistratie periode van 01-04-2024 t/m 30-04-2024 gemaakt.");
  const std::string sReport = Report();
  for (const char* s : {
           "\r\nLET OP: Het export bestand bevat FOUTEN en is NIET geïmporteerd!\r\n",
           "\r\nRegel\tMeldingstype\tOmschrijving\r\n",
           "\r\n0003\tFOUT\tKolommen (Type) zijn ongeldig. Verbeter dit eerst in het CS export bestand\r\n",
           "\r\n0004\tFOUT\tKolommen (Eenheid) zijn ongeldig. Verbeter dit eerst in het CS export bestand\r\n",
           "\r\n0005\tFOUT\tToewijzing 5005 heeft een andere eenheid in CS (Uur) dan in Tovenlark (Dagdeel)! Verbeter "
           "dit eerst in het CS export bestand.\r\n",
           "\r\n0006\tFOUT\tKolommen Type wijken af van de eerste regel (2) met dezelfde toewijzing\r\n",
           "\r\n0007\tOpmerking\tDeze regel is vrijwel leeg en wordt genegeerd.\r\n",
           "\r\n0008\tFOUT\tKolommen (Toewijzingsnummer, Onderdeel) zijn ongeldig. Verbeter dit eerst in het CS "
           "export bestand\r\n"})
    EXPECT_NE(sReport.find(s), std::string::npos) << s << "\nin\n" << sReport;
  // Searching backwards from position 0 matches only at the very start, so this checks that the
  // report opens with a rule of 120 equals signs.
  EXPECT_EQ(sReport.rfind(std::string(120, '='), 0), 0u);
  EXPECT_EQ(m_Host.Opened.size(), 1u);
}

// The disk fills up while the new report is written: the old report stays whole, nothing
// half-written is left beside it, and the user reads why in Dutch.
TEST_F(CentralStationImportTest, AReportThatCannotBeWrittenKeepsTheOldOneAndSaysWhy) {
  m_nAny = AddCsTrajectory(5001, 4);
  const fs::path Old = fs::path(m_Host.sReports) / CentralStation::kReportName;
  WriteTextFile(Old, "het rapport van de vorige import\r\n");
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .sType = "PGB"}});
  {
    // The fault applies to paths below the reports folder while the scope lives. The inner block
    // ends it before the checks, so that they read the folder undisturbed.
    TZqWriteFaultScope Full({m_Host.sReports + "/", ENOSPC, 200});
    Run();
  }
  EXPECT_EQ(ReadTextFile(Old), "het rapport van de vorige import\r\n");
  // The old report is the only entry, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_Host.sReports), {}), 1);
  ASSERT_FALSE(m_Host.Shown.empty());
  // Looks at the first message, because the import's own closing message may come after the one
  // about the report.
  EXPECT_EQ(m_Host.Shown.front().first, dkWarning);
  EXPECT_EQ(
      m_Host.Shown.front().second.rfind("'" + Old.string() + "' kan niet opgeslagen worden: de schijf is vol.", 0), 0u)
      << m_Host.Shown.front().second;
  EXPECT_TRUE(m_Host.Opened.empty());  // the old report is not shown as if it were new
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS.xlsx"});

  // A read-only reports folder stops the import before anything is read, naming the folder.
  m_Host.Shown.clear();
  // ArchiveFile only noted the name, so the record is cleared and the workbook is overwritten with
  // a correct one. What stops this run can then only be the folder.
  m_Host.Archived.clear();
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15}});
  // This scope stays active to the end of the test; the reads that follow are not affected, as
  // only writing fails.
  TZqWriteFaultScope ReadOnly({m_Host.sReports + "/", EROFS, 0});
  try {
    Run();
    // Reached only when Run() returns normally, which would otherwise let the test pass without
    // having checked anything.
    ADD_FAILURE() << "no error";
  } catch (const EZqError& E) {
    EXPECT_EQ(E.HelpContext(), HC_WARNING);
    const std::string sText = E.what();
    EXPECT_NE(sText.find("geen schrijfrechten in de map '" + m_Host.sReports + "'"), std::string::npos) << sText;
    // The text has to speak of saving; a message that a file could not be opened would point the
    // user the wrong way.
    EXPECT_EQ(sText.find("geopend"), std::string::npos) << sText;
  }
  EXPECT_TRUE(m_Host.Archived.empty());
  EXPECT_TRUE(m_Host.Trashed.empty());
  EXPECT_EQ(ReadTextFile(Old), "het rapport van de vorige import\r\n");
}

TEST_F(CentralStationImportTest, UnknownTrajectoryImportsTheRestPartly) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  // Row 3 names an assignment that no trajectory has. That is a warning and not a FOUT, so row 2
  // is still stored.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .rUren = 2}, {.nDate = kApr15, .nTwsNr = 7777, .nBsn = 99}});
  // The first pass answers No and the file stays, the second answers Yes and it goes to the Trash.
  // Asked is not cleared in between, hence one question after the first pass and two after the
  // second.
  for (bool bRemove : {false, true}) {
    SCOPED_TRACE(bRemove);
    m_Host.Trashed.clear();
    if (bRemove) Store(nHours, kApr15, 0);  // the file is read again: make it change something again
    m_Host.Answers = {bRemove};
    Run();
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2);
    ASSERT_EQ(m_Host.Asked.size(), bRemove ? 2u : 1u);
    EXPECT_EQ(m_Host.Asked.back().second,
              "De tijdregistratie periode van 01-04-2024 t/m 30-04-2024 is DEELS geïmporteerd vanuit het Central "
              "Station export bestand.\r\rWilt u het CS export bestand verwijderen?\rKies [Nee] als u het ongewijzigd "
              "later nogmaals wilt importeren.");
    EXPECT_EQ(m_Host.Trashed.size(), bRemove ? 1u : 0u);
    EXPECT_TRUE(m_Host.Archived.empty());
    const std::string sReport = Report();
    EXPECT_NE(sReport.find(FormatUS("0003\tWaarschuwing\tToewijzing 7777 voor gemeente %d en BSN 99 komt niet voor",
                                    Stad())),
              std::string::npos);
    EXPECT_NE(sReport.find("De correcte regels zijn WEL geïmporteerd."), std::string::npos);
  }
  EXPECT_TRUE(m_bImported);
}

// Each workbook has its own report, flags and summary; the next one's start removes the report.
TEST_F(CentralStationImportTest, TwoWorkbooksAreImportedOneAfterTheOther) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  // The first workbook holds a FOUT line, so its correct line for 15 April is not stored; the
  // second is imported all the same, which shows that a fault does not carry over.
  WriteWorkbook("Export CS a.xlsx", {{.nDate = kApr15, .rUren = 2}, {.nDate = kApr15, .sType = "PGB"}});
  WriteWorkbook("Export CS b.xlsx", {{.nDate = kApr20, .rUren = 3}});
  Run();
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 0);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr20), 3);
  EXPECT_EQ(m_Host.Archived, (std::vector<std::string>{"Export CS a.xlsx", "Export CS b.xlsx"}));
  ASSERT_EQ(m_Host.Shown.size(), 2u);
  EXPECT_NE(m_Host.Shown[0].second.find("GEEN wijzigingen"), std::string::npos);
  EXPECT_NE(m_Host.Shown[1].second.find("succesvol"), std::string::npos);
  // Only the first workbook had something to report, so one report was opened.
  EXPECT_EQ(m_Host.Opened.size(), 1u);
  EXPECT_FALSE(HasReport());
  EXPECT_TRUE(m_bImported);
  EXPECT_TRUE(m_bChanged);
}

TEST_F(CentralStationImportTest, EmptyBsnTakesTheTrajectorysClient) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  // The default nBsn of 0 leaves the BSN cell out, so the trajectory has to be found by assignment
  // number and municipality alone.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .rUren = 3}});
  Run();
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 3);
}

// A refused day: OK goes on (DEELS); Cancel ends the file and undoes all it stored.
TEST_F(CentralStationImportTest, RefusedDayAsksWhetherToGoOn) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  // Active up to 10 April, so for 5002 the line of 15 April is refused and the one of 3 April is
  // allowed.
  const int32_t nShort = AddCsTrajectory(5002, 4, kApr10);
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .rUren = 2}, {.nDate = kApr15, .rUren = 1, .nTwsNr = 5002},
                                   {.nDate = kApr3, .rUren = 1, .nTwsNr = 5002}});
  // Cancel at the refused day.
  m_Host.Answers = {false};
  Run();
  // These hours fall in the month being replaced and are still there, so the wiping was undone
  // together with the new hours.
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 2);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 0);
  EXPECT_DOUBLE_EQ(Stored(nShort, kApr3), 0);
  EXPECT_FALSE(m_bChanged);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].second.rfind("Voor traject met toewijzing 5002 mag op 15-04-2024 de tijdregistratie niet "
                                         "gewijzigd worden en zal worden overgeslagen wegens:\r\r" +
                                             std::string(HoursTexts::kNotActive),
                                         0),
            0u);
  // The cancelled file goes to the Trash and not to the archive.
  EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{"Export CS.xlsx"});
  EXPECT_NE(LastMessage().find("Detail reden:\rImport op uw verzoek afgebroken."), std::string::npos);

  m_Host.Asked.clear();
  // The script is used in order: the first answer goes on past the refused day, the second is the
  // No to removing the file. The workbook is still in the Inbox because the fake host moves
  // nothing.
  m_Host.Answers = {true, false};  // go on; keep the file
  Run();
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2);
  EXPECT_DOUBLE_EQ(Stored(nShort, kApr3), 1);
  EXPECT_TRUE(m_bChanged);
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_NE(m_Host.Asked[1].second.find("is DEELS geïmporteerd"), std::string::npos);
}

// Lock files of a spreadsheet program that has the export open, and entries that are no
// plain file, are neither read nor moved.
TEST_F(CentralStationImportTest, LockFilesLinksAndFifosStayInTheInboxUntouched) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  const fs::path Inbox = m_Host.sInbox;
  // The link gets a correct workbook as its target, so an import that followed it would store 3
  // hours and fail the check below. It is written into the Inbox first and then moved out of it.
  WriteWorkbook("Export CS elders.xlsx", {{.nDate = kApr15, .rUren = 3}});
  const fs::path Outside = m_TempDir.Path() / "elders.xlsx";
  fs::rename(Inbox / "Export CS elders.xlsx", Outside);
  fs::create_symlink(Outside, Inbox / "Export CS link.xlsx");
  // Opening a pipe that nobody writes to blocks, so an import that tried to read this entry would
  // hang.
  ASSERT_EQ(mkfifo((Inbox / "Export CS pijp.xlsx").c_str(), 0600), 0);
  const std::pair<const char*, const char*> Locks[] = {
      {".~lock.Export CS april.xlsx#", ",Piet,werkplek,15.04.2024 10:00,file:///home/piet/.config;"},
      {"~$Export CS april.xlsx", "Piet"}};
  for (const auto& [sName, sContent] : Locks) WriteTextFile(Inbox / sName, sContent);
  Run();

  EXPECT_FALSE(m_bImported);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 0);
  EXPECT_TRUE(m_Host.Trashed.empty());
  EXPECT_TRUE(m_Host.Archived.empty());
  // Skipping these entries is silent: a file that is merely open elsewhere must not produce a
  // dialog.
  EXPECT_TRUE(m_Host.Shown.empty());
  for (const auto& [sName, sContent] : Locks) EXPECT_EQ(ReadTextFile(Inbox / sName), sContent) << sName;
  EXPECT_TRUE(fs::is_symlink(Inbox / "Export CS link.xlsx"));
  EXPECT_TRUE(fs::is_fifo(Inbox / "Export CS pijp.xlsx"));
}

// The hours rule's own question for a claimed day is asked with no transaction open; OK
// stores the day, Cancel makes it a refused day whose Cancel undoes the whole file.
TEST_F(CentralStationImportTest, ClaimedDayAsksOutsideTheFilesTransaction) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  Store(nHours, kApr15, 2);
  // Store() gave the day its claim row. The statements that follow attach a message to that row as
  // its last one, set the message to declared and add a claim line for the trajectory, which
  // together make the day a claimed one.
  const int32_t nDc = m_Dm->DbGetInt(FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", nHours, kApr15));
  const int32_t nMsg = AddClaimMsg(nDc, false);
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d WHERE FMSG = %d", static_cast<int>(dsDeclared), nMsg));
  TLineSpec Line;
  Line.nProd = nHours;
  Line.nActPeriod = m_Dm->DbGetInt(FormatUS("SELECT FID FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d", nHours));
  AddClaimLine(nMsg, Line);
  // 10 April is not claimed and comes along to show what happens to an ordinary day of the same
  // file.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr10, .rUren = 1}, {.nDate = kApr15, .rUren = 3}});

  // Two dialogs follow each other: the rule asks about the claimed day, and after Cancel there the
  // import asks whether to go on. Cancel there too takes back 10 April and leaves the old 2 hours
  // on 15 April.
  m_HoursHost.Answers = {false};
  m_Host.Answers = {false};
  Run();
  EXPECT_EQ(m_HoursHost.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr10), 0);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2);
  EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{"Export CS.xlsx"});

  // The same file runs again. With OK the day is no longer refused, so the main window asks
  // nothing more and the file is archived.
  m_HoursHost.Asked.clear();
  m_HoursHost.Answers = {true};
  Run();
  EXPECT_EQ(m_HoursHost.Asked.size(), 1u);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr10), 1);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 3);
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS.xlsx"});
}

// A legacy .xls export, as the office suite saved it, stores the same hours as its .xlsx twin.
TEST_F(CentralStationImportTest, XlsExportImportsTheHoursOfItsXlsxTwin) {
  // The workbooks are fixed test data with a municipality of their own, so m_nAny is not needed.
  // The assignment numbers and units here have to fit their lines.
  const int32_t nHours = AddCsTrajectory(5001, 4);
  const int32_t nMinutes = AddCsTrajectory(5002, 1);
  for (const char* pExt : {".xlsx", ".xls"}) {
    SCOPED_TRACE(pExt);
    const std::string sName = std::string("Export CS april") + pExt;
    fs::copy_file(TestDataDir() / "workbooks" / sName, fs::path(m_Host.sInbox) / sName);
    Run();
    EXPECT_EQ(m_Host.Archived, std::vector<std::string>{sName});
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2.5);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr20), 0.75);
    EXPECT_DOUBLE_EQ(Stored(nMinutes, kApr20), 15);
    EXPECT_EQ(LastMessage(), "De tijdregistratie periode van 01-04-2024 t/m 30-04-2024 is succesvol geïmporteerd "
                             "vanuit het Central Station export bestand.");
    // The fake host leaves the archived file in place, so it is removed by hand; otherwise the
    // next round would find both formats. Emptying UREN makes sure that the second format stores
    // its hours itself.
    fs::remove(fs::path(m_Host.sInbox) / sName);
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Host.Archived.clear();
  }
}

// An export whose DIMENSION record claims 50000 rows over its few is read by the rows it holds:
// the row limit (18999) lets it through, as the office suite opens it.
TEST_F(CentralStationImportTest, AnXlsWhoseDimensionClaimsMoreRowsImportsTheRowsItHolds) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  std::vector<TCsLine> Lines;
  // Nine lines from 3 up to 11 April; the last check looks at kApr3 + 8, the final row, to show
  // that reading does not stop early.
  for (int i = 0; i < 9; ++i) Lines.push_back({.nDate = kApr3 + i, .rUren = 1.5});
  WriteOfficeXls((fs::path(m_Host.sInbox) / "Export CS.xls").string(), OfficeCells(Lines, Stad()), 50000);
  Run();
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS.xls"}) << LastMessage();
  EXPECT_TRUE(m_Host.Trashed.empty());
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 1.5);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3 + 8), 1.5);
}

// Quantities typed as times in an office suite (h:mm, [h]:mm) are that many hours, in the
// unit of the line; a General number stays as it is. Both file formats alike.
TEST_F(CentralStationImportTest, TimeCellsAreTheirDurationInHours) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  const int32_t nMinutes = AddCsTrajectory(5002, 1);
  const int32_t nHoursAsMinutes = AddCsTrajectory(5003, 1);
  m_nAny = nHours;
  const int32_t kApr16 = kApr15 + 1, kApr17 = kApr15 + 2, kApr18 = kApr15 + 3;
  // A time cell holds a fraction of a day: 1.5 / 24 = 0.0625 shows as 1:30 and counts as 1.5
  // hours. The value 1 shown as [h]:mm is a whole day, 24 hours, while 2.5 without a time format
  // stays 2.5.
  const std::vector<TCsLine> Lines = {
      {.nDate = kApr15, .rUren = 1.5 / 24, .sUrenFormat = "h:mm"},
      {.nDate = kApr16, .rUren = 0.75 / 24, .sUrenFormat = "h:mm"},
      {.nDate = kApr17, .rUren = 1, .sUrenFormat = "[h]:mm"},
      {.nDate = kApr18, .rUren = 2.5},
      {.nDate = kApr20, .rUren = 0.75 / 24, .sEenheid = "Per minuut", .nTwsNr = 5002, .sUrenFormat = "h:mm"},
      {.nDate = kApr20, .rUren = 0.5 / 24, .nTwsNr = 5003, .sUrenFormat = "[h]:mm:ss"}};
  for (const bool bXls : {false, true}) {
    SCOPED_TRACE(bXls ? "xls" : "xlsx");
    const std::string sName = bXls ? "Export CS tijden.xls" : "Export CS tijden.xlsx";
    WriteOfficeWorkbook(sName, Lines, bXls);
    Run();
    EXPECT_EQ(m_Host.Archived, std::vector<std::string>{sName}) << LastMessage() << Report();
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 1.5);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr16), 0.75);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr17), 24);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr18), 2.5);
    // 0.75 / 24 shows as 0:45, which in a line counted in minutes is 45.
    EXPECT_DOUBLE_EQ(Stored(nMinutes, kApr20), 45);         // a line counted in minutes
    // 0.5 / 24 shows as 0:30, so half an hour for a line in hours, and 30 minutes once converted
    // for the trajectory.
    EXPECT_DOUBLE_EQ(Stored(nHoursAsMinutes, kApr20), 30);  // in hours, made minutes for the trajectory
    EXPECT_EQ(LastMessage(), "De tijdregistratie periode van 01-04-2024 t/m 30-04-2024 is succesvol geïmporteerd "
                             "vanuit het Central Station export bestand.");
    fs::remove(fs::path(m_Host.sInbox) / sName);
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Host.Archived.clear();
  }
}

// A quantity that shows a date or a date-time is no amount: the file goes to the Trash
// naming the cell, and nothing of it is stored.
TEST_F(CentralStationImportTest, DateOrDateTimeQuantityRefusesTheFile) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  for (const char* pFormat : {"dd-mm-yyyy hh:mm", "d-m-yyyy"}) {
    for (const bool bXls : {false, true}) {
      SCOPED_TRACE(testing::Message() << pFormat << (bXls ? " xls" : " xlsx"));
      const std::string sName = bXls ? "Export CS.xls" : "Export CS.xlsx";
      // Row 2 holds a correct duration and row 3 the date, so the test also shows that a good row
      // is not stored ahead of a bad one. The quantity is the day number of 20 April plus an hour
      // and a half.
      WriteOfficeWorkbook(sName,
                          {{.nDate = kApr15, .rUren = 1.5 / 24, .sUrenFormat = "h:mm"},
                           {.nDate = kApr20, .rUren = kApr20 + 1.5 / 24, .sUrenFormat = pFormat}},
                          bXls);
      Run();
      EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{sName});
      EXPECT_EQ(LastMessage(), "Bericht bestand '" + sName + "' in de Inbox is ongeldig en is naar de 'Trash' "
                               "directory verplaatst!\r\rDetail reden:\rRegel 3, kolom 9 bevat een ongeldige waarde "
                               "(Uren / aantal): een datum of tijdstip, geen duur");
      // The earlier hours survive in each round, as the file is refused before any month is wiped.
      EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 2);
      EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 0);
      fs::remove(fs::path(m_Host.sInbox) / sName);
      m_Host.Trashed.clear();
    }
  }
  EXPECT_FALSE(m_bImported);
}

// Hours are claimed under the trajectory's own law: a line whose Onderdeel names another
// is a FOUT line, and nothing of the file is stored (no claim row under the other law either).
TEST_F(CentralStationImportTest, AFinancingOtherThanTheTrajectorysStoresNothing) {
  const int32_t nYouth = AddCsTrajectory(5001, 4);
  const int32_t nOther = AddCsTrajectory(5002, 4);
  m_nAny = nYouth;
  Store(nYouth, kApr3, 2);
  // Counted after Store(), which may add a claim row itself, so that any later difference comes
  // from the import.
  const int32_t nClaimRows = m_Dm->DbGetInt("SELECT COUNT(*) FROM DC");
  for (const bool bXls : {false, true}) {
    SCOPED_TRACE(bXls ? "xls" : "xlsx");
    const std::string sName = bXls ? "Export CS.xls" : "Export CS.xlsx";
    // Row 2 is correct and belongs to another trajectory; rows 3 and 4 name the WMO for 5001,
    // which AddCsTrajectory made a youth care trajectory. The two faulty rows are reported each on
    // their own.
    WriteOfficeWorkbook(sName,
                        {{.nDate = kApr15, .rUren = 3, .nTwsNr = 5002},
                         {.nDate = kApr15, .rUren = 2, .sOnderdeel = "WMO"},
                         {.nDate = kApr20, .rUren = 1, .sOnderdeel = "WMO"}},
                        bXls);
    Run();
    EXPECT_EQ(m_Host.Archived, std::vector<std::string>{sName});
    EXPECT_DOUBLE_EQ(Stored(nYouth, kApr3), 2);
    EXPECT_DOUBLE_EQ(Stored(nYouth, kApr15), 0);
    EXPECT_DOUBLE_EQ(Stored(nOther, kApr15), 0);
    EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC"), nClaimRows);
    EXPECT_EQ(LastMessage(),
              "Er zijn GEEN wijzigingen in de tijdregistratie periode van 01-04-2024 t/m 30-04-2024 gemaakt.");
    const std::string sReport = Report();
    EXPECT_NE(sReport.find("\r\nLET OP: Het export bestand bevat FOUTEN en is NIET geïmporteerd!\r\n"),
              std::string::npos);
    for (int nRow : {3, 4})
      EXPECT_NE(sReport.find(Format("\r\n%.4d\tFOUT\tToewijzing 5001 heeft een andere financiering in CS (WMO) dan "
                                    "in Tovenlark (JW)! Verbeter dit eerst in het CS export bestand.\r\n",
                                    nRow)),
                std::string::npos)
          << sReport;
    // The correct row must not turn up in the report, although its hours are not stored either.
    EXPECT_EQ(sReport.find("0002\t"), std::string::npos) << sReport;
    fs::remove(fs::path(m_Host.sInbox) / sName);
    m_Host.Archived.clear();
  }
  EXPECT_FALSE(m_bChanged);
}

// A damaged or hostile .xls fails alone: it goes to the Trash with its reason and the next
// file imports.
TEST_F(CentralStationImportTest, DamagedXlsFailsAloneAndTheNextFileImports) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  // Not used by name below, but the good workbook has lines for it; without this trajectory that
  // file would import only in part and end with a question instead of in the archive.
  AddCsTrajectory(5002, 1);
  const std::string sGood = ReadTextFile(TestDataDir() / "workbooks" / "Export CS april.xls");
  const fs::path Hostile = TestDataDir() / "fuzz" / "legacy_xls";
  // Each case pairs a file's content with the piece of text that its message must contain, so that
  // a file refused for some other reason fails the test. The first is the good workbook cut in
  // half.
  const struct {
    std::string sWhat, sContent, sReason;
  } Cases[] = {
      {"kapot", sGood.substr(0, sGood.size() / 2), "kan niet gelezen worden: het bestand is beschadigd"},
      {"two dimensions", ReadTextFile(Hostile / "segv-two-dimensions.xls"), "geeft zijn afmetingen twee keer"},
      // Its FAT fits in the header: the DIFAT chain that loops is never followed.
      {"difat loop", ReadTextFile(Hostile / "difat-loop.xls"), "Bevat te weinig kolommen (6<36)"},
      {"minishift 16", ReadTextFile(Hostile / "declared-minishift-16.xls"), "wordt niet ondersteund"},
      {"no dimension", ReadTextFile(Hostile / "nodim-8.xls"), "heeft meer rijen dan verwacht (65536>18999)"},
  };
  for (const auto& [sWhat, sContent, sReason] : Cases) {
    SCOPED_TRACE(sWhat);
    // The digits put the damaged file before the good one, which is what the checks on Shown[0]
    // and on the next file rely on.
    const std::string sBad = "Export CS 1 " + sWhat + ".xls";
    WriteTextFile(fs::path(m_Host.sInbox) / sBad, sContent);
    WriteTextFile(fs::path(m_Host.sInbox) / "Export CS 2.xls", sGood);
    Run();
    EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{sBad});
    ASSERT_EQ(m_Host.Shown.size(), 2u);
    EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
    EXPECT_EQ(m_Host.Shown[0].second.rfind("Bericht bestand '" + sBad + "' in de Inbox is ongeldig", 0), 0u);
    const std::string& sMsg = m_Host.Shown[0].second;
    EXPECT_NE(sMsg.find(sReason), std::string::npos) << sMsg;
    // The dialog names the file once, by its name.
    EXPECT_EQ(sMsg.find(sBad, sMsg.find(sBad) + 1), std::string::npos) << sMsg;
    // The user gets the name without the folder it lies in.
    EXPECT_EQ(sMsg.find(m_Host.sInbox), std::string::npos) << sMsg;
    EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS 2.xls"});
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2.5);
    fs::remove(fs::path(m_Host.sInbox) / sBad);
    fs::remove(fs::path(m_Host.sInbox) / "Export CS 2.xls");
    // Without this the hours of the previous case would satisfy the check on 15 April even if the
    // good file had not been imported.
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Host.Trashed.clear();
    m_Host.Archived.clear();
    m_Host.Shown.clear();
  }
}

// Formulas read as the results the sheet shows.
TEST_F(CentralStationImportTest, FormulaCellsStoreTheirResults) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  // The date cell becomes a formula too, so both the day and the quantity come from stored
  // results.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .rUren = 2.5, .bFormulas = true}});
  Run();
  EXPECT_TRUE(m_Host.Trashed.empty()) << LastMessage();
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 2.5);
}

TEST_F(CentralStationImportTest, UnreadableWorkbookGoesToTheTrash) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  // nLastCol is passed on to WriteWorkbook to cut the sheet off at the right; 36 keeps all
  // columns.
  struct TCase {
    std::vector<TCsLine> Lines;
    std::vector<std::pair<int, std::string>> Headers;
    int nLastCol;
    std::string sReason;
  };
  // The last case lies just over a year apart, but the period is counted in whole months: from 1
  // January 2024 to 28 February 2025 is 366 + 31 + 28 = 425 days, more than the 400 allowed. The
  // case without lines has only its header row.
  const TCase Cases[] = {
      {{{.nDate = kApr15}, {.nDate = kApr15, .rUren = std::nullopt}}, {}, 36,
       "Regel 3, kolom 9 bevat een ongeldige waarde (Uren / aantal): een lege cel"},
      {{{.nDate = kApr15}}, {}, 34, "Bevat te weinig kolommen (34<36)"},
      {{}, {}, 36, "Bevat te weinig rijen (1<2)"},
      {{{.nDate = kApr15}}, {{22, "Eenheden"}}, 36, "Regel 1, kolom 22 moet 'Eenheid' bevatten, maar bevat 'Eenheden'"},
      {{{.nDate = EncodeDate(2024, 1, 31)}, {.nDate = EncodeDate(2025, 2, 1)}}, {}, 36,
       "De periode is veel langer dan verwacht, namelijk 425 dagen (maximaal verwacht is 400 dagen).\r\rVerbeter "
       "mogelijk foutieve datums"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sReason);
    m_Host.Trashed.clear();
    m_Host.Shown.clear();
    // The same name is used for each case, so every round replaces the previous workbook.
    WriteWorkbook("Export CS.xlsx", C.Lines, C.Headers, C.nLastCol);
    Run();
    EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{"Export CS.xlsx"});
    EXPECT_EQ(LastMessage(), "Bericht bestand 'Export CS.xlsx' in de Inbox is ongeldig en is naar de 'Trash' "
                             "directory verplaatst!\r\rDetail reden:\r" + C.sReason);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 2);
  }
  EXPECT_FALSE(m_bImported);
}

// Every quantity cell as the other hour imports read it, in a line counted in hours: the
// hours it shows are stored, anything else refuses the file naming the cell, its column's
// title and why.
class CentralStationQuantityTest : public CentralStationImportTest,
                                   public ::testing::WithParamInterface<TQuantityCell> {};

TEST_P(CentralStationQuantityTest, StoresTheHoursTheCellShowsOrRefusesTheFile) {
  const TQuantityCell& C = GetParam();
  const int32_t nHours = AddCsTrajectory(5001, 4);
  m_nAny = nHours;
  // The line is built without a quantity, and the cell under test is then put in its place: row 2,
  // column 9. All other columns are correct, so only that cell can decide the outcome.
  std::vector<TOfficeCell> Cells = OfficeCells({{.nDate = kApr15, .rUren = std::nullopt}}, Stad());
  Cells.push_back(C.At(2, 9));
  const std::string sName = C.bXls ? "Export CS.xls" : "Export CS.xlsx";
  ::WriteOfficeWorkbook((fs::path(m_Host.sInbox) / sName).string(), Cells, C.bXls);
  Run();
  // A parameter with InHours set expects that amount to be stored; without it the file has to be
  // refused for the reason in sWhyInHours.
  if (C.InHours) {
    EXPECT_EQ(m_Host.Archived, std::vector<std::string>{sName}) << LastMessage();
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), *C.InHours);
  } else {
    EXPECT_EQ(m_Host.Trashed, std::vector<std::string>{sName});
    EXPECT_EQ(LastMessage(), "Bericht bestand '" + sName + "' in de Inbox is ongeldig en is naar de 'Trash' "
                             "directory verplaatst!\r\rDetail reden:\rRegel 2, kolom 9 bevat een ongeldige waarde "
                             "(Uren / aantal): " + C.sWhyInHours);
    EXPECT_DOUBLE_EQ(Stored(nHours, kApr15), 0);
  }
}

// Makes a separate test of each cell in the list, named by QuantityCellName, so a failure points
// at its cell.
INSTANTIATE_TEST_SUITE_P(OfficeFiles, CentralStationQuantityTest, ::testing::ValuesIn(QuantityCells()),
                         QuantityCellName);

}  // namespace

// Wiping the hours of the trajectories the workbook leaves out goes on with steps of its own.
TEST_F(CentralStationImportTest, RemovingTheOtherTrajectoriesHoursShowsSteps) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  const int32_t nOther = AddCsTrajectory(5003, 4);
  m_nAny = nHours;
  // Gives the trajectory that the workbook leaves out 25 days to remove, enough for progress to be
  // visible.
  for (int d = 1; d <= 25; ++d) Store(nOther, EncodeDate(2024, 4, d), 1);
  WriteWorkbook("export cs april.xlsx", {{.nDate = kApr15, .rUren = 1.5}});
  Run();
  EXPECT_DOUBLE_EQ(Stored(nOther, kApr10), 0);
  // Counts the steps above 85 and up to 95 percent, the part of the bar in which the removal
  // reports. A bar that stood still during the removal would leave too few of them.
  const auto nRemovalSteps =
      std::count_if(m_Host.StepPcts.begin(), m_Host.StepPcts.end(), [](int n) { return n > 85 && n <= 95; });
  EXPECT_GE(nRemovalSteps, 5);
}

// The other trajectories lose their days from the first to the last day of the workbook's months
// and keep those outside, without a question; the claim row that holds nothing more goes.
TEST_F(CentralStationImportTest, RemovingTheOtherHoursTakesThePeriodsDaysFromItsFirstToItsLast) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  const int32_t nOther = AddCsTrajectory(5003, 4);
  m_nAny = nHours;
  const int32_t kApr1 = EncodeDate(2024, 4, 1), kApr30 = EncodeDate(2024, 4, 30);
  const int32_t kMar31 = EncodeDate(2024, 3, 31), kMay1 = EncodeDate(2024, 5, 1);
  // Takes the first and last day of the month and the days right before and after it, so a
  // boundary that is off by one in either direction shows up.
  for (const int32_t nDate : {kMar31, kApr1, kApr15, kApr30, kMay1}) Store(nOther, nDate, 2);
  // Has to be read before the import, since afterwards the row of 1 April no longer counts.
  const int32_t nAprDc =
      m_Dm->DbGetInt(FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", nOther, kApr1));
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr20, .rUren = 1.5}});
  Run();
  // Removing these days must not lead to questions from the hours rule.
  EXPECT_TRUE(m_HoursHost.Asked.empty());
  for (const int32_t nDate : {kApr1, kApr15, kApr30}) EXPECT_DOUBLE_EQ(Stored(nOther, nDate), 0) << nDate;
  EXPECT_DOUBLE_EQ(Stored(nOther, kMar31), 2);
  EXPECT_DOUBLE_EQ(Stored(nOther, kMay1), 2);
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr20), 1.5);
  // The workbook's own day keeps the April claim row.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", nHours, kApr20)), nAprDc);
  EXPECT_EQ(VolumesText(true), VolumesText(false));
  EXPECT_EQ(m_Host.Archived, std::vector<std::string>{"Export CS.xlsx"});
}

// A workbook whose lines replace no trajectory's hours leaves the other trajectories' hours alone.
TEST_F(CentralStationImportTest, WorkbookThatStoresNothingWipesNothing) {
  const int32_t nHours = AddCsTrajectory(5001, 4);
  AddCsTrajectory(5004, 16);
  m_nAny = nHours;
  Store(nHours, kApr3, 2);
  // The line itself is correct, with a unit that matches its trajectory, but day parts are neither
  // hours nor minutes and so are not replaced. With no trajectory replaced, 5001 keeps its hours
  // of 3 April, which in the same month would otherwise have been wiped.
  WriteWorkbook("Export CS.xlsx", {{.nDate = kApr15, .rUren = 1, .sEenheid = "Dagdeel", .nTwsNr = 5004}});
  Run();
  EXPECT_DOUBLE_EQ(Stored(nHours, kApr3), 2);
  EXPECT_FALSE(m_bChanged);
}
