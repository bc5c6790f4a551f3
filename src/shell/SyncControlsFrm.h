#pragma once
// The two sync buttons of the status bar with their popup menu, and the GUI
// timer the sync thread drives. The main window places the widget at the right
// of its status bar; the logic lives in TSyncControls.
#include <QTimer>
#include <QWidget>
#include <exception>
#include <functional>

#include "components/SyncControlsCore.h"

class QAction;
class QActionGroup;
class QGraphicsDropShadowEffect;
class QMenu;
class QToolButton;

// TmrDBSyncGUI: a 1000 ms QTimer as the sync thread sees it.
class TQtSyncGuiTimer final : public ISyncGuiTimer {
 public:
  TQtSyncGuiTimer();
  int Interval() const override { return m_Timer.interval(); }
  bool HasHandler() const override { return static_cast<bool>(m_OnTick); }
  void SetHandler(std::function<void()> OnTick) override { m_OnTick = std::move(OnTick); }
  bool Enabled() const override { return m_Timer.isActive(); }
  void SetEnabled(bool bEnabled) override;
  // What each timeout runs.
  void Tick() {
    if (m_OnTick) m_OnTick();
  }

 private:
  QTimer m_Timer;
  std::function<void()> m_OnTick;
};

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
