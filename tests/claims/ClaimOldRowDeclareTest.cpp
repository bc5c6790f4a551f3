// [Declareren] on a to-declare row of a screen loaded before another program declared,
// answered or removed what the row listed: nothing is stored, written, sent or printed,
// no claim or invoice without lines exists, the user reads why and the grid reloads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "claims/ClaimFile.h"
#include "support/ClaimRowsFixture.h"
#include "claims/ManualAnswers.h"
#include "database/DbSchema.h"
#include "database/ZorgClasses_Prestatie.h"
#include "support/ForkedProgram.h"
#include "support/RecordingSheetRenderer.h"

namespace {

enum class TOtherDoes { odDeclare, odDeclareAndApprove, odRemoveHours, odApproveEarlier };

struct TOldRowCase {
  const char* pName;
  bool bInvoice;     // the row of the debtor invoiced by PDF
  bool bClaimFirst;  // the row lists an earlier claim of this program, unanswered
  TOtherDoes Other;
  const char* pTold;
};
void PrintTo(const TOldRowCase& C, std::ostream* pOut) { *pOut << C.pName; }

class ClaimOldRowDeclareTest : public TClaimRowsFixture, public ::testing::WithParamInterface<TOldRowCase> {
 protected:
  TDcGridRow* ToDeclare(TDcGridModel& Grid, int32_t nDc) {
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).State == dsToDeclare && Grid.Row(r).nDcID == nDc) return &Grid.Row(r);
    return nullptr;
  }
  int ClaimsWithoutLines() {
    return m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR_303 M3 WHERE NOT EXISTS (SELECT 1 FROM MSG_PROD_303_LINE L "
                          "WHERE L.FMSG = M3.FMSG)");
  }

  TRecordingSheetRenderer m_Pdf;
};

TEST_P(ClaimOldRowDeclareTest, DeclaringARowListedBeforeTheOtherProgramActedStoresAndSendsNothing) {
  const TOldRowCase& C = GetParam();
  Reopen(TSqlLockingMode::slmNormal);
  JournalDeliveries(nullptr);
  const int32_t nDc =
      C.bInvoice ? m_Dm->DbGetInt(FormatUS("SELECT MIN(FID) FROM DC WHERE FSTAD = %d", kPdfDebtor)) : m_nDc;
  int32_t nEarlier = 0;
  if (C.bClaimFirst) {
    TScriptedDeclareHost H;
    TDcGridModel G;
    ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, H, ToDeclare(G, nDc)), TDcActionResult::arDeclared);
    nEarlier = FirstClaim();
    AddHours(m_nProd, nDc, 1, 1, EncodeDate(2024, 1, 20));
  }

  // This program's screen, as loaded now.
  TDcGridModel OldGrid;
  ASSERT_NE(ToDeclare(OldGrid, nDc), nullptr);
  const TDcGridRow Shown = *ToDeclare(OldGrid, nDc);
  ASSERT_EQ(Shown.Listed.nMsgID, nEarlier);

  ASSERT_EQ(OtherProgram([&] {
              TScriptedDeclareHost H;
              TDcGridModel G;
              switch (C.Other) {
                case TOtherDoes::odDeclare:
                case TOtherDoes::odDeclareAndApprove: {
                  H.Inputs = {"15-03-2024"};  // an invoice's date: today
                  if (BtDcDeclareRowClick(*m_Dm, H, ToDeclare(G, nDc)) != TDcActionResult::arDeclared ||
                      !H.Shown.empty())
                    ::_exit(3);
                  if (C.Other == TOtherDoes::odDeclare) break;
                  H.Answers = {true, true};
                  if (!BtDcManualReplyClick(*m_Dm, H, RowOf(G, LastClaimOf(*m_Dm, nDc).nMsgID), true)) ::_exit(3);
                  break;
                }
                case TOtherDoes::odRemoveHours: {
                  // As the hours screen does once a row's last hours are taken away.
                  TSqlTransaction Tx = m_Dm->StartWriteTransaction();
                  m_Dm->DbExecSQL("DELETE FROM UREN WHERE FDC = :P1", {std::to_string(nDc)});
                  m_Dm->DbExecSQL("DELETE FROM DC WHERE FID = :P1", {std::to_string(nDc)});
                  Tx.Commit();
                  break;
                }
                case TOtherDoes::odApproveEarlier:
                  H.Answers = {true, true};
                  if (!BtDcManualReplyClick(*m_Dm, H, RowOf(G, nEarlier), true)) ::_exit(3);
                  break;
              }
            }),
            0);
  const int nClaims = Count("MSG_HDR_303");
  const auto Sent = Delivered();
  const size_t nFiles = OutboxFiles().size();
  ASSERT_EQ(ClaimsWithoutLines(), 0);

  TScriptedDeclareHost Host;
  Host.Inputs = {"15-03-2024"};
  TDcGridRow Row = Shown;
  EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, Host, &Row), TDcActionResult::arReload);
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].first, dkInformation);
  EXPECT_EQ(Host.Shown[0].second, C.pTold);
  EXPECT_TRUE(Host.Asked.empty()) << Host.Asked.front().second;
  EXPECT_EQ(Host.Inputs.size(), 1u);  // no invoice date asked
  EXPECT_EQ(Count("MSG_HDR_303"), nClaims);
  EXPECT_EQ(ClaimsWithoutLines(), 0);
  EXPECT_EQ(Delivered(), Sent);
  EXPECT_EQ(OutboxFiles().size(), nFiles);
  EXPECT_TRUE(m_Pdf.Books.empty());
  EXPECT_TRUE(Host.Opened.empty());

  // The reloaded list lists the row as stored now; what is left to claim is declared then.
  TDcGridModel Grid;
  if (TDcGridRow* p = ToDeclare(Grid, nDc)) {
    EXPECT_EQ(C.Other, TOtherDoes::odApproveEarlier);
    EXPECT_EQ(p->Listed, LastClaimOf(*m_Dm, nDc));
    Host = {};
    EXPECT_EQ(BtDcDeclareRowClick(*m_Dm, Host, p), TDcActionResult::arDeclared);
    EXPECT_EQ(Count("MSG_HDR_303"), nClaims + 1);
    EXPECT_EQ(ClaimsWithoutLines(), 0);
    EXPECT_EQ(Delivered().size(), Sent.size() + 1);
  } else {
    EXPECT_NE(C.Other, TOtherDoes::odApproveEarlier);
  }
}

