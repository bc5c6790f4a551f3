// Start and stop of care: the offered actions, the checks, the period changes,
// the stored notice and its 305/307 document and delivery.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "care/MsgHistory.h"
#include "care/StartStop.h"
#include "care/StartStopMsg.h"
#include "care/Trajectories.h"
#include "claims/ClaimsGrid.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/sqlite/ZqSqlite.h"
#include "support/OutboxFixture.h"
#include "support/SqliteWriteFault.h"
#include "support/VecozoLink.h"

namespace fs = std::filesystem;

namespace {

// The start of the open period that the scenario gives the trajectory. Most expected periods below
// begin with it.
const int32_t D_JAN1 = EncodeDate(2024, 1, 1);

// Takes the place of the user's dialogs. The texts are kept in separate lists because the tests
// tell a warning, an error and plain information apart, and bConfirm is the answer to the
// confirmation.
class TFakeStartStopDialogs : public IStartStopDialogs {
 public:
  bool ConfirmCancelDefault(const std::string& sMsg) override {
    Confirms.push_back(sMsg);
    return bConfirm;
  }
  void DisplaySoapException(const std::string& sDetail) override { Errors.push_back(sDetail); }
  void ShowWarning(const std::string& sMsg) override { Warnings.push_back(sMsg); }
  void ShowInformation(const std::string& sMsg) override { Infos.push_back(sMsg); }
  bool bConfirm = true;
  std::vector<std::string> Confirms, Errors, Warnings, Infos;
};

// Sets up one client with a trajectory that is active from 1 January 2024 with no end, and runs
// the dialog's steps without a window: load the state, fill in the input, confirm. The helpers
// read back the stored periods, plant an earlier notice, or switch to the data of the golden
// documents.
class TStartStopTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    // There is no WHERE, so it reaches every client present at this point, but not one that a test
    // adds later. The birth date matters: with 0 no document can be made and the notice fails.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FVOORVOEGSEL = 'de', FVOORLETTERS = 'J.', "
                             "FGEBOORTEDATUM = %d, FGESLACHT = 1",
                             EncodeDate(2012, 6, 3)));
    BuildHoursScenario();
  }

  // Runs OK of the dialog as the user left it.
  TStartStopOutcome Confirm(TStartStopAction A, int32_t nDate, const std::string& sReason = "",
                            int32_t nProd = 0) {
    // The state is loaded anew for each call, so a second action sees what the first one stored.
    const TStartStopData D = LoadStartStop(*m_Dm, nProd ? nProd : m_nProd);
    TStartStopInput In;
    In.Action = A;
    In.nSetDate = nDate;
    In.sReason = sReason;
    // Derived from the reason list: a start has none (vlNone), so an empty reason passes there,
    // while a stop without one is refused.
    In.bReasonVisible = StartStopReasonList(A, D.nFin) != vlNone;
    return ConfirmStartStop(*m_Dm, D, In, m_Dialogs);
  }
  // The default reason "01" gets the call past the check for a missing reason, so that the date
  // checks can be reached. The outcome is not looked at: "<accepted>" means that no EZqError was
  // raised.
  std::string Refusal(TStartStopAction A, int32_t nDate, const std::string& sReason = "01") {
    try {
      Confirm(A, nDate, sReason);
    } catch (const EZqError& E) {
      EXPECT_EQ(E.HelpContext(), START_STOP_REFUSAL_HELP);
      return E.what();
    }
    return "<accepted>";
  }
  // Gives the periods as start-stop in day numbers, by start date and joined with commas. An open
  // period shows ZQ_OPEN_END_DATE as its stop, and no periods at all give an empty text.
  std::string Periods() {
    std::string s;
    m_Dm->DbGetSeparatedStrings(FormatUS("SELECT FSTART || '-' || FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d "
                                         "ORDER BY FSTART",
                                         m_nProd),
                                s, ",", stExcludeStartEndSep);
    return s;
  }
  // Changes the row that m_nActPeriod points to, so it has no effect once that period has been
  // withdrawn.
  void SetPeriod(int32_t nStart, int32_t nStop) {
    m_Dm->DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d, FSTOP = %d WHERE FID = %d", nStart, nStop,
                             m_nActPeriod));
  }
  // An earlier 305 of the group telling nStart, as the program stores one: sRet is the
  // municipality's answer (empty: none yet), an empty sRetIdent with an answer a notice stored
  // without message exchange.
  void TellStart(int32_t nFID, int32_t nStart, const char* sRet = "0200", const char* sRetIdent = "R1") {
    const int32_t nStad = m_Dm->DbGetInt(FormatUS("SELECT FSTAD FROM PRODUCTEN WHERE FID = %d", m_nProd));
    // An empty sRet becomes NULL with reply date 0, which means not answered yet. With an answer
    // the reply is dated one day after the start.
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FUUID, FDATUM_REPLY, "
                             "FRET, FSTAD_REF_NBR) VALUES (%d, 305, '%d', %d, %d, 'told-%d', %d, NULLIF(:P1, ''), :P2)",
                             nFID, nFID, nStart, nStad, nFID, *sRet ? nStart + 1 : 0),
                    {sRet, sRetIdent});
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_3057 (FMSG, FORG_START, FSET_DATE, FACTIE) VALUES (%d, 0, %d, 1)",
                             nFID, nStart));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN, FRET) VALUES (%d, %d, NULLIF(:P1, ''))", nFID, m_nBsn),
                    {sRet});
    // State 2 marks the trajectory's row as answered and 1 as still waiting, in step with the
    // reply in the header.
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, %d)", nFID, m_nProd,
                             *sRet ? 2 : 1));
  }
  // The client, trajectory and period of the golden documents.
  void UseGoldenClient(int32_t nNextMsgID) {
    const int32_t nBsn = 999993653;
    AddClient(nBsn, "J.M. de Bakker", "Bakker, J.M. de");
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Bakker', FVOORVOEGSEL = 'de', FVOORLETTERS = "
                             "'J.M.', FGEBOORTEDATUM = %d, FGESLACHT = 2 WHERE FBSN = %d",
                             EncodeDate(2011, 4, 2), nBsn));
    // Moves the trajectory to the golden client and to the youth care standard (FFIN 1), with
    // which the documents become JW305 and JW307. The allocation starts on 1 February 2024, before
    // the periods these tests set.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FBSN = %d, FFIN = 1, FORG_CAT = 45, FORG_CODE = '45A14', "
                             "FTWS_NR = 40012345, FTWS_INGANGSDATUM = %d WHERE FID = %d",
                             nBsn, EncodeDate(2024, 2, 1), m_nProd));
    // KEYGEN holds the last number given out, so storing 1042 makes the next message 1043. The
    // golden documents contain that number.
    m_Dm->DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 2", nNextMsgID - 1));
  }

  TFakeStartStopDialogs m_Dialogs;
};

// Joins the button texts with "|", so that one comparison checks both which actions are offered
// and their order.
std::string Texts(const std::vector<TStartStopAction>& v) {
  std::string s;
  for (TStartStopAction a : v) s += std::string(s.empty() ? "" : "|") + StartStopActionText[a];
  return s;
}

}  // namespace

