#include "reports/AccountingExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>


#include <unistd.h>

#include "components/ZqFormat.h"
#include "support/RecordingReportHost.h"
#include "support/CareFixture.h"
#include "support/ForkedProgram.h"
#include "support/SqliteWriteFault.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

const int32_t k1Mar = EncodeDate(2024, 3, 1);
const int32_t k31Mar = EncodeDate(2024, 3, 31);

class AccountingExportTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->Login.m_bAllowWrite = true;
    m_sReports = (m_TempDir.Path() / "Reports").string();
    fs::create_directories(m_sReports);
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FBH_DAGBOEK = 'VRK', FBH_OMZET_GBREK = '8000', FBH_DEBITEUR_GBREK = '1300'");
    // Separators and line breaks in a text must not reach the file.
    m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FNAAM = :P1, FDEB_CODE = 'D363', FKPL_CODE = 'KP1' WHERE FCODE = 363",
                    {"Gemeente Test;dorp\r\n"});
    m_nDc = AddClaimRow(2024, 1);
  }

  // An answered claim message of the fixture's debtor dated nDate.
  int32_t AddAnswered(int32_t nDate, std::optional<int64_t> nGranted, const std::string& sNbr,
                      const char* szRet = "'0001'") {
    const int32_t nMsg = AddClaimMsg(m_nDc, true);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM = %d, FRET = %s WHERE FID = %d", nDate, szRet, nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = :P1, FDC_TOEGEKEND = %s WHERE FMSG = %d",
                             nGranted ? std::to_string(*nGranted) : std::string("NULL"), nMsg),
                    {sNbr});
    return nMsg;
  }

  // Three invoices of March 2024 and three claim messages that never go out.
  void AddMarch() {
    m_nMsg1 = AddAnswered(EncodeDate(2024, 3, 5), 12100, "F2024-001");
    m_nMsg2 = AddAnswered(EncodeDate(2024, 3, 12), -1234, "F2024-002");
    m_nMsg3 = AddAnswered(EncodeDate(2024, 3, 20), 0, "F2024-003");
    AddAnswered(EncodeDate(2024, 3, 21), 500, "unanswered", "NULL");
    AddAnswered(EncodeDate(2024, 3, 22), std::nullopt, "granted total unknown");
    AddAnswered(EncodeDate(2024, 4, 1), 700, "April");
  }

  TReportInputs Inputs(int32_t nBegin = k1Mar, int32_t nEnd = k31Mar, int nSecond = 0) {
    TReportInputs In;
    In.Period = {nBegin, nEnd};
    In.sReportsDir = m_sReports;
    In.nToday = TEST_DATE;
    In.dtNow = TEST_DATE + (10 * 3600 + 20 * 60 + nSecond) / 86400.0;
    return In;
  }

  std::string Run(int nPackage, const TReportInputs& In, bool bInclPrev = false, bool bSkipZero = false) {
    RunAccountingExport(*m_Dm, m_Host, In, {nPackage, bInclPrev, bSkipZero});
    for (const auto& E : fs::directory_iterator(m_sReports))
      if (E.is_regular_file() && E.path().extension() == ".csv" && !m_Read.contains(E.path().string())) {
        m_Read.insert(E.path().string());
        m_sLastFile = E.path().filename().string();
        return ReadTextFile(E.path());
      }
    return "";
  }

  int32_t Booking(int32_t nMsg) {
    return m_Dm->DbGetInt(FormatUS("SELECT FBH_BOEKING_CODE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
  }
  int CsvCount() {
    int n = 0;
    for (const auto& E : fs::directory_iterator(m_sReports)) n += E.path().extension() == ".csv" ? 1 : 0;
    return n;
  }
  size_t FileCount() { return static_cast<size_t>(std::distance(fs::directory_iterator(m_sReports), {})); }

  // A data module of this process on the database file, as a new start opens it; a second
  // workstation opens it in the normal locking mode.
  void Reopen(TSqlLockingMode Mode = TSqlLockingMode::slmExclusive) {
    DM = nullptr;
    m_Dm.reset();
    m_Dm = std::make_unique<TDM>();
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets, Mode);
    m_Dm->Login.m_bAllowWrite = true;
    DM = m_Dm.get();
  }

  std::string m_sReports, m_sLastFile;
  std::set<std::string> m_Read;
  TRecordingReportHost m_Host;
  int32_t m_nMsg1 = 0, m_nMsg2 = 0, m_nMsg3 = 0;
};

void CompareGolden(const std::string& sName, const std::string& sContent) {
  const fs::path Path = TestDataDir() / "reports" / sName;
  if (const char* s = std::getenv("TVL_REGEN_GOLDEN"); s && std::string(s) == "1") {
    WriteTextFile(Path, sContent);
    ADD_FAILURE() << "regenerated " << Path;
    return;
  }
  ASSERT_TRUE(fs::exists(Path)) << Path;
  EXPECT_EQ(ReadTextFile(Path), sContent);
}

