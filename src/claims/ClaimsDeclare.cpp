// Declaring a claim row. The order keeps a claim from being lost or sent twice:
// every row, the numbers and the record of the owed file are made in one
// transaction, and the 323 is written from the stored rows under a temporary name
// before its commit; only after the commit is the file renamed into the Outbox and
// delivered. A stopped run leaves either a rolled-back claim, whose temporary file
// the next run removes, or a committed one whose file the next run completes.
// VECOZO's acceptance is stored before the file goes to the archive.
// Two workstations may work on one administration: a claim file in progress is locked by
// its writer until placed, a claim file being delivered by its sender, and the others
// leave a locked file alone. A claim is marked as being sent before its delivery, so a
// stop before VECOZO's answer is stored is asked about before the claim goes again.
#include "claims/ClaimsDeclare.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <set>
#include <vector>

#include "claims/ClaimFile.h"
#include "claims/ClaimLineWriter.h"
#include "claims/ClaimsGrid.h"
#include "claims/Hours.h"
#include "claims/InvoicePrint.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "database/DataModule.h"
#include "database/DmClaimHistory.h"
#include "database/DataModule_Texts.h"
#include "database/DbSchema.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Prestatie.h"
#include "messages/JW323_v32.h"
#include "messages/WMO323_v32.h"
#include "platform/net/ZqHttp.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMsgType323 = 323;
constexpr int32_t kFirstDayOf2021 = 44197;
constexpr int32_t kEenheidEuro = 83;
// CLAIM_FILE: what a claim message owes, and how far it got.

std::string IntStr(int64_t n) { return std::to_string(n); }

bool ContainsTariefWord(const std::string& s) { return LowerAscii(s).find("tarief") != std::string::npos; }

// The claim's document in the standard of its financing.
struct TClaimDoc {
  std::optional<WMO323_v32::IXMLRoot> Wmo;
  std::optional<JW323_v32::IXMLRoot> Jw;
  std::shared_ptr<TZqXmlOutDocument> Doc() const { return Wmo ? Wmo->GetXMLDoc() : Jw->GetXMLDoc(); }
};

template <class TRoot>
void FillHeaderAndDeclaratie(const TRoot& Root, const char* sCode, int32_t nAgb, int32_t nStad, int32_t nMsgID,
                             int32_t nDate, const std::string& sNumber, int32_t nPerFirst, int32_t nPerLast) {
  auto H = Root.GetHeader();
  H.SetBerichtCode(sCode);
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(IntStr(nAgb));
  H.SetOntvanger(VecozoIntToCode(nStad, vlGemeenten));
  H.GetBerichtIdentificatie().SetIdentificatie(IntStr(nMsgID));
  H.GetBerichtIdentificatie().SetDagtekening(nDate);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");
  auto D = Root.GetDeclaratie();
  D.SetDeclaratieNummer(sNumber);
  D.GetDeclaratiePeriode().SetBegindatum(nPerFirst);
  D.GetDeclaratiePeriode().SetEinddatum(nPerLast);
  D.SetDeclaratieDagtekening(nDate);
  // Touched now so that it stands before Clienten; the real total follows.
  D.GetTotaalIngediendBedrag().SetTotaalBedrag(12345);
  D.GetTotaalIngediendBedrag().SetDebetCredit("D");
}

template <class TRoot>
void SetTotal(const TRoot& Root, int64_t nSum) {
  const int32_t n = CheckedCents32(nSum);
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(n < 0 ? -n : n);
  Root.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit(DebetCreditStr(n));
}

// Asks the invoice date until one is accepted; raises on Cancel.
int32_t AskInvoiceDate(IDeclareHost& Host, int32_t nToday) {
  for (;;) {
    std::string s = ZqDateToStr(nToday, dfDMY);
    if (!Host.InputQueryValue("Huidige factuurdatum accepteren of aanpassen", "Specificeer de factuurdatum", s))
      RaiseZq("Facturatie geannuleerd.", HC_INFORMATION);
    s = TrimLowChars(s);
    int32_t nDate = 0;
    if (!ZqStrToDate(s, dfDMY, nDate, 70)) {
      Host.Roles().ShowMessage(dkWarning, "Voer een geldige datum in (dd-mm-yyyy)");
      continue;
    }
    if (nDate != nToday &&
        !Host.Roles().AskOkCancel(dkConfirmation,
                          Format("De aangepaste datum '%s' zal worden gebruikt als factuurdatum.\r\rWilt u deze "
                                 "factuur nu aanmaken?",
                                 ZqDateToStr(nDate, dfDMY)),
                          true))
      continue;
    return nDate;
  }
}

// Takes back a committed claim whose file could not be put into the Outbox.
void RemoveStoredClaim(TDM& Dm, int32_t nMsgID, int32_t nDcID, int32_t nPrevLastMsg) {
  const TSqlParams P{IntStr(nMsgID)};
  TSqlTransaction Tx = Dm.StartTransaction();
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = CASE WHEN :P1 = '0' THEN NULL ELSE CAST(:P1 AS INTEGER) END WHERE FID = :P2",
               {IntStr(nPrevLastMsg), IntStr(nDcID)});
  for (const char* sSql : {"DELETE FROM MSG_PROD WHERE FMSG = :P1", "DELETE FROM MSG_PROD_303_LINE WHERE FMSG = :P1",
                           "DELETE FROM MSG_CLIENT WHERE FMSG = :P1", "DELETE FROM MSG_HDR_303 WHERE FMSG = :P1",
                           "DELETE FROM CLAIM_FILE WHERE FMSG = :P1",
                           "DELETE FROM MSG_HDR WHERE FID = :P1"})
    Dm.DbExecSQL(sSql, P);
  Tx.Commit();
}

void RemoveFileQuietly(const std::string& sFile) {
  if (sFile.empty()) return;
  std::error_code ec;
  fs::remove(sFile, ec);
}

// Hands the file to VECOZO; the reason of a failure, empty when confirmed. bAnswerLost:
// the claim went out whole and VECOZO's answer was lost, so VECOZO may have it.
std::string Deliver(TDM& Dm, const std::string& sFile, int32_t nStad, int32_t nFin, int32_t nMsgID,
                    const std::string& sGuid, bool& bAnswerLost) {
  bAnswerLost = false;
  try {
    if (Dm.SoapPush(sFile, nStad, nFin, kMsgType323, IntStr(nMsgID), sGuid, sGuid, sGuid)) return {};
    return "Vecozo heeft de ontvangst van het bericht niet bevestigd.";
  } catch (const std::exception& E) {
    bAnswerLost = ZqAnswerLost(E);
    LogFmt(llError, "323 M%d stored, delivery failed%s: %s", nMsgID,
           std::string(bAnswerLost ? " after it went out" : ""), std::string(E.what()));
    return E.what();
  }
}

template <class TClient>
void AddPrestatie(const TClient& Client, int32_t nTwsNr, int32_t nCat, const std::string& sCode, int32_t nLineRef,
                  int32_t nPrevRef, int32_t nStart, int32_t nStop, int32_t nEenheid, int32_t nVol, int32_t nTarief_ct,
                  int32_t nTotal_ct) {
  auto P = Client.GetPrestaties().Add();
  P.GetProductReferentie().SetReferentieNummer(IntStr(nLineRef));
  if (nTotal_ct < 0) P.GetProductReferentie().SetVorigReferentieNummer(IntStr(nPrevRef));
  P.SetToewijzingNummer(nTwsNr);
  P.SetProductCategorie(VecozoIntToCode(nCat, vlALL_ProdCat));
  P.SetProductCode(sCode);
  P.GetProductPeriode().SetBegindatum(nStart);
  P.GetProductPeriode().SetEinddatum(nStop);
  P.SetGeleverdVolume(nVol < 0 ? -nVol : nVol);
  P.SetEenheid(VecozoIntToCode(nEenheid, vlWJ756_Eh_Full));
  // A claim in euros has no tariff per unit.
  if (nEenheid != kEenheidEuro) P.SetProductTarief(nTarief_ct);
  P.GetIngediendBedrag().SetBedrag(nTotal_ct < 0 ? -nTotal_ct : nTotal_ct);
  P.GetIngediendBedrag().SetDebetCredit(DebetCreditStr(nTotal_ct));
}

