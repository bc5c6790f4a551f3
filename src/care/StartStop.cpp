// Start and stop of care: checks, the change of the active care periods and the
// stored notice of a linked trajectory group.
//
// Everything the action changes (withdrawn claims, the period, the notice rows)
// is one transaction; the notice's document is built inside it from the rows
// just written, so that a document the standard refuses undoes the whole action,
// and it is saved and delivered only after the commit.
#include "care/StartStop.h"

#include <exception>

#include "care/MsgHistory.h"
#include "care/StartStopMsg.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/ZorgClasses_Product.h"
#include "platform/net/ZqHttp.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

// The FVW_STATE values of a notice's MSG_PROD rows. AddMsgProdForOrgID writes the first, and
// ConfirmStartStop moves them to the second when nothing has to be sent.
constexpr int32_t MVS_SENT = 1;
constexpr int32_t MVS_ANSWERED = 2;
// Kept as text because of the leading zero. It is stored as the answer of a notice that does not
// travel.
constexpr const char* RET_NO_REMARK = "0200";
// Filled in for a withdrawal when the user was shown no reason to choose.
constexpr const char* REASON_WITHDRAWN = "20";

// Used for checks that run before the transaction starts, so a refusal leaves the database as it
// was.
[[noreturn]] void Refuse(const std::string& sMsg) { throw EZqError(sMsg, START_STOP_REFUSAL_HELP); }

// NULL reads as 0, which the rest of this code takes as "no date" or "not present".
int32_t ColInt(TSqlStatement& Q, int n) { return Q.IsNull(n) ? 0 : Q.ColumnInt(n); }
std::string ColStr(TSqlStatement& Q, int n) { return Q.IsNull(n) ? std::string() : Q.ColumnText(n); }

// The ids 4, 7 and 9 give "4,7,9" for use inside IN (...). An empty list gives an empty string, so
// callers test for that before they build the condition.
std::string JoinIDs(const std::vector<int32_t>& IDs) {
  std::string s;
  for (int32_t n : IDs) s += (s.empty() ? "" : ",") + std::to_string(n);
  return s;
}

// Collects all ids before it returns, so the query is closed by the time a caller starts writing.
// NULL ids are left out.
std::vector<int32_t> ReadIDs(TDM& Dm, const std::string& sSql) {
  std::vector<int32_t> v;
  TSqlStatement Q(Dm.dbLocal, sSql);
  while (Q.Step())
    if (!Q.IsNull(0)) v.push_back(Q.ColumnInt(0));
  return v;
}

// Counts over all trajectories that share this FORG_ID, from nFrom onwards and including that day.
// There is no end date, so hours after a stop count as well.
int32_t HoursSinceCount(TDM& Dm, int32_t nFrom, int32_t nOrgProdID) {
  return Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM UREN WHERE FDATUM >= %d AND FPROD IN (SELECT FID FROM PRODUCTEN "
                              "WHERE FORG_ID = %d)",
                              nFrom, nOrgProdID));
}

std::string DateText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// A start or stop names one date and a changed start names the old and the new one. The remaining
// actions get the action text alone.
std::string RemarkText(TStartStopAction A, int32_t nOrgStart, int32_t nSetDate) {
  const std::string sAction = StartStopActionText[A];
  if (A == ssaStart || A == ssaStop) return Format("%s %s", sAction, DateText(nSetDate));
  if (A == ssaChgStart) return Format("%s van %s naar %s", sAction, DateText(nOrgStart), DateText(nSetDate));
  return sAction;
}

