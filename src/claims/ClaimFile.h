#pragma once
// The life of a claim message's 323 file, in one place. Its CLAIM_FILE row tells how far it
// got: owed (stored, its file not placed yet), written (waiting in the Outbox), being sent
// (handed to VECOZO, the answer not stored), accepted, or closed (answered by hand before
// it was sent: it never goes). Its files are "~X.part" while it is written and X in the
// Outbox once placed; the program working on either holds a lock on it, the others leave
// a locked file alone. Withdrawing, answering by hand, sending and completing a claim ask
// here what its state allows, and change the state only by these transitions, each of
// which names the state it starts from: a claim another program moved on meanwhile, or
// withdrew, is never changed on an old view.
#include <cstdint>
#include <string>

#include "platform/os/ZqOsFiles.h"

class TDM;

// What a claim's file allows, as read under its locks.
enum class TClaimFileStage {
  csNone,       // no 323 file belongs to it: an invoice, a withdrawn claim
  csInUse,      // another program writes or sends it right now
  csNotSent,    // owed, or waiting in the Outbox: never handed to VECOZO
  csMaybeSent,  // a delivery stopped before VECOZO's answer was stored
  csAccepted,   // VECOZO has it
  csClosed,     // answered by hand before it was sent
};

// The claim's files as they stand, each one there locked by this program while it lives.
class TClaimFileHold {
 public:
  static TClaimFileHold Take(TDM& Dm, int32_t nMsgID);
  TClaimFileStage Stage() const;
  int32_t MsgID() const { return m_nMsgID; }
  // The CLAIM_FILE state of the 323 at the take; -1 without its row.
  int State() const { return m_nState; }
  // The claim's number, for the questions.
  const std::string& Number() const { return m_sNumber; }
  // Removes the files it holds (a withdrawn claim); into the Outbox's archive (a claim
  // answered by hand, kept as it was never sent).
  void RemoveFiles();
  void ArchiveFiles(TDM& Dm);

 private:
  int32_t m_nMsgID = 0;
  int m_nState = -1;
  std::string m_sNumber, m_sFile, m_sPart;
  bool m_bInUse = false;
  TZqFileLock m_FileLock, m_PartLock;
};

// The Outbox file of a stored claim message, named by its stored date, financing, number
// and GUID; raises when the message is gone. Its temporary name while it is written.
std::string ClaimFileOf(TDM& Dm, int32_t nMsgID);
std::string ClaimPartNameOf(const std::string& sFile);

// The CLAIM_FILE state of the claim's 323; -1 without its row.
int ClaimFileStateOf(TDM& Dm, int32_t nMsgID);

// The transitions; each answers whether it applied, i.e. the claim was still in the state
// it starts from.
// Owed -> written: its file was placed by this program (which holds it).
bool MarkClaimFileWritten(TDM& Dm, int32_t nMsgID);
// Written (or owed with its file placed, held by this program: a stop or a failure came
// between the placing and its state) -> being sent, committed before it goes. Being sent
// again is the user's choice after a stopped delivery.
bool MarkClaimFileSending(TDM& Dm, int32_t nMsgID);
// Being sent -> accepted, or back to written when VECOZO refused it or could not be reached.
bool MarkClaimFileSent(TDM& Dm, int32_t nMsgID, bool bAccepted);
// Inside the caller's write transaction: the claim is still in nState; its row goes (a
// withdrawal) or it is closed (an answer by hand). False: it moved on, change nothing.
bool DropClaimFile(TDM& Dm, int32_t nMsgID, int nState);
bool CloseClaimFile(TDM& Dm, int32_t nMsgID, int nState);
