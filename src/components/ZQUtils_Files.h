#pragma once
// Files, directory trees, ini files and process helpers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"

enum TFileListOption : uint8_t { loBrowseSubDirs = 0, loInclDirNames = 1, loInclFiles = 2 };
enum TFileListEntryType : uint8_t { etDir = 0, etFile = 1 };
enum TFileListPathType : uint8_t { ptRelative = 0, ptFullSource = 1, ptFullDestination = 2 };
enum TFileListAction : uint8_t { laCreateDir = 0, laCopyFile = 1 };
enum TFileCopyOption : uint8_t { coAllowOverwrite = 0, coAllowCreateDir = 1, coDenyOverwrite = 2, coDenyCreateDir = 3 };
enum TFileCopyMode : uint8_t { cmMove = 0, cmCopy = 1 };

// A set of enumeration values as a bit mask with bit n for the value n.
template <typename E>
class TZqSet {
 public:
  constexpr TZqSet() = default;
  constexpr TZqSet(std::initializer_list<E> Items) {
    for (E e : Items) m_nBits |= Bit(e);
  }
  constexpr bool Has(E e) const { return (m_nBits & Bit(e)) != 0; }
  constexpr TZqSet& Include(E e) {
    m_nBits |= Bit(e);
    return *this;
  }
  constexpr uint32_t Bits() const { return m_nBits; }
  constexpr bool operator==(const TZqSet&) const = default;

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t{1} << static_cast<unsigned>(e); }
  uint32_t m_nBits = 0;
};

using TFileListOptions = TZqSet<TFileListOption>;
using TFileListEntryTypes = TZqSet<TFileListEntryType>;
using TFileCopyOptions = TZqSet<TFileCopyOption>;

class TFileList;
// Called before each directory creation and each file copy with the path about to be made.
using TFileListBeforeProcessEvent =
    std::function<void(TFileList& Sender, const std::string& sDest, TFileListAction Action)>;

// A directory tree as lines "DIR=" or "FILE=" followed by the path relative to the
// source directory ("2024/Outbox/a.xml").
class TFileList {
 public:
  TFileList(const std::string& sSourceDir, const std::string& sDestDir);

  const std::string& SourceDir() const { return m_sSrcDir; }
  void SetSourceDir(const std::string& sDir);
  const std::string& DestDir() const { return m_sDestDir; }
  void SetDestDir(const std::string& sDir);
  const TFileListBeforeProcessEvent& OnBeforeProcess() const { return m_OnBeforeProcess; }
  void SetOnBeforeProcess(TFileListBeforeProcessEvent Handler) { m_OnBeforeProcess = std::move(Handler); }

  int Count() const { return static_cast<int>(m_List.size()); }
  // The raw line at that index ("DIR=..." / "FILE=...").
  const std::string& Line(int nIndex) const;
  void AddLine(const std::string& sLine) { m_List.push_back(sLine); }

  // cSep '\0': sMask is the one mask.
  void ReadFromDisk(TFileListOptions Options, const std::string& sMask, char cSep);
  void Clear() { m_List.clear(); }
  void RemoveEntry(int nIndex);
  void RemoveEntries(const std::string& sRelPathStart);
  void RemoveEmptyDirEntries();
  void RemoveDoublesWithSameFilenameOnly(const std::string& sPreferredExt);
  void Sort();
  TFileListEntryType EntryType(int nIndex) const;
  std::string Entry(int nIndex, TFileListPathType PathType) const;
  void CreateDirsOnly();
  void CopyToDisk(bool bOverwrite);
  bool DeleteSourceFromDisk(TFileListEntryTypes What, bool bInclRoot);

 private:
  void ScanDir(const std::string& sRelDir, const std::vector<std::string>& Masks, TFileListOptions Options,
               std::unordered_set<std::string>& Seen, std::vector<std::pair<uint64_t, uint64_t>>& Visited);
  void CreateDir(const std::string& sDir);
  void CheckIndex(int nIndex) const;

  std::vector<std::string> m_List;
  std::string m_sSrcDir;
  std::string m_sDestDir;
  TFileListBeforeProcessEvent m_OnBeforeProcess;
};

// "*" any run of characters, "?" one character; case-sensitive.
bool MatchesFileMask(const std::string& sName, const std::string& sMask);

void CopyOrMoveFile(const std::string& sSource, const std::string& sDest, TFileCopyOptions Options,
                    TFileCopyMode Mode);
bool TryCopyOrMoveFile(const std::string& sSource, const std::string& sDest, TFileCopyOptions Options,
                       TFileCopyMode Mode);
// True when no file is left at the path (a directory there counts as no file).
bool ForceDeleteFile(const std::string& sPath);

