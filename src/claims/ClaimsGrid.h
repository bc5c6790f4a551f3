#pragma once
// The claims grid without a display: per claim row of a finished period one row
// for what is still to claim or credit and one per claim message, each carrying
// its record (keys, state, amounts) beside the texts the grid shows. The Qt
// screen (claims/ui/ClaimsFrm) draws it; the action button's handlers read the
// record.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Prestatie.h"

class TDM;

// Visible columns, in this order; the record holds what the hidden ones held.
enum TDcCol : int {
  ColDcDebiteur_TXT = 0,
  ColDcFinTxt_TXT,
  ColDcIsPgb_TXT,
  ColDcPeriod_LKPVAL,
  ColDcNew_VAL,
  ColDcIngediend_VAL,
  ColDcAfgewezen_VAL,
  ColDcToegekend_VAL,
  ColDcDateSent_LKPVAL,
  ColDcInvNbr_TXT,
  ColDcState_LKPVAL,
};
inline constexpr int DC_COL_COUNT = 11;

struct TDcColumnDef {
  const char* sName;
  const char* sHeader;
  int nWidth;
};
extern const TDcColumnDef DC_COLUMNS[DC_COL_COUNT];

// What a claim row's latest claim message said when it was read: another program's
// declaration, answer or withdrawal of that row changes it.
struct TDcLastClaim {
  bool bRow = false;       // the claim row stands (the hours screen removes an emptied one)
  int32_t nMsgID = 0;      // DC.FLAST_MSG, 0 when none
  int32_t nReplyDate = 0;  // its answer's date, 0 while unanswered
  std::string sRet;        // its answer's code
  bool operator==(const TDcLastClaim&) const = default;
};
// The claim row's latest claim message as stored now.
TDcLastClaim LastClaimOf(TDM& Dm, int32_t nDcID);

struct TDcGridRow {
  std::string Cells[DC_COL_COUNT];
  // The record.
  int32_t nStad = 0;
  int32_t nBsn = 0;
  TDeclareState State = dsUnknown;
  bool bIsMonth = false;
  int32_t nPeriodID = 0;
  int32_t nFin = 0;
  int32_t nMsgID = 0;  // 0: the part still to claim
  int32_t nDcID = 0;
  int32_t nDateSent = 0;
  bool bPgb = false;
  TContractState Contract = csValid;
  // A claim message whose file still waits in the Outbox for delivery.
  bool bUndelivered = false;
  // Of those, one whose sending stopped before VECOZO's answer was stored ("Mogelijk al verzonden").
  bool bMaybeSent = false;
  // Of a to-declare row: its claim row's latest claim as listed, read before its lines.
  TDcLastClaim Listed;
  // Of a claim message row: its file's GUID, and its state text as stored, before the
  // Outbox is looked at.
  std::string sGuid;
  std::string sStateRead;

  const std::string& Cell(int nCol) const { return Cells[nCol]; }
  // Debtor|financing|ZIN/PGB|period: the key that survives a reload.
  std::string Key() const;
  // Sort value of a column ("_LKPVAL" columns sort by their hidden value).
  std::string SortText(int nCol) const;
};

// The image of a claim that waits in the Outbox, never sent ("Outbox_32px").
inline constexpr int32_t IMG_IDX_NOT_SENT = 22;
// The image of a claim whose sending stopped before VECOZO's answer was stored ("OutboxMaybeSent_32px").
inline constexpr int32_t IMG_IDX_MAYBE_SENT = 23;
// The state colour of a claim that asks for the user, as one without a tariff.
inline constexpr TZqColor DC_WARNING_STRONG = 0xFFF73434u, DC_WARNING_LIGHT = 0x44F75151u;
// The state cell's colour: a claim that was not sent warns, whatever its state.
TZqColor DcStateColor(const TDcGridRow& R, bool bStrong);

// What the grid needs of the window while it loads.
struct TDcGridHost {
  // A tariff problem, shown once per different text and load; unset: only logged.
  std::function<void(const std::string& sText)> ShowTariffWarning;
  // Test seam: the claim rows are listed, their lines not read yet.
  std::function<void()> OnRowsListed;
  // Once the rows are listed, once the lookups are read (and while, without OnLookups), and
  // after each batch of claim rows: how many of how many are read.
  std::function<void(int nDone, int nTotal)> OnProgress;
  // While a load that computes many rows first reads every trajectory's lookups: how many of
  // all are read, every few thousand.
  std::function<void(int64_t nRead, int64_t nAll)> OnLookups;
};

