#pragma once
// A message sender that records every delivery and answers as scripted.
#include <functional>
#include <string>
#include <vector>

#include "messages/ZqMessageSender.h"

struct TRecordedPush {
  std::string sFile, sContent;  // the file's bytes at the time of delivery
  int nStad = 0, nFin = 0, nMsgType = 0;
  std::string sMsgRefOwnIdent, sMsgRefGlobalUUID_VanHeenBericht, sOrgTraceerID, sMsgRefGlobalUUID_VanOns;
};

class TRecordingMessageSender : public IZqMessageSender {
 public:
  bool SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType, const std::string& sMsgRefOwnIdent,
                const std::string& sMsgRefGlobalUUID_VanHeenBericht, const std::string& sOrgTraceerID,
                const std::string& sMsgRefGlobalUUID_VanOns) override;

  bool m_bAnswer = true;         // what every delivery answers
  bool m_bThrow = false;         // raise as an unreachable service does
  bool m_bAnswerLost = false;    // raise as a delivery that went out and lost its answer
  // Moves a confirmed file into the Outbox archive, as the VECOZO client does.
  bool m_bArchiveConfirmed = false;
  // Called for a confirmed delivery before its file is archived, as the client tells its host.
  std::function<void(const TRecordedPush&)> m_OnAccepted;
  std::vector<TRecordedPush> m_Pushes;
};
