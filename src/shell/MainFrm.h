#pragma once
#include <QMainWindow>

// The main window. For now only its frame: the screens fill it in later.
class TFrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFrmMain(QWidget* pParent = nullptr);
};

extern TFrmMain* FrmMain;
