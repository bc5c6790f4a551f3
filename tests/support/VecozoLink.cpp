/*
 * Ties a data module to a fake service and decides how the next delivery to it ends. The link
 * issues a client certificate, builds the client and its sender on the fake's settings and
 * registers the sender, then takes it back when it is destroyed. PrepareDeliveryEnd must run
 * before the delivery, as it notes the count of requests that DeliveryWasRead later compares with.
 */
#include "support/VecozoLink.h"

#include <algorithm>

#include "database/DataModule.h"
#include "support/FakeVecozoPki.h"

namespace fs = std::filesystem;

void TDmAcceptingVecozoHost::MessageAccepted(int nMsgType, const std::string& sIdent) {
  TDmVecozoHost::MessageAccepted(nMsgType, sIdent);
  DM->MessageAccepted(nMsgType, sIdent);
}

void TDmAcceptingVecozoHost::KeepReceivedFile(const std::string& sFile, const std::string& sText) {
  DM->KeepReceivedFile(sFile, sText);
}

TVecozoLink::TVecozoLink(TDM& Dm, const fs::path& TempDir) : m_Dm(Dm) {
  const fs::path CertDir = TempDir / "certs";
  fs::create_directories(CertDir);
  TTestCertSpec S;
  S.sCN = "Zorg BV 12345678";
  S.nSerial = 0x4A5B6C;
  WriteTestPem(CertDir / "vecozo.pem", Fake.IssueClientCert(false, S), "");
  Host.sIssuer = TFakeVecozo::ProdCaName();
  Host.sName = S.sCN;
  // The same number as S.nSerial, written in hex; the host's name and serial must change together
  // with the certificate's.
  Host.sSerial = "4A5B6C";
  Host.sInboxDir = (TempDir / "Inbox").string();
  Client = std::make_unique<TVecozoClient>(Host, &Ask, Fake.ServiceConfig(CertDir.string()));
  Sender = std::make_unique<TVecozoMessageSender>(*Client);
  m_Dm.SetMessageSender(Sender.get());
  m_Dm.SetMsgSendSetting(&Soap);
}

TVecozoLink::~TVecozoLink() {
  // Sender ends with this object, so it is taken back first; the data module must outlive the
  // link.
  m_Dm.SetMessageSender(nullptr);
  m_Dm.SetMsgSendSetting(nullptr);
}

namespace {
size_t DeliveriesRead(TVecozoLink& L) {
  const auto Requests = L.Fake.Requests();
  return static_cast<size_t>(std::count_if(Requests.begin(), Requests.end(),
                                           [](const TFakeRequest& R) { return R.sOperation == "IndienenBericht"; }));
}
// One count for all links, so prepare and ask about the same link.
size_t g_nReadBefore = 0;
}  // namespace

void PrepareDeliveryEnd(TVecozoLink& L, TDeliveryEnd End) {
  // Clears what an earlier end left behind, such as the short timeout or the redirected port,
  // before the new one is set.
  ResetDeliveryEnd(L);
  g_nReadBefore = DeliveriesRead(L);
  switch (End) {
    case TDeliveryEnd::TimedOut:
      // Long enough for the request to go out on a loaded machine; DeliveryWasRead tells.
      L.Client->Config().Http.nTimeout_ms = 3000;
      L.Fake.SetFault(TFakeFault::NoAnswer, "IndienenBericht");
      break;
    case TDeliveryEnd::DroppedAfterRead: L.Fake.SetFault(TFakeFault::DropAfterRead, "IndienenBericht"); break;
    case TDeliveryEnd::EmptyAnswer: L.Fake.SetFault(TFakeFault::EmptyBody, "IndienenBericht"); break;
    case TDeliveryEnd::NotXml: L.Fake.SetFault(TFakeFault::NotSoap, "IndienenBericht"); break;
    case TDeliveryEnd::NoResult: L.Fake.SetFault(TFakeFault::NoResult, "IndienenBericht"); break;
    case TDeliveryEnd::BadGateway: L.Fake.SetFault(TFakeFault::Gateway502, "IndienenBericht"); break;
    case TDeliveryEnd::GatewayTimeout: L.Fake.SetFault(TFakeFault::Gateway504, "IndienenBericht"); break;
    case TDeliveryEnd::SoapFault: L.Fake.SetFault(TFakeFault::SoapFault, "IndienenBericht"); break;
    // Works on the client's side alone: the fake gets no request, so DeliveryWasRead stays false.
    case TDeliveryEnd::ConnectionRefused:
      // A port of this host that nothing listens on: refused before anything is written.
      L.Client->Config().Http.ConnectTo = {std::string(TFakeVecozo::API_HOST) + ":443:127.0.0.1:1",
                                           std::string("tst-") + TFakeVecozo::API_HOST + ":443:127.0.0.1:1"};
      break;
  }
}

// With 2 deliveries noted before, a third one received makes this true, even if its answer was
// lost.
bool DeliveryWasRead(TVecozoLink& L) { return DeliveriesRead(L) > g_nReadBefore; }

void ResetDeliveryEnd(TVecozoLink& L) {
  L.Fake.SetFault(TFakeFault::None);
  // Replaces the HTTP options as a whole, so a test's own changes to them are lost too.
  L.Client->Config().Http = L.Fake.ClientOptions();
}