// The offered actions follow the latest period and the hours since its start.
TEST_F(TStartStopTest, OfferedActionsFollowTheState) {
  // An nStart of 0 means no period at all. bHours adds hours on 10 January, inside the period,
  // after which withdrawing the start is no longer offered and the note about the hours appears
  // instead.
  struct TCase {
    int32_t nStart, nStop;
    bool bHours;
    std::string sActions;
    bool bNote;
  };
  const int32_t nStop = EncodeDate(2024, 1, 20);
  const std::vector<TCase> Cases = {
      {0, 0, false, "<Kies wat u wilt melden...>|Start zorg", false},
      {D_JAN1, ZQ_OPEN_END_DATE, false,
       "<Kies wat u wilt melden...>|Stop zorg|Startdatum wijzigen|Startdatum verwijderen", false},
      {D_JAN1, ZQ_OPEN_END_DATE, true, "<Kies wat u wilt melden...>|Stop zorg|Startdatum wijzigen", true},
      {D_JAN1, nStop, false,
       "<Kies wat u wilt melden...>|Start zorg|Stopdatum verwijderen|Start- en stopdatum verwijderen", false},
      {D_JAN1, nStop, true, "<Kies wat u wilt melden...>|Start zorg|Stopdatum verwijderen", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sActions);
    // Both tables are emptied so that no case inherits the period or the hours of the one before,
    // nor those of the fixture.
    m_Dm->DbExecSQL("DELETE FROM UREN");
    m_Dm->DbExecSQL("DELETE FROM ACTIVE_PROD_PERIODS");
    // m_nActPeriod has to follow the new row, because the period of the fixture has just been
    // deleted.
    if (C.nStart) m_nActPeriod = AddActivePeriod(m_nProd, C.nStart, C.nStop);
    if (C.bHours) AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2024, 1, 10));
    const TStartStopData D = LoadStartStop(*m_Dm, m_nProd);
    // An open period is stored with ZQ_OPEN_END_DATE but loaded as stop 0. Code that works on
    // TStartStopData must test for 0.
    EXPECT_EQ(D.nStop, C.nStop == ZQ_OPEN_END_DATE ? 0 : C.nStop);
    const TStartStopChoices Ch = StartStopChoices(D);
    EXPECT_EQ(Texts(Ch.Actions), C.sActions);
    EXPECT_EQ(Ch.bShowHasHoursNote, C.bNote);
  }
  // Of several periods the one with the highest stop counts.
  m_Dm->DbExecSQL("DELETE FROM ACTIVE_PROD_PERIODS");
  AddActivePeriod(m_nProd, D_JAN1, EncodeDate(2024, 1, 20));
  AddActivePeriod(m_nProd, EncodeDate(2024, 2, 1));
  const TStartStopData D = LoadStartStop(*m_Dm, m_nProd);
  // The open end date is higher than 20 January, so the February period is the one loaded.
  EXPECT_EQ(D.nStart, EncodeDate(2024, 2, 1));
  EXPECT_EQ(D.nStop, 0);
  // An id without a trajectory is a programming error and raises an assertion, not a refusal meant
  // for the user.
  EXPECT_THROW(LoadStartStop(*m_Dm, 4711), EZqAssertionFailed);
}

TEST_F(TStartStopTest, WantedDateTextsAndSteps) {
  const int32_t t = TEST_DATE;
  EXPECT_EQ(DaysAgoText(t, t), "Vandaag");
  EXPECT_EQ(DaysAgoText(t - 1, t), "Gisteren");
  EXPECT_EQ(DaysAgoText(t + 1, t), "Morgen");
  EXPECT_EQ(DaysAgoText(t - 12, t), "12 Dagen geleden");
  EXPECT_EQ(DaysAgoText(t + 3, t), "Over 3 dagen");
  // The limit itself does not count: five days back is still without the note, six days back shows
  // it.
  EXPECT_FALSE(FiveDayNoteVisible(t - 5, t));
  EXPECT_TRUE(FiveDayNoteVisible(t - 6, t));
  // A step forward stops at today, as a date in the future would be refused on OK anyway. Steps
  // back are free.
  EXPECT_EQ(StepWantedDate(t, 1, t), t);
  EXPECT_EQ(StepWantedDate(t - 1, 1, t), t);
  EXPECT_EQ(StepWantedDate(t, -1, t), t - 1);
  // The second argument is the trajectory's FFIN. A 1 selects the JZ lists; the 0 and 2 used here
  // give the WMO lists. Stopping and withdrawing a start share the end reasons, while moving a
  // start has its own list. An FFIN of 3 raises an assertion.
  EXPECT_EQ(StartStopReasonList(ssaStop, 1), vlJZ588_RedenEind);
  EXPECT_EQ(StartStopReasonList(ssaDelStart, 2), vlWMO588_RedenEind);
  EXPECT_EQ(StartStopReasonList(ssaChgStart, 0), vlWMO002_ReasonChg);
  EXPECT_EQ(StartStopReasonList(ssaChgStart, 1), vlJZ002_ReasonChg);
  EXPECT_EQ(StartStopReasonList(ssaDelStop, 0), vlNone);
  EXPECT_EQ(StartStopReasonList(ssaStart, 0), vlNone);
  EXPECT_THROW(StartStopReasonList(ssaStop, 3), EZqAssertionFailed);
}