struct TPackageCase {
  int nPackage;
  const char* szGolden;
  const char* szFile;
};
void PrintTo(const TPackageCase& C, std::ostream* os) { *os << C.szGolden; }

const char* PackageWordOf(int n) { return n == 1 ? "AFAS" : n == 2 ? "SnelStart" : "Twinfield"; }

class AccountingExportGoldenTest : public AccountingExportTest, public ::testing::WithParamInterface<TPackageCase> {};

TEST_P(AccountingExportGoldenTest, MarchWithPositiveNegativeAndZeroTotals) {
  AddMarch();
  const TPackageCase& C = GetParam();
  const std::string sCsv = Run(C.nPackage, Inputs());
  CompareGolden(C.szGolden, sCsv);
  EXPECT_EQ(m_sLastFile, C.szFile);
  // Every layout stamps, in the order of the messages.
  EXPECT_EQ(Booking(m_nMsg1), 1);
  EXPECT_EQ(Booking(m_nMsg2), 2);
  EXPECT_EQ(Booking(m_nMsg3), 3);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].first, dkConfirmation);
  EXPECT_FALSE(m_Host.OkIsDefault[0]);
  EXPECT_NE(m_Host.Asked[0].second.find("van 01-03-2024 tot 31-03-2024 (31 dagen)"), std::string::npos);
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkInformation);
  EXPECT_EQ(m_Host.Shown[0].second, std::string("Exportbestand '") + C.szFile +
                                       "' is aangemaakt en opgeslagen in de Tovenlark/Reports map (bevat 3 "
                                       "facturen).\r\rTip: Met een dubbelklik in de statusregel onderaan het "
                                       "hoofdscherm opent u de Tovenlark map.");
  EXPECT_EQ(m_Host.Feedback, std::vector<std::string>{"Facturen exporteren...|Exportbestand is aangemaakt (bevat 3 "
                                                      "facturen)|100"});
  EXPECT_EQ(FileCount(), 1u);  // nothing left beside it
}

TEST_P(AccountingExportGoldenTest, InvoicesOnThePeriodsFirstAndLastDayAreExported) {
  const int32_t nBefore = AddAnswered(EncodeDate(2024, 2, 29), 100, "F-feb");
  const int32_t nFirst = AddAnswered(k1Mar, 200, "F-first");
  const int32_t nLast = AddAnswered(k31Mar, 300, "F-last");
  const int32_t nAfter = AddAnswered(EncodeDate(2024, 4, 1), 400, "F-apr");
  const int nPackage = GetParam().nPackage;
  // A one-day period holds the invoices of that day.
  std::string sCsv = Run(nPackage, Inputs(k31Mar, k31Mar, 1));
  EXPECT_NE(sCsv.find(";F-last;"), std::string::npos) << sCsv;
  EXPECT_EQ(sCsv.find(";F-first;"), std::string::npos) << sCsv;
  EXPECT_EQ(Booking(nLast), 1);
  EXPECT_EQ(Booking(nFirst), 0);

  sCsv = Run(nPackage, Inputs(k1Mar, k31Mar, 2), true);
  for (const char* s : {";F-first;", ";F-last;"}) EXPECT_NE(sCsv.find(s), std::string::npos) << s;
  for (const char* s : {";F-feb;", ";F-apr;"}) EXPECT_EQ(sCsv.find(s), std::string::npos) << s;
  EXPECT_EQ(Booking(nFirst), 2);
  EXPECT_EQ(Booking(nBefore), 0);
  EXPECT_EQ(Booking(nAfter), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, AccountingExportGoldenTest,
    ::testing::Values(TPackageCase{1, "export_afas.csv", "Export naar AFAS - 2024-03-15 10_20_00.csv"},
                      TPackageCase{2, "export_snelstart.csv", "Export naar SnelStart - 2024-03-15 10_20_00.csv"},
                      TPackageCase{3, "export_twinfield.csv", "Export naar Twinfield - 2024-03-15 10_20_00.csv"}),
    [](const ::testing::TestParamInfo<TPackageCase>& I) { return std::string(PackageWordOf(I.param.nPackage)); });

TEST_F(AccountingExportTest, TheFileIsOnDiskUnderItsNameBeforeTheUserIsTold) {
  AddMarch();
  TDiskStepLog Log([&] { return static_cast<int>(m_Host.Shown.size() + m_Host.Opened.size()); });
  ASSERT_FALSE(Run(2, Inputs()).empty());
  const std::string sFile = m_sReports + "/" + m_sLastFile;
  EXPECT_TRUE(Log.FlushedBeforeRename(sFile));
  const size_t nSynced = Log.FolderSyncedAfterRename(sFile);
  ASSERT_NE(nSynced, TDiskStepLog::npos);
  EXPECT_EQ(Log.Steps()[nSynced].nProbe, 0);
}

TEST_F(AccountingExportTest, DecimalPointWhenThatIsTheUsersMark) {
  AddAnswered(EncodeDate(2024, 3, 5), -1234, "F1");
  SetProgramDecimalSeparator('.');
  const std::string sCsv = Run(1, Inputs());
  SetProgramDecimalSeparator(',');
  EXPECT_NE(sCsv.find(";-12.34;\n"), std::string::npos) << sCsv;
}

TEST_F(AccountingExportTest, AReExportFindsNothingUnlessAskedAndKeepsTheNumbers) {
  AddMarch();
  const std::string sFirst = Run(2, Inputs(k1Mar, k31Mar, 1));
  ASSERT_FALSE(sFirst.empty());

  m_Host.Clear();
  EXPECT_EQ(Run(2, Inputs(k1Mar, k31Mar, 2)), "");
  EXPECT_EQ(CsvCount(), 1);
  EXPECT_EQ(m_Host.Feedback, std::vector<std::string>{"Facturen exporteren...|Periode bevat geen facturen. Geen "
                                                      "exportbestand aangemaakt|500"});
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Host.Shown[0].second.rfind("Deze periode bevat geen facturen, er is geen exportbestand aangemaakt.", 0),
            0u);

  // With the option the same invoices come again under their own numbers; a new one gets the next.
  const int32_t nNew = AddAnswered(EncodeDate(2024, 3, 30), 100, "F2024-004");
  const std::string sAgain = Run(2, Inputs(k1Mar, k31Mar, 3), true);
  EXPECT_EQ(sAgain.substr(0, sFirst.size()), sFirst);
  EXPECT_NE(sAgain.find("VRK;4;30-03-2024;1300;1,00;0;"), std::string::npos) << sAgain;
  EXPECT_EQ(Booking(m_nMsg1), 1);
  EXPECT_EQ(Booking(nNew), 4);
}

