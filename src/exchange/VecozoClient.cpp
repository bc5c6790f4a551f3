/*
 * Sends message files to VECOZO and collects waiting ones into the Inbox, over SOAP 1.2 with a
 * client certificate from a local folder. Settings come from the host object; the issuer text in
 * them decides for push and pull whether the test or the production address is used. The options
 * of each call carry a callback that picks the certificate at the moment the connection asks for
 * one, from a store that all calls share and that is reloaded when its folder changes. A push
 * counts as delivered when the answer names the conversation it was sent in. A pull lists the
 * messages per type, saves each payload to disk and only then confirms receipt. The alive check
 * and the payload fetch report failure as false, while push and pull also raise exceptions.
 */
#include "exchange/VecozoClient.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "TvlVersion.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "exchange/VecozoPull_V2.h"
#include "exchange/VecozoPush_V3.h"
#include "exchange/VecozoSoap.h"
#include "exchange/isalive_v1.h"
#include "platform/net/ZqSoap.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/zip/ZqZip.h"

namespace fs = std::filesystem;

namespace {

std::string AsUpper(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for a negative char, which a byte
  // of an accented letter can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Text of blanks alone must leave early: substr with npos as its start would throw.
std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) { return AsUpper(a) == AsUpper(b); }

// Compares whole parts, not substrings: in "Alpha; Beta BV" the wanted "beta bv" is found, but
// "beta" is not. The parts are trimmed and sWanted is not, so blanks around a wanted name make it
// fail. An empty list has no parts and never matches.
bool HasPart(const std::string& sList, const std::string& sWanted) {
  std::stringstream ss(sList);
  std::string sPart;
  while (std::getline(ss, sPart, ';'))
    if (EqualNoCase(TrimBlanks(sPart), sWanted)) return true;
  return false;
}

// Upper-case hex digits without separators or leading zero bytes.
std::string NormSerial(const std::string& s) {
  std::string r;
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "00:0a:1F" becomes "000A1F" and then "A1F", so two notations of one serial compare equal. A
  // serial of zeros alone, or without hex digits, becomes empty, which ChooseVecozoCertificate
  // takes as no serial asked for.
  size_t n = r.find_first_not_of('0');
  return n == std::string::npos ? std::string() : r.substr(n);
}

int ProgramVersionInt() {
  std::string s = FormatUS("%d.%d.%d.%d", TVL_VERSION_MAJOR, TVL_VERSION_MINOR, TVL_VERSION_PATCH, 0);
  std::string sDigits;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) sDigits += c;
  return sDigits.empty() ? 0 : static_cast<int>(std::strtol(sDigits.c_str(), nullptr, 10));
}

std::string FinText(int nFin) { return nFin == 0 ? "WMO" : nFin == 1 ? "JW" : nFin == 2 ? "WLZ" : "???"; }

// The action name for the routing header. nFin matters only for 305 and 307, and there anything
// but 0 gets the Jeugdhulp name. A type outside the list gives nullptr, so a new message type
// needs its line here before SoapPush can send it.
const char* ActieFor(int nMsgType, int nFin) {
  switch (nMsgType) {
    case 302: return "ToewijzenRetour";
    case 303: return "Declareren";
    case 305: return nFin == 0 ? "StartOndersteuning" : "StartJeugdhulp";
    case 307: return nFin == 0 ? "StopOndersteuning" : "StopJeugdhulp";
    case 315: return "VerzoekToewijzing";
    case 317: return "VerzoekWijziging";
    case 320: return "AntwoordRetour";
    case 323: return "Declareren";
    default: return nullptr;
  }
}

