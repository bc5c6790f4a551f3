#pragma once
// The care trajectories as the list and the detail screen need them, without Qt: the
// list's filter and rows, the summary panel, the archive action, the detail screen's
// tariff hints, editing rights and fingerprint, and the checks and writes of a save.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/ZorgClasses_Product.h"

// ---------------------------------------------------------------------------
// Trajectory list

// A listed trajectory that was deleted meanwhile.
inline constexpr const char* TRAJECTORY_GONE_MSG = "Dit zorgtraject bestaat niet meer; de lijst is opnieuw ingelezen.";

// Columns of GrdPrMain.
enum TPrMainCol : int {
  ColPrState_VAL = 0,
  ColPrClient_LKPTXT = 1,
  ColPrGemeente_TXT = 2,
  ColPrFin_TXT = 3,
  ColPrIsPgb_TXT = 4,
  ColPrCategorie_TXT = 5,
  ColPrVoortgang_VAL = 6,
  ColPrEinddatum_LKPVAL = 7,
  ColPrMsg_VAL = 8,
  ColPrID = 9,
  ColPrClient_SORT = 10,
  ColPrEinddatum_SORT = 11,
  PR_MAIN_COL_COUNT = 12,
};

// The WHERE clause of the list; a BSN or debtor code above 0 filters on it.
std::string PrListFilterSql(bool bOnlyArchived, int32_t nBsn, int32_t nStad);
// The listed ids in order (client sort name, then category). A count that does not
// match the ids is a fatal programming check.
std::vector<int32_t> LoadPrListIds(TDM& Dm, const std::string& sFilter);

// The message links of a trajectory per view state, and the state of its newest link.
struct TPrMsgCounts {
  int32_t nNewRcv = 0, nNewSent = 0, nReplyRcv = 0, nRead = 0, nMarked = 0, nReplySent = 0, nOld = 0, nTotal = 0;
  int32_t nNewest = -1;  // -1: no links
};
TPrMsgCounts ReadPrMsgCounts(TDM& Dm, int32_t nProd);
TMsgViewState ShownMsgViewState(const TPrMsgCounts& C);

// Allocated and realised volume (euros for the euro unit) and the progress percentage.
struct TPrVolume {
  double rAllocated = 0, rRealised = 0, rPct = 0;
};
// The allocation's total volume (TotalTwsVolume of its allocation).
int32_t PrTotalVolume(const TProduct& P);
// nAllocated: the allocation's total volume.
TPrVolume CalcPrVolume(int32_t nAllocated, int32_t nEenheid, double rRealisedRaw);
// SUM(FRVOL) of the trajectory's hours.
double ReadPrRealised(TDM& Dm, int32_t nProd);
TPrVolume ReadPrVolume(TDM& Dm, const TProduct& P);
// "12 van 40 (30%)", or the realised figure alone without an allocated volume.
std::string PrProgressText(const TPrVolume& V);

enum TPrGlow : int { glNone = 0, glOrange = 1, glRed = 2 };
// Glows while the end lies less than 71 days ahead (red below 31); an open end never glows.
TPrGlow PrEndDateGlow(int32_t nBestEnd, int32_t nToday);
inline constexpr uint32_t PR_GLOW_RED = 0xFFFF0000u;
inline constexpr uint32_t PR_GLOW_ORANGE = 0xFFFFA500u;

// The trajectories (sorted ids) with a claim that did not reach VECOZO, as the claims grid shows
// it: not sent (its file owed or waiting in the Outbox), or perhaps sent (its sending stopped
// before VECOZO's answer was stored). It looks at the Outbox: read once per load of the list.
struct TPrUnsentClaims {
  std::vector<int32_t> NotSent, MaybeSent;
  // The same of the other outgoing messages (start, stop, 315, 317, a reply): sorted trajectories.
  std::vector<int32_t> MsgNotSent, MsgMaybeSent;
};
TPrUnsentClaims ReadPrUnsentClaims(TDM& Dm);

