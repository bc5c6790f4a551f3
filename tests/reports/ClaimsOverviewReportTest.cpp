/*
 * Runs the claims overview on a test database and checks the saved workbook together with the
 * messages the host receives. AddLine builds a claim message with a single line and writes the
 * label, reply date and state straight into the tables; a test then runs the report and loads the
 * sheet. The label comes back in column 23, which lets tests find a row without relying on the
 * sort order. Besides status, amounts and layout, the tests cover the date bounds, an empty
 * period, a failed save and the replacement of an older file.
 */
#include "reports/ClaimsOverviewReport.h"

#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "reports/ReportSheet.h"
#include "support/ReportTestSupport.h"

namespace {

const char* const kFile = "Declaraties 2026-03-05 14_07_09.xlsx";

class ClaimsOverviewReportTest : public TReportFixture {
 protected:
  // The base must set up first, as the scenario is built in its database. The scenario itself adds
  // no claim lines, so the sheets hold only what AddLine puts in.
  void SetUp() override {
    TReportFixture::SetUp();
    BuildHoursScenario();
  }
  // One claim line in a message of its own, labelled by its remarks; nReply 0: unanswered.
  int32_t AddLine(const std::string& sLabel, bool bInvoice, bool bCredit, int32_t nReply, bool bOk,
                  int32_t nState = 0, const char* sRet = "8001") {
    // Reply date and state are kept per message, so a message for each line lets every line have
    // its own. It also makes FMSG enough to find the line in the updates below.
    const int32_t nMsg = AddClaimMsg(m_nDc, bInvoice);
    TLineSpec L;
    L.rVol = bCredit ? -10 : 10;
    L.nDcVol = bCredit ? -10 : 10;
    // Totals are in cents: 60000 comes out as 600 in the sheet. A credit is the same line with
    // negative volume and total.
    L.nTotal = bCredit ? -60000 : 60000;
    L.bIsOK = bOk;
    L.sRet = sRet;
    AddClaimLine(nMsg, L);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FREMARKS = :P1 WHERE FMSG = %d", nMsg), {sLabel});
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = %d WHERE FID = %d", nReply, nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_INV_NBR = '2024.0007' WHERE FMSG = %d",
                             nState, nMsg));
    return nMsg;
  }
};

TEST_F(ClaimsOverviewReportTest, StatusFollowsCreditInvoiceAnswerAndArchive) {
  const int32_t nReply = EncodeDate(2024, 2, 20);
  struct TCase {
    const char* sLabel;
    bool bInvoice, bCredit;
    int32_t nReply;
    bool bOk;
    int32_t nState;
    const char* sStatus;
    double rApproved, rRejected;
    const char* sRet;
  };
  // The rows fix which status wins. State 6 gives Gearchiveerd whatever the answer; then comes the
  // credit, which shows Creditering before the answer and Gecrediteerd after it, even when
  // rejected. Only for other lines does the answer choose between Toegekend and Afgewezen, and
  // without an answer the invoice flag between Gefactureerd and Gedeclareerd.
  const std::vector<TCase> Cases = {
      {"open", false, false, 0, true, 0, "Gedeclareerd", 0, 0, ""},
      {"factuur", true, false, 0, true, 0, "Gefactureerd", 0, 0, ""},
      {"credit", true, true, 0, true, 0, "Creditering", 0, 0, ""},
      {"goed", false, false, nReply, true, 0, "Toegekend", 600, 0, "8001"},
      {"fout", false, false, nReply, false, 0, "Afgewezen", 0, 600, "8001"},
      {"credit goed", false, true, nReply, true, 0, "Gecrediteerd", -600, 0, "8001"},
      {"credit fout", false, true, nReply, false, 0, "Gecrediteerd", 0, -600, "8001"},
      {"archief", true, false, nReply, false, 6, "Gearchiveerd", 0, 600, "8001"},
      {"archief open", false, true, 0, true, 6, "Gearchiveerd", 0, 0, ""},
  };
  for (const TCase& C : Cases) AddLine(C.sLabel, C.bInvoice, C.bCredit, C.nReply, C.bOk, C.nState);

  TRecordingReportHost Host;
  RunClaimsOverviewReport(*m_Dm, Host, Inputs());
  const TZqSheet& s = Load(kFile);
  ASSERT_EQ(s.RowCount(), static_cast<int>(Cases.size()) + 1);
  // Maps each label to its row number, so the labels in Cases must be unique.
  const auto Rows = RowsBy(s, 23);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sLabel);
    ASSERT_TRUE(Rows.count(C.sLabel));
    const int r = Rows.at(C.sLabel);
    EXPECT_EQ(Text(s, r, 21), C.sStatus);
    EXPECT_DOUBLE_EQ(Num(s, r, 18), C.bCredit ? -600 : 600);
    // The full amount moves to approved or rejected once there is an answer, and keeps its sign: a
    // rejected credit shows -600 under rejected. Without an answer both are 0.
    EXPECT_DOUBLE_EQ(Num(s, r, 19), C.rApproved);
    EXPECT_DOUBLE_EQ(Num(s, r, 20), C.rRejected);
    // AddLine stores return code 8001 on unanswered lines too, so the empty cell shows that the
    // report holds the code back until there is a reply.
    EXPECT_EQ(Text(s, r, 22), C.sRet);
    EXPECT_EQ(Text(s, r, 8), C.nReply ? "20-02-2024" : "");
  }
  EXPECT_EQ(Host.Feedback, std::vector<std::string>{"Rapport genereren...|Rapport is aangemaakt|100"});
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].first, dkInformation);
  EXPECT_EQ(Host.Shown[0].second,
            std::string("Rapport '") + kFile +
                "' is aangemaakt en opgeslagen in de Tovenlark/Reports map.\r\rTip: Met een dubbelklik in de "
                "statusregel onderaan het hoofdscherm opent u de Tovenlark map.");
  // The report only tells where the file is; it does not open it by itself.
  EXPECT_TRUE(Host.Opened.empty());
}