// The program passes ZQ_FM_OPEN_READWRITE | ZQ_FM_SHARE_EXCLUSIVE (18) with bMustExist.
bool CanOpenFile(const std::string& sPath, bool bMustExist, int nMode);
bool WaitForFileAccess(const std::string& sPath, int nMaxWait_ms, bool bMustExist, int nMode);
void WaitForFileAccessExp(const std::string& sPath, int nMaxWait_ms, const std::string& sErrorMsg, bool bMustExist,
                          int nMode);
// The retry loop of WaitForFileAccess: try, then every 50 ms while wait remains.
bool WaitForAttempts(const std::function<bool()>& TryOnce, int nMaxWait_ms,
                     const std::function<void(int)>& SleepMs);

std::string ExtractFileNameNoExt(const std::string& sPath);
// sText without the characters a file name of ours never holds (path separators,
// wildcards, quotes and the like), so a name part taken from user data stays one name.
std::string RemoveFileNameUnsafeChars(std::string_view sText);
std::string GetExeName(bool bFullPath);
std::string GetCommandLineStr(bool bInclExePath, const std::string& sSeparator);
// Opens a file, folder or address with the desktop's default application (xdg-open),
// handed over as one argument; the outcome is not waited for. When the opener cannot be
// started or ends with an error, the handler of SetShellOpenFailedHandler is told (on the
// main thread) what could not be opened.
void ShellOpen(const std::string& sPathOrUrl, IZqCommandRunner& Runner = DefaultCommandRunner());
// nullptr-like empty function: only logged. Returns the previous handler.
using TShellOpenFailed = std::function<void(const std::string& sPathOrUrl)>;
TShellOpenFailed SetShellOpenFailedHandler(TShellOpenFailed Handler);
// What the user is told when sPathOrUrl could not be opened; bOfferFolder: a file whose
// folder may be opened instead (the text then asks for it).
std::string ShellOpenFailedText(const std::string& sPathOrUrl, bool& bOfferFolder);
bool IsCtrlKeyDown();
bool IsAltKeyDown();
// "a.b.c" becomes four parts; any other form stays as it is.
std::string AppVersionStrFrom(const std::string& sBuildVersion);
std::string GetAppVersionStr();
// The digits of the version text as one number (3.4.1.2 gives 3412).
int32_t AppVersionIntFrom(const std::string& sVersionStr);
int32_t GetAppVersionInt();

// Ini files: "[Section]" lines and "Key=Value" lines. Sections and keys are matched
// ignoring ASCII case; every other line (comments, blank lines) is kept as it was.
// A section given more than once reads as one section; of a key given more than once the
// last line in the file counts, and a write changes that line.
class TZqIniFile {
 public:
  explicit TZqIniFile(const std::string& sFile);
  // Saves pending changes; a failure here is only logged (call UpdateFile to see it).
  ~TZqIniFile();
  TZqIniFile(const TZqIniFile&) = delete;
  TZqIniFile& operator=(const TZqIniFile&) = delete;

  const std::string& FileName() const { return m_sFile; }
  bool ValueExists(const std::string& sSection, const std::string& sKey) const;
  std::string ReadString(const std::string& sSection, const std::string& sKey, const std::string& sDefault) const;
  int32_t ReadInteger(const std::string& sSection, const std::string& sKey, int32_t nDefault) const;
  void WriteString(const std::string& sSection, const std::string& sKey, const std::string& sValue);
  void WriteInteger(const std::string& sSection, const std::string& sKey, int32_t nValue);
  // Writes the file when something changed; raises when it cannot be written.
  void UpdateFile();

 private:
  // Index of the key's line that counts (the last), or -1; nSectionEnd: where a new key of the
  // section goes, at the end of its first occurrence (-1 when the section is missing).
  int FindKey(const std::string& sSection, const std::string& sKey, int* pSectionEnd) const;

  std::string m_sFile;
  std::vector<std::string> m_Lines;
  bool m_bDirty = false;
};

constexpr int32_t INI_INT_NOT_PRESENT = 2147483647;
inline const std::string INI_STR_NOT_PRESENT = "SomeUnusedStrForNotPresent";

int32_t IniReadInt(const std::string& sFile, const std::string& sSection, const std::string& sKey, int32_t nDefault);
std::string IniReadStr(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                       const std::string& sDefault);
void IniWriteInt(const std::string& sFile, const std::string& sSection, const std::string& sKey, int32_t nValue);
void IniWriteStr(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                 const std::string& sValue);
int32_t IniReadIntOrInit(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                         int32_t nDefault, int32_t nSentinel);
std::string IniReadStrOrInit(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                             const std::string& sDefault, const std::string& sSentinel);
int32_t IniFileReadIntOrInit(TZqIniFile& Ini, const std::string& sSection, const std::string& sKey, int32_t nDefault,
                             int32_t nSentinel);
std::string IniFileReadStrOrInit(TZqIniFile& Ini, const std::string& sSection, const std::string& sKey,
                                 const std::string& sDefault, const std::string& sSentinel);