// The guards behind the comparison: a row whose claim row stands as listed but has nothing
// left to claim stores no claim or invoice without lines, writes, sends and prints nothing;
// neither does one whose one line left comes to nothing.
TEST_F(ClaimOldRowDeclareTest, ARowWithNothingLeftToClaimStoresNoClaimOrInvoiceWithoutLines) {
  for (const int32_t nStad : {m_nDebtor, kPdfDebtor}) {
    SCOPED_TRACE(nStad);
    const int32_t nDc = m_Dm->DbGetInt(FormatUS("SELECT MIN(FID) FROM DC WHERE FSTAD = %d", nStad));
    TDcGridModel Grid;
    ASSERT_NE(ToDeclare(Grid, nDc), nullptr);
    TDcGridRow Row = *ToDeclare(Grid, nDc);
    TScriptedDeclareHost Host;
    Host.Inputs = {"15-03-2024"};
    ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, Host, ToDeclare(Grid, nDc)), TDcActionResult::arDeclared);
    if (nStad == m_nDebtor) {
      Host.Answers = {true, true};
      ASSERT_TRUE(BtDcManualReplyClick(*m_Dm, Host, RowOf(Grid, LastClaimOf(*m_Dm, nDc).nMsgID), true));
    }
    const int nClaims = Count("MSG_HDR_303");
    const size_t nSent = m_Sender.m_Pushes.size(), nPrinted = m_Pdf.Books.size();
    Row.Listed = LastClaimOf(*m_Dm, nDc);

    auto ExpectNothingStored = [&](bool bDateAsked) {
      TDcGridRow Again = Row;
      Host = {};
      Host.Inputs = {"15-03-2024"};
      TDcActionResult Result = TDcActionResult::arDeclared;
      try {
        Result = BtDcDeclareRowClick(*m_Dm, Host, &Again);
      } catch (const std::exception& E) {
        ADD_FAILURE() << E.what();
      }
      EXPECT_EQ(Result, TDcActionResult::arReload);
      ASSERT_EQ(Host.Shown.size(), 1u);
      EXPECT_EQ(Host.Shown[0].second, DeclareTexts::kNothingToDeclare);
      EXPECT_EQ(Host.Inputs.size(), bDateAsked ? 0u : 1u);
      EXPECT_EQ(Count("MSG_HDR_303"), nClaims);
      EXPECT_EQ(ClaimsWithoutLines(), 0);
      EXPECT_EQ(m_Sender.m_Pushes.size(), nSent);
      EXPECT_EQ(m_Pdf.Books.size(), nPrinted);
    };
    {
      SCOPED_TRACE("no line left");
      ExpectNothingStored(false);
    }
    // A line left that comes to nothing: fewer hours than claimed by a debit whose own answer
    // is missing (its message is answered), so that there is no granted debit to credit.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = NULL WHERE FMSG = %d",
                             LastClaimOf(*m_Dm, nDc).nMsgID));
    m_Dm->DbExecSQL(FormatUS("DELETE FROM UREN WHERE FDC = %d AND FDATUM = (SELECT MAX(FDATUM) FROM UREN WHERE FDC = "
                             "%d)",
                             nDc, nDc));
    TPrestatieList pl(false);
    pl.LoadFromDB(nDc, false, false);
    int nLeft = 0;
    for (int32_t i = 0; i < pl.Count(); ++i) nLeft += pl.Item(i).Msg == 0 ? 1 : 0;
    ASSERT_EQ(nLeft, 1);
    {
      SCOPED_TRACE("a line left that comes to nothing");
      ExpectNothingStored(nStad == kPdfDebtor);
    }
  }
}