std::string ReadWholeFile(const std::string& sFile) {
  // Binary mode keeps the bytes as they were written; text mode could change line ends on Windows.
  std::ifstream f(sFile, std::ios::binary);
  if (!f) RaiseZq(Format("Kan bestand niet lezen: %s", sFile));
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Ids from outside end up in file names: only the characters of a GUID stay.
std::string SafeId(const std::string& s) {
  std::string r;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') r += c;
  // The cut at 64 leaves room for a GUID of 36 characters and bounds the length of the file name.
  // Braces are dropped above, so VecozoInboxFileName puts its own around the result.
  return r.substr(0, 64);
}

// The empty result means "do not use this address": it is given for text that does not parse and
// for every scheme but https. The port is always written out, so an address without a port and the
// same one with 443 compare equal.
std::string HostPortOf(const std::string& sUrl) {
  TZqUrlParts P;
  if (!ZqParseUrl(sUrl, P) || P.sScheme != "https") return {};
  return P.sHost + ":" + std::to_string(P.nPort ? P.nPort : 443);
}

std::string DateOfDateTimeText(const std::string& s) {
  // "yyyy-mm-ddThh:..." shown as dd-mm-yyyy.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') return s.substr(8, 2) + "-" + s.substr(5, 2) + "-" + s.substr(0, 4);
  // Text of another shape is passed on unchanged; the result is used for a log line only.
  return s;
}

// A fingerprint of the folder from the name, size and write time of each entry, by which Store()
// notices a certificate that was added, removed or replaced. A folder that does not exist gives
// just its name and "|", so creating it and putting a file in it changes the stamp too.
std::string FolderStamp(const std::string& sDir) {
  std::string s = sDir + "|";
  std::error_code Ec;
  if (!fs::is_directory(sDir, Ec)) return s;
  std::vector<std::string> Lines;
  for (const auto& E : fs::directory_iterator(sDir, Ec)) {
    auto t = fs::last_write_time(E.path(), Ec).time_since_epoch().count();
    Lines.push_back(E.path().filename().string() + "/" + std::to_string(E.is_regular_file(Ec) ? E.file_size(Ec) : 0) +
                    "/" + std::to_string(t));
  }
  // The order in which a directory is listed is not specified; unsorted, the same folder could
  // give another stamp and cause a needless reload.
  std::sort(Lines.begin(), Lines.end());
  for (const auto& l : Lines) s += l + "|";
  return s;
}

}  // namespace

// This finds "test" anywhere in the issuer in any letter case, also inside a longer word. The
// outcome moves both host and path in VecozoServiceAddress.
bool VecozoIssuerIsTest(const std::string& sIssuer) { return AsUpper(sIssuer).find("TEST") != std::string::npos; }

// Host H and path P give H/P for production and tst-H/acc/P for test, so sPath must not start with
// a slash.
std::string VecozoServiceAddress(const TVecozoServiceConfig& Cfg, bool bTest, const std::string& sPath) {
  return std::string("https://") + (bTest ? "tst-" : "") + Cfg.sApiHost + "/" + (bTest ? "acc/" : "") + sPath;
}

// Returns an index into Offered, or -1 when no certificate has both the issuer and the name. Among
// the matches the weights 4, 2 and 1 make a private key outrank validity, and validity outrank the
// serial. A renewed certificate with key but another serial scores 6 and so beats the expired one
// named in the settings, which scores 5.
int ChooseVecozoCertificate(const std::vector<TZqStoredCertificate>& Offered, const std::string& sIssuer,
                            const std::string& sName, const std::string& sSerial, std::time_t Now,
                            bool& bOnlyExpired) {
  bOnlyExpired = false;
  int nBest = -1, nBestScore = -1;
  bool bAnyMatch = false, bAnyValid = false;
  std::string sWantSerial = NormSerial(sSerial);
  for (size_t i = 0; i < Offered.size(); ++i) {
    const auto& C = Offered[i];
    if (!HasPart(C.sIssuer, sIssuer) || !HasPart(C.sSubject, sName)) continue;
    bAnyMatch = true;
    bool bValid = C.IsValidAt(Now);
    bAnyValid = bAnyValid || bValid;
    // Without its key a certificate cannot be presented at all; an expired one at
    // least lets the service say why it refuses.
    int nScore = (C.bHasPrivateKey ? 4 : 0) + (bValid ? 2 : 0) +
                 (!sWantSerial.empty() && NormSerial(C.sSerialHex) == sWantSerial ? 1 : 0);
    // Strictly greater, so the first of equals wins. Starting at -1 lets a match with score 0 be
    // chosen as well.
    if (nScore > nBestScore) {
      nBestScore = nScore;
      nBest = static_cast<int>(i);
    }
  }
  // Judged over all matches, not over the winner: an expired certificate with a key (4) wins from
  // a valid one without (2), and the flag then stays false.
  bOnlyExpired = bAnyMatch && !bAnyValid;
  return nBest;
}