TEST_F(AccountingExportTest, SkipZeroLeavesTheZeroInvoiceUnstamped) {
  AddMarch();
  const std::string sCsv = Run(1, Inputs(), false, true);
  EXPECT_EQ(sCsv.find("F2024-003"), std::string::npos);
  EXPECT_NE(sCsv.find("F2024-002"), std::string::npos);
  EXPECT_EQ(Booking(m_nMsg2), 2);
  EXPECT_EQ(Booking(m_nMsg3), 0);
  EXPECT_NE(m_Host.Shown.at(0).second.find("(bevat 2 facturen)"), std::string::npos);
}

TEST_F(AccountingExportTest, ADebtorWithoutCodeIsExportedWithAWarning) {
  AddMarch();
  m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FDEB_CODE = NULL WHERE FCODE = 363");
  const std::string sCsv = Run(3, Inputs());
  EXPECT_NE(sCsv.find(";1;1300;;;121,00;debit;"), std::string::npos) << sCsv;
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(m_Host.Shown[0].second,
            "Exportbestand '" + m_sLastFile +
                "' is aangemaakt en opgeslagen in de Tovenlark/Reports map (bevat 3 facturen). Je kan deze map "
                "openen via een dubbelklik in de statusregel onderaan het hoofdscherm.\r\rLET OP: De export bevat "
                "debiteuren zonder debiteurcode. Definieer deze in het debiteurenscherm en exporteer deze periode "
                "opnieuw of voeg ze handmatig toe in het exportbestand.");
}

struct TStopCase {
  int nPackage;
  int32_t nBegin, nEnd;
  const char* szSettings;  // SQL run first, or nullptr
  const char* szMsg;       // nullptr: the export goes ahead
};

