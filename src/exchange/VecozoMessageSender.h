/*
 * Fits the VECOZO client behind the general sender interface by delegation, with a forward
 * declaration in place of the client's header.
 */
#pragma once
// The VECOZO client as the message sender of the outgoing-message writers.
#include <string>

#include "messages/ZqMessageSender.h"

class TVecozoClient;

class TVecozoMessageSender : public IZqMessageSender {
 public:
  explicit TVecozoMessageSender(TVecozoClient& Client) : m_Client(Client) {}
  bool SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType, const std::string& sMsgRefOwnIdent,
                const std::string& sMsgRefGlobalUUID_VanHeenBericht, const std::string& sOrgTraceerID,
                const std::string& sMsgRefGlobalUUID_VanOns) override;

 private:
  // Held by reference and not owned, so the client must outlive this object.
  TVecozoClient& m_Client;
};
