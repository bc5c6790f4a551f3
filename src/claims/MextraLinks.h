#pragma once
// The table behind the Mextra link editor: one row per stored link (link-table mode) or per
// unlinked export line (import mode), fifteen text cells as the window's grid holds them,
// and what its buttons do to the rows and, on OK, to MEXTRA_LINKS. No Qt here: the window
// draws the rows and runs the list dialogs.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "claims/ZorrooImport.h"

class TDM;

enum TMextraCol : int {
  ColDeelnemer_TXT = 0,
  ColDoor_TXT,
  ColActie_TXT,
  ColClient_LKPTXT,
  ColProduct_TXT,
  ColDatum_LKPVAL,
  ColClient_SORT,
  ColBSN_VAL,
  ColProdID_VAL,
  ColBSN_Old_VAL,
  ColProdID_OLD_VAL,
  ColStart_VAL,
  ColStop_VAL,
  ColDatum_SORT,
  ColMxListRef_VAL,
  kMextraColCount
};

using TMextraRow = std::array<std::string, kMextraColCount>;

// One entry of a list dialog: the text and its tag.
using TMextraChoice = std::pair<std::string, int32_t>;

class TMextraLinkGrid {
 public:
  std::vector<TMextraRow> Rows;
  bool m_bIsImportMode = false;

  // Link-table mode: every link with a client and a trajectory. The row count.
  size_t LoadLinks(TDM& Dm);
  // Import mode: one row per line without a trajectory, in list order.
  void FillUnlinkedGrid(TDM& Dm, const TMxDataList& List);

  // The client list: markers on top, then every client with a BSN.
  std::vector<TMextraChoice> ClientChoices(TDM& Dm) const;
  // A chosen client for every row of the participant that is not internal.
  void ApplyClient(TDM& Dm, size_t nRow, int32_t nBsn, const std::string& sText);

  // The trajectory list for the row and the dialog's prompt; raises without a valid client.
  std::vector<TMextraChoice> ProductChoices(TDM& Dm, size_t nRow, std::string& sPrompt) const;
  // A chosen trajectory; raises (help context 100) when it does not fit.
  void ApplyProduct(TDM& Dm, size_t nRow, int32_t nProd, const std::string& sText);

  // Link-table mode: a copy of the row for another period, below it; its index. Raises
  // when the combination has a row without period already (nRow then points at it).
  size_t ProductAdd(size_t& nRow);
  void Ignore(size_t nRow);
  void MarkDelete(size_t nRow);

  // The header click: sorts the rows by that column as the program's grids do (a second click
  // reverses the order; Cliënt and Datum sort by their _SORT columns). Answers where the
  // selected row nSelected (-1 none) went.
  int SortByCol(int nCol, int nSelected);

  // The first row of the combination whose period overlaps nFrom..nTo; -1 when none.
  int FindLinkRow(const std::string& sDeelnemer, const std::string& sDoor, const std::string& sActie, int32_t nFrom,
                  int32_t nTo) const;

  // Writes the changed rows in one transaction, then checks the whole table for
  // overlapping periods; an overlap raises, nothing stays written and every row stays as
  // it was, so the user can correct it and press OK again.
  void Ok(TDM& Dm);

  static bool IsChanged(const TMextraRow& Row);

 private:
  int32_t m_nSortTag = 0;  // the last sort's column and direction, as a grid's tag keeps it
};

// "Toewijzing %s, Code %s, Periode %s" of a trajectory.
std::string MextraTrajectText(const std::string& sTwsNr, const std::string& sCode, int32_t nStart, int32_t nStop);