std::string FileNameOnly(const std::string& sFile) { return fs::path(sFile).filename().string(); }

// A claim file in progress: its temporary file, this program's while the lock is held.
struct TClaimPart {
  std::string sPart;
  TZqFileLock Lock;
};

// Writes the document under its temporary name, locked from before it has that name; a
// failure names the file the user knows. Not held when a temporary file of the claim
// stands there already (another program's, or one a stopped run left). AfterRead: the
// stored claim is read, its file not begun.
TClaimPart WriteClaimPart(TDM& Dm, int32_t nMsgID, const std::string& sFile,
                          const std::function<void()>& AfterRead = {}) {
  TClaimPart Part{ClaimPartNameOf(sFile), {}};
  try {
    const std::string sText = ClaimDocumentText(Dm, nMsgID);
    if (AfterRead) AfterRead();
    ZqWriteAs(sFile, [&] { Part.Lock = ZqWriteFileNewLocked(Part.sPart, sText, 0600); });
  } catch (const std::exception& E) {
    LogFmt(llError, "323 M%d not written: %s", nMsgID, std::string(E.what()));
    // The program's own texts (the cause of a failed write and a fault of the database among
    // them) are Dutch already; the engine's other words are not.
    const auto* pSql = dynamic_cast<const ESqliteError*>(&E);
    if (dynamic_cast<const EZqError*>(&E) && (!pSql || pSql->IsStoreFaultText())) throw;
    RaiseZq(Format("Het declaratiebestand \"%s\" kon niet in de Outbox geschreven worden.", FileNameOnly(sFile)));
  }
  return Part;
}

// A placed claim file: the lock on it, handed on from the temporary file without a gap, or
// not held (another program holds it). bGone: the claim no longer owes its file (withdrawn
// or answered by hand meanwhile); the file placed for it is removed again.
struct TPlaced {
  TZqFileLock Lock;
  bool bGone = false;
};

// The temporary file, held by Part.Lock, takes its final name; from then on the claim waits
// for delivery. A final file already there is the claim's own, written from the same rows.
TPlaced PlaceClaimFile(TDM& Dm, int32_t nMsgID, TClaimPart& Part, const std::string& sFile,
                       IDeclareHost* pHost = nullptr) {
  TPlaced Placed;
  const int nErr = ZqMoveDurable(Part.sPart, sFile, false);
  std::error_code ec;
  if (nErr == EEXIST && fs::is_regular_file(fs::symlink_status(sFile, ec))) {
    LogFmt(llWarning, "323 M%d: its Outbox file was there already", nMsgID);
    RemoveFileQuietly(Part.sPart);
    Part.Lock.Release();
    Placed.Lock = TZqFileLock::TryLock(sFile);
  } else if (nErr != 0) {
    LogFmt(llError, "323 M%d: Outbox file not placed", nMsgID);
    ZqRaiseWriteFailure(sFile, nErr, std::generic_category().message(nErr));
  } else {
    // The lock is on the file, not on its name.
    Placed.Lock = std::move(Part.Lock);
  }
  if (pHost) pHost->StepReached(TDeclareStep::dpRenamed);
  if (!MarkClaimFileWritten(Dm, nMsgID)) {
    const int nState = ClaimFileStateOf(Dm, nMsgID);
    if (nState == -1 || nState == CLAIM_FILE_CLOSED) {
      LogFmt(llWarning, "323 M%d was withdrawn or answered while its file was written: the file is removed", nMsgID);
      if (Placed.Lock.Held()) RemoveFileQuietly(sFile);
      Placed.Lock.Release();
      Placed.bGone = true;
      return Placed;
    }
  }
  LogFmt(llInfo, "323 M%d stored and written: %s", nMsgID, sFile);
  return Placed;
}

int32_t ClaimOfGuid(TDM& Dm, const std::string& sGuid) {
  return Dm.DbGetIntFmtDef("SELECT FID FROM MSG_HDR WHERE FUUID = :P1 AND FMSG_TYPE = :P2",
                           {sGuid, IntStr(kMsgType323)}, 0);
}

std::string ClaimNumberOf(TDM& Dm, int32_t nMsgID) {
  return Dm.DbGetStrFmtDef("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(nMsgID)}, "");
}

enum class TDelivery {
  dlAccepted, dlAcceptedElsewhere, dlFailed, dlAnswerLost, dlInUse, dlCancelled, dlNotToBeSent, dlChanged
};

// Delivers a placed claim file while holding its lock (Lock, or taken here), marked as
// being sent (committed) before it goes. A mark found from an earlier run means that run
// stopped before VECOZO's answer was stored: the user decides whether it goes again.
// Shown: the stage the user saw; another since is told (Change), nothing goes.
// sFailure: the reason of a failure.
TDelivery DeliverClaimFile(TDM& Dm, IDeclareHost& Host, int32_t nMsgID, const std::string& sFile, TZqFileLock Lock,
                           TClaimFileStage Shown, TClaimChange& Change, std::string& sFailure) {
  if (!Lock.Held()) Lock = TZqFileLock::TryLock(sFile);
  const int nState = ClaimFileStateOf(Dm, nMsgID);
  if (nState == CLAIM_FILE_ACCEPTED) return TDelivery::dlAccepted;
  if (nState == -1 || nState == CLAIM_FILE_CLOSED) return TDelivery::dlNotToBeSent;
  if (!Lock.Held()) {
    std::error_code ec;
    if (fs::exists(sFile, ec)) return TDelivery::dlInUse;
    // Its sender may have archived it just now.
    if (ClaimFileStateOf(Dm, nMsgID) == CLAIM_FILE_ACCEPTED) return TDelivery::dlAcceptedElsewhere;
    sFailure = DeclareTexts::kFileGone;
    return TDelivery::dlFailed;
  }
  Change = ClaimChangeSince(Dm, nMsgID, Shown);
  if (Change != TClaimChange::ccNone) return TDelivery::dlChanged;
  if (nState == CLAIM_FILE_SENDING) {
    if (!Host.Roles().AskOkCancel(dkWarning, Format(DeclareTexts::kMaybeSentAsk, ClaimNumberOf(Dm, nMsgID)), false))
      return TDelivery::dlCancelled;
    LogFmt(llWarning, "323 M%d may have been delivered before: sent again on request", nMsgID);
  }
  if (nState == CLAIM_FILE_OWED) LogFmt(llWarning, "323 M%d: placed before its state was stored", nMsgID);
  // From the state the question was about: one that moved on meanwhile does not go.
  if (!MarkClaimFileSending(Dm, nMsgID, nState)) {
    const int nNow = ClaimFileStateOf(Dm, nMsgID);
    if (nNow == CLAIM_FILE_ACCEPTED) return TDelivery::dlAccepted;
    if (nNow == -1 || nNow == CLAIM_FILE_CLOSED) return TDelivery::dlNotToBeSent;
    Change = TClaimChange::ccMovedOn;
    return TDelivery::dlChanged;
  }
  int32_t nStad = 0, nFin = 0;
  Dm.DbGet2IntFmtDef("SELECT M.FSTAD, D.FFIN FROM MSG_HDR M, MSG_HDR_303 M3, DC D WHERE M.FID = :P1 AND M3.FMSG = "
                     "M.FID AND D.FID = M3.FDC",
                     {IntStr(nMsgID)}, nStad, nFin, assAllowNullFieldsAndNoRecords, 0, 0);
  const std::string sGuid = Dm.DbGetStrFmtDef("SELECT FUUID FROM MSG_HDR WHERE FID = :P1", {IntStr(nMsgID)}, "");
  bool bAnswerLost = false;
  sFailure = Deliver(Dm, sFile, nStad, nFin, nMsgID, sGuid, bAnswerLost);
  // It stays being sent: only VECOZO's answer could tell whether it arrived.
  if (bAnswerLost) return TDelivery::dlAnswerLost;
  // A refusal or a failure before the claim went out is known not to have arrived (an
  // earlier delivery may have); a confirmation stands even when the sender could not store it.
  MarkClaimFileSent(Dm, nMsgID, sFailure.empty(), nState);
  return sFailure.empty() ? TDelivery::dlAccepted : TDelivery::dlFailed;
}

void PrintClaimInvoice(TDM& Dm, IDeclareHost& Host, int32_t nMsgID) {
  Host.PrintInvoice(nMsgID);
  Dm.DbExecSQL("UPDATE CLAIM_FILE SET FSTATE = :P1 WHERE FMSG = :P2 AND FKIND = :P3",
               {IntStr(CLAIM_FILE_WRITTEN), IntStr(nMsgID), IntStr(CLAIM_FILE_PDF)});
}

void ArchiveOrReactivate(TDM& Dm, IDeclareHost& Host, TDcGridRow& Row) {
  TDeclareState NewState = dsOld;
  if (Row.State == dsOld) {
    NewState = RecalcDcMsgState(Dm, Row.nMsgID);
  } else {
    const int32_t nToegekend = Dm.DbGetIntFmtDef(
        "SELECT COALESCE(FDC_TOEGEKEND, 0) FROM MSG_HDR_303 WHERE FMSG = :P1", {IntStr(Row.nMsgID)}, 0);
    Dm.DbExecSQL("UPDATE MSG_HDR_303 SET FDC_STATE = :P1, FDC_BETAALD = :P2 WHERE FMSG = :P3",
                 {IntStr(dsOld), IntStr(nToegekend), IntStr(Row.nMsgID)});
  }
  // The amounts come back from the row's own texts, as shown.
  auto Cents = [&](int nCol) { return RoundHalfAwayFromZero(StrToFloatExDef(Row.Cell(nCol), 0) * 100); };
  const int64_t nNew = Cents(ColDcNew_VAL), nIngediend = Cents(ColDcIngediend_VAL),
                nToegekend = Cents(ColDcToegekend_VAL);
  Row.State = NewState;
  Row.Cells[ColDcState_LKPVAL] = DeclareStateText(NewState, Row.nStad, Row.nFin, Row.bPgb, Row.nPeriodID,
                                                  Row.bIsMonth, csValid, nNew, nIngediend, nToegekend);
  if (NewState == dsOld)
    Host.Roles().ShowFeedback("Betaling verwerken...", "Factuur gemarkeerd als betaald", 100);
  else
    Host.Roles().ShowFeedback("Betaling terugdraaien...", "Declaratie weer getoond als nog niet betaald", 100);
}

}  // namespace