// Withdrawing a start whose claims were all rejected: those claim messages must
// go first. False when the user declines; the ids to delete land in ClaimMsgs.
bool CheckWithdrawStart(TDM& Dm, const TStartStopData& D, IStartStopDialogs& Dialogs,
                        std::vector<int32_t>& ClaimMsgs) {
  // Holds the first obstacle found. The checks run from hours, through claims that are approved or
  // unanswered, to rejected claims, and the refusal itself is raised in one place at the end.
  std::string sBlock;
  if (HoursSinceCount(Dm, D.nStart, D.nOrgProdID) > 0) {
    sBlock = "Er zijn al uren geregistreerd tijdens deze periode.";
  } else if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS AP, MSG_PROD_303_LINE L WHERE AP.FPROD = "
                                  "%d AND AP.FSTART = %d AND AP.FID = L.FACT_PROD_PERIOD  AND (L.FRET IS NULL OR "
                                  "L.FDC_IS_OK = 1)",
                                  D.nOrgProdID, D.nStart)) > 0) {
    // A line without FRET has no answer yet and one with FDC_IS_OK = 1 is approved; either of them
    // keeps the period in place.
    sBlock = "Er bestaan al goedgekeurde of nog niet beantwoorde declaraties tijdens deze periode.";
  } else {
    // What is left at this point are lines that were answered and rejected.
    const std::vector<int32_t> Periods = ReadIDs(
        Dm, FormatUS("SELECT DISTINCT AP.FID FROM ACTIVE_PROD_PERIODS AP, MSG_PROD_303_LINE L WHERE AP.FPROD = %d AND "
                     "AP.FSTART = %d AND AP.FID = L.FACT_PROD_PERIOD  AND (L.FRET IS NOT NULL AND L.FDC_IS_OK = 0)",
                     D.nOrgProdID, D.nStart));
    if (!Periods.empty()) {
      // Claims are deleted as whole messages, so the step goes from the period's lines to the
      // messages that contain them.
      const std::vector<int32_t> Msgs = ReadIDs(
          Dm, "SELECT DISTINCT FMSG FROM MSG_PROD_303_LINE WHERE FACT_PROD_PERIOD IN (" + JoinIDs(Periods) + ")");
      if (!Msgs.empty()) {
        // Looks at all lines of those messages, also those of other periods. If a message holds a
        // rejected line for this period and an approved line for another, deleting it would lose
        // the approved one, so the action is blocked.
        if (Dm.DbGetInt("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE (FRET IS NULL OR FDC_IS_OK = 1) AND FMSG IN (" +
                        JoinIDs(Msgs) + ")") > 0) {
          sBlock = "Er bestaan al declaraties tijdens deze periode die niet verwijderd mogen worden.";
        } else {
          if (!Dialogs.ConfirmCancelDefault(Format(
                  "Deze actie is aleen mogelijk als de %d bijbehorende, volledig afgekeurde, declaratie(s) worden "
                  "VERWIJDERD. De gebruikte declaratienummers komen dan te vervallen en worden niet meer "
                  "herbruikt.\r\rTovenlark kan dit automatisch uitvoeren.\rWilt u hiermee doorgaan?",
                  static_cast<int>(Msgs.size()))))
            return false;
          // Only the ids are handed back. The deleting happens later, inside the transaction of
          // ConfirmStartStop, so that it is undone together with the rest.
          ClaimMsgs = Msgs;
        }
      }
    }
  }
  // Refuse throws, so the true below is reached only when nothing stands in the way.
  if (!sBlock.empty())
    Refuse(sBlock + "\r" + "Verwijderen is niet meer toegestaan.\r\r" + "Kies evt. één van de volgende opties:\r" +
           " - Startbericht opnieuw sturen vanuit berichtenscherm,\r   indien niet ontvangen door gemeente.\r" +
           " - Startdatum wijzigen.\r" + " - Na stopbericht een nieuw startbericht sturen.");
  return true;
}

}  // namespace

