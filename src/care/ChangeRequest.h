#pragma once
// The change request (317) over the running allocations of one client, one
// municipality and one financing: its lines as the grid GrdVwProds holds them,
// the checks before the screen opens and before it is sent, and the storage,
// document and delivery of the request. No Qt here; the screen is
// care/ui/ChangeRequestFrm.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ZqError.h"
#include "components/ZqGridCore.h"
#include "database/DataModule_Texts.h"

class TDM;
class TProduct;
class TZqXmlOutDocument;

// ---- Grid columns ----------------------------------------------------------
// Columns 9 to 24 are hidden; they hold the wanted and the allocated values as
// decimal text. The suffixes give the sort kind.
enum TVwCol : int {
  ColVwState_VAL = 0,
  ColVwToewijzing_VAL = 1,
  ColVwCat_TXT = 2,
  ColVwBegin_LKPVAL = 3,
  ColVwEinde_LKPVAL = 4,
  ColVwVolume_LKPVAL = 5,
  ColVwEenheid_TXT = 6,
  ColVwFreq_TXT = 7,
  ColVwBudget_LKPVAL = 8,
  ColVwCat_VAL = 9,
  ColVwCode_STR = 10,
  ColVwBegin_SORT = 11,
  ColVwEinde_SORT = 12,
  ColVwVolume_SORT = 13,
  ColVwEenheid_VAL = 14,
  ColVwFreq_VAL = 15,
  ColVwBudget_SORT = 16,
  ColVwOldCat_VAL = 17,
  ColVwOldCode_STR = 18,
  ColVwOldBegin_VAL = 19,
  ColVwOldEinde_VAL = 20,
  ColVwOldVolume_VAL = 21,
  ColVwOldEenheid_VAL = 22,
  ColVwOldFreq_VAL = 23,
  ColVwOldBudget_VAL = 24,
};
inline constexpr int VW_COL_COUNT = 25;
inline constexpr int VW_LAST_VISIBLE_COL = ColVwBudget_LKPVAL;

struct TVwColumnDef {
  const char* sName;
  const char* sHeader;  // empty for the hidden columns
  double dWidth;
  int32_t nTag;  // 1: the column that takes the width left over
};
// The 25 columns in index order.
extern const TVwColumnDef VW_COLUMNS[VW_COL_COUNT];
// Adds the columns to an empty grid.
void AddVwColumns(TZqGridData& Grd);

// Image indexes of the state column.
inline constexpr int32_t VW_IMG_UNCHANGED = 18;
inline constexpr int32_t VW_IMG_CHANGED = 16;
inline constexpr int32_t VW_IMG_NEW = 10;
inline constexpr int32_t VW_OPEN_END = 2147483647;
inline constexpr int32_t VW_EENHEID_EURO = 83;
inline constexpr int32_t VW_FREQ_WHOLE_PERIOD = 6;

// ---- Lines -----------------------------------------------------------------
// The eight values of a line; volume 0 when a budget is used, budget and euro
// volumes in cents.
struct TVwValues {
  int32_t nCat = 0;
  std::string sCode;
  int32_t nBegin = 0;
  int32_t nEinde = VW_OPEN_END;
  int32_t nVolume = 0;
  int32_t nEenheid = 0;
  int32_t nFreq = 0;
  int32_t nBudget = 0;
  bool operator==(const TVwValues&) const = default;
};

struct TVwLine {
  TChgType317 ChgType = ctOngewijzigd;
  int32_t nTwsNr = 0;  // 0 for a new line
  TVwValues New, Old;
};

// Unchanged, changed or new by the allocation number and the values.
TChgType317 VwLineChangeState(const TVwLine& Line);
std::string VwChangeStateText(TChgType317 ChgType);
// A volume or budget for the grid: cents with two decimals for the euro unit.
std::string VwQuantityText(int32_t nQuantity, int32_t nEenheid);

// Writes every column of the row (visible texts, values, allocated values and state).
void VwWriteLine(TZqGridData& Grd, int nRow, const TVwLine& Line, int32_t nFin);
TVwLine VwReadLine(const TZqGridData& Grd, int nRow);
std::vector<TVwLine> VwReadLines(const TZqGridData& Grd);

