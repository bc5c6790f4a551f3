#pragma once
// Answering a claim message by hand when the debtor answered outside the
// message exchange: every line approved ("8001") or rejected ("0001") at once.
#include <cstdint>

class TDM;
class IDeclareHost;
struct TDcGridRow;

namespace ManualAnswerTexts {
inline constexpr const char* kPhrase = "het goed- of afkeuren van declaraties";
inline constexpr const char* kRemarkOK = "HANDMATIG Goedgekeurd";
inline constexpr const char* kRemarkBad = "HANDMATIG Afgekeurd";
// A claim never handed to VECOZO (number, verb).
inline constexpr const char* kNotSent =
    "Declaratie %s is nog NIET verzonden: het bestand staat nog in de Outbox of is nog niet geschreven, de gemeente "
    "heeft deze declaratie dus niet via Vecozo ontvangen.\r\rKies OK om de declaratie toch handmatig %s; ze wordt "
    "daarna nooit meer verstuurd.";
// The same with sending off: the user was told to deliver the file to VECOZO by hand.
inline constexpr const char* kNotSentSoapOff =
    "Declaratie %s is niet door dit programma verzonden: versturen via Vecozo staat uit en het bestand staat nog in "
    "de Outbox of is nog niet geschreven. Hebt u het bestand zelf bij Vecozo aangeleverd, dan heeft de gemeente deze "
    "declaratie mogelijk wel ontvangen.\r\rKies OK om de declaratie toch handmatig %s; ze wordt daarna nooit meer "
    "verstuurd.";
// A claim whose delivery stopped before VECOZO's answer was stored (number), by the answer.
inline constexpr const char* kMaybeSentBad =
    "Declaratie %s is mogelijk al door Vecozo ontvangen: het versturen werd onderbroken voordat het antwoord van "
    "Vecozo was vastgelegd.\r\rControleer eerst bij Vecozo of deze declaratie is aangekomen. Keurt u haar toch "
    "handmatig af, dan komen de uren weer vrij om opnieuw te declareren, terwijl de gemeente deze declaratie dan "
    "mogelijk al heeft.\r\rKies OK om de declaratie toch handmatig AF te keuren; ze wordt daarna nooit meer "
    "verstuurd.";
inline constexpr const char* kMaybeSentOK =
    "Declaratie %s is mogelijk al door Vecozo ontvangen: het versturen werd onderbroken voordat het antwoord van "
    "Vecozo was vastgelegd.\r\rControleer eerst bij Vecozo of deze declaratie is aangekomen. Keurt u haar toch "
    "handmatig goed, dan staat zij als toegekend geboekt, terwijl de gemeente deze declaratie dan mogelijk nooit "
    "heeft ontvangen.\r\rKies OK om de declaratie toch handmatig GOED te keuren; ze wordt daarna nooit meer "
    "verstuurd.";
}  // namespace ManualAnswerTexts

// For the selected claims-grid row (nullptr: none), judged on the stored claim: applied
// only while it is still as the row shows it. True when the grid must be reloaded: the
// answer was stored, or the claim had changed meanwhile (told, nothing written); False
// when refused or cancelled. The checks raise before anything is written; the answer is
// stored in one transaction. *pbAnswered (when given) tells that the answer was stored.
bool BtDcManualReplyClick(TDM& Dm, IDeclareHost& Host, const TDcGridRow* pRow, bool bApprove,
                          bool* pbAnswered = nullptr);
