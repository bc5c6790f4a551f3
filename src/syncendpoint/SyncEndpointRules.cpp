/*
 * Turns the query pairs and cookie header of a request into a checked TSyncRequest and decides its
 * answer from the state of one administration. The rules object keeps only the time-out and start
 * time; the caller owns the TSyncAdmin, passes it in and stores it when bChanged says so. After
 * SyncParseRequest, FileGet, FileAck and FileChk go through Decide; an upload goes through
 * BeforeUpload, then AfterUpload once its body is read. Decide and BeforeUpload both call Proven
 * before Accept, so an unproven request leaves no trace in the state.
 */
#include "syncendpoint/SyncEndpointRules.h"

#include <algorithm>
#include <limits>

#include "platform/crypto/ZqHash.h"
#include "platform/crypto/ZqRandom.h"
#include "platform/crypto/ZqSign.h"

namespace {

// Both bounds are inclusive. all_of holds for an empty string, so it is nMin that turns an empty
// field away.
bool AllOf(const std::string& s, size_t nMin, size_t nMax, bool (*pOk)(char)) {
  return s.size() >= nMin && s.size() <= nMax && std::all_of(s.begin(), s.end(), pOk);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return s;
}

// Makes a field name sent by the client fit for an error text: cut at nMax bytes, with everything
// outside 33..126, the space included, shown as '?'. "a b" becomes "a?b".
std::string Printable(const std::string& s, size_t nMax) {
  std::string o;
  for (char c : s.substr(0, nMax)) o += (c > 32 && c < 127) ? c : '?';
  return o;
}

// At most ten digits keep the 64-bit sum from overflowing before the range test: 2147483647
// passes, 2147483648 does not. A sign is no digit, so the result is never negative; leading zeros
// are accepted.
std::optional<int32_t> StrictInt(const std::string& s) {
  if (!AllOf(s, 1, 10, IsDigit)) return std::nullopt;
  int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  if (n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(n);
}

// 8-4-4-4-12 hexadecimal digits, optionally in braces.
bool IsGuid(const std::string& s) {
  std::string_view v(s);
  // Braces count only as a pair: with one brace the text is 37 long and fails the length test
  // below.
  if (v.size() == 38 && v.front() == '{' && v.back() == '}') v = v.substr(1, 36);
  if (v.size() != 36) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const bool bDash = i == 8 || i == 13 || i == 18 || i == 23;
    if (bDash ? v[i] != '-' : !IsHex(v[i])) return false;
  }
  return true;
}

// The name must match exactly, case included, and the first match wins. In "a=1; b=2" the second
// part is " b=2", hence the stripping of leading spaces. An absent cookie and an empty one both
// give ''.
std::string CookieValue(const std::string& sHeader, const std::string& sName) {
  size_t nPos = 0;
  while (nPos < sHeader.size()) {
    size_t nEnd = sHeader.find(';', nPos);
    if (nEnd == std::string::npos) nEnd = sHeader.size();
    std::string sPair = sHeader.substr(nPos, nEnd - nPos);
    sPair.erase(0, sPair.find_first_not_of(' '));
    // The size test keeps the index of '=' within the pair; the '=' test keeps a longer name that
    // merely starts with sName from matching.
    if (sPair.size() > sName.size() && sPair.compare(0, sName.size(), sName) == 0 && sPair[sName.size()] == '=')
      return sPair.substr(sName.size() + 1);
    nPos = nEnd + 1;
  }
  return "";
}

TSyncAnswer Ok(const std::string& sRem, std::vector<std::pair<std::string, int64_t>> Tags = {}) {
  TSyncAnswer A;
  A.sRem = sRem;
  A.Tags = std::move(Tags);
  return A;
}

// The HTTP status stays 200: a refusal shows in Ret, not in the status.
TSyncAnswer Refuse(int nRet, const std::string& sRem, std::vector<std::pair<std::string, int64_t>> Tags = {}) {
  TSyncAnswer A = Ok(sRem, std::move(Tags));
  A.nRet = nRet;
  return A;
}

// Strictly more than the time-out: with 60 s, a holder silent for 60 s still holds and at 61 s has
// lapsed. This only tells; the right stays until the caller clears it.
bool HolderLapsed(const TSyncAdmin& A, int64_t tNow, int64_t nTimeout) {
  return !A.sHolder.empty() && tNow - A.tHolderSeen > nTimeout;
}

// Waiting requests of workstations that stopped asking lapse.
bool DropLapsedRequests(TSyncAdmin& A, int64_t tNow, int64_t nTimeout) {
  return std::erase_if(A.Requesters, [&](const auto& R) { return tNow - R.second > nTimeout; }) > 0;
}

// sLoc is compared with the keys of Requesters, so it must be a session hash. With '' every
// waiting request counts as another's.
bool OthersAsk(const TSyncAdmin& A, const std::string& sLoc) {
  return std::any_of(A.Requesters.begin(), A.Requesters.end(), [&](const auto& R) { return R.first != sLoc; });
}

}  // namespace

