#pragma once
// The action button of the claims grid: declaring a to-declare row as a 323
// claim or invoice message (written to the Outbox and delivered) or as a PDF
// invoice, archiving answered claims as paid and re-activating archived ones.
// No Qt here: the window answers through IDeclareHost.
#include <cstdint>
#include <string>

#include "claims/ClaimFile.h"
#include "components/ZqRoles.h"
#include "components/ZqShellCore.h"
#include "database/ZorgClasses.h"

class TDM;
struct TDcGridRow;

// Points of a declaration where a test may stop the work; [Versturen] of a claim whose file
// is still owed passes dpChecked (the stored claim read), dpFileWritten, dpRenamed and dpPlaced.
// dpRenamed: the file has its Outbox name, its state is not stored yet.
enum class TDeclareStep { dpChecked, dpFileWritten, dpCommitted, dpPlaced, dpPrinting, dpRenamed };

class IDeclareHost {
 public:
  virtual ~IDeclareHost() = default;
  // The questions, notices, steps and the file opener of the window.
  virtual IZqJobHost& Roles() = 0;
  // True = refused (the reason was shown).
  virtual bool ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights NeededRights) = 0;
  // The one-field input dialog; False on Cancel.
  virtual bool InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue) = 0;
  virtual bool UseVAT() = 0;
  // The PDF invoice of a stored claim message: written into Reports and opened. The claims
  // action calls it after the commit, the claim details for a reprint.
  virtual void PrintInvoice(int32_t nMsgID);
  virtual void StepReached(TDeclareStep) {}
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
inline constexpr const char* kNotSentSoapOff =
    "De declaratie is opgeslagen, maar is NIET verzonden: versturen via Vecozo staat uit in de instellingen.\r\rHet "
    "bestand \"%s\" wacht in de Outbox. Lever het zelf aan bij Vecozo, of zet versturen via Vecozo aan in de "
    "instellingen en kies daarna in het declaratiescherm bij deze regel [Versturen].";
inline constexpr const char* kCreatedNotSent = "Declaratie aangemaakt, nog NIET verzonden";
inline constexpr const char* kUndeliveredState = "Niet verzonden!";
// A delivery that stopped before VECOZO's answer was stored.
inline constexpr const char* kMaybeSentState = "Mogelijk al verzonden";
inline constexpr const char* kMaybeSentAsk =
    "Declaratie %s is mogelijk al door Vecozo ontvangen: het versturen werd onderbroken voordat het antwoord van "
    "Vecozo was vastgelegd.\r\rControleer eerst bij Vecozo of deze declaratie is aangekomen. Kies OK om de declaratie "
    "toch opnieuw te versturen.";
// A delivery again of such a claim that failed (number, reason): the first may be at VECOZO.
inline constexpr const char* kMaybeSentNotDelivered =
    "Het opnieuw versturen van declaratie %s is mislukt:\r%s\r\rDe declaratie is mogelijk toch al door Vecozo "
    "ontvangen: het eerdere versturen werd onderbroken voordat het antwoord van Vecozo was vastgelegd.\r\rControleer "
    "eerst bij Vecozo of deze declaratie is aangekomen, voordat u haar opnieuw verstuurt of verwijdert.";
// A delivery that went out whole and whose answer was lost (number, reason).
inline constexpr const char* kMaybeSentAnswerLost =
    "Declaratie %s is verstuurd, maar het antwoord van Vecozo ging verloren:\r%s\r\rDe declaratie is daardoor "
    "mogelijk al door Vecozo ontvangen en staat als \"Mogelijk al verzonden\" in het declaratiescherm.\r\rControleer "
    "eerst bij Vecozo of deze declaratie is aangekomen, voordat u haar opnieuw verstuurt of verwijdert.";
inline constexpr const char* kCreatedMaybeSent = "Declaratie aangemaakt, mogelijk al verzonden";
inline constexpr const char* kSoapOffReady =
    "Versturen via Vecozo staat uit in de instellingen. Het bestand staat klaar in de Outbox.";
// [Versturen] with sending off on a claim whose delivery stopped before VECOZO's answer was stored.
inline constexpr const char* kMaybeSentSoapOff =
    "Versturen via Vecozo staat uit in de instellingen. Het bestand staat klaar in de Outbox, maar declaratie %s is "
    "mogelijk al door Vecozo ontvangen: het versturen werd onderbroken voordat het antwoord van Vecozo was "
    "vastgelegd.\r\rControleer eerst bij Vecozo of deze declaratie is aangekomen, voordat u het bestand zelf "
    "aanlevert of opnieuw verstuurt.";
inline constexpr const char* kInUseElsewhere =
    "Deze declaratie wordt op dit moment door een ander programma op deze administratie verwerkt of verstuurd.\r\r"
    "Laad het declaratiescherm later opnieuw.";
// The row as listed no longer stands: nothing was stored or sent, and the grid reloads.
inline constexpr const char* kDeclaredElsewhere =
    "Deze regel is intussen door een ander programma op deze administratie gedeclareerd. Er is geen nieuwe "
    "declaratie aangemaakt of verstuurd.\r\rDe lijst is bijgewerkt.";