TVecozoClient::TVecozoClient(IVecozoHost& Host, IZqPassphraseProvider* pAsk, TVecozoServiceConfig Cfg)
    : m_Host(Host), m_pAsk(pAsk), m_Cfg(std::move(Cfg)) {}

TVecozoClient::~TVecozoClient() = default;

// The out parameters are filled even when the result is false, which says that issuer, name or
// serial is empty. Callers that need only the names or the test flag may therefore ignore the
// result. With the last argument true the serial comes back with its bytes reversed.
bool TVecozoClient::GetCertificateDetailsFromDB(std::string& sIssuer, std::string& sName, std::string& sSerial,
                                                bool& bIsTestEnvironment, bool bReverseSerialForUseInCertificate) {
  m_Host.ReadCertificateSettings(sIssuer, sName, sSerial);
  bIsTestEnvironment = VecozoIssuerIsTest(sIssuer);
  if (bReverseSerialForUseInCertificate) sSerial = ReverseHexBytes(sSerial);
  return !sIssuer.empty() && !sName.empty() && !sSerial.empty();
}

std::string TVecozoClient::GetSoapAfzenderRolFromDB() {
  // Any value other than 1 or 2, an unset one included, counts as "Zorgverlener".
  switch (m_Host.ReadSoapSenderRole()) {
    case 1: return "Praktijk";
    case 2: return "Instelling";
    default: return "Zorgverlener";
  }
}

// Scans the folder at every call and rebuilds the store only when the stamp differs. A rebuild
// destroys the previous store, so a reference or an index obtained earlier must not be used after
// the next call.
TZqCertStore& TVecozoClient::Store() {
  // Taken before loading: a file that changes while the store loads gives a different stamp next
  // time and so a new load.
  std::string sStamp = FolderStamp(m_Cfg.sCertDir);
  if (!m_Store || sStamp != m_sStoreStamp || m_Store->Dir() != m_Cfg.sCertDir) {
    m_Store = std::make_unique<TZqCertStore>(m_Cfg.sCertDir);
    m_Store->Load(m_pAsk);
    for (const auto& s : m_Store->Notes()) Log(llWarning, s);
    LogFmt(llInfo, "Certificate folder %s: %d certificates", m_Cfg.sCertDir,
           static_cast<int64_t>(m_Store->Certificates().size()));
    m_sStoreStamp = sStamp;
  }
  return *m_Store;
}

// AnIndex is written only when a certificate matches, so the caller must start it at -1 to
// recognise a miss. An expired certificate or one without a key is still handed over, with a note
// in the log.
void TVecozoClient::NetHTTPClientNeedClientCertificate(const std::string& sSender,
                                                       const std::vector<TZqStoredCertificate>& List, int& AnIndex) {
  std::string sIssuer, sName, sSerial;
  bool bTest = false;
  GetCertificateDetailsFromDB(sIssuer, sName, sSerial, bTest, true);
  LogFmt(llDebug, "%s.NeedCert: %d listed, need %s", sSender, static_cast<int64_t>(List.size()), sName);
  bool bOnlyExpired = false;
  // The descriptor holds the serial reversed; the comparison needs it as stored.
  int nIdx = ChooseVecozoCertificate(List, sIssuer, sName, ReverseHexBytes(sSerial), std::time(nullptr), bOnlyExpired);
  if (nIdx >= 0) {
    AnIndex = nIdx;
    const auto& C = List[static_cast<size_t>(nIdx)];
    LogFmt(llDebug, " => found certificate! (Idx=%d)", nIdx);
    LogFmt(llInfo, "Certificate chosen: %s (issuer %s, serial %s, file %s%s)", C.sSubject, C.sIssuer, C.sSerialHex,
           C.sFile, std::string(C.bHasPrivateKey ? "" : ", NO private key"));
    if (bOnlyExpired) LogFmt(llWarning, "Only expired certificates match %s; the service will refuse it", sName);
  }
  if (AnIndex < 0) LogFmt(llWarning, "FAILED to find certificate %s!", sName);
}