const char* SyncFnName(TSyncFn Fn) {
  switch (Fn) {
    case TSyncFn::FileGet: return "FileGet";
    case TSyncFn::FileAck: return "FileAck";
    case TSyncFn::FilePost: return "FilePost";
    case TSyncFn::FileChk: return "FileChk";
  }
  return "?";
}

// The first failing check sets sError and ends the parse. ID, AGB, Stamp and UUID are needed by
// every function; WrReq, LocCode, Hash and LogOut only by the functions that use them. An unknown
// field is let through unless it comes twice.
std::optional<TSyncRequest> SyncParseRequest(const std::vector<std::pair<std::string, std::string>>& Params,
                                             const std::string& sCookieHeader, std::string& sError) {
  std::map<std::string, std::string> Values;
  for (const auto& [sKey, sValue] : Params) {
    if (!Values.emplace(sKey, sValue).second) {
      sError = "Veld " + Printable(sKey, 16) + " komt meer dan eens voor";
      return std::nullopt;
    }
  }
  // The pointer points into Values, which must not change from here on. A field that is present
  // but empty passes here and fails its own format check.
  const auto Get = [&](const char* pName) -> const std::string* {
    auto it = Values.find(pName);
    if (it != Values.end()) return &it->second;
    sError = std::string("Veld ") + pName + " ontbreekt";
    return nullptr;
  };
  TSyncRequest R;
  const std::string* pFn = Get("Fn");
  if (!pFn) return std::nullopt;
  if (*pFn == "FileGet") R.Fn = TSyncFn::FileGet;
  else if (*pFn == "FileAck") R.Fn = TSyncFn::FileAck;
  else if (*pFn == "FilePost") R.Fn = TSyncFn::FilePost;
  else if (*pFn == "FileChk") R.Fn = TSyncFn::FileChk;
  else {
    sError = "Onbekende functie";
    return std::nullopt;
  }
  const auto Int = [&](const char* pName, int32_t& nOut) {
    const std::string* p = Get(pName);
    if (!p) return false;
    auto n = StrictInt(*p);
    if (!n) sError = std::string("Veld ") + pName + " is geen geldig getal";
    nOut = n.value_or(0);
    return n.has_value();
  };
  const auto Flag = [&](const char* pName, bool& bOut) {
    const std::string* p = Get(pName);
    if (!p) return false;
    if (*p != "0" && *p != "1") {
      sError = std::string("Veld ") + pName + " moet 0 of 1 zijn";
      return false;
    }
    bOut = *p == "1";
    return true;
  };
  const auto Md5 = [&](const std::string& s) { return Lower(s); };
  if (!Int("ID", R.nID) || !Int("AGB", R.nAGB) || !Int("Stamp", R.nStamp)) return std::nullopt;
  if (R.nAGB == 0) {
    sError = "Zonder AGB-code kan een administratie niet gedeeld worden";
    return std::nullopt;
  }
  const std::string* pUUID = Get("UUID");
  if (!pUUID) return std::nullopt;
  if (!IsGuid(*pUUID)) {
    sError = "Veld UUID is geen geldige GUID";
    return std::nullopt;
  }
  // Kept as sent: Proven compares it as plain text, so braces and letter case count.
  R.sUUID = *pUUID;
  if (R.Fn == TSyncFn::FileAck || R.Fn == TSyncFn::FileChk) {
    if (!Flag("WrReq", R.bWrReq)) return std::nullopt;
  }
  if (R.Fn == TSyncFn::FileAck) {
    const std::string* p = Get("LocCode");
    if (!p) return std::nullopt;
    if (!AllOf(*p, 1, 20, IsDigit)) {
      sError = "Veld LocCode is geen geldige locatiecode";
      return std::nullopt;
    }
    R.sLocCode = *p;
  }
  if (R.Fn == TSyncFn::FilePost) {
    const std::string* p = Get("Hash");
    if (!p) return std::nullopt;
    if (!AllOf(*p, 32, 32, IsHex)) {
      sError = "Veld Hash is geen MD5 van 32 tekens";
      return std::nullopt;
    }
    // Hashes are compared as plain text later on, so lower case here requires a lower-case MD5
    // from the caller of AfterUpload as well.
    R.sHash = Md5(*p);
    if (!Flag("LogOut", R.bLogOut)) return std::nullopt;
  }
  // Base is optional: absent or empty means the asker names no copy, but a filled one that is not
  // well formed is an error.
  if (auto it = Values.find("Base"); it != Values.end() && !it->second.empty()) {
    if (!AllOf(it->second, 32, 32, IsHex)) {
      sError = "Veld Base is geen MD5 van 32 tekens";
      return std::nullopt;
    }
    R.sBase = Md5(it->second);
  }
  // A proof that is absent or not well formed is no proof: the request is refused as
  // every request without one, never as malformed.
  const auto Field = [&](const char* pName) {
    auto it = Values.find(pName);
    return it == Values.end() ? std::string() : it->second;
  };
  const std::string sTs = Field("Ts"), sNonce = Field("Nonce"), sKey = Field("Key"), sSig = Field("Sig");
  // All four fields must be well formed together, or none is taken and sSig stays empty, which
  // Proven reads as no proof. Twelve digits at most keep stoll from throwing.
  if (AllOf(sTs, 1, 12, IsDigit) && AllOf(sNonce, 32, 32, IsHex) && AllOf(sKey, 64, 64, IsHex) &&
      AllOf(sSig, 128, 128, IsHex)) {
    R.nTs = std::stoll(sTs);
    // The nonce is the key under which Accept remembers it, so the same one in other letter case
    // must not count as new.
    R.sNonce = Lower(sNonce);
    R.sKey = Lower(sKey);
    R.sSig = sSig;
    // Built from the pairs as received, not from the lower-cased values above.
    R.sProofText = ZqQueryProofText(SYNC_PROOF_DOMAIN, Params, "Sig");
  }
  const std::string sSession = CookieValue(sCookieHeader, SYNC_SESSION_COOKIE);
  // A malformed cookie is no error: the request goes on without a session, and a FileAck then gets
  // a new one.
  if (AllOf(sSession, 32, 32, IsHex)) R.sSession = sSession;
  return R;
}