TEST_F(AccountingExportTest, StopsBeforeAnythingIsWritten) {
  AddMarch();
  const char* szTwinfield =
      "Voor Twinfield mag een export bestand slechts één (maand)periode bevatten. Selecteer eerst de maand die u wilt "
      "exporteren.";
  const std::vector<TStopCase> Cases = {
      {0, k1Mar, k31Mar, "UPDATE SETTINGS SET FBH_OMZET_GBREK = ''",
       "Kies eerst naar welk boekhoudpakket u wilt exporteren."},
      {1, k1Mar, k31Mar, "UPDATE SETTINGS SET FBH_OMZET_GBREK = ';'",
       "Definieer eerst uw Grootboek omzetrekening in het instellingenscherm."},
      {2, k1Mar, k31Mar, "UPDATE SETTINGS SET FBH_DAGBOEK = ''",
       "Definieer eerst uw Dagboek- en Grootboeknummers in het instellingenscherm."},
      {3, k1Mar, k31Mar, "UPDATE SETTINGS SET FBH_DEBITEUR_GBREK = ''",
       "Definieer eerst uw Dagboek- en Grootboeknummers in het instellingenscherm."},
      {3, k1Mar, EncodeDate(2024, 4, 1), nullptr, szTwinfield},
      {3, EncodeDate(2023, 3, 1), k31Mar, nullptr, szTwinfield},
      {3, 0, k31Mar, nullptr, szTwinfield},
      {3, k1Mar, kReportOpenEnd, nullptr, szTwinfield},
  };
  for (const TStopCase& C : Cases) {
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FBH_DAGBOEK = 'VRK', FBH_OMZET_GBREK = '8000', FBH_DEBITEUR_GBREK = '1300'");
    if (C.szSettings) m_Dm->DbExecSQL(C.szSettings);
    m_Host.Clear();
    try {
      RunAccountingExport(*m_Dm, m_Host, Inputs(C.nBegin, C.nEnd), {C.nPackage, false, false});
      ADD_FAILURE() << "no stop for " << C.szMsg;
    } catch (const EZqError& e) {
      EXPECT_EQ(e.what(), std::string(C.szMsg));
      EXPECT_EQ(e.HelpContext(), HC_INFORMATION);
    }
    EXPECT_TRUE(m_Host.Asked.empty());
  }
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_EQ(Booking(m_nMsg1), 0);

  // AFAS needs only the revenue account.
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FBH_DAGBOEK = '', FBH_DEBITEUR_GBREK = ''");
  EXPECT_NE(Run(1, Inputs()).find(";8000;F2024-001;"), std::string::npos);
}

TEST_F(AccountingExportTest, WithoutTheWriteRightNothingHappens) {
  AddMarch();
  m_Dm->Login.m_bAllowWrite = false;
  try {
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {1, false, false});
    ADD_FAILURE();
  } catch (const EZqError& e) {
    EXPECT_NE(std::string(e.what()).find("het exporteren van facturen naar de boekhouding"), std::string::npos);
    EXPECT_EQ(e.HelpContext(), HC_INFORMATION);
  }
  EXPECT_TRUE(m_Host.Asked.empty());
  EXPECT_EQ(Booking(m_nMsg1), 0);
}

TEST_F(AccountingExportTest, ConfirmationForOpenOrReversedPeriodsAndCancel) {
  AddMarch();
  m_Host.Answers = {false};
  EXPECT_EQ(Run(2, Inputs(0, k31Mar)), "");
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].first, dkWarning);
  EXPECT_EQ(m_Host.Asked[0].second,
            "U staat op het punt om de facturen ZONDER periodebegin- en/of einddatum te exporteren!\rAanbevolen wordt "
            "om facturen per maand of kwartaal te exporteren.\r\rWeet u zeker dat u door wilt gaan?");
  EXPECT_TRUE(m_Host.Shown.empty());
  EXPECT_EQ(Booking(m_nMsg1), 0);

  // An open end keeps the confirmation icon (the begin is set) but asks the open-period question.
  m_Host.Clear();
  m_Host.Answers = {false};
  Run(1, Inputs(k1Mar, kReportOpenEnd));
  EXPECT_EQ(m_Host.Asked.at(0).first, dkConfirmation);
  EXPECT_NE(m_Host.Asked[0].second.find("ZONDER"), std::string::npos);

  m_Host.Clear();
  EXPECT_EQ(Run(1, Inputs(k31Mar, k1Mar)), "");
  EXPECT_NE(m_Host.Asked.at(0).second.find("van 31-03-2024 tot 01-03-2024 (-29 dagen) naar AFAS te exporteren."),
            std::string::npos);
  EXPECT_EQ(m_Host.Shown.at(0).first, dkWarning);
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(AccountingExportTest, ANewAdministrationHasNothingToExport) {
  Run(2, Inputs());
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].first, dkWarning);
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(AccountingExportTest, AFailingFileWriteStampsNothing) {
  AddMarch();
  // No reports folder: the file cannot be written at all.
  TReportInputs In = Inputs();
  In.sReportsDir = (m_TempDir.Path() / "missing").string();
  EXPECT_THROW(RunAccountingExport(*m_Dm, m_Host, In, {2, false, false}), EZqError);
  EXPECT_EQ(Booking(m_nMsg1), 0);
  EXPECT_TRUE(m_Host.Shown.empty());

  // A file or folder in the way of the name is never replaced: the export takes the next name.
  fs::create_directories(fs::path(m_sReports) / "Export naar SnelStart - 2024-03-15 10_20_00.csv" / "busy");
  m_Dm->SetWriteGuard(nullptr);
  // The shared database's guard refuses the stamping: no file either.
  struct TRefuse : IDbWriteGuard {
    void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override { throw EZqError(sMsg, HC_INFORMATION); }
  } Refuse;
  m_Dm->SetWriteGuard(&Refuse);
  EXPECT_THROW(RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}), EZqError);
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_EQ(FileCount(), 1u);  // only the folder that was in the way
  EXPECT_EQ(Booking(m_nMsg1), 0);

  // Once the way is clear the same run succeeds with the numbers it would have had.
  EXPECT_NE(Run(2, Inputs()).find("VRK;1;05-03-2024;"), std::string::npos);
  EXPECT_EQ(m_sLastFile, "Export naar SnelStart - 2024-03-15 10_20_00 (2).csv");
}

