/*
 * Keeps each administration as a TStored in m_Admins and mirrors it on disk as a folder with a
 * text state file and numbered copies. The constructor takes the folder's lock first and only then
 * loads the folders whose names parse, because loading also deletes leftovers. Save and
 * CommitUpload change a copy of the TStored, write its state and replace the map entry after that,
 * so a failed write leaves the remembered state and versions alone. An upload gets its number in
 * BeginUpload, grows through TUpload::Write and becomes the current copy in CommitUpload.
 */
#include "syncendpoint/SyncEndpointStore.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/ZqError.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateName = "state";

std::string VersionName(uint64_t nSeq) { return "v" + std::to_string(nSeq) + ".bin"; }

// "<AGB>-<ID>" back to its numbers; nothing for any other name.
std::optional<TSyncEndpointStore::TKey> KeyOfFolder(const std::string& sName) {
  const auto nDash = sName.find('-');
  // Both numbers need at least one digit: "-77" and "12345678-" are refused here, before stoll
  // would be given an empty string.
  if (nDash == std::string::npos || nDash == 0 || nDash + 1 >= sName.size() || sName.size() > 21) return std::nullopt;
  // Only the first dash is skipped, so a second one, as in "12-3-4", fails the digit test.
  for (size_t i = 0; i < sName.size(); ++i)
    if (i != nDash && (sName[i] < '0' || sName[i] > '9')) return std::nullopt;
  const int64_t nAGB = std::stoll(sName.substr(0, nDash)), nID = std::stoll(sName.substr(nDash + 1));
  if (nAGB > INT32_MAX || nID > INT32_MAX) return std::nullopt;
  // The folder name puts the AGB first, the key puts the ID first: "12345678-77" becomes {77,
  // 12345678}. FolderOf turns them round again.
  const TSyncEndpointStore::TKey Key{static_cast<int32_t>(nID), static_cast<int32_t>(nAGB)};
  // Only the canonical spelling (no leading zeros) is ours.
  if (std::to_string(nAGB) + "-" + std::to_string(nID) != sName) return std::nullopt;
  return Key;
}

// Thrown through Load and the constructor, so one bad state file keeps the whole store from
// opening.
[[noreturn]] void BadState(const std::string& sFile, const std::string& sWhy) {
  throw EZqError("Toestandsbestand " + sFile + " is onleesbaar (" + sWhy +
                 "); het synchronisatiepunt start niet om niets te verliezen");
}

}  // namespace

// At least one copy is kept: with 0, CommitUpload would prune the very copy it has just added.
TSyncEndpointStore::TSyncEndpointStore(const std::string& sDir, int nKeep, int64_t tNow)
    : m_sDir(sDir), m_nKeep(std::max(nKeep, 1)) {
  if (const int nErr = ZqCreateDirs(m_sDir, 0700))
    throw EZqError("Opslagmap " + m_sDir + " kan niet gemaakt worden: " + std::strerror(nErr));
  const std::string sLock = m_sDir + "/.lock";
  if (!fs::exists(sLock)) ZqWriteFileNew(sLock, "", 0600);
  // Must be held before the loop below: Load removes temporary files and unnamed copies, which
  // could be a running endpoint's upload in progress.
  m_Lock = TZqFileLock::TryLock(sLock);
  if (!m_Lock.Held()) throw EZqError("Opslagmap " + m_sDir + " is al in gebruik door een ander synchronisatiepunt");
  for (const auto& Ent : fs::directory_iterator(m_sDir)) {
    if (!Ent.is_directory()) continue;
    // A folder that Reset put aside, such as "12345678-77.weg-5", gives no key and is passed over.
    if (auto Key = KeyOfFolder(Ent.path().filename().string())) Load(*Key, Ent.path().string(), tNow);
  }
}

std::string TSyncEndpointStore::FolderOf(TKey Key) const {
  return m_sDir + "/" + std::to_string(Key.second) + "-" + std::to_string(Key.first);
}

