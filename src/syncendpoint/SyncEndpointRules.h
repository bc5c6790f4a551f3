#pragma once
// What the sync endpoint answers, in one place: the endpoint program and the test
// stand-in both decide through these rules, and differ only in where they keep the
// bytes. No HTTP and no disk here.
//
// The rules:
// - An administration is its ID and AGB (an AGB code of 0 is refused: such an
//   administration cannot be told apart from another). Its first check-out (FileAck)
//   fixes its UUID and the public key of its workstations.
// - Every request proves that its workstation holds the administration's key (see
//   SyncProtocol.h): signed by that key, within the clock window, its nonce not seen
//   before. A request without a valid proof, for an unknown administration, with
//   another UUID or another key gets one and the same refusal (Ret 2) and changes
//   nothing. FileGet, FilePost and FileChk never create an administration; a FileAck
//   creates one only while the endpoint has room for it.
// - Every field is checked before anything happens: numbers are plain decimal digits
//   within range, flags 0 or 1, the UUID a GUID, LocCode digits, hashes 32 hexadecimal
//   characters; a field given twice or missing is refused (Ret 7, HTTP 400).
// - A workstation is known by a session: a FileAck without a known session gets a
//   random token in the cookie "TVLSESS"; the endpoint keeps only a hash of it. The
//   right belongs to a session: only a request of that session keeps or releases it,
//   and another session takes it only once the holder was not heard from within the
//   holder time-out.
// - The endpoint knows which copy it stores (its MD5, Base of the requests) and which
//   session stored it. An asker's copy is taken from the stored one when it names it as
//   its Base, or when the asker's session stored it (its answer may have been lost).
//   FileGet sends the stored copy, followed by three extra bytes, when its stamp is
//   higher than the asker's or the asker's copy is not taken from it; otherwise a text
//   answer with Ret 0.
// - FileAck with WrReq=1 grants the write right only to an asker whose copy is the
//   stored one (Base) at a stamp not below it, when nobody else holds the right (or the
//   holder lapsed); otherwise the request waits and the holder is told WrReq=1 in its
//   polls. FileAck with WrReq=0 withdraws a waiting request, and gives the right up
//   when the asker holds it.
// - FilePost is taken only from the holder's session, built on the stored copy (or
//   on one this session stored itself), with a matching MD5 of a non-empty file and a
//   stamp not below the stored one; LogOut=1 releases the right, also when the copy is
//   refused. It is acknowledged only once the copy is stored.
// - FileChk from the holder keeps the right (WrReq=1) or releases it (WrReq=0). WR
//   tells whether the asker holds the right, WrReq whether another asks for it.
// - A holder is heard from by each of its FileAck, FileChk and FilePost; a waiting
//   request lapses when its workstation has not asked again within the time-out.
// Ret codes: 0 done, 2 no access, 4 no write right, 5 no or wrong file, 6 stamp
// below the stored one or a copy not built on it, 7 malformed request, 8 too large
// or no room, 10 the endpoint could not store the copy.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syncendpoint/SyncProtocol.h"

inline constexpr size_t SYNC_MAX_SESSIONS = 64;  // per administration
inline constexpr size_t SYNC_MAX_REQUESTERS = 64;
inline constexpr size_t SYNC_MAX_NONCES = 100000;  // per administration, within the clock window

enum class TSyncFn { FileGet, FileAck, FilePost, FileChk };
const char* SyncFnName(TSyncFn Fn);

struct TSyncRequest {
  TSyncFn Fn = TSyncFn::FileGet;
  int32_t nID = 0;
  int32_t nAGB = 0;
  std::string sUUID;
  int32_t nStamp = 0;
  bool bWrReq = false;
  std::string sLocCode;
  std::string sHash;
  bool bLogOut = false;
  std::string sBase;     // '' when the asker names none
  std::string sSession;  // from the cookie, '' when none
  // The proof; empty when absent or not well formed.
  int64_t nTs = 0;
  std::string sNonce, sKey, sSig;
  std::string sProofText;  // what Sig signs
};