// The disk under the database fails at the stamping, after the file was written, and the
// engine ends the whole transaction itself: the user reads that fault, no invoice has a
// number and no file is left; the next export gives the numbers it would have given.
TEST_F(AccountingExportTest, AFailingDiskAtTheStampingTellsItsFaultAndStampsNothing) {
  AddMarch();
  TSqliteWriteFault::Install();
  Reopen();
  std::optional<TSqliteWriteFault> Fault;
  int nCode = 0;
  try {
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
      if (P == TAccountingExportPoint::FileWritten) Fault.emplace();
    });
    ADD_FAILURE() << "the export went through";
  } catch (const ESqliteError& E) {
    nCode = E.ResultCode();
  }
  ASSERT_TRUE(Fault.has_value());
  EXPECT_GT(TSqliteWriteFault::Refused(), 0);
  Fault.reset();
  EXPECT_EQ(nCode & 0xff, SQLITE_IOERR);
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  EXPECT_EQ(Booking(m_nMsg1), 0);
  EXPECT_EQ(CsvCount(), 0);
  EXPECT_NE(Run(2, Inputs()).find("VRK;1;05-03-2024;"), std::string::npos);
}

// Invoice number -> booking numbers of the SnelStart files in the folder, one entry per file
// that holds the invoice; files in flight are listed in Others.
struct TExported {
  std::map<std::string, std::vector<int>> Bookings;
  std::vector<std::string> Others;
  int nFiles = 0;
};

TExported ReadExports(const std::string& sDir) {
  TExported E;
  for (const auto& Entry : fs::directory_iterator(sDir)) {
    const std::string sName = Entry.path().filename().string();
    if (!Entry.is_regular_file()) continue;
    if (Entry.path().extension() != ".csv") {
      E.Others.push_back(sName);
      continue;
    }
    ++E.nFiles;
    std::set<std::string> InFile;
    std::istringstream Lines(ReadTextFile(Entry.path()));
    std::string sLine;
    std::getline(Lines, sLine);  // header
    while (std::getline(Lines, sLine)) {
      std::vector<std::string> f;
      std::istringstream Fields(sLine);
      for (std::string x; std::getline(Fields, x, ';');) f.push_back(x);
      if (f.size() >= 9 && InFile.insert(f[8]).second) E.Bookings[f[8]].push_back(std::stoi(f[1]));
    }
  }
  return E;
}

struct TKillCase {
  const char* pName;
  TAccountingExportPoint Point;
};

class AccountingExportKillTest : public AccountingExportTest, public ::testing::WithParamInterface<TKillCase> {};

// A run killed at the point, then a new start that exports the month again with one more
// invoice: every invoice is in exactly one file, with the number the database holds.
TEST_P(AccountingExportKillTest, EveryInvoiceEndsUpInOneFileWithOneNumber) {
  AddMarch();
  DM = nullptr;
  m_Dm.reset();
  const bool bKilled = RunInChildUntilKilled([&] {
    Reopen();
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
      if (P == GetParam().Point) KillThisProcess();
    });
  });
  Reopen();
  ASSERT_TRUE(bKilled) << "the child was not killed at its point";
  const bool bCommitted = GetParam().Point == TAccountingExportPoint::Committed;
  EXPECT_EQ(Booking(m_nMsg1), bCommitted ? 1 : 0);
  EXPECT_EQ(CsvCount(), 0);

  const int32_t nMsg4 = AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-004");
  Run(2, Inputs(k1Mar, k31Mar, 1));
  // The file the stopped run had stamped is made whole and named.
  const std::vector<std::string> Finished = {
      "Het eerder onderbroken exportbestand 'Export naar SnelStart - 2024-03-15 10_20_00.csv' is afgemaakt."};
  const std::vector<std::string> Shown = m_Host.ShownTexts();
  EXPECT_EQ(std::vector<std::string>(Shown.begin(), Shown.begin() + (bCommitted ? 1 : 0)),
            bCommitted ? Finished : std::vector<std::string>{});

  const TExported E = ReadExports(m_sReports);
  EXPECT_TRUE(E.Others.empty()) << E.Others.front();
  EXPECT_EQ(E.nFiles, bCommitted ? 2 : 1);
  const std::pair<const char*, int32_t> Invoices[] = {
      {"F2024-001", m_nMsg1}, {"F2024-002", m_nMsg2}, {"F2024-003", m_nMsg3}, {"F2024-004", nMsg4}};
  std::set<int> Numbers;
  for (const auto& [sNbr, nMsg] : Invoices) {
    const auto it = E.Bookings.find(sNbr);
    ASSERT_NE(it, E.Bookings.end()) << sNbr;
    ASSERT_EQ(it->second.size(), 1u) << sNbr;
    EXPECT_EQ(it->second[0], Booking(nMsg)) << sNbr;
    Numbers.insert(Booking(nMsg));
  }
  EXPECT_EQ(Numbers, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FBH_BOEKING_CODE > 0"), 4);
}

