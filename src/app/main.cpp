#include <QApplication>

#include "shell/MainFrm.h"

int main(int argc, char* argv[]) {
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovenlark"));
  TFrmMain Main;
  FrmMain = &Main;
  Main.show();
  int nRet = QApplication::exec();
  FrmMain = nullptr;
  return nRet;
}
