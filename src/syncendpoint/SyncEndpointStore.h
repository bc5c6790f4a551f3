#pragma once
// The endpoint's store: one folder per administration ("<AGB>-<ID>", made from the
// parsed numbers only) with its state file and the last few stored copies
// ("v<N>.bin"). Everything is written through the durable writers of platform/os: a
// copy is flushed and named before the state names it, and the state is replaced
// whole, so a stop at any moment leaves the last state and the copies it names.
// Not thread-safe: the server calls it under its own lock, except the writes of an
// upload in progress, which touch only that upload's temporary file.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/ZqHash.h"
#include "platform/os/ZqOsFiles.h"
#include "syncendpoint/SyncEndpointRules.h"

class TSyncEndpointStore {
 public:
  using TKey = std::pair<int32_t, int32_t>;  // ID, AGB

  // Opens (and makes, 0700) the store and loads every administration in it. Raises
  // EZqError when another endpoint uses the folder or a state file cannot be read.
  TSyncEndpointStore(const std::string& sDir, int nKeep, int64_t tNow);

  // The administration's state; empty when it is not known yet.
  std::optional<TSyncAdmin> Get(TKey Key) const;
  // Keeps what needs no disk (the times a workstation was heard from).
  void Remember(TKey Key, const TSyncAdmin& Admin);
  // Stores the state durably. Raises EZqWriteError; the stored state is then as before.
  void Save(TKey Key, const TSyncAdmin& Admin);
  // The newest stored copy, '' when there is none.
  std::string CurrentFile(TKey Key) const;

  class TUpload {
   public:
    void Write(std::string_view s);
    uint64_t Size() const { return m_nSize; }
    std::string Md5() { return m_Md5.HexDigest(); }

   private:
    friend class TSyncEndpointStore;
    TUpload(const std::string& sDest, uint64_t nSeq) : m_sDest(sDest), m_nSeq(nSeq), m_Tmp(sDest) {}
    std::string m_sDest;
    uint64_t m_nSeq;
    TZqTempBeside m_Tmp;
    TZqMd5 m_Md5;
    uint64_t m_nSize = 0;
  };
  // A temporary file for the next copy, in the administration's folder; gone unless committed.
  std::unique_ptr<TUpload> BeginUpload(TKey Key);
  // The upload becomes the newest copy and Admin the state; older copies beyond the number
  // kept go. Raises EZqWriteError; the stored copy and state are then as before.
  void CommitUpload(TKey Key, TUpload& Upload, const TSyncAdmin& Admin);

  std::string FolderOf(TKey Key) const;
  size_t Count() const;                 // administrations known
  uint64_t StoredBytes() const;         // of every kept copy
  uint64_t BytesFreedByNextCommit(TKey Key) const;  // the oldest copy the next check-in prunes

  // The host's reset of one administration ("<AGB>-<ID>") in a store no endpoint uses:
  // its folder is put aside, so the next check-out of its office makes it anew. Answers
  // where it went; raises EZqError with a Dutch reason.
  static std::string Reset(const std::string& sDir, const std::string& sName, int64_t tNow);
  std::vector<std::string> Versions(TKey Key) const;  // the kept copies, oldest first

 private:
  struct TStored {
    std::optional<TSyncAdmin> Admin;
    std::vector<uint64_t> Versions;
    uint64_t nNextSeq = 1;
    uint64_t nBytes = 0;
  };
  void Load(TKey Key, const std::string& sFolder, int64_t tNow);
  void WriteState(TKey Key, const TStored& S);
  std::string m_sDir;
  int m_nKeep;
  TZqFileLock m_Lock;
  std::map<TKey, TStored> m_Admins;
};
