#pragma once
// The hours import of the Central Station planning system: every "Export CS" workbook in
// the Inbox is checked as a whole, reported on in a text file and, when it holds no
// errors, made the time registration of the whole months it covers. No Qt here: the main
// window answers the questions and moves the files through ICentralStationHost.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "claims/Hours.h"
#include "components/ZqRoles.h"
#include "components/ZqShellCore.h"

class TDM;
class TImportSteps;

// What the import needs of the main window and the Inbox.
class ICentralStationHost {
 public:
  virtual ~ICentralStationHost() = default;
  virtual std::string InboxDir() = 0;
  virtual std::string ReportsDir() = 0;
  // The questions, notices, steps and the file opener of the window.
  virtual IZqJobHost& Roles() = 0;
  // ShowFeedbackStep of the main window.
  void ShowFeedbackStep(const std::string& sText, int nUpto) { Roles().ShowFeedback(sText, sText, nUpto); }
  // A modal confirmation with Yes and No, Yes the default; True for Yes.
  virtual bool AskYesNo(const std::string& sText) = 0;
  // Into the Trash under its name, "." and the date-time; False when it could not be moved.
  virtual bool MoveToTrash(const std::string& sFile) = 0;
  // Into the Inbox archive (no message type).
  virtual void ArchiveFile(const std::string& sFile) = 0;
};

// One line of an export workbook.
class TYRBData {
 public:
  TYRBData(int32_t nNewRow, int32_t nNewDate, int32_t nNewTwsNr, int32_t nNewBsn, int32_t nNewStad, int32_t nNewFin,
           int32_t nNewEenheid, std::string sNewProdCode, std::string sNewZin, double rNewUren,
           int32_t nNewProdID = 0, int32_t nNewConversie = 1);
  int32_t nRow;
  int32_t nDate;
  int32_t nTwsNr;
  int32_t nBsn;
  int32_t nStad;
  int32_t nFin;       // 0 WMO, 1 youth care, -1 unknown
  int32_t nEenheid;   // unit code; 0 unknown
  int32_t nProdID;    // the trajectory; 0: not to be stored
  int32_t nConversie; // from the workbook's unit to the trajectory's
  std::string sProdCode;
  std::string sZin;
  double rUren;
};

namespace CentralStation {
inline constexpr const char* kReportName = "Export CS Foutenrapportage.txt";
inline constexpr int kMinCols = 36;
inline constexpr int kMaxRows = 18999;
inline constexpr int kMaxDays = 400;
// The name of a spreadsheet program's lock or owner file ("~$...", ".~lock....#").
bool IsOfficeLockFileName(const std::string& sName);
// True for a workbook the import takes: not an editor's lock file, "Export CS" in its name.
bool IsExportFileName(const std::string& sName);
// The financing of an "Onderdeel" text: 0 WMO, 1 youth care, -1 unknown.
int32_t FinOfText(const std::string& sText);
// The unit code of an "Eenheid" text; 0 when none fits.
int32_t EenheidOfText(const std::string& sText);
}  // namespace CentralStation

class TCentralStationImport {
 public:
  TCentralStationImport(TDM& Dm, IHoursHost& HoursHost, ICentralStationHost& Host);
  // Imports every export workbook of the Inbox in name order. bWorkbookImported: a workbook
  // passed its checks; bHoursChanged: a stored day changed. Raises (ending the fetch) only
  // when an old error report cannot be deleted; a bad workbook fails alone.
  void ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged);
  // One workbook; the same outcomes, added to the flags. It is stored in one transaction,
  // and no question is asked while that transaction is open.
  void ImportFile(const std::string& sFile, bool& bWorkbookImported, bool& bHoursChanged);

 private:
  struct TFileRun;
  void CheckWorkbook(TFileRun& R);
  // The bar of the storing from 45 % on and of the removing up to 95 %, parted by their work.
  int StoreRemoveSplit(TFileRun& R);
  size_t DaysToStore(const TFileRun& R) const;
  // Up to nTo percent.
  void StoreHours(TFileRun& R, int nTo);
  // Steps.At(nDone++) before each day.
  void SaveHours(TFileRun& R, const TYRBData& Head, const std::vector<double>& Days, const TImportSteps& Steps,
                 size_t& nDone);
  // From nFrom percent.
  void RemoveOtherHours(TFileRun& R, int nFrom);
  // False, the user told, when the report could not be written (the old one is kept).
  bool WriteReport(const TFileRun& R, const std::string& sReport);
  // The host's ShowFeedbackStep as a function.
  std::function<void(const std::string&, int)> Show();

  TDM& m_Dm;
  IHoursHost& m_HoursHost;
  ICentralStationHost& m_Host;
};