// A claim an older version stored without lines, its file still owed: [Versturen] writes
// and sends nothing.
TEST_F(ClaimOldRowDeclareTest, AStoredClaimWithoutLinesIsNeitherWrittenNorSent) {
  m_Setting.bOn = false;
  TScriptedDeclareHost Host;
  TDcGridModel Grid;
  ASSERT_EQ(BtDcDeclareRowClick(*m_Dm, Host, ToDeclare(Grid, m_nDc)), TDcActionResult::arDeclared);
  const int32_t nMsg = FirstClaim();
  const TSqlParams M{std::to_string(nMsg)};
  for (const char* sSql : {"DELETE FROM MSG_PROD_303_LINE WHERE FMSG = :P1", "DELETE FROM MSG_PROD WHERE FMSG = :P1",
                           "DELETE FROM MSG_CLIENT WHERE FMSG = :P1", "UPDATE CLAIM_FILE SET FSTATE = 0 WHERE FMSG = :P1"})
    m_Dm->DbExecSQL(sSql, M);
  for (const auto& P : OutboxFiles()) std::filesystem::remove(P);
  m_Setting.bOn = true;

  TDcGridRow* pRow = RowOf(Grid, nMsg);
  ASSERT_NE(pRow, nullptr);
  ASSERT_TRUE(pRow->bUndelivered);
  Host = {};
  std::string sError;
  try {
    BtDcDeclareRowClick(*m_Dm, Host, pRow);
  } catch (const std::exception& E) {
    sError = E.what();
  }
  EXPECT_EQ(sError, Format(DeclareTexts::kClaimWithoutLines,
                           m_Dm->DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", M, "")));
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_EQ(ClaimFileStateOf(*m_Dm, nMsg), CLAIM_FILE_OWED);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClaimOldRowDeclareTest,
    ::testing::Values(
        TOldRowCase{"ClaimDeclaredAndApprovedByHand", false, false, TOtherDoes::odDeclareAndApprove,
                    DeclareTexts::kDeclaredElsewhere},
        // Its claim still waits for its answer: told that it was declared, not that it waits.
        TOldRowCase{"ClaimDeclaredUnanswered", false, false, TOtherDoes::odDeclare, DeclareTexts::kDeclaredElsewhere},
        TOldRowCase{"InvoiceDeclared", true, false, TOtherDoes::odDeclare, DeclareTexts::kDeclaredElsewhere},
        TOldRowCase{"ClaimHoursRemoved", false, false, TOtherDoes::odRemoveHours, DeclareTexts::kNothingToDeclare},
        TOldRowCase{"InvoiceHoursRemoved", true, false, TOtherDoes::odRemoveHours, DeclareTexts::kNothingToDeclare},
        TOldRowCase{"EarlierClaimApprovedByHand", false, true, TOtherDoes::odApproveEarlier,
                    DeclareTexts::kRowChangedElsewhere}),
    [](const ::testing::TestParamInfo<TOldRowCase>& I) { return std::string(I.param.pName); });

}  // namespace