inline constexpr const char* kRowChangedElsewhere =
    "De laatste declaratie van deze regel is intussen door een ander programma op deze administratie beantwoord of "
    "verwijderd. Er is geen nieuwe declaratie aangemaakt of verstuurd.\r\rDe lijst is bijgewerkt.";
inline constexpr const char* kClaimWithoutLines =
    "Declaratie %s heeft geen regels en wordt daarom niet geschreven of verstuurd.";
inline constexpr const char* kNothingToDeclare =
    "Deze regel heeft niets (meer) te declareren of te crediteren. Er is geen declaratie aangemaakt of "
    "verstuurd.\r\rDe lijst is bijgewerkt.";
inline constexpr const char* kSentElsewhere =
    "Deze declaratie is intussen door een ander programma op deze administratie verstuurd en door Vecozo ontvangen.";
// A claim withdrawn or answered by hand while this program was about to send it.
inline constexpr const char* kNotToBeSent =
    "Deze declaratie is intussen door een ander programma op deze administratie verwijderd of handmatig beantwoord "
    "en wordt niet verstuurd.\r\rLaad het declaratiescherm opnieuw.";
inline constexpr const char* kFileGone = "Het bestand van deze declaratie staat niet meer in de Outbox.";
inline constexpr const char* kStoredNotWritten =
    "De declaratie is opgeslagen. Kies later in het declaratiescherm bij deze regel [Versturen] om het bestand "
    "opnieuw te schrijven en te versturen.";
// A four-week period before 2021 has product periods over two calendar months, which a
// claim message cannot carry (one product period lies within one month), and such periods
// lie more than five years back.
inline constexpr const char* kFourWeeksBefore2021 =
    "Deze regel valt in een 4-wekelijkse declaratieperiode van v\xC3\xB3\xC3\xB3r 2021. Zo'n periode kan niet meer "
    "per bericht gedeclareerd worden: een prestatie moet binnen \xC3\xA9\xC3\xA9n kalendermaand vallen en mag niet "
    "langer dan vijf jaar geleden ge\xC3\xABindigd zijn. Er is geen declaratie aangemaakt of verstuurd.\r\rRegel "
    "deze zorg buiten het berichtenverkeer af met de gemeente.";
// A claim message cannot credit a line the municipality never received as a claim line.
inline constexpr const char* kCreditOfAnInvoice =
    "Deze declaratie zou de regel van %s (%s, %s t/m %s) van factuur %s crediteren. Die regel is als factuur "
    "verstuurd, niet als declaratiebericht: de gemeente wijst een creditering ervan in een declaratiebericht af "
    "(regel TR323 van de iStandaard). Er is geen declaratie aangemaakt of verstuurd.\r\rCorrigeer deze periode op "
    "een factuur: zet bij de debiteur de \"Declaratiemethode WMO/JW\" tijdelijk terug op de methode van die "
    "factuur, declareer deze regel opnieuw en zet de methode daarna weer terug.";
}  // namespace DeclareTexts

// What one press of the action button did.
// arReload: another program changed the claim meanwhile, the grid shows it afresh.
enum class TDcActionResult { arNothing, arRowChanged, arDeclared, arReload };

// The action for the selected row (nullptr: none) by its state. A declared row
// asks for a reload; an archived or re-activated row is changed in place.
// Failures raise with their help context.
TDcActionResult BtDcDeclareRowClick(TDM& Dm, IDeclareHost& Host, TDcGridRow* pRow);

// Declares the to-declare row: the checks, then one transaction with every row,
// the numbers, the record of the file it owes and the 323 document written from
// the stored rows under a temporary name; after the commit the file is placed into
// the Outbox and delivered, or the PDF invoice printed. Answers the new message id;
// 0 when the row no longer stands as listed or has no line to claim (told, nothing
// stored), after which the grid reloads.
int32_t DeclareClaimRow(TDM& Dm, IDeclareHost& Host, const TDcGridRow& Row);

// Delivers the Outbox file of a stored claim message again, writing it first when
// it is still owed; True when VECOZO confirmed it. A failure is told, never raised.
// Shown: the stage the grid showed; *pbChanged: the claim had moved on since (told).
bool DeliverClaimAgain(TDM& Dm, IDeclareHost& Host, int32_t nMsgID,
                       TClaimFileStage Shown = TClaimFileStage::csNotSent, bool* pbChanged = nullptr);

// Writes the 323 document of a stored claim message from its stored rows.
void WriteClaimDocument(TDM& Dm, int32_t nMsgID, const std::string& sFile);
// That document's bytes.
std::string ClaimDocumentText(TDM& Dm, int32_t nMsgID);

// Finishes what a stopped run left in the Outbox: a temporary claim file of a
// committed claim takes its final name, one of a claim that was never committed is
// removed, and the file of a claim VECOZO already accepted goes to the archive.
// Runs at the start, before every delivery and when the claims screen is shown.
void CompleteClaimFiles(TDM& Dm);

// Prints the PDF invoices that were committed but never printed; answers how many.
int PrintOwedInvoices(TDM& Dm, IDeclareHost& Host);
