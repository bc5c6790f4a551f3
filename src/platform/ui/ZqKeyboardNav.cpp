#include "platform/ui/ZqKeyboardNav.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace {

bool IsMemo(const QObject* p) {
  return qobject_cast<const QPlainTextEdit*>(p) != nullptr || qobject_cast<const QTextEdit*>(p) != nullptr;
}

// Where a key with a letter would be typed or would start typing.
bool TakesText(const QObject* p) {
  if (qobject_cast<const QLineEdit*>(p) != nullptr || IsMemo(p) || qobject_cast<const QAbstractSpinBox*>(p) != nullptr ||
      qobject_cast<const QAbstractItemView*>(p) != nullptr)
    return true;
  const auto* pCombo = qobject_cast<const QComboBox*>(p);
  return pCombo != nullptr && pCombo->isEditable();
}

bool IsPressButton(const QObject* p) {
  return qobject_cast<const QPushButton*>(p) != nullptr || qobject_cast<const QToolButton*>(p) != nullptr;
}

// Qt's own dialogs keep the order Qt gave them.
bool KeepsOwnTabOrder(const QWidget* p) {
  return qobject_cast<const QMessageBox*>(p) != nullptr || qobject_cast<const QFileDialog*>(p) != nullptr ||
         qobject_cast<const QColorDialog*>(p) != nullptr || qobject_cast<const QFontDialog*>(p) != nullptr;
}

void EnsureVisibleInForms(QWidget* p) {
  for (QWidget* a = p->parentWidget(); a != nullptr && !a->isWindow(); a = a->parentWidget())
    if (auto* pArea = qobject_cast<QScrollArea*>(a); pArea != nullptr && pArea->widget() != nullptr &&
                                                     pArea->widget()->isAncestorOf(p))
      pArea->ensureWidgetVisible(p);
}

class TLayoutOrder {
 public:
  std::vector<QWidget*> Out;

  void Widget(QWidget* w) {
    if (w == nullptr || w->isWindow() || !m_Seen.insert(w).second) return;
    if (auto* pArea = qobject_cast<QScrollArea*>(w)) {
      // A scrolling form is no stop of its own: its fields are, and they scroll into view.
      pArea->setFocusPolicy(Qt::NoFocus);
      Widget(pArea->widget());
      return;
    }
    // The tab bar keeps its place: Qt's chain takes a tab widget with its pages as one block.
    if (auto* pTabs = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < pTabs->count(); ++i) Widget(pTabs->widget(i));
      return;
    }
    if (auto* pStack = qobject_cast<QStackedWidget*>(w)) {
      for (int i = 0; i < pStack->count(); ++i) Widget(pStack->widget(i));
      return;
    }
    const bool bStop = (w->focusPolicy() & Qt::TabFocus) != 0;
    if (bStop) Out.push_back(w);
    // A field's inner parts are its own; a group box that takes the focus (a check) holds fields.
    if (bStop && qobject_cast<QGroupBox*>(w) == nullptr) return;
    if (w->layout() != nullptr) {
      Layout(w->layout());
      return;
    }
    for (QObject* pChild : w->children())
      if (pChild->isWidgetType()) Widget(static_cast<QWidget*>(pChild));
  }

  void Layout(QLayout* L) {
    if (L == nullptr) return;
    if (auto* F = qobject_cast<QFormLayout*>(L)) {
      for (int r = 0; r < F->rowCount(); ++r)
        for (QFormLayout::ItemRole Role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
          Item(F->itemAt(r, Role));
      return;
    }
    if (auto* G = qobject_cast<QGridLayout*>(L)) {
      std::vector<std::tuple<int, int, int>> Cells;
      for (int i = 0; i < G->count(); ++i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        G->getItemPosition(i, &r, &c, &rs, &cs);
        Cells.emplace_back(r, c, i);
      }
      std::sort(Cells.begin(), Cells.end());
      for (const auto& [r, c, i] : Cells) Item(G->itemAt(i));
      return;
    }
    for (int i = 0; i < L->count(); ++i) Item(L->itemAt(i));
  }

 private:
  void Item(QLayoutItem* pItem) {
    if (pItem == nullptr) return;
    if (pItem->widget() != nullptr) Widget(pItem->widget());
    else if (pItem->layout() != nullptr) Layout(pItem->layout());
  }
  std::set<QWidget*> m_Seen;
};

