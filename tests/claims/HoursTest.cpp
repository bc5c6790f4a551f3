/*
 * Checks how hours are stored per trajectory and day, and how a claim message's state is
 * recalculated, against the fixture's database. A test prepares rows, calls SetUrenChk (usually
 * through Store) or RecalcDcMsgState, and then reads UREN, DC and the message tables back with
 * SQL, so a refusal is judged by the rows it leaves as well as by its result. Questions to the
 * user go to the scripted m_Host: a test fills Answers before the store that asks and finds the
 * questions in Asked. The last test compares the kept volumes with the hour rows through a long
 * mix of writes.
 */
#include <gtest/gtest.h>

#include "claims/ClaimDetails.h"
#include "claims/Hours.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "support/CareFixture.h"
#include "support/HoursHostFake.h"

namespace {

// Dates are plain day numbers, so neighbours differ by one and kMar31 - 1 is 30 March. 2024 is a
// leap year: kFeb29 and kMar1 are consecutive days, which the cases on the allocation's last day
// depend on.
const int32_t kJan1 = EncodeDate(2024, 1, 1);
const int32_t kJan2 = EncodeDate(2024, 1, 2);
const int32_t kSat6 = EncodeDate(2024, 1, 6);
const int32_t kSun7 = EncodeDate(2024, 1, 7);
const int32_t kMon8 = EncodeDate(2024, 1, 8);
const int32_t kTue9 = EncodeDate(2024, 1, 9);
const int32_t kFeb29 = EncodeDate(2024, 2, 29);
const int32_t kMar1 = EncodeDate(2024, 3, 1);
const int32_t kMar31 = EncodeDate(2024, 3, 31);
const int32_t kApr1 = EncodeDate(2024, 4, 1);
const int32_t kApr10 = EncodeDate(2024, 4, 10);
const int32_t kDec31 = EncodeDate(2023, 12, 31);

class HoursTest : public TCareFixture {
 protected:
  // The base SetUp goes first, because the trajectory, tariff and active period are added through
  // the fixture it prepares. Tests that need other dates or another tariff change these rows with
  // SQL or add a trajectory of their own.
  void SetUp() override {
    TCareFixture::SetUp();
    m_nProd = AddTrajectory();
    m_nContract = AddTariff();
    LinkTariff(m_nProd, m_nContract);
    // Active in the first quarter; the allocation itself runs on.
    m_nActPeriod = AddActivePeriod(m_nProd, 0, kMar31);
  }

