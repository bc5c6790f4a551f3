#pragma once
// The data module delivering through the real VECOZO client to the local stand-in: a
// client certificate in the test's folder, the client and its sender plugged into the
// data module, sending switched on. Unplugged again when it goes.
#include <filesystem>
#include <memory>
#include <string>

#include "exchange/VecozoClient.h"
#include "exchange/VecozoMessageSender.h"
#include "support/FakeVecozo.h"
#include "support/OutboxFixture.h"

class TDM;

// The client's host on the data module: archive moves and acceptances go to it.
class TDmAcceptingVecozoHost : public TDmVecozoHost {
 public:
  void MessageAccepted(int nMsgType, const std::string& sIdent) override;
  void KeepReceivedFile(const std::string& sFile, const std::string& sText) override;
};

class TVecozoLink {
 public:
  TVecozoLink(TDM& Dm, const std::filesystem::path& TempDir);
  ~TVecozoLink();
  TVecozoLink(const TVecozoLink&) = delete;
  TVecozoLink& operator=(const TVecozoLink&) = delete;

  TFakeVecozo Fake;
  TDmAcceptingVecozoHost Host;
  TFakePassphrase Ask;
  std::unique_ptr<TVecozoClient> Client;
  std::unique_ptr<TVecozoMessageSender> Sender;
  TSoapSetting Soap;

 private:
  TDM& m_Dm;
};

// The ways a delivery can end, as the stand-in plays them: those in which the message went
// out whole and its answer was lost, and those in which it did not arrive.
enum class TDeliveryEnd {
  TimedOut, DroppedAfterRead, EmptyAnswer, NotXml, NoResult, BadGateway, GatewayTimeout, ConnectionRefused, SoapFault
};
struct TDeliveryEndCase {
  TDeliveryEnd End;
  const char* sName;
  bool bMayHaveArrived;
};
inline constexpr TDeliveryEndCase kDeliveryEnds[] = {
    {TDeliveryEnd::TimedOut, "time-out after the request was read", true},
    {TDeliveryEnd::DroppedAfterRead, "connection dropped after the request was read", true},
    {TDeliveryEnd::EmptyAnswer, "empty answer", true},
    {TDeliveryEnd::NotXml, "answer that is no XML", true},
    {TDeliveryEnd::NoResult, "envelope without a result", true},
    {TDeliveryEnd::BadGateway, "gateway's 502", true},
    {TDeliveryEnd::GatewayTimeout, "gateway's 504", true},
    {TDeliveryEnd::ConnectionRefused, "connection refused", false},
    {TDeliveryEnd::SoapFault, "SOAP fault", false},
};
// Sets the stand-in and the client up for the next delivery to end so.
void PrepareDeliveryEnd(TVecozoLink& L, TDeliveryEnd End);
// After a time-out: whether the stand-in read the delivery before the client gave up. A
// loaded machine may time out before the request went out; then it did not arrive.
bool DeliveryWasRead(TVecozoLink& L);
// Back to answering every delivery.
void ResetDeliveryEnd(TVecozoLink& L);