void IDeclareHost::PrintInvoice(int32_t nMsgID) {
  if (DM == nullptr) RaiseZq("PrintInvoice: geen administratie geopend");
  constexpr const char* kPrinting = "Factuur genereren...";
  IZqJobHost& R = Roles();
  R.ShowStep(kPrinting, 0, 2);
  std::string sFile;
  try {
    // A long invoice shows its pages drawn as the second half of the steps.
    sFile = PrintInvoicePdf(*DM, nMsgID, InvoiceSenderFromSettings(*DM), [&R] { R.ShowStep(kPrinting, 1, 2); },
                            [&R](int nDone, int nTotal) { R.ShowStep(kPrinting, nTotal + nDone, 2 * nTotal); });
  } catch (...) {
    R.ClearStatus();
    throw;
  }
  R.ShowFeedback(kPrinting, "Factuur is aangemaakt", 100);
  R.OpenFile(sFile);
}

TDcActionResult BtDcDeclareRowClick(TDM& Dm, IDeclareHost& Host, TDcGridRow* pRow) {
  if (Host.ShowWarningWhenNotAllowed(DeclareTexts::kActionPhrase, RIGHTS_WRITE)) return TDcActionResult::arNothing;
  Host.Roles().ClearStatus();
  if (!pRow) RaiseZq(DeclareTexts::kSelectFirst, HC_WARNING);
  if (ContainsTariefWord(pRow->Cell(ColDcState_LKPVAL)))
    RaiseZq("Er is niet voor alle zorgtrajecten in deze declaratie een tarief beschikbaar. Deze regel kan niet "
            "gedeclareerd, gefactureerd of gearchiveerd worden!\r\rBekijk de details van de zorgtrajecten en kies "
            "daar welk tarief gebruikt moet worden per periode. Alternatief kunt u evt. alle tijdregistratie ongedaan "
            "maken om deze declaratieregel regel te verwijderen.",
            HC_WARNING);
  switch (pRow->State) {
    case dsToDeclare:
      LogAssert(pRow->nMsgID == 0, "nMsgID MOET 0 zijn bij dsToDeclare");
      return DeclareClaimRow(Dm, Host, *pRow) != 0 ? TDcActionResult::arDeclared : TDcActionResult::arReload;
    case dsDeclared:
      if (pRow->bUndelivered) {
        bool bChanged = false;
        const bool bSent = DeliverClaimAgain(Dm, Host, pRow->nMsgID,
                                             ShownClaimFileStage(pRow->bUndelivered, pRow->bMaybeSent), &bChanged);
        if (bChanged) return TDcActionResult::arReload;
        if (bSent) {
          pRow->bUndelivered = false;
          // The stored claimed amount, as a reload shows it: a credit-only claim reads "Gecrediteerd".
          const int64_t nIngediend = Dm.DbGetIntFmtDef("SELECT FDC_INGEDIEND FROM MSG_HDR_303 WHERE FMSG = :P1",
                                                       {IntStr(pRow->nMsgID)}, 0);
          pRow->Cells[ColDcState_LKPVAL] = DeclareStateText(dsDeclared, pRow->nStad, pRow->nFin, pRow->bPgb,
                                                            pRow->nPeriodID, pRow->bIsMonth, csValid, 0, nIngediend, 0);
        }
        return TDcActionResult::arRowChanged;
      }
      RaiseZq(DeclareTexts::kWaitsForAnswer, HC_INFORMATION);
    case dsAllBad:
    case dsSomeOK:
    case dsToPay:
    case dsOld:
      ArchiveOrReactivate(Dm, Host, *pRow);
      return TDcActionResult::arRowChanged;
    default:
      LogFmt(llException, "dsUnknown in BtDcDeclareRowClick");
      return TDcActionResult::arNothing;
  }
}

