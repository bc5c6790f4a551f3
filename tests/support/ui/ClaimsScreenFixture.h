#pragma once
// The main window, not shown, over the hours scenario with the archive confirmed at once:
// the claims screen it wired, and one answering through the scripted declare host.
#include <memory>

#include "claims/ui/ClaimsFrm.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/DeclareHostFake.h"
#include "support/OutboxFixture.h"
#include "support/ShellTestSupport.h"
#include "support/ui/ShellWindow.h"

class TClaimsScreenFixture : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    TestApp();
    m_Sender.m_bArchiveConfirmed = true;
    BuildHoursScenario();
    AddHours(m_nProd, m_nDc, 2.5, 4);
    BeforeWindow();
    StartShellWindow(*m_Dm, m_Dlg, m_pData, m_pScreens, m_pMain);
  }
  void TearDown() override {
    m_pFrm.reset();
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TOutboxFixture::TearDown();
  }
  // A test's own data, in place before the window reads it.
  virtual void BeforeWindow() {}

  // The screen with scripted dialogs, in place of the one the window wired.
  TClaimsFrm& ScriptedFrm() {
    m_pFrm = std::make_unique<TClaimsFrm>(*m_Dm, *m_pMain, m_Host, nullptr);
    m_pFrm->LoadDcGrid();
    return *m_pFrm;
  }

  TScriptedDialogs m_Dlg;
  TScriptedDeclareHost m_Host;
  std::unique_ptr<TShellDataAdapter> m_pData;
  std::unique_ptr<TShellScreens> m_pScreens;
  std::unique_ptr<TFrmMain> m_pMain;
  std::unique_ptr<TClaimsFrm> m_pFrm;
};