// sSender is more than a label for the log: "HTTPReqResp" keeps the configured size limit, every
// other name is held to VZ_MAX_ANSWER_BYTES. The callback copies sSender but holds this, so the
// options must not outlive the client.
TZqHttpOptions TVecozoClient::OptionsFor(const std::string& sSender) {
  TZqHttpOptions O = m_Cfg.Http;
  // Overrides the configured options, so no setting can make a call go out unencrypted.
  O.bAllowPlainHttp = false;
  // Service answers are small; only a message payload may be larger.
  if (sSender != "HTTPReqResp") O.nMaxResponseSize = std::min(O.nMaxResponseSize, VZ_MAX_ANSWER_BYTES);
  O.OnNeedClientCertificate = [this, sSender](TZqClientCertificate& Out) {
    // One reference serves both the choice and the fetch. Calling Store() again for the fetch
    // could reload the folder in between and make nIdx point at another certificate.
    TZqCertStore& S = Store();
    int nIdx = -1;
    NetHTTPClientNeedClientCertificate(sSender, S.Certificates(), nIdx);
    // False tells the connection that there is no certificate to present.
    if (nIdx < 0) return false;
    Out = S.ClientCertificate(static_cast<size_t>(nIdx), m_pAsk);
    return true;
  };
  return O;
}

// Lets no exception out: missing settings, a failed call and an unreadable answer all give false
// and differ only in the log. True needs an answer that itself reports a positive result.
bool TVecozoClient::SoapIsAlive() {
  try {
    std::string sAddr = VecozoServiceAddress(m_Cfg, m_Host.SoapIsTest(), m_Cfg.sIsAlivePath);
    std::string sIssuer, sName, sSerial;
    bool bTest = false;
    if (!GetCertificateDetailsFromDB(sIssuer, sName, sSerial, bTest, true)) {
      Log(llInfo, "SoapIsAlive skipped (no certificate)");
      return false;
    }
    // The inner try logs the reason of a failed call; what fails while reading the settings falls
    // through to the outer one, which has a text of its own.
    try {
      std::string sAnswer = ZqSoap12Call(sAddr, IsAliveSoapAction(), BuildIsAliveEnvelope(), OptionsFor("RioIsAlive"));
      IsAliveResponse Resp;
      if (!ParseIsAliveResponse(sAnswer, Resp)) RaiseZq("geen antwoord ontvangen");
      return Resp.Resultaat;
    } catch (const std::exception& E) {
      LogFmt(llWarning, "SoapIsAlive failed: %s", std::string(E.what()));
    }
  } catch (...) {
    Log(llWarning, "SoapIsAlive outer exception, typically the certificate settings could not be read");
  }
  return false;
}

