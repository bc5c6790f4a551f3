/*
 * Runs an HTTPS server on a free local port that plays the push, pull, isalive and payload
 * addresses of the message service. Handle derives the operation from the path, logs the request,
 * checks host and client certificate, gives ApplyFault the chance to answer, and then calls the
 * operation's own method. Those methods use the mailbox, deliveries, receipts and errors in TImpl,
 * which a test fills and reads through the public methods under the same mutex. ClientOptions
 * leads the real host names to the local port, so a client keeps using its normal addresses.
 */
#include "support/FakeVecozo.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>

#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "exchange/VecozoSoap.h"
#include "platform/certstore/ZqCertStore.h"
#include "platform/crypto/ZqBase64.h"
#include "platform/zip/ZqZip.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The fake's own copies of what the real services publish.
const char* const NS_SOAP12 = "http://www.w3.org/2003/05/soap-envelope";
// NS_PUSH and NS_PULL are also the front part of the SOAP actions that CheckSoap expects, so a
// change here changes both.
const char* const NS_PUSH = "http://schemas.vecozo.nl/berichtuitwisseling/v3";
const char* const NS_PUSH_MSG = "http://schemas.vecozo.nl/berichtuitwisseling/messages/v3";
const char* const NS_PUSH_TYPES = "http://schemas.vecozo.nl/berichtuitwisseling/types/v3";
const char* const NS_PULL = "http://schemas.vecozo.nl/berichtuitwisseling/pull/v2";
const char* const NS_PULL_MSG = "http://schemas.vecozo.nl/berichtuitwisseling/pull/messages/v2";
const char* const NS_PULL_TYPES = "http://schemas.vecozo.nl/berichtuitwisseling/pull/types/v2";
const char* const NS_ISALIVE_MSG = "urn:www-vecozo-nl:messages:isalive:v1";
const char* const ACTION_ISALIVE = "urn:www-vecozo-nl:v1:isalive";

// The size is compared first, as the subtraction would wrap around for an s shorter than e.
bool EndsWith(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// sBody is markup and goes in as it is; text inside it has to be escaped beforehand.
std::string Envelope(const std::string& sBody) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") + NS_SOAP12 +
         "\"><s:Body>" + sBody + "</s:Body></s:Envelope>";
}

// Escapes both texts itself, so callers pass plain text. The detail element is in the push
// namespace for the other operations as well.
std::string FaultEnvelope(const std::string& sReason, const std::string& sDetail) {
  return Envelope("<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code><s:Reason><s:Text xml:lang=\"nl\">" +
                  VzXmlEscape(sReason) + "</s:Text></s:Reason><s:Detail><FoutDetail xmlns=\"" + NS_PUSH + "\">" +
                  VzXmlEscape(sDetail) + "</FoutDetail></s:Detail></s:Fault>");
}

// The faults answered with a web page: the web server's, the gateway's in front of the
// service, and a maintenance page with status 200.
struct THtmlAnswer {
  TFakeFault Fault;
  int nStatus;
  const char* pPage;
};
// ApplyFault searches this table first; a fault that is not in it goes on to the switch there.
constexpr THtmlAnswer kHtmlAnswers[] = {
    {TFakeFault::Http403, 403, "<html><body>403 - Forbidden: Access is denied.</body></html>"},
    {TFakeFault::Http500, 500, "<html><body>Internal Server Error</body></html>"},
    {TFakeFault::Gateway502, 502, "<html><body>502 Bad Gateway</body></html>"},
    {TFakeFault::Gateway504, 504, "<html><body>504 Gateway Time-out</body></html>"},
    {TFakeFault::NotSoap, 200, "<html><body>Onderhoud</body></html>"}};

}  // namespace

struct TFakeVecozo::TImpl {
  std::unique_ptr<httplib::SSLServer> Srv;
  std::thread Thread;
  // TestCa and ProdCa sign the client certificates; ServerCert comes from a separate root that the
  // client is told to trust.
  TTestCert ServerCert, TestCa, ProdCa;
  // Owned here and freed by the destructor. Filled before the server starts, since handlers read
  // it without the mutex.
  X509_STORE* pClientStore = nullptr;