class TZqKeyboardNav : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (!pWatched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(pWatched);
    switch (pEvent->type()) {
      case QEvent::KeyPress: return KeyPress(w, *static_cast<QKeyEvent*>(pEvent));
      case QEvent::FocusIn:
        // A field the program or the keyboard gave the focus is where the next keys go: in sight.
        if (!w->isWindow() && static_cast<QFocusEvent*>(pEvent)->reason() != Qt::MouseFocusReason)
          EnsureVisibleInForms(w);
        // A grid without a current row would make its first row current as it gets the focus:
        // Tab passing through selects nothing, the arrow keys and the mouse do.
        if (auto* pView = qobject_cast<QAbstractItemView*>(w);
            pView != nullptr && pView->selectionModel() != nullptr && !pView->currentIndex().isValid())
          pView->setCurrentIndex(QModelIndex());
        return false;
      case QEvent::Show:
        if (w->isWindow() && qobject_cast<QMainWindow*>(w) == nullptr && !KeepsOwnTabOrder(w)) ZqTabOrderByLayout(w);
        return false;
      default: return false;
    }
  }

 private:
  static bool KeyPress(QWidget* w, const QKeyEvent& E) {
    const int nKey = E.key();
    const Qt::KeyboardModifiers Mods = E.modifiers();
    const bool bCtrl = Mods.testFlag(Qt::ControlModifier), bAlt = Mods.testFlag(Qt::AltModifier);
    const bool bTab = nKey == Qt::Key_Tab || nKey == Qt::Key_Backtab;
    const bool bNext = nKey == Qt::Key_Tab && !Mods.testFlag(Qt::ShiftModifier);
    if (bTab && bCtrl && !bAlt) {
      ZqFocusNextField(w, bNext);
      return true;
    }
    // A grid (not its cell editor) is one stop; the arrow keys move through it.
    if (bTab && !bCtrl && !bAlt && (IsMemo(w) || qobject_cast<QAbstractItemView*>(w) != nullptr)) {
      ZqFocusNextField(w, bNext);
      return true;
    }
    if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter) && (Mods & ~Qt::KeypadModifier) == Qt::NoModifier &&
        IsPressButton(w) && w->isEnabled()) {
      static_cast<QAbstractButton*>(w)->click();
      return true;
    }
    // Ctrl with Alt is AltGr on some keyboards, which types the character.
    if (bAlt && !bCtrl && !E.text().isEmpty() && E.text().at(0).isPrint() && TakesText(w)) return true;
    return false;
  }
};

}  // namespace

void ZqInstallKeyboardNav(QCoreApplication& App) {
  const QString sName = QStringLiteral("ZqKeyboardNav");
  if (App.findChild<QObject*>(sName, Qt::FindDirectChildrenOnly) != nullptr) return;
  auto* pNav = new TZqKeyboardNav(&App);
  pNav->setObjectName(sName);
  App.installEventFilter(pNav);
}

void ZqTabOrderByLayout(QWidget* pRoot) {
  if (pRoot == nullptr) return;
  TLayoutOrder Order;
  if (auto* pMain = qobject_cast<QMainWindow*>(pRoot)) {
    Order.Widget(pMain->centralWidget());
    if (pMain->statusBar() != nullptr) Order.Widget(pMain->statusBar());
  } else if (pRoot->layout() != nullptr) {
    Order.Layout(pRoot->layout());
  } else {
    for (QObject* pChild : pRoot->children())
      if (pChild->isWidgetType()) Order.Widget(static_cast<QWidget*>(pChild));
  }
  for (size_t i = 1; i < Order.Out.size(); ++i) QWidget::setTabOrder(Order.Out[i - 1], Order.Out[i]);
}

bool ZqFocusNextField(QWidget* pFrom, bool bNext) {
  if (pFrom == nullptr) return false;
  QWidget* pWin = pFrom->window();
  QWidget* pFocus = pWin->focusWidget() != nullptr ? pWin->focusWidget() : pFrom;
  // A cell editor is left with its grid: the grid takes the focus first, which keeps the typed text.
  QAbstractItemView* pView = nullptr;
  for (QWidget* a = pFocus; a != nullptr && a != pWin; a = a->parentWidget())
    if (auto* v = qobject_cast<QAbstractItemView*>(a)) pView = v;
  if (pView != nullptr && pView != pFocus) pView->setFocus(Qt::OtherFocusReason);
  const QWidget* pBefore = pWin->focusWidget();
  // The window walks its Tab chain from its focus widget; the grid's own Tab (a next cell) is not asked.
  QKeyEvent Tab(QEvent::KeyPress, bNext ? Qt::Key_Tab : Qt::Key_Backtab, bNext ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(pWin, &Tab);
  return pWin->focusWidget() != pBefore;
}