namespace {

// A declaration that stores nothing because the row does not stand as listed, or has no
// line to claim; its text is told and the grid reloads.
struct TRowNotDeclared {
  const char* sText;
};

// Null while the row's claim row still stands as the screen listed it. Message ids only
// grow, so a newer latest claim is another program's declaration.
const char* ChangedSinceListed(TDM& Dm, const TDcGridRow& Row) {
  const TDcLastClaim Now = LastClaimOf(Dm, Row.nDcID);
  if (Now == Row.Listed) return nullptr;
  LogFmt(llWarning, "DC %d changed since listed: row %d, last claim M%d (%d '%s'), listed M%d (%d '%s')", Row.nDcID,
         Now.bRow ? 1 : 0, Now.nMsgID, Now.nReplyDate, Now.sRet, Row.Listed.nMsgID, Row.Listed.nReplyDate,
         Row.Listed.sRet);
  if (!Now.bRow) return DeclareTexts::kNothingToDeclare;
  return Now.nMsgID > Row.Listed.nMsgID ? DeclareTexts::kDeclaredElsewhere : DeclareTexts::kRowChangedElsewhere;
}

// What the checks decided about a declaration.
struct TClaimPlan {
  bool bMinutes = false, bIsInvoice = false, bSendMsg = false, bUseVAT = false;
  int32_t nDate = 0, nPerFirst = 0, nPerLast = 0;
};

// The steps of a declaration in the status line, in percent of its bar: begun, its lines read,
// checked, each line and trajectory stored, its document written, committed, placed in the
// Outbox. A row of a large office has thousands of lines: no stretch of it goes without a step.
constexpr const char* kDeclaring = "Declaratie verwerken...";
constexpr int kPctRead = 12, kPctChecked = 25, kPctLines = 42, kPctStored = 46, kPctWritten = 49,
              kPctCommitted = 50, kPctPlaced = 75;
class TDeclareSteps {
 public:
  explicit TDeclareSteps(IDeclareHost& Host) : m_Host(Host) {}
  void At(int nPct) const { m_Host.Roles().ShowStep(kDeclaring, nPct, 100); }
  // Item nDone of nTotal of the stretch from nFrom to nTo percent.
  void Within(int nFrom, int nTo, size_t nDone, size_t nTotal) const {
    At(nFrom + (nTotal > 0 ? static_cast<int>(static_cast<size_t>(nTo - nFrom) * nDone / nTotal) : 0));
  }

 private:
  IDeclareHost& m_Host;
};

// The next number is free. Checked again under the declaration's write lock: read without
// it, a claim the other program commits between the reads makes a free number look used.
void CheckNextNumberFree(TDM& Dm, bool bIsInvoice) {
  if (bIsInvoice && !Dm.IsNextInvoiceNumberFree(0))
    RaiseZq("Het eerstvolgend factuurnummer gedefinieerd in de instellingen is al eerder gebruik!\r\rPas dit eerst "
            "aan en factureer daarna de ongefactureerde regels opnieuw.");
  if (!bIsInvoice && !Dm.IsNextDeclarationNumberFree(0))
    RaiseZq("Het eerstvolgend declaratienummer is al eerder gebruik!\r\rDit is zeer onverwacht. Neem contact op met "
            "Tovenlark om dit te verhelpen.");
}

// A claim message credits only lines the municipality received as claim lines (TR323): the
// line of an invoice, printed or sent as an invoice message before the debtor's way of
// claiming changed, is corrected on an invoice.
void RefuseCreditOfAnInvoice(TDM& Dm, const TNewClaim& Claim) {
  for (const TPrestatie* pDebet : Claim.Credits) {
    TSqlStatement Q(Dm.dbLocal, "SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = ?1 AND FIS_INVOICE <> 0");
    Q.BindInt(1, pDebet->Msg);
    if (!Q.Step()) continue;
    RaiseZq(Format(DeclareTexts::kCreditOfAnInvoice, pDebet->ClientNameDisplay, pDebet->CatAndCode,
                   ZqDateToStr(pDebet->StartDate, dfDMY), ZqDateToStr(pDebet->StopDate, dfDMY), Q.ColumnText(0)),
            HC_WARNING);
  }
}

// The checks of a to-declare row; nothing is written before they pass. Loads pl.
TClaimPlan CheckClaimRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row, TPrestatieList& pl, bool bMinutes,
                         const TDeclareSteps& Steps) {
  const int32_t nDcID = Row.nDcID;
  if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM MSG_HDR M, MSG_HDR_303 M3 WHERE M3.FDC = :P1 AND M.FID = M3.FMSG AND "
                     "M.FDATUM_REPLY = 0",
                     {IntStr(nDcID)}) > 0)
    RaiseZq(DeclareTexts::kUnanswered, HC_INFORMATION);
  const TDeclareType Type = Dm.UseDeclareType(Row.nStad, Row.nFin, Row.bPgb, Row.nPeriodID, Row.bIsMonth);
  const bool bBefore2021 = Dm.PeriodFirstDate_ofID(Row.bIsMonth, Row.nPeriodID) < kFirstDayOf2021;
  if (Type != dctPdfInvoice && !Row.bIsMonth && bBefore2021) RaiseZq(DeclareTexts::kFourWeeksBefore2021, HC_WARNING);
  pl.LoadFromDB(nDcID, false, bMinutes);
  Steps.At(kPctRead);
  pl.LogContent(Format("DeclareRow DC=%d plCnt=%d:", nDcID, pl.Count()));
  // Only lines without a message are claimed; the others are partners of credits.
  bool bAnyToClaim = false;
  for (int32_t i = 0; i < pl.Count() && !bAnyToClaim; ++i) bAnyToClaim = pl.Item(i).Msg == 0;
  if (!bAnyToClaim) throw TRowNotDeclared{DeclareTexts::kNothingToDeclare};
  // Every debit priced before anything is stored: a product period without one tariff for
  // all its hours is refused here, naming its trajectory.
  std::vector<TNewClaim> Claims;
  for (int32_t i = 0; i < pl.Count(); ++i)
    if (pl.Item(i).Msg == 0) Claims.push_back(pl.NewClaimOf(pl.Item(i)));
  if (Type == dctDeclareMsg)
    for (const TNewClaim& Claim : Claims) RefuseCreditOfAnInvoice(Dm, Claim);
  if (pl.HasPrestatieWithExactSameDebetCreditVolAndTarif()) {
    Log(llInfo, "pl.HasPrestatieWithExactSameDebetCreditVolAndTarif True");
    if (!Host.Roles().AskOkCancel(dkConfirmation,
                          "Deze declaratie bevat een prestatie waarvoor exact evenveel gecrediteerd als opnieuw "
                          "gedeclareerd wordt. Dit is meestal niet gewenst en duidt op het opnieuw indienen van een "
                          "afgewezen prestatie zonder de benodigde aanpassingen.\r\rWeet u zeker dat u deze "
                          "declaratie wilt indienen?",
                          false)) {
      Log(llInfo, "User-Skip Dc Row");
      RaiseZq("Verwerking declaratie geannuleerd", HC_INFORMATION);
    }
  }

  TClaimPlan Plan;
  Plan.bMinutes = bMinutes;
  Plan.bUseVAT = Host.UseVAT();
  if (bBefore2021)
    Dm.PeriodFirstLastDate_ofID(Row.bIsMonth, Row.nPeriodID, Plan.nPerFirst, Plan.nPerLast);
  else
    Dm.PeriodFirstLastDate_ofLastFinishedPeriod(Row.bIsMonth, Plan.nPerFirst, Plan.nPerLast);
  Plan.bIsInvoice = Type != dctDeclareMsg;
  Plan.bSendMsg = Type != dctPdfInvoice;
  if (Plan.bSendMsg) MsgRecipientCode(Dm, Row.nStad, 323);
  const int32_t nToday = ZqToday();
  Plan.nDate = Plan.bSendMsg ? nToday : AskInvoiceDate(Host, nToday);
  if (Plan.bSendMsg && Row.nFin != 0 && Row.nFin != 1)
    LogFmt(llException, "Declaratie met onbekende financiering (%d)", Row.nFin);
  return Plan;
}