// Every refusal of OK, with nothing written.
TEST_F(TStartStopTest, RefusalsWriteNothing) {
  // Allocation from 1 December 2023 to 10 March 2024. The cases use 30 November and 11 March, the
  // first days outside it on either side.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = %d, FTWS_EINDDATUM = %d WHERE FID = %d",
                           EncodeDate(2023, 12, 1), EncodeDate(2024, 3, 10), m_nProd));
  // One day of hours serves two cases: a start moved to 11 January would leave these hours before
  // the start, and a stop on 9 January would leave them after the stop.
  AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2024, 1, 10));
  struct TCase {
    TStartStopAction A;
    int32_t nDate;
    std::string sReason, sText;
  };
  // The order in which the rows stand is of no importance, since nothing is stored between them.
  // For the date cases a reason is filled in, as the check on a missing reason would otherwise
  // answer in their place.
  const std::vector<TCase> Cases = {
      {ssaNone, TEST_DATE, "", "Specificeer eerst nog het type melding dat u wilt versturen!"},
      {ssaStop, EncodeDate(2024, 2, 1), "", "Specificeer eerst nog de reden voor deze wijziging!"},
      {ssaStart, 0, "", "Vul eerst nog de gewenste start/stopdatum in!"},
      {ssaChgStart, EncodeDate(2023, 11, 30), "01",
       "De gewenste start/stopdatum mag niet voor de startdatum van de toewijzing liggen!"},
      {ssaStop, EncodeDate(2024, 3, 11), "01",
       "De gewenste start/stopdatum mag niet na de einddatum van de toewijzing liggen!"},
      {ssaChgStart, D_JAN1, "01", "De startdatum is nog niet gewijzigd."},
      {ssaChgStart, EncodeDate(2024, 1, 11), "01", "Er zijn al uren geregistreerd vóór de nieuwe startdatum!"},
      {ssaStop, EncodeDate(2023, 12, 31), "01", "De stopdatum mag niet voor de eerder bepaalde startdatum liggen!"},
      {ssaStop, EncodeDate(2024, 1, 9), "01", "Er zijn al uren geregistreerd na deze stopdatum!"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sText);
    EXPECT_EQ(Refusal(C.A, C.nDate, C.sReason), C.sText);
  }
  // The day after TEST_DATE also lies past the allocation end of 10 March. Opening that end leaves
  // the future date as the one ground for refusal.
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FTWS_EINDDATUM = %d WHERE FID = %d", ZQ_OPEN_END_DATE, m_nProd));
  EXPECT_EQ(Refusal(ssaStop, TEST_DATE + 1), "De gewenste start/stopdatum mag niet in de toekomst liggen!");
  // An earlier start that reaches into an earlier period.
  AddActivePeriod(m_nProd, EncodeDate(2023, 12, 1), EncodeDate(2023, 12, 20));
  // 15 December lies inside the earlier period of 1 to 20 December, though before the current
  // start of 1 January.
  EXPECT_EQ(Refusal(ssaChgStart, EncodeDate(2023, 12, 15)),
            "De nieuwe startdatum mag niet binnen een vorige actieve periode liggen!");
  EXPECT_EQ(Count("MSG_HDR"), 0);
  // Both periods are as they were set up, which shows that no refused action had already moved a
  // date.
  EXPECT_EQ(Periods(), Format("%d-%d,%d-%d", EncodeDate(2023, 12, 1), EncodeDate(2023, 12, 20), D_JAN1,
                              ZQ_OPEN_END_DATE));
  EXPECT_TRUE(OutboxFiles().empty());
}

// Stopping on a day with hours on it but none after it; then a new start in the
// same month is refused, in the next month accepted.
TEST_F(TStartStopTest, StopThenStartAgain) {
  const int32_t nStop = EncodeDate(2024, 1, 10);
  AddHours(m_nProd, m_nDc, 2, 1, nStop);
  // The hours are on the stop day itself. That is allowed, since hours block a stop when they lie
  // after it.
  EXPECT_EQ(Confirm(ssaStop, nStop, "02"), ssoStored);
  EXPECT_EQ(Periods(), Format("%d-%d", D_JAN1, nStop));

  // The stop day is still an active day, so a new start has to be later than it.
  EXPECT_EQ(Refusal(ssaStart, nStop), "De startdatum moet na de vorige stopdatum (10-01-2024) liggen.");
  // 31 January is after the stop but in the same month, which has its own refusal. The next
  // accepted day is 1 February, tried below.
  EXPECT_EQ(Refusal(ssaStart, EncodeDate(2024, 1, 31)),
            "Stoppen en vervolgens weer starten binnen dezelfde maand is niet toegestaan.\rKies in plaats daarvan "
            "voor 'Stopdatum verwijderen'.");
  EXPECT_EQ(Confirm(ssaStart, EncodeDate(2024, 2, 1)), ssoStored);
  EXPECT_EQ(Periods(), Format("%d-%d,%d-%d", D_JAN1, nStop, EncodeDate(2024, 2, 1), ZQ_OPEN_END_DATE));
  // The remarks are the readable text of the notice as it is kept with the client. They are sorted
  // by message, so the stop comes first.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT GROUP_CONCAT(FREMARKS, '|') FROM (SELECT FREMARKS FROM MSG_CLIENT ORDER BY FMSG)"),
            "Stop zorg 10-01-2024|Start zorg 01-02-2024");
  EXPECT_EQ(m_Sender.m_Pushes.size(), 2u);
  EXPECT_TRUE(m_Dialogs.Errors.empty());
  EXPECT_TRUE(m_Dialogs.Warnings.empty());
}

// With sending through VECOZO off a notice is told as waiting in the Outbox, and the trajectory
// list shows it as not sent until VECOZO accepts it; a delivered one shows as sent at once.
TEST_F(TStartStopTest, ANoticeInTheOutboxIsToldAndListedAsNotSent) {
  // PrRowCells works on the product held by the data module, so it must be read again before each
  // look or the cell would show the old state.
  const auto Shown = [this] {
    m_Dm->Product.ReadFromDB(m_nProd);
    return PrRowCells(*m_Dm, m_Dm->Product)[ColPrMsg_VAL];
  };
  const std::string sSent = MsgViewStateToImgIdx(mvsNewSent), sNotSent = std::to_string(IMG_IDX_NOT_SENT);
  // Switches off sending through VECOZO. The outcome is still ssoStored, because storing the
  // notice and writing its file is all that was asked for.
  m_Setting.bOn = false;
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 1, 10), "02"), ssoStored);
  ASSERT_EQ(m_Dialogs.Infos.size(), 1u);
  ASSERT_EQ(OutboxFiles().size(), 1u);
  // The information names the file that is waiting, so the user can find it in the Outbox.
  EXPECT_EQ(m_Dialogs.Infos[0], Format(MSG_NOT_SENT_SOAP_OFF, OutboxFiles()[0].filename().string()));
  EXPECT_TRUE(m_Dialogs.Warnings.empty());
  EXPECT_EQ(Shown(), sNotSent);
  const int32_t nStopMsg = m_Dm->DbGetInt("SELECT MAX(FID) FROM MSG_HDR");
  // The acceptance is matched on message type and own reference, and that reference is the message
  // id as text.
  m_Dm->MessageAccepted(307, std::to_string(nStopMsg));
  EXPECT_EQ(Shown(), sSent);

  m_Setting.bOn = true;
  // Clears the text of the first notice, so the check below speaks for the delivered one alone.
  m_Dialogs.Infos.clear();
  EXPECT_EQ(Confirm(ssaStart, EncodeDate(2024, 2, 1)), ssoStored);
  EXPECT_TRUE(m_Dialogs.Infos.empty());
  EXPECT_EQ(Shown(), sSent);
}

