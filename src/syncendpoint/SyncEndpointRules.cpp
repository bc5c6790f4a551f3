#include "syncendpoint/SyncEndpointRules.h"

#include <algorithm>
#include <limits>

#include "platform/crypto/ZqRandom.h"

namespace {

bool AllOf(const std::string& s, size_t nMin, size_t nMax, bool (*pOk)(char)) {
  return s.size() >= nMin && s.size() <= nMax && std::all_of(s.begin(), s.end(), pOk);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
  if (v.size() == 38 && v.front() == '{' && v.back() == '}') v = v.substr(1, 36);
  if (v.size() != 36) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const bool bDash = i == 8 || i == 13 || i == 18 || i == 23;
    if (bDash ? v[i] != '-' : !IsHex(v[i])) return false;
  }
  return true;
}

std::string CookieValue(const std::string& sHeader, const std::string& sName) {
  size_t nPos = 0;
  while (nPos < sHeader.size()) {
    size_t nEnd = sHeader.find(';', nPos);
    if (nEnd == std::string::npos) nEnd = sHeader.size();
    std::string sPair = sHeader.substr(nPos, nEnd - nPos);
    sPair.erase(0, sPair.find_first_not_of(' '));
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

TSyncAnswer Refuse(int nRet, const std::string& sRem, std::vector<std::pair<std::string, int64_t>> Tags = {}) {
  TSyncAnswer A = Ok(sRem, std::move(Tags));
  A.nRet = nRet;
  return A;
}

bool HolderLapsed(const TSyncAdmin& A, int64_t tNow, int64_t nTimeout) {
  return !A.sHolder.empty() && tNow - A.tHolderSeen > nTimeout;
}

// Waiting requests of workstations that stopped asking lapse.
bool DropLapsedRequests(TSyncAdmin& A, int64_t tNow, int64_t nTimeout) {
  return std::erase_if(A.Requesters, [&](const auto& R) { return tNow - R.second > nTimeout; }) > 0;
}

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

std::optional<TSyncRequest> SyncParseRequest(const std::vector<std::pair<std::string, std::string>>& Params,
                                             const std::string& sCookieHeader, std::string& sError) {
  std::map<std::string, std::string> Values;
  for (const auto& [sKey, sValue] : Params) {
    if (!Values.emplace(sKey, sValue).second) {
      sError = "Veld " + sKey.substr(0, 16) + " komt meer dan eens voor";
      return std::nullopt;
    }
  }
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
  if (!Int("ID", R.nID) || !Int("AGB", R.nAGB) || !Int("Stamp", R.nStamp)) return std::nullopt;
  const std::string* pUUID = Get("UUID");
  if (!pUUID) return std::nullopt;
  if (!IsGuid(*pUUID)) {
    sError = "Veld UUID is geen geldige GUID";
    return std::nullopt;
  }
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
    R.sHash = *p;
    std::transform(R.sHash.begin(), R.sHash.end(), R.sHash.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!Flag("LogOut", R.bLogOut)) return std::nullopt;
  }
  const std::string sSession = CookieValue(sCookieHeader, SYNC_SESSION_COOKIE);
  if (AllOf(sSession, 32, 32, IsHex)) R.sSession = sSession;
  return R;
}

std::string TSyncAnswer::Text() const {
  std::string s = "<Ret=" + std::to_string(nRet) + "><Rem=" + sRem + ">";
  for (const auto& [sName, nValue] : Tags) s += "<" + sName + "=" + std::to_string(nValue) + ">";
  return s + "\r\n";
}

TSyncAnswer SyncMalformed(const std::string& sError) {
  TSyncAnswer A = Refuse(1, "Ongeldig verzoek: " + sError);
  A.nHttpStatus = 400;
  return A;
}

std::string SyncNewSessionToken() { return ZqRandomHex(16); }

std::string TSyncEndpointRules::SessionLoc(const TSyncAdmin& Admin, const std::string& sToken) {
  if (sToken.empty()) return "";
  for (const auto& [sLoc, sTok] : Admin.Sessions)
    if (sTok == sToken) return sLoc;
  return "";
}

TSyncAnswer TSyncEndpointRules::Refusal(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req) const {
  // A workstation that polls or uploads is told it holds nothing here.
  std::vector<std::pair<std::string, int64_t>> Tags;
  if (Req.Fn == TSyncFn::FileChk || Req.Fn == TSyncFn::FilePost) Tags = {{"WR", 0}};
  if (Admin && Admin->sUUID != Req.sUUID) return Refuse(2, "Onbekende administratie", Tags);
  if (!Admin && Req.Fn != TSyncFn::FileAck && Req.Fn != TSyncFn::FileGet)
    return Refuse(2, "Onbekende administratie", Tags);
  return Ok("");
}

TSyncAnswer TSyncEndpointRules::Decide(std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req, int64_t tNow,
                                       bool& bChanged) const {
  bChanged = false;
  if (TSyncAnswer R = Refusal(Admin, Req); R.nRet != 0) return R;

  if (Req.Fn == TSyncFn::FileGet) {
    if (!Admin || !Admin->bHasFile) return Ok("Nog geen gedeelde DB");
    if (Admin->nStamp <= Req.nStamp) return Ok("Geen nieuwere DB");
    TSyncAnswer A = Ok("");
    A.bSendFile = true;
    return A;
  }

  if (Req.Fn == TSyncFn::FileAck) {
    if (!Admin) {
      Admin.emplace();
      Admin->sUUID = Req.sUUID;
      bChanged = true;
    }
    TSyncAdmin& A = *Admin;
    const std::string& sLoc = Req.sLocCode;
    TSyncAnswer Ans;
    auto itSess = A.Sessions.find(sLoc);
    if (itSess == A.Sessions.end() || itSess->second != Req.sSession) {
      Ans.sSetSession = SyncNewSessionToken();
      A.Sessions[sLoc] = Ans.sSetSession;
      // Too many workstations: forget one that holds nothing.
      for (auto it = A.Sessions.begin(); A.Sessions.size() > SYNC_MAX_SESSIONS && it != A.Sessions.end();)
        it = it->first != A.sHolder && it->first != sLoc ? A.Sessions.erase(it) : std::next(it);
      bChanged = true;
    }
    if (DropLapsedRequests(A, tNow, m_nHolderTimeout_s)) bChanged = true;
    if (A.Requesters.erase(sLoc) > 0 && !Req.bWrReq) bChanged = true;
    if (A.sHolder == sLoc) A.tHolderSeen = tNow;
    if (Req.bWrReq) {
      if (A.sHolder != sLoc && HolderLapsed(A, tNow, m_nHolderTimeout_s) && Req.nStamp >= A.nStamp) {
        A.sHolder.clear();
        bChanged = true;
      }
      if ((A.sHolder.empty() || A.sHolder == sLoc) && Req.nStamp >= A.nStamp) {
        if (A.sHolder != sLoc) bChanged = true;
        A.sHolder = sLoc;
        A.tHolderSeen = tNow;
      } else {
        if (A.Requesters.size() < SYNC_MAX_REQUESTERS && !A.Requesters.count(sLoc)) bChanged = true;
        if (A.Requesters.size() < SYNC_MAX_REQUESTERS) A.Requesters[sLoc] = tNow;
      }
    } else if (A.sHolder == sLoc) {
      A.sHolder.clear();
      bChanged = true;
    }
    Ans.sRem = "OK";
    Ans.Tags = {{"WR", A.sHolder == sLoc}, {"Stamp", A.nStamp}};
    return Ans;
  }

  if (Req.Fn == TSyncFn::FileChk) {
    TSyncAdmin& A = *Admin;
    const std::string sLoc = SessionLoc(A, Req.sSession);
    if (DropLapsedRequests(A, tNow, m_nHolderTimeout_s)) bChanged = true;
    const bool bHolder = !sLoc.empty() && A.sHolder == sLoc;
    if (bHolder) {
      A.tHolderSeen = tNow;
      if (!Req.bWrReq) {
        A.sHolder.clear();
        bChanged = true;
      }
    }
    return Ok("OK", {{"WR", !sLoc.empty() && A.sHolder == sLoc}, {"WrReq", OthersAsk(A, sLoc)}});
  }

  TSyncAnswer A = SyncMalformed("FilePost hoort een bestand te sturen");
  return A;
}

TSyncAnswer TSyncEndpointRules::BeforeUpload(const std::optional<TSyncAdmin>& Admin, const TSyncRequest& Req) const {
  if (TSyncAnswer R = Refusal(Admin, Req); R.nRet != 0) return R;
  const std::string sLoc = SessionLoc(*Admin, Req.sSession);
  if (sLoc.empty() || Admin->sHolder != sLoc) return Refuse(4, "Geen schrijfrecht", {{"WR", 0}});
  if (Req.nStamp < Admin->nStamp) return Refuse(6, "Stamp is ouder dan op de server", {{"WR", 1}});
  return Ok("");
}

TSyncAnswer TSyncEndpointRules::AfterUpload(TSyncAdmin& Admin, const TSyncRequest& Req, bool bGotFile,
                                            uint64_t nSize, const std::string& sMd5, int64_t tNow) const {
  // The state may have moved on while the body came in.
  if (TSyncAnswer R = BeforeUpload(Admin, Req); R.nRet != 0) return R;
  Admin.tHolderSeen = tNow;
  if (!bGotFile) return Refuse(5, "Geen bestand ontvangen", {{"WR", 1}});
  if (nSize == 0) return Refuse(5, "Leeg bestand ontvangen", {{"WR", 1}});
  if (sMd5 != Req.sHash) return Refuse(5, "Hash klopt niet", {{"WR", 1}});
  Admin.nStamp = Req.nStamp;
  Admin.bHasFile = true;
  if (Req.bLogOut) Admin.sHolder.clear();
  return Ok("Opgeslagen", {{"WR", !Req.bLogOut}, {"Stamp", Admin.nStamp}});
}
