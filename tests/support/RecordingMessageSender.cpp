/*
 * Stands in for the real delivery: it records the call first and then plays the outcome set by the
 * flags. A failing delivery is therefore recorded too. m_bThrow goes before m_bAnswerLost, and
 * both before m_bAnswer; the callback and the archiving happen only on a confirmed delivery.
 */
#include "support/RecordingMessageSender.h"

#include <filesystem>

#include "platform/base/ZqError.h"
#include "platform/net/ZqHttp.h"
#include "support/TestSupport.h"

bool TRecordingMessageSender::SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType,
                                       const std::string& sMsgRefOwnIdent,
                                       const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                                       const std::string& sOrgTraceerID,
                                       const std::string& sMsgRefGlobalUUID_VanOns) {
  TRecordedPush Push;
  Push.sFile = sFile;
  // Read now because archiving moves the file away later; a missing file leaves the content empty.
  if (std::filesystem::exists(sFile)) Push.sContent = ReadTextFile(sFile);
  Push.nStad = nStad;
  Push.nFin = nFin;
  Push.nMsgType = nMsgType;
  Push.sMsgRefOwnIdent = sMsgRefOwnIdent;
  Push.sMsgRefGlobalUUID_VanHeenBericht = sMsgRefGlobalUUID_VanHeenBericht;
  Push.sOrgTraceerID = sOrgTraceerID;
  Push.sMsgRefGlobalUUID_VanOns = sMsgRefGlobalUUID_VanOns;
  m_Pushes.push_back(std::move(Push));
  if (m_bThrow) throw EZqError("Kon geen verbinding maken met de Vecozo Bericht-Ontvangst-Service");
  if (m_bAnswerLost)
    throw EZqHttpError("Time-out: geen (volledig) antwoord van de Vecozo service", 0, TZqRequestFate::rfAnswerLost, true);
  if (m_bAnswer && m_OnAccepted) m_OnAccepted(m_Pushes.back());
  if (m_bAnswer && m_bArchiveConfirmed) {
    // The suffix is joined to the folder's name, giving a sibling folder: x/Outbox/a.xml moves to
    // x/OutboxArchive/a.xml.
    const std::filesystem::path Archive = std::filesystem::path(std::filesystem::path(sFile).parent_path().string() + "Archive");
    std::filesystem::create_directories(Archive);
    std::filesystem::rename(sFile, Archive / std::filesystem::path(sFile).filename());
  }
  return m_bAnswer;
}
