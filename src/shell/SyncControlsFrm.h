#pragma once
// The two sync buttons of the status bar with their popup menu. The main window places the widget at the right
// of its status bar; the logic lives in TSyncControls.
#include <QWidget>
#include <exception>
#include <functional>

#include "exchange/sync/SyncControlsCore.h"

class QAction;
class QActionGroup;
class QGraphicsDropShadowEffect;
class QMenu;
class QToolButton;

class TSyncControlsFrm final : public QWidget {
  Q_OBJECT
 public:
  // OnError shows a refusal or failure (the application's handler).
  TSyncControlsFrm(TSyncControls& Controls, std::function<void(const std::exception&)> OnError,
                   QWidget* pParent = nullptr);

  // FormShow with sync on: show the buttons and check the item of the stored delay.
  void ShowForSync(int32_t nSyncDelay_s);
  // Redraws the buttons from the controls' state (TSyncControls' StateChanged hook).
  void UpdateFromState();

  QToolButton* BtSyncStatus = nullptr;
  QToolButton* BtSyncAllowWrite = nullptr;
  QGraphicsDropShadowEffect* GlowSyncStatus = nullptr;
  QGraphicsDropShadowEffect* GlowSyncAllowWrite = nullptr;
  QMenu* MnuDBSync = nullptr;
  QAction* MnSyncRequestWriting = nullptr;
  QAction* MnSyncReleaseWriting = nullptr;
  QAction* MnSyncSyncNow = nullptr;
  QAction* MnSyncAutoSync[4] = {};  // 30 s, 1 min, 5 min, off
  // Where BtSyncStatesClick opens the menu (above the buttons).
  QPoint MenuPoint(QToolButton* pButton) const;

 private:
  void BtSyncStatesClick(QToolButton* pButton);
  void Guarded(const std::function<void()>& Fn);

  TSyncControls& m_Controls;
  std::function<void(const std::exception&)> m_OnError;
  QActionGroup* m_pDelayGroup = nullptr;
};
