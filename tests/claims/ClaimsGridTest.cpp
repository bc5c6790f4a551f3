// Which claim rows the claims grid lists, with what state, and the action button it offers.
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "claims/ClaimDetails.h"
#include "claims/ClaimsGrid.h"
#include "database/DbSchema.h"
#include "database/DbWriteGuard.h"
#include "components/ZqFormat.h"
#include "database/ZorgClasses_Prestatie.h"
#include "support/CareFixture.h"

namespace {

class ClaimsGridTest : public TCareFixture {
 protected:
  void Load(int32_t nFilter = 0) {
    m_Warnings.clear();
    TDcGridHost Host;
    Host.ShowTariffWarning = [this](const std::string& s) { m_Warnings.push_back(s); };
    m_Grid.Load(*m_Dm, nFilter, Host);
  }
  std::vector<std::pair<int32_t, TDeclareState>> Rows() const {
    std::vector<std::pair<int32_t, TDeclareState>> v;
    for (int r = 0; r < m_Grid.RowCount(); ++r) v.emplace_back(m_Grid.Row(r).nMsgID, m_Grid.Row(r).State);
    return v;
  }
  int32_t Msg(int32_t nDc, TDeclareState State) {
    const int32_t nMsg = AddClaimMsg(nDc, false);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_INGEDIEND = 60000, FDC_TOEGEKEND = 60000 "
                             "WHERE FMSG = %d",
                             static_cast<int>(State), nMsg));
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
    return nMsg;
  }

  // Claim rows of every kind, in every unit and with and without a tariff: new hours, granted,
  // more and fewer hours, hours gone, rejected claims and invoices, a credit pair, a technical
  // rejection and an unanswered claim, half of them for a debtor that claims in minutes.
  void BuildEveryKindOfRow() {
    BuildHoursScenario();
    const int32_t nMinutesDebtor = AddDebtor(577, "Gemeente Minuutstad");
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FFORCE_MN_DECL = 1 WHERE FCODE = %d", nMinutesDebtor));
    struct TUnits {
      int32_t nProd, nTariff;  // 0: no tariff
      double rPerDay;
    };
    const TUnits Units[] = {{4, 4, 1.5},   {4, 1, 2},    {1, 4, 90},   {14, 14, 1.25}, {82, 21, 1.5},
                            {84, 84, 2},   {83, 83, 40}, {4, 16, 1},   {4, 0, 2}};
    enum TKind { kNew, kGranted, kMoreHours, kFewerHours, kHoursGone, kRejected, kInvoiceRejected, kCreditCombi,
                 kTechnical, kUnanswered, kKinds };
    int nTwsNr = 7000;
    TSqlTransaction Tx = m_Dm->StartTransaction();
    for (const TUnits& U : Units) {
      const int32_t nFirstTariff = U.nTariff ? AddTariff(U.nTariff, 6000) : 0;
      const int32_t nLaterTariff = U.nTariff ? AddTariff(U.nTariff, 7200) : 0;
      for (int k = 0; k < kKinds; ++k) {
        TTrajSpec S;
        S.nEenheid = U.nProd;
        S.nTwsNr = ++nTwsNr;
        const int32_t nProd = AddTrajectory(S);
        if (nTwsNr % 3 == 0) m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", nProd));
        if (U.nTariff) {
          LinkTariff(nProd, nFirstTariff);
          // A later tariff takes over from February.
          LinkTariff(nProd, nLaterTariff, EncodeDate(2024, 2, 1));
        }
        const int32_t nAP = AddActivePeriod(nProd);
        for (int nMonth = 1; nMonth <= 2; ++nMonth) {
          const int32_t nDc = AddClaimRow(2024, nMonth);
          if (k % 2) m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FSTAD = %d WHERE FID = %d", nMinutesDebtor, nDc));
          const int32_t nFirst = EncodeDate(2024, nMonth, 2);
          const double rClaimed = U.rPerDay * 3;
          TLineSpec L;
          L.nProd = nProd;
          L.nActPeriod = nAP;
          L.rVol = rClaimed;
          L.nDcEenheid = U.nTariff ? U.nTariff : 4;
          L.nDcVol = static_cast<int32_t>(rClaimed);
          L.nTotal = 6000 * L.nDcVol;
          L.sRet = "0000";
          L.bIsOK = true;
          int nDays = 3;
          switch (k) {
            case kNew: L.rVol = 0; break;
            case kGranted: break;
            case kMoreHours: nDays = 5; break;
            case kFewerHours: nDays = 2; break;
            case kHoursGone: nDays = 0; break;
            case kRejected: L.sRet = "8001"; L.bIsOK = false; nDays = 4; break;
            case kInvoiceRejected: L.sRet = "8001"; L.bIsOK = false; break;
            case kCreditCombi: nDays = 4; break;
            case kTechnical: L.sRet = "0001"; L.bIsOK = false; break;
            case kUnanswered: L.sRet.reset(); L.bIsOK = false; nDays = 4; break;
          }
          if (k != kNew) {
            const int32_t nMsg = AddClaimMsg(nDc, k == kInvoiceRejected);
            const int32_t nRef = AddClaimLine(nMsg, L);
            if (k == kCreditCombi) {
              TLineSpec C = L;
              C.rVol = -rClaimed;
              C.nTotal = -L.nTotal;
              C.nPrevRef = nRef;
              AddClaimLine(AddClaimMsg(nDc, false), C);
            }
          }
          AddHours(nProd, nDc, U.rPerDay, nDays, nFirst);
        }
      }
    }
    Tx.Commit();
  }

  // What the grid shows, row by row with its record, and the tariff warnings of the load.
  std::vector<std::string> Shown() {
    Load();
    std::vector<std::string> v = m_Warnings;
    for (int r = 0; r < m_Grid.RowCount(); ++r) {
      const TDcGridRow& R = m_Grid.Row(r);
      std::string s = FormatUS("DC %d msg %d state %d contract %d pgb %d", R.nDcID, R.nMsgID, static_cast<int>(R.State),
                               static_cast<int>(R.Contract), R.bPgb ? 1 : 0);
      for (const std::string& c : R.Cells) s += " | " + c;
      v.push_back(s);
    }
    return v;
  }

  // The database opened as workstations share it, and Other as a second one beside it.
  void OpenBesideASecondWorkstation(TSqlConnection& Other) {
    m_Dm->CloseDatabase();
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets, TSqlLockingMode::slmNormal);
    TSqlOpenParams OP;
    OP.sDatabase = m_sDbFile;
    OP.sPageKey = m_Secrets.sPageKey;
    OP.LockingMode = TSqlLockingMode::slmNormal;
    Other.Open(OP);
  }

  TDcGridModel m_Grid;
  std::vector<std::string> m_Warnings;
};