// The query's pairs in order and the Cookie header. Nothing on error, with a Dutch
// reason in sError.
std::optional<TSyncRequest> SyncParseRequest(const std::vector<std::pair<std::string, std::string>>& Params,
                                             const std::string& sCookieHeader, std::string& sError);

struct TSyncSession {
  std::string sLoc;  // the LocCode it gave
  int64_t tSeen = 0;
  bool operator==(const TSyncSession&) const = default;
};

// The state of one administration. Sessions are known by the hash of their token.
struct TSyncAdmin {
  std::string sUUID;
  std::string sKey;       // the workstations' public key, '' until the first proof
  int32_t nStamp = 0;
  bool bHasFile = false;
  std::string sCopyMd5;   // of the stored copy
  std::string sCopyBy;    // the session that stored it
  std::string sHolder;    // the session holding the right, '' for none
  std::map<std::string, TSyncSession> Sessions;
  std::map<std::string, int64_t> Requesters;  // session -> when it last asked (s)
  int64_t tHolderSeen = 0;                    // when the holder was last heard from (s)
  std::map<std::string, int64_t> Nonces;      // proofs seen within the window (kept in memory only)

  std::string HolderLoc() const;  // the holder's LocCode, '' for none
  bool operator==(const TSyncAdmin&) const = default;
};

struct TSyncAnswer {
  int nHttpStatus = 200;
  int nRet = 0;
  std::string sRem;
  std::vector<std::pair<std::string, int64_t>> Tags;  // after Ret and Rem
  bool bSendFile = false;     // FileGet: the stored copy and three bytes instead of a text
  std::string sSetSession;    // a new token for the cookie
  std::string Text() const;   // "<Ret=..><Rem=..><..>\r\n"
};

TSyncAnswer SyncMalformed(const std::string& sError);
// The one refusal for a request that may not learn anything.
TSyncAnswer SyncNoAccess(TSyncFn Fn);

class TSyncEndpointRules {
 public:
  // tStart: when the endpoint started; proofs made well before it are not taken (they
  // could be replays of requests the endpoint no longer remembers).
  explicit TSyncEndpointRules(int64_t nHolderTimeout_s, int64_t tStart = 0)
      : m_nHolderTimeout_s(nHolderTimeout_s), m_tStart(tStart) {}
  int64_t HolderTimeout() const { return m_nHolderTimeout_s; }

  // FileGet, FileAck and FileChk. Admin is empty for an administration not known yet;
  // FileAck fills it when bMayCreate. bChanged tells that the state must be stored
  // before the answer.
  TSyncAnswer Decide(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow, bool& bChanged,
                     bool bMayCreate = true) const;

  // FilePost before its body is read: Ret 0 means go on. Admin takes the proof's nonce,
  // and a holder's release when a refused log-out lets the right go (bChanged: to be stored).
  TSyncAnswer BeforeUpload(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow,
                           bool& bChanged) const;
  // FilePost once the file part has been read (and kept aside): on Ret 0 Admin holds the
  // state to store, after the copy itself is stored.
  TSyncAnswer AfterUpload(TSyncAdmin& Admin, const TSyncRequest& Req, bool bGotFile, uint64_t nSize,
                          const std::string& sMd5, int64_t tNow) const;

  // The session (hash) a cookie token belongs to, '' for none.
  static std::string SessionOf(const TSyncAdmin& Admin, const std::string& sToken);
  static std::string SessionHash(const std::string& sToken);

 private:
  bool Proven(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow) const;
  // Takes a proven request's nonce (and the key of an administration that had none).
  static void Accept(TSyncAdmin& Admin, const TSyncRequest& Req, int64_t tNow);
  TSyncAnswer CheckUpload(const TSyncAdmin& Admin, const TSyncRequest& Req) const;
  int64_t m_nHolderTimeout_s;
  int64_t m_tStart;
};

// A new session token: 32 hexadecimal characters from the system CSPRNG.
std::string SyncNewSessionToken();
