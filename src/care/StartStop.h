#pragma once
// Start and stop of care for a linked trajectory group: what may be reported,
// the checks on the wanted date against the allocation, the registered hours and
// the claims already sent, and the storing of the notice with the change of the
// group's active care periods. No Qt here; the dialog (care/ui/StartStopFrm.h)
// and the trajectory list call this.
#include <cstdint>
#include <string>
#include <vector>

#include "components/VecozoLists.h"
#include "database/ZorgClasses.h"

class TDM;
class TProduct;

// Help context of a refusal (shown as a warning).
inline constexpr int START_STOP_REFUSAL_HELP = 100;

// The group as the dialog works on it (dates are day numbers).
struct TStartStopData {
  int32_t nOrgProdID = 0;
  int32_t nFin = 0;
  bool bIsPgb = false;
  int32_t nStad = 0;
  int32_t nOrgCategorie = 0;
  std::string sOrgCode;
  int32_t nBSN = 0, nGeboorte = 0, nGeslacht = 0;
  std::string sAchternaam, sVoorvoegsel, sVoorletters;
  int32_t nBesNr = 0, nTwsNr = 0;
  int32_t nTwsIngangsdatum = 0, nTwsEinddatum = 0;
  int32_t nVol = 0, nEenh = 0, nFrq = 0;
  // The latest active period; 0 when none, a stop of 0 is "not stopped".
  int32_t nStart = 0, nStop = 0;
  // Hours registered on or after nStart in the group.
  bool bHasHours = false;
};

// Reads the group's first trajectory, its client and its latest active period.
// Raises "Product not found" when the trajectory or its client is missing.
TStartStopData LoadStartStop(TDM& Dm, int32_t nOrgProdID);

// The actions the current state allows, ssaNone first, and whether the note on
// registered hours replaces the withdraw-start items.
struct TStartStopChoices {
  std::vector<TStartStopAction> Actions;
  bool bShowHasHoursNote = false;
};
TStartStopChoices StartStopChoices(const TStartStopData& D);

// The reason list of an action (vlNone: no reason asked). Raises for an unknown financing.
TVecozoLists StartStopReasonList(TStartStopAction Action, int32_t nFin);
// 305 or 307.
int32_t StartStopMsgType(TStartStopAction Action);

// "Vandaag", "Gisteren", "Morgen", "%d Dagen geleden" or "Over %d dagen".
std::string DaysAgoText(int32_t nDate, int32_t nToday);
// Shown when the wanted date lies more than five days back.
bool FiveDayNoteVisible(int32_t nDate, int32_t nToday);
// The wanted date one step (+1 or -1) on, never past today.
int32_t StepWantedDate(int32_t nDate, int nStep, int32_t nToday);

// What the storing needs of the user and the screen.
class IStartStopDialogs {
 public:
  virtual ~IStartStopDialogs() = default;
  // A question with OK and Cancel, Cancel the default; True for OK.
  virtual bool ConfirmCancelDefault(const std::string& sMsg) = 0;
  // The notice could not be stored or delivered; sDetail is the reason.
  virtual void DisplaySoapException(const std::string& sDetail) = 0;
  // A warning with the single button OK.
  virtual void ShowWarning(const std::string& sMsg) = 0;
  // An information with the single button OK.
  virtual void ShowInformation(const std::string& sMsg) = 0;
};

// What the user chose in the dialog.
struct TStartStopInput {
  TStartStopAction Action = ssaNone;
  int32_t nSetDate = 0;
  std::string sReason;          // the selected reason code, '' for none
  bool bReasonVisible = false;  // a reason list was offered
};

// What became of a confirmed action.
enum TStartStopOutcome : int {
  ssoCancelled = 0,  // the user declined a question; nothing written, the dialog stays
  ssoStored = 1,     // stored (and delivered when that applies)
  ssoFailed = 2,     // stored nothing or not delivered; the error has been shown
  ssoMaybeSent = 3,  // stored and sent, VECOZO's answer lost: it may have arrived; told
};

// The checks of OK in their order; a refusal raises EZqError with help context
// START_STOP_REFUSAL_HELP and writes nothing. Then stores everything in one
// transaction and, once committed, writes and delivers the notice.
TStartStopOutcome ConfirmStartStop(TDM& Dm, const TStartStopData& D, const TStartStopInput& In,
                                   IStartStopDialogs& Dialogs);

// The change of the latest active period for one action.
void SetStartStop(TDM& Dm, int32_t nProdID, int32_t nSetDate, int32_t nOrgStart, TStartStopAction Action);
// Links notice nMsgID to every trajectory of the group.
void AddMsgProdForOrgID(TDM& Dm, int32_t nMsgID, int32_t nOrgProdID);
// Removes whole claim messages with everything that refers to them; a claim row
// whose last message goes then points at its latest remaining one.
void DeleteClaimMessages(TDM& Dm, const std::vector<int32_t>& MsgIDs);

// Why the trajectory may not be started or stopped yet; '' when it may.
std::string StartStopNotAllowedText(TProduct& Product);