  mutable std::mutex Mx;
  std::condition_variable FaultChanged;  // lets a request held without an answer go
  TFakeFault Fault = TFakeFault::None;
  // Empty means any operation. NoResult and CorruptZip are read straight from Fault and do not
  // look at this name.
  std::string sFaultOp;
  // Counts the calls of SetFault, so that setting the same fault again also ends a wait.
  int nFaultChanges = 0;
  bool bStopping = false;
  // Empty gives a delivery its own ConversatieId back.
  std::string sAnswerCid;
  bool bIsAlive = true;
  // The index of a message is part of its payload address, so messages are marked as confirmed and
  // not removed.
  std::vector<TFakeMailMessage> Mailbox;
  std::vector<TFakeDelivery> Deliveries;
  std::vector<std::string> Receipts, Errors;
  std::vector<TFakeRequest> Requests;
  int nNextTid = 1;

  ~TImpl() {
    if (pClientStore) X509_STORE_free(pClientStore);
  }

  // Judges the client certificate here because the handshake lets any through. Gives '' without
  // TLS, without a certificate or when it does not verify, which Handle turns into a 403.
  std::string ClientSubject(const httplib::Request& Req) {
    if (!Req.ssl) return {};
    X509* pPeer = SSL_get1_peer_certificate(Req.ssl);
    if (!pPeer) return {};
    X509_STORE_CTX* pCtx = X509_STORE_CTX_new();
    // No intermediate certificates are passed on, so the certificate has to be issued directly by
    // one of the two roots in the store.
    X509_STORE_CTX_init(pCtx, pClientStore, pPeer, nullptr);
    // With this purpose a certificate that is not meant for client authentication fails as well.
    X509_STORE_CTX_set_purpose(pCtx, X509_PURPOSE_SSL_CLIENT);
    bool bOK = X509_verify_cert(pCtx) == 1;
    X509_STORE_CTX_free(pCtx);
    std::string s = bOK ? ZqX509NameValues(X509_get_subject_name(pPeer)) : std::string();
    // SSL_get1_peer_certificate hands over a reference of our own, which has to be released.
    X509_free(pPeer);
    return s;
  }

