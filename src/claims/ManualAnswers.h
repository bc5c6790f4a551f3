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
}  // namespace ManualAnswerTexts

// For the selected claims-grid row (nullptr: none). True when the answer was
// stored (reload the grid); False when refused or cancelled. The checks raise
// before anything is written; the answer is stored in one transaction.
bool BtDcManualReplyClick(TDM& Dm, IDeclareHost& Host, const TDcGridRow* pRow, bool bApprove);