TEST_F(ClaimsOverviewReportTest, ColumnsCarryTheirValuesFormatsAndWidths) {
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FDISPLAYNAAM = 'J. de Vries' WHERE FBSN = %d", m_nBsn));
  AddLine("verzonden", false, false, EncodeDate(2024, 2, 20), true);
  // No WHERE is needed, as the test has just one claim line. The tariff of 61.23 differs on
  // purpose from the 60.00 that the total implies.
  m_Dm->DbExecSQL("UPDATE MSG_PROD_303_LINE SET FREMARKS_REPLY = 'akkoord', FDC_TARIEF = 6123");
  TRecordingReportHost Host;
  RunClaimsOverviewReport(*m_Dm, Host, Inputs());
  const TZqSheet& s = Load(kFile);

  const std::vector<std::pair<const char*, int>> Head = {
      {"Gemeente", 4000},     {"Periode", 3600},      {"PeriodeBegin", 3400},  {"PeriodeEind", 3400},
      {"ProductStart", 3400}, {"ProductStop", 3400},  {"Verzonden", 3400},     {"Beantwoord", 3400},
      {"Financiering", 2900}, {"Categorie", 2800},    {"ProductCode", 3150},   {"Factuurnummer", 4000},
      {"Cli\xC3\xABnt", 6000}, {"BSN", 2600},         {"Aantal", 1750},        {"Eenheid", 2450},
      {"Tarief", 2900},       {"Ingediend", 2900},    {"Toegekend", 2900},     {"Afgewezen", 2900},
      {"Status", 3400},       {"RetourCode", 2900},   {"OpmerkingenVerzonden", 15000},
      {"OpmerkingenRetour", 15000}};
  ASSERT_EQ(s.ColCount(), 24);
  for (int c = 1; c <= 24; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Text(s, 1, c), Head[c - 1].first);
    EXPECT_TRUE(CellFormat(s, 1, c).Font.bBold);
    EXPECT_NEAR(s.ColWidth(c) * 256, Head[c - 1].second, 256 / 7.0 + 1);  // within one pixel
    // Text columns are 10 to 12, 14 and 22 to 24, so codes such as 02 keep their leading zero.
    // Money columns are 17 to 20.
    const bool bText = (c >= 10 && c <= 12) || c == 14 || c >= 22;
    const bool bMoney = c >= 17 && c <= 20;
    EXPECT_EQ(ColFormat(s, c).sNumFormat, bText ? "@" : bMoney ? REPORT_MONEY_FORMAT : "General");
    EXPECT_FALSE(CellFormat(s, 2, c).Font.bBold);
  }
  EXPECT_EQ(CellFormat(s, 2, 17).sNumFormat, REPORT_MONEY_FORMAT);
  EXPECT_EQ(CellFormat(s, 2, 20).sStyle, "Currency");
  EXPECT_EQ(ColFormat(s, 17).sStyle, "Currency");
  EXPECT_EQ(CellFormat(s, 2, 16).sStyle, "");
  EXPECT_EQ(CellFormat(s, 2, 10).sNumFormat, "@");

  EXPECT_EQ(Text(s, 2, 1), "Gemeente Testdorp");
  EXPECT_EQ(Text(s, 2, 2), m_Dm->PeriodDisplayname_ofID(true, m_Dm->PeriodID_ofDate(true, m_nDcFirst)));
  // The literal text is checked next to the helper's result, so a change in the helper cannot pass
  // unseen.
  EXPECT_EQ(Text(s, 2, 2), "2024 jan.");
  EXPECT_EQ(Text(s, 2, 3), "01-01-2024");
  EXPECT_EQ(Text(s, 2, 4), "31-01-2024");
  EXPECT_EQ(Text(s, 2, 5), "01-01-2024");
  EXPECT_EQ(Text(s, 2, 6), "31-01-2024");
  EXPECT_EQ(Text(s, 2, 7), "05-02-2024");
  EXPECT_EQ(Text(s, 2, 8), "20-02-2024");
  EXPECT_EQ(Text(s, 2, 9), "WMO - ZIN");
  EXPECT_EQ(Text(s, 2, 10), "02");
  EXPECT_EQ(Text(s, 2, 11), "02A01");
  EXPECT_EQ(Text(s, 2, 12), "2024.0007");
  EXPECT_EQ(Text(s, 2, 13), "J. de Vries");
  // The cell holds a number although its column has the text format.
  EXPECT_DOUBLE_EQ(Num(s, 2, 14), m_nBsn);
  EXPECT_DOUBLE_EQ(Num(s, 2, 15), 10);
  EXPECT_EQ(Text(s, 2, 16), "Uur");
  EXPECT_DOUBLE_EQ(Num(s, 2, 17), 61.23);
  // Comes from the stored line total: 10 times the tariff of 61.23 would give 612.30.
  EXPECT_DOUBLE_EQ(Num(s, 2, 18), 600);
  EXPECT_EQ(Text(s, 2, 21), "Toegekend");
  EXPECT_EQ(Text(s, 2, 23), "verzonden");
  EXPECT_EQ(Text(s, 2, 24), "akkoord");
}