TEST_F(ClaimsGridTest, NothingFinishedGivesAnEmptyGridAndAnIdleButton) {
  BuildHoursScenario();
  const int32_t nMarch = AddClaimRow(2024, 3);  // the current period
  AddHours(m_nProd, nMarch, 2, 3);
  Load();
  EXPECT_EQ(m_Grid.RowCount(), 0);
  EXPECT_EQ(m_Grid.SelectedRow(), nullptr);
  const TDcActionButtons B = DcActionButtonsFor(*m_Dm, nullptr);
  EXPECT_EQ(B.sCaption, "Verwerken");
  EXPECT_FALSE(B.bActionEnabled || B.bDetailsEnabled || B.bManualReplyEnabled);
}

TEST_F(ClaimsGridTest, ToDeclareRowCarriesItsRecordAndTexts) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 4);
  Load();
  ASSERT_EQ(m_Grid.RowCount(), 1);
  const TDcGridRow& R = m_Grid.Row(0);
  EXPECT_EQ(R.State, dsToDeclare);
  EXPECT_EQ(R.nDcID, m_nDc);
  EXPECT_EQ(R.nMsgID, 0);
  EXPECT_EQ(R.nStad, m_nDebtor);
  EXPECT_TRUE(R.bIsMonth);
  EXPECT_EQ(R.Cell(ColDcDebiteur_TXT), "Gemeente Testdorp");
  EXPECT_EQ(R.Cell(ColDcFinTxt_TXT), "WMO");
  EXPECT_EQ(R.Cell(ColDcIsPgb_TXT), "ZIN");
  EXPECT_EQ(R.Cell(ColDcNew_VAL), "€ 600,00");
  EXPECT_EQ(R.Cell(ColDcState_LKPVAL), "Te declareren");
  EXPECT_EQ(m_Grid.Selected(), 0);
  const TDcActionButtons B = DcActionButtonsFor(*m_Dm, &R);
  EXPECT_EQ(B.sCaption, "Declareren");
  EXPECT_TRUE(B.bActionEnabled);
  EXPECT_FALSE(B.bManualReplyEnabled);
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, &R).sCaption, "Factureren");
}

TEST_F(ClaimsGridTest, OpenViewAndArchiveViewByMessageState) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // All archived: not in the open view, although the hours need claiming.
  const int32_t nOld = Msg(m_nDc, dsOld);
  Load();
  EXPECT_TRUE(Rows().empty());
  Load(m_nDebtor);
  EXPECT_EQ(Rows(), (std::vector<std::pair<int32_t, TDeclareState>>{{nOld, dsOld}}));
  // One archived and one answered: the answered one and the part to claim, newest first.
  const int32_t nAnswered = Msg(m_nDc, dsSomeOK);
  Load();
  EXPECT_EQ(Rows(), (std::vector<std::pair<int32_t, TDeclareState>>{{0, dsToDeclare}, {nAnswered, dsSomeOK}}));
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, &m_Grid.Row(1)).sCaption, "Archiveren");
  Load(m_nDebtor);
  EXPECT_EQ(Rows(), (std::vector<std::pair<int32_t, TDeclareState>>{{nOld, dsOld}}));
  EXPECT_EQ(DcActionButtonsFor(*m_Dm, &m_Grid.Row(0)).sCaption, "Activeren");
  // Another debtor's archive is empty.
  AddDebtor(599, "Gemeente Elders");
  Load(599);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(ClaimsGridTest, ClaimRowWithoutMessagesAndNothingToClaimIsNotListed) {
  BuildHoursScenario();  // a claim row without hours
  Load();
  EXPECT_EQ(m_Grid.RowCount(), 0);
}

// An hour edit of another program removes a claim row after the grid listed it: the grid
// loads without it and no technical text reaches the user.
TEST_F(ClaimsGridTest, AClaimRowRemovedWhileTheGridLoadsIsLeftOut) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nFeb = AddClaimRow(2024, 2);
  AddHours(m_nProd, nFeb, 2, 3);
  TDcGridHost Host;
  Host.OnRowsListed = [&] {
    m_Dm->DbExecSQL(FormatUS("DELETE FROM UREN WHERE FDC = %d", nFeb));
    m_Dm->DbExecSQL(FormatUS("DELETE FROM DC WHERE FID = %d", nFeb));
  };
  ASSERT_NO_THROW(m_Grid.Load(*m_Dm, 0, Host));
  ASSERT_EQ(m_Grid.RowCount(), 1);
  EXPECT_EQ(m_Grid.Row(0).nDcID, m_nDc);
  EXPECT_EQ(m_Grid.Row(0).State, dsToDeclare);
}

TEST_F(ClaimsGridTest, TariffProblemsShowInRedAndEachWarningOncePerLoad) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 4);
  // Two more trajectories whose tariff is in a unit that does not fit hours, each in a claim row of its own.
  const int32_t nBad = AddTariff(14, 3000);
  for (int i = 0; i < 2; ++i) {
    TTrajSpec S;
    S.nTwsNr = 6100 + i;
    const int32_t nProd = AddTrajectory(S);
    LinkTariff(nProd, nBad);
    AddActivePeriod(nProd);
    const int32_t nDc = AddClaimRow(2024, 2);
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FBSN = %d WHERE FID = %d", i == 0 ? 0 : m_nBsn, nDc));
    if (i == 1) m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FFIN = 1 WHERE FID = %d", nDc));
    AddHours(nProd, nDc, 1, 2, EncodeDate(2024, 2, 5));
  }
  // And one without any tariff.
  TTrajSpec S;
  S.nTwsNr = 6200;
  const int32_t nNoTariff = AddTrajectory(S);
  AddActivePeriod(nNoTariff);
  const int32_t nDc3 = AddClaimRow(2024, 2);
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FPER_ISMONTH = 0, FPER_ID = %d WHERE FID = %d",
                           m_Dm->PeriodID_ofDate(false, EncodeDate(2024, 2, 5)), nDc3));
  AddHours(nNoTariff, nDc3, 1, 1, EncodeDate(2024, 2, 5));
  Load();
  int nBadRows = 0, nMissing = 0;
  for (int r = 0; r < m_Grid.RowCount(); ++r) {
    const std::string& s = m_Grid.Row(r).Cell(ColDcState_LKPVAL);
    if (s == "Ongeldig tarief!") ++nBadRows;
    if (s == "Géén tarief!") ++nMissing;
  }
  EXPECT_EQ(nBadRows, 2);
  EXPECT_EQ(nMissing, 1);
  ASSERT_EQ(m_Warnings.size(), 1u);
  EXPECT_EQ(m_Warnings[0], "Zorgtraject 02 Begeleiding [02A01] (cli\xC3\xABnt Jan de Vries): Eenheden in zorgtraject en "
                           "tarief passen niet bij elkaar! De toewijzing is in uren, het tarief in etmalen; dat tarief is "
                           "niet exact om te rekenen naar uren. Koppel een tarief in uren.");
  Load();
  EXPECT_EQ(m_Warnings.size(), 1u);  // again once in the next load
}

