/*
 * Gathers file lists and copies or deletes what they name, handles single files, opens documents
 * with the desktop's program, derives version numbers and reads and writes ini files. A TFileList
 * holds "FILE=" and "DIR=" lines relative to a source folder; ReadFromDisk fills it, the Remove
 * methods thin it out, and CopyToDisk or DeleteSourceFromDisk acts on what is left. TZqIniFile
 * loads the whole file into lines, changes them in memory and writes them back in UpdateFile, at
 * the latest from its destructor. The Ini functions that take a file name wrap one such object per
 * call. Opening problems go to one program-wide handler.
 */
#include "components/ZQUtils_Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "components/ZQLogUtils.h"

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, independent of the locale, so the bytes of UTF-8 characters stay intact.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


bool StartsWithTextAscii(const std::string& s, const std::string& sPrefix) {
  return s.size() >= sPrefix.size() && IsSameText(s.substr(0, sPrefix.size()), sPrefix);
}

// Trims characters with codes 0..32 at both ends.
bool IsRegularFile(const std::string& sPath) {
  // stat follows links, so a link to a regular file counts as one.
  struct stat St {};
  return stat(sPath.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// A link to a directory counts as a directory here, which is why ScanDir has to guard against
// loops.
bool IsDirectory(const std::string& sPath) {
  struct stat St {};
  return stat(sPath.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Something other than a directory is at the path (a dangling link included).
bool NonDirExists(const std::string& sPath) {
  struct stat St {};
  if (lstat(sPath.c_str(), &St) != 0) return false;
  if (S_ISLNK(St.st_mode)) {
    // A link counts as a directory only when its target is one. For a dangling link the second
    // stat fails, and the link is reported as existing.
    struct stat Target {};
    return !(stat(sPath.c_str(), &Target) == 0 && S_ISDIR(Target.st_mode));
  }
  return !S_ISDIR(St.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives "".
std::string ParentDir(const std::string& sPath) {
  size_t n = sPath.rfind('/');
  if (n == std::string::npos) return "";
  if (n == 0) return "/";
  return sPath.substr(0, n);
}

std::string FileNamePart(const std::string& sPath) {
  size_t n = sPath.rfind('/');
  return n == std::string::npos ? sPath : sPath.substr(n + 1);
}

// From the last dot of the file name, dot included; empty without one.
std::string FileExtPart(const std::string& sPath) {
  std::string sName = FileNamePart(sPath);
  size_t n = sName.rfind('.');
  // A name whose only dot is the first character is all extension: ".profile" gives ".profile".
  return n == std::string::npos ? std::string() : sName.substr(n);
}

std::string ValuePart(const std::string& sLine) {
  // The first "=" is the separator, so a file name that itself contains "=" comes back whole.
  size_t n = sLine.find('=');
  ZqAssert(n != std::string::npos, "line must contain a name part followed by '='");
  return sLine.substr(n + 1);
}

std::string NamePart(const std::string& sLine) {
  size_t n = sLine.find('=');
  return n == std::string::npos ? sLine : sLine.substr(0, n);
}

// rmdir refuses a folder that still has contents, so nothing in it can be lost. A folder that was
// already gone counts as success.
bool RemoveEmptyDir(const std::string& sPath) {
  if (rmdir(sPath.c_str()) == 0) return true;
  return !IsDirectory(sPath);
}

// Accepts an optional sign and decimal digits with blanks around them, and nothing else. nValue is
// written only on success, so a caller's preset value survives a failure.
bool ParseInt32(const std::string& sText, int32_t& nValue) {
  std::string s = TrimLowChars(sText);
  if (s.empty()) return false;
  size_t i = 0;
  bool bNeg = false;
  if (s[0] == '-' || s[0] == '+') {
    bNeg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
    // One more than INT32_MAX is let through because the sign is applied later: "-2147483648" is
    // valid, while "2147483648" fails at the range test below. Stopping here also keeps a long
    // digit run from overflowing n.
    if (n > int64_t{INT32_MAX} + 1) return false;
  }
  if (bNeg) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  nValue = static_cast<int32_t>(n);
  return true;
}

void CheckIniText(const std::string& s, const char* pWhat) {
  if (s.find_first_of("\r\n") != std::string::npos)
    throw EZqError(std::string("Ini-") + pWhat + " mag geen regeleinde bevatten: '" + s + "'");
}

}  // namespace

// ---------------------------------------------------------------- TFileList

TFileList::TFileList(const std::string& sSourceDir, const std::string& sDestDir) {
  SetSourceDir(sSourceDir);
  SetDestDir(sDestDir);
}

// The folders are kept without a closing slash because Entry and ScanDir put one between folder
// and relative path.
static std::string NormalizeListDir(const std::string& sDir) {
  std::string s = sDir;
  if (!s.empty() && s.back() == '/') s.pop_back();
  return TrimLowChars(s);
}

void TFileList::SetSourceDir(const std::string& sDir) { m_sSrcDir = NormalizeListDir(sDir); }
void TFileList::SetDestDir(const std::string& sDir) { m_sDestDir = NormalizeListDir(sDir); }

void TFileList::CheckIndex(int nIndex) const {
  if (nIndex < 0 || nIndex >= Count()) throw EZqError(Format("List index out of bounds (%d)", nIndex));
}

const std::string& TFileList::Line(int nIndex) const {
  CheckIndex(nIndex);
  return m_List[static_cast<size_t>(nIndex)];
}

void TFileList::ReadFromDisk(TFileListOptions Options, const std::string& sMask, char cSep) {
  // Cleared before the folder test, so a missing source folder leaves an empty list and not the
  // previous one.
  m_List.clear();
  if (!IsDirectory(m_sSrcDir)) return;
  std::vector<std::string> Masks;
  // With '\0' as the separator the text is one mask. A text that yields no parts is also used as
  // it is, so Masks is never empty.
  if (cSep != '\0') ParseSeparatedText(Masks, sMask, cSep, false, false, false);
  if (Masks.empty()) Masks.push_back(sMask);
  std::unordered_set<std::string> Seen;
  std::vector<std::pair<uint64_t, uint64_t>> Visited;
  ScanDir("", Masks, Options, Seen, Visited);
}

// Adds the matches of one folder and then goes into its subfolders. Seen and Visited are shared by
// the whole recursion, and sRelDir is empty for the source folder itself.
void TFileList::ScanDir(const std::string& sRelDir, const std::vector<std::string>& Masks,
                        TFileListOptions Options, std::unordered_set<std::string>& Seen,
                        std::vector<std::pair<uint64_t, uint64_t>>& Visited) {
  const std::string sFullDir = sRelDir.empty() ? m_sSrcDir : m_sSrcDir + "/" + sRelDir;
  struct stat DirSt {};
  if (stat(sFullDir.c_str(), &DirSt) != 0) return;
  // A link back up the tree would otherwise be followed for ever.
  std::pair<uint64_t, uint64_t> Id{DirSt.st_dev, DirSt.st_ino};
  if (std::find(Visited.begin(), Visited.end(), Id) != Visited.end()) return;
  Visited.push_back(Id);

  // The names are collected first and the folder is closed before the recursion, so a deep tree
  // does not hold a directory handle open for each level.
  std::vector<std::string> Files, Dirs;
  if (DIR* pDir = opendir(sFullDir.c_str())) {
    while (dirent* pEnt = readdir(pDir)) {
      std::string sName = pEnt->d_name;
      if (sName == "." || sName == "..") continue;
      bool bIsDir = false;
      if (pEnt->d_type == DT_DIR) {
        // The directory entry usually tells the type already; only links and file systems that
        // report no type cost an extra stat.
        bIsDir = true;
      } else if (pEnt->d_type == DT_LNK || pEnt->d_type == DT_UNKNOWN) {
        bIsDir = IsDirectory(sFullDir + "/" + sName);
      }
      (bIsDir ? Dirs : Files).push_back(std::move(sName));
    }
    closedir(pDir);
  }

  auto Rel = [&](const std::string& sName) { return sRelDir.empty() ? sName : sRelDir + "/" + sName; };
  if (Options.Has(loInclFiles)) {
    // The masks form the outer loop, so the lines follow the order of the masks.
    for (const std::string& sMask : Masks) {
      for (const std::string& sName : Files) {
        if (!MatchesFileMask(sName, sMask)) continue;
        std::string sLine = "FILE=" + Rel(sName);
        // A file that matches two masks, such as "*.txt" and "a*", is listed once, at the first
        // mask that takes it.
        if (Seen.insert(LowerAscii(sLine)).second) m_List.push_back(std::move(sLine));
      }
    }
  }
  for (const std::string& sName : Dirs) {
    // Folders whose name starts with a dot are neither listed nor entered. Files with such names
    // are listed when a mask fits.
    if (sName[0] == '.') continue;
    if (Options.Has(loInclDirNames)) m_List.push_back("DIR=" + Rel(sName));
    // Subfolders are browsed whether or not their own names are listed, so a list may hold
    // "FILE=a/b.txt" without "DIR=a".
    if (Options.Has(loBrowseSubDirs)) ScanDir(Rel(sName), Masks, Options, Seen, Visited);
  }
}

void TFileList::RemoveEntry(int nIndex) {
  CheckIndex(nIndex);
  m_List.erase(m_List.begin() + nIndex);
}

void TFileList::RemoveEntries(const std::string& sRelPathStart) {
  // An empty start would match each line and clear the list.
  if (sRelPathStart.empty()) return;
  std::erase_if(m_List, [&](const std::string& sLine) {
    size_t n = sLine.find('=');
    // This compares the beginning of the text and not whole path parts: "doc" also removes
    // "docs/a.txt". End the start with "/" to mean one folder.
    return n != std::string::npos && StartsWithTextAscii(sLine.substr(n + 1), sRelPathStart);
  });
}

void TFileList::RemoveEmptyDirEntries() {
  std::vector<std::string> FileLower;
  for (int i = 0; i < Count(); ++i)
    if (NamePart(m_List[static_cast<size_t>(i)]) == "FILE") FileLower.push_back(LowerAscii(Entry(i, ptFullSource)));
  // Runs from the end so that erasing a line does not shift the ones still to be visited.
  for (int i = Count() - 1; i >= 0; --i) {
    if (NamePart(m_List[static_cast<size_t>(i)]) != "DIR") continue;
    const std::string sDir = LowerAscii(Entry(i, ptFullSource));
    bool bUsed = std::any_of(FileLower.begin(), FileLower.end(),
                             [&](const std::string& sFile) { return sFile.starts_with(sDir); });
    if (!bUsed) m_List.erase(m_List.begin() + i);
  }
}

// Compares names without folder and extension, so "x/a.doc" and "y/a.pdf" are doubles. Of a pair,
// the first stays if it has the preferred extension; otherwise the later one stays. With ".pdf"
// preferred, a.doc and a.pdf leave a.pdf; with neither preferred, the last one is left.
void TFileList::RemoveDoublesWithSameFilenameOnly(const std::string& sPreferredExt) {
  int i = 0;
  while (i < Count() - 1) {
    const std::string sNameI = ExtractFileNameNoExt(Entry(i, ptFullSource));
    bool bRemoved = false;
    for (int j = i + 1; j < Count(); ++j) {
      if (!IsSameText(sNameI, ExtractFileNameNoExt(Entry(j, ptFullSource)))) continue;
      if (IsSameText(FileExtPart(Entry(i, ptFullSource)), sPreferredExt))
        m_List.erase(m_List.begin() + j);
      else
        m_List.erase(m_List.begin() + i);
      bRemoved = true;
      break;
    }
    // After a removal i stays where it is: either another line has moved into that place, or the
    // same line may have further doubles.
    if (!bRemoved) ++i;
  }
}

void TFileList::Sort() {
  // Case-insensitive; equal texts keep a fixed order by their exact bytes.
  std::sort(m_List.begin(), m_List.end(), [](const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char ca = LowerAscii(a[i]), cb = LowerAscii(b[i]);
      // Compared as unsigned bytes, so non-ASCII characters sort after ASCII whether or not char
      // is signed.
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    // A text that is the beginning of another comes first, which puts "DIR=a" before "DIR=a/b".
    // DeleteSourceFromDisk depends on this.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

// The part before "=" must match exactly, and a line of another kind throws instead of being
// skipped.
TFileListEntryType TFileList::EntryType(int nIndex) const {
  const std::string sName = NamePart(Line(nIndex));
  if (sName == "DIR") return etDir;
  if (sName == "FILE") return etFile;
  throw EZqError(Format("Unknown EntryType in FileList at index %d", nIndex));
}

std::string TFileList::Entry(int nIndex, TFileListPathType PathType) const {
  const std::string sRel = ValuePart(Line(nIndex));
  switch (PathType) {
    case ptRelative: return sRel;
    case ptFullSource: return m_sSrcDir + "/" + sRel;
    case ptFullDestination: return m_sDestDir + "/" + sRel;
  }
  ZqAssert(false, "Unknown PathType");
  return {};
}

void TFileList::CreateDir(const std::string& sDir) {
  // The callback runs before the action and also for folders that exist already. An exception from
  // it stops the whole operation.
  if (m_OnBeforeProcess) m_OnBeforeProcess(*this, sDir, laCreateDir);
  ZqCreateDirs(sDir, 0777);  // each new folder synced into its parent
  // Success is judged by the folder being there, so one that existed before is fine.
  if (!IsDirectory(sDir)) throw EZqError(Format("Unable to create dir: '%s'", sDir));
}

void TFileList::CreateDirsOnly() {
  // The root comes first, so it is made even for an empty list. The "DIR=" lines then bring over
  // folders that hold no listed file.
  CreateDir(m_sDestDir);
  for (int i = 0; i < Count(); ++i)
    if (EntryType(i) == etDir) CreateDir(Entry(i, ptFullDestination));
}

void TFileList::CopyToDisk(bool bOverwrite) {
  CreateDirsOnly();
  for (int i = 0; i < Count(); ++i) {
    if (EntryType(i) != etFile) continue;
    const std::string sDest = Entry(i, ptFullDestination);
    if (m_OnBeforeProcess) m_OnBeforeProcess(*this, sDest, laCopyFile);
    // The list may hold files without lines for their folders, so the parent is made here as well.
    ZqCreateDirs(ParentDir(sDest), 0777);  // a failure shows in the copy
    ZqCopyFile(Entry(i, ptFullSource), sDest, bOverwrite);
  }
}

bool TFileList::DeleteSourceFromDisk(TFileListEntryTypes What, bool bInclRoot) {
  // Sorting puts a parent before its contents, and the loops below run backwards, so the deepest
  // folders go first. The list stays sorted afterwards.
  Sort();
  bool bResult = true;
  if (What.Has(etFile)) {
    for (int i = Count() - 1; i >= 0; --i) {
      if (EntryType(i) != etFile) continue;
      const std::string sPath = Entry(i, ptFullSource);
      // One file that cannot be deleted does not stop the rest; it only makes the result false.
      if (!ForceDeleteFile(sPath) && NonDirExists(sPath)) bResult = false;
    }
  }
  // Files go before folders because only empty folders can be removed. A folder that still holds
  // something not deleted here stays and makes the result false.
  if (What.Has(etDir)) {
    for (int i = Count() - 1; i >= 0; --i)
      if (EntryType(i) == etDir && !RemoveEmptyDir(Entry(i, ptFullSource))) bResult = false;
  }
  // The source folder comes last, when its listed contents are gone.
  if (bInclRoot && !RemoveEmptyDir(m_sSrcDir)) bResult = false;
  return bResult;
}

// The match is case-sensitive and covers the whole name; "?" stands for one byte. The dot has no
// special role, so "*.*" does not match "README".
bool MatchesFileMask(const std::string& sName, const std::string& sMask) {
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, m = 0, nStar = std::string::npos, nMark = 0;
  while (n < sName.size()) {
    if (m < sMask.size() && (sMask[m] == '?' || sMask[m] == sName[n])) {
      ++n;
      ++m;
    } else if (m < sMask.size() && sMask[m] == '*') {
      nStar = m++;
      nMark = n;
    } else if (nStar != std::string::npos) {
      // After a mismatch the last "*" takes one more character and the rest of the mask is tried
      // again. For "a.b.c" and "*.c" the first dot fits but "b" is not "c", so the star grows
      // until it covers "a.b".
      m = nStar + 1;
      n = ++nMark;
    } else {
      return false;
    }
  }
  while (m < sMask.size() && sMask[m] == '*') ++m;
  // The name is used up; what is left of the mask may only be stars, otherwise the name was too
  // short.
  return m == sMask.size();
}

// ---------------------------------------------------------------- single files

void CopyOrMoveFile(const std::string& sSource, const std::string& sDest, TFileCopyOptions Options,
                    TFileCopyMode Mode) {
  // Paths are case-sensitive here: only the very same path, or two names of one file,
  // count as the same (copying or deleting a file onto itself would destroy it).
  if (sSource == sDest) return;
  {
    std::error_code ec;
    // An error here, for instance because there is no destination yet, means the two are not known
    // to be one file, and the work goes on.
    if (fs::equivalent(sSource, sDest, ec) && !ec) return;
  }
  ZqAssert(!(Options.Has(coAllowOverwrite) && Options.Has(coDenyOverwrite)),
           "CopyOrMoveFile: coAllowOverwrite together with coDenyOverwrite");
  ZqAssert(!(Options.Has(coAllowCreateDir) && Options.Has(coDenyCreateDir)),
           "CopyOrMoveFile: coAllowCreateDir together with coDenyCreateDir");
  if (!IsRegularFile(sSource)) throw EZqError(Format("Bestand '%s' bestaat niet", sSource));

  const std::string sDestDir = ParentDir(sDest);
  if (!sDestDir.empty() && !IsDirectory(sDestDir)) {
    // With neither directory option set, a missing folder is left for the copy or move itself to
    // run into.
    if (Options.Has(coDenyCreateDir)) throw EZqError(Format("Directory '%s' bestaat niet", sDestDir));
    if (Options.Has(coAllowCreateDir)) ZqCreateDirs(sDestDir, 0777);  // a failure shows in the move
  }
  if (NonDirExists(sDest)) {
    if (Options.Has(coDenyOverwrite)) throw EZqError(Format("Bestand '%s' bestaat al", sDest));
    // The result is not looked at: a file that could not be removed shows in the copy or move that
    // follows.
    if (Options.Has(coAllowOverwrite)) ForceDeleteFile(sDest);
  }
  const std::string sFailure =
      Format("Bestand '%s' kon niet gecopieerd/verplaatst worden naar '%s'", sSource, sDest);
  if (Mode == cmMove) {
    // Both folders are synced, so the move survives a power cut; on another file system
    // the copy is flushed, and only then is the source removed.
    if (ZqMoveDurable(sSource, sDest) != 0) throw EZqError(sFailure + " (Hernoemen)");
    return;
  }
  // Overwriting is passed as allowed because the options have already been dealt with above.
  ZqCopyFile(sSource, sDest, true);
}

// Gives up the reason of the failure; use CopyOrMoveFile when the user must be told what went
// wrong.
bool TryCopyOrMoveFile(const std::string& sSource, const std::string& sDest, TFileCopyOptions Options,
                       TFileCopyMode Mode) {
  try {
    CopyOrMoveFile(sSource, sDest, Options, Mode);
    return true;
  } catch (...) {
    return false;
  }
}

bool ForceDeleteFile(const std::string& sPath) {
  // Nothing to delete counts as success. A directory, or a link to one, also gives true here and
  // is left alone.
  if (!NonDirExists(sPath)) return true;
  // The file's own permission bits do not matter for unlink(2) here: only the
  // directory's do, and those are not ours to change.
  unlink(sPath.c_str());
  // The path is checked again instead of using the result of unlink, so a file that another
  // process removed in the meantime counts as deleted.
  return !NonDirExists(sPath);
}

bool CanOpenFile(const std::string& sPath, bool bMustExist, int nMode) {
  // Without bMustExist a missing file is left to ZqTryOpenFile to judge.
  if (bMustExist && !NonDirExists(sPath)) return false;
  return ZqTryOpenFile(sPath, nMode);
}

// Tries at least once, also with a wait of 0 or less, and once more after each sleep. Only the
// sleeping time counts: a maximum of 120 ms gives up to three sleeps of 50 ms and four attempts.
// The sleep is passed in, so a caller can decide how the waiting is done.
bool WaitForAttempts(const std::function<bool()>& TryOnce, int nMaxWait_ms,
                     const std::function<void(int)>& SleepMs) {
  int nRemaining = nMaxWait_ms;
  bool bOk = TryOnce();
  while (!bOk && nRemaining > 0) {
    SleepMs(50);
    nRemaining -= 50;
    bOk = TryOnce();
  }
  return bOk;
}

bool WaitForFileAccess(const std::string& sPath, int nMaxWait_ms, bool bMustExist, int nMode) {
  return WaitForAttempts([&] { return CanOpenFile(sPath, bMustExist, nMode); }, nMaxWait_ms,
                         [](int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); });
}

void WaitForFileAccessExp(const std::string& sPath, int nMaxWait_ms, const std::string& sErrorMsg, bool bMustExist,
                          int nMode) {
  if (!WaitForFileAccess(sPath, nMaxWait_ms, bMustExist, nMode)) throw EZqError(sErrorMsg);
}

// ---------------------------------------------------------------- process

std::string ExtractFileNameNoExt(const std::string& sPath) {
  std::string sName = FileNamePart(sPath);
  size_t n = sName.rfind('.');
  // Only the last extension goes: "a.tar.gz" gives "a.tar".
  return n == std::string::npos ? sName : sName.substr(0, n);
}

// Both slashes are in the list, so pass a bare file name and not a path.
std::string RemoveFileNameUnsafeChars(std::string_view sText) { return RemoveChars(sText, "\\*/:?\"<|>+=;,"); }

std::string GetExeName(bool bFullPath) {
  std::string sExe = ZqExePath();
  return bFullPath ? sExe : FileNamePart(sExe);
}

std::string GetCommandLineStr(bool bInclExePath, const std::string& sSeparator) {
  std::string s = bInclExePath ? ZqExePath() : std::string();
  std::vector<std::string> Args = ZqProcessArgs();
  // Starts at 1 because argument 0 is the program itself. The arguments are joined without quotes,
  // so one with a space in it cannot be told apart afterwards.
  for (size_t i = 1; i < Args.size(); ++i) {
    if (!s.empty()) s += sSeparator;
    s += Args[i];
  }
  return s;
}

namespace {

TShellOpenFailed& ShellOpenFailedHandler() {
  // A static inside the function exists from its first use, so a handler can be set during the
  // start-up of other static objects.
  static TShellOpenFailed Handler;
  return Handler;
}

void ReportShellOpenFailed(const std::string& sPathOrUrl) {
  // Without a handler the failure is not shown to the user; the callers have written it to the log
  // already.
  if (ShellOpenFailedHandler()) ShellOpenFailedHandler()(sPathOrUrl);
}

bool IsUrl(const std::string& s) { return s.find("://") != std::string::npos || s.rfind("mailto:", 0) == 0; }

// As a failed opener: told after the action that opened, not inside it.
void ReportShellOpenFailedLater(const std::string& sPathOrUrl) {
  if (IZqMainThreadQueue* pQueue = CurrentMainThreadQueue())
    pQueue->Post([sPathOrUrl] { ReportShellOpenFailed(sPathOrUrl); });
  else
    ReportShellOpenFailed(sPathOrUrl);
}

// xdg-open takes seconds to give up on a file no program is registered for; the desktop's
// database of default applications tells at once. Only a clear "none" counts: a query that
// cannot run, fails or hangs leaves the decision to xdg-open.
bool NoProgramRegisteredFor(const std::string& sMimeType, IZqCommandRunner& Runner) {
  std::string sOut;
  int nCode = -1;
  // False here means "not known to be missing", so ShellOpen goes on to xdg-open.
  if (!Runner.RunForOutput({"xdg-mime", "query", "default", sMimeType}, 3000, sOut, nCode)) return false;
  // 0 is an answer (empty when there is none); 4 is a desktop's own query finding none.
  return (nCode == 0 || nCode == 4) && TrimLowChars(sOut).empty();
}

}  // namespace

// Returns the previous handler, so a caller can put it back later.
TShellOpenFailed SetShellOpenFailedHandler(TShellOpenFailed Handler) {
  TShellOpenFailed Old = std::move(ShellOpenFailedHandler());
  ShellOpenFailedHandler() = std::move(Handler);
  return Old;
}

// Builds the message for a failed opening. bOfferFolder becomes true only for a file, where the
// text ends with the question whether to open its folder.
std::string ShellOpenFailedText(const std::string& sPathOrUrl, bool& bOfferFolder) {
  bOfferFolder = false;
  if (IsUrl(sPathOrUrl)) return Format("De internetpagina kon niet geopend worden:\r%s", sPathOrUrl);
  const std::filesystem::path Path(sPathOrUrl);
  std::error_code Ec;
  // This overload reports errors in Ec instead of throwing; a path that cannot be examined is
  // treated as a file.
  if (std::filesystem::is_directory(Path, Ec))
    return Format("De map kon niet geopend worden. Open deze map zelf met uw bestandsbeheerder:\r%s", sPathOrUrl);
  bOfferFolder = true;
  // The example names the kind of program this file needs.
  const std::string sExt = FileExtPart(sPathOrUrl);
  std::string sExample;
  if (IsSameText(sExt, ".pdf")) sExample = " (bijvoorbeeld een PDF-lezer)";
  else if (IsSameText(sExt, ".xlsx") || IsSameText(sExt, ".xls") || IsSameText(sExt, ".csv"))
    sExample = " (bijvoorbeeld een spreadsheetprogramma)";
  else if (IsSameText(sExt, ".txt")) sExample = " (bijvoorbeeld een teksteditor)";
  return Format("Het bestand kon niet geopend worden: er is geen programma ingesteld dat dit soort bestanden "
                "opent%s.\r\rHet bestand is wel opgeslagen.\rMap: %s\rBestand: %s\r\rWilt u de map openen?",
                sExample, Path.parent_path().string(), Path.filename().string());
}

void ShellOpen(const std::string& sPathOrUrl, IZqCommandRunner& Runner) {
  // An empty text is ignored without a message.
  if (sPathOrUrl.empty()) return;
  // A name starting with "-" would be read as an option of xdg-open.
  std::string sArg = sPathOrUrl[0] == '-' ? "./" + sPathOrUrl : sPathOrUrl;
  // Asked only for local PDF files, before anything is started, so the user hears at once that no
  // program is set.
  if (!IsUrl(sPathOrUrl) && IsSameText(FileExtPart(sPathOrUrl), ".pdf") &&
      NoProgramRegisteredFor("application/pdf", Runner)) {
    LogFmt(llWarning, "ShellOpen: geen programma ingesteld voor PDF-bestanden (%s)", sPathOrUrl);
    ReportShellOpenFailedLater(sPathOrUrl);
    return;
  }
  // The start succeeds or fails at once, but the exit code comes later, so the callback holds its
  // own copy of the path. A nonzero code is reported straight from the callback, as the opening
  // action is no longer what calls it.
  const bool bStarted = Runner.StartWatched({"xdg-open", sArg}, [sPathOrUrl](int nExitCode) {
    if (nExitCode == 0) return;
    LogFmt(llWarning, "ShellOpen: xdg-open eindigde met code %d (%s)", nExitCode, sPathOrUrl);
    ReportShellOpenFailed(sPathOrUrl);
  });
  if (!bStarted) {
    LogFmt(llWarning, "ShellOpen: xdg-open kon niet gestart worden (%s)", sArg);
    ReportShellOpenFailedLater(sPathOrUrl);
  }
}

bool IsCtrlKeyDown() { return CurrentModifierKeys().IsCtrlDown(); }
bool IsAltKeyDown() { return CurrentModifierKeys().IsAltDown(); }

std::string AppVersionStrFrom(const std::string& sBuildVersion) {
  std::vector<std::string> Parts;
  size_t nStart = 0;
  for (;;) {
    size_t n = sBuildVersion.find('.', nStart);
    Parts.push_back(sBuildVersion.substr(nStart, n == std::string::npos ? std::string::npos : n - nStart));
    if (n == std::string::npos) break;
    nStart = n + 1;
  }
  if (Parts.size() != 3) return sBuildVersion;
  int32_t a = 0, b = 0, c = 0;
  // A part that is not a number counts as 0.
  if (!ParseInt32(Parts[0], a)) a = 0;
  if (!ParseInt32(Parts[1], b)) b = 0;
  if (!ParseInt32(Parts[2], c)) c = 0;
  if (c > 9) return FormatUS("%d.%d.%d.%d", a, b, c / 10, c % 10);
  return FormatUS("%d.%d.%d.%d", a, b, 0, c);
}

std::string GetAppVersionStr() { return AppVersionStrFrom(ZqBuildVersion()); }

int32_t AppVersionIntFrom(const std::string& sVersionStr) {
  std::string sDigits;
  for (char c : sVersionStr)
    if (c >= '0' && c <= '9') sDigits += c;
  int32_t n = 0;
  if (!ParseInt32(sDigits, n)) throw EZqError(Format("'%s' is not a valid integer value", sDigits));
  return n;
}

int32_t GetAppVersionInt() { return AppVersionIntFrom(GetAppVersionStr()); }

// ---------------------------------------------------------------- ini files

TZqIniFile::TZqIniFile(const std::string& sFile) : m_sFile(sFile) {
  // Opened as binary so that the bytes arrive unchanged; line ends are handled below.
  std::ifstream f(sFile, std::ios::binary);
  if (!f) return;  // a missing file reads as empty
  std::string sAll((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A UTF-8 byte order mark would stand before the first "[" and hide that section from FindKey.
  if (sAll.starts_with("\xEF\xBB\xBF")) sAll.erase(0, 3);
  size_t nStart = 0;
  // A line break at the very end adds no empty line, so reading and writing again does not make
  // the file grow.
  while (nStart < sAll.size()) {
    size_t n = sAll.find('\n', nStart);
    std::string sLine = sAll.substr(nStart, n == std::string::npos ? std::string::npos : n - nStart);
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    m_Lines.push_back(std::move(sLine));
    if (n == std::string::npos) break;
    nStart = n + 1;
  }
}

TZqIniFile::~TZqIniFile() {
  // An exception must not leave a destructor, so a failed save is only logged. Call UpdateFile
  // first when the caller has to know.
  try {
    UpdateFile();
  } catch (const std::exception& E) {
    LogFmt(llError, "Ini-bestand niet opgeslagen: %s", E.what());
  }
}

// Returns the line index of the key, or -1. pSectionEnd, if given, receives the index at which
// WriteString inserts a new key, or -1 when the section does not exist.
int TZqIniFile::FindKey(const std::string& sSection, const std::string& sKey, int* pSectionEnd) const {
  // A section given twice (a block appended to an ini that had it already) reads as one section;
  // of a key given twice the last line counts, as it does for the office that appended it.
  bool bInSection = false;
  bool bInFirstSection = false;
  bool bSeenSection = false;
  int nSectionEnd = -1;
  int nFound = -1;
  for (int i = 0; i < static_cast<int>(m_Lines.size()); ++i) {
    const std::string sLine = TrimLowChars(m_Lines[static_cast<size_t>(i)]);
    if (sLine.starts_with('[')) {
      size_t nClose = sLine.find(']');
      // A header without "]" takes the rest of the line as its name.
      std::string sName = TrimLowChars(sLine.substr(1, nClose == std::string::npos ? std::string::npos : nClose - 1));
      bInSection = IsSameText(sName, sSection);
      bInFirstSection = bInSection && !bSeenSection;
      // Just below the header, which is the place for the first key of an empty section.
      if (bInFirstSection) nSectionEnd = i + 1;
      bSeenSection = bSeenSection || bInSection;
      continue;
    }
    // Blank and comment lines do not move the insertion point, so a new key lands directly after
    // the last entry and before the blank lines that separate sections.
    if (!bInSection || sLine.empty() || sLine[0] == ';' || sLine[0] == '#') continue;
    if (bInFirstSection) nSectionEnd = i + 1;  // a new key goes into the first one
    size_t nEq = sLine.find('=');
    if (nEq != std::string::npos && IsSameText(TrimLowChars(sLine.substr(0, nEq)), sKey)) nFound = i;
  }
  if (pSectionEnd) *pSectionEnd = nSectionEnd;
  return nFound;
}

bool TZqIniFile::ValueExists(const std::string& sSection, const std::string& sKey) const {
  // A key with an empty value exists too.
  return FindKey(sSection, sKey, nullptr) >= 0;
}

std::string TZqIniFile::ReadString(const std::string& sSection, const std::string& sKey,
                                   const std::string& sDefault) const {
  int i = FindKey(sSection, sKey, nullptr);
  if (i < 0) return sDefault;
  const std::string& sLine = m_Lines[static_cast<size_t>(i)];
  // FindKey returns only lines that contain "=", so the search succeeds. A key with nothing after
  // it gives an empty text and not the default.
  return TrimLowChars(sLine.substr(sLine.find('=') + 1));
}

int32_t TZqIniFile::ReadInteger(const std::string& sSection, const std::string& sKey, int32_t nDefault) const {
  int32_t n = 0;
  // The empty default does not parse as a number, so a missing key, an empty value and a
  // non-number all give nDefault.
  return ParseInt32(ReadString(sSection, sKey, ""), n) ? n : nDefault;
}

void TZqIniFile::WriteString(const std::string& sSection, const std::string& sKey, const std::string& sValue) {
  // A line break would split the value into lines of their own, and so into other keys.
  CheckIniText(sSection, "sectie");
  CheckIniText(sKey, "sleutel");
  CheckIniText(sValue, "waarde");
  int nSectionEnd = -1;
  int i = FindKey(sSection, sKey, &nSectionEnd);
  if (i >= 0) {
    std::string& sLine = m_Lines[static_cast<size_t>(i)];
    // The key keeps its spelling and spacing up to the "="; only what follows is replaced.
    std::string sNew = sLine.substr(0, sLine.find('=') + 1) + sValue;
    // Writing the same text again does not mark the file as changed, so it is not rewritten.
    if (sNew != sLine) {
      sLine = std::move(sNew);
      m_bDirty = true;
    }
    return;
  }
  if (nSectionEnd < 0) {
    // A blank line separates the new section from what stands before it, unless there is one
    // already or the file is empty.
    if (!m_Lines.empty() && !TrimLowChars(m_Lines.back()).empty()) m_Lines.emplace_back();
    m_Lines.push_back("[" + sSection + "]");
    nSectionEnd = static_cast<int>(m_Lines.size());
  }
  // nSectionEnd is valid in both cases: from FindKey, or just set below the new header.
  m_Lines.insert(m_Lines.begin() + nSectionEnd, sKey + "=" + sValue);
  m_bDirty = true;
}

void TZqIniFile::WriteInteger(const std::string& sSection, const std::string& sKey, int32_t nValue) {
  WriteString(sSection, sKey, std::to_string(nValue));
}

void TZqIniFile::UpdateFile() {
  if (!m_bDirty) return;
  std::string sAll;
  for (const std::string& sLine : m_Lines) {
    sAll += sLine;
    // Lines are written with LF only, so a file read with CR LF ends or a byte order mark loses
    // them at its first change.
    sAll += '\n';
  }
  const std::string sDir = ParentDir(m_sFile);
  if (!sDir.empty() && !IsDirectory(sDir)) ZqCreateDirs(sDir, 0777);  // a failure shows in the write
  ZqWriteFileAtomic(m_sFile, sAll);
  // Cleared only after the write has succeeded; if it throws, the changes stay pending and the
  // destructor tries again.
  m_bDirty = false;
}

int32_t IniReadInt(const std::string& sFile, const std::string& sSection, const std::string& sKey, int32_t nDefault) {
  // Each call reads the whole file again; for several values from one file, keep a single
  // TZqIniFile.
  return TZqIniFile(sFile).ReadInteger(sSection, sKey, nDefault);
}

std::string IniReadStr(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                       const std::string& sDefault) {
  return TZqIniFile(sFile).ReadString(sSection, sKey, sDefault);
}

void IniWriteInt(const std::string& sFile, const std::string& sSection, const std::string& sKey, int32_t nValue) {
  TZqIniFile Ini(sFile);
  Ini.WriteInteger(sSection, sKey, nValue);
  // Saved explicitly because the destructor would only log a failure, while here it reaches the
  // caller.
  Ini.UpdateFile();
}

void IniWriteStr(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                 const std::string& sValue) {
  TZqIniFile Ini(sFile);
  Ini.WriteString(sSection, sKey, sValue);
  Ini.UpdateFile();
}

// nSentinel must be a value the setting never really has, as reading it back means "not set". A
// missing key, an unreadable number and the sentinel itself are then replaced by nDefault. The
// change stays in memory until Ini is saved.
int32_t IniFileReadIntOrInit(TZqIniFile& Ini, const std::string& sSection, const std::string& sKey, int32_t nDefault,
                             int32_t nSentinel) {
  int32_t n = Ini.ReadInteger(sSection, sKey, nSentinel);
  if (n != nSentinel) return n;
  Ini.WriteInteger(sSection, sKey, nDefault);
  return nDefault;
}

std::string IniFileReadStrOrInit(TZqIniFile& Ini, const std::string& sSection, const std::string& sKey,
                                 const std::string& sDefault, const std::string& sSentinel) {
  std::string s = Ini.ReadString(sSection, sKey, sSentinel);
  // An empty value in the file is kept as the setting, unless the sentinel is itself the empty
  // text.
  if (s != sSentinel) return s;
  Ini.WriteString(sSection, sKey, sDefault);
  return sDefault;
}

int32_t IniReadIntOrInit(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                         int32_t nDefault, int32_t nSentinel) {
  TZqIniFile Ini(sFile);
  int32_t n = IniFileReadIntOrInit(Ini, sSection, sKey, nDefault, nSentinel);
  // Does nothing when the value was already there, so the file is touched only when the default
  // had to be filled in.
  Ini.UpdateFile();
  return n;
}

std::string IniReadStrOrInit(const std::string& sFile, const std::string& sSection, const std::string& sKey,
                             const std::string& sDefault, const std::string& sSentinel) {
  TZqIniFile Ini(sFile);
  std::string s = IniFileReadStrOrInit(Ini, sSection, sKey, sDefault, sSentinel);
  Ini.UpdateFile();
  return s;
}