  // Applies a fault meant for this operation; true when the answer is set.
  bool ApplyFault(const std::string& sOp, httplib::Response& Res) {
    TFakeFault F;
    {
      std::unique_lock<std::mutex> L(Mx);
      if (!sFaultOp.empty() && sFaultOp != sOp) return false;
      F = Fault;
      if (F == TFakeFault::NoAnswer) {
        const int nChanges = nFaultChanges;
        // Waiting releases Mx, so SetFault and other requests can get in. The wait ends at a
        // change of the fault, at destruction or when the guard runs out, and the operation is
        // then still carried out, with its effects on the stored lists.
        FaultChanged.wait_for(L, kHangGuard, [&] { return bStopping || nFaultChanges != nChanges; });
        return false;  // an answer for a client long gone
      }
    }
    for (const THtmlAnswer& A : kHtmlAnswers)
      if (A.Fault == F) {
        Res.status = A.nStatus;
        Res.set_content(A.pPage, "text/html");
        return true;
      }
    switch (F) {
      case TFakeFault::SoapFault:
        Res.status = 500;
        Res.set_content(FaultEnvelope("De berichtenservice kon het verzoek niet verwerken", "Interne fout E-1023"),
                        "application/soap+xml; charset=utf-8");
        return true;
      case TFakeFault::DropAfterRead:
        // The head of an answer, then the connection ends.
        Res.status = 200;
        // Announces 1000 bytes and gives up at the first call, so the client gets headers without
        // a body.
        Res.set_content_provider(1000, "application/soap+xml; charset=utf-8",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
      case TFakeFault::EmptyBody:
        Res.status = 200;
        Res.set_content("", "application/soap+xml; charset=utf-8");
        return true;
      case TFakeFault::InvalidXml:
        Res.status = 200;
        // Result is never closed, so the XML is not well formed although it starts as a normal
        // envelope.
        Res.set_content("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><Result></s:Body>",
                        "application/soap+xml; charset=utf-8");
        return true;
      case TFakeFault::DeepAnswer:
      case TFakeFault::HugeAnswer: {
        std::string sBody;
        // DeepAnswer nests 30,000 elements in about 210 kB, a test of depth; HugeAnswer puts
        // 9,437,184 characters in one element, a test of size.
        if (F == TFakeFault::DeepAnswer) {
          for (int i = 0; i < 30000; ++i) sBody += "<a>";
          for (int i = 0; i < 30000; ++i) sBody += "</a>";
        } else {
          sBody = "<a>" + std::string(9u << 20, 'x') + "</a>";
        }
        Res.status = 200;
        Res.set_content("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" + sBody +
                            "</s:Body></s:Envelope>",
                        "application/soap+xml; charset=utf-8");
        return true;
      }
      // None, NoResult and CorruptZip end up here; the last two are applied by Push and Payload
      // themselves.
      default:
        return false;
    }
  }

  // Takes Mx itself, so it must not be called with the mutex held: std::mutex cannot be locked
  // twice by one thread.
  void Error(const std::string& s) {
    std::lock_guard<std::mutex> L(Mx);
    Errors.push_back(s);
  }

  // On false the answer has been filled in and the caller has to return at once; on true Doc holds
  // the parsed envelope.
  bool CheckSoap(const httplib::Request& Req, const std::string& sAction, pugi::xml_document& Doc,
                 httplib::Response& Res) {
    std::string sType = Req.get_header_value("Content-Type");
    // Wants the type in front, and the charset and the quoted action anywhere after it, as in:
    // application/soap+xml; charset=utf-8; action="...". The comparison is exact, so UTF-8 in
    // capitals is refused.
    if (sType.rfind("application/soap+xml", 0) != 0 || sType.find("charset=utf-8") == std::string::npos ||
        sType.find("action=\"" + sAction + "\"") == std::string::npos) {
      Error("content type: " + sType);
      Res.status = 415;
      Res.set_content(FaultEnvelope("Onjuist content type", sType), "application/soap+xml; charset=utf-8");
      return false;
    }
    if (!Doc.load_string(Req.body.c_str()) || VzNamespaceOf(Doc.document_element()) != NS_SOAP12 ||
        std::string_view(VzLocalName(Doc.document_element())) != "Envelope") {
      Error("no SOAP 1.2 envelope");
      Res.status = 400;
      Res.set_content(FaultEnvelope("Geen SOAP 1.2 envelop", ""), "application/soap+xml; charset=utf-8");
      return false;
    }
    return true;
  }

  // Collects the problems instead of stopping at the first. The delivery is stored in any case, so
  // a test can look at what was sent; Errors gets each problem, the answer names the first.
  void Push(const httplib::Request& Req, httplib::Response& Res) {
    pugi::xml_document Doc;
    if (!CheckSoap(Req, std::string(NS_PUSH) + "/IndienenBericht", Doc, Res)) return;
    TFakeDelivery D;
    D.sHost = Req.get_header_value("Host");
    D.sPath = Req.path;
    std::vector<std::string> Problems;
    pugi::xml_node Env = Doc.document_element();
    pugi::xml_node Hdr = VzChild(Env, "Header");
    for (pugi::xml_node H = Hdr.first_child(); H; H = H.next_sibling()) {
      // Skips what is not an element, such as comments between the headers.
      if (H.type() != pugi::node_element) continue;
      D.HeaderOrder.push_back(VzLocalName(H));
      if (VzNamespaceOf(H) != NS_PUSH) Problems.push_back(std::string("header namespace of ") + VzLocalName(H));
    }
    pugi::xml_node Vc = VzChild(Hdr, "VerwerkingscontextHeader");
    for (pugi::xml_node A = Vc.first_child(); A; A = A.next_sibling())
      if (A.type() == pugi::node_element) D.Aspects.emplace_back(VzText(A, {"Sleutel"}), VzText(A, {"Waarde"}));
    pugi::xml_node Conv = VzChild(Hdr, "ConversatieHeader");
    D.sConversatieId = VzText(Conv, {"ConversatieId"});
    D.sTraceerId = VzText(Conv, {"TraceerId"});
    // Tells an absent element from an empty one, as both give '' for the text.
    D.bHasAlsAntwoordOp = VzChild(Conv, "AlsAntwoordOp");
    D.sAlsAntwoordOp = VzText(Conv, {"AlsAntwoordOp"});
    D.sReferentieId = VzText(Hdr, {"ReferentieHeader", "ReferentieId"});
    pugi::xml_node Rout = VzChild(Hdr, "RouteringHeader");
    D.sAfzenderRol = VzText(Rout, {"Afzender", "Rol"});
    D.sAfzenderCode = VzText(Rout, {"Afzender", "Code"});
    // Starts as true and is cleared by the first recipient outside the types namespace; without
    // recipients it stays true.
    D.bGeadresseerdenInTypesNs = true;
    for (pugi::xml_node G = VzChild(Rout, "Geadresseerden").first_child(); G; G = G.next_sibling()) {
      if (G.type() != pugi::node_element) continue;
      D.Geadresseerden.emplace_back(VzText(G, {"Rol"}), VzText(G, {"Code"}));
      if (VzNamespaceOf(G) != NS_PUSH_TYPES || VzNamespaceOf(VzChild(G, "Rol")) != NS_PUSH_TYPES)
        D.bGeadresseerdenInTypesNs = false;
    }
    D.sBerichttype = VzText(Rout, {"Berichttype"});
    D.sBerichtsubtype = VzText(Rout, {"Berichtsubtype"});
    D.sBerichtversie = VzText(Rout, {"Berichtversie"});
    D.sBerichtsubversie = VzText(Rout, {"Berichtsubversie"});
    D.sActie = VzText(Rout, {"Actie"});
    std::vector<std::string> Want = {"VerwerkingscontextHeader", "ConversatieHeader", "ReferentieHeader",
                                     "RouteringHeader"};
    // Compares the whole list, so a missing, extra, repeated or misplaced header is a problem.
    if (D.HeaderOrder != Want) Problems.push_back("headers");
    if (!D.bGeadresseerdenInTypesNs) Problems.push_back("Relatie namespace");
    pugi::xml_node Op = VzChild(VzChild(Env, "Body"), "IndienenBericht");
    pugi::xml_node Request = VzChild(Op, "Request");
    pugi::xml_node Bericht = VzChild(Request, "Bericht");
    if (VzNamespaceOf(Op) != NS_PUSH || VzNamespaceOf(Request) != NS_PUSH_MSG) Problems.push_back("body namespaces");
    // pugixml does not resolve prefixes, so the attribute has to be written literally as xsi:type.
    // The prefix in its value is free: "b:DataBinary" passes, "DataBinary" without a colon does
    // not.
    std::string sXsiType = Bericht.attribute("xsi:type").value();
    if (!EndsWith(sXsiType, ":DataBinary")) Problems.push_back("Bericht type '" + sXsiType + "'");
    // An exception from decoding or unzipping becomes a problem of the delivery and does not leave
    // the handler.
    try {
      auto Entries = ZqUnzipAll(ZqBase64Decode(VzText(Bericht, {"Data"})));
      if (Entries.size() != 1) {
        Problems.push_back("zip with " + std::to_string(Entries.size()) + " entries");
      } else {
        D.sZipEntryName = Entries[0].sName;
        D.sZipEntryData = Entries[0].sData;
      }
    } catch (const std::exception& E) {
      Problems.push_back(std::string("zip: ") + E.what());
    }
    if (D.sAfzenderRol.empty() || D.sBerichttype.empty() || D.sActie.empty()) Problems.push_back("routing");
    if (D.sConversatieId.empty() || D.sTraceerId.empty() || D.sReferentieId.empty()) Problems.push_back("ids");
    std::string sCid;
    {
      std::lock_guard<std::mutex> L(Mx);
      Deliveries.push_back(D);
      for (const auto& p : Problems) Errors.push_back("delivery: " + p);
      // Read under the same lock as the lists; the answer itself is made after the lock is
      // released.
      sCid = sAnswerCid.empty() ? D.sConversatieId : sAnswerCid;
    }
    if (!Problems.empty()) {
      Res.status = 500;
      Res.set_content(FaultEnvelope("Ongeldig bericht", Problems.front()), "application/soap+xml; charset=utf-8");
      return;
    }
    // NoResult() locks Mx, so it can only be called after the block above has let go of it. The
    // answer is then a valid response element without a result in it.
    if (NoResult()) {
      Res.set_content(Envelope(std::string("<r:IndienenBerichtResponse xmlns:r=\"") + NS_PUSH + "\"/>"),
                      "application/soap+xml; charset=utf-8");
      return;
    }
    Res.set_content(Envelope(std::string("<r:IndienenBerichtResponse xmlns:r=\"") + NS_PUSH +
                             "\"><x:IndienenBerichtResult xmlns:x=\"" + NS_PUSH_MSG + "\"><x:ConversatieId>" + sCid +
                             "</x:ConversatieId><x:TraceerId>fake-tid-" + std::to_string(nNextTid++) +
                             "</x:TraceerId></x:IndienenBerichtResult></r:IndienenBerichtResponse>"),
                    "application/soap+xml; charset=utf-8");
  }

  bool NoResult() {
    std::lock_guard<std::mutex> L(Mx);
    return Fault == TFakeFault::NoResult;
  }

  void PullList(const httplib::Request& Req, httplib::Response& Res, const std::string& sBase) {
    pugi::xml_document Doc;
    if (!CheckSoap(Req, std::string(NS_PULL) + "/OphalenLijstBerichten", Doc, Res)) return;
    pugi::xml_node Zp = VzFind(Doc.document_element(), "Zoekpad");
    std::string sType = VzText(Zp, {"Berichttype"});
    // A wrong namespace is noted for the test, but the list is still sent. This comes before the
    // lock below because Error takes the mutex too.
    if (VzNamespaceOf(VzFind(Doc.document_element(), "Request")) != NS_PULL_MSG) Error("pull request namespace");
    std::string sItems;
    std::lock_guard<std::mutex> L(Mx);
    for (size_t i = 0; i < Mailbox.size(); ++i) {
      const auto& M = Mailbox[i];
      // Confirmed messages drop out here as well, since PullConfirm replaced their type.
      if (M.sBerichttype != sType) continue;
      // i is the position in the mailbox, not in this answer: if only the fourth message matches,
      // its address ends in /payload/3.
      std::string sUrl = M.sUrlOverride.empty() ? sBase + "/payload/" + std::to_string(i) : M.sUrlOverride;
      // Time, size, checksum, sender and recipient are the same in each item, whatever the payload
      // holds; the address, type, subtype and ids come from the message.
      sItems += "<t:BerichtMetadata><t:Basisgegevens><t:OntvangenOp>2024-03-14T10:11:12</t:OntvangenOp>"
                "<t:Payload><t:URL>" + VzXmlEscape(sUrl) + "</t:URL><t:Grootte>100</t:Grootte><t:Checksum>"
                "<t:Algoritme>SHA256</t:Algoritme><t:Waarde>00</t:Waarde></t:Checksum></t:Payload></t:Basisgegevens>"
                "<t:Routeringgegevens><t:Afzender><t:Rol>Gemeente</t:Rol><t:Code>0363</t:Code></t:Afzender>"
                "<t:Geadresseerden><t:Relatie><t:Rol>Zorgaanbieder</t:Rol><t:Code>12345678</t:Code></t:Relatie>"
                "</t:Geadresseerden><t:Berichttype>" + M.sBerichttype + "</t:Berichttype><t:Berichtsubtype>" +
                M.sBerichtsubtype + "</t:Berichtsubtype><t:Berichtversie>3</t:Berichtversie>"
                "<t:Berichtsubversie>2</t:Berichtsubversie><t:Actie>Toewijzen</t:Actie></t:Routeringgegevens>"
                "<t:Referentiegegevens><t:ConversatieId>" + M.sConversatieId + "</t:ConversatieId><t:TraceerId>" +
                M.sTraceerId + "</t:TraceerId></t:Referentiegegevens></t:BerichtMetadata>";
    }
    Res.set_content(Envelope(std::string("<OphalenLijstBerichtenResponse xmlns=\"") + NS_PULL +
                             "\"><m:OphalenLijstBerichtenResult xmlns:m=\"" + NS_PULL_MSG + "\" xmlns:t=\"" +
                             NS_PULL_TYPES + "\">" + sItems + "</m:OphalenLijstBerichtenResult></OphalenLijstBerichtenResponse>"),
                    "application/soap+xml; charset=utf-8");
  }

  void PullConfirm(const httplib::Request& Req, httplib::Response& Res) {
    pugi::xml_document Doc;
    if (!CheckSoap(Req, std::string(NS_PULL) + "/BevestigOntvangstBericht", Doc, Res)) return;
    std::string sTid = VzText(VzFind(Doc.document_element(), "Request"), {"TraceerId"});
    {
      std::lock_guard<std::mutex> L(Mx);
      // Recorded even when no message has this id, and again when a confirmation is repeated.
      Receipts.push_back(sTid);
      for (auto it = Mailbox.begin(); it != Mailbox.end(); ++it)
        if (it->sTraceerId == sTid) {
          // Keep indexes of the listed addresses stable: leave an empty slot.
          it->sBerichttype = "#confirmed";
          break;
        }
    }
    Res.set_content(Envelope(std::string("<BevestigOntvangstBerichtResponse xmlns=\"") + NS_PULL +
                             "\"><BevestigOntvangstBerichtResult xmlns=\"" + NS_PULL_MSG + "\"/></BevestigOntvangstBerichtResponse>"),
                    "application/soap+xml; charset=utf-8");
  }

  void IsAlive(const httplib::Request& Req, httplib::Response& Res) {
    pugi::xml_document Doc;
    if (!CheckSoap(Req, ACTION_ISALIVE, Doc, Res)) return;
    if (VzNamespaceOf(VzFind(Doc.document_element(), "IsAliveRequest")) != NS_ISALIVE_MSG) Error("isalive namespace");
    bool b;
    {
      std::lock_guard<std::mutex> L(Mx);
      // Copied out, so that the answer is made without holding the mutex.
      b = bIsAlive;
    }
    Res.set_content(Envelope(std::string("<IsAliveResponse xmlns=\"urn:www-vecozo-nl:isalive:v1\"><IsAliveResult xmlns=\"") +
                             NS_ISALIVE_MSG + "\"><Resultaat>" + (b ? "true" : "false") +
                             "</Resultaat></IsAliveResult></IsAliveResponse>"),
                    "application/soap+xml; charset=utf-8");
  }

  void Payload(size_t nIdx, httplib::Response& Res) {
    bool bCorrupt;
    TFakeMailMessage M;
    {
      std::lock_guard<std::mutex> L(Mx);
      if (nIdx >= Mailbox.size()) {
        Res.status = 404;
        return;
      }
      // A copy, so that zipping happens outside the lock and a message added meanwhile cannot move
      // the entries.
      M = Mailbox[nIdx];
      bCorrupt = Fault == TFakeFault::CorruptZip;
    }
    if (bCorrupt) {
      // Begins with the signature of a zip entry, so a look at the first four bytes passes while
      // unpacking fails.
      Res.set_content(std::string("PK\x03\x04") + " this is not a zip archive at all", "application/zip");
      return;
    }
    Res.set_content(MakeZip(M.Entries), "application/zip");
  }

  static std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& Entries);