// The claim lines still to claim, per client in the order of its first line: credits of
// changed earlier debits and the new debits. Answers the trajectories in the order of first use.
std::vector<int32_t> StoreClaimLines(TDM& Dm, const TDcGridRow& Row, TDeclareRowContext& Ctx,
                                     const TPrestatieList& pl, const TDeclareSteps& Steps) {
  const int32_t nDcID = Row.nDcID;
  const std::string sMsgID = IntStr(Ctx.MsgID);
  // Each line's client (its Tag) and its trajectory's data, read once per line.
  struct TProdData {
    bool bFound = false;
    int32_t nEenheid = 0, nTwsStart = 0, nTwsEnd = 0;
  };
  std::vector<TProdData> ProdData(static_cast<size_t>(pl.Count()));
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FBSN, FEENHEID, FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE "
                                "FID = ?1");
    for (int32_t i = 0; i < pl.Count(); ++i) {
      TPrestatie& L = pl.Item(i);
      Q.Reset();
      Q.BindInt(1, L.Prod);
      L.Tag = 0;
      if (!Q.Step()) continue;
      TProdData& D = ProdData[static_cast<size_t>(i)];
      D.bFound = true;
      L.Tag = Q.ColumnInt(0);
      D.nEenheid = Q.ColumnInt(1);
      D.nTwsStart = Q.IsNull(2) ? 0 : Q.ColumnInt(2);
      D.nTwsEnd = Q.IsNull(3) ? 0 : Q.ColumnInt(3);
    }
  }
  std::vector<int32_t> Prods;
  std::set<int32_t> DoneClients;
  size_t nStored = 0, nToStore = 0;
  for (int32_t i = 0; i < pl.Count(); ++i) nToStore += pl.Item(i).Msg == 0 ? 1 : 0;
  for (int32_t i = 0; i < pl.Count(); ++i) {
    const TPrestatie& First = pl.Item(i);
    if (First.Msg != 0 || !DoneClients.insert(First.Tag).second) continue;
    const int32_t nBsn = First.Tag;
    bool bClientStarted = false;
    for (int32_t j = i; j < pl.Count(); ++j) {
      TPrestatie& L = pl.Item(j);
      if (L.Msg != 0 || L.Tag != nBsn) continue;
      Steps.Within(kPctChecked, kPctLines, nStored++, nToStore);
      const std::string sProd = IntStr(L.Prod);
      if (std::find(Prods.begin(), Prods.end(), L.Prod) == Prods.end()) Prods.push_back(L.Prod);
      const TProdData& D = ProdData[static_cast<size_t>(j)];
      if (!D.bFound) LogFmt(llException, "Bug: DeclareRow product int details not found");
      if (Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = :P1", {IntStr(nBsn)}, 0) == 0)
        LogFmt(llException, "Bug: DeclareRow DC=%d, ProdID=%d BSN=%d zonder client", nDcID, L.Prod, nBsn);
      if (!bClientStarted) {
        bClientStarted = true;
        Dm.DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (:P1, :P2)", {sMsgID, IntStr(nBsn)});
      }
      Ctx.ProdID = L.Prod;
      Ctx.Line = &L;
      Ctx.TwsStart = D.nTwsStart;
      Ctx.TwsEnd = D.nTwsEnd;
      // The line claims the hours of every active period of its product period: the slices
      // together, and the hours in each of them.
      Ctx.SliceStart = Ctx.SliceStop = Ctx.HoursFirst = Ctx.HoursLast = 0;
      bool bFirstSlice = true;
      for (const int32_t nAP : pl.ActivePeriodsOf(L)) {
        int32_t nSliceStart = 0, nSliceStop = 0, nFirst = 0, nLast = 0;
        if (!Dm.GetActivePeriodSlice(nAP, Row.nPeriodID, Row.bIsMonth, nSliceStart, nSliceStop, L.RVolActual < 0))
          LogFmt(llException, "GetActivePeriodSlice false");
        Dm.DbGet2IntFmtDef("SELECT MIN(FDATUM), MAX(FDATUM) FROM UREN WHERE FDC = :P1 AND FPROD = :P2 AND FDATUM >= "
                           ":P3 AND FDATUM <= :P4",
                           {IntStr(nDcID), sProd, IntStr(nSliceStart), IntStr(nSliceStop)}, nFirst, nLast,
                           assAllowNullFieldsAndNoRecords, 0, 0);
        Ctx.SliceStart = bFirstSlice ? nSliceStart : std::min(Ctx.SliceStart, nSliceStart);
        Ctx.SliceStop = bFirstSlice ? nSliceStop : std::max(Ctx.SliceStop, nSliceStop);
        bFirstSlice = false;
        if (nFirst == 0 && nLast == 0) continue;
        Ctx.HoursFirst = Ctx.HoursFirst == 0 ? nFirst : std::min(Ctx.HoursFirst, nFirst);
        Ctx.HoursLast = std::max(Ctx.HoursLast, nLast);
      }
      if (Ctx.HoursFirst == 0 && Ctx.HoursLast == 0) {
        Ctx.HoursFirst = L.StartDate;
        Ctx.HoursLast = L.StopDate;
      }
      // The same lines the grid offered: credits at their debits' own figures, then the whole
      // volume at the line's tariff (a credit needs no tariff of its own).
      const TNewClaim Claim = pl.NewClaimOf(L);
      for (const TPrestatie* pPrev : Claim.Credits) {
        LogFmt(llInfo, "Prestatie_PrevDebet found (Ref=%d Msg=%d) credit RVol %f", pPrev->Ref, pPrev->Msg,
               pPrev->RVolDecl);
        WriteDcLine(Dm, Ctx, pPrev->DcEenheid, -static_cast<int64_t>(pPrev->DcVolDecl), pPrev->DcTarief_ct,
                    -static_cast<int64_t>(pPrev->DcTotalDecl_ct), pPrev->Ref, -pPrev->RVolDecl);
      }
      if (Claim.HasDebit()) {
        WriteDcLine(Dm, Ctx, Claim.nEenheid, Claim.nVol, Claim.nTarief, Claim.nTotal, 0, Claim.rVolume);
      } else if (Claim.rVolume == 0) {
        Log(llInfo, "prestatie heeft 0 uren over => geen (debet)declaratie nodig");
      } else {
        LogFmt(llWarning, "BUG?: prestatie heeft negatieve uren over! (%f)", Claim.rVolume);
      }
    }
  }
  return Prods;
}