// A new member of a group saved with a start date never undoes a stop or start that the
// group's notices told: it is refused as the dialog refuses that start, and nothing is stored.
TEST_F(TStartStopTest, AMembersSaveLeavesToldStopsAndStartsAlone) {
  auto J = [](int nDay) { return EncodeDate(2024, 1, nDay); };
  // Saves a new trajectory that joins the group of m_nProd through nOrgID, with nStart as its
  // wanted start date. Gives the refusal text, or "<accepted>".
  auto SaveMember = [&](int32_t nStart) {
    TProduct P;
    P.nClientBSN = m_nBsn;
    P.nGemeente = m_nDebtor;
    P.nTwsNr = 5009;
    P.nTwsIngangsdatum = D_JAN1;
    P.nTwsEinddatum = PRODUCT_OPEN_END;
    P.nOrgID = m_nProd;
    try {
      StorePrTrajectory(*m_Dm, P, true, nStart, nullptr);
    } catch (const EZqError& E) {
      EXPECT_EQ(E.HelpContext(), START_STOP_REFUSAL_HELP);
      // A refused save must leave the product without an id, so that the user can correct the date
      // and save it again as new.
      EXPECT_TRUE(P.IsNew());
      return std::string(E.what());
    }
    return std::string("<accepted>");
  };
  auto Members = [&] {
    // The head of the group is excluded, so 0 means that no member was added.
    return m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FORG_ID = %d AND FID <> %d", m_nProd, m_nProd));
  };
  const std::string sStopped = Format("%d-%d", D_JAN1, J(10));
  ASSERT_EQ(Confirm(ssaStop, J(10), "02"), ssoStored);
  // The group stopped on 10 January. The 5th and 10th are not after the stop, and the 11th and
  // 31st fall in the same month. 1 February would be allowed for 'Start zorg', but saving a member
  // sends no notice, so the user is told to report the start first.
  const struct {
    int32_t nStart;
    const char* pRefusal;
  } Cases[] = {
      {J(5), "De startdatum moet na de vorige stopdatum (10-01-2024) liggen."},
      {J(10), "De startdatum moet na de vorige stopdatum (10-01-2024) liggen."},
      {J(11),
       "Stoppen en vervolgens weer starten binnen dezelfde maand is niet toegestaan.\rKies in plaats daarvan voor "
       "'Stopdatum verwijderen'."},
      {J(31),
       "Stoppen en vervolgens weer starten binnen dezelfde maand is niet toegestaan.\rKies in plaats daarvan voor "
       "'Stopdatum verwijderen'."},
      {EncodeDate(2024, 2, 1),
       "De zorg van deze groep is gestopt per 10-01-2024. Meld eerst met 'Start zorg' de nieuwe start aan de "
       "gemeente."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(ZqDateToStr(C.nStart, dfDMY));
    EXPECT_EQ(SaveMember(C.nStart), C.pRefusal);
    EXPECT_EQ(Periods(), sStopped);
    EXPECT_EQ(Members(), 0);
  }

  // Told again with a start in February: a member joins the days the group is active.
  ASSERT_EQ(Confirm(ssaStart, EncodeDate(2024, 2, 5)), ssoStored);
  // The periods after the restart on 5 February. A member that joins on that day must leave
  // exactly these.
  const std::string sRestarted = Periods();
  EXPECT_EQ(SaveMember(J(20)),
            "De zorg van deze groep start per 05-02-2024. Meld eerst met 'Startdatum wijzigen' de eerdere startdatum "
            "aan de gemeente.");
  // One day before the group's start is still refused; the start day itself is the first one
  // accepted.
  EXPECT_EQ(SaveMember(EncodeDate(2024, 2, 4)),
            "De zorg van deze groep start per 05-02-2024. Meld eerst met 'Startdatum wijzigen' de eerdere startdatum "
            "aan de gemeente.");
  EXPECT_EQ(SaveMember(EncodeDate(2024, 2, 5)), "<accepted>");
  EXPECT_EQ(Periods(), sRestarted);
  EXPECT_EQ(Members(), 1);
}

// A moved start: the period moves, every row of the notice is stored, and the
// iJw 305 is the golden document, delivered with the message's own GUID.
TEST_F(TStartStopTest, MovedStartWritesGoldenJw305) {
  UseGoldenClient(1043);
  // A second trajectory in the same group. The notice covers the whole group, so it must get its
  // own MSG_PROD row below.
  const int32_t nLinked = AddTrajectory(TTrajSpec{.nOrgID = m_nProd});
  SetPeriod(EncodeDate(2024, 2, 5), ZQ_OPEN_END_DATE);
  // The municipality must hold the old start of 5 February from us, otherwise the document would
  // carry the new start alone. The id 1000 stays below the 1043 of the notice under test.
  TellStart(1000, EncodeDate(2024, 2, 5));
  EXPECT_EQ(Confirm(ssaChgStart, EncodeDate(2024, 2, 12), "01"), ssoStored);
  EXPECT_EQ(Periods(), Format("%d-%d", EncodeDate(2024, 2, 12), ZQ_OPEN_END_DATE));

  const std::string sGuid = m_Dm->DbGetStr("SELECT FUUID FROM MSG_HDR WHERE FID = 1043");
  // Reply date 0 and a NULL return code mean that the notice waits for its answer. IFNULL is
  // needed because one NULL would make the whole joined text NULL.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FID || '/' || FMSG_TYPE || '/' || FIDENT || '/' || FDATUM || '/' || FSTAD || '/' "
                           "|| FDATUM_REPLY || '/' || IFNULL(FRET, 'null') FROM MSG_HDR WHERE FID = 1043"),
            Format("1043/305/1043/%d/363/0/null", TEST_DATE));
  // Action 3 is the moved start. FORG_START keeps the old date, 5 February, which the period
  // itself no longer has.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FMSG || '/' || FORG_START || '/' || FSET_DATE || '/' || FACTIE || '/' || "
                           "FREASON_CODE FROM MSG_HDR_3057 WHERE FMSG = 1043"),
            Format("1043/%d/%d/3/01", EncodeDate(2024, 2, 5), EncodeDate(2024, 2, 12)));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FBSN || '/' || FREMARKS FROM MSG_CLIENT WHERE FMSG = 1043"),
            "999993653/Startdatum wijzigen van 05-02-2024 naar 12-02-2024");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT GROUP_CONCAT(FPROD || ':' || FVW_STATE, ',') FROM (SELECT * FROM MSG_PROD WHERE "
                           "FMSG = 1043 ORDER BY FPROD)"),
            Format("%d:1,%d:1", m_nProd, nLinked));

  const auto Files = OutboxFiles();
  ASSERT_EQ(Files.size(), 1u);
  // The name is built from the date, the standard with the message type, the trajectory and the
  // message's GUID.
  EXPECT_EQ(Files[0].filename().string(), Format("2024-03-15 JW305 P%d CID-{%s}.xml", m_nProd, sGuid));
  const std::string sXml = ReadTextFile(Files[0]);
  EXPECT_EQ(sXml, ReadTextFile(TestDataDir() / "messages" / "jw305.xml"));
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  const TRecordedPush& P = m_Sender.m_Pushes[0];
  // What was sent is exactly what stands in the file, so the Outbox shows what the municipality
  // got.
  EXPECT_EQ(P.sContent, sXml);
  EXPECT_EQ(P.nStad, 363);
  EXPECT_EQ(P.nFin, 1);
  EXPECT_EQ(P.nMsgType, 305);
  EXPECT_EQ(P.sMsgRefOwnIdent, "1043");
  // A first delivery starts its own conversation, so the reference to the message, the trace id
  // and our own id are all the same GUID.
  EXPECT_EQ(P.sMsgRefGlobalUUID_VanHeenBericht, sGuid);
  EXPECT_EQ(P.sOrgTraceerID, sGuid);
  EXPECT_EQ(P.sMsgRefGlobalUUID_VanOns, sGuid);

  // A resend reproduces the document under a new name.
  bool bSent = false;
  // The true asks for a resend. The content is the same to the byte, and -RESENT in the name keeps
  // the first file from being overwritten.
  const std::string sFile = WriteToXML3057_AndSoap(1043, true, bSent);
  EXPECT_TRUE(bSent);
  EXPECT_EQ(fs::path(sFile).filename().string(), Format("2024-03-15 JW305 P%d CID-{%s-RESENT}.xml", m_nProd, sGuid));
  EXPECT_EQ(ReadTextFile(sFile), sXml);
}