  // The start values are ones no test expects: a store that leaves rOld or sError unfilled shows
  // up as -1 or "not set" instead of passing for an old value of 0 or an empty error.
  struct TStored {
    TTriStateChange Res = chgNone;
    double rOld = -1;
    std::string sError = "not set";
  };
  // Stores as an import does: with the trajectory's own debtor, client, financing and unit.
  TStored Store(int32_t nDate, double rVal, int32_t nProd = 0) {
    // 0 stands for the fixture's own trajectory, here and in StoredValue and DcOfDay. Its ID is
    // known only after SetUp, so it cannot be the default argument itself.
    if (nProd == 0) nProd = m_nProd;
    int32_t nStad = 0, nBsn = 0, nFin = 0, nEenheid = 0, nPgb = 0;
    // Read from the row at every call, so a test that changes PRODUCTEN with SQL, such as setting
    // FISPGB, must do so before it stores.
    m_Dm->DbGet5IntDef(FormatUS("SELECT FSTAD, FBSN, FFIN, FEENHEID, FISPGB FROM PRODUCTEN WHERE FID = %d", nProd),
                       nStad, nBsn, nFin, nEenheid, nPgb, assCompleteOnly, 0, 0, 0, 0, 0);
    TStored R;
    R.Res = SetUrenChk(*m_Dm, m_Host, nDate, nProd, nStad, nBsn, nFin, nEenheid, rVal, nPgb != 0, R.rOld, R.sError);
    return R;
  }
  // Gives 0 both for a day without a row and for a stored 0, so it cannot tell the two apart.
  // Tests of a removal therefore also count the claim rows.
  double StoredValue(int32_t nDate, int32_t nProd = 0) {
    return m_Dm->DbGetFloatDef(
        FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd ? nProd : m_nProd, nDate), 0);
  }
  // The claim row that the day's hours belong to, or 0 when the day has no hours. Two days with
  // the same result are claimed together.
  int32_t DcOfDay(int32_t nDate, int32_t nProd = 0) {
    return m_Dm->DbGetIntDef(
        FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", nProd ? nProd : m_nProd, nDate), 0);
  }
  int32_t Count(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
  int32_t DcRows() { return Count("SELECT COUNT(*) FROM DC"); }
  // Counts over all messages. One permission from the user flags the debit and the credit line
  // that ClaimDay adds, so the tests expect 2 after a yes and 0 when nothing was kept.
  int32_t FlaggedLines() { return Count("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FALWAYS_ALLOW_CHG = 1"); }
  int32_t MsgState(int32_t nMsg) {
    return m_Dm->DbGetInt(FormatUS("SELECT FDC_STATE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
  }

  // A trajectory of its own with its own tariff, active from 1 January 2024.
  int32_t AddLinkedTrajectory(TTrajSpec Spec, int32_t nTariffUnit) {
    const int32_t nProd = AddTrajectory(Spec);
    // The tariff takes its category, code, debtor and financing from the same Spec as the
    // trajectory, so the two match. 2147483647, the largest int32_t, serves as a last day that is
    // never reached.
    LinkTariff(nProd, AddTariff(nTariffUnit, 6000, 0, 2147483647, Spec.nCat, Spec.sCode,
                                Spec.nStad, Spec.nFin));
    AddActivePeriod(nProd);
    return nProd;
  }

  // Stores 2.5 on nDate and claims its claim row in a message in the given state,
  // with one debit line (and its answer) and one credit line of the trajectory.
  // Unanswered by default, as a declaration writes it.
  int32_t ClaimDay(int32_t nDate, TDeclareState State, std::optional<std::string> sRet = std::nullopt,
                   bool bIsOK = false) {
    // An EXPECT and not an ASSERT: a googletest ASSERT returns without a value, which does not
    // compile in a method that returns an int32_t.
    EXPECT_EQ(Store(nDate, 2.5).Res, chgAllowed);
    const int32_t nDc = DcOfDay(nDate);
    // Moves the fixture's period bounds to the month of nDate before the message is added. For 31
    // March they become 1 and 31 March.
    m_Dm->PeriodFirstLastDate_ofID(true, m_Dm->PeriodID_ofDate(true, nDate), m_nDcFirst, m_nDcLast);
    const int32_t nMsg = AddClaimMsg(nDc, false);
    // Ties the claim row to its message. Without this link the period would hold a message that
    // its claim row does not name as the last one.
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
    // The paid amount starts at 45000 so that a recalculation that resets it to 0 can be told from
    // one that never touched it.
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_BETAALD = 45000 WHERE FMSG = %d",
                             static_cast<int>(State), nMsg));
    TLineSpec Debit;
    Debit.sRet = sRet;
    Debit.bIsOK = bIsOK;
    AddClaimLine(nMsg, Debit);
    TLineSpec Credit;
    // The negative volume is what makes this a credit line; everything else keeps the defaults of
    // TLineSpec.
    Credit.rVol = -10;
    AddClaimLine(nMsg, Credit);
    return nMsg;
  }

  TScriptedHoursHost m_Host;
};

// ---- Storing without claims -------------------------------------------------------

struct TStoreCase {
  const char* sName;
  double rBefore;  // stored first; 0: the day is empty
  int32_t nDate;
  double rNew;
  TTriStateChange Expected;
  const char* sError;
  double rAfter;
  int32_t nDcRowsAfter;
  // Cases that leave this out get an allocation without an end, so only the active period limits
  // their days.
  int32_t nTwsEnd = 2147483647;  // the allocation's last day
};

// Runs each case from an empty day. The tolerance case stores 2.504 over 2.5: the difference of
// 0.004 counts as no change, and 2.5 stays in the row. A refused change leaves the old value and
// its claim row as they were, while a removal takes both away.
TEST_F(HoursTest, StoringCases) {
  const TStoreCase Cases[] = {
      {"new value", 0, kMon8, 2.5, chgAllowed, "", 2.5, 1},
      {"changed value", 2.5, kMon8, 3.75, chgAllowed, "", 3.75, 1},
      {"difference below the tolerance", 2.5, kMon8, 2.504, chgNone, "", 2.5, 1},
      {"removed value", 2.5, kMon8, 0, chgAllowed, "", 0, 0},
      {"nothing to remove", 0, kMon8, 0, chgNone, "", 0, 0},
      {"the active period's last day", 0, kMar31, 1, chgAllowed, "", 1, 1},
      {"the day after the active period", 0, kApr1, 1, chgNotAllowed, HoursTexts::kNotActive, 0, 0},
      {"the first day of both", 0, kJan1, 1, chgAllowed, "", 1, 1},
      {"before the allocation", 0, kDec31, 1, chgNotAllowed, HoursTexts::kNotActive, 0, 0},
      {"the allocation's last day", 0, kFeb29, 1, chgAllowed, "", 1, 1, kFeb29},
      {"the day after the allocation", 0, kMar1, 1, chgNotAllowed, HoursTexts::kNotActive, 0, 0, kFeb29},
      {"negative value", 0, kMon8, -1, chgNotAllowed, HoursTexts::kNegative, 0, 0},
      {"negative change", 2.5, kMon8, -1, chgNotAllowed, HoursTexts::kNegative, 2.5, 1},
  };
  for (const TStoreCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    // Hours go before the claim rows they refer to, and both go before every case, so that DcRows
    // counts only what the case itself stored.
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Dm->DbExecSQL("DELETE FROM DC");
    // Written for every case, also for those without an end of their own, since the trajectory is
    // shared and would otherwise keep the 29 February of an earlier case.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_EINDDATUM = %d WHERE FID = %d", C.nTwsEnd, m_nProd));
    if (C.rBefore != 0) {
      ASSERT_EQ(Store(C.nDate, C.rBefore).Res, chgAllowed);
    }
    const TStored R = Store(C.nDate, C.rNew);
    EXPECT_EQ(R.Res, C.Expected);
    EXPECT_EQ(R.sError, C.sError);
    // The old value is reported on a refusal too: for the change from 2.5 to -1 the caller still
    // gets 2.5 back.
    EXPECT_DOUBLE_EQ(R.rOld, C.rBefore);
    EXPECT_DOUBLE_EQ(StoredValue(C.nDate), C.rAfter);
    EXPECT_EQ(DcRows(), C.nDcRowsAfter);
  }
  // No period is claimed in these cases, so neither a refusal nor a change may have led to a
  // question.
  EXPECT_TRUE(m_Host.Asked.empty());
}

TEST_F(HoursTest, NewValueCreatesTheClaimRowOfItsPeriod) {
  ASSERT_EQ(Store(kMon8, 2.5).Res, chgAllowed);
  ASSERT_EQ(Store(kTue9, 1).Res, chgAllowed);
  // Both days lie in January 2024, so the second store must join the claim row that the first one
  // created.
  const int32_t nDc = DcOfDay(kMon8);
  EXPECT_EQ(DcOfDay(kTue9), nDc);
  // With the row missing, the query would fall back to its defaults of 0. FBSN and FFIN are
  // expected to be 0 anyway, so it is the debtor and FPER_ISMONTH that would reveal it.
  int32_t nStad = 0, nBsn = -1, nFin = -1, nIsMonth = -1, nPer = 0;
  m_Dm->DbGet5IntDef(FormatUS("SELECT FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID FROM DC WHERE FID = %d", nDc), nStad,
                     nBsn, nFin, nIsMonth, nPer, assCompleteOnly, 0, 0, 0, 0, 0);
  EXPECT_EQ(nStad, m_nDebtor);
  EXPECT_EQ(nBsn, 0);  // the municipality's collective claim
  EXPECT_EQ(nFin, 0);
  EXPECT_EQ(nIsMonth, 1);
  EXPECT_EQ(nPer, m_Dm->PeriodID_ofDate(true, kMon8));
  // The claim row goes with the last value of its period, not before.
  EXPECT_EQ(Store(kMon8, 0).Res, chgAllowed);
  EXPECT_EQ(DcRows(), 1);
  EXPECT_EQ(Store(kTue9, 0).Res, chgAllowed);
  EXPECT_EQ(DcRows(), 0);
}

TEST_F(HoursTest, WithoutWriteRightOnlyUnchangedValuesPass) {
  ASSERT_EQ(Store(kMon8, 2.5).Res, chgAllowed);
  EXPECT_EQ(m_Host.sAskedPhrase, "het wijzigen van de tijdregistratie");
  // A refusal text in the host means the user lacks the right. It stays set for the rest of the
  // test, so the stores below pass only because they change nothing.
  m_Host.sRefusal = "Voor het wijzigen van de tijdregistratie heeft u rechten nodig.";
  // 3 differs from the stored 2.5, so the right is needed. The host's text comes back unchanged as
  // the error, together with the old value.
  TStored R = Store(kMon8, 3);
  EXPECT_EQ(R.Res, chgNotAllowed);
  EXPECT_EQ(R.sError, m_Host.sRefusal);
  EXPECT_DOUBLE_EQ(R.rOld, 2.5);
  R = Store(kMon8, 2.5);
  EXPECT_EQ(R.Res, chgNone);
  EXPECT_EQ(R.sError, "");
  // Unchanged needs no check at all, not even on a day that may carry no value.
  EXPECT_EQ(Store(kApr10, 0).Res, chgNone);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 2.5);
}

TEST_F(HoursTest, RemovalSkipsTheDayChecks) {
  ASSERT_EQ(Store(kMon8, 2.5).Res, chgAllowed);
  // Takes away both things a day needs, a tariff and an active period, after the value was stored.
  m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT");
  m_Dm->DbExecSQL("DELETE FROM ACTIVE_PROD_PERIODS");
  // Shows first that the checks now refuse a new value. With both missing the error is the one
  // about the active period, so that check comes before the tariff's.
  EXPECT_EQ(Store(kTue9, 1).sError, HoursTexts::kNotActive);
  const TStored R = Store(kMon8, 0);
  EXPECT_EQ(R.Res, chgAllowed);
  EXPECT_EQ(StoredValue(kMon8), 0);
  EXPECT_EQ(DcRows(), 0);
}

TEST_F(HoursTest, DayWithoutTariffIsRefused) {
  TTrajSpec Spec;
  Spec.sCode = "02A02";
  const int32_t nProd = AddTrajectory(Spec);
  // The trajectory does get an active period, because without one the store would already fail on
  // that and never reach the tariff.
  AddActivePeriod(nProd);
  const TStored R = Store(kMon8, 1, nProd);
  EXPECT_EQ(R.Res, chgNotAllowed);
  EXPECT_EQ(R.sError, HoursTexts::kNoTariff);
  // The refused store leaves no empty claim row behind.
  EXPECT_EQ(DcRows(), 0);
}

// The Sunday rule depends on both units. Units 82 and 84 with a tariff in 21 take a value on
// Sunday only. Unit 82 with a tariff also in 82, and unit 4 with a tariff in 21, accept one on
// Saturday.
TEST_F(HoursTest, WholeWeekProductsTakeTheirValueOnSunday) {
  struct {
    int32_t nEenheid, nTariffUnit, nDate;
    const char* sError;
  } const Cases[] = {
      {82, 21, kSun7, ""},
      {82, 21, kSat6, HoursTexts::kSundayOnly},
      {84, 21, kSat6, HoursTexts::kSundayOnly},
      {82, 82, kSat6, ""},
      {4, 21, kSat6, ""},
  };
  int nCode = 10;
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.nEenheid << "/" << C.nTariffUnit << " on " << C.nDate);
    TTrajSpec Spec;
    Spec.nEenheid = C.nEenheid;
    // The counter gives every case its own code, 02A10 to 02A14, so that each trajectory has a
    // tariff of its own.
    Spec.sCode = FormatUS("02A%d", nCode++);
    const int32_t nProd = AddLinkedTrajectory(Spec, C.nTariffUnit);
    const TStored R = Store(C.nDate, 1, nProd);
    EXPECT_EQ(R.sError, C.sError);
    // Tests the first character of the text: an empty error means that the store must be allowed.
    EXPECT_EQ(R.Res, *C.sError ? chgNotAllowed : chgAllowed);
  }
}

