#pragma once
// The message history of one care trajectory: the rows of GrdMsMain with their type and
// details texts, the memo of a selected row, the view-state marks and the resend of an
// unchanged start, stop or 315 notice. No Qt here; the screen draws the grid data.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/ZqGridCore.h"
#include "database/DataModule_Texts.h"

class TDM;
class TProduct;

// Columns of GrdMsMain; the hidden ones carry the ids and the sort keys.
enum TMsMainCol : int {
  ColMsState = 0,
  ColMsDate = 1,
  ColMsDateReply = 2,
  ColMsType = 3,
  ColMsDetails = 4,
  ColMsMsgID = 5,
  ColMsProdID = 6,
  ColMsStateSort = 7,
  ColMsDateSort = 8,
  ColMsDateReplySort = 9,
};
constexpr int MS_MAIN_LAST_VISIBLE_COL = ColMsDetails;

struct TMsGridColumnDef {
  const char* sName;
  const char* sHeader;
  double dWidth;
  int32_t nTag;  // 1: takes the width left over
};
extern const TMsGridColumnDef MsMainColumns[10];
// GrdMsDetails: element names (indented) and values.
extern const TMsGridColumnDef MsDetailsColumns[2];

// One message line of the trajectory.
struct TMsgHistRow {
  int32_t nMsgID = 0;
  int32_t nProdID = 0;
  int32_t nState = 0;
  int32_t nDatum = 0;
  int32_t nDatumReply = 0;
  int32_t nMsgType = 0;
  int32_t nFin = 0;
  std::string sType;
  std::string sDetails;
  // As stored: the message (or its reply) waits to be sent, or its delivery's answer was lost.
  bool bNotSent = false, bMaybeSent = false;
};
// The state image of a row: a sent message that did not go shows so, whatever the Outbox holds.
std::string MsgHistStateImg(const TMsgHistRow& R);

// "client     debtor      product     beschikking n".
std::string MsgHistoryHeaderText(const TProduct& P);
// "Bericht op dd-mm-yyyy opnieuw verstuurd!".
std::string MsgResendPartText(int32_t nDate);
// The text that only some message types have (allocation remarks, claim answer, request state).
std::string MsgTypeSpecificText(TDM& Dm, int32_t nMsgID, int32_t nProdID, int32_t nMsgType, int32_t nTwsNr);
// The messages of trajectory nProdID that have a client row for its client, newest first.
std::vector<TMsgHistRow> LoadMsgHistoryRows(TDM& Dm, int32_t nProdID);

// An outgoing message that has not surely reached VECOZO, once per trajectory of it: its file
// waits in the Outbox, or its claim file is owed or not accepted yet (not sent); or a delivery
// stopped before VECOZO's answer was stored (maybe sent). The one reading of that state for
// the message history and the trajectory list.
struct TMsgSending {
  int32_t nMsgID = 0, nProdID = 0, nMsgType = 0;
  bool bMaybeSent = false;  // false: not sent
};
// nProdID 0: of every trajectory.
std::vector<TMsgSending> ReadMsgSending(TDM& Dm, int32_t nProdID);

// Told after OK while sending through VECOZO is off (a start or stop, a request, a request for
// a change); %s is the file's name.
inline constexpr const char* MSG_NOT_SENT_SOAP_OFF =
    "Het bericht is opgeslagen, maar is NIET verzonden: versturen via Vecozo staat uit in de instellingen.\r\rHet "
    "bestand \"%s\" wacht in de Outbox. Lever het zelf aan bij Vecozo, of zet versturen via Vecozo aan in de "
    "instellingen en verstuur het daarna opnieuw vanuit het berichtenscherm.";
// The notice after OK for the outgoing message nMsgID of type nMsgType just stored: the text
// above with its file while sending through VECOZO is off and the file waits in the Outbox;
// empty otherwise (it went, or it did not go for a reason told elsewhere).
std::string MsgOutboxNotice(TDM& Dm, int32_t nMsgType, int32_t nMsgID);
// Sets the row count and every cell; keeps the selection when that row still exists.
void FillMsgHistoryGrid(TZqGridData& Grd, const std::vector<TMsgHistRow>& Rows);

// The memo of a selected row: each details part on its own line (CR LF) and, for a change
// request, the state of its request lines.
std::string MsgDetailsMemoText(TDM& Dm, const std::string& sDetails, const std::string& sTypeText, int32_t nMsgID);
// "Huidige status:" and one line per changed or new request line; empty without lines.
std::string Request317LinesText(TDM& Dm, int32_t nMsgID);

// The state a followed-up message returns to.
TMsgViewState NaturalViewState(TDM& Dm, int32_t nMsgID);
// "Gezien" (bGezien) or "Opvolgen" over every row of the grid, stored in one transaction;
// the state cells of the changed rows are rewritten after the commit. Answers how many changed.
int ChangeMsgViewStates(TDM& Dm, TZqGridData& Grd, bool bGezien);

// ---- Resend ----
struct TMsgResendInfo {
  std::string sRet;
  int32_t nMsgType = 0;
  int32_t nDatumReply = 0;
  int32_t nFin = 0;
  bool bMaybeSent = false;  // its last delivery went out and VECOZO's answer was lost
  bool bWaiting = false;    // it never went: its file waits to be sent as it was written
};
TMsgResendInfo ReadMsgResendInfo(TDM& Dm, int32_t nMsgID);
// Raises the refusal as an information notice when the message may not be sent again.
void CheckMsgResendAllowed(TDM& Dm, int32_t nMsgID, const TMsgResendInfo& Info);
std::string MsgResendConfirmText(const TMsgResendInfo& Info);

struct TMsgResendHooks {
  // The start/stop notice writer (305/307): builds, saves and delivers the stored notice and
  // answers the file's path. Unset: start and stop notices cannot be sent again.
  std::function<std::string(int32_t nMsgID, bool bResend)> WriteToXML3057_AndSoap;
  // Unset: the stored 315 request's own writer.
  std::function<std::string(int32_t nMsgID, bool& bPushed)> ResendXML315_AndSoap;
  // Shows a failed resend's reason (the VECOZO client's notice). Unset: only logged.
  std::function<void(const std::string& sMsg, bool bIsSend)> DisplaySoapException;
};
enum TMsgResendResult : int {
  mrFailed = 0,     // rolled back, the new file removed, the reason shown
  mrSent = 1,       // stored and accepted (or nothing to deliver)
  mrMaybeSent = 2,  // stored and sent whole, VECOZO's answer lost (*psAnswerLost: the reason)
  mrWaitingSent = 3,   // a message that never went: its kept file accepted by VECOZO
  mrWaitingReady = 4,  // the same with sending off: its file stands in the Outbox
};
// Gives the message a new conversation id, records the resend and writes and delivers the
// document again, all in one transaction. On a failure before the message went out, or a
// refusal, everything is rolled back, the new file is removed and the reason shown. A
// delivery whose answer was lost is kept with its new id, record and file. A fault of the
// database's store (busy, full, read-only ...) is no failed delivery: it is raised as it is,
// after the same undoing.
TMsgResendResult ResendStoredMessage(TDM& Dm, int32_t nMsgID, int32_t nMsgType, const TMsgResendHooks& Hooks,
                                     std::string* psAnswerLost = nullptr);