// False is returned only before anything was sent, for a wrong nFin or incomplete certificate
// settings. True means VECOZO confirmed this message. Everything else is an exception, and fate
// rfAnswerLost in it says that the message went out but its arrival is unknown, so a caller must
// not take that for a refusal.
bool TVecozoClient::SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType,
                             const std::string& sMsgRefOwnIdent, const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                             const std::string& sOrgTraceerID, const std::string& sMsgRefGlobalUUID_VanOns) {
  if (nFin != 0 && nFin != 1) return false;
  std::string sIssuer, sName, sSerial;
  bool bTest = false;
  if (!GetCertificateDetailsFromDB(sIssuer, sName, sSerial, bTest, true)) return false;
  std::string sAddr = VecozoServiceAddress(m_Cfg, bTest, m_Cfg.sPushPath);
  // The host is tested separately because in the test environment an empty one still leaves "tst-"
  // in the address, which can pass for a host.
  if (HostPortOf(sAddr).empty() || m_Cfg.sApiHost.empty())
    RaiseZq("Kon geen verbinding maken met de Vecozo Bericht-Ontvangst-Service");

  RouteringHeader Rout;
  Rout.Afzender = {GetSoapAfzenderRolFromDB(), m_Host.AanbiederCode()};
  // Municipality codes travel with four digits: 34 becomes "0034".
  Rout.Geadresseerden.push_back({"Gemeente", FormatUS("%.4d", nStad)});
  Rout.Berichttype = FinText(nFin);
  Rout.Berichtsubtype = FormatUS("%s%d", Rout.Berichttype, nMsgType);
  // FillRetourHeader writes the same version 3 and subversion 2 inside the replies; the routing
  // header and the message must change together.
  Rout.Berichtversie = 3;
  Rout.Berichtsubversie = 2;
  const char* sActie = ActieFor(nMsgType, nFin);
  if (!sActie) LogFmt(llException, "SoapPush bad MsgType=%d (File=%s)", nMsgType, sFile);
  Rout.Actie = sActie;

  VerwerkingscontextHeader Vc;
  Vc.Aspect = {{"Applicatie", {"Tovenlark"}},
               {"ApplicatieVersie", {std::to_string(ProgramVersionInt())}},
               {"ApplicatieSubversie", {"0"}}};

  // A reply stays in the partner's conversation, gets our UUID as its own trace id and names the
  // trace id of the message it answers. Any other message opens a conversation, with our UUID in
  // both roles. The UUID of an owed reply is fixed when it is recorded, so sending it again
  // repeats the same trace id.
  const bool bIsReply = nMsgType == 302 || nMsgType == 320;
  ConversatieHeader Conv;
  if (bIsReply) {
    Conv.ConversatieId = sMsgRefGlobalUUID_VanHeenBericht;
    Conv.TraceerId = sMsgRefGlobalUUID_VanOns;
    Conv.AlsAntwoordOp = sOrgTraceerID;
  } else {
    Conv.ConversatieId = sMsgRefGlobalUUID_VanOns;
    Conv.TraceerId = sMsgRefGlobalUUID_VanOns;
  }
  ReferentieHeader Ref{sMsgRefOwnIdent};

  IndienenBerichtRequest Req;
  // Only the bare file name goes into the zip, so the local path is not sent along.
  Req.Data = ZqZipSingleEntry(fs::path(sFile).filename().string(), ReadWholeFile(sFile));

  std::string sEnvelope = BuildIndienenBerichtEnvelope(Vc, Conv, Ref, Rout, Req);
  RioPushBeforeExecute("IndienenBericht", sEnvelope);
  std::string sAnswer = ZqSoap12Call(sAddr, PushSoapAction("IndienenBericht"), sEnvelope, OptionsFor("RioPush"));

  IndienenBerichtResponse Resp;
  bool bHasAnswer = false;
  try {
    bHasAnswer = ParseIndienenBerichtResponse(sAnswer, Resp);
  } catch (const EZqError& E) {
    // The message went out; only VECOZO's answer could tell whether it arrived.
    LogFmt(llWarning, "Unreadable answer to MsgID=%s (File=%s): %s", sMsgRefOwnIdent, sFile, std::string(E.what()));
    throw EZqHttpError(std::string(E.what()) + ". Vecozo heeft de ontvangst van het bericht daarmee niet bevestigd.",
                       200, TZqRequestFate::rfAnswerLost);
  }
  // The answer names the conversation the message was sent in: for a reply that is the
  // inbound conversation, for everything else our own new one.
  const std::string& sSentConversatieId = *Conv.ConversatieId;
  // The comparison ignores letter case, so an id echoed in capitals still counts. An answer
  // without an id is no confirmation, even when the call itself went well.
  if (bHasAnswer && !Resp.ConversatieId.empty() && EqualNoCase(Resp.ConversatieId, sSentConversatieId)) {
    LogFmt(llInfo, "Msg sent OK (MsgID=%s MsgUUID=%s File=%s)", sMsgRefOwnIdent, sMsgRefGlobalUUID_VanOns, sFile);
    // Recorded first: a stop before the archive move then leaves an accepted file, not one to send again.
    try {
      m_Host.MessageAccepted(nMsgType, sMsgRefOwnIdent);
    } catch (const std::exception& E) {
      // Logged and not passed on: the message is already with VECOZO, and the archive move and the
      // true result must still follow.
      LogFmt(llError, "Acceptance of MsgID=%s not stored: %s", sMsgRefOwnIdent, std::string(E.what()));
    }
    m_Host.DeleteOrArchiveFile(sFile, "", false);
    return true;
  }
  LogFmt(llInfo, "Msg Send FAILED (MsgID=%s Response=%s MsgUUID=%s File=%s)", sMsgRefOwnIdent,
         bHasAnswer ? Resp.ConversatieId : std::string("<None!!!>"), sMsgRefGlobalUUID_VanOns, sFile);
  // No fault, yet no result for this conversation: the service read the message, and
  // nothing says it did not take it.
  throw EZqHttpError("Het antwoord van de Vecozo service bevat geen bevestiging van dit bericht. Vecozo heeft de "
                     "ontvangst van het bericht daarmee niet bevestigd.",
                     200, TZqRequestFate::rfAnswerLost);
}

