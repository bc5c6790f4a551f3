/*
 * Drives real Qt widgets with key events to check keyboard movement through a form: Tab and
 * Shift+Tab between fields, Enter on buttons, Alt with a letter, and scrolling to the focused
 * field. The fixture makes one window per test; a test fills it with widgets, calls Show, sets a
 * starting focus and then sends keys. Key delivers to whichever widget has the focus, so Show and
 * Focus have to come first.
 */
#include "platform/ui/ZqKeyboardNav.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "support/QtAppFixture.h"

namespace {

// A key as the keyboard gives it: pressed and released where the focus is.
void Key(int nKey, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& sText = {}) {
  for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    // Looked up again for the release, because the press may already have moved the focus: after
    // Tab the release goes to the next widget.
    QWidget* p = QApplication::focusWidget();
    ASSERT_NE(p, nullptr);
    QKeyEvent Ev(Type, nKey, Mods, sText);
    QApplication::sendEvent(p, &Ev);
  }
}

class ZqKeyboardNavTest : public testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_pWin = std::make_unique<QWidget>();
    m_pWin->resize(400, 300);
  }
  void Show() {
    m_pWin->show();
    m_pWin->activateWindow();
    // A widget takes the focus only in an active window, so the show and the activation are
    // handled before a test calls Focus.
    QApplication::processEvents();
  }
  void Focus(QWidget* p) {
    p->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(p->hasFocus());
  }
  std::unique_ptr<QWidget> m_pWin;
};

TEST_F(ZqKeyboardNavTest, AGridIsOneTabStopCtrlTabLeavesItsCellEditorAndAMemoPassesTabOn) {
  auto* pBefore = new QLineEdit(m_pWin.get());
  auto* pGrid = new QTableWidget(3, 3, m_pWin.get());
  // Qt's own setting would have Tab walk from cell to cell; with it on, Tab must leave the grid
  // all the same.
  pGrid->setTabKeyNavigation(true);
  auto* pMemo = new QPlainTextEdit(m_pWin.get());
  auto* pAfter = new QLineEdit(m_pWin.get());
  auto* L = new QVBoxLayout(m_pWin.get());
  for (QWidget* p : std::vector<QWidget*>{pBefore, pGrid, pMemo, pAfter}) L->addWidget(p);
  Show();

  Focus(pGrid);
  pGrid->setCurrentCell(0, 0);
  Key(Qt::Key_Tab);
  EXPECT_TRUE(pMemo->hasFocus());
  EXPECT_EQ(pGrid->currentColumn(), 0);  // the row and cell stay as they were
  Focus(pGrid);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(pBefore->hasFocus());
  Focus(pGrid);
  Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(pBefore->hasFocus());
  // From a cell editor too, keeping what was typed.
  Focus(pGrid);
  pGrid->setCurrentCell(1, 1);
  // editItem works on an existing item, and a new table has none; the table takes ownership of
  // this one.
  pGrid->setItem(1, 1, new QTableWidgetItem);
  pGrid->editItem(pGrid->item(1, 1));
  QWidget* pEditor = QApplication::focusWidget();
  ASSERT_NE(pEditor, pGrid);
  Key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("x"));
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(pMemo->hasFocus());
  EXPECT_EQ(pGrid->item(1, 1)->text(), QStringLiteral("x"));

  Focus(pMemo);
  Key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("a"));
  Key(Qt::Key_Tab);
  EXPECT_TRUE(pAfter->hasFocus());
  Focus(pMemo);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(pGrid->hasFocus());
  EXPECT_EQ(pMemo->toPlainText(), QStringLiteral("a"));
}

TEST_F(ZqKeyboardNavTest, EnterPressesAFocusedButtonAndAltWithALetterTypesNothing) {
  auto* pEdit = new QLineEdit(m_pWin.get());
  auto* pPush = new QPushButton(QStringLiteral("Opslaan"), m_pWin.get());
  auto* pTool = new QToolButton(m_pWin.get());
  auto* L = new QVBoxLayout(m_pWin.get());
  for (QWidget* p : std::vector<QWidget*>{pEdit, pPush, pTool}) L->addWidget(p);
  int nPush = 0, nTool = 0;
  QObject::connect(pPush, &QPushButton::clicked, [&] { ++nPush; });
  QObject::connect(pTool, &QToolButton::clicked, [&] { ++nTool; });
  Show();

  Focus(pPush);
  Key(Qt::Key_Return);
  // Qt::Key_Return is the main Enter key and Qt::Key_Enter the one on the keypad. A press with its
  // release counts as one click, so the two keys make 2.
  Key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(nPush, 2);
  Focus(pTool);
  Key(Qt::Key_Return);
  EXPECT_EQ(nTool, 1);
  pPush->setEnabled(false);
  Focus(pEdit);
  Key(Qt::Key_Return);
  EXPECT_EQ(nPush, 2);

  for (const char* s : {"O", "u"}) Key(Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(s));
  // These two carry a text as well, which has to be dropped: O, u and d around them leave Oud.
  Key(Qt::Key_O, Qt::AltModifier, QStringLiteral("o"));
  Key(Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("A"));
  Key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("d"));
  EXPECT_EQ(pEdit->text(), QStringLiteral("Oud"));
}

TEST_F(ZqKeyboardNavTest, TheTabOrderFollowsTheLayoutAndAFocusedFieldScrollsIntoView) {
  auto* pArea = new QScrollArea(m_pWin.get());
  pArea->setWidgetResizable(true);
  auto* pForm = new QWidget;
  // Made in another order than they show.
  auto* pLast = new QPushButton(QStringLiteral("Toepassen"), pForm);
  auto* pThird = new QLineEdit(pForm);
  auto* pSecond = new QLineEdit(pForm);
  auto* pFirst = new QLineEdit(pForm);
  auto* pFarDown = new QLineEdit(pForm);
  auto* F = new QFormLayout(pForm);
  auto* pRow = new QHBoxLayout;
  pRow->addWidget(pSecond);
  pRow->addWidget(pThird);
  F->addRow(QStringLiteral("Eerste"), pFirst);
  F->addRow(QStringLiteral("Tweede en derde"), pRow);
  auto* pGap = new QWidget(pForm);
  // Far taller than the 300 pixel window, so the rows below it start out of sight.
  pGap->setFixedHeight(2000);
  F->addRow(pGap);
  F->addRow(QStringLiteral("Ver weg"), pFarDown);
  F->addRow(pLast);
  pArea->setWidget(pForm);
  auto* L = new QVBoxLayout(m_pWin.get());
  L->addWidget(pArea);
  Show();  // a dialog's order is set as it shows

  Focus(pFirst);
  std::vector<QWidget*> Seen;
  for (int i = 0; i < 4; ++i) {
    Key(Qt::Key_Tab);
    Seen.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(Seen, (std::vector<QWidget*>{pSecond, pThird, pFarDown, pLast}));

  // Tabbing has scrolled the area down, so it goes back to the top before the next check.
  pArea->verticalScrollBar()->setValue(0);
  pFarDown->setFocus(Qt::OtherFocusReason);  // as after a refusal
  EXPECT_GT(pArea->verticalScrollBar()->value(), 0);
  // The visible part of the form in the form's own coordinates, the same ones geometry() uses for
  // its children.
  const QRect Shown(pForm->mapFrom(pArea->viewport(), QPoint(0, 0)), pArea->viewport()->size());
  EXPECT_TRUE(Shown.contains(pFarDown->geometry().center()));
}

}  // namespace