// The rows and numbers of the message, and the record of the file it owes; runs
// inside the declaration's transaction. Answers the new message id.
int32_t StoreClaimRows(TDM& Dm, const TDcGridRow& Row, const TClaimPlan& Plan, TPrestatieList& pl,
                       const TDeclareSteps& Steps) {
  const int32_t nDcID = Row.nDcID;
  const bool bIsInvoice = Plan.bIsInvoice, bSendMsg = Plan.bSendMsg;
  TDeclareRowContext Ctx;
  Ctx.bUseVAT = Plan.bUseVAT;
  Ctx.AllSum = 0;
  Ctx.PeriodID = Row.nPeriodID;
  Ctx.Fin = Row.nFin;
  Ctx.SendMsg = bSendMsg;
  const int32_t nMsgID = GetNewMsgID();
  const std::string sGuid = CreateGuidStr();
  const std::string sNumber = bIsInvoice ? Dm.GetNextInvoiceNumberStr() : Dm.GetNextDeclarationNumberStr();
  const std::string sMsgID = IntStr(nMsgID);
  Ctx.MsgID = nMsgID;
  TLineRefPool LineRefs(Dm);
  Ctx.LineRefs = &LineRefs;
  Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FDATUM, FSTAD, FIDENT, FUUID) VALUES (:P1, :P2, :P3, :P4, :P5, "
               ":P6)",
               {sMsgID, IntStr(kMsgType323), IntStr(Plan.nDate), IntStr(Row.nStad), sMsgID, sGuid});
  Dm.DbExecSQL("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INGEDIEND, FDC_STATE, FDC_INV_NBR) VALUES "
               "(:P1, :P2, :P3, 0, :P4, :P5)",
               {sMsgID, IntStr(nDcID), bIsInvoice ? "1" : "0", IntStr(bSendMsg ? dsDeclared : dsToPay), sNumber});
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = :P1 WHERE FID = :P2", {sMsgID, IntStr(nDcID)});
  Dm.DbExecSQL("INSERT INTO CLAIM_FILE (FMSG, FKIND, FPER_FIRST, FPER_LAST, FSTATE) VALUES (:P1, :P2, :P3, :P4, :P5)",
               {sMsgID, IntStr(bSendMsg ? CLAIM_FILE_323 : CLAIM_FILE_PDF), IntStr(Plan.nPerFirst), IntStr(Plan.nPerLast),
                IntStr(CLAIM_FILE_OWED)});
  const std::vector<int32_t> Prods = StoreClaimLines(Dm, Row, Ctx, pl, Steps);
  LineRefs.ReturnUnused();
  // A claim or invoice without lines is never stored: it would be sent or owed for nothing.
  if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM MSG_PROD_303_LINE WHERE FMSG = :P1", {sMsgID}) == 0)
    throw TRowNotDeclared{DeclareTexts::kNothingToDeclare};

  // The debits plus the credits whose debit was granted, checked against the stored width first.
  int64_t nIngediend = 0;
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT IFNULL(SUM(FDC_TOTAL), 0) FROM MSG_PROD_303_LINE L WHERE L.FMSG = ? AND ((FPREV_REF IS "
                    "NULL OR FPREV_REF = 0) OR ((FPREV_REF > 0) AND (SELECT FDC_IS_OK FROM MSG_PROD_303_LINE L2 "
                    "WHERE L2.FLINE_REF = L.FPREV_REF) = 1))");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) nIngediend = Q.ColumnInt64(0);
  }
  Dm.DbExecSQL("UPDATE MSG_HDR_303 SET FDC_INGEDIEND = :P1 WHERE FMSG = :P2",
               {IntStr(CheckedCents32(nIngediend)), sMsgID});
  for (size_t i = 0; i < Prods.size(); ++i) {
    Steps.Within(kPctLines, kPctStored, i, Prods.size());
    Dm.DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, :P3)",
                 {sMsgID, IntStr(Prods[i]), IntStr(mvsNewSent)});
  }
  if (!bSendMsg) {
    // One statement over all its lines and their triggers: a step right before it.
    Steps.At(kPctStored);
    Dm.UpdateDbForNewPgbMsg(nMsgID);
  }
  return nMsgID;
}

int32_t DeclareListedRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row) {
  const TDeclareSteps Steps(Host);
  Steps.At(0);
  // Before the checks: a claim another program stored or answered since the screen listed
  // the row is told as such, not as a claim that waits for its answer.
  if (const char* sChanged = ChangedSinceListed(Dm, Row)) throw TRowNotDeclared{sChanged};
  const bool bMinutes =
      Dm.DbGetIntFmtDef("SELECT FFORCE_MN_DECL FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(Row.nStad)}, 0) != 0;
  TPrestatieList pl(bMinutes);
  const int32_t nPrevLastMsg = Row.Listed.nMsgID;
  const TClaimPlan Plan = CheckClaimRow(Dm, Host, Row, pl, bMinutes, Steps);
  Host.StepReached(TDeclareStep::dpChecked);
  // Outside the write transaction: the window paints again (over a closed question too).
  Steps.At(kPctChecked);

  int32_t nMsgID = 0;
  std::string sFile;
  TClaimPart Part;
  try {
    // The write lock before anything is read again: another program that declared,
    // answered or withdrew this row's claim since the screen listed it is seen here, and
    // none can until the commit.
    TSqlTransaction Tx = Dm.StartWriteTransaction();
    if (const char* sChanged = ChangedSinceListed(Dm, Row)) throw TRowNotDeclared{sChanged};
    CheckNextNumberFree(Dm, Plan.bIsInvoice);
    // Its steps let the window paint inside the transaction; the user's input is held back, so
    // no click starts a second job in it.
    nMsgID = StoreClaimRows(Dm, Row, Plan, pl, Steps);
    if (Plan.bSendMsg) {
      // Written before the commit, under a name nothing else reads: a file that cannot be
      // written stores nothing.
      sFile = ClaimFileOf(Dm, nMsgID);
      Steps.At(kPctStored);
      Part = WriteClaimPart(Dm, nMsgID, sFile);
      Steps.At(kPctWritten);
      if (!Part.Lock.Held())
        ZqRaiseWriteFailure(sFile, EEXIST, "temporary claim file exists: " + Part.sPart);
    }
    Host.StepReached(TDeclareStep::dpFileWritten);
    Tx.Commit();
  } catch (...) {
    if (Part.Lock.Held()) RemoveFileQuietly(Part.sPart);
    throw;
  }
  Host.StepReached(TDeclareStep::dpCommitted);
  Steps.At(kPctCommitted);

  if (!Plan.bSendMsg) {
    Host.Roles().ShowFeedback(kDeclaring, "Declaratie succesvol aangemaakt", 100);
    Host.StepReached(TDeclareStep::dpPrinting);
    try {
      PrintClaimInvoice(Dm, Host, nMsgID);
    } catch (const std::exception& E) {
      Host.Roles().ShowMessage(dkError, E.what());
    }
    return nMsgID;
  }

  // A way out without a closing text takes its step out of the status line.
  const auto Tell = [&](TZqDlgKind Kind, const std::string& sText) {
    Host.Roles().ClearStatus();
    Host.Roles().ShowMessage(Kind, sText);
  };
  TZqFileLock FileLock;
  try {
    TPlaced Placed = PlaceClaimFile(Dm, nMsgID, Part, sFile, &Host);
    if (Placed.bGone) {
      Tell(dkInformation, DeclareTexts::kNotToBeSent);
      return nMsgID;
    }
    FileLock = std::move(Placed.Lock);
  } catch (const std::exception& E) {
    // Taken back only while its file cannot have been placed: the part still stands under
    // this program's lock and the claim is still owed. Otherwise it stays stored.
    std::error_code ec;
    const bool bPlaced =
        fs::is_regular_file(fs::symlink_status(sFile, ec)) || ClaimFileStateOf(Dm, nMsgID) != CLAIM_FILE_OWED;
    if (!bPlaced && fs::exists(Part.sPart, ec)) {
      RemoveFileQuietly(Part.sPart);
      RemoveStoredClaim(Dm, nMsgID, Row.nDcID, nPrevLastMsg);
      RaiseZq(std::string(E.what()) + "\r\rDe declaratie is niet opgeslagen.");
    }
    if (!bPlaced) RaiseZq(std::string(E.what()) + "\r\r" + DeclareTexts::kStoredNotWritten);
    // Placed, its state not stored: delivered as written.
    LogFmt(llWarning, "323 M%d placed, its state not stored: %s", nMsgID, std::string(E.what()));
    Part.Lock.Release();
  }
  Host.StepReached(TDeclareStep::dpPlaced);
  Steps.At(kPctPlaced);

  if (!Dm.ChkStUseSoap()) {
    Host.Roles().ShowFeedback(kDeclaring, DeclareTexts::kCreatedNotSent, 100);
    Host.Roles().ShowMessage(dkInformation, Format(DeclareTexts::kNotSentSoapOff, FileNameOnly(sFile)));
    return nMsgID;
  }
  std::string sFailure;
  TClaimChange Change = TClaimChange::ccNone;
  switch (DeliverClaimFile(Dm, Host, nMsgID, sFile, std::move(FileLock), TClaimFileStage::csNotSent, Change,
                           sFailure)) {
    case TDelivery::dlAccepted:
      Host.Roles().ShowFeedback(kDeclaring, "Declaratie succesvol aangemaakt", 100);
      break;
    case TDelivery::dlChanged: Tell(dkInformation, ClaimChangeText(Change)); break;
    case TDelivery::dlAcceptedElsewhere: Tell(dkInformation, DeclareTexts::kSentElsewhere); break;
    case TDelivery::dlFailed:
      Host.Roles().ShowFeedback(kDeclaring, DeclareTexts::kCreatedNotSent, 100);
      Host.Roles().ShowMessage(dkWarning, Format(DeclareTexts::kNotDelivered, sFailure));
      break;
    case TDelivery::dlAnswerLost:
      Host.Roles().ShowFeedback(kDeclaring, DeclareTexts::kCreatedMaybeSent, 100);
      Host.Roles().ShowMessage(dkWarning,
                               Format(DeclareTexts::kMaybeSentAnswerLost, ClaimNumberOf(Dm, nMsgID), sFailure));
      break;
    case TDelivery::dlInUse:
      Tell(dkInformation, DeclareTexts::kInUseElsewhere);
      break;
    case TDelivery::dlNotToBeSent: Tell(dkInformation, DeclareTexts::kNotToBeSent); break;
    case TDelivery::dlCancelled: Host.Roles().ClearStatus(); break;
  }
  return nMsgID;
}

}  // namespace