// What one list row shows of a trajectory, its client, debtor, hours and message links.
struct TPrListRow {
  TProduct P;  // from the list's read: only the fields its cells show (ReadPrListRow: all)
  std::string sClientDisplay, sClientSort, sGemeenteNaam;
  double rRealisedRaw = 0;  // SUM(FRVOL) of its hours
  TPrMsgCounts Msg;
  bool bClaimNotSent = false;    // a claim of it waits in the Outbox
  bool bClaimMaybeSent = false;  // a claim of it was perhaps sent
  bool bMsgNotSent = false;      // another outgoing message of it waits in the Outbox
  bool bMsgMaybeSent = false;    // another outgoing message of it was perhaps sent
};
// The listed rows in the order of LoadPrListIds, read with the same few statements
// whatever the number of rows (the same count check).
std::vector<TPrListRow> LoadPrListRows(TDM& Dm, const std::string& sFilter);
// The same rows one at a time, none kept: the list takes each row's cells as it comes.
void VisitPrListRows(TDM& Dm, const std::string& sFilter, const std::function<void(TPrListRow&&)>& OnRow);
void VisitPrListRows(TDM& Dm, const std::string& sFilter, const TPrUnsentClaims& Unsent,
                     const std::function<void(TPrListRow&&)>& OnRow);
// The same rows in slices, each read by statements of its own that continue after the
// last row read, so that nothing stays open between slices and a write in between breaks
// nothing. A slice costs the same however long the list is.
class TPrListReader {
 public:
  // Unsent: as read for this load (unset: read with the first rows).
  TPrListReader(TDM& Dm, std::string sFilter, std::optional<TPrUnsentClaims> Unsent = {});
  // Up to nMax further rows in the list's order; fewer once the list ends.
  std::vector<TPrListRow> Next(int nMax);
  bool Complete() const { return m_bComplete; }
  // The rows read so far.
  int32_t RowsRead() const { return m_nRows; }
  // A client's sort name changed (here or by another program) since the reader started: its rows
  // may move past the slices' key, so the list is read again. Cheap while nothing was written.
  bool ClientsChanged();

 private:
  TDM& m_Dm;
  std::string m_sFilter;
  bool m_bComplete = false;
  // The sort key of the last row read.
  std::string m_sLastSort;
  int32_t m_nLastCat, m_nLastID;
  int32_t m_nRows = 0;
  std::optional<TPrUnsentClaims> m_Unsent;
  // This connection's changes and the other connections' commits, as last seen; the clients'
  // fingerprint while nothing was written since the start (unset: not taken yet).
  int64_t m_nChanges = 0, m_nDataVersion = 0;
  std::optional<uint64_t> m_nClientsPrint;
};
// The row of the trajectory in P; Unsent as the list read it (without: read now).
TPrListRow ReadPrListRow(TDM& Dm, const TProduct& P, const TPrUnsentClaims& Unsent);
inline TPrListRow ReadPrListRow(TDM& Dm, const TProduct& P) {
  return ReadPrListRow(Dm, P, ReadPrUnsentClaims(Dm));
}
// The cells of one list row (column ColPrID included): the one place that decides
// what a row of the list shows.
std::vector<std::string> PrRowCells(const TPrListRow& R);
inline std::vector<std::string> PrRowCells(TDM& Dm, const TProduct& P) { return PrRowCells(ReadPrListRow(Dm, P)); }
inline std::vector<std::string> PrRowCells(TDM& Dm, const TProduct& P, const TPrUnsentClaims& Unsent) {
  return PrRowCells(ReadPrListRow(Dm, P, Unsent));
}

// The panel below the list for the selected trajectory.
struct TPrPanel {
  std::string sNrCaption, sNr;
  int nFinIdx = -1, nIsPgbIdx = -1;
  std::string sBegin, sEnd;
  TPrGlow Glow = glNone;
  std::string sCode;
  std::string sVolumeCaption, sVolume, sStatus;
  std::string sEenheidCode, sFrequentieCode;  // codes of the unit and frequency combos
  double rPct = 0;
  std::string sProgress;
  int32_t nTargetResults = 0;
  bool bHasPrice = false;
  std::string sPrice, sUnitForPrice;
  std::string sArchiveCaption;
  int32_t nSamen1PlanTag = 0;
};
TPrPanel BuildPrPanel(TDM& Dm, const TProduct& P, int32_t nToday);