// The editors as the screen reads them.
struct TVwEditorInput {
  int32_t nCat = 0;  // 0: none selected
  std::string sCode;
  int32_t nEenheid = 0, nFreq = 0;
  std::string sBegin, sEinde, sQuantity;
};
// Dates "dd-mm-yyyy" (two-digit years by pivot 70; an unreadable begin is 0, an
// unreadable or empty end the open end); the quantity times 100 for the euro unit,
// rounded half away from zero and kept within 0 and the largest stored number.
// With a category and a code the quantity is the volume, otherwise the budget.
TVwValues VwValuesFromEditors(const TVwEditorInput& In);
// Answers whether the values differ from the row's; when they do and bStore is
// set, the row's texts and values are rewritten and its state recomputed.
bool VwStoreValuesInRow(TZqGridData& Grd, int nRow, const TVwValues& Values, bool bStore, int32_t nFin);
// Appends a new line starting today with an open end and answers its row.
int VwAddNewRow(TZqGridData& Grd, int32_t nFin, int32_t nToday);
// Only a line without allocation number goes; the last row takes its place.
// False (nothing removed) for an allocated line.
bool VwRemoveRow(TZqGridData& Grd, int nRow);
extern const char* const VW_REMOVE_REFUSED;

// ---- Opening ---------------------------------------------------------------
struct TVwHeader {
  int32_t nBsn = 0, nStad = 0, nFin = 0;
  std::string sClientName;
};
// The refusals before the screen opens, as warnings (help context 100), for the
// trajectory of the list (bRowSelected: a row of the list is selected).
TVwHeader VwCheckMayOpen(TDM& Dm, const TProduct& Product, bool bRowSelected);
// The first trajectories of their linked groups with an allocation running on nToday.
std::vector<TVwLine> VwLoadLines(TDM& Dm, int32_t nStad, int32_t nFin, int32_t nBsn, int32_t nToday);
std::string VwGemeenteNaam(TDM& Dm, int32_t nStad);

// ---- Checks before sending -------------------------------------------------
// Raises the first refusal as an information (help context 102); "Op regel %d"
// counts from 1.
void CheckVerzoekWijziging(const std::vector<TVwLine>& Lines, int32_t nReden, int32_t nToday);

// ---- Storage, document and delivery ----------------------------------------
struct TVwRequest {
  int32_t nBsn = 0, nStad = 0, nFin = 0, nReden = 0;
  std::vector<TVwLine> Lines;
};

// The request was stored and its file written, but its delivery raised. MaybeSent: it
// went out whole and VECOZO's answer was lost, so it may have arrived (a warning then).
class EVwDeliveryFailed : public EZqError {
 public:
  EVwDeliveryFailed(const std::string& sMsg, int nHelpContext, bool bMaybeSent = false)
      : EZqError(sMsg, nHelpContext), m_bMaybeSent(bMaybeSent) {}
  bool MaybeSent() const { return m_bMaybeSent; }

 private:
  bool m_bMaybeSent;
};

// The documents of the two standards; the Outbox file is written only when bSave.
std::shared_ptr<TZqXmlOutDocument> WriteToXML317_WMO(const TVwRequest& R, const std::string& sFile, int32_t nMsgID,
                                                     int32_t nDate, bool bSave);
std::shared_ptr<TZqXmlOutDocument> WriteToXML317_JW(const TVwRequest& R, const std::string& sFile, int32_t nMsgID,
                                                    int32_t nDate, bool bSave);
// Stores the request with its lines in one transaction, then writes its file into
// the Outbox and delivers it when SOAP delivery is on. bSoapOK only when the
// delivery was confirmed. Answers the message id. A failure before the file is in
// the Outbox leaves nothing stored; a raising delivery comes as EVwDeliveryFailed
// with the request stored and its file in the Outbox.
int32_t WriteToXML317(TDM& Dm, const TVwRequest& R, bool& bSoapOK);