// Fills S and A line by line and stores them under Key once every check has passed. The state file
// holds no times, so sessions, requesters and the holder all start from tNow.
void TSyncEndpointStore::Load(TKey Key, const std::string& sFolder, int64_t tNow) {
  ZqRemoveStaleTempFiles(sFolder);  // uploads a stop cut short
  const std::string sFile = sFolder + "/" + kStateName;
  std::ifstream In(sFile, std::ios::binary);
  if (!In) return;  // made, but its first state never got there
  TStored S;
  TSyncAdmin A;
  bool bUUID = false;
  // WriteState puts the holder line before the sess lines, so it can be matched to a session only
  // after the whole file is read.
  std::string sHolderLine;
  std::string sLine;
  while (std::getline(In, sLine)) {
    std::istringstream L(sLine);
    std::string sKey, sA, sB;
    L >> sKey >> sA;
    // sB takes the rest of the line, so a LocCode with spaces in a sess line comes back whole. It
    // stays empty when nothing follows sA.
    std::getline(L >> std::ws, sB);
    // Nineteen digits fit a uint64_t, whose maximum has twenty, so stoull cannot overflow here.
    const auto Num = [&](const std::string& s) -> uint64_t {
      if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
        BadState(sFile, "getal verwacht in: " + sKey);
      return std::stoull(s);
    };
    // "-" is WriteState's mark for an empty value. A sess, session or requester line that lacks
    // its value falls through to the last branch and is refused like an unknown key.
    if (sKey == "uuid") A.sUUID = sA, bUUID = true;
    else if (sKey == "key") A.sKey = sA == "-" ? "" : sA;
    else if (sKey == "stamp") A.nStamp = static_cast<int32_t>(std::min<uint64_t>(Num(sA), INT32_MAX));
    else if (sKey == "holder") sHolderLine = sA == "-" ? "" : sA;
    else if (sKey == "copy") A.sCopyMd5 = sA, A.sCopyBy = sB == "-" ? "" : sB;
    else if (sKey == "version") S.Versions.push_back(Num(sA));
    else if (sKey == "next") S.nNextSeq = Num(sA);
    else if (sKey == "sess" && !sA.empty()) A.Sessions[sA] = TSyncSession{sB, tNow};
    // Written before sessions were kept by their hash: "session <LocCode> <token>".
    else if (sKey == "session" && !sB.empty())
      A.Sessions[TSyncEndpointRules::SessionHash(sB)] = TSyncSession{sA, tNow};
    else if (sKey == "requester" && !sA.empty()) A.Requesters[sA] = tNow;
    else if (!sKey.empty()) BadState(sFile, "onbekende regel " + sKey.substr(0, 20));
  }
  // The holder is a session; an older state named it by its LocCode.
  if (A.Sessions.count(sHolderLine)) {
    A.sHolder = sHolderLine;
  } else {
    // Should several sessions share the LocCode, the last one visited becomes the holder; without
    // a match no holder is set.
    for (const auto& [sHash, Sess] : A.Sessions)
      if (!sHolderLine.empty() && Sess.sLoc == sHolderLine) A.sHolder = sHash;
  }
  // Requesters are keyed by session hash, so a name without a session is dropped.
  std::erase_if(A.Requesters, [&](const auto& R) { return !A.Sessions.count(R.first); });
  if (!bUUID) BadState(sFile, "geen uuid");
  for (uint64_t n : S.Versions) {
    if (!fs::exists(sFolder + "/" + VersionName(n))) BadState(sFile, "kopie " + VersionName(n) + " ontbreekt");
    // The next number must lie above every named copy: "next 3" with "version 5" becomes 6, or a
    // later upload could take the name of a kept copy.
    S.nNextSeq = std::max(S.nNextSeq, n + 1);
  }
  A.bHasFile = !S.Versions.empty();
  if (A.bHasFile && A.sCopyMd5.empty()) {
    // Stored before the copy's hash was kept.
    std::ifstream Copy(sFolder + "/" + VersionName(S.Versions.back()), std::ios::binary);
    TZqMd5 Md5;
    // The last read comes up short and fails, so gcount decides whether its bytes still count: a
    // copy of 100 KB is hashed as 64 KB and then 36 KB.
    char aBuf[64 * 1024];
    while (Copy.read(aBuf, sizeof aBuf) || Copy.gcount() > 0) Md5.Update(std::string_view(aBuf, static_cast<size_t>(Copy.gcount())));
    A.sCopyMd5 = Md5.HexDigest();
  }
  for (uint64_t n : S.Versions) {
    std::error_code ec;
    const auto nSize = fs::file_size(sFolder + "/" + VersionName(n), ec);
    if (!ec) S.nBytes += nSize;
  }
  // Nobody could reach the endpoint while it was down: the time-out starts again.
  A.tHolderSeen = tNow;
  // A copy named after the state was last stored was never acknowledged.
  for (const auto& Ent : fs::directory_iterator(sFolder)) {
    const std::string sName = Ent.path().filename().string();
    if (sName.size() > 5 && sName[0] == 'v' && sName.ends_with(".bin")) {
      // This also clears copies that CommitUpload had dropped from the state but not yet removed
      // when the endpoint stopped.
      bool bKept = false;
      for (uint64_t n : S.Versions) bKept = bKept || VersionName(n) == sName;
      if (!bKept) fs::remove(Ent.path());
    }
  }
  S.Admin = std::move(A);
  m_Admins[Key] = std::move(S);
}

