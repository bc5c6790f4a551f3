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
  // Removes the files it holds (a withdrawn claim); into the Outbox archive (a claim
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

// "yyyy-mm-dd WMO323 <number> CID-{guid}.xml" with the number's unsafe characters left out.
std::string ClaimOutboxFileName(int32_t nDate, int32_t nFin, const std::string& sNumber, const std::string& sGuid);
// The GUID of a claim file's name ("... 323 ... CID-{guid}.xml"), empty for any other
// name; *pbTemporary tells the declaration's temporary form "~<name>.part".
std::string GuidOfClaimFile(const std::string& sName, bool* pbTemporary = nullptr);
// The Outbox file of a claim message, found by its GUID; empty when there is none.
std::string ClaimOutboxFile(TDM& Dm, int32_t nMsgID);

// The Outbox file of a stored claim message, named by its stored date, financing, number
// and GUID; raises when the message is gone. Its temporary name while it is written.
std::string ClaimFileOf(TDM& Dm, int32_t nMsgID);
std::string ClaimPartNameOf(const std::string& sFile);

// The CLAIM_FILE state of the claim's 323; -1 without its row or without its message (a
// program older than this unit withdraws a claim and leaves the row).
int ClaimFileStateOf(TDM& Dm, int32_t nMsgID);

// What a screen showed of a claim's file: csNotSent ("Niet verzonden!"), csMaybeSent
// ("Mogelijk al verzonden") or csAccepted (sent, or a claim that never had a file of its own).
TClaimFileStage ShownClaimFileStage(bool bUndelivered, bool bMaybeSent);

// What another program changed in a claim since a screen showed it.
enum class TClaimChange { ccNone, ccWithdrawn, ccAnswered, ccSent, ccMovedOn };

namespace ClaimChangeTexts {
inline constexpr const char* kWithdrawn =
    "Deze declaratie is intussen verwijderd door een ander programma; de lijst is bijgewerkt.";
inline constexpr const char* kAnswered =
    "Deze declaratie is intussen beantwoord door een ander programma; de lijst is bijgewerkt.";
inline constexpr const char* kSent =
    "Deze declaratie is intussen verstuurd door een ander programma; de lijst is bijgewerkt.";
inline constexpr const char* kMovedOn =
    "Deze declaratie is intussen gewijzigd door een ander programma; de lijst is bijgewerkt.";
}  // namespace ClaimChangeTexts

// The stored claim against what the screen showed: its message exists, no line has an
// answer (the municipality's or one by hand), it has no booking number and its file is in
// the stage shown. An action judges it inside its write transaction; before, only to ask
// nothing in vain.
TClaimChange ClaimChangeSince(TDM& Dm, int32_t nMsgID, TClaimFileStage Shown);
// What the user reads about a change; empty for ccNone.
const char* ClaimChangeText(TClaimChange Change);

// The transitions; each answers whether it applied, i.e. the claim was still in the state
// it starts from and its message is still stored.
// Owed -> written: its file was placed by this program (which holds it).
bool MarkClaimFileWritten(TDM& Dm, int32_t nMsgID);
// Written (or owed with its file placed, held by this program: a stop or a failure came
// between the placing and its state) -> being sent, committed before it goes. Being sent
// again is the user's choice after a stopped delivery. nFrom: the state the caller judged.
bool MarkClaimFileSending(TDM& Dm, int32_t nMsgID, int nFrom);
// Being sent -> accepted, or back to written when VECOZO refused it or could not be reached.
// nFrom: the state its delivery was marked from. One that was being sent before (a delivery
// stopped before VECOZO's answer was stored) stays being sent on a failure: VECOZO may have
// that earlier delivery, and only VECOZO's answer says otherwise.
bool MarkClaimFileSent(TDM& Dm, int32_t nMsgID, bool bAccepted, int nFrom);
// Inside the caller's write transaction: the claim is still in nState; its row goes (a
// withdrawal) or it is closed (an answer by hand). False: it moved on, change nothing.
bool DropClaimFile(TDM& Dm, int32_t nMsgID, int nState);
bool CloseClaimFile(TDM& Dm, int32_t nMsgID, int nState);