// ---------------------------------------------------------------------------
// Archiving, deleting and reactivating

struct TPrArchiveCounts {
  int32_t nHours = 0, nMsgs = 0, nGroup = 0;
  // Such a trajectory is kept (archived) rather than deleted.
  bool MustKeep() const { return nHours > 0 || nMsgs > 0 || nGroup > 1; }
};
TPrArchiveCounts ReadPrArchiveCounts(TDM& Dm, int32_t nProd);
std::string PrArchiveCaption(TProductState State, const TPrArchiveCounts& C);
std::string PrArchiveQuestion(const TPrArchiveCounts& C);

enum TPrArchiveResult : int { parCancelled = 0, parReactivated = 1, parArchived = 2, parDeleted = 3 };
// P is the trajectory of the row and State the row's state; Confirm asks the question
// (OK and Cancel). A delete clears P; when it fails the trajectory is archived instead.
TPrArchiveResult TogglePrArchive(TDM& Dm, TProduct& P, TProductState State,
                                 const std::function<bool(const std::string&)>& Confirm);

// ---------------------------------------------------------------------------
// Detail screen

// Whether the debtor has a tariff valid on the reference day or on the later of it and
// today (nothing selected: true).
bool PrCategoryHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat);
bool PrCodeHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat,
                     const std::string& sCode);
bool PrUnitHasTariff(TDM& Dm, int32_t nDate, int32_t nToday, int32_t nFin, int32_t nStad, int32_t nCat,
                     const std::string& sCode, int32_t nEenheid);
// Decimals of the volume: 2 for the euro unit or no unit, else 0.
inline int PrVolumeDigits(int32_t nEenheid) { return nEenheid == 83 || nEenheid <= 0 ? 2 : 0; }
// Whether the claim-period warning shows for that combo index.
bool PrPeriodIsMonthDiffers(TDM& Dm, int32_t nFin, int32_t nStad, int nPeriodIsMonthIdx);
// The budget (cents) of the group with that allocation number at the debtor; 0 when none.
int32_t PrGroupBudget(TDM& Dm, int32_t nStad, int32_t nTwsNr);
// Any hours, claimed or not, lock the care fields of the detail screen.
bool PrHasHours(TDM& Dm, int32_t nProd);

struct TPrDtRights {
  bool bAction = false, bClientDebtorFin = false, bPgbAndAllocation = false, bEenheidFreqCode = false,
       bCategorie = false, bProductType = false, bFreeFields = false, bPeriodIsMonthVisible = false;
};
// W writable, H no hours registered, B no group budget, nOrgCat the stored group category.
TPrDtRights CalcPrDtRights(bool W, bool H, bool B, int32_t nOrgCat, bool bIsNew, bool bUseGenericProducts);
TPrDtRights ReadPrDtRights(TDM& Dm, const TProduct& P, bool bWritable, bool bUseGenericProducts);

// What the detail screen's controls hold: item indexes and tag strings of the combos,
// texts of the edits, and the first three columns of the tariff rows.
struct TPrDtValues {
  int nActionIdx = -1;
  int nClientIdx = -1;
  int32_t nClientTag = -1;
  std::string sWoonplaats;
  int nGemeenteIdx = -1;
  int32_t nGemeenteTag = -1;
  int nFinIdx = -1, nIsPgbIdx = -1;
  int nVerwijzerTypeIdx = -1;
  std::string sVerwijzerTypeTag;
  std::string sVerwijzerNaam, sSamen1PlanCode, sBeschikNr, sBeschikIngangsdatum, sTwsNr, sTwsDatum, sTwsTijd,
      sTwsIngangsdatum, sTwsEinddatum, sLastStart;
  bool bRaamcontract = false;
  int nCategorieIdx = -1;
  std::string sCategorieTag;
  int nCodeIdx = -1;
  std::string sCodeTag;
  std::string sVolume;
  int nEenheidIdx = -1;
  std::string sEenheidTag;
  int nFrequentieIdx = -1;
  std::string sFrequentieTag;
  int nEditEuroAsPctIdx = -1, nPeriodIsMonthIdx = -1;
  std::string sRemarks;
  // Not part of the fingerprint.
  int nProductTypeIdx = 0;
  double rBudget = 0;
  bool bTwsVisible = true, bTwsNrEnabled = true;
  std::vector<std::array<std::string, 3>> ContractRows;
};
// The fingerprint of unsaved changes; the tariff rows count up to the first with an empty column 0.
std::string PrDtHash(const TPrDtValues& V);
// The save's copy of the screen into the trajectory (lenient number reading).
void CopyPrDtValuesToProduct(const TPrDtValues& V, TProductType Kind, TProduct& P);
// The refusal of an allocation time that is no time of day, "" when it reads (or is empty or
// not asked). A refused time stores nothing: a read of part of it would be another time.
std::string PrDtTimeRefusal(const TPrDtValues& V);

