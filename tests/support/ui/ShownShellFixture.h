#pragma once
// The main window with its real screens, shown and active, over the hours scenario with
// complete clients and the right to write: the welcome notice is gone and leaving a
// trajectory saves nothing. For tests that drive the screens as the user does.
#include <QApplication>
#include <memory>
#include <string>

#include "care/ui/TrajectoriesFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/OutboxFixture.h"
#include "support/ShellTestSupport.h"
#include "support/ui/ShellWindow.h"

template <class TDialogs = TScriptedDialogs>
class TShownShellFixture : public TOutboxFixture {
 protected:
  explicit TShownShellFixture(int nWindowHeight = 768) : m_nWindowHeight(nWindowHeight) {}

  void SetUp() override {
    TOutboxFixture::SetUp();
    TestApp();
    SeedProductCodes();  // the settings screen may then be left
    m_Dm->m_sIniDir = m_TempDir.Str();
    m_Dm->Login.m_bAllowWrite = true;
    // Complete as the screens store them: showing them changes nothing.
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FNAAMGEBRUIK = 1, FGEBOORTEDATUM = %d "
                             "WHERE FBSN > 0",
                             EncodeDate(1980, 1, 1)));
    m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FNAAM = 'Gemeente Amsterdam' WHERE FCODE = 363");
    BuildHoursScenario();
    AddHours(m_nProd, m_nDc, 2.5, 4);
    BeforeWindow();
    StartShellWindow(*m_Dm, m_Dlg, m_pData, m_pScreens, m_pMain);
    m_pMain->resize(1366, m_nWindowHeight);
    m_pMain->show();
    m_pMain->activateWindow();
    QApplication::processEvents();
    m_Dlg.Shown.clear();  // the welcome notice
    Tr().Dialogs.YesNoCancel = [](const std::string&) { return 0; };  // do not save
  }
  void TearDown() override {
    m_pMain->hide();  // as the program closes it: its fields lose the focus while it is whole
    m_pMain.reset();
    m_pScreens.reset();
    m_pData.reset();
    TOutboxFixture::TearDown();
  }
  // A test's own data, in place before the window reads it.
  virtual void BeforeWindow() {}

  TTrajectoriesFrm& Tr() { return *m_pScreens->Trajectories(); }
  TFrmMain& Main() { return *m_pMain; }

  TDialogs m_Dlg;
  std::unique_ptr<TShellDataAdapter> m_pData;
  std::unique_ptr<TShellScreens> m_pScreens;
  std::unique_ptr<TFrmMain> m_pMain;

 private:
  int m_nWindowHeight;
};