// Returns the number of messages saved over all types, confirmed or not; 0 can also mean that the
// certificate settings are incomplete. One message that fails is logged and skipped, but a list
// that fails ends the run with an exception. Files saved by then stay in the Inbox.
int TVecozoClient::SoapPull(bool bAutoConfirmReceive) {
  std::string sIssuer, sName, sSerial;
  bool bTest = false;
  if (!GetCertificateDetailsFromDB(sIssuer, sName, sSerial, bTest, true)) return 0;
  std::string sAddr = VecozoServiceAddress(m_Cfg, bTest, m_Cfg.sPullPath);
  if (HostPortOf(sAddr).empty() || m_Cfg.sApiHost.empty())
    RaiseZq("Kon geen verbinding maken met de Vecozo Bericht-Ophaal-Service");

  int nCount = 0;
  std::vector<std::string> Types;
  if (m_Host.PullWMO()) Types.push_back("WMO");
  if (m_Host.PullJW()) Types.push_back("JW");
  for (const auto& sType : Types) {
    std::string sAnswer = ZqSoap12Call(sAddr, PullSoapAction("OphalenLijstBerichten"),
                                       BuildOphalenLijstBerichtenEnvelope({sType}), OptionsFor("RioPull"));
    OphalenLijstBerichtenResponse List;
    try {
      List = ParseOphalenLijstBerichtenResponse(sAnswer);
    } catch (const EZqError& E) {
      RaiseZq(Format("%s. De lijst met %s-berichten kon niet gelezen worden: er zijn geen %s-berichten opgehaald.",
                     std::string(E.what()), sType, sType));
    }
    LogFmt(llInfo, "PullResult: %d %s-berichten", static_cast<int64_t>(List.size()), sType);
    for (size_t i = 0; i < List.size(); ++i) {
      const BerichtMetadata& M = List[i];
      const auto& Ref = M.Referentiegegevens;
      const auto& Rg = M.Routeringgegevens;
      LogFmt(llInfo, "Idx=%d ConversatieId=%s TraceerId=%s OntvangenOp=%s", static_cast<int64_t>(i), Ref.ConversatieId,
             Ref.TraceerId, DateOfDateTimeText(M.Basisgegevens.OntvangenOp));
      LogFmt(llInfo, "Payload=%s", M.Basisgegevens.Payload.URL);
      LogFmt(llInfo, "Afzender=%s=%s Berichttype=%s=%s Berichtversie=%d.%d", Rg.Afzender.Rol, Rg.Afzender.Code,
             Rg.Berichttype, Rg.Berichtsubtype, Rg.Berichtversie, Rg.Berichtsubversie);
      // Saving comes before confirming, and a payload that was not saved is never confirmed.
      if (SoapGetPayload(Ref.ConversatieId, Ref.TraceerId, M.Basisgegevens.Payload.URL)) {
        ++nCount;
        if (bAutoConfirmReceive) {
          // A failed confirmation has its own catch, so the messages after it are still collected.
          // The message keeps its place in nCount because its file is in the Inbox.
          try {
            ZqSoap12Call(sAddr, PullSoapAction("BevestigOntvangstBericht"),
                         BuildBevestigOntvangstBerichtEnvelope({Ref.TraceerId}), OptionsFor("RioPull"));
            Log(llInfo, "RcvConfirm OK");
          } catch (const std::exception& E) {
            LogFmt(llWarning, "RcvConfirm FAILED (%s)", std::string(E.what()));
          }
        }
      } else {
        Log(llError, "FAILED to get XML-File Payload! (so no ConfirmReceive done)");
      }
    }
    // Counted per type, not over the mailbox: 60 WMO and 60 JW messages give no notice, 70 of one
    // type do. From 100 it becomes a warning, the same limit at which VecozoMailboxWarningText
    // changes its wording. With automatic confirmation no notice is shown.
    if (List.size() >= 70 && !bAutoConfirmReceive)
      m_Host.ShowMessage(List.size() >= 100 ? TVecozoDialogKind::Warning : TVecozoDialogKind::Information,
                         VecozoMailboxWarningText(List.size()));
  }
  return nCount;
}

