#pragma once
// What the Inbox processing needs of the main window and of the VECOZO client, and the
// seam to the planning-system imports that run after the message files. The main
// window implements IInboxHost; tests plug in fakes.
#include <string>

#include "platform/base/ZqNotice.h"

class IZqMessageSender;

class IInboxHost {
 public:
  virtual ~IInboxHost() = default;
  virtual bool UseSoap() = 0;                  // ChkStUseSoap
  virtual bool PullWMO() = 0;                  // ChkStPullWMO
  virtual bool PullJW() = 0;                   // ChkStPullJW
  virtual bool PullAutoConfirmReceive() = 0;   // ChkStPullAutoConfirmReceive
  // Collects the waiting messages into the Inbox; the count collected.
  virtual int SoapPull(bool bAutoConfirmReceive) = 0;
  // Hands a saved reply to VECOZO.
  virtual IZqMessageSender& Sender() = 0;
  virtual std::string InboxDir() = 0;
  virtual std::string OutboxDir() = 0;
  virtual std::string TrashDir() = 0;
  // Progress text and end text, moving to nPct over nMs. The run sets its own pace, which the
  // steps role's closing feedback does not take.
  virtual void ShowFeedback(const std::string& sText, const std::string& sEndText, int nPct, int nMs) = 0;
  // The window's notices; the run's are warnings.
  virtual IZqDialogs& Notices() = 0;
  virtual void DoGrdPrMainFullReload() = 0;
  virtual void UrFilterChange() = 0;
};

// The Central Station, Mextra and Zorroo workbook imports (built with the hours).
class IInboxWorkbookImports {
 public:
  virtual ~IInboxWorkbookImports() = default;
  // bHoursChanged: set when the import stored or removed a day (the week grid is reloaded).
  virtual void ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) = 0;
  virtual void MextraImport(bool& bHoursChanged) = 0;
  virtual void ZorroImport(bool& bHoursChanged) = 0;
};

// The link editor of the Mextra hour import (built with the hours), for the settings screen.
class IMextraLinkEditor {
 public:
  virtual ~IMextraLinkEditor() = default;
  // Opens the editor of the MEXTRA_LINKS table without importing; modal.
  virtual void Mextra_EditLinks() = 0;
};

// A text from a received message made fit to be part of a file name: only letters,
// digits and " ._-" stay, anything else (path separators included) becomes "_", and
// no ".." remains.
std::string SanitizeFileNamePart(const std::string& sText);
// The archive name of a file (without directory): the type inserted after a collected
// file's time stamp, or put before the name, then "." and the date-time.
std::string InboxArchiveName(const std::string& sFileName, const std::string& sAddMsgType, double dtNow);
// The Trash name: the file name, "." and the date-time.
std::string InboxTrashName(const std::string& sFileName, double dtNow);