TEST_F(HoursTest, ClaimRowPerClientOutsideTheMessageExchange) {
  AddClient(111222333, "Piet Jansen", "Jansen, Piet");
  AddDebtor(10001, "Zorgbureau BV");
  TTrajSpec Other;
  Other.nBsn = 111222333;
  Other.sCode = "02A20";
  const int32_t nOther = AddLinkedTrajectory(Other, 4);
  TTrajSpec Pgb;
  Pgb.sCode = "02A21";
  const int32_t nPgb = AddLinkedTrajectory(Pgb, 4);
  // Set in the row itself because Store reads the flag from there. It must be in place before the
  // stores below.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", nPgb));
  TTrajSpec Company;
  Company.nStad = 10001;
  Company.sCode = "02A22";
  const int32_t nCompany = AddLinkedTrajectory(Company, 4);
  TTrajSpec Wlz;
  Wlz.nFin = 2;
  Wlz.sCode = "02A23";
  const int32_t nWlz = AddLinkedTrajectory(Wlz, 4);

  // Five trajectories store the same day. The three outside the collective claim belong to one
  // client, yet each gets its own row, since they differ in FISPGB, debtor or financing.
  for (int32_t nProd : {m_nProd, nOther, nPgb, nCompany, nWlz}) ASSERT_EQ(Store(kMon8, 1, nProd).Res, chgAllowed);
  auto BsnOf = [&](int32_t nProd) {
    return m_Dm->DbGetInt(FormatUS("SELECT FBSN FROM DC WHERE FID = %d", DcOfDay(kMon8, nProd)));
  };
  // Both clients of the municipality share its collective claim row.
  EXPECT_EQ(DcOfDay(kMon8, nOther), DcOfDay(kMon8, m_nProd));
  EXPECT_EQ(BsnOf(m_nProd), 0);
  EXPECT_EQ(BsnOf(nPgb), m_nBsn);
  EXPECT_EQ(BsnOf(nCompany), m_nBsn);
  EXPECT_EQ(BsnOf(nWlz), m_nBsn);
  // Five trajectories less the one that shares the collective row of m_nProd.
  EXPECT_EQ(DcRows(), 4);
}