TEST_F(ClaimsGridTest, SortingByHiddenValuesKeepsTheSelection) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 2.5, 4);
  const int32_t nFeb = AddClaimRow(2024, 2);
  AddHours(m_nProd, nFeb, 1, 2, EncodeDate(2024, 2, 5));
  Load();
  ASSERT_EQ(m_Grid.RowCount(), 2);
  EXPECT_EQ(m_Grid.Row(0).nDcID, m_nDc);  // load order: by the period's first day
  m_Grid.SetSelected(1);
  m_Grid.SortByCol(ColDcPeriod_LKPVAL);
  EXPECT_EQ(m_Grid.Row(0).nDcID, m_nDc);
  m_Grid.SortByCol(ColDcPeriod_LKPVAL);  // the same column again: descending
  EXPECT_EQ(m_Grid.Row(0).nDcID, nFeb);
  EXPECT_EQ(m_Grid.SelectedRow()->nDcID, nFeb);
  Load();  // the sort and the selection survive a reload
  EXPECT_EQ(m_Grid.Row(0).nDcID, nFeb);
  EXPECT_EQ(m_Grid.SelectedRow()->nDcID, nFeb);
}

// The open view reads its rows in batches; each row must show what the lines of that row
// alone, loaded on their own, give: every unit pair, every kind of earlier claim and
// answer, tariffs that start later, forced minutes and PGB, over more rows than one batch.
TEST_F(ClaimsGridTest, BatchedLoadShowsWhatEachRowLoadedAloneGives) {
  BuildEveryKindOfRow();
  TDcGridHost Host;
  std::vector<std::pair<int, int>> Steps;
  Host.OnProgress = [&Steps](int nDone, int nTotal) { Steps.emplace_back(nDone, nTotal); };
  m_Grid.Load(*m_Dm, 0, Host);
  const int nRows = m_Dm->DbGetInt("SELECT COUNT(*) FROM DC");
  ASSERT_GT(nRows, 128);
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.back(), std::make_pair(nRows, nRows));

  int nToDeclare = 0, nChecked = 0;
  std::set<std::string> Seen;
  std::vector<int32_t> DcIDs;
  for (TSqlStatement Q(m_Dm->dbLocal, "SELECT FID FROM DC ORDER BY FID"); Q.Step();) DcIDs.push_back(Q.ColumnInt(0));
  for (const int32_t nDc : DcIDs) {
    const bool bMinutes = m_Dm->DbGetIntFmtDef("SELECT G.FFORCE_MN_DECL FROM DC, GEMEENTEN G WHERE DC.FID = :P1 AND "
                                               "G.FCODE = DC.FSTAD",
                                               {std::to_string(nDc)}, 0) != 0;
    TPrestatieList pl(bMinutes);
    pl.LoadFromDB(nDc, false, bMinutes);
    const TDcGridRow* pRow = nullptr;
    for (int r = 0; r < m_Grid.RowCount(); ++r)
      if (m_Grid.Row(r).nDcID == nDc && m_Grid.Row(r).nMsgID == 0) pRow = &m_Grid.Row(r);
    SCOPED_TRACE(FormatUS("DC %d", nDc));
    ASSERT_EQ(pRow != nullptr, pl.AtLeastOnePrestatieNeedsDeclareOrCredit());
    int32_t nPgb = m_Dm->DbGetIntFmtDef("SELECT COALESCE(MAX(P.FISPGB), -1) FROM MSG_HDR_303 M3, MSG_PROD_303_LINE L, "
                                        "PRODUCTEN P WHERE M3.FDC = :P1 AND L.FMSG = M3.FMSG AND P.FID = L.FPROD",
                                        {std::to_string(nDc)}, -1);
    if (nPgb < 0)
      nPgb = m_Dm->DbGetIntFmtDef("SELECT COALESCE(MAX(P.FISPGB), 0) FROM UREN U, PRODUCTEN P WHERE U.FDC = :P1 AND "
                                  "P.FID = U.FPROD",
                                  {std::to_string(nDc)}, 0);
    for (int r = 0; r < m_Grid.RowCount(); ++r) {
      if (m_Grid.Row(r).nDcID == nDc) {
        EXPECT_EQ(m_Grid.Row(r).bPgb, nPgb != 0);
      }
    }
    if (!pRow) continue;
    ++nToDeclare;
    std::string sErr;
    const int64_t nNew = pl.GetNew_ct_Def(sErr, 0);
    const TContractState Contract = pl.IsContractMissing() ? csMissing : !sErr.empty() ? csBad : csValid;
    EXPECT_EQ(pRow->Contract, Contract);
    EXPECT_EQ(pRow->Cell(ColDcNew_VAL), Contract == csMissing ? "" : FormatEuro_ct(nNew, false));
    EXPECT_EQ(pRow->Cell(ColDcState_LKPVAL), DeclareStateText(dsToDeclare, pRow->nStad, pRow->nFin, pRow->bPgb,
                                                              pRow->nPeriodID, pRow->bIsMonth, Contract, nNew, 0, 0));
    Seen.insert(pRow->Cell(ColDcState_LKPVAL));
    ++nChecked;
  }
  // The administration shows all kinds of rows: amounts to claim, to credit and tariff problems.
  EXPECT_GT(nToDeclare, 60);
  EXPECT_EQ(nChecked, nToDeclare);
  EXPECT_GE(Seen.size(), 3u);
}


