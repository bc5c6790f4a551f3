#pragma once
// Tariffs of a debtor without any widget: the tariff grid of the debtor screen, the
// checks and storage of the tariff dialog (overlaps, the claim-period advice, the
// automatic linking of trajectories without a tariff), the date steps of its arrow
// buttons, and copying a tariff to other debtors.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ZqError.h"
#include "components/ZqGridCore.h"

class TDM;

inline constexpr int32_t TARIFF_OPEN_END = 2147483647;
inline constexpr const char* TARIFF_OPEN_END_TEXT = "Open einde";

// A named grid column with its header; a tag of 1 takes the spare width.
struct TTariffsColumnDef {
  const char* sName;
  const char* sHeader;
  int32_t nTag;
};
// Adds the columns to a grid without a display (the Qt grid adds them with their headers).
void TariffsAddColumns(TZqGridData& Grd, const std::vector<TTariffsColumnDef>& Cols);

// ---- The tariff grid of the debtor screen (GrdGmContracten) ------------------

enum TGmContractCol : int {
  ColGmCategorie_TXT = 0,
  ColGmPrijs_VAL = 1,
  ColGmEenheid_TXT = 2,
  ColGmBegin_LKPVAL = 3,
  ColGmEind_LKPVAL = 4,
  ColGmID = 5,
  ColGmBegin_SORT = 6,
  ColGmEind_SORT = 7,
};
const std::vector<TTariffsColumnDef>& GmContractColumns();

// One row per tariff of the debtor (only those valid today with bActiveOnly), the row of
// nSelectID selected.
void LoadContractenGridFromDB(TDM& Dm, TZqGridData& Grd, int32_t nSelectID, int32_t nGemeente, bool bActiveOnly);
// The selected tariff (0 for bNew) and the debtor shown. Without a selected row the warning
// "Selecteer eerst een tarief!"; a debtor not above 0 is the internal error "Gemeente onbekend!".
void GetGmContractSelection(const TZqGridData& Grd, int32_t nShownDebtor, bool bNew, int32_t& nContractID,
                            int32_t& nGemeente);
// The tariff's trajectory links go with it (the database cascades them).
void DeleteContract(TDM& Dm, int32_t nContractID);

// ---- Copying a tariff to other debtors ----------------------------------------

// Every other debtor (text FNAAM, tag FCODE) that a tariff of nGemeente may be copied to.
std::string CopyContractTargetsSql(int32_t nGemeente);
// Inserts one copy per target (name, debtor code), in one transaction, and answers the
// report text. The copies are not checked for overlaps and link nothing.
std::string CopyContractToDebtors(TDM& Dm, int32_t nContractID,
                                  const std::vector<std::pair<std::string, int32_t>>& Targets);
inline constexpr const char* COPY_NONE_SELECTED_MSG =
    "Er waren geen gemeenten geselecteerd. Het tarief is niet gekopiëerd.";

// ---- The tariff dialog ------------------------------------------------------------

// The values of one tariff; nFin -1 means no financing chosen.
struct TContractValues {
  int32_t nFin = -1;
  int32_t nCategorie = 0;
  std::string sCode;
  int32_t nEenheid = 0;
  int32_t nPrijsCt = 0;
  int32_t nBegin = 0;
  int32_t nEind = TARIFF_OPEN_END;
  bool operator==(const TContractValues&) const = default;
};

// The control a refusal of the save points at.
enum TContractField : int { cfNone, cfFin, cfTarief, cfBegindatum, cfEinddatum, cfCategorie, cfCode, cfEenheid };

// A refusal of the save; the dialog shows the text and focuses the field.
class EContractRefusal : public EZqError {
 public:
  EContractRefusal(TContractField Field, const std::string& sMsg) : EZqError(sMsg), m_Field(Field) {}
  TContractField Field() const noexcept { return m_Field; }

 private:
  TContractField m_Field;
};

// The questions of the save: a warning with OK and Cancel (Cancel the default) answering True
// for OK, and an information notice with OK.
struct TContractQuestions {
  std::function<bool(const std::string&)> WarnOkCancel;
  std::function<void(const std::string&)> Inform;
};

