// The main window with its real screens driven by the keyboard alone: Tab reaches every field,
// button and the side menu of each screen and leaves every grid and memo again, in the order
// the screen shows them.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <set>

#include "care/ui/TrajectoriesFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ui/ShownShellFixture.h"

namespace {

void KeyAtFocus(int nKey, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* p = QApplication::focusWidget();
    ASSERT_NE(p, nullptr);
    QKeyEvent Ev(Type, nKey, Mods);
    QApplication::sendEvent(p, &Ev);
  }
}

std::string Name(const QWidget* p) {
  std::string s = p->metaObject()->className();
  for (; p != nullptr && !p->isWindow(); p = p->parentWidget())
    if (!p->objectName().isEmpty()) return s + " in " + p->objectName().toStdString();
  return s;
}

// A place the Tab chain should stop at: shown, enabled, taking the focus itself.
bool IsStop(QWidget* p, const QWidget* pWin) {
  if (p->window() != pWin) return false;  // a combo's list shows in a window of its own
  if ((p->focusPolicy() & Qt::TabFocus) == 0 || p->focusProxy() != nullptr || !p->isVisibleTo(p->window()) ||
      !p->isEnabled())
    return false;
  // The inner parts of a field, a grid's cell editor and scroll bars are no stops of their own.
  for (QWidget* a = p->parentWidget(); a != nullptr && !a->isWindow(); a = a->parentWidget())
    if (qobject_cast<QAbstractItemView*>(a) || qobject_cast<QComboBox*>(a) || qobject_cast<QAbstractSpinBox*>(a))
      return false;
  return true;
}

class KeyboardOnlyTest : public TShownShellFixture<> {
 protected:
  // The focus widgets Tab (or Shift+Tab) goes through from the focus until it comes back, at
  // most nMax steps; a step that leaves the focus where it was ends the walk.
  std::vector<QWidget*> TabCycle(bool bNext, int nMax = 400) {
    std::vector<QWidget*> Seen;
    QWidget* pStart = QApplication::focusWidget();
    for (int i = 0; i < nMax; ++i) {
      QWidget* pBefore = QApplication::focusWidget();
      // The week grid's Tab moves between its days; Ctrl+Tab leaves it.
      const Qt::KeyboardModifiers Ctrl = pBefore == Main().GrdUrMain ? Qt::ControlModifier : Qt::NoModifier;
      KeyAtFocus(bNext ? Qt::Key_Tab : Qt::Key_Backtab, (bNext ? Qt::NoModifier : Qt::ShiftModifier) | Ctrl);
      QWidget* pNow = QApplication::focusWidget();
      if (pNow == pBefore) {
        ADD_FAILURE() << "Tab stays on " << (pNow ? pNow->objectName().toStdString() : "nothing");
        break;
      }
      if (pNow == pStart) break;
      Seen.push_back(pNow);
    }
    return Seen;
  }
};