// A batch holds as much as the hours and lines it computes: a long run of months without hours
// goes in a few batches, a month with more hours than a batch holds goes alone, and every row
// shows what it gives loaded alone.
TEST_F(ClaimsGridTest, BatchesHoldTheWorkOfTheirHoursNotANumberOfRows) {
  BuildHoursScenario();
  AddHours(m_nProd, m_nDc, 1.5, 3);
  TSqlTransaction Tx = m_Dm->StartTransaction();
  std::vector<int32_t> Empty;
  for (int m = 0; m < 102; ++m) Empty.push_back(AddClaimRow(2015 + m / 12, m % 12 + 1));
  // All the hours of a month on one row: enough trajectories for a batch's work on its 31 days.
  const int32_t nHeavy = AddClaimRow(2023, 7);
  const int nTrajectories = static_cast<int>(DC_BATCH_WORK / 31) + 1;
  const int32_t nFrom = EncodeDate(2023, 1, 1), nContract = AddTariff(4, 6000, nFrom);
  int32_t nProd = 0;
  for (int i = 0; i < nTrajectories; ++i) {
    TTrajSpec S;
    S.nTwsNr = 9000 + i;
    S.nTwsStart = nFrom;
    nProd = AddTrajectory(S);
    LinkTariff(nProd, nContract, nFrom);
    AddActivePeriod(nProd, nFrom);
    AddHours(nProd, nHeavy, 0.25 * (1 + i % 8), 31);
  }
  std::vector<int32_t> After;
  for (int nMonth = 8; nMonth <= 11; ++nMonth) {
    After.push_back(AddClaimRow(2023, nMonth));
    AddHours(nProd, After.back(), 2, 5);
  }
  Tx.Commit();

  TDcGridHost Host;
  std::vector<int> Done;
  Host.OnProgress = [&Done](int nDone, int) {
    if (Done.empty() || Done.back() != nDone) Done.push_back(nDone);
  };
  m_Grid.Load(*m_Dm, 0, Host);
  // Read in key order: the first row, the empty months, the heavy month, the months after.
  const int nHeavyAt = 1 + static_cast<int>(Empty.size());
  SCOPED_TRACE(::testing::PrintToString(Done));
  EXPECT_EQ(Done.back(), nHeavyAt + 1 + static_cast<int>(After.size()));
  EXPECT_LE(std::count_if(Done.begin(), Done.end(), [&](int n) { return n > 0 && n <= nHeavyAt; }), 3);
  EXPECT_NE(std::find(Done.begin(), Done.end(), nHeavyAt), Done.end());
  EXPECT_NE(std::find(Done.begin(), Done.end(), nHeavyAt + 1), Done.end());

  std::vector<int32_t> WithHours = After;
  WithHours.push_back(m_nDc);
  WithHours.push_back(nHeavy);
  for (const int32_t nDc : WithHours) {
    SCOPED_TRACE(FormatUS("DC %d", nDc));
    TPrestatieList pl(false);
    pl.LoadFromDB(nDc, false, false);
    ASSERT_TRUE(pl.AtLeastOnePrestatieNeedsDeclareOrCredit());
    std::string sErr;
    const int64_t nNew = pl.GetNew_ct_Def(sErr, 0);
    int nShown = 0;
    for (int r = 0; r < m_Grid.RowCount(); ++r) {
      const TDcGridRow& R = m_Grid.Row(r);
      if (R.nDcID != nDc) continue;
      ++nShown;
      EXPECT_EQ(R.State, dsToDeclare);
      EXPECT_EQ(R.Cell(ColDcNew_VAL), FormatEuro_ct(nNew, false));
    }
    EXPECT_EQ(nShown, 1);
  }
  for (int r = 0; r < m_Grid.RowCount(); ++r)
    EXPECT_EQ(std::count(Empty.begin(), Empty.end(), m_Grid.Row(r).nDcID), 0);
}


// The grid shows the kept figures of every claim row that did not change and computes the
// others: after each edit of a seeded walk over everything the figures come from, it shows
// what a load that computes every row from its hours shows.
class ClaimsGridKeptTest : public ClaimsGridTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ClaimsGridKeptTest, KeptFiguresShowWhatTheHoursGiveAfterEveryEdit) {
  BuildEveryKindOfRow();
  // A second workstation writes beside this one.
  TSqlConnection Other;
  OpenBesideASecondWorkstation(Other);

