#pragma once
// The action button of the claims grid: declaring a to-declare row as a 323
// claim or invoice message (written to the Outbox and delivered) or as a PDF
// invoice, archiving answered claims as paid and re-activating archived ones.
// No Qt here: the window answers through IDeclareHost.
#include <cstdint>
#include <string>

#include "components/ZqShellCore.h"
#include "database/ZorgClasses.h"

class TDM;
struct TDcGridRow;

class IDeclareHost {
 public:
  virtual ~IDeclareHost() = default;
  // True = refused (the reason was shown).
  virtual bool ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights NeededRights) = 0;
  // A modal question with OK and Cancel; True for OK.
  virtual bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) = 0;
  virtual void ShowMessage(TZqDlgKind Kind, const std::string& sText) = 0;
  // The one-field input dialog; False on Cancel.
  virtual bool InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue) = 0;
  virtual bool UseVAT() = 0;
  virtual void ClearStatus() = 0;
  virtual void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) = 0;
  // The PDF invoice of a stored claim message: written into Reports and opened. The claims
  // action calls it after the commit, the claim details for a reprint.
  virtual void PrintInvoice(int32_t nMsgID);
  // Opens a written file with the desktop's default application (ShellOpen).
  virtual void OpenFile(const std::string& sFile);
};

namespace DeclareTexts {
inline constexpr const char* kActionPhrase = "het indienen en archiveren van declaraties";
inline constexpr const char* kSelectFirst = "Selecteer eerst een bovenstaande regel!";
inline constexpr const char* kWaitsForAnswer =
    "Deze regel wacht nog op antwoord, er zijn geen acties mogelijk/nodig.";
inline constexpr const char* kUnanswered =
    "Voor deze periode/debiteur is al een declaratie ingediend waarop nog geen antwoord ontvangen is.\r\rWacht het "
    "antwoord af alvorens een aangepaste declaratie te sturen. Indien u zeker weet dat de eerdere declaratie is goed- "
    "of afgekeurd en er ZEKER geen antwoord meer komt, kunt u de eerdere declaratie handmatig goed- of afkeuren.";
inline constexpr const char* kNotDelivered =
    "De declaratie is opgeslagen, maar is NIET door Vecozo ontvangen:\r%s\r\rHet bestand staat nog in de Outbox. "
    "Kies later in het declaratiescherm bij deze regel [Versturen] om het opnieuw te versturen.";
inline constexpr const char* kUndeliveredState = "Niet verzonden!";
}  // namespace DeclareTexts

// What one press of the action button did.
enum class TDcActionResult { arNothing, arRowChanged, arDeclared };

// The action for the selected row (nullptr: none) by its state. A declared row
// asks for a reload; an archived or re-activated row is changed in place.
// Failures raise with their help context.
TDcActionResult BtDcDeclareRowClick(TDM& Dm, IDeclareHost& Host, TDcGridRow* pRow);

// Declares the to-declare row: checks, then one transaction with every row, the
// numbers and the document (written under a temporary name), commit, the file
// renamed into the Outbox, then delivery. Answers the new message id.
int32_t DeclareClaimRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row);

// Delivers the Outbox file of a stored claim message again; True when VECOZO
// confirmed it. A failure is told to the user, never raised.
bool DeliverClaimAgain(TDM& Dm, IDeclareHost& Host, int32_t nMsgID);

// "yyyy-mm-dd WMO323 <number> CID-{guid}.xml" with the number's unsafe characters left out.
std::string ClaimOutboxFileName(int32_t nDate, int32_t nFin, const std::string& sNumber, const std::string& sGuid);
