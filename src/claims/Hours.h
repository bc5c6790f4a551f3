#pragma once
// Storing one registered quantity of one trajectory on one day, with the checks
// that decide whether the day may carry a value and the claim row (DC) the day
// belongs to; and the state of a claim message derived from its answered lines.
// No Qt here: the main window answers the questions through IHoursHost.
#include <cstdint>
#include <optional>
#include <string>

#include "components/ZQUtils.h"
#include "components/ZqRoles.h"
#include "components/ZqShellCore.h"
#include "database/ZorgClasses.h"

class TDM;

// What storing hours needs of the main window.
class IHoursHost {
 public:
  virtual ~IHoursHost() = default;
  // The write-right test without a dialog and without a lock request: False with
  // the refusal text in sMsg.
  virtual bool IsActionAllowed(const std::string& sBlockedFunctionalitySubstring, TRights NeededRights,
                               std::string& sMsg) = 0;
  // The window's questions.
  virtual IZqQuestions& Questions() = 0;
  // A modal question with OK and Cancel, Cancel the default; True for OK.
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText) { return Questions().AskOkCancel(Kind, sText, false); }
};

// Stores rNewVal (in the unit of the trajectory's volume; 0 removes the day's
// value) for trajectory nThisProdID on nDate and keeps its claim row in step.
// rOldVal is the quantity stored before the call on every path. chgNotAllowed
// with the reason in sError, or with an empty sError when the user cancelled.
// Whatever it writes is written in one transaction (a savepoint inside an open
// one), nothing of it stays when it raises. The questions are asked before
// anything is written. It refreshes no screen.
TTriStateChange SetUrenChk(TDM& Dm, IHoursHost& Host, int32_t nDate, int32_t nThisProdID, int32_t nStad,
                           int32_t nClientBSN, int32_t nFin, int32_t nEenheid, double rNewVal, bool bIsPgb,
                           double& rOldVal, std::string& sError);

// What SetUrenChk does with 0 for a stored day whose claim row holds no claim message, once the
// caller checked the write right: nothing can be asked, so none of its look-ups and no savepoint
// of its own (the caller's transaction holds the removal). chgNone for a day stored as 0,
// chgAllowed when removed; nullopt, changing nothing, for any other day (no stored row, no claim
// row, claim messages): SetUrenChk decides those. For imports that clear many days.
std::optional<TTriStateChange> RemoveDayWithoutQuestions(TDM& Dm, int32_t nProdID, int32_t nDate);

// Recomputes the state of claim message nMsgID from its answered lines, stores
// it with FDC_BETAALD 0 and returns it. Raises (changing nothing) when the
// message has no answered line.
TDeclareState RecalcDcMsgState(TDM& Dm, int32_t nMsgID);

// The texts of the storing rules (the week grid shows the same ones).
namespace HoursTexts {
inline constexpr const char* kActionPhrase = "het wijzigen van de tijdregistratie";
inline constexpr const char* kNotActive =
    "Op deze dag is het zorgtraject niet actief!\rTijdregistratie is alleen toegestaan tussen de Start/Stop zorg "
    "meldingen binnen de toegewezen periode.";
inline constexpr const char* kNoTariff =
    "Voor dit zorgtraject is nog géén tarief vastgelegd.\rTijdregistratie is niet toegestaan.";
inline constexpr const char* kSundayOnly =
    "Bij zorgtrajecten met een prestatie per hele week, moet de geleverde hoeveelheid altijd op de laatste dag "
    "van de week (zondag) ingevuld worden.";
inline constexpr const char* kNegative =
    "Negatieve invoer is niet toegestaan.\rVerwijder of verminder de eerder ingevoerde tijden die niet geheel "
    "gedeclareerd mogen worden.";
// %s: "declaratie" or "factuur".
std::string AlreadyClaimedQuestion(const std::string& sClaimWord);
// Both %s: "declaraties" or "facturen".
std::string AllArchivedQuestion(const std::string& sClaimWordPlural);
}  // namespace HoursTexts