  void Handle(const httplib::Request& Req, httplib::Response& Res) {
    std::string sHost = Req.get_header_value("Host");
    // Without a port find gives npos and the whole name stays; "host:8443" becomes "host".
    std::string sBareHost = sHost.substr(0, sHost.find(':'));
    bool bTestHost = sBareHost == std::string("tst-") + API_HOST;
    // The test host goes with paths under /acc/ and the other host with paths outside it; a mix of
    // the two gets a 404 below.
    bool bAcc = Req.path.rfind("/acc/", 0) == 0;
    std::string sOp;
    if (EndsWith(Req.path, "/berichtenservice/ontvangst/v3/soap12")) sOp = "IndienenBericht";
    else if (EndsWith(Req.path, "/berichtenservice/pull/v2/soap12")) sOp = "Pull";
    else if (EndsWith(Req.path, "/edp/indienen/declaratie/v1/soap12")) sOp = "IsAlive";
    else if (Req.path.find("/payload/") != std::string::npos) sOp = "Payload";
    // Both pull operations share one address, so the body tells them apart: it is a confirmation
    // when that name occurs anywhere in it.
    if (sOp == "Pull") {
      sOp = Req.body.find("BevestigOntvangstBericht") != std::string::npos ? "BevestigOntvangstBericht"
                                                                           : "OphalenLijstBerichten";
    }
    // Logged before the checks, so refused requests are in the list too, with an empty subject
    // when the certificate was not accepted.
    TFakeRequest R{Req.method, sHost, Req.path, sOp, ClientSubject(Req)};
    {
      std::lock_guard<std::mutex> L(Mx);
      Requests.push_back(R);
    }
    if ((sBareHost != API_HOST && !bTestHost) || bTestHost != bAcc || sOp.empty()) {
      Error("unknown address " + sHost + Req.path);
      Res.status = 404;
      return;
    }
    if (R.sClientSubject.empty()) {
      Res.status = 403;
      Res.set_content("<html><body>403 - Forbidden: Access is denied.</body></html>", "text/html");
      return;
    }
    // Comes after the checks on address and certificate, so a fault never replaces their 404 or
    // 403.
    if (ApplyFault(sOp, Res)) return;
    // A payload request passes on the number after the last slash: /acc/payload/12 asks for
    // message 12.
    if (sOp == "IndienenBericht") Push(Req, Res);
    else if (sOp == "OphalenLijstBerichten") PullList(Req, Res, "https://" + sHost + (bAcc ? "/acc" : ""));
    else if (sOp == "BevestigOntvangstBericht") PullConfirm(Req, Res);
    else if (sOp == "IsAlive") IsAlive(Req, Res);
    else Payload(std::strtoul(Req.path.substr(Req.path.rfind('/') + 1).c_str(), nullptr, 10), Res);
  }
};