TEST_F(HoursTest, FourWeekPeriodsSplitAMonth) {
  const int32_t kJan10 = EncodeDate(2020, 1, 10), kJan30 = EncodeDate(2020, 1, 30);
  // Guards the choice of dates: the test proves something only if 10 and 30 January 2020, days of
  // one month, fall in different four-week periods.
  ASSERT_NE(m_Dm->PeriodID_ofDate(false, kJan10), m_Dm->PeriodID_ofDate(false, kJan30));
  for (int32_t nPerMonth : {1, 0}) {
    SCOPED_TRACE(nPerMonth);
    TTrajSpec Spec;
    Spec.nTwsStart = EncodeDate(2020, 1, 1);
    Spec.sCode = FormatUS("02A3%d", nPerMonth);
    const int32_t nProd = AddTrajectory(Spec);
    // Tariff, link and active period all start at the trajectory's own first day in 2020, because
    // the fixture's trajectory and dates lie in 2024.
    LinkTariff(nProd, AddTariff(4, 6000, Spec.nTwsStart, 2147483647, 2, Spec.sCode), Spec.nTwsStart);
    AddActivePeriod(nProd, Spec.nTwsStart);
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FDC_PERIODE = %d WHERE FID = %d", nPerMonth, nProd));
    ASSERT_EQ(Store(kJan10, 1, nProd).Res, chgAllowed);
    ASSERT_EQ(Store(kJan30, 1, nProd).Res, chgAllowed);
    // Compares two booleans: with nPerMonth 1 the days must share a claim row, with 0 they must
    // not.
    EXPECT_EQ(DcOfDay(kJan10, nProd) == DcOfDay(kJan30, nProd), nPerMonth == 1);
    EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FPER_ISMONTH FROM DC WHERE FID = %d", DcOfDay(kJan30, nProd))),
              nPerMonth);
  }
}