TEST_F(KeyboardOnlyTest, TabBothWaysReachesEveryStopOfEachScreenAndTheSideMenuAndLeavesGridsAndMemos) {
  TScriptedModal Modal;  // no dialog is expected
  const std::vector<std::pair<QWidget*, std::function<void()>>> Screens = {
      {Main().TabProducten, [] {}},  // the start
      {Main().TabUren, [&] { Main().MenuButtonClick(Main().SbHours); }},
      {Main().TabDeclare, [&] { Main().MenuButtonClick(Main().SbDeclare); }},
      {Main().TabTowns, [&] { Main().MenuButtonClick(Main().SbTowns); }},
      {Main().TabClients, [&] { Main().MenuButtonClick(Main().SbClients); }},
      {Main().TabReport, [&] { Main().MenuButtonClick(Main().SbReport); }},
      {Main().TabSettings, [&] { Main().MenuButtonClick(Main().SbSettings); }},
      {Main().TabProductDetails,
       [&] {
         Main().MenuButtonClick(Main().SbProjects);
         Tr().BtPrNewOrEditProjectClick(true);
         Tr().CbPrDtAction->setCurrentIndex(1);  // entered directly: every box of the form shows
       }},
  };
  for (const auto& [pTab, Open] : Screens) {
    SCOPED_TRACE(pTab->objectName().toStdString());
    Open();
    QApplication::processEvents();
    ASSERT_EQ(Main().TC->currentWidget(), pTab);
    std::vector<QWidget*> Stops;
    for (QWidget* p : pTab->findChildren<QWidget*>())
      if (IsStop(p, &Main())) Stops.push_back(p);
    ASSERT_FALSE(Stops.empty());
    // What a grid selects and a memo holds stays as it was while Tab passes.
    std::map<QAbstractItemView*, QModelIndex> Current;
    std::map<QPlainTextEdit*, QString> Texts;
    for (QWidget* p : Stops) {
      if (auto* v = qobject_cast<QAbstractItemView*>(p)) Current[v] = v->currentIndex();
      if (auto* m = qobject_cast<QPlainTextEdit*>(p)) Texts[m] = m->toPlainText();
    }
    for (bool bNext : {true, false}) {
      SCOPED_TRACE(bNext ? "Tab" : "Shift+Tab");
      Stops.front()->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(Stops.front()->hasFocus());
      std::vector<QWidget*> Cycle = TabCycle(bNext);
      Cycle.push_back(QApplication::focusWidget());
      const std::set<QWidget*> Reached(Cycle.begin(), Cycle.end());
      for (QWidget* p : Stops)
        EXPECT_EQ(Reached.count(p), 1u) << Name(p);
      // The side menu is part of the way round, except while a sub-screen disables it.
      EXPECT_EQ(Reached.count(Main().SbMenu), Main().Menu->isEnabled() ? 1u : 0u);
      // A field that only shows is passed by.
      if (pTab == Main().TabProducten || pTab == Main().TabUren) {
        std::set<std::string> ReadOnly;
        for (QWidget* p : Cycle)
          if (auto* e = qobject_cast<QLineEdit*>(p); e != nullptr && e->isReadOnly())
            ReadOnly.insert(e->objectName().toStdString());
        EXPECT_TRUE(ReadOnly.empty()) << *ReadOnly.begin() << " and " << ReadOnly.size() - 1 << " more";
      }
    }
    for (const auto& [v, Idx] : Current) {
      if (v != Main().GrdUrMain) {
        EXPECT_EQ(v->currentIndex(), Idx) << v->objectName().toStdString();
      }
    }
    for (const auto& [m, s] : Texts) EXPECT_EQ(m->toPlainText(), s) << m->objectName().toStdString();
  }
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

TEST_F(KeyboardOnlyTest, TheTrajectoryFormIsTabbedInTheOrderItShowsAndEndsOnItsButtons) {
  Tr().BtPrNewOrEditProjectClick(true);
  Tr().CbPrDtAction->setCurrentIndex(1);  // entered directly: the allocation's fields show
  QApplication::processEvents();
  Tr().CbPrDtAction->setFocus(Qt::OtherFocusReason);
  std::vector<QWidget*> Cycle = TabCycle(true);
  auto At = [&](QWidget* p) {
    const auto It = std::find(Cycle.begin(), Cycle.end(), p);
    EXPECT_NE(It, Cycle.end()) << p->objectName().toStdString();
    return It - Cycle.begin();
  };
  const std::vector<QWidget*> Read = {Tr().CbPrDtClient,         Tr().CbPrDtGemeente,
                                      Tr().CbPrDtFin,            Tr().CbPrDtIsPgb,
                                      Main().CbPrDtCategorie,    Main().CbPrDtCode,
                                      Tr().EdPrDtVolume_TagIsDigits, Main().CbPrDtEenheid,
                                      Main().CbPrDtFrequentie,   Main().CbPrDtVerwijzerType,
                                      Tr().EdPrDtVerwijzernaam,  Tr().EdPrDtTwsIngangsdatum,
                                      Tr().EdPrDtTwsEinddatum,   Tr().EdPrDtRemarks,
                                      Tr().BtPrDtSave,           Tr().BtPrDtClose,
                                      Tr().BtPrDtPrint};
  for (size_t i = 1; i < Read.size(); ++i)
    EXPECT_LT(At(Read[i - 1]), At(Read[i])) << Read[i - 1]->objectName().toStdString() << " before "
                                            << Read[i]->objectName().toStdString();
  // The buttons end the screen: after them Tab leaves it.
  for (auto It = Cycle.begin() + At(Tr().BtPrDtPrint) + 1; It < Cycle.end(); ++It)
    EXPECT_FALSE(Main().TabProductDetails->isAncestorOf(*It)) << (*It)->objectName().toStdString();
}

TEST_F(KeyboardOnlyTest, EnterOnAFocusedMenuButtonOpensItsScreen) {
  Main().SbHours->setFocus(Qt::TabFocusReason);
  KeyAtFocus(Qt::Key_Return);
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabUren);
  Main().SbDeclare->setFocus(Qt::TabFocusReason);
  KeyAtFocus(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabDeclare);
}

TEST_F(KeyboardOnlyTest, TheFieldARefusalSendsTheFocusToIsScrolledIntoView) {
  Main().MenuButtonClick(Main().SbSettings);
  QApplication::processEvents();
  TFrmSettings& St = *m_pScreens->Settings();
  QScrollArea* pArea = nullptr;
  for (QWidget* a = St.EdStMijnBTW->parentWidget(); a != nullptr && pArea == nullptr; a = a->parentWidget())
    pArea = qobject_cast<QScrollArea*>(a);
  ASSERT_NE(pArea, nullptr);
  St.EdStMijnBTW->setText(QStringLiteral("NL12"));
  // The field out of sight, at the other end of the form.
  QScrollBar* pBar = pArea->verticalScrollBar();
  ASSERT_GT(pBar->maximum(), 0);
  const QPoint At = St.EdStMijnBTW->mapTo(pArea->widget(), QPoint(0, 0));
  pBar->setValue(At.y() > pBar->maximum() / 2 ? 0 : pBar->maximum());
  St.BtStSave->setFocus(Qt::TabFocusReason);
  KeyAtFocus(Qt::Key_Return);
  ASSERT_TRUE(St.EdStMijnBTW->hasFocus());
  const QRect Shown(pArea->widget()->mapFrom(pArea->viewport(), QPoint(0, 0)), pArea->viewport()->size());
  EXPECT_TRUE(Shown.contains(QRect(At, St.EdStMijnBTW->size())))
      << "field at " << At.y() << ", view from " << Shown.top() << " to " << Shown.bottom();
}

TEST_F(KeyboardOnlyTest, EscapeLeavesTheTrajectoryDetailsFromEveryField) {
  for (const char* sName : {"EdPrDtVolume_TagIsDigits", "EdPrDtVerwijzernaam", "EdPrDtRemarks"}) {
    SCOPED_TRACE(sName);
    Main().MenuButtonClick(Main().SbProjects);
    Tr().BtPrNewOrEditProjectClick(false);
    QApplication::processEvents();
    ASSERT_EQ(Main().TC->currentWidget(), Main().TabProductDetails);
    QWidget* pField = Main().TabProductDetails->findChild<QWidget*>(QString::fromLatin1(sName));
    ASSERT_NE(pField, nullptr);
    pField->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pField->hasFocus());
    KeyAtFocus(Qt::Key_Escape);
    EXPECT_EQ(Main().TC->currentWidget(), Main().TabProducten);
  }
}

}  // namespace
