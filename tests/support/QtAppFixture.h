#pragma once
// One QApplication for all widget tests of a program (offscreen platform).
#include <QApplication>

inline void EnsureQtApp() {
  static int argc = 1;
  static char sName[] = "tvl_test_gui";
  static char* argv[] = {sName, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}
