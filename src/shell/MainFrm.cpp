#include "shell/MainFrm.h"

#include "TvlVersion.h"

TFrmMain* FrmMain = nullptr;

TFrmMain::TFrmMain(QWidget* pParent) : QMainWindow(pParent) {
  setWindowTitle(QStringLiteral("Tovenlark %1").arg(QStringLiteral(TVL_VERSION_STR)));
  resize(1024, 700);
}
