#pragma once
// The Zorroo hour import: adds the minutes of the lines of "ZorrooExport.xlsx" in the
// Inbox to the time registration, each line once. SETTINGS.FZORMAX remembers the highest
// KEY stored; lines at or below it were imported before and are skipped. No Qt here: the
// dialogs, progress, file moves and opening the report go through IZorrooHost.
#include <cstdint>
#include <string>
#include <vector>

#include "components/ZqRoles.h"
#include "components/ZqShellCore.h"

class TDM;
class IHoursHost;

// One imported hours line (the Mextra import uses it too). Zorroo: m_nTag is the KEY,
// m_nBSN 0 = imported before, -1 = unknown client; m_nProdID -1 = no trajectory found,
// -2 = more than one found.
class TMxData {
 public:
  TMxData(int32_t nDatum, int32_t nMinuten, int32_t nXlsRow, int32_t nTag, int32_t nBSN, int32_t nProdID,
          std::string sDeelnemer, std::string sDoor, std::string sActie, int32_t nStart, int32_t nStop)
      : m_nTag(nTag),
        m_nDatum(nDatum),
        m_nMinuten(nMinuten),
        m_sDeelnemer(std::move(sDeelnemer)),
        m_sDoor(std::move(sDoor)),
        m_sActie(std::move(sActie)),
        m_nBSN(nBSN),
        m_nProdID(nProdID),
        m_nStart(nStart),
        m_nStop(nStop),
        m_nXlsRow(nXlsRow) {}

  int32_t m_nTag;
  int32_t m_nDatum;
  int32_t m_nMinuten;
  std::string m_sDeelnemer;
  std::string m_sDoor;
  std::string m_sActie;
  int32_t m_nBSN;
  int32_t m_nProdID;
  int32_t m_nStart;
  int32_t m_nStop;
  int32_t m_nXlsRow;
};
using TMxDataList = std::vector<TMxData>;

// What the Mextra and Zorroo imports need of the main window and of the Inbox.
class IHourImportFileHost {
 public:
  virtual ~IHourImportFileHost() = default;
  // The questions, notices (one OK button), steps and the file opener of the window.
  virtual IZqJobHost& Roles() = 0;
  // ShowFeedbackStep: the status-line progress.
  void ShowFeedbackStep(const std::string& sText, int nPct) { Roles().ShowFeedback(sText, sText, nPct); }
  // A confirmation with Yes and No, Yes the default; True for Yes.
  virtual bool AskYesNo(const std::string& sText) = 0;
  // TDM::MoveToTrashDir: False when the file could not be moved.
  virtual bool MoveToTrashDir(const std::string& sFile) = 0;
  // TDM::DeleteOrArchiveFile(sFile, "", false): into the Inbox's archive.
  virtual void ArchiveFile(const std::string& sFile) = 0;
};

class IZorrooHost : public IHourImportFileHost {
 public:
  // A modal dialog with the single button Cancel.
  virtual void ShowCancel(TZqDlgKind Kind, const std::string& sText) = 0;
};

// The end of an imported file: with bAskRemove the summary asks whether the file goes to the
// Trash, else it is shown and the file archived; the report is opened when there is one.
void FinishHourImportFile(IHourImportFileHost& Host, const std::string& sSummary, bool bAskRemove,
                          const std::string& sFile, const std::string& sName, const std::string& sReport,
                          bool bOpenReport);

// The import of TDM::ZorrooExportFile with its report in TDM::ReportsDir; does nothing
// without the file. Raises (help context 100: a warning) when the file cannot be
// imported at all; the file then stays in the Inbox. bHoursChanged is set when a day was stored.
void ZorroImport(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, bool& bHoursChanged);
// The same for a given export file and reports directory.
void ZorroImportFile(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, const std::string& sFile,
                     const std::string& sReportsDir, bool& bHoursChanged);
// The second phase: checks the read lines and stores the new ones in KEY order. Each
// stored line commits with its raise of FZORMAX: an aborted walk keeps the lines stored
// before it. True when at least one day was stored.
bool ZorroImportHours(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, TMxDataList& List,
                      std::vector<std::string>& slErr, const std::string& sImportFile, bool& bAborted,
                      int32_t& nFirstImportedKey, int32_t& nLastImportedKey);