TEST_F(HoursTest, StoreJoinsTheCallersTransaction) {
  {
    // The store inside must not commit for itself. After the caller's rollback both the hours and
    // the claim row created with them have to be gone.
    TSqlTransaction Outer = m_Dm->StartTransaction();
    ASSERT_EQ(Store(kMon8, 2.5).Res, chgAllowed);
    Outer.Rollback();
  }
  EXPECT_EQ(StoredValue(kMon8), 0);
  EXPECT_EQ(DcRows(), 0);
}

TEST_F(HoursTest, ReadOnlyDatabaseRaisesBeforeAnyWrite) {
  ASSERT_EQ(Store(kMon8, 2.5).Res, chgAllowed);
  // Refuses every write with the message it is handed, so the test also sees which message the
  // store passes to the guard.
  struct TReadOnly : IDbWriteGuard {
    void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override { throw EZqError(sMsg, 102); }
  } ReadOnly;
  m_Dm->SetWriteGuard(&ReadOnly);
  // One day has a value to change and the other is empty, so both the change and the new row are
  // tried.
  for (int32_t nDate : {kMon8, kTue9}) {
    double rOld = -1;
    std::string sError;
    try {
      // Called directly and not through Store, whose result would be lost with the exception: rOld
      // has to be read after the throw.
      SetUrenChk(*m_Dm, m_Host, nDate, m_nProd, m_nDebtor, m_nBsn, 0, 4, 0.5, false, rOld, sError);
      // ADD_FAILURE lets the test run on. FAIL would return from it and leave the guard set.
      ADD_FAILURE() << "no exception";
    } catch (const EZqError& e) {
      EXPECT_EQ(std::string(e.what()), DB_READ_ONLY_MSG);
    }
    // The old value is filled in before the write is attempted, so it no longer holds the -1 from
    // above.
    EXPECT_DOUBLE_EQ(rOld, nDate == kMon8 ? 2.5 : 0);
  }
  // ReadOnly is a local object and m_Dm outlives it, so the pointer is taken back before the test
  // ends.
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 2.5);
  EXPECT_DOUBLE_EQ(StoredValue(kTue9), 0);
  EXPECT_EQ(DcRows(), 1);
}

// ---- Storing in claimed periods -----------------------------------------------------

TEST_F(HoursTest, ClaimedPeriodAsksOnceThenAllowsItsChanges) {
  // The claimed day, and another day of its claim row and active period.
  const struct {
    const char* sName;
    int32_t nDay, nOther;
  } Cases[] = {
      {"a middle day", kMon8, kTue9},
      {"the first day of the active period", kJan1, kJan2},
      {"the last day of the active period", kMar31, kMar31 - 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    // Clears the link from claim row to message first, then deletes lines before headers and hours
    // before claim rows, so that no row refers to one that is already gone. The next case starts
    // with nothing claimed.
    m_Dm->DbExecSQL("UPDATE DC SET FLAST_MSG = NULL");
    for (const char* sTable : {"MSG_PROD_303_LINE", "MSG_HDR_303", "MSG_HDR", "UREN", "DC"})
      m_Dm->DbExecSQL(std::string("DELETE FROM ") + sTable);
    m_Host.Asked.clear();
    ClaimDay(C.nDay, dsDeclared);
    // One answer for the whole case. That later stores do not ask again is checked by the size of
    // Asked.
    m_Host.Answers = {true};
    TStored R = Store(C.nDay, 3);
    EXPECT_EQ(R.Res, chgAllowed);
    ASSERT_EQ(m_Host.Asked.size(), 1u);
    EXPECT_EQ(m_Host.Asked[0].first, dkWarning);
    EXPECT_EQ(m_Host.Asked[0].second, HoursTexts::AlreadyClaimedQuestion("declaratie"));
    EXPECT_EQ(FlaggedLines(), 2);  // the debit and the credit line
    EXPECT_DOUBLE_EQ(StoredValue(C.nDay), 3);
    // Later changes in the period, new days included, are not asked again.
    EXPECT_EQ(Store(C.nDay, 4).Res, chgAllowed);
    EXPECT_EQ(Store(C.nOther, 1).Res, chgAllowed);
    EXPECT_EQ(m_Host.Asked.size(), 1u);
    EXPECT_EQ(DcOfDay(C.nOther), DcOfDay(C.nDay));
  }
}

// One claim line carries every active period of its month: a day of the month in another
// active period than the line names is claimed too.
TEST_F(HoursTest, ADayOfAClaimedMonthInItsOtherActivePeriodAsksToo) {
  const int32_t kJan14 = EncodeDate(2024, 1, 14), kJan20 = EncodeDate(2024, 1, 20);
  // Cuts the active period at 14 January and adds a second one from the 15th, so that 8 and 20
  // January share a month but not an active period.
  m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FID = %d", kJan14, m_nActPeriod));
  AddActivePeriod(m_nProd, kJan14 + 1, kMar31);
  ClaimDay(kMon8, dsDeclared);
  m_Host.Answers = {true};
  EXPECT_EQ(Store(kJan20, 3).Res, chgAllowed);
  ASSERT_EQ(m_Host.Asked.size(), 1u);
  EXPECT_EQ(m_Host.Asked[0].second, HoursTexts::AlreadyClaimedQuestion("declaratie"));
  EXPECT_EQ(FlaggedLines(), 2);
  // The one permission covers both active periods of the month: 21 January in the second and 8
  // January in the first are stored without another question.
  EXPECT_EQ(Store(kJan20 + 1, 1).Res, chgAllowed);
  EXPECT_EQ(Store(kMon8, 1).Res, chgAllowed);
  EXPECT_EQ(m_Host.Asked.size(), 1u);
}

TEST_F(HoursTest, CancelInAClaimedPeriodChangesNothing) {
  ClaimDay(kMon8, dsToPay, "0000", true);
  // A change to 3 and a removal both ask, although a removal skips the day checks. Answers is
  // filled again each time because a cancelled store leaves no permission behind.
  for (double rNew : {3.0, 0.0}) {
    m_Host.Answers = {false};
    const TStored R = Store(kMon8, rNew);
    EXPECT_EQ(R.Res, chgNotAllowed);
    // A cancel is the user's own choice, so the result is chgNotAllowed without an error text to
    // show.
    EXPECT_EQ(R.sError, "");
    EXPECT_DOUBLE_EQ(R.rOld, 2.5);
  }
  EXPECT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 2.5);
  EXPECT_EQ(FlaggedLines(), 0);
}