// Failures come back as false, which makes SoapPull leave the message unconfirmed. When a later
// entry of the zip fails, the files of earlier entries stay in the Inbox.
bool TVecozoClient::SoapGetPayload(const std::string& sConversatieId, const std::string& sTraceerID,
                                   const std::string& sPayloadURL) {
  try {
    LogFmt(llInfo, "SoapGetPayload Start: %s", sPayloadURL);
    std::string sIssuer, sName, sSerial;
    bool bTest = false;
    GetCertificateDetailsFromDB(sIssuer, sName, sSerial, bTest, true);
    // The list comes from outside: only addresses on the collection service's own host
    // are followed, so the client certificate is never shown to anyone else.
    std::string sAllowed = HostPortOf(VecozoServiceAddress(m_Cfg, bTest, m_Cfg.sPullPath));
    // The empty test matters: an address without https also gives an empty text, and would
    // otherwise equal an sAllowed that could not be worked out.
    if (sAllowed.empty() || HostPortOf(sPayloadURL) != sAllowed)
      RaiseZq(Format("Adres van het bericht ligt niet bij de Vecozo service: %s", sPayloadURL));
    TZqHttpResponse Resp = ZqHttpGet(sPayloadURL, OptionsFor("HTTPReqResp"));
    std::vector<TZqZipEntry> Entries = ZqUnzipAll(Resp.sBody);
    std::string sInbox = m_Host.InboxDir();
    if (const int nErr = ZqCreateOwnerDirs(sInbox))
      RaiseZq(Format("Kan map niet aanmaken: %s (%s)", sInbox, std::generic_category().message(nErr)));
    // Read once for the whole zip; the loop below moves it on, so the entries get rising time
    // stamps in the order of the zip.
    TDateTime dtNow = ZqNow();
    for (const auto& E : Entries) {
      // Several entries within one millisecond must not overwrite each other. The file and
      // its name in the Inbox are on disk before the call answers: only then may its
      // receipt be confirmed, after which VECOZO never offers it again.
      fs::path Target;
      bool bSaved = false;
      // Each try takes a name one millisecond later, so 100000 tries cover 100 seconds of stamps.
      // A write that fails for another reason is also tried under the next names before the error
      // is raised.
      for (int nTry = 0; nTry < 100000 && !bSaved; ++nTry) {
        Target = fs::path(sInbox) / VecozoInboxFileName(dtNow, sConversatieId, sTraceerID);
        // A TDateTime counts days, so this is one millisecond. It is added after every try, also a
        // successful one, and the next entry thus starts with a fresh stamp.
        dtNow += 1.0 / 86400000.0;
        if (!fs::exists(Target)) bSaved = ZqWriteFileNew(Target.string(), E.sData, 0600);
      }
      if (!bSaved) RaiseZq(Format("Kan bestand niet schrijven: %s", Target.string()));
      // The Inbox is not in the backup; the database is.
      m_Host.KeepReceivedFile(Target.string(), E.sData);
    }
    return true;
  } catch (const std::exception& E) {
    LogFmt(llError, "SoapGetPayload FAILED: Conversatie=%s TraceerID=%s URL=%s (E=%s))", sConversatieId, sTraceerID,
           sPayloadURL, std::string(E.what()));
    return false;
  }
}

