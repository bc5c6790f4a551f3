#pragma once
// A care administration whose outgoing messages are written into the test's
// Outbox and handed to a recording sender, with the delivery setting switchable.
#include <filesystem>
#include <string>
#include <vector>

#include "database/DataModule.h"
#include "support/CareFixture.h"
#include "support/RecordingMessageSender.h"

// The main window's "send through the certified connection" setting.
class TSoapSetting : public IMsgSendSetting {
 public:
  bool ChkStUseSoap() const override { return bOn; }
  bool bOn = true;
};

class TOutboxFixture : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    std::filesystem::create_directories(m_Dm->OutboxDir());
    m_Dm->SetMessageSender(&m_Sender);
    m_Dm->SetMsgSendSetting(&m_Setting);
    m_Sender.m_OnAccepted = [this](const TRecordedPush& P) { m_Dm->MessageAccepted(P.nMsgType, P.sMsgRefOwnIdent); };
  }
  std::vector<std::filesystem::path> OutboxFiles() const {
    std::vector<std::filesystem::path> v;
    for (const auto& e : std::filesystem::directory_iterator(m_Dm->OutboxDir())) v.push_back(e.path());
    return v;
  }
  int32_t Count(const std::string& sTable) { return m_Dm->DbGetInt("SELECT COUNT(*) FROM " + sTable); }

  TRecordingMessageSender m_Sender;
  TSoapSetting m_Setting;
};