INSTANTIATE_TEST_SUITE_P(
    StopPoints, AccountingExportKillTest,
    ::testing::Values(TKillCase{"BetweenFileAndCommit", TAccountingExportPoint::FileWritten},
                      TKillCase{"AfterCommitBeforeItsName", TAccountingExportPoint::Committed}),
    [](const ::testing::TestParamInfo<TKillCase>& I) { return std::string(I.param.pName); });

TEST_F(AccountingExportTest, TwoExportsWithinOneSecondKeepBothFiles) {
  AddMarch();
  ASSERT_FALSE(Run(2, Inputs()).empty());
  EXPECT_EQ(m_sLastFile, "Export naar SnelStart - 2024-03-15 10_20_00.csv");
  AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-004");
  ASSERT_FALSE(Run(2, Inputs()).empty());
  EXPECT_EQ(m_sLastFile, "Export naar SnelStart - 2024-03-15 10_20_00 (2).csv");
  const TExported E = ReadExports(m_sReports);
  EXPECT_EQ(E.nFiles, 2);
  EXPECT_EQ(E.Bookings.size(), 4u);
  EXPECT_TRUE(E.Others.empty());
  EXPECT_EQ(m_Host.Shown.back().second.find("Exportbestand 'Export naar SnelStart - 2024-03-15 10_20_00 (2).csv'"), 0u);
}

// Each invoice of the administration in exactly one file, under the number the database
// holds, and nothing in flight left in the folder.
void ExpectEachInvoiceOnce(TDM& Dm, const std::string& sReports, int nFiles) {
  const TExported E = ReadExports(sReports);
  EXPECT_TRUE(E.Others.empty()) << E.Others.front();
  EXPECT_EQ(E.nFiles, nFiles);
  TSqlStatement Q(Dm.dbLocal, "SELECT FDC_INV_NBR, FBH_BOEKING_CODE FROM MSG_HDR_303 WHERE FBH_BOEKING_CODE > 0");
  size_t nStamped = 0;
  while (Q.Step()) {
    ++nStamped;
    const auto it = E.Bookings.find(Q.ColumnText(0));
    ASSERT_NE(it, E.Bookings.end()) << "stamped without its line: " << Q.ColumnText(0);
    EXPECT_EQ(it->second, std::vector<int>{Q.ColumnInt(1)}) << Q.ColumnText(0);
  }
  EXPECT_EQ(nStamped, E.Bookings.size());
}

// Two workstations on one administration in the normal locking mode, each a process of its
// own; the first is held at a point of its export while the second exports.
class AccountingExportTwoProgramsTest : public AccountingExportTest {
 protected:
  void SetUp() override {
    AccountingExportTest::SetUp();
    AddMarch();
    m_nMsg4 = AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-004");
    DM = nullptr;
    m_Dm.reset();
  }
  int32_t m_nMsg4 = 0;
};

TEST_F(AccountingExportTwoProgramsTest, AnExportHeldAtItsQuestionLeavesTheInvoicesTheOtherExported) {
  TForkedProgram First([&](TForkedProgram& Self) {
    Reopen(TSqlLockingMode::slmNormal);
    m_Host.OnAsked = [&] { Self.Hold(); };
    RunAccountingExport(*m_Dm, m_Host, Inputs(k1Mar, k31Mar, 1), {2, false, false});
    if (m_Host.Shown.size() != 1 || m_Host.Shown[0].second.rfind("Deze periode bevat geen facturen", 0) != 0) ::_exit(3);
  });
  ASSERT_TRUE(First.WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  EXPECT_NE(Run(2, Inputs()), "");
  First.Release();
  EXPECT_EQ(First.Wait(), 0);
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 1);
  EXPECT_EQ(Booking(m_nMsg4), 4);
}

TEST_F(AccountingExportTwoProgramsTest, ARunningExportsFilesAreNoLeftoversForTheOther) {
  TForkedProgram First([&](TForkedProgram& Self) {
    Reopen(TSqlLockingMode::slmNormal);
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
      if (P == TAccountingExportPoint::FileWritten) Self.Hold();
    });
    // It tells of the file it made, and that file is there.
    const std::string sName = "Export naar SnelStart - 2024-03-15 10_20_00.csv";
    if (m_Host.Shown.size() != 1 || m_Host.Shown[0].second.rfind("Exportbestand '" + sName + "' is aangemaakt", 0) != 0 ||
        !fs::is_regular_file(fs::path(m_sReports) / sName))
      ::_exit(3);
  });
  ASSERT_TRUE(First.WaitUntilHeld());
  Reopen(TSqlLockingMode::slmNormal);
  // The second export looks for leftovers before its question; the first finishes meanwhile.
  m_Host.OnAsked = [&] {
    First.Release();
    EXPECT_EQ(First.Wait(), 0);
  };
  RunAccountingExport(*m_Dm, m_Host, Inputs(k1Mar, k31Mar, 1), {2, false, false});
  ASSERT_EQ(m_Host.Shown.size(), 1u);
  EXPECT_EQ(m_Host.Shown[0].second.rfind("Deze periode bevat geen facturen", 0), 0u) << m_Host.Shown[0].second;
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 1);
}

