/*
 * Supplies the inbox collection with its switches and passes feedback and reloads to the main
 * window. The switches are read from the check boxes at each call, so a tick counts before it is
 * saved.
 */
#include "shell/ShellInboxHost.h"

#include <QCheckBox>

#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"

namespace {

bool Ticked(const QCheckBox* p) { return p != nullptr && p->isChecked(); }

}  // namespace

bool TShellInboxHost::UseSoap() {
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  // Until the settings screen exists, the main window's own check box decides; with neither, the
  // answer is false. The pull switches have no such fallback.
  return p ? Ticked(p->ChkStUseSoap) : FrmMain != nullptr && Ticked(FrmMain->ChkStUseSoap);
}

bool TShellInboxHost::PullWMO() {
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  return p != nullptr && Ticked(p->ChkStPullWMO);
}

bool TShellInboxHost::PullJW() {
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  return p != nullptr && Ticked(p->ChkStPullJW);
}

bool TShellInboxHost::PullAutoConfirmReceive() {
  const TFrmSettings* p = m_fSettings ? m_fSettings() : nullptr;
  return p != nullptr && Ticked(p->ChkStPullAutoConfirmReceive);
}

void TShellInboxHost::ShowFeedback(const std::string& sText, const std::string& sEndText, int nPct, int nMs) {
  // Without a main window the feedback is dropped.
  if (FrmMain) FrmMain->ShowFeedback(sText, sEndText, nPct, nMs);
}

void TShellInboxHost::DoGrdPrMainFullReload() {
  if (FrmMain) FrmMain->DoGrdPrMainFullReload();
}

void TShellInboxHost::UrFilterChange() {
  if (FrmMain) FrmMain->UrFilterChange();
}