// Reads the data of the trajectory, its client and its latest period into one structure, on which
// the choices and the later checks are based. It is a snapshot: load it again after an action has
// changed the period.
TStartStopData LoadStartStop(TDM& Dm, int32_t nOrgProdID) {
  TStartStopData D;
  D.nOrgProdID = nOrgProdID;
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT P.FFIN, P.FISPGB, P.FSTAD, P.FORG_CAT, P.FORG_CODE, P.FBSN, C.FGEBOORTEDATUM, C.FGESLACHT, "
                    "C.FACHTERNAAM, C.FVOORVOEGSEL, C.FVOORLETTERS, P.FBES_NR, P.FTWS_NR, P.FTWS_INGANGSDATUM, "
                    "P.FTWS_EINDDATUM, P.FVOLUME, P.FEENHEID, P.FFREQUENTIE FROM PRODUCTEN P, CLIENTEN C "
                    "WHERE P.FID = :P1 AND P.FBSN = C.FBSN");
    Q.BindInt(1, nOrgProdID);
    // The query joins the client, so a trajectory whose FBSN has no client row fails here too.
    ZqAssert(Q.Step(), "Product not found");
    D.nFin = ColInt(Q, 0);
    D.bIsPgb = ColInt(Q, 1) > 0;
    D.nStad = ColInt(Q, 2);
    D.nOrgCategorie = ColInt(Q, 3);
    D.sOrgCode = ColStr(Q, 4);
    D.nBSN = ColInt(Q, 5);
    D.nGeboorte = ColInt(Q, 6);
    D.nGeslacht = ColInt(Q, 7);
    D.sAchternaam = ColStr(Q, 8);
    D.sVoorvoegsel = ColStr(Q, 9);
    D.sVoorletters = ColStr(Q, 10);
    D.nBesNr = ColInt(Q, 11);
    D.nTwsNr = ColInt(Q, 12);
    D.nTwsIngangsdatum = ColInt(Q, 13);
    D.nTwsEinddatum = ColInt(Q, 14);
    D.nVol = ColInt(Q, 15);
    D.nEenh = ColInt(Q, 16);
    D.nFrq = ColInt(Q, 17);
  }
  // Of several periods the one with the highest FSTOP is taken. The other functions treat nStart 0
  // as having no period.
  Dm.DbGet2IntDef(FormatUS("SELECT FSTART, FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTOP IN  (SELECT "
                           "MAX(FSTOP) FROM ACTIVE_PROD_PERIODS   WHERE FPROD = %d)",
                           nOrgProdID, nOrgProdID),
                  D.nStart, D.nStop, assAllowNullFields, 0, 0);
  // An open period is stored with a special end date. Turning that into 0 lets the other functions
  // test nStop > 0 for "stopped".
  if (D.nStop == ZQ_OPEN_END_DATE) D.nStop = 0;
  // Must follow the reading of the period, because the hours are counted from its start date.
  D.bHasHours = HoursSinceCount(Dm, D.nStart, nOrgProdID) > 0;
  return D;
}

// Derives the choices from the latest period. Without a period only a start is offered. A running
// one can be stopped, moved or withdrawn, and a stopped one can be followed by a new start,
// reopened or withdrawn completely.
TStartStopChoices StartStopChoices(const TStartStopData& D) {
  TStartStopChoices C;
  // The empty choice comes first, and ConfirmStartStop refuses it when it is still selected.
  C.Actions.push_back(ssaNone);
  if (D.nStart == 0 || (D.nStart > 0 && D.nStop > 0)) C.Actions.push_back(ssaStart);
  if (D.nStart > 0 && D.nStop == 0) {
    C.Actions.push_back(ssaStop);
    C.Actions.push_back(ssaChgStart);
    // Registered hours take away the withdrawal of the start; the note is switched on in its
    // place.
    if (D.bHasHours)
      C.bShowHasHoursNote = true;
    else
      C.Actions.push_back(ssaDelStart);
  }
  if (D.nStop > 0) {
    C.Actions.push_back(ssaDelStop);
    // The same rule for a stopped period: reopening stays possible, removing the whole period does
    // not.
    if (D.bHasHours)
      C.bShowHasHoursNote = true;
    else
      C.Actions.push_back(ssaDelStartStop);
  }
  return C;
}

TVecozoLists StartStopReasonList(TStartStopAction Action, int32_t nFin) {
  // Withdrawing a start takes its reason from the list of end reasons, just as a stop does.
  const bool bEnd = Action == ssaStop || Action == ssaDelStart || Action == ssaDelStartStop;
  // A start and a withdrawn stop have no reason list. They leave before the check on nFin, so that
  // value does not matter for them.
  if (!bEnd && Action != ssaChgStart) return vlNone;
  ZqAssert(nFin >= 0 && nFin <= 2, Format("StartStop reasons for unknown financing (%d)", nFin));
  // Financing 1 uses the JZ lists, 0 and 2 share the WMO lists.
  if (bEnd) return nFin == 1 ? vlJZ588_RedenEind : vlWMO588_RedenEind;
  return nFin == 1 ? vlJZ002_ReasonChg : vlWMO002_ReasonChg;
}

int32_t StartStopMsgType(TStartStopAction Action) {
  // A stop and its withdrawal are 307. Everything else is 305, including the withdrawal of start
  // and stop together.
  return Action == ssaStop || Action == ssaDelStop ? 307 : 305;
}

