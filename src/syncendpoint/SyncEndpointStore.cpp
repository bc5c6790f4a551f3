#include "syncendpoint/SyncEndpointStore.h"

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
  if (nDash == std::string::npos || nDash == 0 || nDash + 1 >= sName.size() || sName.size() > 21) return std::nullopt;
  for (size_t i = 0; i < sName.size(); ++i)
    if (i != nDash && (sName[i] < '0' || sName[i] > '9')) return std::nullopt;
  const int64_t nAGB = std::stoll(sName.substr(0, nDash)), nID = std::stoll(sName.substr(nDash + 1));
  if (nAGB > INT32_MAX || nID > INT32_MAX) return std::nullopt;
  const TSyncEndpointStore::TKey Key{static_cast<int32_t>(nID), static_cast<int32_t>(nAGB)};
  // Only the canonical spelling (no leading zeros) is ours.
  if (std::to_string(nAGB) + "-" + std::to_string(nID) != sName) return std::nullopt;
  return Key;
}

[[noreturn]] void BadState(const std::string& sFile, const std::string& sWhy) {
  throw EZqError("Toestandsbestand " + sFile + " is onleesbaar (" + sWhy +
                 "); het synchronisatiepunt start niet om niets te verliezen");
}

}  // namespace

TSyncEndpointStore::TSyncEndpointStore(const std::string& sDir, int nKeep, int64_t tNow)
    : m_sDir(sDir), m_nKeep(std::max(nKeep, 1)) {
  if (const int nErr = ZqCreateDirs(m_sDir, 0700))
    throw EZqError("Opslagmap " + m_sDir + " kan niet gemaakt worden: " + std::strerror(nErr));
  const std::string sLock = m_sDir + "/.lock";
  if (!fs::exists(sLock)) ZqWriteFileNew(sLock, "", 0600);
  m_Lock = TZqFileLock::TryLock(sLock);
  if (!m_Lock.Held()) throw EZqError("Opslagmap " + m_sDir + " is al in gebruik door een ander synchronisatiepunt");
  for (const auto& Ent : fs::directory_iterator(m_sDir)) {
    if (!Ent.is_directory()) continue;
    if (auto Key = KeyOfFolder(Ent.path().filename().string())) Load(*Key, Ent.path().string(), tNow);
  }
}

std::string TSyncEndpointStore::FolderOf(TKey Key) const {
  return m_sDir + "/" + std::to_string(Key.second) + "-" + std::to_string(Key.first);
}

void TSyncEndpointStore::Load(TKey Key, const std::string& sFolder, int64_t tNow) {
  ZqRemoveStaleTempFiles(sFolder);  // uploads a stop cut short
  const std::string sFile = sFolder + "/" + kStateName;
  std::ifstream In(sFile, std::ios::binary);
  if (!In) return;  // made, but its first state never got there
  TStored S;
  TSyncAdmin A;
  bool bUUID = false;
  std::string sLine;
  while (std::getline(In, sLine)) {
    std::istringstream L(sLine);
    std::string sKey, sA, sB;
    L >> sKey >> sA;
    std::getline(L >> std::ws, sB);
    const auto Num = [&](const std::string& s) -> uint64_t {
      if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
        BadState(sFile, "getal verwacht in: " + sKey);
      return std::stoull(s);
    };
    if (sKey == "uuid") A.sUUID = sA, bUUID = true;
    else if (sKey == "stamp") A.nStamp = static_cast<int32_t>(std::min<uint64_t>(Num(sA), INT32_MAX));
    else if (sKey == "holder") A.sHolder = sA == "-" ? "" : sA;
    else if (sKey == "version") S.Versions.push_back(Num(sA));
    else if (sKey == "next") S.nNextSeq = Num(sA);
    else if (sKey == "session" && !sB.empty()) A.Sessions[sA] = sB;
    else if (sKey == "requester" && !sA.empty()) A.Requesters[sA] = tNow;
    else if (!sKey.empty()) BadState(sFile, "onbekende regel " + sKey.substr(0, 20));
  }
  if (!bUUID) BadState(sFile, "geen uuid");
  for (uint64_t n : S.Versions) {
    if (!fs::exists(sFolder + "/" + VersionName(n))) BadState(sFile, "kopie " + VersionName(n) + " ontbreekt");
    S.nNextSeq = std::max(S.nNextSeq, n + 1);
  }
  A.bHasFile = !S.Versions.empty();
  // Nobody could reach the endpoint while it was down: the time-out starts again.
  A.tHolderSeen = tNow;
  // A copy named after the state was last stored was never acknowledged.
  for (const auto& Ent : fs::directory_iterator(sFolder)) {
    const std::string sName = Ent.path().filename().string();
    if (sName.size() > 5 && sName[0] == 'v' && sName.ends_with(".bin")) {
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
  return it == m_Admins.end() ? std::nullopt : it->second.Admin;
}

void TSyncEndpointStore::Remember(TKey Key, const TSyncAdmin& Admin) {
  auto it = m_Admins.find(Key);
  if (it != m_Admins.end() && it->second.Admin) it->second.Admin = Admin;
}

void TSyncEndpointStore::WriteState(TKey Key, const TStored& S) {
  const TSyncAdmin& A = *S.Admin;
  std::string s = "uuid " + A.sUUID + "\nstamp " + std::to_string(A.nStamp) + "\nholder " +
                  (A.sHolder.empty() ? "-" : A.sHolder) + "\nnext " + std::to_string(S.nNextSeq) + "\n";
  for (uint64_t n : S.Versions) s += "version " + std::to_string(n) + "\n";
  for (const auto& [sLoc, sTok] : A.Sessions) s += "session " + sLoc + " " + sTok + "\n";
  for (const auto& R : A.Requesters) s += "requester " + R.first + "\n";
  const std::string sFolder = FolderOf(Key);
  if (const int nErr = ZqCreateDirs(sFolder, 0700)) throw EZqWriteError(sFolder, nErr, "map maken");
  ZqWriteFileOwnerOnly(sFolder + "/" + kStateName, s);
}

void TSyncEndpointStore::Save(TKey Key, const TSyncAdmin& Admin) {
  TStored Next = m_Admins[Key];
  Next.Admin = Admin;
  WriteState(Key, Next);
  m_Admins[Key] = std::move(Next);
}

std::string TSyncEndpointStore::CurrentFile(TKey Key) const {
  auto it = m_Admins.find(Key);
  if (it == m_Admins.end() || it->second.Versions.empty()) return "";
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
  TStored Next = m_Admins[Key];
  Next.Admin = Admin;
  Next.Versions.push_back(Upload.m_nSeq);
  Next.nNextSeq = std::max(Next.nNextSeq, Upload.m_nSeq + 1);
  std::vector<uint64_t> Gone;
  while (Next.Versions.size() > static_cast<size_t>(m_nKeep)) {
    Gone.push_back(Next.Versions.front());
    Next.Versions.erase(Next.Versions.begin());
  }
  Upload.m_Tmp.Place(0600);  // flushed and named (its folder synced) before the state names it
  WriteState(Key, Next);
  m_Admins[Key] = std::move(Next);
  for (uint64_t n : Gone) fs::remove(FolderOf(Key) + "/" + VersionName(n));
}
