#pragma once
// Shared enumerations of the data module and the small free routines that turn
// stored values into the texts and image indexes the screens show. None of them
// touches the database.
#include <cstdint>
#include <string>

#include "platform/base/ZqNotice.h"

// How a claim row is claimed; stored per debtor in GEMEENTEN.FDECLARE_TYPE.
enum TDeclareType : int { dctPdfInvoice = 0, dctDeclareMsg = 1, dctInvoiceMsg = 2 };

// View state of one message of a trajectory (MSG_PROD.FVW_STATE).
enum TMsgViewState : int {
  mvsNewReceived = 0,
  mvsNewSent = 1,
  mvsReplyRcv = 2,
  mvsRead = 3,
  mvsFollowUp = 4,
  mvsReply302Sent = 5,
  mvsArchived = 6,
};

// State of a change request (MSG_HDR_317.FSTATUS).
enum TState317 : int {
  st317Verstuurd = 0,
  st317GemeenteOntv = 1,
  st317InOnderzoek = 2,
  st317SomeOK = 3,
  st317AllOK = 4,
  st317Afgewezen = 5,
};

// Answer to one line of a change request (MSG_PROD_317_LINE.FANTWOORD).
enum TAntw317Line : int { antwNone = 0, antwNoChange = 1, antwOK = 2, antwNotOK = 3 };

// Kind of one line of a change request (MSG_PROD_317_LINE.FCHG_TYPE).
enum TChgType317 : int { ctOngewijzigd = 0, ctTeWijzigen = 1, ctNieuw = 2 };

// Edit state of a line on the change-request screen.
enum TChangeState : int { chgOriginal = 0, chgChanged = 1, chgNew = 2 };

// What the data module needs of the main window. The shell implements it; with
// none plugged in the main window does not exist (yet).
class IDmShell {
 public:
  virtual ~IDmShell() = default;
  // The status bar's progress value; the implementation redraws the bar itself.
  virtual void SetStatusProgress(int32_t nValue) = 0;
  // The window's notices.
  virtual IZqDialogs& Notices() = 0;
};

class TDM;

// WMO or JW care in kind for a municipality.
bool UsesMsgExchange(int32_t nFin, bool bIsPgb, int32_t nDebiteur);
// The four-digit municipality code a message of nMsgType to debtor nStad goes to. A code
// the code list does not know is refused (help context 100, naming the debtor and the
// code): VECOZO cannot deliver such a message, so none is made, stored or placed.
std::string MsgRecipientCode(TDM& Dm, int32_t nStad, int32_t nMsgType);
// Display name (bSortName false) or sort name of a client; code 0 is "Onbekend".
std::string FormatClientnaam(const std::string& sVoornaam, const std::string& sVoorletters,
                             const std::string& sVoorvoegsel, const std::string& sAchternaam,
                             const std::string& sVoorvoegsel2, const std::string& sAchternaam2, int32_t nNaamgebruik,
                             bool bSortName);
std::string PeriodFromToText(int32_t nStart, int32_t nStop);
// nStop 0 means no end; nStart below 1 is never in range.
bool IsDateInRange(int32_t nDate, int32_t nStart, int32_t nStop);
std::string MsgViewStateToImgIdx(TMsgViewState State);
// The whole stored number counts: a value outside the states (256 too) has no glyph, "99".
std::string MsgViewStateToImgIdx(int32_t nState);
void AddToRemarks(std::string& sRemarks, const std::string& sNew, const std::string& sLabel);
std::string ChangeStateToText(TChangeState ChgSt, const std::string& sText0, const std::string& sText1,
                              const std::string& sText2);
int32_t ChangeStateToImgIdx(TChangeState ChgSt, int32_t nIdx0, int32_t nIdx1, int32_t nIdx2);
TChangeState ImgIdxToChangeState(int32_t nImgIdx, int32_t nIdx0, int32_t nIdx1, int32_t nIdx2);
std::string State317ToText(TState317 State);