// A stop of a generic-coded allocation without allocation start: the golden iJw 307.
TEST_F(TStartStopTest, StopWritesGoldenJw307) {
  UseGoldenClient(1044);
  // These changes come after UseGoldenClient because that sets the prefix, the product code and
  // the allocation start which this document has to do without.
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FVOORVOEGSEL = '' WHERE FBSN = 999993653"));
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CODE = '', FTWS_INGANGSDATUM = 0 WHERE FID = %d", m_nProd));
  SetPeriod(EncodeDate(2024, 2, 12), ZQ_OPEN_END_DATE);
  // The generator was set for message 1044, so this notice is the first and gets the number that
  // stands in the golden file.
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 3, 8), "02"), ssoStored);
  EXPECT_EQ(Periods(), Format("%d-%d", EncodeDate(2024, 2, 12), EncodeDate(2024, 3, 8)));
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  EXPECT_EQ(m_Sender.m_Pushes[0].nMsgType, 307);
  // Compares the whole document, so any change in order, white space or optional elements shows up
  // here.
  EXPECT_EQ(m_Sender.m_Pushes[0].sContent, ReadTextFile(TestDataDir() / "messages" / "jw307.xml"));
}

// The iWmo forms of each action: product order, start dates and delivery status.
TEST_F(TStartStopTest, WmoNoticesOfEachAction) {
  // Reads the last delivered document. There has to be at least one push, as back() on an empty
  // list is undefined.
  auto LastXml = [this] { return m_Sender.m_Pushes.back().sContent; };
  // The opening part that the 305 documents below share. Tabs and line ends are part of the
  // comparison, so a change in layout breaks it just as a change in content does.
  const std::string sStart = "<wmo305:StartProduct>\r\n\t\t\t\t<wmo305:ToewijzingNummer>5001</wmo305:ToewijzingNummer>"
                             "\r\n\t\t\t\t<wmo305:Product>\r\n\t\t\t\t\t<iwmo:Categorie>02</iwmo:Categorie>\r\n\t\t\t\t"
                             "\t<iwmo:Code>02A01</iwmo:Code>\r\n\t\t\t\t</wmo305:Product>\r\n\t\t\t\t<wmo305:"
                             "ToewijzingIngangsdatum>2024-01-01</wmo305:ToewijzingIngangsdatum>\r\n\t\t\t\t";
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = 2, FORG_CODE = '02A01' WHERE FID = %d", m_nProd));
  // Makes the start of 1 January known to the municipality, without which withdrawing it would
  // send nothing.
  TellStart(900, D_JAN1);

  // Withdrawing the start reports the withdrawn start with status 3.
  EXPECT_EQ(Confirm(ssaDelStart, TEST_DATE, "01"), ssoStored);
  // Withdrawing a start removes the period itself, so that the next action begins without one.
  EXPECT_EQ(Periods(), "");
  std::string sXml = LastXml();
  EXPECT_NE(sXml.find("<wmo305:BerichtCode>418</wmo305:BerichtCode>"), std::string::npos);
  // The closing StartProducten directly after this product shows that no new start follows the
  // withdrawn one.
  EXPECT_NE(sXml.find(sStart + "<wmo305:Begindatum>2024-01-01</wmo305:Begindatum>\r\n\t\t\t\t<wmo305:"
                               "StatusAanlevering>3</wmo305:StatusAanlevering>\r\n\t\t\t</wmo305:StartProduct>\r\n\t\t"
                               "</wmo305:StartProducten>"),
            std::string::npos)
      << sXml;
  // The reason "01" is kept in the database but has no place in the 305.
  EXPECT_EQ(sXml.find("Reden"), std::string::npos);

  // A new start with status 1.
  EXPECT_EQ(Confirm(ssaStart, EncodeDate(2024, 2, 1)), ssoStored);
  sXml = LastXml();
  EXPECT_NE(sXml.find(sStart + "<wmo305:Begindatum>2024-02-01</wmo305:Begindatum>\r\n\t\t\t\t<wmo305:"
                               "StatusAanlevering>1</wmo305:StatusAanlevering>"),
            std::string::npos)
      << sXml;

  // Stop, then withdraw the stop: reason "20", the withdrawn stop date and status 3.
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 20), "02"), ssoStored);
  EXPECT_NE(LastXml().find("<wmo307:BerichtCode>420</wmo307:BerichtCode>"), std::string::npos);
  // The date handed over is today, but the notice names the stop that is taken back, 20 February,
  // as the checks on the document show.
  EXPECT_EQ(Confirm(ssaDelStop, TEST_DATE), ssoStored);
  sXml = LastXml();
  EXPECT_NE(sXml.find("<wmo307:Begindatum>2024-02-01</wmo307:Begindatum>\r\n\t\t\t\t<wmo307:RedenBeeindiging>20</"
                      "wmo307:RedenBeeindiging>\r\n\t\t\t\t<wmo307:Einddatum>2024-02-20</wmo307:Einddatum>\r\n\t\t\t\t"
                      "<wmo307:StatusAanlevering>3</wmo307:StatusAanlevering>"),
            std::string::npos)
      << sXml;
  // With the stop withdrawn the period is open again from its own start.
  EXPECT_EQ(Periods(), Format("%d-%d", EncodeDate(2024, 2, 1), ZQ_OPEN_END_DATE));
  // The first entry is the row planted by TellStart. After it come withdrawing the start (4), a
  // new start (1), a stop (2) and withdrawing the stop (5). The reason 20 is filled in by the
  // program, as the user was not asked for one.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT GROUP_CONCAT(FACTIE || ':' || FREASON_CODE, ',') FROM (SELECT * FROM MSG_HDR_3057 "
                           "ORDER BY FMSG)"),
            "1:,4:01,1:,2:02,5:20");
}

