#pragma once
// The details of one claims-grid row without a display: the lines of its claim
// message (or, before it is claimed, the lines the next claim will hold), the
// check box that allows later hour changes per line, and withdrawing a claim
// message that has no answer yet. The Qt screen (claims/ui/ClaimDetailsFrm)
// draws it; questions go through IDeclareHost.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "claims/ClaimFile.h"
#include "components/ZqGridCore.h"
#include "database/ZorgClasses.h"

class TDM;
class IDeclareHost;
struct TDcGridRow;

// Columns of the details grid; the first DD_VISIBLE_COLS are shown.
enum TDdCol : int {
  ColDdStatus_LKPVAL = 0,
  ColDdClient_LKPTXT,
  ColDdCatOrCode_TXT,
  ColDdStart_LKPVAL,
  ColDdStop_LKPVAL,
  ColDdUrenVol_VAL,
  ColDdEenheid_TXT,
  ColDdNewEuro_VAL,
  ColDdDeclared_VAL,
  ColDdRemarks,
  ColDdRemarksReply,
  ColDdRetCode,
  ColDdStatus_SORT,
  ColDdProdID,
  ColDdActProdPeriod,
  ColDdAlwaysAllowChg,
  ColDdClient_SORT,
  ColDdStart_SORT,
  ColDdStop_SORT,
  ColDdRef,
  ColDdPrevRef,
};
inline constexpr int DD_COL_COUNT = 21;
inline constexpr int DD_VISIBLE_COLS = 9;

struct TDdColumnDef {
  const char* sName;
  const char* sHeader;
  int nWidth;
};
extern const TDdColumnDef DD_COLUMNS[DD_COL_COUNT];

inline constexpr TZqColor kDdTextBlack = 0xFF000000;
// The check box's text in this colour means: checking it is not allowed now.
inline constexpr TZqColor kDdTextDimGrey = 0xFF696969;

namespace DetailTexts {
inline constexpr const char* kAllowPhrase = "het toestaan van tijdregistratie-wijzigingen";
inline constexpr const char* kDeletePhrase = "het verwijderen van declaratieberichten";
inline constexpr const char* kChangeNotAllowed =
    "Tijdregistratie-wijzigingen zijn voor deze prestatie momenteel niet toegestaan.\rVecozo staat wijziging bij "
    "declaraties pas toe NADAT de gemeente de ingediende declaratie beantwoord heeft.";
inline constexpr const char* kDeleteQuestion =
    "Dit declaratie-bericht is nog niet door de gemeente beantwoord.\rHet wordt sterk aanbevolen ten alle tijden het "
    "antwoord af te wachten, waarna aanpassingen weer toegestaan zijn. Alleen in het uitzonderlijke geval dat de "
    "gemeente niet bereid is een antwoord terug te sturen, kunt u er voor kiezen dit declaratie-bericht te "
    "verwijderen. De geregistreerde tijd blijft dan behouden en kan alsnog gewijzigd en/of gefactureerd worden.\r\rWeet "
    "u absoluut zeker dat u dit GEHELE declaratie-bericht definitief wilt verwijderen?";
inline constexpr const char* kWithdrawMaybeSent =
    "Declaratie %s is mogelijk al door Vecozo ontvangen: het versturen werd onderbroken voordat het antwoord van "
    "Vecozo was vastgelegd.\r\rControleer eerst bij Vecozo of deze declaratie is aangekomen. Verwijdert u haar "
    "toch, dan komen de uren weer vrij om opnieuw te declareren, terwijl de gemeente "
    "deze declaratie dan mogelijk al heeft.\r\rKies OK om de declaratie toch te verwijderen.";
inline constexpr const char* kDeleted = "Het declaratie-bericht is succesvol verwijderd.";
inline constexpr const char* kNotClaimed = "Nog niet ingediend...";
inline constexpr const char* kNotSent = "Aangemaakt %s, nog NIET verzonden (bestand in de Outbox)";
inline constexpr const char* kMaybeSent = "Aangemaakt %s, mogelijk al verzonden (bestand in de Outbox)";
inline constexpr const char* kUnknownCode = "Onbekende code!";
}  // namespace DetailTexts

// What the panel under the grid shows for the selected line.
struct TDdSelection {
  bool bChkVisible = false;
  bool bChecked = false;
  bool bChkEnabled = false;
  TZqColor ChkColor = kDdTextBlack;
  std::vector<std::string> Memo;
  bool bDeleteVisible = false;
};

class TDdModel {
 public:
  TDdModel();

  // Opening for the selected claims-grid row (nullptr: none, a warning). Raises
  // the loading failures; the state is then not to be shown.
  void Open(TDM& Dm, const TDcGridRow* pRow);
  // bNotSent: the message waits in the Outbox, so its lines are not shown as sent.
  // nUndeliveredImg: the picture of the just claimed lines of a claim that did not reach VECOZO (-1: it did).
  void LoadDeclareDetailsGridFromDB(TDM& Dm, int32_t nDcID, int32_t nMsgID, bool bPgb, int32_t nUndeliveredImg = -1);

  TZqGridData& Grid() { return m_Grid; }
  const TZqGridData& Grid() const { return m_Grid; }
  // The header click: "_SORT" companions decide, the same column again reverses.
  void SortByCol(int nCol);

  // The panel for the selected row (the grid's selection).
  TDdSelection Selection() const;
  // Background of a cell (ARGB), the selected row strong.
  TZqColor CellColor(int nCol, int nRow) const;

  // The user set the check box to bChecked while its text showed TextColor;
  // answers the state the check box must show afterwards.
  bool ChkDdAlwaysAllowChgChange(TDM& Dm, IDeclareHost& Host, bool bChecked, TZqColor TextColor);
  // Withdraws the shown claim message after the gate, the question and the
  // password, only while the stored claim is still as the screen shows it. Withdrawn or
  // changed meanwhile (told): leave the screen for the reloaded list.
  enum class TDeleteResult { drKept, drWithdrawn, drChanged };
  TDeleteResult BtDdDeleteClick(TDM& Dm, IDeclareHost& Host, const std::function<bool(const std::string&)>& AskLogin);

  std::string m_sHeader1, m_sFooter1, m_sFooter2;
  int32_t m_nDdGrid_DcID = 0;
  int32_t m_nDdGrid_MsgID = 0;
  bool m_bDdGrid_IsInvoice = false;
  int32_t m_nDdGrid_MsgDate = 0;
  // The stage of the claim's file the claims grid showed when the screen was opened.
  TClaimFileStage m_ShownStage = TClaimFileStage::csAccepted;

 private:
  TZqGridData m_Grid{"GrdDdMain"};
};

// What a withdrawal saw of the claim: the stage of its file the screen showed and the
// state of its file judged under its locks.
struct TClaimSeen {
  TClaimFileStage Shown;
  int nFileState;
};
// The withdrawal's statements, together or not at all: the message, its lines and
// the record of its file go, the claim row points at its newest remaining message
// (NULL when none), the hours and the claim row stay. With Seen, only while the stored
// claim is still as seen (ClaimChangeSince, and its file state); otherwise nothing
// changes and the answer tells what changed. ccNone: withdrawn.
TClaimChange WithdrawClaimMsg(TDM& Dm, int32_t nDcID, int32_t nMsgID, std::optional<TClaimSeen> Seen = std::nullopt);