// What the dialog's controls hold at "Opslaan" (steps 1 to 4 of the save).
struct TContractInput {
  int32_t nFin = -1;        // financing index, -1 none
  int32_t nCategorie = 0;   // 0 none
  std::string sCode;        // the code key
  bool bCodeChosen = false; // a real code is selected (not the empty first entry, not none)
  int32_t nEenheid = 0;     // 0 none
  int32_t nPrijsCt = 0;     // rounded half away from zero
  int32_t nBegin = -1;      // -1 not a date
  int32_t nEind = -1;       // -1 not a date, 2147483647 open
};

// Steps 1 and 2 of the save: reads the date edits' texts, rewriting what reads as a date in
// the standard form and an empty or open-end text (any case) of the end as "Open einde".
void ReadContractDateTexts(std::string& sBegin, std::string& sEind, int32_t& nBegin, int32_t& nEind);
// The price of the number box in cents.
int32_t ContractPriceToCents(double rEuro);

enum TContractSaveResult : int { csrUnchanged = 0, csrSaved = 1 };

// The dialog's state: the tariff as loaded (or the defaults) until a save replaces it.
class TContractEditor {
 public:
  explicit TContractEditor(TDM& Dm) : m_Dm(Dm) {}

  // Steps 1 and 2 of EditContract: nID > 0 loads that tariff over the defaults; a missing
  // one raises "Tarief %d niet gevonden!".
  void Init(int32_t nID, int32_t nGemeente, const TContractValues& Defaults);
  // Checks, stores and links; refusals raise EContractRefusal, other failures their own
  // error. The tariff, its links and the fields change only together: a failure leaves
  // the database and the fields as they were.
  TContractSaveResult Save(const TContractInput& In, const TContractQuestions& Qs);

  TContractValues Values() const;

  int32_t m_nID = 0;
  int32_t m_nFin = -1;
  int32_t m_nGemeente = 0;
  int32_t m_nCategorie = 0;
  std::string m_sCode;
  int32_t m_nEenheidCode = 0;
  int32_t m_nPrijsCt = 0;
  int32_t m_nBeginDt = 0;
  int32_t m_nEindDt = TARIFF_OPEN_END;
  // The dialog always works with month periods.
  bool m_bExpectUseMonthPeriod = true;
  bool m_bCalenderStartedFromBegindate = false;
  void SetExpectUseMonthPeriod() { m_bExpectUseMonthPeriod = true; }

 private:
  void SetValues(const TContractValues& V);
  void CheckInput(const TContractInput& In) const;
  void CheckOverlap(const TContractInput& In, const TContractQuestions& Qs) const;
  void CheckBeginAdvice(const TContractInput& In, const TContractQuestions& Qs) const;
  TDM& m_Dm;
};

// Tariffs of the same debtor, financing, category and code (other than nOwnID) that share
// at least one day with [nBegin, nEind]; the unit and the price do not matter.
int32_t CountOverlappingContracts(TDM& Dm, int32_t nOwnID, int32_t nGemeente, int32_t nFin, int32_t nCategorie,
                                  const std::string& sCode, int32_t nBegin, int32_t nEind);
// The notice after the automatic linking; empty for 0.
std::string AutoLinkedNotice(int32_t nCount);

// The arrow buttons beside the date edits.
enum TContractDateStep : int { cdsBeginBack, cdsBeginForward, cdsEndBack, cdsEndForward };
// The day the step writes into the edit; an empty, unreadable or open-end text starts from today.
int32_t ContractDateStep(TDM& Dm, TContractDateStep Step, const std::string& sText, bool bMonths);

// Texts of the dialog.
inline constexpr const char* CONTRACT_OVERLAP_MSG =
    "Er bestaat al een ander tarief voor dezelfde categorie/code tijdens een deel van deze periode! Zie tarieven "
    "in het gemeentescherm voor details.";
inline constexpr const char* CONTRACT_OVERLAP_QUESTION =
    "Er bestaat al een ander tarief voor dezelfde categorie/code tijdens een deel van deze periode! Zie tarieven "
    "in het gemeentescherm voor details.\r\rWeet u zeker dat u dat u dit nieuwe tarief wil aanmaken?\rDoe dit "
    "alleen als de gemeente dit van u eist.";
inline constexpr const char* CONTRACT_BEGIN_ADVICE_REFUSAL =
    "Gebruik de [<]/[>] knoppen om de vorige/volgende declaratieperiode-begindatum te kiezen";