// A status 3 names only a start the municipality holds from us; a moved start it never
// received goes as the new start alone, and withdrawing one tells the municipality nothing.
TEST_F(TStartStopTest, OnlyAToldStartIsWithdrawn) {
  // The text ends just after the status digit and "<", so it matches the date together with its
  // own status and cannot run over into another product.
  const std::string sOld = "<wmo305:Begindatum>2024-01-01</wmo305:Begindatum>\r\n\t\t\t\t<wmo305:StatusAanlevering>3<";
  const std::string sNew = "<wmo305:Begindatum>2024-01-05</wmo305:Begindatum>\r\n\t\t\t\t<wmo305:StatusAanlevering>1<";
  // The old start is withdrawn when it was told and either accepted or not answered yet. A refused
  // notice, one stored without message exchange (empty reference) and a start never told leave
  // nothing to withdraw.
  const struct {
    const char* sName;
    bool bTold;
    const char *sRet, *sRetIdent;
    bool bWithdrawn;
  } Cases[] = {{"never told", false, "", "", false},
               {"told and accepted", true, "0200", "R1", true},
               {"told, no answer yet", true, "", "", true},
               {"told and refused", true, "8001", "R1", false},
               {"stored without message exchange", true, "0200", "", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sName);
    // The previous case moved the period to 5 January, so it is put back first.
    SetPeriod(D_JAN1, ZQ_OPEN_END_DATE);
    if (C.bTold) TellStart(900, D_JAN1, C.sRet, C.sRetIdent);
    EXPECT_EQ(Confirm(ssaChgStart, EncodeDate(2024, 1, 5), "01"), ssoStored);
    ASSERT_FALSE(m_Sender.m_Pushes.empty());
    const std::string sXml = m_Sender.m_Pushes.back().sContent;
    EXPECT_EQ(sXml.find(sOld) != std::string::npos, C.bWithdrawn) << sXml;
    EXPECT_NE(sXml.find(sNew), std::string::npos) << sXml;
    // When the first and last position differ there are at least two products: the withdrawn start
    // and the new one. Equal positions mean the new start stands alone.
    EXPECT_EQ(sXml.find("<wmo305:StartProduct>") != sXml.rfind("<wmo305:StartProduct>"), C.bWithdrawn) << sXml;
    // Empties the tables between cases, so that message 900 can be stored again and no earlier
    // notice counts as told. MSG_HDR goes last because the rows of the others refer to it.
    for (const char* sTable : {"MSG_PROD", "MSG_CLIENT", "MSG_HDR_3057", "MSG_HDR"})
      m_Dm->DbExecSQL(std::string("DELETE FROM ") + sTable);
    m_Sender.m_Pushes.clear();
    for (const auto& f : OutboxFiles()) fs::remove(f);
  }

  // Withdrawing a start that was never told: stored and answered at once, nothing travels;
  // sending that notice again from the history is refused in Dutch.
  SetPeriod(D_JAN1, ZQ_OPEN_END_DATE);
  EXPECT_EQ(Confirm(ssaDelStart, TEST_DATE, "01"), ssoStored);
  EXPECT_EQ(Periods(), "");
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  EXPECT_TRUE(OutboxFiles().empty());
  // Nothing was sent, so no answer can ever come. The notice gets today's date and return code
  // 0200 on storing and does not stay open.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FDATUM_REPLY || '/' || FRET FROM MSG_HDR"), Format("%d/0200", TEST_DATE));
  // The loop left no messages behind, so this is the notice just stored.
  const int32_t nMsg = m_Dm->DbGetInt("SELECT FID FROM MSG_HDR");
  try {
    // A resend has to raise here and may not quietly report that nothing was sent. The text is
    // checked for the part that tells the user why.
    bool bSent = false;
    WriteToXML3057_AndSoap(nMsg, true, bSent);
    ADD_FAILURE() << "resend accepted";
  } catch (const EZqError& E) {
    EXPECT_NE(std::string(E.what()).find("Er is niets te versturen."), std::string::npos) << E.what();
  }
}

// PGB trajectories and private debtors write no file; the notice is answered at once.
TEST_F(TStartStopTest, WithoutMessageExchangeTheNoticeIsAnsweredAtOnce) {
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 1 WHERE FID = %d", m_nProd));
  // Without message exchange a reason is not required.
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 1)), ssoStored);
  // Neither a file nor a push, although the stop itself is stored and accepted.
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  // The answer is recorded in three places that have to agree: the header with date and return
  // code, the client row with the code, and the trajectory row with state 2 in place of 1.
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FDATUM_REPLY || '/' || FRET FROM MSG_HDR"), Format("%d/0200", TEST_DATE));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FRET FROM MSG_CLIENT"), "0200");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FVW_STATE FROM MSG_PROD"), 2);
}

// A refused or failing delivery keeps the committed notice and its file and says so;
// with delivery switched off the file simply waits in the Outbox.
TEST_F(TStartStopTest, RefusedDeliveryIsNeverASuccess) {
  // The sender takes the push but does not confirm it. That is told as a warning, while an
  // exception from the sender ends up in Errors.
  m_Sender.m_bAnswer = false;
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 1), "02"), ssoFailed);
  ASSERT_EQ(m_Dialogs.Warnings.size(), 1u);
  EXPECT_EQ(m_Dialogs.Warnings[0],
            "Bericht kon niet verstuurd worden: Vecozo heeft de ontvangst niet bevestigd.\r\rDe melding is wel "
            "opgeslagen en kan opnieuw verstuurd worden vanuit het berichtenscherm.");
  // The trajectory row stays in state 1, still waiting, so the notice can be sent again from the
  // message history.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FVW_STATE FROM MSG_PROD"), 1);
  EXPECT_EQ(OutboxFiles().size(), 1u);

  m_Sender.m_bThrow = true;
  // This action is possible because the stop was stored in spite of its failed delivery. The two
  // period changes together bring back the open period.
  EXPECT_EQ(Confirm(ssaDelStop, TEST_DATE), ssoFailed);
  ASSERT_EQ(m_Dialogs.Errors.size(), 1u);
  EXPECT_NE(m_Dialogs.Errors[0].find("De melding is wel opgeslagen"), std::string::npos);
  EXPECT_EQ(Count("MSG_HDR"), 2);
  EXPECT_EQ(OutboxFiles().size(), 2u);
  EXPECT_EQ(Periods(), Format("%d-%d", D_JAN1, ZQ_OPEN_END_DATE));

  m_Setting.bOn = false;
  m_Sender.m_bThrow = false;
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 1), "02"), ssoStored);
  EXPECT_EQ(OutboxFiles().size(), 3u);
  // Still the two pushes of the failed deliveries: with sending off the third notice did not reach
  // the sender.
  EXPECT_EQ(m_Sender.m_Pushes.size(), 2u);
}