// A file system without a one-step no-replace rename: a stop between its link and its
// unlink leaves the file under both names. The next export finishes it, tells so, and
// clears what a stopped write left.
TEST_F(AccountingExportTest, AStopBetweenLinkAndUnlinkIsFinishedByTheNextExport) {
  AddMarch();
  DM = nullptr;
  m_Dm.reset();
  const bool bKilled = RunInChildUntilKilled([&] {
    Reopen();
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
      if (P != TAccountingExportPoint::Committed) return;
      for (const auto& E : fs::directory_iterator(m_sReports))
        if (E.path().extension() == ".part") {
          fs::path Final = E.path();
          Final.replace_extension();
          if (::link(E.path().c_str(), Final.c_str()) != 0) return;
        }
      KillThisProcess();
    });
  });
  Reopen();
  ASSERT_TRUE(bKilled);
  const std::string sFirst = "Export naar SnelStart - 2024-03-15 10_20_00.csv";
  ASSERT_TRUE(fs::exists(fs::path(m_sReports) / (sFirst + ".part")));
  // And a write of the stamps that stopped before its rename.
  WriteTextFile(fs::path(m_sReports) / "Export naar SnelStart - 2024-03-15 10_20_01.csv.stamps.tmp-Q7bX2a", "1=");

  const int32_t nMsg4 = AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-004");
  EXPECT_NE(Run(2, Inputs(k1Mar, k31Mar, 1)), "");
  EXPECT_EQ(m_Host.ShownTexts().at(0), "Het eerder onderbroken exportbestand '" + sFirst + "' is afgemaakt.");
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 2);
  EXPECT_EQ(Booking(nMsg4), 4);
}

}  // namespace

namespace {

// The export's file is gone when it is to get its name (another program removed it): the
// user is told that no file was made, and no invoice keeps a number that no file holds.
TEST_F(AccountingExportTwoProgramsTest, AFinishThatFindsItsFileGoneTakesItsNumbersBackAndSaysSo) {
  TForkedProgram First([&](TForkedProgram& Self) {
    Reopen(TSqlLockingMode::slmNormal);
    try {
      RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
        if (P == TAccountingExportPoint::Committed) Self.Hold();
      });
    } catch (const EZqError& E) {
      if (std::string(E.what()).rfind("Er is geen exportbestand aangemaakt", 0) == 0 && m_Host.Shown.empty()) return;
      std::fprintf(stderr, "told: %s\n", E.what());
    }
    ::_exit(3);
  });
  ASSERT_TRUE(First.WaitUntilHeld());
  for (const auto& E : fs::directory_iterator(m_sReports))
    if (E.path().extension() == ".part") fs::remove(E.path());
  First.Release();
  EXPECT_EQ(First.Wait(), 0);

  Reopen(TSqlLockingMode::slmNormal);
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 0);
  EXPECT_EQ(FileCount(), 0u);
  // Exported again, each invoice is in the new file once.
  EXPECT_NE(Run(2, Inputs(k1Mar, k31Mar, 1)), "");
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 1);
}

}  // namespace

namespace {

// Stopped after its file was found gone, before the numbers were taken back: the next export
// takes them back first and says so, and each invoice ends up in its file once.
TEST_F(AccountingExportTwoProgramsTest, AStopBeforeTheTakeBackIsTakenBackByTheNextExport) {
  TForkedProgram First([&](TForkedProgram& Self) {
    Reopen(TSqlLockingMode::slmNormal);
    RunAccountingExport(*m_Dm, m_Host, Inputs(), {2, false, false}, [&](TAccountingExportPoint P) {
      if (P == TAccountingExportPoint::Committed) Self.Hold();
      if (P == TAccountingExportPoint::TakingBack) KillThisProcess();
    });
  });
  ASSERT_TRUE(First.WaitUntilHeld());
  for (const auto& E : fs::directory_iterator(m_sReports))
    if (E.path().extension() == ".part") fs::remove(E.path());
  First.Release();
  EXPECT_EQ(First.Wait(), -1);

  Reopen(TSqlLockingMode::slmNormal);
  EXPECT_NE(Run(2, Inputs(k1Mar, k31Mar, 1)), "");
  ASSERT_FALSE(m_Host.ShownTexts().empty());
  EXPECT_EQ(m_Host.ShownTexts().front(),
            "Het eerder onderbroken exportbestand 'Export naar SnelStart - 2024-03-15 10_20_00.csv' is niet "
            "aangemaakt: het bestand was verdwenen voordat het zijn naam kreeg (mogelijk verwijderd door een ander "
            "programma).\r\rDe 4 facturen die bij die export een boekingsnummer kregen, zijn niet als geëxporteerd "
            "vastgelegd.");
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 1);
}

}  // namespace