// ---------------------------------------------------------------------------
// Saving

// What the group checks ask of the screen.
struct TPrSaveUi {
  // A warning with OK and Cancel, Cancel the default; True for OK.
  std::function<bool(const std::string&)> ConfirmCancelDefault;
  // Switches the kind to generic without its change handler.
  std::function<void()> SwitchKindToGeneric;
  // Empties what a first request of a group must leave empty; True when anything was cleared.
  std::function<bool(bool bGeneric)> ClearRequestFields;
};
// The allocation and group checks of a save, after validation (raise to refuse).
void CheckPrGroupRules(TDM& Dm, TProduct& P, TProductType Kind, bool bIsNew, bool bIsRequest, const TPrSaveUi& Ui);
// The start date of a new internal trajectory: 0 when blank.
int32_t CheckPrStartDate(const std::string& sText, int32_t nToday);

// Makes the group of nOrgID active from nStartDate with an open end, without ever
// storing periods that overlap: days a period holds stay as they are, a period that
// stops right before a gap is extended over it, any other gap gets a period of its own.
void AddGroupActiveFrom(TDM& Dm, int32_t nOrgID, int32_t nStartDate);
// Stores the trajectory, its tariff links (SavePdContracts with the id) and, for a new
// one with a start date, its first active period: all or nothing. Answers the id.
int32_t StorePrTrajectory(TDM& Dm, TProduct& P, bool bWasNew, int32_t nStartDate,
                          const std::function<void(int32_t nProdID)>& SavePdContracts);
// Requests the allocation of the just stored new trajectory P (315: rows, Outbox file,
// delivery); answers whether it was sent. When the request could not be stored, the new
// trajectory is removed again and P is Entered once more, so that nothing half is kept.
// A request that went out whole and whose answer was lost answers false with the reason in
// *psAnswerLost (when given): it is stored and may have arrived. One not sent because sending
// through VECOZO is off gives the notice after OK in *psOutboxNotice (MsgOutboxNotice).
bool RequestPrAllocation(TDM& Dm, TProduct& P, const TProduct& Entered, std::string* psAnswerLost = nullptr,
                         std::string* psOutboxNotice = nullptr);

// The active product codes of a category as (text, code), by code.
std::vector<std::pair<std::string, std::string>> PrActiveProdCodes(TDM& Dm, int32_t nCat);

// ---- What the trajectory screens read besides the trajectory ----
// Whether trajectory nID is still stored (another workstation may have deleted it).
bool PrStillStored(TDM& Dm, int32_t nID);
// A new trajectory needs a client in care and a debtor with a code.
bool PrHasClientInCare(TDM& Dm);
bool PrHasDebtor(TDM& Dm);
// Generic allocations are in use (a setting).
bool PrUseGeneric(TDM& Dm);
// The place of residence of the client with that BSN, "" when none.
std::string PrClientResidence(TDM& Dm, int32_t nBsn);
// The detail screen's choices as (text, tag): the clients in care by sort name, the debtors by name.
extern const char* const PR_DT_CLIENTS_SQL;
extern const char* const PR_DT_DEBTORS_SQL;