// Against the VECOZO stand-in: a notice that went out whole and lost its answer is told as
// maybe received, never as not sent, and its resend asks the maybe-sent question; one refused
// before it went out, or by VECOZO, is told as not sent. Starts and stops take turns.
TEST_F(TStartStopTest, ANoticeWhoseAnswerIsLostIsToldMaybeReceived) {
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = 2, FORG_CODE = '02A01' WHERE FID = %d", m_nProd));
  TVecozoLink Link(*m_Dm, m_TempDir.Path());
  // The first turn withdraws this start. Had it not been told, no message would go out and there
  // would be no delivery to break.
  TellStart(900, D_JAN1);
  // The four actions form a circle: withdraw the start, start, stop, withdraw the stop, after
  // which the period is open and its start can be withdrawn again. This works because a failed
  // delivery still stores its notice and its period change.
  const struct {
    TStartStopAction Action;
    int32_t nDate;
    const char* sReason;
    int32_t nType;
  } Turns[] = {{ssaDelStart, TEST_DATE, "01", 305},
               {ssaStart, EncodeDate(2024, 2, 1), "", 305},
               {ssaStop, EncodeDate(2024, 2, 20), "02", 307},
               {ssaDelStop, TEST_DATE, "", 307}};
  size_t nTurn = 0;
  for (const TDeliveryEndCase& C : kDeliveryEnds) {
    SCOPED_TRACE(C.sName);
    const auto& T = Turns[nTurn++ % 4];
    m_Dialogs.Errors.clear();
    m_Dialogs.Warnings.clear();
    PrepareDeliveryEnd(Link, C.End);
    const TStartStopOutcome Outcome = Confirm(T.Action, T.nDate, T.sReason);
    const bool bMaybe = C.End == TDeliveryEnd::TimedOut ? DeliveryWasRead(Link) : C.bMayHaveArrived;
    ResetDeliveryEnd(Link);
    // The newest start or stop notice, which is the one of this turn. Its type is compared to make
    // sure that the circle is still in step.
    const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_3057");
    EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FMSG_TYPE FROM MSG_HDR WHERE FID = %d", nMsg)), T.nType);
    const std::string sResendQuestion = MsgResendConfirmText(ReadMsgResendInfo(*m_Dm, nMsg));
    if (bMaybe) {
      EXPECT_EQ(Outcome, ssoMaybeSent);
      EXPECT_TRUE(m_Dialogs.Errors.empty()) << m_Dialogs.Errors.front();
      ASSERT_EQ(m_Dialogs.Warnings.size(), 1u);
      EXPECT_NE(m_Dialogs.Warnings[0].find("mogelijk al ontvangen"), std::string::npos) << m_Dialogs.Warnings[0];
      EXPECT_EQ(m_Dialogs.Warnings[0].find("kon niet verstuurd"), std::string::npos) << m_Dialogs.Warnings[0];
      // rfind with position 0 looks at the beginning only, so the question must open with these
      // words.
      EXPECT_EQ(sResendQuestion.rfind("Dit bericht is mogelijk al ontvangen", 0), 0u) << sResendQuestion;
    } else {
      // Here it is certain that nothing was received, so the user gets an error and the resend
      // question may not suggest a possible double delivery.
      EXPECT_EQ(Outcome, ssoFailed);
      ASSERT_EQ(m_Dialogs.Errors.size(), 1u);
      EXPECT_NE(m_Dialogs.Errors[0].find("kan opnieuw verstuurd worden"), std::string::npos);
      EXPECT_EQ(sResendQuestion.find("mogelijk al ontvangen"), std::string::npos) << sResendQuestion;
    }
  }
}

// The database folder became read-only while the program runs: the notice is refused with the
// database's Dutch text, never as a failed delivery, and nothing is stored, written or sent. In
// a child without the super-user's file rights.
TEST_F(TStartStopTest, AReadOnlyDatabaseFolderIsNoFailedDelivery) {
  const fs::path DbDir = fs::path(m_sDbFile).parent_path();
  // The parent lets go of the database before the rights change, and the child opens its own
  // connection. A SQLite connection may not be carried over into a forked process.
  m_Dm->CloseDatabase();
  fs::permissions(DbDir, fs::perms(0555));
  // File rights do not hold back a super-user, hence the child without them. The result comes back
  // as one text, because what the child records in m_Dialogs or in a check stays in the child.
  const std::string sAnswer = RunWithoutFileRights([&] {
    m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
    std::string sRaised = "nothing raised";
    try {
      Confirm(ssaStop, EncodeDate(2024, 2, 1), "02");
    } catch (const EZqError& E) {
      sRaised = E.what();
    }
    return sRaised + "|errors " + std::to_string(m_Dialogs.Errors.size()) + "|warnings " +
           std::to_string(m_Dialogs.Warnings.size());
  });
  // The rights are given back before any check, so that the parent can open the database and the
  // folder can be cleaned up, whatever the outcome.
  fs::permissions(DbDir, fs::perms(0700));
  // The fault reaches the caller as an exception with the database's own text. Both dialog lists
  // stay empty, as there was no delivery that could have failed.
  EXPECT_EQ(sAnswer, SqlStoreFaultText(TSqlStoreFault::sfkReadOnly, m_sDbFile) + "|errors 0|warnings 0");
  m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
  EXPECT_EQ(Count("MSG_HDR"), 0);
  EXPECT_EQ(Periods(), Format("%d-%d", D_JAN1, ZQ_OPEN_END_DATE));
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}

// A failing write or disk or a document the standard refuses undoes everything and leaves no file.
TEST_F(TStartStopTest, FailureBeforeCommitRollsEverythingBack) {
  // The trigger lets one of the notice's inserts fail, so that the period change and the other
  // rows have to be undone with it.
  m_Dm->DbExecSQL("CREATE TRIGGER T_FAIL BEFORE INSERT ON MSG_PROD BEGIN SELECT RAISE(ABORT, 'geweigerd'); END");
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 1), "02"), ssoFailed);
  ASSERT_EQ(m_Dialogs.Errors.size(), 1u);
  EXPECT_NE(m_Dialogs.Errors[0].find("geweigerd"), std::string::npos);
  m_Dm->DbExecSQL("DROP TRIGGER T_FAIL");

  // A failing disk, after which the engine has ended the whole transaction itself: the user
  // reads that fault as the database's own notice, not the rollback's and no failed delivery.
  TSqliteWriteFault::Install();
  // The database is closed and opened again after Install, so that the new connection works with
  // the fault layer in place.
  m_Dm->CloseDatabase();
  m_Dm->OpenDatabase(DbFile(), Secrets());
  {
    // The fault lasts as long as this object, so the closing brace ends it and the checks that
    // follow read the database normally.
    TSqliteWriteFault Fault;
    std::string sRaised = "nothing raised";
    try {
      Confirm(ssaStop, EncodeDate(2024, 2, 1), "02");
    } catch (const EZqError& E) {
      sRaised = E.what();
    }
    // Shows that a write was really refused. Without it the case could pass on some other error.
    EXPECT_GT(TSqliteWriteFault::Refused(), 0);
    EXPECT_EQ(sRaised, SqlStoreFaultText(TSqlStoreFault::sfkIo, DbFile()));
  }
  // Still the one error of the trigger case: a storage fault is raised to the caller and not shown
  // as a failed delivery.
  EXPECT_EQ(m_Dialogs.Errors.size(), 1u);
  // The engine had already ended the transaction. The data module has to notice that, or the next
  // action would run inside a transaction that no longer exists.
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());

  // Without a birth date the standard's document cannot be made. This fails after the checks of
  // the dialog, so it is told through Errors and not as a refusal.
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FGEBOORTEDATUM = 0");
  EXPECT_EQ(Confirm(ssaStop, EncodeDate(2024, 2, 1), "02"), ssoFailed);
  EXPECT_EQ(m_Dialogs.Errors.size(), 2u);

  // One check for the three failures together: the period is open as before, no message row is
  // left, and neither a file nor a push exists.
  EXPECT_EQ(Periods(), Format("%d-%d", D_JAN1, ZQ_OPEN_END_DATE));
  EXPECT_EQ(Count("MSG_HDR"), 0);
  EXPECT_EQ(Count("MSG_HDR_3057"), 0);
  EXPECT_EQ(Count("MSG_CLIENT"), 0);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());

  TMsg3057 M;
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FGEBOORTEDATUM = 40000");
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FFIN = 2 WHERE FID = %d", m_nProd));
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FISPGB = 0 WHERE FID = %d", m_nProd));
  // Message 3000 has a header and a trajectory row but nothing in MSG_HDR_3057 or MSG_CLIENT.
  // Building a document from it raises an assertion.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (3000, 305, '3000', %d)",
                           m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (3000, %d, 1)", m_nProd));
  EXPECT_THROW(BuildXML3057(*m_Dm, 3000, false), EZqAssertionFailed);
}