namespace {

// A re-export whose file is gone: only the numbers it gave are taken back, and the text says
// which invoices keep theirs. When the take-back fails, the next export does it first and
// repeats no invoice of an earlier file.
TEST_F(AccountingExportTest, AReExportWhoseFileIsGoneTellsWhichInvoicesKeepTheirNumbers) {
  AddMarch();
  ASSERT_NE(Run(2, Inputs()), "");
  const int32_t nMsg4 = AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-004");
  const std::string sGone =
      "Er is geen exportbestand aangemaakt: het bestand 'Export naar SnelStart - 2024-03-15 10_20_01.csv' was "
      "verdwenen voordat het zijn naam kreeg (mogelijk verwijderd door een ander programma).\r\r";
  struct TCase {
    const char* pName;
    bool bTakeBackFails;
    std::string sText;
    int32_t nBooking4;
  };
  const TCase Cases[] = {
      {"taken back", false,
       sGone + "De factuur die bij deze export een boekingsnummer kreeg, is niet als geëxporteerd vastgelegd. De 3 "
               "facturen die al eerder geëxporteerd waren, blijven met hun eerdere boekingsnummer als geëxporteerd "
               "vastgelegd. Exporteer de periode opnieuw.",
       0},
      {"take-back fails", true,
       sGone + "De facturen hebben hun nieuwe boekingsnummer nog; een volgende export neemt die nummers eerst terug. "
               "Exporteer de periode opnieuw.",
       4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    std::string sTold;
    try {
      RunAccountingExport(*m_Dm, m_Host, Inputs(k1Mar, k31Mar, 1), {2, true, false}, [&](TAccountingExportPoint P) {
        if (P == TAccountingExportPoint::Committed)
          for (const auto& E : fs::directory_iterator(m_sReports))
            if (E.path().extension() == ".part") fs::remove(E.path());
        if (P == TAccountingExportPoint::TakingBack && C.bTakeBackFails) throw EZqError("disk gone");
      });
    } catch (const EZqError& E) {
      sTold = E.what();
    }
    EXPECT_EQ(sTold, C.sText);
    EXPECT_EQ(Booking(m_nMsg1), 1);
    EXPECT_EQ(Booking(nMsg4), C.nBooking4);
  }
  // The next export takes number 4 back first, then gives the invoice its file.
  m_Host.Shown.clear();
  EXPECT_NE(Run(2, Inputs(k1Mar, k31Mar, 2)), "");
  EXPECT_EQ(m_Host.ShownTexts().at(0).find("Het eerder onderbroken exportbestand 'Export naar SnelStart - "
                                           "2024-03-15 10_20_01.csv' is niet aangemaakt"),
            0u);
  ExpectEachInvoiceOnce(*m_Dm, m_sReports, 2);
  EXPECT_EQ(Booking(nMsg4), 4);
}

// The same with one invoice exported before: the text speaks of that one invoice.
TEST_F(AccountingExportTest, AReExportWhoseFileIsGoneNamesTheOneInvoiceThatKeepsItsNumber) {
  m_nMsg1 = AddAnswered(EncodeDate(2024, 3, 5), 12100, "F2024-001");
  ASSERT_NE(Run(2, Inputs()), "");
  const int32_t nMsg2 = AddAnswered(EncodeDate(2024, 3, 25), 4200, "F2024-002");
  std::string sTold;
  try {
    RunAccountingExport(*m_Dm, m_Host, Inputs(k1Mar, k31Mar, 1), {2, true, false}, [&](TAccountingExportPoint P) {
      if (P == TAccountingExportPoint::Committed)
        for (const auto& E : fs::directory_iterator(m_sReports))
          if (E.path().extension() == ".part") fs::remove(E.path());
    });
  } catch (const EZqError& E) {
    sTold = E.what();
  }
  EXPECT_NE(sTold.find("De factuur die bij deze export een boekingsnummer kreeg, is niet als geëxporteerd vastgelegd. "
                       "De factuur die al eerder geëxporteerd was, blijft met haar eerdere boekingsnummer als "
                       "geëxporteerd vastgelegd. Exporteer de periode opnieuw."),
            std::string::npos)
      << sTold;
  EXPECT_EQ(Booking(m_nMsg1), 1);
  EXPECT_EQ(Booking(nMsg2), 0);
}

}  // namespace
