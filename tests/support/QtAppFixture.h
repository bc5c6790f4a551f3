#pragma once
// One QApplication for all widget tests of a program (offscreen platform), made once by the
// program's main (support/ui/GuiTestMain.cpp) and never destroyed: a test that made or
// destroyed one of its own would leave the next test without it.
#include <QApplication>

#include "platform/ui/ZqKeyboardNav.h"
#include "platform/ui/ZqQtServices.h"

inline QApplication& TestApp() {
  static int argc = 1;
  static char sName[] = "tvl_test_gui";
  static char* argv[] = {sName, nullptr};
  // As the program's application: the wheel guard watches every screen.
  static QApplication* pApp = [] {
    auto* p = new QApplication(argc, argv);
    ZqInstallWheelGuard(*p);
    ZqInstallKeyboardNav(*p);
    return p;
  }();
  return *pApp;
}

inline void EnsureQtApp() { TestApp(); }