// The claims that have not reached VECOZO, as stored: a file written that VECOZO has not
// accepted, or a file still owed.
struct TUndelivered {
  std::vector<std::string> Guids;  // sorted, of the written files
  std::vector<int32_t> Owed;       // sorted message ids
  std::vector<int32_t> MaybeSent;  // sorted: a delivery of theirs stopped before VECOZO's answer was stored
  bool Is(int32_t nMsgID, const std::string& sGuid) const {
    return std::binary_search(Owed.begin(), Owed.end(), nMsgID) ||
           (!sGuid.empty() && std::binary_search(Guids.begin(), Guids.end(), sGuid));
  }
};
TUndelivered UndeliveredClaims(TDM& Dm);

// A batch of the load holds at most DC_BATCH_WORK: the hours and claimed lines of each row whose
// figures it computes, and DC_ROW_WORK for every row (a row of more work goes alone).
inline constexpr int64_t DC_BATCH_WORK = 8000, DC_ROW_WORK = 40;

class TDcGridModel {
 public:
  // Filter tag: 0 the open claims of all debtors, a debtor code that debtor's archive.
  void Load(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host);
  // After an action on the claim rows Changed: lists the rows anew but reads again only
  // those, the ones changed in place since and the ones newly listed; the others stay as
  // read. The grid ends as a load would leave it. Another filter than the last load's loads.
  void Refresh(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host, const std::vector<int32_t>& Changed);
  // An action changed this row in place: the next refresh reads its claim row again.
  void ChangedInPlace(int nRow);
  int RowCount() const { return static_cast<int>(m_Rows.size()); }
  TDcGridRow& Row(int n) { return m_Rows.at(static_cast<size_t>(n)); }
  const TDcGridRow& Row(int n) const { return m_Rows.at(static_cast<size_t>(n)); }
  int Selected() const { return m_nSelected; }
  void SetSelected(int n) { m_nSelected = (n >= 0 && n < RowCount()) ? n : -1; }
  TDcGridRow* SelectedRow() { return m_nSelected >= 0 ? &Row(m_nSelected) : nullptr; }
  // Sorts by a visible column; the same column again reverses. -1 leaves the load order.
  void SortByCol(int nCol);
  int SortCol() const { return m_nSortCol; }
  bool SortDescending() const { return m_bSortDesc; }

 private:
  static std::vector<int32_t> ListClaimRows(TDM& Dm, int32_t nFilterTag);
  // pChanged: a refresh of those claim rows; nullptr: a whole load.
  void Read(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host, const std::vector<int32_t>* pChanged);
  void ReadClaimRows(TDM& Dm, int32_t nFilterTag, const TDcGridHost& Host, const std::vector<int32_t>& DcIDs);
  static void ApplyUndelivered(TDcGridRow& R, const TUndelivered& Undelivered);
  void ApplySort();
  // The grid rows of each claim row read, in their order, before the Outbox is looked at.
  std::unordered_map<int32_t, std::vector<TDcGridRow>> m_Read;
  bool m_bRead = false;
  int32_t m_nReadFilter = 0;
  std::vector<int32_t> m_ChangedInPlace;
  std::vector<TDcGridRow> m_Rows;
  int m_nSelected = -1;
  int m_nSortCol = -1;
  bool m_bSortDesc = false;
};

// The action button for the selected row (nullptr: none).
struct TDcActionButtons {
  std::string sCaption = "Verwerken";
  bool bActionEnabled = false;
  bool bDetailsEnabled = false;
  bool bManualReplyEnabled = false;
};
TDcActionButtons DcActionButtonsFor(TDM& Dm, const TDcGridRow* pRow);

// The GUIDs of the claims whose stored state says their file was written and VECOZO has not
// accepted it (waiting, or being sent), whatever the Outbox holds.
std::vector<std::string> UndeliveredClaimGuids(TDM& Dm);