std::string DaysAgoText(int32_t nDate, int32_t nToday) {
  // Positive is past, negative is future. With today as day 100, day 97 gives "3 Dagen geleden"
  // and day 102 gives "Over 2 dagen".
  const int32_t d = nToday - nDate;
  if (d == 0) return "Vandaag";
  if (d == 1) return "Gisteren";
  if (d == -1) return "Morgen";
  if (d > 1) return Format("%d Dagen geleden", d);
  return Format("Over %d dagen", -d);
}

// Exactly five days ago does not count yet: with today as day 100, day 95 gives false and day 94
// gives true.
bool FiveDayNoteVisible(int32_t nDate, int32_t nToday) { return nDate < nToday - 5; }

int32_t StepWantedDate(int32_t nDate, int nStep, int32_t nToday) {
  const int32_t n = nDate + nStep;
  // A step that would end after today is dropped, not shortened. From day 98 with today as day
  // 100, a step of 7 stays at 98.
  return n > nToday ? nDate : n;
}

// Changes the period row that belongs to the action. A row is found by trajectory and original
// start date, so nOrgStart must be the date as stored, not the new one. It opens no transaction,
// so the caller has to provide one if more must succeed together.
void SetStartStop(TDM& Dm, int32_t nProdID, int32_t nSetDate, int32_t nOrgStart, TStartStopAction Action) {
  switch (Action) {
    case ssaStart:
      // FSTOP is not named here, so a new period gets the default of the table.
      Dm.DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (%d, %d, %d)",
                            GetNewActProdPeriodID(), nProdID, nSetDate));
      break;
    case ssaStop:
      Dm.DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = %d AND FSTART = %d", nSetDate,
                            nProdID, nOrgStart));
      break;
    case ssaChgStart:
      // The WHERE needs the old start, since the new one is not in the table yet.
      Dm.DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTART = %d WHERE FPROD = %d AND FSTART = %d", nSetDate,
                            nProdID, nOrgStart));
      break;
    case ssaDelStart:
    case ssaDelStartStop:
      // Both withdrawals remove the whole row. They differ in the action that ConfirmStartStop
      // records with the notice.
      Dm.DbExecSQL(
          FormatUS("DELETE FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTART = %d", nProdID, nOrgStart));
      break;
    case ssaDelStop:
      // Reopening writes the special open end date and not 0; LoadStartStop turns it into 0 again
      // when reading.
      Dm.DbExecSQL(FormatUS("UPDATE ACTIVE_PROD_PERIODS SET FSTOP = %d WHERE FPROD = %d AND FSTART = %d",
                            ZQ_OPEN_END_DATE, nProdID, nOrgStart));
      break;
    default:
      // The empty choice ends up here as well, so callers have to rule it out first.
      ZqAssert(false, "Set StartStop called with unknown action");
  }
}

void AddMsgProdForOrgID(TDM& Dm, int32_t nMsgID, int32_t nOrgProdID) {
  // The notice is linked to each trajectory of the group, not just to the one that carries the
  // period.
  for (int32_t nProd : ReadIDs(Dm, FormatUS("SELECT FID FROM PRODUCTEN WHERE FORG_ID = %d", nOrgProdID)))
    Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, %d)", nMsgID, nProd,
                          MVS_SENT));
}

void DeleteClaimMessages(TDM& Dm, const std::vector<int32_t>& MsgIDs) {
  // For most actions there are no claims to delete, and the caller passes its list without testing
  // it.
  if (MsgIDs.empty()) return;
  const std::string sIn = "(" + JoinIDs(MsgIDs) + ")";
  // A nested transaction lets this run inside the one of ConfirmStartStop and still succeed or
  // fail as a unit.
  TSqlTransaction Tx = Dm.StartNestedTransaction("SP_DEL_CLAIMS");
  // The claim row keeps pointing at a message of its own (NULL when none is left).
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = (SELECT MAX(H.FMSG) FROM MSG_HDR_303 H WHERE H.FDC = DC.FID AND H.FMSG "
               "NOT IN " + sIn + ") WHERE FLAST_MSG IN " + sIn);
  // The rows that refer to a message by FMSG are removed first, and its header goes last. A claim
  // with messages 5 and 9 of which 9 is deleted points at 5 by now.
  for (const char* sTable : {"MSG_PROD_303_LINE", "MSG_HDR_303", "MSG_CLIENT", "MSG_PROD", "MSG_XML", "MSG_RESEND"})
    Dm.DbExecSQL(std::string("DELETE FROM ") + sTable + " WHERE FMSG IN " + sIn);
  Dm.DbExecSQL("DELETE FROM MSG_HDR WHERE FID IN " + sIn);
  // Ends the nested level only; a rollback of the surrounding transaction still brings the claims
  // back.
  Tx.Commit();
  LogFmt(llInfo, "Deleting rejected claim messages %s", JoinIDs(MsgIDs));
}