std::string TSyncAnswer::Text() const {
  // With Ret 0, Rem "OK" and the tags WR=1 and Stamp=5 this gives "<Ret=0><Rem=OK><WR=1><Stamp=5>"
  // and a line end.
  std::string s = "<Ret=" + std::to_string(nRet) + "><Rem=" + sRem + ">";
  for (const auto& [sName, nValue] : Tags) s += "<" + sName + "=" + std::to_string(nValue) + ">";
  return s + "\r\n";
}

TSyncAnswer SyncMalformed(const std::string& sError) {
  TSyncAnswer A = Refuse(SYNC_RET_MALFORMED, "Ongeldig verzoek: " + sError);
  A.nHttpStatus = 400;
  return A;
}

TSyncAnswer SyncNoAccess(TSyncFn Fn) {
  // A workstation that polls or uploads is told it holds nothing here.
  std::vector<std::pair<std::string, int64_t>> Tags;
  if (Fn == TSyncFn::FileChk || Fn == TSyncFn::FilePost) Tags = {{"WR", 0}};
  return Refuse(SYNC_RET_NO_ACCESS, "Onbekende administratie of geen toegang", Tags);
}

// The length must stay what SyncParseRequest demands of the cookie; otherwise the token is ignored
// when it comes back and every FileAck starts another session.
std::string SyncNewSessionToken() { return ZqRandomHex(16); }

std::string TSyncAdmin::HolderLoc() const {
  auto it = Sessions.find(sHolder);
  return sHolder.empty() || it == Sessions.end() ? "" : it->second.sLoc;
}

std::string TSyncEndpointRules::SessionHash(const std::string& sToken) { return ZqSha256Hex(sToken); }