std::optional<TSyncAdmin> TSyncEndpointStore::Get(TKey Key) const {
  auto it = m_Admins.find(Key);
  // BeginUpload can make an entry that holds no more than a sequence number; its Admin is empty,
  // so the administration still counts as unknown.
  return it == m_Admins.end() ? std::nullopt : it->second.Admin;
}

void TSyncEndpointStore::Remember(TKey Key, const TSyncAdmin& Admin) {
  auto it = m_Admins.find(Key);
  if (it != m_Admins.end() && it->second.Admin) it->second.Admin = Admin;
}

// S.Admin must be set; both callers fill it first. Load has to know each key written here, because
// an unknown one stops the next start.
void TSyncEndpointStore::WriteState(TKey Key, const TStored& S) {
  const TSyncAdmin& A = *S.Admin;
  std::string s = "uuid " + A.sUUID + "\nkey " + (A.sKey.empty() ? "-" : A.sKey) + "\nstamp " +
                  std::to_string(A.nStamp) + "\nholder " + (A.sHolder.empty() ? "-" : A.sHolder) + "\nnext " +
                  std::to_string(S.nNextSeq) + "\n";
  if (!A.sCopyMd5.empty()) s += "copy " + A.sCopyMd5 + " " + (A.sCopyBy.empty() ? "-" : A.sCopyBy) + "\n";
  for (uint64_t n : S.Versions) s += "version " + std::to_string(n) + "\n";
  for (const auto& [sHash, Sess] : A.Sessions) s += "sess " + sHash + " " + Sess.sLoc + "\n";
  for (const auto& R : A.Requesters) s += "requester " + R.first + "\n";
  const std::string sFolder = FolderOf(Key);
  if (const int nErr = ZqCreateDirs(sFolder, 0700)) throw EZqWriteError(sFolder, nErr, "map maken");
  ZqWriteFileOwnerOnly(sFolder + "/" + kStateName, s);
}

void TSyncEndpointStore::Save(TKey Key, const TSyncAdmin& Admin) {
  // The copy carries nNextSeq along, so a Save during an upload also stores that the upload's
  // number is taken.
  TStored Next = m_Admins[Key];
  Next.Admin = Admin;
  WriteState(Key, Next);
  m_Admins[Key] = std::move(Next);
}

std::string TSyncEndpointStore::CurrentFile(TKey Key) const {
  auto it = m_Admins.find(Key);
  if (it == m_Admins.end() || it->second.Versions.empty()) return "";
  // The list follows the order of commits, not of numbers: if v7 is committed before v6, v6 is the
  // current copy.
  return FolderOf(Key) + "/" + VersionName(it->second.Versions.back());
}

std::vector<std::string> TSyncEndpointStore::Versions(TKey Key) const {
  std::vector<std::string> Out;
  auto it = m_Admins.find(Key);
  if (it != m_Admins.end())
    for (uint64_t n : it->second.Versions) Out.push_back(FolderOf(Key) + "/" + VersionName(n));
  return Out;
}

void TSyncEndpointStore::TUpload::Write(std::string_view s) {
  m_Tmp.Write(s);
  m_Md5.Update(s);
  m_nSize += s.size();
}