// Runs in three stages: checks that write nothing, one transaction for all changes, and sending
// after the commit. A failed check throws instead of returning an outcome. ssoFailed has two
// meanings: before the commit everything was undone, after it the notice is stored but was not
// sent. The dialog text tells the user which of the two applies.
TStartStopOutcome ConfirmStartStop(TDM& Dm, const TStartStopData& D, const TStartStopInput& In,
                                   IStartStopDialogs& Dialogs) {
  const TStartStopAction A = In.Action;
  const bool bUsesMsg = UsesMsgExchange(D.nFin, D.bIsPgb, D.nStad);
  std::string sReason = In.sReason;
  const bool bDelete = IsDeleteAction(A);
  // A reason that was given is kept, and an empty but visible reason is left for the check below.
  if (bDelete && !In.bReasonVisible && sReason.empty()) sReason = REASON_WITHDRAWN;
  // A withdrawal repeats the date it withdraws; the hidden date edit holds no choice.
  int32_t nSetDate = In.nSetDate;
  if (A == ssaDelStart || A == ssaDelStartStop) nSetDate = D.nStart;
  if (A == ssaDelStop) nSetDate = D.nStop;
  const int32_t nMsgType = StartStopMsgType(A);
  const int32_t nToday = ZqToday();

  // Relies on the order of the enum, with ssaNone before the real actions and ssaDelStartStop as
  // the last of them.
  if (A <= ssaNone || A > ssaDelStartStop) Refuse("Specificeer eerst nog het type melding dat u wilt versturen!");
  // A reason is demanded only where a message is exchanged and the user could choose one.
  if (sReason.empty() && In.bReasonVisible && bUsesMsg)
    Refuse("Specificeer eerst nog de reden voor deze wijziging!");
  // The checks against the assignment skip withdrawals, as these repeat a stored date and choose
  // no new one.
  if (!bDelete && nSetDate <= 0) Refuse("Vul eerst nog de gewenste start/stopdatum in!");
  if (!bDelete && nSetDate < D.nTwsIngangsdatum)
    Refuse("De gewenste start/stopdatum mag niet voor de startdatum van de toewijzing liggen!");
  // An open-ended assignment sets no upper limit. A start or stop on the last day itself is
  // allowed.
  if (!bDelete && D.nTwsEinddatum != ZQ_OPEN_END_DATE && nSetDate > D.nTwsEinddatum)
    Refuse("De gewenste start/stopdatum mag niet na de einddatum van de toewijzing liggen!");
  if (nSetDate > nToday) Refuse("De gewenste start/stopdatum mag niet in de toekomst liggen!");
  if (bUsesMsg) MsgRecipientCode(Dm, D.nStad, nMsgType);  // before anything is stored

  std::vector<int32_t> ClaimMsgs;
  if (A == ssaStart) {
    const int32_t nPrevStop =
        Dm.DbGetIntDef(FormatUS("SELECT MAX(FSTOP) FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d", D.nOrgProdID), 0);
    // The new start must be later than the last stop; the same day is refused too. Without an
    // earlier period the value is 0 and does not hinder.
    if (nPrevStop >= nSetDate) Refuse(Format("De startdatum moet na de vorige stopdatum (%s) liggen.", DateText(nPrevStop)));
    int32_t nFirst = 0, nLast = 0;
    // Concerns only a restart after a known stop. The refusal points to withdrawing the stop,
    // which reopens the old period instead of adding a new one.
    if (D.nStart > 0 && D.nStop > 0 && nSetDate > D.nStop && WholeMonthsRange(D.nStop, nSetDate, nFirst, nLast) < 40)
      Refuse(Format("Stoppen en vervolgens weer starten binnen dezelfde maand is niet toegestaan.\rKies in plaats "
                    "daarvan voor '%s'.",
                    StartStopActionText[ssaDelStop]));
  } else if (A == ssaChgStart) {
    if (nSetDate == D.nStart) Refuse("De startdatum is nog niet gewijzigd.");
    // Moving the start later must not leave hours outside the period. From day 100 to day 105,
    // hours on days 100 to 104 block the change and hours on day 105 do not.
    if (nSetDate > D.nStart &&
        Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM UREN WHERE FDATUM >= %d AND FDATUM < %d AND FPROD IN (SELECT FID "
                             "FROM PRODUCTEN WHERE FORG_ID = %d)",
                             D.nStart, nSetDate, D.nOrgProdID)) > 0)
      Refuse("Er zijn al uren geregistreerd vóór de nieuwe startdatum!");
    // Moving the start earlier must not run into a previous period. If that one ended on day 95, a
    // new start on day 95 is refused and day 96 is accepted.
    if (nSetDate < D.nStart &&
        Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d AND FSTART < %d AND FSTOP >= "
                             "%d",
                             D.nOrgProdID, D.nStart, nSetDate)) > 0)
      Refuse("De nieuwe startdatum mag niet binnen een vorige actieve periode liggen!");
  } else if (A == ssaStop) {
    // Stopping on the start date itself is allowed.
    if (nSetDate < D.nStart) Refuse("De stopdatum mag niet voor de eerder bepaalde startdatum liggen!");
    // Hours on the stop date are accepted, since the last day still belongs to the period.
    if (Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM UREN WHERE FDATUM > %d AND FPROD IN (SELECT FID FROM PRODUCTEN "
                             "WHERE FORG_ID = %d)",
                             nSetDate, D.nOrgProdID)) > 0)
      Refuse("Er zijn al uren geregistreerd na deze stopdatum!");
  } else if (A == ssaDelStart || A == ssaDelStartStop) {
    // False means that the user declined to delete the rejected claims. Obstacles do not come back
    // here, they are raised as refusals.
    if (!CheckWithdrawStart(Dm, D, Dialogs, ClaimMsgs)) return ssoCancelled;
  }

  // A refused BEGIN (the write guard) goes to the caller unhandled.
  int32_t nMsgID = 0;
  // Declared outside the block because the document is built within the transaction but sent after
  // it.
  TMsg3057 Msg;
  bool bTravels = false;
  {
    TSqlTransaction Tx = Dm.StartTransaction();
    try {
      // The claims must go before the period, as their lines refer to the period row that the next
      // step may delete.
      DeleteClaimMessages(Dm, ClaimMsgs);
      // D.nStart finds the row and nSetDate is the new value, which for a withdrawn start is that
      // same date.
      SetStartStop(Dm, D.nOrgProdID, nSetDate, D.nStart, A);
      nMsgID = GetNewMsgID();
      const std::string sUUID = CreateGuidStr();
      const std::string sMsgID = std::to_string(nMsgID);
      // The notice uses its own number, written as text, as its identification.
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FUUID) VALUES (%d, %d, :P1, "
                            "%d, %d, :P2)",
                            nMsgID, nMsgType, nToday, D.nStad),
                   {sMsgID, sUUID});
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR_3057 (FMSG, FORG_START, FSET_DATE, FACTIE, FREASON_CODE) VALUES "
                            "(%d, %d, %d, %d, :P1)",
                            nMsgID, D.nStart, nSetDate, static_cast<int>(A)),
                   {sReason});
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (%d, %d, :P1)", nMsgID, D.nBSN),
                   {RemarkText(A, D.nStart, nSetDate)});
      AddMsgProdForOrgID(Dm, nMsgID, D.nOrgProdID);
      // Withdrawing what the municipality never received has nothing to tell it.
      bTravels = bUsesMsg && (!bDelete || WithdrawnNoticeStands(Dm, nMsgID));
      if (bTravels) {
        Msg = BuildXML3057(Dm, nMsgID, false);
      } else {
        // Nothing travels: the notice counts as answered at once.
        Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = %d, FRET = :P2 WHERE FID = %d", nToday, nMsgID),
                     {RET_NO_REMARK});
        Dm.DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = :P2", {RET_NO_REMARK, sMsgID});
        // Header, client and trajectory rows are all brought to the answered state, so that none
        // of them keeps waiting for a reply.
        Dm.DbExecSQL(FormatUS("UPDATE MSG_PROD SET FVW_STATE = %d WHERE FMSG = %d", MVS_ANSWERED, nMsgID));
      }
      Tx.Commit();
    } catch (const std::exception& E) {
      // A fault of the database: nothing was sent, its own notice; the transaction rolls back on leaving.
      if (const auto* pSql = dynamic_cast<const ESqliteError*>(&E); pSql && pSql->IsStoreFaultText()) {
        // A database fault is passed on to the caller, while other failures are shown here and end
        // as ssoFailed.
        LogFmt(llWarning, "Bericht %d met MsgID %d NOT stored (%s)", nMsgType, nMsgID, pSql->Detail());
        throw;
      }
      LogFmt(llWarning, "Bericht %d met MsgID %d Send-FAILED (%s)", nMsgType, nMsgID, E.what());
      // Rolled back before the dialog opens, so the transaction is not held while the user reads
      // the message.
      Tx.Rollback();
      LogFmt(llWarning, "MsgID %d ROLLED-BACK in DB", nMsgID);
      Dialogs.DisplaySoapException(E.what());
      return ssoFailed;
    }
  }
  LogFmt(llInfo, "Bericht %d met MsgID %d stored in DB", nMsgType, nMsgID);
  // Without a message the action is complete with the commit.
  if (!bTravels) return ssoStored;

  // Stored: a failure from here on leaves the notice as sent and waiting, to be
  // sent again from the message history.
  const std::string sStoredHint =
      "\r\rDe melding is wel opgeslagen en kan opnieuw verstuurd worden vanuit het berichtenscherm.";
  try {
    const bool bSent = SaveAndSoap3057(Dm, Msg);
    // False has two causes. With sending switched off, the notice waiting in the Outbox is the
    // normal result and counts as stored. With sending switched on, it means that the receipt was
    // not confirmed.
    if (!bSent && !Dm.ChkStUseSoap()) {
      // As a claim tells it: stored, and waiting in the Outbox.
      if (const std::string sNotice = MsgOutboxNotice(Dm, Msg.nMsgType, Msg.nMsgID); !sNotice.empty())
        Dialogs.ShowInformation(sNotice);
      return ssoStored;
    }
    if (!bSent) {
      Dialogs.ShowWarning("Bericht kon niet verstuurd worden: Vecozo heeft de ontvangst niet bevestigd." +
                          sStoredHint);
      return ssoFailed;
    }
  } catch (const std::exception& E) {
    if (const auto* pSql = dynamic_cast<const ESqliteError*>(&E); pSql && pSql->IsStoreFaultText()) {
      // Unlike a database fault inside the transaction, this one is not thrown on: the change is
      // already committed, and the user has to hear that the notice exists and can be sent again.
      LogFmt(llWarning, "Bericht %d met MsgID %d NOT sent, database fault (%s)", nMsgType, nMsgID, pSql->Detail());
      Dialogs.ShowWarning(pSql->TextWith(
          "De melding is wel opgeslagen en kan opnieuw verstuurd worden vanuit het berichtenscherm."));
      return ssoFailed;
    }
    LogFmt(llWarning, "Bericht %d met MsgID %d Send-FAILED (%s)", nMsgType, nMsgID, E.what());
    // When the answer was lost, the other side may have received the notice. This gets its own
    // outcome, and the text leaves out the hint about sending again, which might deliver the
    // notice twice.
    if (ZqAnswerLost(E)) {
      Dialogs.ShowWarning(MaybeReceivedText(E.what()) + "\r\rDe melding is opgeslagen.");
      return ssoMaybeSent;
    }
    Dialogs.DisplaySoapException(E.what() + sStoredHint);
    return ssoFailed;
  }
  return ssoStored;
}

// An empty text means that care may start. The approval is tested before the tariff, so when both
// are missing only the approval is reported.
std::string StartStopNotAllowedText(TProduct& Product) {
  if (!Product.IsToegewezenOfNietNodig())
    return "De gemeente heeft de aanvraag voor dit zorgtraject nog niet goedgekeurd!\rStart zorg nog niet toegestaan.";
  if (Product.GetLinkedContractCnt() <= 0)
    return "Er is nog geen tarief gekoppeld aan dit zorgtraject!\rStart zorg nog niet toegestaan.";
  return {};
}