// An unknown token gives '' just as a missing one. Test for '' before comparing the result with
// sHolder, which is also '' when nobody holds the right.
std::string TSyncEndpointRules::SessionOf(const TSyncAdmin& Admin, const std::string& sToken) {
  if (sToken.empty()) return "";
  const std::string sHash = SessionHash(sToken);
  return Admin.Sessions.count(sHash) ? sHash : "";
}

// Changes nothing; the nonce is recorded by Accept, which must follow before the same request can
// be offered again.
bool TSyncEndpointRules::Proven(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req,
                                int64_t tNow) const {
  if (Req.sSig.empty()) return false;
  if (Req.nTs < tNow - SYNC_PROOF_WINDOW_S || Req.nTs > tNow + SYNC_PROOF_WINDOW_S) return false;
  // A restart forgets the nonces: what was signed well before it is not taken again.
  if (Req.nTs < m_tStart - 30) return false;
  if (Admin && Admin->sUUID != Req.sUUID) return false;
  // Once a key is stored, the one in the request is not consulted. Without a stored key, the
  // signature shows only that the sender holds the key it sent.
  const std::string& sKey = Admin && !Admin->sKey.empty() ? Admin->sKey : Req.sKey;
  if (Admin && Admin->Nonces.count(Req.sNonce)) return false;
  return ZqVerifySignature(sKey, Req.sProofText, Req.sSig);
}