TEST_F(HoursTest, RejectedLineChangesWithoutAsking) {
  // An answered and rejected claim leaves nothing to protect, so the change neither asks nor marks
  // lines.
  ClaimDay(kMon8, dsAllBad, "8001", false);
  EXPECT_EQ(Store(kMon8, 3).Res, chgAllowed);
  EXPECT_TRUE(m_Host.Asked.empty());
  EXPECT_EQ(FlaggedLines(), 0);
}

TEST_F(HoursTest, RemovingTheLastValueKeepsAClaimedRow) {
  ClaimDay(kMon8, dsDeclared);
  m_Host.Answers = {true};
  EXPECT_EQ(Store(kMon8, 0).Res, chgAllowed);
  EXPECT_EQ(StoredValue(kMon8), 0);
  // In an unclaimed period the row goes with its last value. Here a message still refers to it, so
  // it stays without hours.
  EXPECT_EQ(DcRows(), 1);
}

TEST_F(HoursTest, ArchivedClaimsComeBackWithTheStateOfTheirAnswers) {
  // This setting of the debtor decides the wording: the questions below speak of a "factuur" and
  // not of a "declaratie".
  m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDECLARE_TYPE = 0 WHERE FCODE = %d", m_nDebtor));
  const int32_t nGranted = ClaimDay(kMon8, dsOld, "0000", true);
  // A second archived message of the same claim row, rejected.
  const int32_t nRejected = AddClaimMsg(DcOfDay(kMon8), false);
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 6, FDC_BETAALD = 100 WHERE FMSG = %d", nRejected));
  TLineSpec Bad;
  Bad.sRet = "8001";
  Bad.bIsOK = false;
  AddClaimLine(nRejected, Bad);

  // Two questions follow each other, first the warning that the period is claimed and then the
  // confirmation about the archive, so two answers are needed.
  m_Host.Answers = {true, true};
  EXPECT_EQ(Store(kMon8, 3).Res, chgAllowed);
  ASSERT_EQ(m_Host.Asked.size(), 2u);
  EXPECT_EQ(m_Host.Asked[0].second, HoursTexts::AlreadyClaimedQuestion("factuur"));
  EXPECT_EQ(m_Host.Asked[1].first, dkConfirmation);
  EXPECT_EQ(m_Host.Asked[1].second, HoursTexts::AllArchivedQuestion("facturen"));
  EXPECT_EQ(MsgState(nGranted), dsToPay);
  EXPECT_EQ(MsgState(nRejected), dsAllBad);
  // Reactivating clears the paid amounts of both messages, the 45000 as well as the 100.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FDC_BETAALD <> 0"), 0);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 3);
}

TEST_F(HoursTest, CancelAtTheArchiveQuestionKeepsThePermission) {
  const int32_t nMsg = ClaimDay(kMon8, dsOld, "0000", true);
  // Yes to the change, no to the archive. The store is refused as a whole, but the permission of
  // the first answer stays in the flagged lines.
  m_Host.Answers = {true, false};
  const TStored R = Store(kMon8, 3);
  EXPECT_EQ(R.Res, chgNotAllowed);
  EXPECT_EQ(R.sError, "");
  EXPECT_EQ(FlaggedLines(), 2);
  EXPECT_EQ(MsgState(nMsg), dsOld);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 2.5);
  // Asked again only about the archive.
  m_Host.Answers = {true};
  EXPECT_EQ(Store(kMon8, 3).Res, chgAllowed);
  // Two questions from the first store and one from the second, as the flagged lines make the
  // first question unnecessary.
  EXPECT_EQ(m_Host.Asked.size(), 3u);
  EXPECT_EQ(MsgState(nMsg), dsToPay);
}

