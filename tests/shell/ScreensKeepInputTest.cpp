// The main window with its real screens: an open sub-screen is left only through its own
// back button, and the mouse wheel over a field the user did not pick changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include "care/ui/ChangeRequestFrm.h"
#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TrajectoriesFrm.h"
#include "claims/ui/ClaimDetailsFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellScreens.h"
#include "support/ui/ShownShellFixture.h"
#include "support/ui/UserInput.h"

namespace {

void Mouse(QWidget* p, QEvent::Type Type) {
  const QPointF At(p->width() / 2.0, p->height() / 2.0);
  QMouseEvent Ev(Type, At, p->mapToGlobal(At), Qt::LeftButton,
                 Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  SendSpontaneous(p, Ev);
}

// One notch of the wheel where the desktop delivers it: to the widget under the pointer.
void Wheel(QWidget* pBox, int nNotches) {
  const QPoint Mid(pBox->width() / 2, pBox->height() / 2);
  QWidget* p = pBox->childAt(Mid) ? pBox->childAt(Mid) : pBox;
  const QPointF At = p->mapFrom(pBox, QPointF(Mid));
  QWheelEvent Ev(At, p->mapToGlobal(At), QPoint(), QPoint(0, 120 * nNotches), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  SendSpontaneous(p, Ev);
}

// Turns the wheel over every visible combo, number and date box under pRoot, each unfocused,
// and expects its value and focus unchanged; answers how many it turned.
int WheelOverEveryBox(QWidget* pRoot) {
  std::vector<QWidget*> Boxes;
  for (QWidget* p : pRoot->findChildren<QWidget*>()) {
    const bool bBox = qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) ||
                      (qobject_cast<QLineEdit*>(p) && !qobject_cast<QComboBox*>(p->parentWidget()) &&
                       !qobject_cast<QAbstractSpinBox*>(p->parentWidget()));
    if (bBox && p->isVisibleTo(pRoot->window()) && p->isEnabled()) Boxes.push_back(p);
  }
  auto Value = [](QWidget* p) {
    if (auto* pCb = qobject_cast<QComboBox*>(p)) return QString::number(pCb->currentIndex()) + pCb->currentText();
    if (auto* pSp = qobject_cast<QAbstractSpinBox*>(p)) return pSp->text();
    return qobject_cast<QLineEdit*>(p)->text();
  };
  for (QWidget* p : Boxes) {
    SCOPED_TRACE(p->objectName().toStdString());
    if (QWidget* pFocus = QApplication::focusWidget()) pFocus->clearFocus();
    const QString sBefore = Value(p);
    for (int nNotches : {1, -1, -1}) {
      Wheel(p, nNotches);
      QApplication::processEvents();
    }
    EXPECT_EQ(Value(p).toStdString(), sBefore.toStdString());
    EXPECT_FALSE(p->hasFocus());
  }
  return static_cast<int>(Boxes.size());
}

// The dialogs as scripted, telling the test when one shows.
struct TWatchedDialogs : TScriptedDialogs {
  std::function<void()> OnShow;
  void ShowMessage(TZqDlgKind Kind, const std::string& sMsg) override {
    TScriptedDialogs::ShowMessage(Kind, sMsg);
    if (OnShow) OnShow();
  }
};

const QString REFUSAL_TIP = QStringLiteral("Alleen cijfers, hoogstens 9");

// Every text a tool tip showed: a tip may be gone again before a step ends, when the focus moves.
class TTipWatch : public QObject {
 public:
  TTipWatch() { qApp->installEventFilter(this); }
  ~TTipWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* p, QEvent* pEvent) override {
    const QEvent::Type T = pEvent->type();
    // A tip that shows already takes a new text in place: it then changes its size.
    if ((T == QEvent::Show || T == QEvent::Resize || T == QEvent::Move) &&
        (p->inherits("QTipLabel") || p->objectName() == QStringLiteral("ZqRefusalTip")))
      if (auto* pLabel = qobject_cast<QLabel*>(p)) m_Texts.push_back(pLabel->text());
    return false;
  }
  bool SawRefusal() const { return std::find(m_Texts.begin(), m_Texts.end(), REFUSAL_TIP) != m_Texts.end(); }
  void Clear() { m_Texts.clear(); }

 private:
  std::vector<QString> m_Texts;
};

class ScreensKeepInputTest : public TShownShellFixture<TWatchedDialogs> {
 protected:
  ScreensKeepInputTest() : TShownShellFixture(700) {}
  void SetUp() override {
    TShownShellFixture::SetUp();
    Tr().Dialogs.YesNoCancel = [this](const std::string& s) {
      m_Questions.push_back(s);
      return 0;  // do not save
    };
  }
  void BeforeWindow() override {
    // Allocated by the municipality: a change may be requested.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = FCATEGORIE, FORG_CODE = FCODE WHERE FID = %d", m_nProd));
  }
  void OpenClaimDetails() {
    Main().MenuButtonClick(Main().SbDeclare);
    TClaimsFrm& C = *m_pScreens->Claims();
    ASSERT_GE(C.Grid().RowCount(), 1);
    C.GrdDcMain->selectionModel()->setCurrentIndex(C.GrdDcMain->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    C.BtDcDetails->click();
  }
  struct TScreen {
    QWidget* pTab;
    std::function<void()> Open;
  };
  // Opens every screen of the window in turn, the sub-screens through their own ways in and out.
  std::vector<TScreen> EveryScreen() {
    return {
        {Main().TabProducten, [&] { Main().MenuButtonClick(Main().SbProjects); }},
        {Main().TabProductDetails, [&] { Tr().BtPrNewOrEditProjectClick(false); }},
        {Main().TabProducten, [&] { Tr().BtPrDtCloseClick(false); }},
        {Main().TabProductDetails,
         [&] {
           Tr().BtPrNewOrEditProjectClick(true);
           Tr().CbPrDtAction->setCurrentIndex(1);  // entered directly: every box of the form shows
         }},
        {Main().TabProducten, [&] { Tr().BtPrDtCloseClick(false); }},
        {Main().TabMessages, [&] { m_pScreens->BtPrMsgListClick(Main()); }},
        {Main().TabProducten, [&] { m_pScreens->BtMsBackClick(Main()); }},
        {Main().TabVerzoekWijziging, [&] { ASSERT_TRUE(BtPrVerzoekWijzigingClick(Main())); }},
        {Main().TabProducten, [&] { m_pScreens->ChangeRequest()->BtVwCancel->click(); }},
        {Main().TabUren, [&] { Main().MenuButtonClick(Main().SbHours); }},
        {Main().TabDeclare, [&] { Main().MenuButtonClick(Main().SbDeclare); }},
        {Main().TabDeclareDetails, [&] { OpenClaimDetails(); }},
        {Main().TabDeclare, [&] { m_pScreens->Claims()->Details().BtDdBack->click(); }},
        {Main().TabTowns, [&] { Main().MenuButtonClick(Main().SbTowns); }},
        {Main().TabClients, [&] { Main().MenuButtonClick(Main().SbClients); }},
        {Main().TabReport, [&] { Main().MenuButtonClick(Main().SbReport); }},
        {Main().TabSettings, [&] { Main().MenuButtonClick(Main().SbSettings); }},
    };
  }
  std::string Volume() { return m_Dm->DbGetStr(FormatUS("SELECT FVOLUME FROM PRODUCTEN WHERE FID = %d", m_nProd)); }

  std::vector<std::string> m_Questions;
};

TEST_F(ScreensKeepInputTest, ASubScreenIsLeftOnlyThroughItsOwnBackAndKeepsItsEditMeanwhile) {
  TScriptedModal Modal;  // any dialog is unexpected
  Main().SetMenuExpanded(true);
  const std::string sVolume = Volume();
  struct TCase {
    const char* sName;
    QWidget* pTab;
    std::function<void()> Open;    // opens the sub-screen and edits it
    std::function<bool()> Kept;    // the edit still shows
    std::function<void()> Back;    // the screen's own way out
  };
  TChangeRequestFrm& Vw = *m_pScreens->ChangeRequest();
  const TCase Cases[] = {
      {"trajectory details", Main().TabProductDetails,
       [&] {
         Main().MenuButtonClick(Main().SbProjects);
         Tr().BtPrNewOrEditProjectClick(false);
         Tr().EdPrDtVolume_TagIsDigits->setText(QStringLiteral("6"));
       },
       [&] { return Tr().EdPrDtVolume_TagIsDigits->text() == QStringLiteral("6"); },
       [&] { Tr().BtPrDtClose->click(); }},
      {"new trajectory", Main().TabProductDetails,
       [&] {
         Tr().BtPrNewOrEditProjectClick(true);
         Tr().EdPrDtRemarks->setPlainText(QStringLiteral("nieuw"));
       },
       [&] { return Tr().EdPrDtRemarks->toPlainText() == QStringLiteral("nieuw"); },
       [&] { Tr().BtPrDtClose->click(); }},
      {"message history", Main().TabMessages, [&] { m_pScreens->BtPrMsgListClick(Main()); }, [] { return true; },
       [&] { m_pScreens->BtMsBackClick(Main()); }},
      {"change request", Main().TabVerzoekWijziging,
       [&] {
         ASSERT_TRUE(BtPrVerzoekWijzigingClick(Main())) << (m_Dlg.Shown.empty() ? "" : m_Dlg.Shown.back().second);
         Vw.EdVwEinde->setText(QStringLiteral("31-12-2024"));
       },
       [&] { return Vw.EdVwEinde->text() == QStringLiteral("31-12-2024"); }, [&] { Vw.BtVwCancel->click(); }},
      {"claim details", Main().TabDeclareDetails, [&] { OpenClaimDetails(); }, [] { return true; },
       [&] { m_pScreens->Claims()->Details().BtDdBack->click(); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    C.Open();
    QApplication::processEvents();
    ASSERT_EQ(Main().TC->currentWidget(), C.pTab);
    ASSERT_FALSE(Main().Menu->isEnabled());
    for (const auto& [pBt, pLb] : Main().MenuEntries()) {
      SCOPED_TRACE(pLb->text().toStdString());
      ASSERT_TRUE(pLb->isVisibleTo(&Main()));
      // The label, the icon beside it (the button's own area) and the keys that press a button.
      for (QWidget* p : {static_cast<QWidget*>(pLb), static_cast<QWidget*>(pBt)})
        for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease})
          Mouse(p, Type);
      for (int nKey : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) Key(pBt, nKey);
      QApplication::processEvents();
      ASSERT_EQ(Main().TC->currentWidget(), C.pTab);
      ASSERT_TRUE(Main().isVisible());
      EXPECT_FALSE(Main().Menu->isEnabled());
      EXPECT_TRUE(C.Kept());
    }
    EXPECT_EQ(Modal.m_nShown, 0);
    EXPECT_TRUE(m_Dlg.Shown.empty()) << m_Dlg.Shown.front().second;
    EXPECT_EQ(Volume(), sVolume);

    C.Back();
    QApplication::processEvents();
    EXPECT_NE(Main().TC->currentWidget(), C.pTab);
    EXPECT_TRUE(Main().Menu->isEnabled());
    EXPECT_FALSE(Main().m_bBlurEffectMenu);
    EXPECT_EQ(Main().Menu->graphicsEffect(), nullptr);
  }
  // The edited trajectory asked before it closed; its volume was not stored.
  ASSERT_EQ(m_Questions.size(), 2u);
  EXPECT_EQ(m_Questions[0], "Er zijn wijzigingen gemaakt, wilt u deze opslaan?");
  EXPECT_EQ(Volume(), sVolume);

  // Back on a menu screen, the labels navigate again.
  Mouse(Main().LbMnClients, QEvent::MouseButtonPress);
  Mouse(Main().LbMnClients, QEvent::MouseButtonRelease);
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabClients);
  EXPECT_TRUE(Main().SbClients->isChecked());
}

// Every combo, number and date box of every screen, unfocused: the wheel over it changes no
// value and gives it no focus. The boxes are found in each screen's widgets, so a new one is covered.
TEST_F(ScreensKeepInputTest, TheWheelOverAnUnfocusedBoxOfAnyScreenChangesNothing) {
  TScriptedModal Modal;
  const std::vector<TScreen> Screens = EveryScreen();
  std::set<QWidget*> Seen;
  int nBoxes = 0;
  for (const TScreen& S : Screens) {
    const std::string sTab = S.pTab->objectName().toStdString();
    SCOPED_TRACE(sTab);
    S.Open();
    QApplication::processEvents();
    ASSERT_EQ(Main().TC->currentWidget(), S.pTab);
    Seen.insert(S.pTab);
    nBoxes += WheelOverEveryBox(S.pTab);
  }
  // The dialogs too, as they open from the screens.
  Modal.Then([&](QDialog& Dlg) {
    Dlg.show();
    Dlg.activateWindow();
    QApplication::processEvents();
    const int n = WheelOverEveryBox(&Dlg);
    EXPECT_GE(n, 5) << "the tariff dialog";
    nBoxes += n;
    Dlg.hide();
    return static_cast<int>(QDialog::Rejected);
  });
  int32_t nNew = 0;
  m_pScreens->ContractDialog()->EditContract(nNew, m_nDebtor, -1, 0, "", 0, 0, 0, 2147483647);
  EXPECT_EQ(Modal.Pending(), 0u);
  // Every page of the window was visited.
  for (int i = 0; i < Main().TC->count(); ++i)
    EXPECT_TRUE(Seen.count(Main().TC->widget(i))) << Main().TC->widget(i)->objectName().toStdString();
  EXPECT_GT(nBoxes, 40);
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// A digit field refuses a key or a paste with a tip beside it; a text the screen sets itself
// (the "n.v.t." of a new trajectory's allocation number) is no refusal of the user's.
TEST_F(ScreensKeepInputTest, NoScreenOpensWithARefusalTip) {
  TScriptedModal Modal;
  TTipWatch Tips;
  for (const TScreen& S : EveryScreen()) {
    SCOPED_TRACE(S.pTab->objectName().toStdString());
    Tips.Clear();
    S.Open();
    QApplication::processEvents();
    ASSERT_EQ(Main().TC->currentWidget(), S.pTab);
    EXPECT_FALSE(Tips.SawRefusal());
  }
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

TEST_F(ScreensKeepInputTest, TheClientsBsnAndTheNumberFieldsRefuseWithTheTip) {
  TScriptedModal Modal;
  TTipWatch Tips;
  TClientsFrm& Cl = *m_pScreens->Clients();
  struct TField {
    const char* sName;
    std::function<QLineEdit*()> Open;
  };
  const TField Fields[] = {
      {"BSN of a new client",
       [&] {
         Main().MenuButtonClick(Main().SbClients);
         Cl.BtClNew->click();
         return Cl.EdClBSN;
       }},
      {"house number", [&] { return Cl.EdClHuisNr; }},
      {"decision number",
       [&] {
         Cl.BtClCancelClick();
         Main().MenuButtonClick(Main().SbProjects);
         Tr().BtPrNewOrEditProjectClick(true);
         Tr().CbPrDtAction->setCurrentIndex(1);  // entered directly: the decision shows
         return Tr().EdPrDtBeschikNr;
       }},
  };
  auto Key = [](QLineEdit* p, const QString& s, Qt::KeyboardModifiers Mods = Qt::NoModifier, int nKey = 0) {
    for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent Ev(Type, nKey ? nKey : Qt::Key_unknown, Mods, s);
      QApplication::sendEvent(p, &Ev);
    }
  };
  for (const TField& F : Fields) {
    SCOPED_TRACE(F.sName);
    QLineEdit* p = F.Open();
    QApplication::processEvents();
    ASSERT_TRUE(p->isVisibleTo(&Main()));
    ASSERT_TRUE(p->isEnabled());
    p->setFocus();
    p->clear();
    const std::pair<const char*, std::function<void()>> Inputs[] = {
        {"a letter", [&] { Key(p, QStringLiteral("x")); }},
        {"a tenth digit",
         [&] {
           p->setText(QStringLiteral("123456789"));
           Key(p, QStringLiteral("0"));
         }},
        {"Ctrl+V of a letter",
         [&] {
           p->clear();
           QGuiApplication::clipboard()->setText(QStringLiteral("12a"));
           Key(p, QString(), Qt::ControlModifier, Qt::Key_V);
         }},
    };
    for (const auto& [sWhat, Do] : Inputs) {
      SCOPED_TRACE(sWhat);
      QToolTip::showText(QPoint(0, 0), QStringLiteral("-"));  // the tip of the step before
      Tips.Clear();
      Do();
      EXPECT_TRUE(Tips.SawRefusal());
      EXPECT_TRUE(p->text().isEmpty() || p->text() == QStringLiteral("123456789")) << p->text().toStdString();
    }
  }
  Tr().BtPrDtCloseClick(false);
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// A refused key shows its tip; the user's next click still reaches the field below, and the
// keys typed after it land there, not in the refused field.
TEST_F(ScreensKeepInputTest, AfterARefusalTipTheNextClickAndKeysReachTheirField) {
  TScriptedModal Modal;
  TTipWatch Tips;
  TClientsFrm& Cl = *m_pScreens->Clients();
  TDebtorsFrm& Gm = *m_pScreens->Debtors();
  struct TCase {
    const char* sName;
    std::function<void()> Open;
    QLineEdit *pRefusing, *pNext;
    QString sTyped, sNext, sKept;
  };
  const TCase Cases[] = {
      {"a client's BSN, then the client number",
       [&] {
         Main().MenuButtonClick(Main().SbClients);
         Cl.BtClNew->click();
       },
       Cl.EdClBSN, Cl.EdClDebNbr, QStringLiteral("99999001x"), QStringLiteral("7"), QStringLiteral("99999001")},
      {"a debtor's house number, then the e-mail address",
       [&] {
         Cl.BtClCancelClick();
         Main().MenuButtonClick(Main().SbTowns);
         Gm.BtGmNew->click();
       },
       Gm.EdGmHuisNr, Gm.EdGmEmail, QStringLiteral("16a"), QStringLiteral("info@zorg.nl"), QStringLiteral("16")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    C.Open();
    QApplication::processEvents();
    ASSERT_TRUE(C.pRefusing->isVisibleTo(&Main()) && C.pRefusing->isEnabled());
    ASSERT_TRUE(C.pNext->isVisibleTo(&Main()) && C.pNext->isEnabled());
    // Both fields in sight of the form that scrolls, the next one empty.
    for (QWidget* p = C.pNext->parentWidget(); p != nullptr; p = p->parentWidget())
      if (auto* pForm = qobject_cast<QScrollArea*>(p)) {
        pForm->ensureWidgetVisible(C.pRefusing, 0, 0);
        pForm->ensureWidgetVisible(C.pNext, 0, 0);
      }
    QApplication::processEvents();
    C.pNext->clear();
    ClickAt(C.pRefusing);
    ASSERT_TRUE(C.pRefusing->hasFocus());
    Tips.Clear();
    TypeText(C.sTyped);
    ASSERT_TRUE(Tips.SawRefusal());
    // The tip lies over neither the field it refused for nor the next.
    for (QWidget* p : QApplication::allWidgets())
      if (auto* pTip = qobject_cast<QLabel*>(p); pTip && pTip->isVisible() && pTip->text() == REFUSAL_TIP) {
        const QRect Tip(pTip->mapToGlobal(QPoint(0, 0)), pTip->size());
        for (QLineEdit* pField : {C.pRefusing, C.pNext})
          EXPECT_FALSE(Tip.intersects(QRect(pField->mapToGlobal(QPoint(0, 0)), pField->size())))
              << pField->objectName().toStdString();
      }
    ClickAt(C.pNext);
    EXPECT_TRUE(C.pNext->hasFocus());
    TypeText(C.sNext);
    EXPECT_EQ(C.pNext->text().toStdString(), C.sNext.toStdString());
    EXPECT_EQ(C.pRefusing->text().toStdString(), C.sKept.toStdString());
  }
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// In a form that scrolls the wheel scrolls the form, also over a box the user has just chosen
// and that still has the focus; the box keeps its value.
TEST_F(ScreensKeepInputTest, TheWheelInAScrollingFormScrollsItOverAFocusedBoxToo) {
  TScriptedModal Modal;
  m_pMain->resize(1366, 600);
  Main().MenuButtonClick(Main().SbProjects);
  Tr().BtPrNewOrEditProjectClick(true);
  Tr().CbPrDtAction->setCurrentIndex(1);  // entered directly: every box of the form shows
  QApplication::processEvents();
  QComboBox* pChosen = Main().CbPrDtVerwijzerType;
  QScrollArea* pForm = nullptr;
  for (QWidget* p = pChosen->parentWidget(); p != nullptr && pForm == nullptr; p = p->parentWidget())
    pForm = qobject_cast<QScrollArea*>(p);
  ASSERT_NE(pForm, nullptr);
  QScrollBar* pBar = pForm->verticalScrollBar();
  ASSERT_GT(pBar->maximum(), 0);
  std::vector<QWidget*> Boxes{pChosen};
  for (QWidget* p : pForm->widget()->findChildren<QWidget*>())
    if ((qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p)) && p != pChosen &&
        p->isVisibleTo(&Main()) && p->isEnabled())
      Boxes.push_back(p);
  auto Value = [](QWidget* p) {
    if (auto* pCb = qobject_cast<QComboBox*>(p)) return pCb->currentText();
    return qobject_cast<QAbstractSpinBox*>(p)->text();
  };
  const int nGemeente = pChosen->findText(QStringLiteral("Gemeente"));
  ASSERT_GE(nGemeente, 0);
  for (QWidget* pBox : Boxes) {
    SCOPED_TRACE(pBox->objectName().toStdString());
    pForm->ensureWidgetVisible(pBox);
    pBox->setFocus(Qt::MouseFocusReason);
    if (pBox == pChosen) pChosen->setCurrentIndex(nGemeente);
    QApplication::processEvents();
    ASSERT_TRUE(pBox->hasFocus());
    const QString sBefore = Value(pBox);
    const int nBefore = pBar->value();
    const int nNotch = nBefore < pBar->maximum() ? -1 : 1;  // towards where the form has room
    Wheel(pBox, nNotch);
    QApplication::processEvents();
    EXPECT_EQ(Value(pBox).toStdString(), sBefore.toStdString());
    EXPECT_NE(pBar->value(), nBefore);
  }
  EXPECT_EQ(pChosen->currentIndex(), nGemeente);
  Tr().BtPrDtCloseClick(false);
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// The menu marks the screen shown from the start on, whichever way it was reached.
TEST_F(ScreensKeepInputTest, TheMenuMarksTheScreenShown) {
  TScriptedModal Modal;
  auto Marked = [&] {
    std::vector<QWidget*> v;
    for (const auto& [pBt, pLb] : Main().MenuEntries())
      if (pBt->isChecked()) v.push_back(pBt);
    return v;
  };
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabProducten);
  EXPECT_EQ(Marked(), std::vector<QWidget*>{Main().SbProjects});
  Main().SbReport->click();
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabReport);
  EXPECT_EQ(Marked(), std::vector<QWidget*>{Main().SbReport});
  Mouse(Main().LbMnProjects, QEvent::MouseButtonPress);
  Mouse(Main().LbMnProjects, QEvent::MouseButtonRelease);
  Tr().BtPrNewOrEditProjectClick(false);
  Tr().BtPrDtCloseClick(false);
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabProducten);
  EXPECT_EQ(Marked(), std::vector<QWidget*>{Main().SbProjects});
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// What acts on a selected row is not offered without one: the trajectory buttons on an empty
// list, and a new debtor's form is no debtor of the list.
TEST_F(ScreensKeepInputTest, ARowsButtonsAndMarkNeedTheirRow) {
  TScriptedModal Modal;
  Main().MenuButtonClick(Main().SbProjects);
  const std::vector<QPushButton*> RowButtons{Tr().BtPrEditProject, Tr().BtPrStartStop, Tr().BtPrToggleArchive,
                                             Tr().BtPrVerzoekWijziging, Tr().BtPrOpenSamen1Plan};
  for (const bool bEmpty : {true, false}) {
    SCOPED_TRACE(bEmpty ? "no archived trajectories" : "the trajectories");
    Tr().ChkPrArchiveFilter->setChecked(bEmpty);
    QApplication::processEvents();
    ASSERT_EQ(Main().GrdPrMain->RowCount() == 0, bEmpty);
    for (QPushButton* p : RowButtons) EXPECT_EQ(p->isEnabled(), !bEmpty) << p->objectName().toStdString();
    EXPECT_TRUE(Tr().BtPrNewProject->isEnabled());
  }

  TDebtorsFrm& Gm = *m_pScreens->Debtors();
  Main().MenuButtonClick(Main().SbTowns);
  const int nShown = Main().ListGemeenten->currentRow();
  ASSERT_GE(nShown, 0);
  const QString sShown = Gm.EdGmGemeenteNaam->text();
  Gm.BtGmNew->click();
  EXPECT_EQ(Main().ListGemeenten->currentRow(), -1);
  EXPECT_TRUE(Main().ListGemeenten->selectedItems().isEmpty());
  EXPECT_TRUE(Gm.EdGmGemeenteNaam->text().isEmpty());
  Gm.BtGmCancel->click();  // back to the debtor shown before
  EXPECT_EQ(Main().ListGemeenten->currentRow(), nShown);
  EXPECT_EQ(Gm.EdGmGemeenteNaam->text().toStdString(), sShown.toStdString());
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// Leaving the settings while they hold a value they refuse: the error shows over the settings,
// which stay, with the user's edit and their own menu button marked.
TEST_F(ScreensKeepInputTest, SettingsThatMayNotBeLeftStayWithTheirOwnButtonMarked) {
  TScriptedModal Modal;
  Main().SetMenuExpanded(true);
  Main().SbSettings->click();
  ASSERT_EQ(Main().TC->currentWidget(), Main().TabSettings);
  TFrmSettings& St = *m_pScreens->Settings();
  St.EdStMijnBTW->setText(QStringLiteral("NL001234567B019"));
  std::vector<QWidget*> Behind;
  // The menu buttons marked while the refusal is open.
  std::vector<QWidget*> Marked;
  m_Dlg.OnShow = [&] {
    Behind.push_back(Main().TC->currentWidget());
    for (const auto& [pEntry, pLabel] : Main().MenuEntries())
      if (pEntry->isChecked()) Marked.push_back(pEntry);
  };
  for (const auto& [pBt, pLb] : Main().MenuEntries()) {
    if (pBt == Main().SbSettings || pBt == Main().SbShutdown || pBt == Main().SbReceiveMsgs) continue;
    for (const bool bLabel : {false, true}) {
      SCOPED_TRACE(pLb->text().toStdString() + (bLabel ? ", its label" : ""));
      m_Dlg.Shown.clear();
      Behind.clear();
      Marked.clear();
      if (bLabel) {
        Mouse(pLb, QEvent::MouseButtonPress);
        Mouse(pLb, QEvent::MouseButtonRelease);
      } else {
        pBt->click();
      }
      QApplication::processEvents();
      ASSERT_EQ(m_Dlg.Shown.size(), 1u);
      EXPECT_EQ(m_Dlg.Shown[0].second.rfind("Ongeldig BTW nummer!", 0), 0u) << m_Dlg.Shown[0].second;
      EXPECT_EQ(Behind, std::vector<QWidget*>{Main().TabSettings});
      EXPECT_EQ(Marked, std::vector<QWidget*>{Main().SbSettings});
      EXPECT_EQ(Main().TC->currentWidget(), Main().TabSettings);
      EXPECT_TRUE(Main().SbSettings->isChecked());
      EXPECT_FALSE(pBt->isChecked());
      EXPECT_EQ(St.EdStMijnBTW->text(), QStringLiteral("NL001234567B019"));
    }
  }
  // Their own menu entry leaves nothing: no check and no error, the edit stays.
  QLabel* pOwnLabel = nullptr;
  for (const auto& [pBt, pLb] : Main().MenuEntries())
    if (pBt == Main().SbSettings) pOwnLabel = pLb;
  ASSERT_NE(pOwnLabel, nullptr);
  for (const bool bLabel : {false, true}) {
    SCOPED_TRACE(bLabel ? "their own label" : "their own button");
    m_Dlg.Shown.clear();
    if (bLabel) {
      Mouse(pOwnLabel, QEvent::MouseButtonPress);
      Mouse(pOwnLabel, QEvent::MouseButtonRelease);
    } else {
      Main().SbSettings->click();
    }
    QApplication::processEvents();
    EXPECT_TRUE(m_Dlg.Shown.empty()) << m_Dlg.Shown.front().second;
    EXPECT_EQ(Main().TC->currentWidget(), Main().TabSettings);
    EXPECT_TRUE(Main().SbSettings->isChecked());
    EXPECT_EQ(St.EdStMijnBTW->text(), QStringLiteral("NL001234567B019"));
  }
  // Mended, the settings may be left.
  m_Dlg.OnShow = nullptr;
  St.EdStMijnBTW->clear();
  St.BtStCancelClick();
  Main().SbHours->click();
  EXPECT_EQ(Main().TC->currentWidget(), Main().TabUren);
  EXPECT_TRUE(Main().SbHours->isChecked());
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

}  // namespace
