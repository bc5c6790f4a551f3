/*
 * Builds the two sync buttons and the one menu they share, and hands the menu's clicks to
 * TSyncControls. Those clicks run through Guarded, which reports an exception and then redraws
 * from the controls' state, so the buttons show the real state after a failure too. The buttons
 * stay hidden until ShowForSync. The controls are held by reference and must outlive this widget.
 */
#include "shell/SyncControlsFrm.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

// With no offset the shadow spreads evenly around the button and reads as a glow. Each button
// needs its own, as Qt lets an effect sit on one widget at a time.
QGraphicsDropShadowEffect* MakeGlow(QWidget* pOwner) {
  auto* pGlow = new QGraphicsDropShadowEffect(pOwner);
  pGlow->setOffset(0, 0);
  pGlow->setBlurRadius(12);
  pGlow->setColor(QColor::fromRgba(SYNC_CLR_WHITE));
  return pGlow;
}

}  // namespace

TSyncControlsFrm::TSyncControlsFrm(TSyncControls& Controls, std::function<void(const std::exception&)> OnError,
                                   QWidget* pParent)
    : QWidget(pParent), m_Controls(Controls), m_OnError(std::move(OnError)) {
  auto* pLay = new QHBoxLayout(this);
  pLay->setContentsMargins(0, 0, 0, 0);
  BtSyncStatus = new QToolButton(this);
  BtSyncStatus->setObjectName("BtSyncStatus");
  BtSyncStatus->setText("Synchroon");
  BtSyncAllowWrite = new QToolButton(this);
  BtSyncAllowWrite->setObjectName("BtSyncAllowWrite");
  BtSyncAllowWrite->setText("Alleen lezen");
  GlowSyncStatus = MakeGlow(BtSyncStatus);
  GlowSyncAllowWrite = MakeGlow(BtSyncAllowWrite);
  BtSyncStatus->setGraphicsEffect(GlowSyncStatus);
  BtSyncAllowWrite->setGraphicsEffect(GlowSyncAllowWrite);
  pLay->addWidget(BtSyncStatus);
  pLay->addWidget(BtSyncAllowWrite);

  MnuDBSync = new QMenu(this);
  MnSyncRequestWriting = MnuDBSync->addAction("Schrijfrechten aanvragen");
  MnSyncReleaseWriting = MnuDBSync->addAction("Schrijfrechten vrijgeven");
  MnSyncSyncNow = MnuDBSync->addAction("Nu synchroniseren");
  MnuDBSync->addSeparator();
  // An action group is exclusive by default: checking one delay unchecks the others.
  m_pDelayGroup = new QActionGroup(this);
  const char* const sDelayTexts[4] = {"Auto-Sync iedere 30s", "Auto-Sync iedere 1 min", "Auto-Sync iedere 5 min",
                                      "Auto-Sync uitgeschakeld"};
  for (int i = 0; i < 4; ++i) {
    QAction* pItem = MnuDBSync->addAction(sDelayTexts[i]);
    pItem->setCheckable(true);
    // The click handler reads the delay from here, so SYNC_DELAY_TAGS must keep the order of the
    // texts above.
    pItem->setData(SYNC_DELAY_TAGS[i]);
    m_pDelayGroup->addAction(pItem);
    MnSyncAutoSync[i] = pItem;
    connect(pItem, &QAction::triggered, this,
            [this, pItem] { Guarded([&] { m_Controls.MnSyncAutoSyncClick(pItem->data().toInt()); }); });
  }
  MnSyncAutoSync[3]->setChecked(true);

  connect(MnSyncRequestWriting, &QAction::triggered, this,
          [this] { Guarded([&] { m_Controls.MnSyncRequestWritingClick(); }); });
  connect(MnSyncReleaseWriting, &QAction::triggered, this,
          [this] { Guarded([&] { m_Controls.MnSyncReleaseWritingClick(); }); });
  connect(MnSyncSyncNow, &QAction::triggered, this, [this] { Guarded([&] { m_Controls.MnSyncSyncNowClick(); }); });
  connect(BtSyncStatus, &QToolButton::clicked, this, [this] { BtSyncStatesClick(BtSyncStatus); });
  connect(BtSyncAllowWrite, &QToolButton::clicked, this, [this] { BtSyncStatesClick(BtSyncAllowWrite); });

  BtSyncStatus->hide();
  BtSyncAllowWrite->hide();
}

void TSyncControlsFrm::Guarded(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    if (m_OnError) m_OnError(e);
  }
  // Also reached after a caught exception, so a refused request does not leave the buttons out of
  // date.
  UpdateFromState();
}

void TSyncControlsFrm::ShowForSync(int32_t nSyncDelay_s) {
  // setChecked does not emit triggered, so showing the stored delay does not run the click
  // handler.
  MnSyncAutoSync[SyncDelayItemIndex(nSyncDelay_s)]->setChecked(true);
  BtSyncStatus->show();
  BtSyncAllowWrite->show();
}

void TSyncControlsFrm::UpdateFromState() {
  const TSyncControlsState& S = m_Controls.State();
  BtSyncStatus->setText(QString::fromStdString(S.sStatusText));
  BtSyncStatus->setToolTip(QString::fromStdString(S.sStatusHint));
  // fromRgba keeps the alpha of the colour, which QColor's plain constructor from a QRgb would
  // ignore.
  GlowSyncStatus->setColor(QColor::fromRgba(S.StatusColor));
  BtSyncAllowWrite->setText(QString::fromStdString(S.sRoleText));
  GlowSyncAllowWrite->setColor(QColor::fromRgba(S.RoleColor));
  MnSyncRequestWriting->setEnabled(S.bRequestEnabled);
  MnSyncReleaseWriting->setEnabled(S.bReleaseEnabled);
}

QPoint TSyncControlsFrm::MenuPoint(QToolButton* pButton) const {
  // The menu opens above the buttons, a little to the right of the clicked one.
  const QPoint Pt = pButton->mapToGlobal(QPoint(0, 0));
  // A button at (800, 900) on the screen opens the menu at (810, 760). The 140 is fixed and does
  // not follow the menu's height, so check it when items are added.
  return {Pt.x() + 10, Pt.y() - 140};
}

// popup returns at once, so the choice arrives later through the actions' triggered signals.
void TSyncControlsFrm::BtSyncStatesClick(QToolButton* pButton) { MnuDBSync->popup(MenuPoint(pButton)); }