std::unique_ptr<TSyncEndpointStore::TUpload> TSyncEndpointStore::BeginUpload(TKey Key) {
  TStored& S = m_Admins[Key];
  const uint64_t nSeq = S.nNextSeq++;  // two uploads at once never share a name
  return std::unique_ptr<TUpload>(new TUpload(FolderOf(Key) + "/" + VersionName(nSeq), nSeq));
}

void TSyncEndpointStore::CommitUpload(TKey Key, TUpload& Upload, const TSyncAdmin& Admin) {
  // Taken from the map now, not at BeginUpload, so a commit or Save made during the upload is
  // kept. With m_nKeep 3, versions 4, 5, 6 and upload 7 become 5, 6, 7, and 4 goes.
  TStored Next = m_Admins[Key];
  Next.Admin = Admin;
  Next.Versions.push_back(Upload.m_nSeq);
  Next.nNextSeq = std::max(Next.nNextSeq, Upload.m_nSeq + 1);
  std::vector<uint64_t> Gone;
  while (Next.Versions.size() > static_cast<size_t>(m_nKeep)) {
    Gone.push_back(Next.Versions.front());
    Next.Versions.erase(Next.Versions.begin());
  }
  Next.nBytes += Upload.m_nSize;
  for (uint64_t n : Gone) {
    std::error_code ec;
    const auto nSize = fs::file_size(FolderOf(Key) + "/" + VersionName(n), ec);
    // Capped at what is counted, because an unsigned total would wrap round below zero.
    if (!ec) Next.nBytes -= std::min<uint64_t>(Next.nBytes, nSize);
  }
  Upload.m_Tmp.Place(0600);  // flushed and named (its folder synced) before the state names it
  WriteState(Key, Next);
  m_Admins[Key] = std::move(Next);
  // Removed last: until the new state is written the old one names these files, and Load refuses a
  // state whose copy is missing.
  for (uint64_t n : Gone) fs::remove(FolderOf(Key) + "/" + VersionName(n));
}

size_t TSyncEndpointStore::Count() const {
  return static_cast<size_t>(std::count_if(m_Admins.begin(), m_Admins.end(), [](const auto& A) { return A.second.Admin.has_value(); }));
}

uint64_t TSyncEndpointStore::StoredBytes() const {
  uint64_t n = 0;
  for (const auto& [Key, S] : m_Admins) n += S.nBytes;
  return n;
}

uint64_t TSyncEndpointStore::BytesFreedByNextCommit(TKey Key) const {
  auto it = m_Admins.find(Key);
  // A full list is enough, because the commit adds its copy before it prunes: with m_nKeep 3, two
  // copies free nothing and three free the oldest.
  if (it == m_Admins.end() || it->second.Versions.size() < static_cast<size_t>(m_nKeep)) return 0;
  std::error_code ec;
  const auto nSize = fs::file_size(FolderOf(Key) + "/" + VersionName(it->second.Versions.front()), ec);
  return ec ? 0 : nSize;
}

std::string TSyncEndpointStore::Reset(const std::string& sDir, const std::string& sName, int64_t tNow) {
  const auto Key = KeyOfFolder(sName);
  if (!Key) throw EZqError("Geef de administratie als AGB-ID, bijvoorbeeld 12345678-77");
  const std::string sLock = sDir + "/.lock";
  // Held until the function returns, so no endpoint can open the store while the folder is being
  // moved.
  TZqFileLock Lock = TZqFileLock::TryLock(sLock);
  if (!Lock.Held())
    throw EZqError("Opslagmap " + sDir + " is in gebruik: stop het synchronisatiepunt eerst");
  const std::string sFolder = sDir + "/" + sName;
  if (!fs::is_directory(sFolder)) throw EZqError("Administratie " + sName + " staat niet in " + sDir);
  // Kept aside, not deleted: the copies are the office's, and a wrong name is undone by a rename.
  const std::string sAside = sFolder + ".weg-" + std::to_string(tNow);
  if (const int nErr = ZqMoveDurable(sFolder, sAside, false))
    throw EZqError("Administratie " + sName + " kan niet opzij gezet worden: " + std::strerror(nErr));
  return sAside;
}