TEST_F(HoursTest, FailedReactivationWritesNothing) {
  // Archived without any answer: it cannot come back.
  const int32_t nMsg = ClaimDay(kMon8, dsOld);
  // Both questions are answered with yes, so the failure comes from the recalculation. Unlike a
  // cancel at the second question, it also undoes the flags that the first answer set.
  m_Host.Answers = {true, true};
  double rOld = 0;
  std::string sError;
  EXPECT_THROW(SetUrenChk(*m_Dm, m_Host, kMon8, m_nProd, m_nDebtor, m_nBsn, 0, 4, 3, false, rOld, sError), EZqError);
  EXPECT_DOUBLE_EQ(StoredValue(kMon8), 2.5);
  EXPECT_EQ(FlaggedLines(), 0);
  EXPECT_EQ(MsgState(nMsg), dsOld);
}

// ---- Claim message state ----------------------------------------------------------------

TEST_F(HoursTest, RecalcDcMsgStateFollowsTheAnsweredLines) {
  // Each case gives the numbers of lines to add. A granted and a rejected line make the state
  // mixed, open lines are left out of the count, and when only a credit is answered that credit
  // decides.
  struct {
    const char* sName;
    int nGranted, nRejected, nOpen, nCreditsAnswered;
    TDeclareState Expected;
  } const Cases[] = {
      {"all granted", 3, 0, 0, 0, dsToPay},
      {"all rejected", 0, 2, 0, 0, dsAllBad},
      {"mixed", 1, 1, 0, 0, dsSomeOK},
      {"only credits answered", 0, 0, 1, 1, dsToPay},
      {"unanswered lines do not count", 1, 0, 2, 0, dsToPay},
  };
  m_nDc = AddClaimRow();
  // A message holds one debit and one credit line per trajectory and active period.
  int32_t nPeriodStart = EncodeDate(2024, 1, 1);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    const int32_t nMsg = AddClaimMsg(m_nDc, false);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 6, FDC_BETAALD = 45000 WHERE FMSG = %d", nMsg));
    auto Add = [&](int n, std::optional<std::string> sRet, bool bIsOK, double rVol) {
      for (int i = 0; i < n; ++i) {
        TLineSpec L;
        L.sRet = sRet;
        L.bIsOK = bIsOK;
        L.rVol = rVol;
        L.nActPeriod = AddActivePeriod(m_nProd, ++nPeriodStart);
        AddClaimLine(nMsg, L);
      }
    };
    Add(C.nGranted, "0000", true, 10);
    Add(C.nRejected, "8001", false, 10);
    // These lines are open because they have no answer; their bIsOK is true all the same.
    Add(C.nOpen, std::nullopt, true, 10);
    Add(C.nCreditsAnswered, "0000", true, -10);
    // The new state is both returned and written to the message, and the two must agree.
    EXPECT_EQ(RecalcDcMsgState(*m_Dm, nMsg), C.Expected);
    EXPECT_EQ(MsgState(nMsg), C.Expected);
    EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_BETAALD FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), 0);
  }
}

TEST_F(HoursTest, RecalcDcMsgStateRefusesAMessageWithoutAnswers) {
  m_nDc = AddClaimRow();
  const int32_t nMsg = AddClaimMsg(m_nDc, false);
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 6, FDC_BETAALD = 45000 WHERE FMSG = %d", nMsg));
  // Neither the debit nor the credit line has an answer, so there is nothing to derive a state
  // from.
  AddClaimLine(nMsg, {});
  TLineSpec Credit;
  Credit.rVol = -10;
  AddClaimLine(nMsg, Credit);
  try {
    RecalcDcMsgState(*m_Dm, nMsg);
    FAIL() << "no exception";
  } catch (const EZqError& e) {
    EXPECT_EQ(std::string(e.what()),
              FormatUS("Bericht %d was gearchiveerd zonder prestaties of zonder antwoord van de gemeente.\rEen "
                       "dergelijk ongeldig bericht kan niet opnieuw geactiveerd worden.",
                       nMsg));
  }
  // The refusal comes without a write: the state and the paid amount are still the ones set above.
  EXPECT_EQ(MsgState(nMsg), dsOld);
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FDC_BETAALD FROM MSG_HDR_303 WHERE FMSG = %d", nMsg)), 45000);
}

// ---- The kept realised volumes ----------------------------------------------------