// Recognises a certificate refusal by the literal "(403)" in the message text; if the HTTP layer
// words its errors differently, the general text is shown instead.
void TVecozoClient::DisplaySoapException(const std::string& sMsg, bool bIsSend) {
  std::string sVerb = bIsSend ? "verstuurd" : "opgehaald";
  std::string sText =
      sMsg.find("(403)") != std::string::npos
          ? Format("Bericht kon niet %s worden doordat er geen geldig certificaat geïnstalleerd is.\r\rDetail foutmelding:\r%s",
                   sVerb, sMsg)
          : Format("Bericht kon niet %s worden.\r\rDetail foutmelding:\r%s", sVerb, sMsg);
  m_Host.ShowMessage(TVecozoDialogKind::Error, sText);
}

// From 100 messages the box is called full; below that the text says nearly full and adds
// "binnenkort". The function itself has no lower limit, SoapPull calls it from 70.
std::string VecozoMailboxWarningText(size_t nListed) {
  bool bFull = nListed >= 100;
  return std::string(
             "U heeft in het instellingenscherm de optie 'Berichten na succesvol ophalen automatisch verwijderen bij "
             "Vecozo' niet aangevinkt. Hierdoor is uw berichtenbox bij Vecozo ") +
         (bFull ? "VOLLEDIG" : "vrijwel") + " vol en kunnen " + (bFull ? "" : "binnenkort") +
         " niet meer alle berichten opgehaald worden.\r\r" + "Het wordt sterk aangeraden om deze optie " +
         (bFull ? "zo SPOEDIG mogelijk" : "") + " aan te zetten";
}

std::string VecozoInboxFileName(double dtNow, const std::string& sConversatieId, const std::string& sTraceerID) {
  double dDay = std::floor(dtNow);
  int64_t nMs = std::llround((dtNow - dDay) * 86400000.0);
  int32_t nDay = static_cast<int32_t>(dDay);
  if (nMs >= 86400000) {
    nMs -= 86400000;
    ++nDay;
  }
  int y = 0, m = 0, d = 0;
  DecodeDate(nDay, y, m, d);
  // 45296789 ms gives 12.34.56.789. Dots are used because Windows does not allow colons in a file
  // name, and with year first and fixed widths the names sort by time.
  std::string sStamp = FormatUS("%.4d-%.2d-%.2d %.2d.%.2d.%.2d.%.3d", y, m, d, nMs / 3600000, nMs / 60000 % 60,
                                nMs / 1000 % 60, nMs % 1000);
  // The "CID-{...} TID-{...}" part has the same form as in the reply names that OweReply makes.
  return FormatUS("%s %s%s%s %s%s%s.xml", sStamp, "CID-{", SafeId(sConversatieId), "}", "TID-{", SafeId(sTraceerID), "}");
}