// Withdrawing a start: hours and approved or open claims block it; fully rejected
// claims go after the user agreed, in the same transaction as the period.
TEST_F(TStartStopTest, WithdrawStartAndItsClaims) {
  // The closing advice that three of the refusals below share; only their first sentence differs.
  const std::string sTail =
      "\rVerwijderen is niet meer toegestaan.\r\rKies evt. één van de volgende opties:\r - Startbericht opnieuw "
      "sturen vanuit berichtenscherm,\r   indien niet ontvangen door gemeente.\r - Startdatum wijzigen.\r - Na "
      "stopbericht een nieuw startbericht sturen.";
  const int32_t nOpen = AddClaimMsg(m_nDc, false);
  // A line with the default values counts as approved or not answered yet, and that is enough to
  // block the withdrawal.
  AddClaimLine(nOpen, {});
  EXPECT_EQ(Refusal(ssaDelStart, TEST_DATE),
            "Er bestaan al goedgekeurde of nog niet beantwoorde declaraties tijdens deze periode." + sTail);
  // Turns that line into a rejected one: a refusal code and FDC_IS_OK 0. From here on the claim no
  // longer blocks by itself.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = '0001', FDC_IS_OK = 0 WHERE FMSG = %d", nOpen));

  // The same claim message also covers another trajectory's approved line.
  const int32_t nOther = AddTrajectory();
  const int32_t nOtherPeriod = AddActivePeriod(nOther);
  // An approved line of another trajectory in the same message. A claim message is deleted as a
  // whole, so this line now protects the rejected one too, and the refusal has a different text.
  TLineSpec L;
  L.nProd = nOther;
  L.nActPeriod = nOtherPeriod;
  L.sRet = "0200";
  L.bIsOK = true;
  AddClaimLine(nOpen, L);
  EXPECT_EQ(Refusal(ssaDelStart, TEST_DATE),
            "Er bestaan al declaraties tijdens deze periode die niet verwijderd mogen worden." + sTail);
  m_Dm->DbExecSQL(FormatUS("DELETE FROM MSG_PROD_303_LINE WHERE FPROD = %d", nOther));

  // An older claim message of the same claim row stays and becomes its last one.
  const int32_t nOlder = AddClaimMsg(m_nDc, false);
  // The new message got a later number than nOpen. Lowering it by 1000 makes it the older of the
  // two, which is what the claim row has to fall back on.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FID = %d WHERE FID = %d", nOlder - 1000, nOlder));
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nOpen, m_nDc));
  // Gives the message a client row, so that the check further down can see that this table is
  // cleaned as well.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (%d, %d)", nOpen, m_nBsn));

  m_Dialogs.bConfirm = false;
  // A No leaves everything as it was and gives its own outcome, so that it is not mistaken for a
  // failure.
  EXPECT_EQ(Confirm(ssaDelStart, TEST_DATE, "01"), ssoCancelled);
  ASSERT_EQ(m_Dialogs.Confirms.size(), 1u);
  EXPECT_EQ(m_Dialogs.Confirms[0],
            "Deze actie is aleen mogelijk als de 1 bijbehorende, volledig afgekeurde, declaratie(s) worden "
            "VERWIJDERD. De gebruikte declaratienummers komen dan te vervallen en worden niet meer herbruikt.\r\r"
            "Tovenlark kan dit automatisch uitvoeren.\rWilt u hiermee doorgaan?");
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_HDR WHERE FID = %d", nOpen)), 1);

  // A failing store keeps the rejected claims too.
  m_Dm->DbExecSQL("CREATE TRIGGER T_FAIL BEFORE INSERT ON MSG_HDR_3057 BEGIN SELECT RAISE(ABORT, 'x'); END");
  m_Dialogs.bConfirm = true;
  EXPECT_EQ(Confirm(ssaDelStart, TEST_DATE, "01"), ssoFailed);
  // The user had agreed to the deletion, but the notice failed after it. The line is still there
  // because both run in one transaction.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = %d", nOpen)), 1);
  m_Dm->DbExecSQL("DROP TRIGGER T_FAIL");

  // The action takes back both dates, so the period must have a stop first. The claim still falls
  // within it.
  SetPeriod(D_JAN1, EncodeDate(2024, 1, 31));
  EXPECT_EQ(Confirm(ssaDelStartStop, TEST_DATE, "01"), ssoStored);
  EXPECT_EQ(Periods(), "");
  // Nothing of the deleted message may stay behind in the tables that hang under it; its header is
  // checked separately below.
  for (const char* sTable : {"MSG_PROD_303_LINE", "MSG_HDR_303", "MSG_CLIENT", "MSG_PROD"})
    EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM %s WHERE FMSG = %d", sTable, nOpen)), 0) << sTable;
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM MSG_HDR WHERE FID = %d", nOpen)), 0);
  // FLAST_MSG pointed to the deleted message. It must move to the older one that remains, or the
  // claim row would refer to a message that is gone.
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FLAST_MSG FROM DC WHERE FID = %d", m_nDc)), nOlder - 1000);

  // With hours in the period nothing can be withdrawn.
  AddActivePeriod(m_nProd, EncodeDate(2024, 2, 1));
  // The claims are gone by now, so the hours on 3 February are the ground for this refusal.
  AddHours(m_nProd, m_nDc, 1, 1, EncodeDate(2024, 2, 3));
  EXPECT_EQ(Refusal(ssaDelStart, TEST_DATE), "Er zijn al uren geregistreerd tijdens deze periode." + sTail);
}

// The list's button: allocation and tariff must be there first.
TEST_F(TStartStopTest, NotAllowedBeforeAllocationOrTariff) {
  TProduct P;
  // P is read once and not again. The answers below still change with the tables, so tariff and
  // request are looked up in the database at each call.
  P.ReadFromDB(m_nProd);
  EXPECT_EQ(StartStopNotAllowedText(P), "");
  m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT");
  EXPECT_EQ(StartStopNotAllowedText(P),
            "Er is nog geen tarief gekoppeld aan dit zorgtraject!\rStart zorg nog niet toegestaan.");
  // A request for allocation (315) that is not answered yet, with state 1. The tariff is still
  // missing too, so the text below also shows that the missing approval is reported first.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (3000, 315, '3000', %d)",
                           m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (3000, %d, 1)", m_nProd));
  EXPECT_EQ(StartStopNotAllowedText(P),
            "De gemeente heeft de aanvraag voor dit zorgtraject nog niet goedgekeurd!\rStart zorg nog niet "
            "toegestaan.");
}