TEST_F(ClaimsOverviewReportTest, MessageDateBoundsAreInclusive) {
  const int32_t nIn1 = AddLine("begin", false, false, 0, true);
  const int32_t nIn2 = AddLine("eind", false, false, 0, true);
  const int32_t nOut = AddLine("na", false, false, 0, true);
  const int32_t nBegin = EncodeDate(2024, 3, 1), nEnd = EncodeDate(2024, 3, 31);
  // Moves the three messages to the first day, the last day and the day after the period. The
  // message date decides, so the claimed month does not matter here.
  for (auto [nMsg, nDate] : {std::pair{nIn1, nBegin}, {nIn2, nEnd}, {nOut, nEnd + 1}})
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM = %d WHERE FID = %d", nDate, nMsg));
  TRecordingReportHost Host;
  RunClaimsOverviewReport(*m_Dm, Host, Inputs({nBegin, nEnd}));
  const TZqSheet& s = Load(kFile);
  EXPECT_EQ(s.RowCount(), 3);
  const auto Rows = RowsBy(s, 23);
  EXPECT_TRUE(Rows.count("begin") && Rows.count("eind"));
  EXPECT_FALSE(Rows.count("na"));
}

TEST_F(ClaimsOverviewReportTest, AnEmptyPeriodStillWritesTheHeaderRowAndTellsTheUser) {
  AddLine("open", false, false, 0, true);
  TRecordingReportHost Host;
  // The start lies after the end, so no message date can fall in the period.
  RunClaimsOverviewReport(*m_Dm, Host, Inputs({EncodeDate(2025, 1, 1), EncodeDate(2024, 1, 1)}));
  const TZqSheet& s = Load(kFile);
  EXPECT_EQ(s.RowCount(), 1);
  EXPECT_EQ(Text(s, 1, 24), "OpmerkingenRetour");
  EXPECT_EQ(Host.Shown.size(), 1u);
}

TEST_F(ClaimsOverviewReportTest, AFileThatCannotBeWrittenRaisesAndLeavesNothingBehind) {
  AddLine("open", false, false, 0, true);
  // The report's name is taken by a folder: the save fails after the workbook was written.
  std::filesystem::create_directory(std::filesystem::path(m_sReports) / kFile);
  TRecordingReportHost Host;
  EXPECT_THROW(RunClaimsOverviewReport(*m_Dm, Host, Inputs()), EZqError);
  // Only the folder made above is left: whatever was written before the failure has been removed.
  EXPECT_EQ(ReportFiles(), std::vector<std::string>{kFile});
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(m_sReports) / kFile));
  // Neither the finished feedback nor the closing message may appear, as there is no report to
  // point to.
  EXPECT_TRUE(Host.Feedback.empty());
  EXPECT_TRUE(Host.Shown.empty());

  // A missing reports folder: the error names the report.
  TReportInputs In = Inputs();
  In.sReportsDir = (m_TempDir.Path() / "Weg").string();
  try {
    RunClaimsOverviewReport(*m_Dm, Host, In);
    FAIL() << "no error";
  } catch (const EZqError& E) {
    EXPECT_NE(std::string(E.what()).find(kFile), std::string::npos) << E.what();
    // The user should read the report's own name, not that of a temporary file.
    EXPECT_EQ(std::string(E.what()).find(".tmp"), std::string::npos) << E.what();
  }
  // The report does not create a missing folder.
  EXPECT_FALSE(std::filesystem::exists(In.sReportsDir));
  EXPECT_TRUE(Host.Shown.empty());
}

TEST_F(ClaimsOverviewReportTest, AnExistingReportOfTheSameNameIsReplaced) {
  // This text is no workbook, so Load can only succeed if the report has replaced the whole file.
  WriteTextFile(std::filesystem::path(m_sReports) / kFile, "oud");
  AddLine("open", false, false, 0, true);
  TRecordingReportHost Host;
  RunClaimsOverviewReport(*m_Dm, Host, Inputs());
  const TZqSheet& s = Load(kFile);
  EXPECT_EQ(s.RowCount(), 2);
}

}  // namespace
