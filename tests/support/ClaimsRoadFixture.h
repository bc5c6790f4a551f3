#pragma once
// An administration whose claims go to the local VECOZO stand-in and whose answers come
// back through the Inbox: the provider's code set, sending on, the pull through the client.
#include <memory>

#include "database/DataModule.h"
#include "support/InboxFixture.h"
#include "support/VecozoLink.h"

class TClaimsRoadFixture : public TInboxFixture {
 protected:
  void SetUp() override {
    TInboxFixture::SetUp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678");
    m_Link = std::make_unique<TVecozoLink>(*m_Dm, m_TempDir.Path());
    m_Link->Host.sInboxDir = m_Host.m_sInbox;
    m_Host.m_pSender = m_Link->Sender.get();
    m_Host.m_bUseSoap = true;
    m_Host.m_OnPull = [this] { return m_Link->Client->SoapPull(true); };
  }
  void TearDown() override {
    m_Link.reset();
    TInboxFixture::TearDown();
  }

  std::unique_ptr<TVecozoLink> m_Link;
};