int32_t DeclareClaimRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row) {
  try {
    return DeclareListedRow(Dm, Host, Row);
  } catch (const TRowNotDeclared& E) {
    LogFmt(llInfo, "DC %d not declared: %s", Row.nDcID, std::string(E.sText));
    Host.Roles().ClearStatus();
    Host.Roles().ShowMessage(dkInformation, E.sText);
    return 0;
  }
}

bool DeliverClaimAgain(TDM& Dm, IDeclareHost& Host, int32_t nMsgID, TClaimFileStage Shown, bool* pbChanged) {
  bool bChanged = false;
  if (!pbChanged) pbChanged = &bChanged;
  *pbChanged = false;
  CompleteClaimFiles(Dm);
  const int nState = ClaimFileStateOf(Dm, nMsgID);
  if (nState == CLAIM_FILE_ACCEPTED) {
    Host.Roles().ShowFeedback("Declaratie versturen...", "Declaratie was al door Vecozo ontvangen", 100);
    return true;
  }
  if (nState == -1 || nState == CLAIM_FILE_CLOSED) {
    Host.Roles().ShowMessage(dkInformation, DeclareTexts::kNotToBeSent);
    *pbChanged = true;
    return false;
  }
  auto Changed = [&](TClaimChange Change) {
    Host.Roles().ShowMessage(dkInformation, ClaimChangeText(Change));
    *pbChanged = true;
    return false;
  };
  if (const TClaimChange Change = ClaimChangeSince(Dm, nMsgID, Shown); Change != TClaimChange::ccNone)
    return Changed(Change);
  std::string sFile = ClaimOutboxFile(Dm, nMsgID);
  TZqFileLock FileLock;
  // Owed, or written and lost from the Outbox (a restored administration): written from the
  // stored rows as it was, then sent.
  if (sFile.empty() && (nState == CLAIM_FILE_OWED || nState == CLAIM_FILE_WRITTEN || nState == CLAIM_FILE_SENDING)) {
    sFile = ClaimFileOf(Dm, nMsgID);
    TClaimPart Part = WriteClaimPart(Dm, nMsgID, sFile, [&] { Host.StepReached(TDeclareStep::dpChecked); });
    // Its part stands: another program is writing this claim's file right now.
    if (!Part.Lock.Held()) {
      Host.Roles().ShowMessage(dkInformation, DeclareTexts::kInUseElsewhere);
      return false;
    }
    Host.StepReached(TDeclareStep::dpFileWritten);
    TPlaced Placed = PlaceClaimFile(Dm, nMsgID, Part, sFile, &Host);
    if (Placed.bGone) {
      Host.Roles().ShowMessage(dkInformation, DeclareTexts::kNotToBeSent);
      return false;
    }
    FileLock = std::move(Placed.Lock);
    Host.StepReached(TDeclareStep::dpPlaced);
  }
  if (sFile.empty()) {
    Host.Roles().ShowMessage(dkInformation, DeclareTexts::kFileGone);
    return false;
  }
  if (!Dm.ChkStUseSoap()) {
    if (nState == CLAIM_FILE_SENDING)
      Host.Roles().ShowMessage(dkWarning, Format(DeclareTexts::kMaybeSentSoapOff, ClaimNumberOf(Dm, nMsgID)));
    else
      Host.Roles().ShowMessage(dkInformation, DeclareTexts::kSoapOffReady);
    return false;
  }
  std::string sFailure;
  TClaimChange Change = TClaimChange::ccNone;
  switch (DeliverClaimFile(Dm, Host, nMsgID, sFile, std::move(FileLock), Shown, Change, sFailure)) {
    case TDelivery::dlAccepted: break;
    case TDelivery::dlChanged: return Changed(Change);
    case TDelivery::dlAcceptedElsewhere:
      Host.Roles().ShowMessage(dkInformation, DeclareTexts::kSentElsewhere);
      return true;
    case TDelivery::dlFailed:
      // Still being sent: an earlier delivery may be at VECOZO.
      if (ClaimFileStateOf(Dm, nMsgID) == CLAIM_FILE_SENDING)
        Host.Roles().ShowMessage(dkWarning,
                                 Format(DeclareTexts::kMaybeSentNotDelivered, ClaimNumberOf(Dm, nMsgID), sFailure));
      else
        Host.Roles().ShowMessage(dkWarning, Format(DeclareTexts::kNotDelivered, sFailure));
      return false;
    case TDelivery::dlAnswerLost:
      Host.Roles().ShowMessage(dkWarning,
                               Format(DeclareTexts::kMaybeSentAnswerLost, ClaimNumberOf(Dm, nMsgID), sFailure));
      return false;
    case TDelivery::dlInUse: Host.Roles().ShowMessage(dkInformation, DeclareTexts::kInUseElsewhere); return false;
    case TDelivery::dlNotToBeSent: Host.Roles().ShowMessage(dkInformation, DeclareTexts::kNotToBeSent); return false;
    case TDelivery::dlCancelled: return false;
  }
  Host.Roles().ShowFeedback("Declaratie versturen...", "Declaratie verstuurd", 100);
  return true;
}

void WriteClaimDocument(TDM& Dm, int32_t nMsgID, const std::string& sFile) {
  ZqWriteFileOwnerOnly(sFile, ClaimDocumentText(Dm, nMsgID));
}

