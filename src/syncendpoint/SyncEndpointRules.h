#pragma once
// What the sync endpoint answers, in one place: the endpoint program and the test
// stand-in both decide through these rules, and differ only in where they keep the
// bytes. No HTTP and no disk here.
//
// The rules:
// - An administration is its ID and AGB; the UUID of its first check-out (FileAck)
//   is fixed from then on. A request with another UUID is refused with Ret 2 and
//   changes nothing. FileGet, FilePost and FileChk never create an administration.
// - Every field is checked before anything happens: numbers are plain decimal digits
//   within range, flags 0 or 1, the UUID a GUID, LocCode digits, Hash 32 hexadecimal
//   characters; a field given twice or missing is refused (Ret 1, HTTP 400).
// - A workstation is known by a session: FileAck's LocCode gets a random token in
//   the cookie "TVLSESS"; FilePost and FileChk are recognised by that cookie only.
// - FileGet sends the stored copy, followed by three extra bytes, only when its stamp
//   is higher than the asker's; otherwise a text answer with Ret 0.
// - FileAck with WrReq=1 grants the write right when nobody else holds it (or the
//   holder was not heard from within the holder time-out) and the asker's stamp is
//   not below the stored one; otherwise the request waits and the holder is told
//   WrReq=1 in its polls. FileAck with WrReq=0 withdraws a waiting request, and gives
//   the right up when the asker holds it. The first FileAck of an administration
//   makes it the shared one: nobody holds it yet, both stamps are 0.
// - FilePost is taken only from the holder, with a matching MD5 of a non-empty file
//   and a stamp not below the stored one; LogOut=1 then releases the right. It is
//   acknowledged only once the copy is stored.
// - FileChk from the holder keeps the right (WrReq=1) or releases it (WrReq=0). WR
//   tells whether the asker holds the right, WrReq whether another asks for it.
// - A holder is heard from by each of its FileAck, FileChk and FilePost; a waiting
//   request lapses when its workstation has not asked again within the time-out.
// Ret codes: 0 done, 1 malformed request, 2 unknown administration, 4 no write
// right, 5 no or wrong file, 6 stamp below the stored one, 8 too large, 10 the
// endpoint could not store the copy.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* SYNC_SESSION_COOKIE = "TVLSESS";
inline constexpr const char* SYNC_TEXT_TYPE = "text/plain; charset=UTF-8";
inline constexpr const char* SYNC_FILE_TYPE = "application/octet-stream";
inline constexpr size_t SYNC_MAX_SESSIONS = 64;  // per administration
inline constexpr size_t SYNC_MAX_REQUESTERS = 64;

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
  std::string sSession;  // from the cookie, '' when none
};

// The query's pairs in order and the Cookie header. Nothing on error, with a Dutch
// reason in sError.
std::optional<TSyncRequest> SyncParseRequest(const std::vector<std::pair<std::string, std::string>>& Params,
                                             const std::string& sCookieHeader, std::string& sError);

// The state of one administration.
struct TSyncAdmin {
  std::string sUUID;
  int32_t nStamp = 0;
  bool bHasFile = false;
  std::string sHolder;                          // LocCode holding the right, '' for none
  std::map<std::string, std::string> Sessions;  // LocCode -> token
  std::map<std::string, int64_t> Requesters;    // LocCode -> when it last asked (s)
  int64_t tHolderSeen = 0;                      // when the holder was last heard from (s)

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

class TSyncEndpointRules {
 public:
  explicit TSyncEndpointRules(int64_t nHolderTimeout_s) : m_nHolderTimeout_s(nHolderTimeout_s) {}
  int64_t HolderTimeout() const { return m_nHolderTimeout_s; }

  // FileGet, FileAck and FileChk. Admin is empty for an administration not known yet;
  // FileAck fills it. bChanged tells that the state must be stored before the answer.
  TSyncAnswer Decide(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow,
                     bool& bChanged) const;

  // FilePost before its body is read: Ret 0 means go on.
  TSyncAnswer BeforeUpload(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req) const;
  // FilePost once the file part has been read (and kept aside): on Ret 0 Admin holds the
  // state to store, after the copy itself is stored.
  TSyncAnswer AfterUpload(TSyncAdmin& Admin, const TSyncRequest& Req, bool bGotFile, uint64_t nSize,
                          const std::string& sMd5, int64_t tNow) const;

  // The LocCode a session token belongs to, '' for none.
  static std::string SessionLoc(const TSyncAdmin& Admin, const std::string& sToken);

 private:
  TSyncAnswer Refusal(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req) const;
  int64_t m_nHolderTimeout_s;
};

// A new session token: 32 hexadecimal characters from the system CSPRNG.
std::string SyncNewSessionToken();
