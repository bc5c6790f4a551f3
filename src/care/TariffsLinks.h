#pragma once
// The tariffs a trajectory is claimed at, without any widget: the link grid of the
// trajectory detail screen (GrdPdContracts) with the stored links and the debtor's
// fitting tariffs, the edits of its use dates, the checks of the use periods and the
// storing of the links.
#include <cstdint>
#include <string>
#include <vector>

#include "care/Tariffs.h"
#include "components/ZqGridCore.h"

class TDM;

enum TPdContractCol : int {
  ColPdContractValidBeginDetails_LKPVAL = 0,
  ColPdUseStart_LKPVAL = 1,
  ColPdUseStop_LKPVAL = 2,
  ColPdContractID = 3,
  ColPdContractValidBeginDetails_SORT = 4,
  ColPdValidEnd = 5,
  ColPdUseStart_SORT = 6,
  ColPdUseStop_SORT = 7,
};
const std::vector<TTariffsColumnDef>& PdContractColumns();

// The values of the detail screen that pick the fitting tariffs.
struct TPdContractsQuery {
  int32_t nGemeente = -1;  // tag of the debtor combo, -1 none
  int32_t nFin = -1;       // financing index
  int32_t nRefDate = 0;    // allocation start while the allocation shows, else the decision start
  int32_t nEndDate = TARIFF_OPEN_END;
  int32_t nCategorie = 0;
  int32_t nEenheid = 0;
  std::string sCode;
  // The allocation dates as typed (0 and the open end when unreadable): the defaults of a new tariff.
  int32_t nTwsIngangsdatum = 0;
  int32_t nTwsEinddatum = TARIFF_OPEN_END;
};
// The values of a stored trajectory, for a screen that has no values of its own yet.
TPdContractsQuery PdContractsQueryOfProduct(const class TProduct& Product);

// Fills the grid: the stored links of trajectory nProdID (none for 0) by 'Gebruik vanaf', then the
// fitting tariffs not yet listed with empty use dates. Answers the tip for LbPrDtContractTip.
std::string LoadPdContractsGridFromDB(TDM& Dm, TZqGridData& Grd, int32_t nProdID, const TPdContractsQuery& Query);
// Appends one row unless a row with that tariff id exists.
void AddPdContractRow(TZqGridData& Grd, int32_t nContractID, int32_t nPrijs_ct, int32_t nEenheid, int32_t nBegin,
                      int32_t nEinde, int32_t nUseFrom, int32_t nUseTo);
// "tarief geldig van %s t/m %s: %s %s".
std::string PdContractDescription(int32_t nBegin, int32_t nEinde, int32_t nPrijs_ct, int32_t nEenheid);
bool FindPdContractRow(const TZqGridData& Grd, int32_t nContractID, int& nRow);
// After the user edited a cell: the date is rewritten (a text that is no date stays) and the
// day numbers of both use dates are taken again.
void PdContractsEditingDone(TZqGridData& Grd, int nCol, int nRow);
// The row's use period; an empty 'Gebruik tot' after a filled 'Gebruik vanaf' is an open end.
void GetPdContractRowPeriod(const TZqGridData& Grd, int nRow, int32_t& nUseFrom, int32_t& nUseTo);
// The checks of the use periods that the trajectory's save makes before it writes anything;
// the first failure raises its message (help context 0).
void CheckPdContractPeriods(const TZqGridData& Grd);
// Stores the rows as the trajectory's links: inserted, changed or (without 'Gebruik vanaf')
// deleted, all together or not at all. Answers how many claimed periods of the open claims that
// needed nothing need a claim now: their hours are claimed again at the tariff that covers them.
int32_t SavePdContractsToDB(TDM& Dm, const TZqGridData& Grd, int32_t nProdID);
// What the trajectory screen tells after such a save; empty for none.
std::string ReopenedClaimRowsText(int32_t nReopened);

// After "Nieuw tarief" made tariff nContractID and the grid was reloaded: False when it is not
// listed. Otherwise nRow is its row and nCol the cell to select; when it is the only row its
// use starts on the tariff's first valid day with an open end.
bool PdContractsTakeNewTariff(TZqGridData& Grd, int32_t nContractID, int& nRow, int& nCol);
// A trajectory that would be saved without any linked tariff while fitting tariffs are listed:
// the row of the tariff to link from nStart (the one valid on that day, else the first), -1
// when a row is linked already or none is listed.
int PdContractsUnlinkedFittingRow(const TZqGridData& Grd, int32_t nStart);
// The day the row would be linked from: nStart, no earlier than the tariff's first valid day.
int32_t PdContractsLinkFrom(const TZqGridData& Grd, int nRow, int32_t nStart);
// Links that row from that day with an open end.
void PdContractsLinkRowFrom(TZqGridData& Grd, int nRow, int32_t nStart);
inline constexpr const char* PD_LINK_FITTING_TARIFF_QUESTION =
    "Er is een passend tarief beschikbaar dat nog niet aan dit zorgtraject gekoppeld is. Zonder gekoppeld tarief "
    "heeft dit zorgtraject geen prijs en kan het niet gedeclareerd worden.\r\rWilt u het tarief koppelen vanaf %s? "
    "Bij Annuleren wordt het zorgtraject zonder tarief opgeslagen.";

inline constexpr const char* PD_NEW_TARIFF_NOT_LISTED_QUESTION =
    "Het nieuwe tarief past niet exact bij dit zorgtraject en wordt hier dus niet aan de lijst toegevoegd. U kunt "
    "het tarief nu direct wijzigen of dit later doen vanuit het gemeente-scherm.\r\rWilt u het direct wijzigen";
