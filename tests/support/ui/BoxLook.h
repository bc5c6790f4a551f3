#pragma once
// A message box as the user meets it, in one line a test can compare: title, icon, buttons,
// default button, whether it stands over a window, and its text.
#include <QDialog>
#include <QMessageBox>
#include <string>
#include <utility>

#include "platform/ui/ZqQtServices.h"

inline std::string BoxLook(const QDialog& Dlg) {
  const auto* pBox = qobject_cast<const QMessageBox*>(&Dlg);
  if (pBox == nullptr) return "no message box";
  const auto Icon = [](QMessageBox::Icon I) {
    switch (I) {
      case QMessageBox::Information: return "information";
      case QMessageBox::Warning: return "warning";
      case QMessageBox::Critical: return "critical";
      case QMessageBox::Question: return "question";
      default: return "no icon";
    }
  };
  static const std::pair<QMessageBox::StandardButton, const char*> BUTTONS[] = {
      {QMessageBox::Ok, "Ok"}, {QMessageBox::Yes, "Yes"}, {QMessageBox::No, "No"}, {QMessageBox::Cancel, "Cancel"}};
  std::string sButtons, sDefault = "none";
  for (const auto& [Button, sName] : BUTTONS) {
    if (!pBox->standardButtons().testFlag(Button)) continue;
    sButtons += sButtons.empty() ? sName : std::string("+") + sName;
    if (pBox->defaultButton() != nullptr && pBox->defaultButton() == pBox->button(Button)) sDefault = sName;
  }
  return FromQ(pBox->windowTitle()) + " | " + Icon(pBox->icon()) + " | " + sButtons + " | default " + sDefault +
         " | " + (pBox->parentWidget() != nullptr ? "over its window" : "free") + " | " + FromQ(pBox->text());
}
