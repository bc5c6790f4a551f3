/*
 * Passes each delivery unchanged to the VECOZO client, so its result and any exception reach the
 * caller as they are; only this side needs the client's full declaration.
 */
#include "exchange/VecozoMessageSender.h"

#include "exchange/VecozoClient.h"

bool TVecozoMessageSender::SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType,
                                    const std::string& sMsgRefOwnIdent,
                                    const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                                    const std::string& sOrgTraceerID, const std::string& sMsgRefGlobalUUID_VanOns) {
  return m_Client.SoapPush(sFile, nStad, nFin, nMsgType, sMsgRefOwnIdent, sMsgRefGlobalUUID_VanHeenBericht,
                           sOrgTraceerID, sMsgRefGlobalUUID_VanOns);
}