// The kept volume of each trajectory stays the sum of its hour rows, to the last bit, through
// a long mixed run of stores, changes and removals, the forms the imports and upgrades write
// (replace, a month removed at once, hours moved), a claim withdrawn and a trajectory removed.
TEST_F(HoursTest, KeptVolumesStayTheSumOfTheHours) {
  const int32_t nOther = AddLinkedTrajectory({.nTwsNr = 77}, 4);
  const int32_t nProds[] = {m_nProd, nOther};
  // Values whose sums round differently in another order, and 0, which removes the day.
  const double kValues[] = {0.1, 0.2, 0.3, 1.7, 2.25, 0, 7.33, 0.05, 0, 1e-3};
  // A fixed seed makes every run store the same sequence, so a failure can be repeated. The
  // unsigned product wraps by definition, and the result is taken from the high bits because the
  // low bits of such a generator repeat quickly.
  uint32_t nSeed = 20240101;
  auto Next = [&nSeed](uint32_t nBelow) {
    nSeed = nSeed * 1103515245u + 12345u;
    return (nSeed >> 16) % nBelow;
  };
  for (int i = 1; i <= 600; ++i) {
    const int32_t nProd = nProds[Next(2)];
    // Next(70) gives 0 to 69, so the days run from 1 January to 10 March and stay within the
    // active period that ends on 31 March.
    const int32_t nDate = EncodeDate(2024, 1, 1) + static_cast<int32_t>(Next(70));
    const TStored R = Store(nDate, kValues[Next(std::size(kValues))], nProd);
    // chgNone is fine here, as the same value can be drawn twice for a day or 0 for an empty one.
    ASSERT_NE(R.Res, chgNotAllowed) << R.sError;
    if (i % 100 == 0) {
      ASSERT_EQ(VolumesText(true), VolumesText(false)) << "after store " << i;
    }
  }
  // Two empty texts would be equal too, so this makes sure that the comparisons have volumes to
  // compare.
  ASSERT_NE(VolumesText(false), "");

  // In SQLite the replace drops the old row as part of the insert. A day of 1.7 becomes 2.4, and
  // the kept volume must grow by 0.7 and not by 2.4.
  m_Dm->DbExecSQL(FormatUS("INSERT OR REPLACE INTO UREN (FPROD, FDATUM, FDC, FRVOL) SELECT FPROD, FDATUM, FDC, "
                           "FRVOL + 0.7 FROM UREN WHERE FPROD = %d AND FDATUM < %d",
                           nOther, EncodeDate(2024, 1, 20)));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "replaced";
  m_Dm->DbExecSQL(FormatUS("DELETE FROM UREN WHERE FDATUM BETWEEN %d AND %d", EncodeDate(2024, 2, 1),
                           EncodeDate(2024, 2, 29)));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "a month removed";
  // Moving a row lowers one trajectory's volume and raises the other's. The NOT EXISTS leaves out
  // days that nOther already has, which would break the one-row-per-day key.
  m_Dm->DbExecSQL(FormatUS("UPDATE UREN SET FPROD = %d WHERE FPROD = %d AND FDATUM IN (%d, %d) AND NOT EXISTS (SELECT "
                           "1 FROM UREN U WHERE U.FPROD = %d AND U.FDATUM = UREN.FDATUM)",
                           nOther, m_nProd, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 2), nOther));
  m_Dm->DbExecSQL(FormatUS("UPDATE UREN SET FRVOL = FRVOL * 3 WHERE FPROD = %d", m_nProd));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "moved and changed";
  // A row moved onto a day that has one: the row in its way goes, and so does its volume.
  const int32_t nJun1 = EncodeDate(2024, 6, 1), nJun2 = EncodeDate(2024, 6, 2);
  for (const auto& [nDate, rVol] : {std::pair{nJun1, 3.0}, std::pair{nJun2, 2.0}})
    m_Dm->DbExecSQL(FormatUS("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) SELECT FPROD, %d, FDC, %.1f FROM UREN "
                             "WHERE FPROD = %d LIMIT 1",
                             nDate, rVol, nOther));
  // The 3.0 of 1 June takes the place of the 2.0 on 2 June, so the volume of nOther must drop by
  // 2.
  m_Dm->DbExecSQL(FormatUS("UPDATE OR REPLACE UREN SET FDATUM = %d WHERE FPROD = %d AND FDATUM = %d", nJun2, nOther,
                           nJun1));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "moved onto another day";
  m_Dm->DbExecSQL(FormatUS("UPDATE OR REPLACE UREN SET FDATUM = %d, FRVOL = 1.25 WHERE FPROD = %d AND FDATUM = %d",
                           EncodeDate(2024, 1, 5), nOther, nJun2));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "moved and changed onto another day";

  // A claim of a day, withdrawn, and the day changed after that.
  Store(kTue9, 0);
  const int32_t nMsg = ClaimDay(kTue9, dsDeclared);
  WithdrawClaimMsg(*m_Dm, DcOfDay(kTue9), nMsg);
  EXPECT_EQ(Store(kTue9, 4.5).Res, chgAllowed);
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "withdrawn";

  // A trajectory whose hours are all removed keeps no volume; a removed one neither.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM UREN WHERE FPROD = %d", nOther));
  m_Dm->DbExecSQL(FormatUS("DELETE FROM PROD_CONTRACT WHERE FPROD = %d", nOther));
  m_Dm->DbExecSQL(FormatUS("DELETE FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d", nOther));
  m_Dm->DbExecSQL(FormatUS("DELETE FROM PRODUCTEN WHERE FID = %d", nOther));
  EXPECT_EQ(VolumesText(true), VolumesText(false)) << "trajectory removed";
  // No row may remain, not even one with a volume of 0.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM UREN_PROD_SUM WHERE FPROD = %d", nOther)), 0);
}

}  // namespace
