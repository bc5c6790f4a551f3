#pragma once
// What the writers of outgoing messages need of the delivery to VECOZO: hand over
// one saved file. The VECOZO client implements it; tests plug in a recording fake.
#include <string>

class IZqMessageSender {
 public:
  virtual ~IZqMessageSender() = default;
  // Delivers sFile to municipality nStad (four-digit code) for financing nFin (0 WMO,
  // 1 JW) as message type nMsgType. True only when the service confirmed receipt; false
  // when nothing was sent. A failure raises; ZqAnswerLost (platform/net) tells one after
  // which the message may have arrived.
  virtual bool SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType,
                        const std::string& sMsgRefOwnIdent, const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                        const std::string& sOrgTraceerID, const std::string& sMsgRefGlobalUUID_VanOns) = 0;
};