std::string ClaimDocumentText(TDM& Dm, int32_t nMsgID) {
  int32_t nStad = 0, nDate = 0, nFin = 0, nPerFirst = 0, nPerLast = 0;
  std::string sNumber;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT M.FSTAD, M.FDATUM, D.FFIN, M3.FDC_INV_NBR, C.FPER_FIRST, C.FPER_LAST FROM "
                                "MSG_HDR M, MSG_HDR_303 M3, DC D, CLAIM_FILE C WHERE M.FID = ?1 AND M3.FMSG = M.FID "
                                "AND D.FID = M3.FDC AND C.FMSG = M.FID");
    Q.BindInt(1, nMsgID);
    if (!Q.Step()) RaiseZq(Format("Declaratiebericht %d kan niet opnieuw geschreven worden", nMsgID));
    nStad = Q.ColumnInt(0);
    nDate = Q.ColumnInt(1);
    nFin = Q.ColumnInt(2);
    sNumber = Q.IsNull(3) ? "" : Q.ColumnText(3);
    nPerFirst = Q.ColumnInt(4);
    nPerLast = Q.ColumnInt(5);
  }
  if (nFin != 0 && nFin != 1) RaiseZq(Format("Declaratie met onbekende financiering (%d)", nFin));
  MsgRecipientCode(Dm, nStad, 323);
  // The claim is checked against the claims stored before it when its text is made.
  TDmClaimHistory History(Dm, nMsgID, nFin, nStad);
  TClaimDoc Doc;
  if (nFin == 0) {
    Doc.Wmo = WMO323_v32::NewXMLRoot({dboAutoCreateNodes}, &History);
    FillHeaderAndDeclaratie(*Doc.Wmo, "484", Dm.AanbiederID(), nStad, nMsgID, nDate, sNumber, nPerFirst, nPerLast);
  } else {
    Doc.Jw = JW323_v32::NewXMLRoot({dboAutoCreateNodes}, &History);
    FillHeaderAndDeclaratie(*Doc.Jw, "490", Dm.AanbiederID(), nStad, nMsgID, nDate, sNumber, nPerFirst, nPerLast);
  }

  // The lines in the order they were drawn; each client in the order of its first line.
  struct TLine {
    int32_t nRef, nPrevRef, nStart, nStop, nVol, nEenheid, nTarief, nTotal, nTwsNr, nCat;
    std::string sCode;
  };
  std::vector<std::pair<int32_t, std::vector<TLine>>> Clients;
  int64_t nSum = 0;
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT L.FLINE_REF, COALESCE(L.FPREV_REF, 0), L.FSTART, L.FSTOP, L.FDC_VOL, L.FDC_EENHEID, "
                    "L.FDC_TARIEF, L.FDC_TOTAL, P.FBSN, P.FTWS_NR, P.FCATEGORIE, P.FCODE FROM MSG_PROD_303_LINE L, "
                    "PRODUCTEN P WHERE L.FMSG = ?1 AND P.FID = L.FPROD ORDER BY L.FLINE_REF");
    Q.BindInt(1, nMsgID);
    while (Q.Step()) {
      TLine L{Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(2), Q.ColumnInt(3), Q.ColumnInt(4), Q.ColumnInt(5),
              Q.ColumnInt(6), Q.ColumnInt(7), Q.ColumnInt(9), Q.ColumnInt(10), Q.IsNull(11) ? "" : Q.ColumnText(11)};
      nSum += L.nTotal;
      const int32_t nBsn = Q.ColumnInt(8);
      auto It = std::find_if(Clients.begin(), Clients.end(), [&](const auto& C) { return C.first == nBsn; });
      if (It == Clients.end()) It = Clients.insert(Clients.end(), {nBsn, {}});
      It->second.push_back(std::move(L));
    }
  }
  // One stored without lines by an older version is never written, so never sent.
  if (Clients.empty()) RaiseZq(Format(DeclareTexts::kClaimWithoutLines, sNumber));
  for (const auto& Entry : Clients) {
    const auto& Lines = Entry.second;
    auto Add = [&](const auto& Client) {
      Client.SetBsn(BsnToStr(Entry.first));
      for (const TLine& L : Lines)
        AddPrestatie(Client, L.nTwsNr, L.nCat, L.sCode, L.nRef, L.nPrevRef, L.nStart, L.nStop, L.nEenheid, L.nVol,
                     L.nTarief, L.nTotal);
    };
    if (Doc.Wmo) Add(Doc.Wmo->GetDeclaratie().GetClienten().Add());
    else Add(Doc.Jw->GetDeclaratie().GetClienten().Add());
  }
  if (Doc.Wmo) SetTotal(*Doc.Wmo, nSum);
  else SetTotal(*Doc.Jw, nSum);
  return Doc.Doc()->SaveToString();
}

void CompleteClaimFiles(TDM& Dm) {
  struct TFound {
    fs::path Path;
    std::string sGuid;
    bool bTemp = false, bHalf = false;
  };
  // Any writer's temporary file that no running writer holds.
  ZqRemoveStaleTempFiles(Dm.OutboxDir());
  std::vector<TFound> Found;
  std::error_code ec;
  for (fs::directory_iterator it(Dm.OutboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    TFound F;
    F.Path = it->path();
    std::string sName = F.Path.filename().string();
    // The writer's temporary file of older builds ("X.tmp"): a write that stopped half-way.
    const size_t nTmp = sName.rfind(".tmp");
    F.bHalf = nTmp != std::string::npos && nTmp > 0 && nTmp + 4 == sName.size();
    if (F.bHalf) sName.resize(nTmp);
    F.sGuid = GuidOfClaimFile(sName, &F.bTemp);
    if (!F.sGuid.empty() && (F.bTemp || !F.bHalf)) Found.push_back(std::move(F));
  }
  for (const TFound& F : Found) {
    const std::string sPath = F.Path.string();
    // A file another program holds is that program's: being written, placed or delivered.
    TZqFileLock Lock = TZqFileLock::TryLock(sPath);
    if (!Lock.Held()) continue;
    if (F.bHalf) {
      LogFmt(llWarning, "Half-written claim file removed: %s", sPath);
      RemoveFileQuietly(sPath);
      continue;
    }
    const int32_t nMsgID = ClaimOfGuid(Dm, F.sGuid);
    if (F.bTemp && nMsgID == 0) {
      // The declaration it was written for was rolled back, or its claim withdrawn.
      LogFmt(llWarning, "Claim file of an uncommitted claim removed: %s", sPath);
      RemoveFileQuietly(sPath);
      continue;
    }
    if (F.bTemp) {
      const std::string sName = F.Path.filename().string();
      const std::string sFile = (F.Path.parent_path() / sName.substr(1, sName.size() - 6)).string();
      TClaimPart Part{sPath, std::move(Lock)};
      try {
        PlaceClaimFile(Dm, nMsgID, Part, sFile);
      } catch (const std::exception& E) {
        // It stays owed: the grid offers [Versturen], which writes it again.
        LogFmt(llError, "Claim file not completed: %s", std::string(E.what()));
      }
      continue;
    }
    const int nState = nMsgID == 0 ? -1 : ClaimFileStateOf(Dm, nMsgID);
    if (nMsgID == 0) {
      // Its claim was withdrawn after the file was placed, and the file outlived it.
      LogFmt(llWarning, "Claim file without its claim moved to the archive: %s", sPath);
      Dm.DeleteOrArchiveFile(sPath, "", false);
    } else if (nState == CLAIM_FILE_ACCEPTED) {
      LogFmt(llInfo, "323 M%d was accepted by VECOZO before its file was archived", nMsgID);
      Dm.DeleteOrArchiveFile(sPath, "", false);
    } else if (nState == CLAIM_FILE_CLOSED) {
      LogFmt(llInfo, "323 M%d was answered by hand before its file was archived", nMsgID);
      Dm.ArchiveOutboxFile(sPath);
    } else if (nState == CLAIM_FILE_OWED && MarkClaimFileWritten(Dm, nMsgID)) {
      LogFmt(llWarning, "323 M%d was placed before its state was stored: now written", nMsgID);
    }
  }
}

int PrintOwedInvoices(TDM& Dm, IDeclareHost& Host) {
  std::vector<int32_t> Owed;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT C.FMSG FROM CLAIM_FILE C, MSG_HDR_303 M3 WHERE C.FKIND = ?1 AND C.FSTATE = ?2 "
                                "AND M3.FMSG = C.FMSG ORDER BY C.FMSG");
    Q.BindInt(1, CLAIM_FILE_PDF);
    Q.BindInt(2, CLAIM_FILE_OWED);
    while (Q.Step()) Owed.push_back(Q.ColumnInt(0));
  }
  int nDone = 0;
  for (int32_t nMsgID : Owed) {
    LogFmt(llInfo, "Invoice M%d was committed but not printed: printed now", nMsgID);
    try {
      PrintClaimInvoice(Dm, Host, nMsgID);
      ++nDone;
    } catch (const std::exception& E) {
      Host.Roles().ShowMessage(dkError, E.what());
    }
  }
  return nDone;
}