#include <zip.h>

// Builds the archive in a memory buffer. The entries are not copied, so they have to stay in place
// until zip_close has read them.
std::string TFakeVecozo::TImpl::MakeZip(const std::vector<std::pair<std::string, std::string>>& Entries) {
  zip_error_t Err;
  zip_error_init(&Err);
  zip_source_t* pBuf = zip_source_buffer_create(nullptr, 0, 0, &Err);
  zip_t* pZip = zip_open_from_source(pBuf, ZIP_TRUNCATE, &Err);
  // zip_close gives up the archive's reference to the buffer; this extra one keeps it alive for
  // reading and is released by zip_source_free below.
  zip_source_keep(pBuf);
  for (const auto& [sName, sData] : Entries) {
    zip_source_t* s = zip_source_buffer(pZip, sData.data(), sData.size(), 0);
    zip_file_add(pZip, sName.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  // Writes the archive into the buffer, so reading can start only after it.
  zip_close(pZip);
  std::string sOut;
  zip_source_open(pBuf);
  char b[8192];
  // Appends up to 8192 bytes at a time; 0 marks the end and a negative value an error, and both
  // stop the loop.
  for (zip_int64_t n; (n = zip_source_read(pBuf, b, sizeof(b))) > 0;) sOut.append(b, static_cast<size_t>(n));
  zip_source_close(pBuf);
  zip_source_free(pBuf);
  zip_error_fini(&Err);
  return sOut;
}

// The certificates and the client store come first: the SSL server calls its setup function while
// it is being constructed, and a request may need the store as soon as the server runs.
TFakeVecozo::TFakeVecozo() : m(std::make_unique<TImpl>()) {
  m_ServerCa = MakeTestCa("Tovenlark Test Server Root", 100);
  TTestCertSpec S;
  S.sCN = API_HOST;
  S.nSerial = 101;
  S.bServer = true;
  // Both names are needed because the client checks the certificate against the real host name,
  // not against 127.0.0.1.
  S.DnsNames = {API_HOST, std::string("tst-") + API_HOST};
  m->ServerCert = IssueTestCert(m_ServerCa, S);
  m->TestCa = MakeTestCa(TestCaName(), 200);
  m->ProdCa = MakeTestCa(ProdCaName(), 300);
  m->pClientStore = X509_STORE_new();
  X509_STORE_add_cert(m->pClientStore, m->TestCa.Cert.get());
  X509_STORE_add_cert(m->pClientStore, m->ProdCa.Cert.get());

  TImpl* p = m.get();
  m->Srv = std::make_unique<httplib::SSLServer>([p](SSL_CTX& Ctx) {
    SSL_CTX_use_certificate(&Ctx, p->ServerCert.Cert.get());
    SSL_CTX_use_PrivateKey(&Ctx, p->ServerCert.Key.get());
    SSL_CTX_set_min_proto_version(&Ctx, TLS1_2_VERSION);
    // Ask for a certificate but judge it in the handler, so a missing or untrusted one
    // gets a 403 answer as the real service gives.
    SSL_CTX_set_verify(&Ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    return true;
  });
  // A slow client is never cut off.
  m->Srv->set_read_timeout(kHangGuard.count(), 0);
  m->Srv->set_write_timeout(kHangGuard.count(), 0);
  // Each request gets a connection and a handshake of its own, so a certificate from UseServerCert
  // shows at the next one.
  m->Srv->set_keep_alive_max_count(1);
  m->Srv->Post(".*", [p](const httplib::Request& Req, httplib::Response& Res) { p->Handle(Req, Res); });
  m->Srv->Get(".*", [p](const httplib::Request& Req, httplib::Response& Res) { p->Handle(Req, Res); });
  // The port has to be known before the thread starts, as ClientOptions puts it in the addresses.
  m_nPort = m->Srv->bind_to_any_port("127.0.0.1");
  m->Thread = std::thread([p] { p->Srv->listen_after_bind(); });
  while (!m->Srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeVecozo::~TFakeVecozo() {
  {
    // Set under the mutex, so that a request about to wait cannot miss it between its check and
    // its sleep. Without the wake-up the join below could last as long as the guard.
    std::lock_guard<std::mutex> L(m->Mx);
    m->bStopping = true;
  }
  m->FaultChanged.notify_all();
  m->Srv->stop();
  if (m->Thread.joinable()) m->Thread.join();
}

TZqHttpOptions TFakeVecozo::ClientOptions() const {
  TZqHttpOptions O;
  // Only a test of the client's own time-out sets a short one, against NoAnswer.
  O.nConnectTimeout_ms = O.nTimeout_ms = std::chrono::milliseconds(kHangGuard).count();
  O.sCaPem = m_ServerCa.CertPem();
  std::string sPort = std::to_string(m_nPort);
  O.ConnectTo = {std::string(API_HOST) + ":443:127.0.0.1:" + sPort,
                 std::string("tst-") + API_HOST + ":443:127.0.0.1:" + sPort};
  return O;
}

TVecozoServiceConfig TFakeVecozo::ServiceConfig(const std::string& sCertDir) const {
  TVecozoServiceConfig C;
  C.sApiHost = API_HOST;
  C.sCertDir = sCertDir;
  C.Http = ClientOptions();
  return C;
}

// The server accepts certificates from either root; the choice shows in the issuer.
TTestCert TFakeVecozo::IssueClientCert(bool bTestCa, TTestCertSpec Spec) const {
  return IssueTestCert(bTestCa ? m->TestCa : m->ProdCa, Spec);
}

void TFakeVecozo::UseServerCert(const TTestCert& Cert) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->ServerCert = Cert;
  SSL_CTX* pCtx = m->Srv->ssl_context();
  // The certificate goes in before the key, because OpenSSL checks a new key against the
  // certificate that is in place.
  SSL_CTX_use_certificate(pCtx, Cert.Cert.get());
  SSL_CTX_use_PrivateKey(pCtx, Cert.Key.get());
}

// There is one fault at a time: a call replaces both the fault and its operation, and lets go a
// request held by NoAnswer.
void TFakeVecozo::SetFault(TFakeFault Fault, const std::string& sOperation) {
  {
    std::lock_guard<std::mutex> L(m->Mx);
    m->Fault = Fault;
    m->sFaultOp = sOperation;
    ++m->nFaultChanges;
  }
  m->FaultChanged.notify_all();
}

void TFakeVecozo::SetAnswerConversatieId(const std::string& s) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->sAnswerCid = s;
}

void TFakeVecozo::SetIsAliveResult(bool b) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->bIsAlive = b;
}

void TFakeVecozo::AddMessage(const TFakeMailMessage& M) {
  std::lock_guard<std::mutex> L(m->Mx);
  m->Mailbox.push_back(M);
}

// With type "AB" and a count of 2 this adds subtype "AB301" and ids ending in 000000000000 and
// 000000000001. Numbering starts at 0 in each call, so a second call repeats the ids, and a
// confirmation marks the first match in the mailbox. AddMessage locks for each message, so Mx must
// be free here.
void TFakeVecozo::AddMessages(const std::string& sType, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    TFakeMailMessage M;
    M.sBerichttype = sType;
    M.sBerichtsubtype = sType + "301";
    M.sConversatieId = "c0000000-0000-4000-8000-" + FormatUS("%.12d", i);
    M.sTraceerId = "70000000-0000-4000-8000-" + FormatUS("%.12d", i);
    M.Entries = {{"bericht.xml", "<Bericht nr=\"" + std::to_string(i) + "\"/>"}};
    AddMessage(M);
  }
}

// This and the getters below return copies made under the lock, so a list a test holds does not
// change with later requests.
std::vector<TFakeDelivery> TFakeVecozo::Deliveries() const {
  std::lock_guard<std::mutex> L(m->Mx);
  return m->Deliveries;
}
std::vector<std::string> TFakeVecozo::Receipts() const {
  std::lock_guard<std::mutex> L(m->Mx);
  return m->Receipts;
}
std::vector<TFakeRequest> TFakeVecozo::Requests() const {
  std::lock_guard<std::mutex> L(m->Mx);
  return m->Requests;
}
std::vector<std::string> TFakeVecozo::Errors() const {
  std::lock_guard<std::mutex> L(m->Mx);
  return m->Errors;
}
size_t TFakeVecozo::MailboxSize() const {
  std::lock_guard<std::mutex> L(m->Mx);
  size_t n = 0;
  // Adds 1 for each message not yet confirmed: five messages of which two are confirmed give 3.
  for (const auto& M : m->Mailbox) n += M.sBerichttype != "#confirmed";
  return n;
}

// The archive is a folder next to the file's own: "/data/in/a.xml" with "Copy" moves to
// "/data/inArchive/Copy a.xml". The file is moved whatever the last argument says. A failing
// rename throws, so Archived lists only files that were moved, under their old path.
void TFakeVecozoHost::DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool) {
  fs::path P(sFile);
  fs::path Dir = P.parent_path().string() + "Archive";
  fs::create_directories(Dir);
  fs::rename(P, Dir / (sAddMsgType.empty() ? P.filename().string() : sAddMsgType + " " + P.filename().string()));
  Archived.push_back(sFile);
}

// Leaves the work to the data module, where bForceDelete is passed along.
void TDmVecozoHost::DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) {
  DM->DeleteOrArchiveFile(sFile, sAddMsgType, bForceDelete);
}
