#pragma once
// The Mextra hour import: "MextraExport.xlsx" in the Inbox becomes the whole time
// registration of the calendar months it covers, for every trajectory in hours or minutes.
// Lines reach their client and trajectory through MEXTRA_LINKS, which the import extends
// where it can; unlinked lines open the link editor and stop the import. No Qt here: the
// dialogs, the link editor, file moves and opening the report go through IMextraHost.
#include <cstdint>
#include <string>
#include <vector>

#include "claims/ZorrooImport.h"
#include "components/ZqShellCore.h"

class TDM;
class IHoursHost;

class IMextraHost : public IHourImportFileHost {
 public:
  // The link editor in its import mode, filled with the unlinked lines and shown
  // without waiting.
  virtual void ShowUnlinkedLines(const TMxDataList& List) = 0;
};

namespace Mextra {
inline constexpr int kColumns = 6;
inline constexpr int kMaxRows = 18999;
inline constexpr int kMaxPeriodDays = 400;
inline constexpr const char* kUnknown = "<=== ONBEKEND ===>";
inline constexpr const char* kInternal = "<== INTERN, niet declareerbaar ==>";
inline constexpr const char* kDelete = "<== VERWIJDER bij afsluiten ==>";
inline constexpr const char* kAborted = "Import op uw verzoek afgebroken.";
inline constexpr const char* kUnlinked =
    "Het importbestand bevat ongekoppelde gegevens.\rDefinieer deze koppelingen nu eerst en importeer daarna de "
    "berichten opnieuw.";
inline constexpr const char* kActionPhrase = "het koppelen van Mextra gegevens";
}  // namespace Mextra

// Keeps every link's period equal to its trajectory's allocation period.
void SyncMextraLinkPeriods(TDM& Dm);

// The import of sImportFile with its error report in sReportsDir; does nothing but the
// period sync without the file. Raises (ending the fetch) where the import cannot go on.
// bHoursChanged is set when a day was stored or removed, also when it raises afterwards.
void Mextra_Import(TDM& Dm, IHoursHost& Hours, IMextraHost& Host, const std::string& sImportFile,
                   const std::string& sReportsDir, bool& bHoursChanged);

// The second phase over linked lines: replaces the months the lines cover. True when a day
// was stored.
bool Mextra_ImportHours(TDM& Dm, IHoursHost& Hours, IMextraHost& Host, TMxDataList& List,
                        std::vector<std::string>& slErr, const std::string& sImportFile, bool& bErrors,
                        bool& bImported, bool& bPartial, int32_t& nPeriodStart, int32_t& nPeriodEnd);