  std::mt19937 Rng(GetParam());
  // A random row of a query's answer, as texts.
  auto Pick = [&](const std::string& sSql) {
    std::vector<std::vector<std::string>> Rows;
    for (TSqlStatement Q(m_Dm->dbLocal, sSql); Q.Step();) {
      Rows.emplace_back();
      for (int c = 0; c < Q.ColumnCount(); ++c) Rows.back().push_back(Q.ColumnText(c));
    }
    return Rows.empty() ? std::vector<std::string>{} : Rows[Rng() % Rows.size()];
  };
  auto Exec = [&](const std::string& sSql, const TSqlParams& P) { m_Dm->DbExecSQL(sSql, P); };
  const std::string sJan20 = std::to_string(EncodeDate(2024, 1, 20)), sOpen = "2147483647";
  const std::function<void(const std::vector<std::string>&)> NoOp;
  struct TEdit {
    const char* sName;
    const char* sPick;  // the row the edit changes
    std::function<void(const std::vector<std::string>&)> Do;
  };
  const std::vector<TEdit> Edits = {
      {"hours changed", "SELECT FPROD, FDATUM FROM UREN",
       [&](const auto& R) { Exec("UPDATE UREN SET FRVOL = FRVOL + 0.25 WHERE FPROD = :P1 AND FDATUM = :P2", R); }},
      {"hours deleted", "SELECT FPROD, FDATUM FROM UREN",
       [&](const auto& R) { Exec("DELETE FROM UREN WHERE FPROD = :P1 AND FDATUM = :P2", R); }},
      {"hours added", "SELECT FPROD, FDATUM + 9, FDC FROM UREN",
       [&](const auto& R) {
         Exec("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) SELECT :P1, :P2, :P3, 1.75 WHERE NOT EXISTS (SELECT 1 FROM "
              "UREN WHERE FPROD = :P1 AND FDATUM = :P2)",
              R);
       }},
      {"hours moved to another claim row by an import", "SELECT D.FID, U.FPROD, U.FDC FROM UREN U, DC D WHERE D.FID <> U.FDC",
       [&](const auto& R) { Exec("UPDATE UREN SET FDC = :P1 WHERE FPROD = :P2 AND FDC = :P3", R); }},
      {"hours changed by a second workstation", "SELECT FPROD FROM UREN",
       [&](const auto& R) { Other.ExecRaw("UPDATE UREN SET FRVOL = FRVOL * 2 WHERE FPROD = " + R[0]); }},
      {"tariff price changed", "SELECT FID FROM CONTRACTEN",
       [&](const auto& R) { Exec("UPDATE CONTRACTEN SET FPRIJS = FPRIJS + 150 WHERE FID = :P1", R); }},
      {"tariff link moved", "SELECT FPROD, FCONTRACT FROM PROD_CONTRACT",
       [&](const auto& R) { Exec("UPDATE PROD_CONTRACT SET FSTART = FSTART + 3 WHERE FPROD = :P1 AND FCONTRACT = :P2", R); }},
      {"tariff unlinked", "SELECT FPROD, FCONTRACT FROM PROD_CONTRACT",
       [&](const auto& R) { Exec("DELETE FROM PROD_CONTRACT WHERE FPROD = :P1 AND FCONTRACT = :P2", R); }},
      {"active period stopped or opened again", "SELECT FID FROM ACTIVE_PROD_PERIODS",
       [&](const auto& R) {
         Exec("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = CASE WHEN FSTOP = :P1 THEN :P2 ELSE :P1 END WHERE FID = :P3",
              {sOpen, sJan20, R[0]});
       }},
      {"active period added", "SELECT FPROD FROM ACTIVE_PROD_PERIODS",
       [&](const auto& R) {
         Exec("INSERT INTO ACTIVE_PROD_PERIODS (FPROD, FID, FSTART, FSTOP) SELECT :P1, :P2, :P3, :P4 WHERE NOT EXISTS "
              "(SELECT 1 FROM ACTIVE_PROD_PERIODS WHERE FPROD = :P1 AND FSTART = :P3)",
              {R[0], std::to_string(m_Dm->KeyGen(6)), std::to_string(EncodeDate(2024, 1, 16)), sOpen});
       }},
      {"trajectory's PGB flag", "SELECT FID FROM PRODUCTEN",
       [&](const auto& R) { Exec("UPDATE PRODUCTEN SET FISPGB = 1 - FISPGB WHERE FID = :P1", R); }},
      {"trajectory's unit", "SELECT FID FROM PRODUCTEN",
       [&](const auto& R) {
         Exec("UPDATE PRODUCTEN SET FEENHEID = CASE FEENHEID WHEN 4 THEN 1 ELSE 4 END WHERE FID = :P1", R);
       }},
      {"trajectory's allocation ends", "SELECT FID FROM PRODUCTEN",
       [&](const auto& R) { Exec("UPDATE PRODUCTEN SET FTWS_EINDDATUM = :P1 WHERE FID = :P2", {sJan20, R[0]}); }},
      {"trajectory joins another group", "SELECT B.FID, A.FID FROM PRODUCTEN A, PRODUCTEN B WHERE A.FID <> B.FID",
       [&](const auto& R) { Exec("UPDATE PRODUCTEN SET FORG_ID = :P1 WHERE FID = :P2", R); }},
      {"debtor's minutes rule", "SELECT FCODE FROM GEMEENTEN WHERE FCODE > 0",
       [&](const auto& R) { Exec("UPDATE GEMEENTEN SET FFORCE_MN_DECL = 1 - FFORCE_MN_DECL WHERE FCODE = :P1", R); }},
      {"claim row given to the other debtor", "SELECT FID FROM DC",
       [&](const auto& R) { Exec("UPDATE DC SET FSTAD = CASE FSTAD WHEN 363 THEN 577 ELSE 363 END WHERE FID = :P1", R); }},
      {"claim answered otherwise", "SELECT DISTINCT FMSG FROM MSG_PROD_303_LINE",
       [&](const auto& R) {
         Exec("UPDATE MSG_PROD_303_LINE SET FRET = CASE FDC_IS_OK WHEN 1 THEN '8001' ELSE '0000' END, FDC_IS_OK = 1 - "
              "FDC_IS_OK WHERE FMSG = :P1",
              R);
       }},
      {"claim withdrawn", "SELECT M3.FDC, M3.FMSG FROM MSG_HDR_303 M3",
       [&](const auto& R) { WithdrawClaimMsg(*m_Dm, std::stoi(R[0]), std::stoi(R[1])); }},
      {"claim period's last day", "SELECT FID FROM PERIODS WHERE FISMONTH = 1 AND FID = (SELECT MIN(FPER_ID) FROM DC)",
       [&](const auto& R) { Exec("UPDATE PERIODS SET FLASTDATE = FLASTDATE - 1 WHERE FISMONTH = 1 AND FID = :P1", R); }},
  };
  const std::vector<std::string> First = Shown();
  ASSERT_GT(First.size(), 100u);
  for (int nStep = 0; nStep < 40 && !HasFailure(); ++nStep) {
    const TEdit& E = Edits[Rng() % Edits.size()];
    const std::vector<std::string> Row = Pick(E.sPick);
    if (Row.empty()) continue;
    SCOPED_TRACE(FormatUS("step %d: %s (%s)", nStep, E.sName, Row[0].c_str()));
    try {
      E.Do(Row);
    } catch (const std::exception& X) {
      FAIL() << X.what();
    }
    // The edit leaves the other rows' figures kept.
    const int nRows = m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT");
    EXPECT_GE(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT WHERE FVALID = FSTALE"), nRows / 2);
    const std::vector<std::string> Kept = Shown();
    m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
    EXPECT_EQ(Kept, Shown());
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClaimsGridKeptTest, ::testing::Values(1u, 2u, 3u));

// A second workstation writes while the grid loads many stale rows: after the lookups are read,
// between two batches, or after the last batch before the figures are stored. Whatever it
// changed, the kept figures then show what a load that computes every row shows.
TEST_F(ClaimsGridTest, AWriteOfAnotherProgramDuringALoadLeavesNoWrongKeptFigure) {
  const int32_t kJun30 = EncodeDate(2022, 6, 30), kOpen = 2147483647;
  const int32_t nTariff = AddTariff(4, 6000);
  // Three clients with a trajectory each, 4 hours in every month from January 2021 to
  // February 2024: € 240,00 a month, more rows than the lookups are read one by one for.
  std::vector<int32_t> Prods;
  {
    TSqlTransaction Tx = m_Dm->StartTransaction();
    for (int c = 0; c < 3; ++c) {
      const int32_t nBsn = c == 0 ? m_nBsn : AddClient(111222333 + c, "Client " + std::to_string(c), "Client");
      const int32_t nProd = AddTrajectory({.nBsn = nBsn, .nTwsNr = 5001 + c, .nTwsStart = EncodeDate(2021, 1, 1)});
      LinkTariff(nProd, nTariff);
      // The first client's care stopped on 30 June 2022, for the case that opens it again.
      AddActivePeriod(nProd, EncodeDate(2021, 1, 1), c == 0 ? kJun30 : kOpen);
      Prods.push_back(nProd);
      for (int m = 0; m < 38; ++m) {
        const int32_t nDc = AddClaimRow(2021 + m / 12, 1 + m % 12);
        m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FBSN = %d WHERE FID = %d", nBsn, nDc));
        AddHours(nProd, nDc, 1, 4);
      }
    }
    Tx.Commit();
  }
  TSqlConnection Other;
  OpenBesideASecondWorkstation(Other);

  const std::string sProd = std::to_string(Prods[0]), sOther = std::to_string(Prods[1]);
  struct TWrite {
    const char* sName;
    std::string sSql, sUndo;
  };
  const TWrite Writes[] = {
      {"the care of the second client stops on 30 June 2022",
       FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = ", kJun30) + sOther,
       FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = ", kOpen) + sOther},
      {"the care of the first client is opened again",
       FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = ", kOpen) + sProd,
       FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = ", kJun30) + sProd},
      {"a trajectory becomes PGB", "UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = " + sOther,
       "UPDATE PRODUCTEN SET FISPGB = 0 WHERE FID = " + sOther},
      {"the tariff goes from 6000 to 7000", FormatUS("UPDATE CONTRACTEN SET FPRIJS = 7000 WHERE FID = %d", nTariff),
       FormatUS("UPDATE CONTRACTEN SET FPRIJS = 6000 WHERE FID = %d", nTariff)},
  };
  enum TMoment { kLookupsRead, kBetweenBatches, kBeforeStore };
  const char* const kMoments[] = {"once the lookups are read", "between two batches", "before the store"};
  for (const TWrite& W : Writes)
    for (const TMoment At : {kLookupsRead, kBetweenBatches, kBeforeStore}) {
      SCOPED_TRACE(std::string(W.sName) + ", " + kMoments[At]);
      // Every row stale, as after an upgrade or a bulk import.
      m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
      TDcGridHost Host;
      int nZeroSteps = 0;
      bool bWritten = false;
      Host.OnProgress = [&](int nDone, int nTotal) {
        if (nDone == 0) ++nZeroSteps;
        // The first step tells the load started, the second that the lookups are read.
        const bool bNow = At == kLookupsRead    ? nDone == 0 && nZeroSteps == 2
                          : At == kBetweenBatches ? nDone > 0 && nDone < nTotal
                                                  : nDone == nTotal;
        if (bNow && !bWritten) {
          Other.ExecRaw(W.sSql);
          bWritten = true;
        }
      };
      m_Grid.Load(*m_Dm, 0, Host);
      ASSERT_TRUE(bWritten);
      const std::vector<std::string> Kept = Shown();
      m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
      EXPECT_EQ(Kept, Shown());
      Other.ExecRaw(W.sUndo);
    }
}

// Another program's REPLACE removes a row without the delete trigger when its connection has
// recursive triggers off, and without the cascade when it has foreign keys off: the rows of the
// removed row go stale all the same, as they do for a cascade.
struct TReplaceCase {
  const char* sName;
  const char* sSql;  // %1$d the trajectory, %2$d January's claim row, %3$d February's, %4$d the tariff, %5$d 1 Jan
  bool bForeignKeys = false;
};
class ClaimsGridReplaceTest : public ClaimsGridTest, public ::testing::WithParamInterface<TReplaceCase> {};

TEST_P(ClaimsGridReplaceTest, ARowRemovedWithoutItsDeleteTriggerMakesItsRowsStale) {
  BuildHoursScenario();
  const int32_t nJan = m_nDc, kJan1 = m_nDcFirst;
  // January: 5 hours at 60 euro, granted; February: 3 hours.
  AddHours(m_nProd, nJan, 1, 5);
  TLineSpec L;
  L.rVol = 5;
  L.nDcVol = 5;
  L.nTotal = 30000;
  L.sRet = "0000";
  L.bIsOK = true;
  AddClaimLine(AddClaimMsg(nJan, false), L);
  const int32_t nFeb = AddClaimRow(2024, 2);
  AddHours(m_nProd, nFeb, 1, 3);
  const std::vector<std::string> Before = Shown();
  ASSERT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT WHERE FVALID <> FSTALE"), 0);

  TSqlConnection Other;
  OpenBesideASecondWorkstation(Other);
  Other.ExecRaw("PRAGMA recursive_triggers = OFF");
  Other.ExecRaw(std::string("PRAGMA foreign_keys = ") + (GetParam().bForeignKeys ? "ON" : "OFF"));
  Other.ExecRaw(fmt::sprintf(GetParam().sSql, m_nProd, nJan, nFeb, m_nContract, kJan1));

  const std::vector<std::string> Kept = Shown();
  m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
  const std::vector<std::string> Full = Shown();
  EXPECT_NE(Full, Before);
  EXPECT_EQ(Kept, Full);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ClaimsGridReplaceTest,
    ::testing::Values(
        TReplaceCase{"hours of two January days moved to February by a REPLACE",
                     "INSERT OR REPLACE INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (%1$d, %5$d, %3$d, 1), (%1$d, "
                     "%5$d + 1, %3$d, 1)"},
        TReplaceCase{"a February hour given a January day's key",
                     "UPDATE OR REPLACE UREN SET FDATUM = %5$d WHERE FPROD = %1$d AND FDC = %3$d AND FDATUM = "
                     "(SELECT MIN(FDATUM) FROM UREN WHERE FDC = %3$d)"},
        TReplaceCase{"the tariff stored again at another price",
                     "INSERT OR REPLACE INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, "
                     "FEINDDATUM, FEENHEID, FPRIJS) SELECT FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, "
                     "FEINDDATUM, FEENHEID, 7000 FROM CONTRACTEN WHERE FID = %4$d"},
        TReplaceCase{"January's claim stored again for February",
                     "INSERT OR REPLACE INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) SELECT "
                     "FMSG, %3$d, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND FROM MSG_HDR_303 WHERE FDC = %2$d"},
        TReplaceCase{"the tariff deleted, its links by the cascade", "DELETE FROM CONTRACTEN WHERE FID = %4$d", true}),
    [](const auto& Info) { return "Case" + std::to_string(Info.index); });

// An administration of an earlier build has no kept figures: the grid computes every row, the
// start makes them, and the first load fills them. A workstation without the write right
// computes its rows without keeping them.
TEST_F(ClaimsGridTest, KeptFiguresComeWithTheStartAndAreOnlyKeptWhereWritingIsAllowed) {
  BuildEveryKindOfRow();
  const std::vector<std::string> Before = Shown();
  std::vector<std::string> Objects;
  for (TSqlStatement Q(m_Dm->dbLocal, "SELECT name FROM sqlite_master WHERE name LIKE 'TR_DCK_%'"); Q.Step();)
    Objects.push_back(Q.ColumnText(0));
  for (const std::string& s : Objects) m_Dm->DbExecSQL("DROP TRIGGER " + s);
  m_Dm->DbExecSQL("DROP TABLE DC_KEPT");
  ASSERT_FALSE(ClaimRowFiguresAreKept(*m_Dm));
  EXPECT_EQ(Shown(), Before);

  m_Dm->UpdateDbToLatestVersion();
  ASSERT_TRUE(ClaimRowFiguresAreKept(*m_Dm));
  const int32_t nRows = m_Dm->DbGetInt("SELECT COUNT(*) FROM DC");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT WHERE FVALID <> FSTALE"), nRows);

  class TReadOnly : public IDbWriteGuard {
   public:
    void CheckAndStampBeforeWrite_Exp(const std::string& s) override { throw EZqError(s, HC_INFORMATION); }
  } Guard;
  m_Dm->SetWriteGuard(&Guard);
  EXPECT_EQ(Shown(), Before);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT WHERE FVALID <> FSTALE"), nRows);
  m_Dm->SetWriteGuard(nullptr);

  EXPECT_EQ(Shown(), Before);
  // Every claim row is of a finished month and listed.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM DC_KEPT WHERE FVALID = FSTALE"), nRows);
  EXPECT_EQ(Shown(), Before);
}

// Each change below reaches the kept figures of the claim row it touches: the next load shows
// what computing the row again shows, and the change is seen. So are hours another
// workstation stores while a load computes the row, at the load after.
TEST_F(ClaimsGridTest, KeptFiguresFollowEachChangeOfWhatTheyComeFrom) {
  BuildHoursScenario();
  auto Jan = [](int nDay) { return EncodeDate(2024, 1, nDay); };
  auto Feb = [](int nDay) { return EncodeDate(2024, 2, nDay); };
  AddHours(m_nProd, m_nDc, 1, 20, Jan(1));
  // A group whose periods place the hours of its member on the same claim row.
  const int32_t nGroup = AddTrajectory({.nTwsNr = 6001});
  AddActivePeriod(nGroup, Jan(1), 2147483647);
  const int32_t nMember = AddTrajectory({.nTwsNr = 6002, .nOrgID = nGroup});
  LinkTariff(nMember, m_nContract);
  AddHours(nMember, m_nDc, 2, 20, Jan(1));
  // A month before 2021, when a minute's price was rounded, at a price whose cents do not
  // share out over minutes: the minutes rule shows in the amount.
  const int32_t kJan2020 = EncodeDate(2020, 1, 1);
  const int32_t nOld = AddTrajectory({.nTwsNr = 6003, .nTwsStart = kJan2020});
  LinkTariff(nOld, AddTariff(4, 6001, kJan2020), kJan2020);
  AddActivePeriod(nOld, kJan2020);
  AddHours(nOld, AddClaimRow(2020, 1), 1, 20, kJan2020);
  // A tariff linked from 11 February: priced only once the allocation starts then too.
  const int32_t nLate = AddTrajectory({.nTwsNr = 6004});
  LinkTariff(nLate, m_nContract, Feb(11));
  AddActivePeriod(nLate);
  AddHours(nLate, AddClaimRow(2024, 2), 1, 10, Feb(11));
  auto Exec = [this](const std::string& sSql) { m_Dm->DbExecSQL(sSql); };
  const struct {
    const char* sName;
    std::function<void()> Change;
  } Changes[] = {
      {"debtor claims in minutes",
       [&] { Exec(FormatUS("UPDATE GEMEENTEN SET FFORCE_MN_DECL = 1 WHERE FCODE = %d", m_nDebtor)); }},
      {"debtor claims in hours again",
       [&] { Exec(FormatUS("UPDATE GEMEENTEN SET FFORCE_MN_DECL = 0 WHERE FCODE = %d", m_nDebtor)); }},
      {"group's period starts later",
       [&] { Exec(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d WHERE FPROD = %d", Jan(11), nGroup)); }},
      {"group's period starts at the first again",
       [&] { Exec(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d WHERE FPROD = %d", Jan(1), nGroup)); }},
      {"allocation starts later",
       [&] { Exec(FormatUS("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = %d WHERE FID = %d", Feb(11), nLate)); }},
      {"allocation starts at the first again",
       [&] { Exec(FormatUS("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = %d WHERE FID = %d", Jan(1), nLate)); }},
  };
  auto ExpectKeptAsComputed = [&](const std::vector<std::string>& Before) {
    const std::vector<std::string> Kept = Shown();
    m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
    const std::vector<std::string> Computed = Shown();
    EXPECT_EQ(Kept, Computed);
    EXPECT_NE(Computed, Before);
  };
  for (const auto& C : Changes) {
    SCOPED_TRACE(C.sName);
    const std::vector<std::string> Before = Shown();
    C.Change();
    ExpectKeptAsComputed(Before);
  }

  SCOPED_TRACE("hours stored during the load");
  const std::vector<std::string> Before = Shown();
  m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
  bool bStored = false;
  TDcGridHost Host;
  // The last step is told once every row is computed, before their figures are kept.
  Host.OnProgress = [&](int nDone, int nTotal) {
    if (nDone == 0 || nDone < nTotal || bStored) return;
    bStored = true;
    AddHours(m_nProd, m_nDc, 3, 1, Jan(25));
  };
  m_Grid.Load(*m_Dm, 0, Host);
  ASSERT_TRUE(bStored);
  ExpectKeptAsComputed(Before);
}

// The hours of claim rows are placed in their active period in memory. The engine's own
// query, as the grid used to run it per row, is the reference: every period shape of a
// trajectory and a group, hours outside every period, PGB, and a row without its period.
TEST_F(ClaimsGridTest, HoursArePlacedInTheActivePeriodTheEnginesQueryChooses) {
  BuildHoursScenario();
  auto Jan = [](int nDay) { return EncodeDate(2024, 1, nDay); };
  const int32_t kOpen = 2147483647;
  struct TShape {
    const char* sName;
    std::vector<std::pair<int32_t, int32_t>> Periods;
    int nMembers;  // trajectories sharing the group's periods
  };
  const TShape Shapes[] = {
      {"open from the first", {{Jan(1), kOpen}}, 1},
      {"inside the month", {{Jan(5), Jan(20)}}, 1},
      {"overlapping", {{Jan(10), kOpen}, {Jan(1), Jan(15)}}, 1},
      {"same start", {{Jan(1), Jan(10)}, {Jan(1), kOpen}}, 1},
      {"one day between", {{Jan(1), Jan(14)}, {Jan(15), Jan(15)}, {Jan(16), kOpen}}, 1},
      {"nested", {{Jan(5), Jan(10)}, {Jan(1), Jan(31)}, {Jan(5), Jan(31)}}, 1},
      {"before the month", {{EncodeDate(2023, 12, 1), EncodeDate(2023, 12, 31)}}, 1},
      {"none", {}, 1},
      {"group", {{Jan(10), kOpen}, {Jan(1), Jan(20)}}, 3},
  };
  const int32_t nNoPeriodRow = AddClaimRow(2024, 1);
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FPER_ID = 9999 WHERE FID = %d", nNoPeriodRow));
  std::vector<int32_t> DcIDs = {m_nDc, nNoPeriodRow};
  int nTwsNr = 8000;
  TSqlTransaction Tx = m_Dm->StartTransaction();
  for (const TShape& Sh : Shapes) {
    int32_t nOrg = 0;
    const int32_t nDc = AddClaimRow(2024, 1);
    DcIDs.push_back(nDc);
    for (int m = 0; m < Sh.nMembers; ++m) {
      TTrajSpec S;
      S.nTwsNr = ++nTwsNr;
      S.nOrgID = nOrg;
      if (m == 1) S.nTwsStart = Jan(8);
      const int32_t nProd = AddTrajectory(S);
      if (!nOrg) {
        nOrg = nProd;
        for (const auto& [nStart, nStop] : Sh.Periods) AddActivePeriod(nProd, nStart, nStop);
      }
      if (nTwsNr % 2) m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", nProd));
      // Volumes that no binary fraction holds, so a sum in another order would show.
      for (int nDay = 1; nDay <= 31; ++nDay) {
        AddHours(nProd, nDc, 0.1 * (nDay % 7) + 1.0 / 3 + m, 1, Jan(nDay));
        if (Sh.nMembers == 1 && nDay % 5 == 0) AddHours(nProd, nNoPeriodRow, 0.7, 1, Jan(nDay) + 400);
      }
    }
  }
  Tx.Commit();

  // The reference: the engine's query of one row.
  auto Reference = [this](int32_t nDc) {
    TPrestatieSource R;
    const bool bPeriod = m_Dm->DbGetIntFmtDef("SELECT COUNT(*) FROM DC, PERIODS PE WHERE DC.FID = :P1 AND PE.FID = "
                                              "DC.FPER_ID AND PE.FISMONTH = DC.FPER_ISMONTH",
                                              {std::to_string(nDc)}, 0) > 0;
    TSqlStatement Q(m_Dm->dbLocal,
                    "SELECT U.FPROD, A.FID, SUM(FRVOL), A.FSTART, A.FSTOP, P.FISPGB, P.FTWS_INGANGSDATUM, "
                    "P.FTWS_EINDDATUM FROM UREN U JOIN PRODUCTEN P ON U.FPROD = P.FID LEFT JOIN ACTIVE_PROD_PERIODS A "
                    "ON P.FORG_ID = A.FPROD AND A.FSTART <= U.FDATUM AND A.FSTOP >= U.FDATUM AND NOT EXISTS (SELECT 1 "
                    "FROM ACTIVE_PROD_PERIODS B WHERE B.FPROD = A.FPROD AND B.FSTART <= U.FDATUM AND B.FSTOP >= "
                    "U.FDATUM AND (B.FSTART < A.FSTART OR (B.FSTART = A.FSTART AND (B.FSTOP > A.FSTOP OR (B.FSTOP = "
                    "A.FSTOP AND B.FID < A.FID))))) WHERE U.FDC = ?1 GROUP BY U.FDC, U.FPROD, A.FID ORDER BY "
                    "U.FPROD, A.FSTART ASC, A.FSTOP DESC");
    Q.BindInt(1, nDc);
    while (Q.Step()) {
      R.nHoursPgb = std::max(R.nHoursPgb, Q.ColumnInt(5));
      if (Q.IsNull(1) || !bPeriod) continue;
      R.Hours.push_back({Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(3), Q.ColumnInt(4), Q.ColumnInt(6),
                         Q.ColumnInt(7), Q.ColumnDouble(2)});
    }
    return R;
  };
  auto Same = [](const TPrestatieSource& A, const TPrestatieSource& E) {
    EXPECT_EQ(A.nHoursPgb, E.nHoursPgb);
    ASSERT_EQ(A.Hours.size(), E.Hours.size());
    for (size_t i = 0; i < E.Hours.size(); ++i) {
      SCOPED_TRACE(FormatUS("hours group %d", static_cast<int>(i)));
      const TPrestatieSource::THours &a = A.Hours[i], &e = E.Hours[i];
      EXPECT_EQ(std::vector<int32_t>({a.nProd, a.nActPeriod, a.nActStart, a.nActStop, a.nTwsStart, a.nTwsEnd}),
                std::vector<int32_t>({e.nProd, e.nActPeriod, e.nActStart, e.nActStop, e.nTwsStart, e.nTwsEnd}));
      EXPECT_NEAR(a.rVol, e.rVol, 1e-9);
    }
  };
  TPrestatieLookups Preloaded(*m_Dm);
  Preloaded.Preload();
  const std::vector<TPrestatieSource> All = ReadPrestatieSources(*m_Dm, DcIDs, Preloaded);
  size_t nGroups = 0;
  for (size_t i = 0; i < DcIDs.size(); ++i) {
    SCOPED_TRACE(i < 2 ? (i ? "a row without its period" : "the scenario's row") : Shapes[i - 2].sName);
    const TPrestatieSource E = Reference(DcIDs[i]);
    nGroups += E.Hours.size();
    Same(All[i], E);
    TPrestatieLookups Alone(*m_Dm);
    Same(ReadPrestatieSources(*m_Dm, {DcIDs[i]}, Alone).front(), E);
  }
  EXPECT_GE(nGroups, 14u);
  EXPECT_TRUE(All[1].Hours.empty());
  EXPECT_EQ(All[1].nHoursPgb, 1);
}

}  // namespace