void TSyncEndpointRules::Accept(TSyncAdmin& A, const TSyncRequest& Req, int64_t tNow) {
  // The same limit as in Proven: a nonce signed before it would fail the clock test anyway, so it
  // need not be remembered.
  std::erase_if(A.Nonces, [&](const auto& N) { return N.second < tNow - SYNC_PROOF_WINDOW_S; });
  // Only the office's own workstations get here, so a full list means nothing is
  // forgotten early but the oldest.
  while (A.Nonces.size() >= SYNC_MAX_NONCES)
    A.Nonces.erase(std::min_element(A.Nonces.begin(), A.Nonces.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
  // Stored with the time it was signed, not the time it arrived, because the clean-up above and
  // the clock test both go by the signed time.
  A.Nonces[Req.sNonce] = Req.nTs;
  if (A.sKey.empty()) A.sKey = Req.sKey;
}

// bChanged does not cover everything that changes: a used nonce and a renewed tSeen or tHolderSeen
// do not set it, so a holder's plain poll asks for no store.
TSyncAnswer TSyncEndpointRules::Decide(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow,
                                       bool& bChanged, bool bMayCreate) const {
  bChanged = false;
  if (!Proven(Admin, Req, tNow)) return SyncNoAccess(Req.Fn);
  if (!Admin) {
    if (Req.Fn == TSyncFn::FileGet) return Ok("Nog geen gedeelde DB");
    if (Req.Fn != TSyncFn::FileAck) return SyncNoAccess(Req.Fn);
    // Tested before the administration is made, so a refusal leaves Admin empty.
    if (!bMayCreate) return Refuse(SYNC_RET_TOO_LARGE, "Het synchronisatiepunt heeft geen ruimte voor nog een administratie");
    Admin.emplace();
    Admin->sUUID = Req.sUUID;
    bChanged = true;
  }
  TSyncAdmin& A = *Admin;
  if (A.sKey.empty()) bChanged = true;  // the key of an administration stored before keys were kept
  Accept(A, Req, tNow);
  // The asker's copy is taken from the stored one, or the stored one is the asker's own
  // upload (an answer it lost): only the holder stores, so nobody else came in between.
  const std::string sKnown = SessionOf(A, Req.sSession);
  // Without a stored file every asker is current, which lets the first workstation get the right.
  // The tests for empty keep a missing Base or session from matching an empty field.
  const bool bCurrent = !A.bHasFile || (!Req.sBase.empty() && Req.sBase == A.sCopyMd5) ||
                        (!sKnown.empty() && sKnown == A.sCopyBy);

  if (Req.Fn == TSyncFn::FileGet) {
    if (!A.bHasFile) return Ok("Nog geen gedeelde DB");
    // With stamp 7 stored, an asker at 5 gets the file, and one at 7 gets it only if its copy is
    // not taken from the stored one. Even an asker at 9 gets it then.
    if (A.nStamp <= Req.nStamp && bCurrent) return Ok("Geen nieuwere DB");
    TSyncAnswer Ans = Ok("");
    Ans.bSendFile = true;
    return Ans;
  }

  // The order matters: the session comes first because the rest is keyed by its hash, then old
  // requests go, then a right that cannot be kept is cleared, and only then is one granted.
  if (Req.Fn == TSyncFn::FileAck) {
    TSyncAnswer Ans;
    std::string sSess = SessionOf(A, Req.sSession);
    if (sSess.empty()) {
      Ans.sSetSession = SyncNewSessionToken();
      sSess = SessionHash(Ans.sSetSession);
      // Too many workstations: forget the longest silent one that holds nothing.
      while (A.Sessions.size() >= SYNC_MAX_SESSIONS) {
        auto itOld = A.Sessions.end();
        for (auto it = A.Sessions.begin(); it != A.Sessions.end(); ++it)
          if (it->first != A.sHolder && (itOld == A.Sessions.end() || it->second.tSeen < itOld->second.tSeen))
            itOld = it;
        // Only the holder is left, which is never dropped; without this the loop would erase
        // end().
        if (itOld == A.Sessions.end()) break;
        // The waiting request goes with its session, or the holder would still be told that this
        // workstation asks.
        A.Requesters.erase(itOld->first);
        A.Sessions.erase(itOld);
      }
      bChanged = true;
    }
    // Creates the entry of a new session, so room must have been made above; the new session is
    // then no candidate for removal itself.
    TSyncSession& S = A.Sessions[sSess];
    if (S.sLoc != Req.sLocCode) bChanged = true;
    S.sLoc = Req.sLocCode;
    S.tSeen = tNow;
    if (DropLapsedRequests(A, tNow, m_nHolderTimeout_s)) bChanged = true;
    // The old request goes in either case. With WrReq=1 the asker then gets the right or is
    // entered again below with a fresh time.
    if (A.Requesters.erase(sSess) > 0 && !Req.bWrReq) bChanged = true;
    if (A.sHolder == sSess) {
      A.tHolderSeen = tNow;
      // A holder whose copy is not the stored one must take that first.
      if (!bCurrent || Req.nStamp < A.nStamp || !Req.bWrReq) {
        // Example: stamp 7 is stored and the holder asks with WrReq=1 at stamp 5. It loses the
        // right here, is not up to date below, and ends as a waiting request with WR=0.
        A.sHolder.clear();
        bChanged = true;
      }
    }
    if (Req.bWrReq && A.sHolder != sSess) {
      const bool bUpToDate = bCurrent && Req.nStamp >= A.nStamp;
      // A lapsed holder is set aside only for an asker that can take the right at once; for an
      // outdated asker it stays, and may still come back and go on.
      if (!A.sHolder.empty() && HolderLapsed(A, tNow, m_nHolderTimeout_s) && bUpToDate) {
        A.sHolder.clear();
        bChanged = true;
      }
      if (A.sHolder.empty() && bUpToDate) {
        A.sHolder = sSess;
        A.tHolderSeen = tNow;
        bChanged = true;
      } else if (A.Requesters.size() < SYNC_MAX_REQUESTERS || A.Requesters.count(sSess)) {
        if (!A.Requesters.count(sSess)) bChanged = true;
        // When the list is full a newcomer is not entered, but one that was already waiting freed
        // its own place above.
        A.Requesters[sSess] = tNow;
      }
    }
    Ans.sRem = "OK";
    // Having to wait is no failure: Ret stays 0 and WR=0 tells the asker.
    Ans.Tags = {{"WR", A.sHolder == sSess}, {"Stamp", A.nStamp}};
    return Ans;
  }

  // A poll starts no session, grants no right and does not renew a waiting request; only a FileAck
  // does those.
  if (Req.Fn == TSyncFn::FileChk) {
    const std::string sSess = SessionOf(A, Req.sSession);
    // Without the test, operator[] would create a session under the empty key.
    if (!sSess.empty()) A.Sessions[sSess].tSeen = tNow;
    if (DropLapsedRequests(A, tNow, m_nHolderTimeout_s)) bChanged = true;
    const bool bHolder = !sSess.empty() && A.sHolder == sSess;
    if (bHolder) {
      A.tHolderSeen = tNow;
      if (!Req.bWrReq) {
        A.sHolder.clear();
        bChanged = true;
      }
    }
    // sHolder is read again because the step above may have cleared it.
    return Ok("OK", {{"WR", !sSess.empty() && A.sHolder == sSess}, {"WrReq", OthersAsk(A, sSess)}});
  }

  // Only a proven FilePost for a known administration gets here; uploads belong in BeforeUpload
  // and AfterUpload.
  return SyncMalformed("FilePost hoort een bestand te sturen");
}

// Only reads, so it can run both before and after the body. The right is tested first because the
// later refusals answer WR=1, which holds only for the holder. An equal stamp passes.
TSyncAnswer TSyncEndpointRules::CheckUpload(const TSyncAdmin& A, const TSyncRequest& Req) const {
  const std::string sSess = SessionOf(A, Req.sSession);
  if (sSess.empty() || A.sHolder != sSess) return Refuse(SYNC_RET_NO_RIGHT, "Geen schrijfrecht", {{"WR", 0}});
  if (Req.nStamp < A.nStamp) return Refuse(SYNC_RET_OLDER, "Stamp is ouder dan op de server", {{"WR", 1}});
  // Built on the stored copy, or on a line of copies this session stored itself (an
  // answer it lost): nobody else can have stored in between.
  if (A.bHasFile && Req.sBase != A.sCopyMd5 && A.sCopyBy != sSess)
    return Refuse(SYNC_RET_OLDER, "Kopie is niet gemaakt op de opgeslagen kopie", {{"WR", 1}});
  return Ok("");
}

namespace {
// A log-out gives the right up whatever became of its copy: the workstation is ending.
TSyncAnswer ReleasedByLogOut(TSyncAdmin& A, const TSyncRequest& Req, TSyncAnswer Ans) {
  // Without the right or access the asker is not the holder, and clearing would take the right
  // from another session. Ret 0 is left alone too: the upload still needs the right.
  if (Req.bLogOut && Ans.nRet != 0 && Ans.nRet != SYNC_RET_NO_RIGHT && Ans.nRet != SYNC_RET_NO_ACCESS) {
    A.sHolder.clear();
    for (auto& T : Ans.Tags)
      if (T.first == "WR") T.second = 0;
  }
  return Ans;
}
}  // namespace

TSyncAnswer TSyncEndpointRules::BeforeUpload(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow,
                                             bool& bChanged) const {
  bChanged = false;
  if (!Admin || !Proven(Admin, Req, tNow)) return SyncNoAccess(Req.Fn);
  if (Admin->sKey.empty()) bChanged = true;
  Accept(*Admin, Req, tNow);
  // A copy, since the log-out may clear the field before the comparison below.
  const std::string sHolder = Admin->sHolder;
  TSyncAnswer Ans = ReleasedByLogOut(*Admin, Req, CheckUpload(*Admin, Req));
  if (Admin->sHolder != sHolder) bChanged = true;
  return Ans;
}

// Does not check the proof again: BeforeUpload has recorded the nonce, so the same request would
// now be refused.
TSyncAnswer TSyncEndpointRules::AfterUpload(TSyncAdmin& Admin, const TSyncRequest& Req, bool bGotFile,
                                            uint64_t nSize, const std::string& sMd5, int64_t tNow) const {
  // The state may have moved on while the body came in.
  if (TSyncAnswer R = CheckUpload(Admin, Req); R.nRet != 0) return ReleasedByLogOut(Admin, Req, R);
  // Set before the file is judged, so a refused copy still counts as hearing from the holder.
  Admin.tHolderSeen = tNow;
  if (!bGotFile) return ReleasedByLogOut(Admin, Req, Refuse(SYNC_RET_BAD_FILE, "Geen bestand ontvangen", {{"WR", 1}}));
  // Refused even when Hash is the correct MD5 of an empty file.
  if (nSize == 0) return ReleasedByLogOut(Admin, Req, Refuse(SYNC_RET_BAD_FILE, "Leeg bestand ontvangen", {{"WR", 1}}));
  if (sMd5 != Req.sHash) return ReleasedByLogOut(Admin, Req, Refuse(SYNC_RET_BAD_FILE, "Hash klopt niet", {{"WR", 1}}));
  Admin.nStamp = Req.nStamp;
  Admin.bHasFile = true;
  Admin.sCopyMd5 = sMd5;
  // Must come before the log-out clears sHolder: a session whose answer was lost is recognised by
  // this field.
  Admin.sCopyBy = Admin.sHolder;
  if (Req.bLogOut) Admin.sHolder.clear();
  return Ok("Opgeslagen", {{"WR", !Req.bLogOut}, {"Stamp", Admin.nStamp}});
}
