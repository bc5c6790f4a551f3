// Every tab and dialog of the main window on a 1366x768 laptop screen: the window fits,
// no visible text is cut off and no field is squeezed below its height. A screenshot of
// each tab lands in the build folder (screenshots/).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>

#include "care/ui/ChangeRequestFrm.h"
#include "care/ui/ClientsDebtorsClientFrm.h"
#include "care/ui/ClientsDebtorsDebtorFrm.h"
#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TariffsPdFrm.h"
#include "care/ui/TrajectoriesFrm.h"
#include "claims/ui/ClaimDetailsFrm.h"
#include "claims/ui/ClaimsFrm.h"
#include "components/ZqFormat.h"
#include "shell/ZqStringGrid.h"
#include "shell/InputQueryFrm.h"
#include "shell/ListSelectFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"
#include "shell/SettingsFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "shell/ZQFmxUtils.h"
#include "support/CareFixture.h"

namespace {

constexpr int SCREEN_W = 1366, SCREEN_H = 768;
// A panel or task bar takes some of the height.
constexpr int WORK_H = SCREEN_H - 40;

QString Where(const QWidget* p) {
  QString s = p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
  if (const QWidget* pParent = p->parentWidget(); pParent && !pParent->objectName().isEmpty())
    s += QStringLiteral(" in ") + pParent->objectName();
  return s;
}

int TextWidth(const QFontMetrics& Fm, QString s) {
  s.remove(QLatin1Char('&'));
  int n = 0;
  for (const QString& sLine : s.split(QRegularExpression(QStringLiteral("[\r\n]"))))
    n = std::max(n, Fm.horizontalAdvance(sLine));
  return n;
}

// The width a line edit draws its text or hint in: the style's contents rect less the text
// margins and two pixels each side.
int LineEditTextWidth(const QLineEdit* p) {
  QStyleOptionFrame Opt;
  Opt.initFrom(p);
  Opt.lineWidth = p->hasFrame() ? p->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &Opt, p) : 0;
  Opt.midLineWidth = 0;
  Opt.state |= QStyle::State_Sunken;
  return p->style()->subElementRect(QStyle::SE_LineEditContents, &Opt, p).marginsRemoved(p->textMargins()).width() -
         2 * 2;
}

// The width a combo box draws its chosen item in.
int ComboTextWidth(const QComboBox* p) {
  QStyleOptionComboBox Opt;
  Opt.initFrom(p);
  Opt.editable = p->isEditable();
  Opt.frame = p->hasFrame();
  return p->style()->subControlRect(QStyle::CC_ComboBox, &Opt, QStyle::SC_ComboBoxEditField, p).width() - 2;
}

// What a field shows of its text, when not all of it: "" when whole.
std::string CutText(const QWidget* p) {
  if (const auto* pEdit = qobject_cast<const QLineEdit*>(p)) {
    const int nNeed =
        TextWidth(pEdit->fontMetrics(), pEdit->text()) + 1 + std::max(0, -pEdit->fontMetrics().minRightBearing());
    if (nNeed <= LineEditTextWidth(pEdit)) return "";
    return Format("\"%s\" needs %d, has %d", pEdit->text().toStdString(), nNeed, LineEditTextWidth(pEdit));
  }
  const auto* pCb = qobject_cast<const QComboBox*>(p);
  const int nNeed = TextWidth(pCb->fontMetrics(), pCb->currentText());
  if (nNeed <= ComboTextWidth(pCb)) return "";
  return Format("\"%s\" needs %d, has %d", pCb->currentText().toStdString(), nNeed, ComboTextWidth(pCb));
}

// A category or product code shown with its name: the code leads, and a name of up to 150
// characters may be cut after it.
bool CodeListEntry(const QWidget* p) {
  static const QRegularExpression Re(QStringLiteral("Categorie|Code"));
  const auto* pEdit = qobject_cast<const QLineEdit*>(p);
  return (qobject_cast<const QComboBox*>(p) || (pEdit && pEdit->isReadOnly())) && Re.match(p->objectName()).hasMatch();
}

// The faults of the visible widgets under pRoot, one line each.
std::vector<std::string> LayoutFaults(QWidget* pRoot) {
  std::vector<std::string> Faults;
  auto Fault = [&](const QWidget* p, const QString& sWhat) {
    Faults.push_back((Where(p) + QStringLiteral(": ") + sWhat).toStdString());
  };
  auto Shown = [pRoot](const QWidget* p) { return p->isVisibleTo(pRoot) && p->width() > 0; };
  for (QLabel* p : pRoot->findChildren<QLabel*>()) {
    if (!Shown(p) || p->text().isEmpty() || p->wordWrap() || !p->pixmap().isNull()) continue;
    if (Qt::mightBeRichText(p->text()) && p->textFormat() != Qt::PlainText) continue;
    const int nNeed = TextWidth(p->fontMetrics(), p->text()) + 2 * p->margin() + std::max(0, p->indent());
    if (nNeed > p->contentsRect().width()) Fault(p, Format("\"%s\" needs %d, has %d", p->text().toStdString(), nNeed,
                                                             p->contentsRect().width())
                                                          .c_str());
  }
  for (QAbstractButton* p : pRoot->findChildren<QAbstractButton*>()) {
    if (!Shown(p) || p->text().isEmpty()) continue;
    const bool bBox = qobject_cast<QCheckBox*>(p) || qobject_cast<QRadioButton*>(p);
    const int nNeed = bBox ? p->sizeHint().width() : TextWidth(p->fontMetrics(), p->text()) + 6;
    if (nNeed > p->width())
      Fault(p, QStringLiteral("\"%1\" needs %2, has %3").arg(p->text()).arg(nNeed).arg(p->width()));
    if (p->height() < p->minimumSizeHint().height())
      Fault(p, QStringLiteral("height %1 below %2").arg(p->height()).arg(p->minimumSizeHint().height()));
  }
  for (QLineEdit* p : pRoot->findChildren<QLineEdit*>()) {
    if (!Shown(p) || qobject_cast<QComboBox*>(p->parentWidget()) || qobject_cast<QAbstractSpinBox*>(p->parentWidget()))
      continue;
    if (p->height() < p->minimumSizeHint().height())
      Fault(p, QStringLiteral("height %1 below %2").arg(p->height()).arg(p->minimumSizeHint().height()));
    // A text wider than the field scrolls ("01-01-2026" shows as "1-01-2026"); a hint is cut
    // ("alleen c..."). The cursor takes a pixel beside the text.
    const int nHas = LineEditTextWidth(p);
    const int nBearing = std::max(0, -p->fontMetrics().minRightBearing());
    const int nNeed = TextWidth(p->fontMetrics(), p->text()) + 1 + nBearing;
    if (p->echoMode() == QLineEdit::Normal && !p->text().isEmpty() && nNeed > nHas && !CodeListEntry(p))
      Fault(p, QStringLiteral("\"%1\" needs %2, has %3").arg(p->text()).arg(nNeed).arg(nHas));
    const QString sHint = p->placeholderText();
    if (p->text().isEmpty() && !sHint.isEmpty() && p->fontMetrics().elidedText(sHint, Qt::ElideRight, nHas) != sHint)
      Fault(p, QStringLiteral("hint \"%1\" needs %2, has %3")
                   .arg(sHint)
                   .arg(p->fontMetrics().horizontalAdvance(sHint))
                   .arg(nHas));
  }
  for (QAbstractSpinBox* p : pRoot->findChildren<QAbstractSpinBox*>()) {
    if (!Shown(p)) continue;
    if (p->height() < p->minimumSizeHint().height())
      Fault(p, QStringLiteral("height %1 below %2").arg(p->height()).arg(p->minimumSizeHint().height()));
    // An amount shows whole: "62,00" cut at its left reads as another amount.
    const QLineEdit* pEdit = p->findChild<QLineEdit*>();
    const int nNeed = pEdit ? TextWidth(pEdit->fontMetrics(), p->text()) + 4 : 0;
    if (pEdit && nNeed > pEdit->width())
      Fault(p, QStringLiteral("\"%1\" needs %2, has %3").arg(p->text()).arg(nNeed).arg(pEdit->width()));
  }
  for (QComboBox* p : pRoot->findChildren<QComboBox*>()) {
    if (!Shown(p)) continue;
    if (p->height() < p->minimumSizeHint().height())
      Fault(p, QStringLiteral("height %1 below %2").arg(p->height()).arg(p->minimumSizeHint().height()));
    // The chosen item shows whole ("Automatisch declaratie-berichten uitw" is no method).
    const int nHas = ComboTextWidth(p);
    const int nNeed = TextWidth(p->fontMetrics(), p->currentText());
    if (!p->currentText().isEmpty() && nNeed > nHas && !CodeListEntry(p))
      Fault(p, QStringLiteral("\"%1\" needs %2, has %3").arg(p->currentText()).arg(nNeed).arg(nHas));
  }
  for (QTableView* p : pRoot->findChildren<QTableView*>()) {
    if (!Shown(p) || p->model() == nullptr) continue;
    QHeaderView* pHdr = p->horizontalHeader();
    for (int c = 0; c < p->model()->columnCount(); ++c) {
      if (p->isColumnHidden(c)) continue;
      const QString sHdr = p->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      const int nNeed = TextWidth(pHdr->fontMetrics(), sHdr) + 8;
      if (pHdr->isVisible() && nNeed > pHdr->sectionSize(c))
        Fault(p, QStringLiteral("header \"%1\" needs %2, has %3").arg(sHdr).arg(nNeed).arg(pHdr->sectionSize(c)));
      // The column that takes the rest of the width may elide a long text.
      auto* pGrd = qobject_cast<TZqStringGrid*>(p);
      if (pGrd && c < pGrd->Data().ColumnCount() && pGrd->Data().Column(c).nTag == 1) continue;
      for (int r = 0; r < std::min(p->model()->rowCount(), 20); ++r) {
        const QString sCell = p->model()->index(r, c).data(Qt::DisplayRole).toString();
        const int nCell = TextWidth(p->fontMetrics(), sCell) + 6;
        if (!sCell.isEmpty() && nCell > p->columnWidth(c))
          Fault(p, QStringLiteral("cell \"%1\" needs %2, has %3").arg(sCell).arg(nCell).arg(p->columnWidth(c)));
      }
    }
  }
  return Faults;
}

// The whole widget shows: no ancestor (a scroll area's viewport, the window) cuts it off.
bool InSight(const QWidget* p, const QWidget* pRoot) {
  if (!p->isVisibleTo(pRoot) || p->width() <= 0 || p->height() <= 0) return false;
  const QRect Full(p->mapTo(pRoot, QPoint(0, 0)), p->size());
  QRect r = Full & pRoot->rect();
  for (const QWidget* a = p->parentWidget(); a != nullptr && a != pRoot; a = a->parentWidget())
    r &= QRect(a->mapTo(pRoot, QPoint(0, 0)), a->size());
  return r == Full;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

void SaveShot(QWidget& W, const QString& sName) {
  const QString sDir = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(sDir);
  W.grab().save(sDir + QLatin1Char('/') + sName + QStringLiteral(".png"));
}

class MainWindowLayoutTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    TestApp();
    SeedProductCodes();  // the settings screen may then be left
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FNAAMGEBRUIK = 1, FGEBOORTEDATUM = %d "
                             "WHERE FBSN > 0",
                             EncodeDate(1980, 1, 1)));
    // The longest declare method shows on the debtor screen.
    m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FNAAM = 'Gemeente Amsterdam', FDECLARE_TYPE = 1 WHERE FCODE = 363");
    m_Dm->Login.m_bAllowWrite = true;
    // Youth care: its categories and codes have the longer names.
    m_nProd = AddTrajectory({.nFin = 1, .nCat = 45, .sCode = "45A01"});
    LinkTariff(m_nProd, AddTariff(4, 6000, 0, 2147483647, 45, "45A01", 0, 1));
    // Hours to claim: the claims screen and its details have a row; allocated, so a change may be requested.
    AddActivePeriod(m_nProd);
    m_nDc = AddClaimRow();
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FFIN = 1 WHERE FID = %d", m_nDc));
    AddHours(m_nProd, m_nDc, 2.5, 4);
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = FCATEGORIE, FORG_CODE = FCODE WHERE FID = %d", m_nProd));
  }
  int32_t m_nProd = 0;
};

TEST_F(MainWindowLayoutTest, EveryTabAndDialogFitsALaptopScreen) {
  TShellDataAdapter Data(*m_Dm);
  TScriptedDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  TFrmMain Main(Data, Dialogs, &Screens, false);
  Main.m_Sleep = [](int) {};
  Main.m_WorkArea = [] { return TZqRect{0, 0, SCREEN_W, WORK_H}; };
  Main.FormCreate();
  Main.show();
  Main.setWindowState(Qt::WindowNoState);  // the first start maximises on this screen
  Main.setGeometry(0, 0, SCREEN_W, WORK_H - 30);  // the title bar takes the rest
  QApplication::processEvents();
  const QSize Min = Main.minimumSizeHint().expandedTo(Main.minimumSize());
  EXPECT_LE(Min.width(), SCREEN_W);
  EXPECT_LE(Min.height(), WORK_H - 30);
  EXPECT_EQ(Main.size(), QSize(SCREEN_W, WORK_H - 30));

  struct TTabCase {
    QWidget* pTab;
    std::function<void()> Open;
  };
  TTrajectoriesFrm& Tr = *Screens.Trajectories();
  const TTabCase Tabs[] = {
      {Main.TabProducten, [&] { Main.MenuButtonClick(Main.SbProjects); }},
      {Main.TabProductDetails, [&] { Tr.BtPrNewOrEditProjectClick(false); }},
      {Main.TabProducten, [&] { Tr.BtPrDtCloseClick(false); }},
      // A new trajectory entered directly: the Beschikking, Toewijzing and start boxes side by side.
      {Main.TabProductDetails,
       [&] {
         Tr.BtPrNewOrEditProjectClick(true);
         Tr.CbPrDtAction->setCurrentIndex(1);
         for (QLineEdit* p : {Tr.EdPrDtBeschikIngangsdatum, Tr.EdPrDtTwsDatum, Tr.EdPrDtTwsIngangsdatum})
           p->setText(QStringLiteral("01-01-2026"));
         ASSERT_TRUE(Tr.GrpPrDtBeschikking->isVisibleTo(&Main));
         ASSERT_TRUE(Tr.GrpPrDtStartStop->isVisibleTo(&Main));
       }},
      {Main.TabProducten, [&] { Tr.BtPrDtCloseClick(false); }},
      {Main.TabMessages, [&] { Screens.BtPrMsgListClick(Main); }},
      {Main.TabProducten, [&] { Screens.BtMsBackClick(Main); }},
      {Main.TabVerzoekWijziging, [&] { ASSERT_TRUE(BtPrVerzoekWijzigingClick(Main)); }},
      {Main.TabProducten, [&] { Screens.ChangeRequest()->BtVwCancel->click(); }},
      {Main.TabUren, [&] { Main.MenuButtonClick(Main.SbHours); }},
      {Main.TabDeclare,
       [&] {
         Main.MenuButtonClick(Main.SbDeclare);
         // The longest state of the Status column: a delivery stopped before its answer was stored.
         TClaimsFrm& Dc = *Screens.Claims();
         ASSERT_EQ(Dc.Grid().RowCount(), 1);
         Dc.Grid().Row(0).Cells[ColDcState_LKPVAL] = DeclareTexts::kMaybeSentState;
         Dc.GrdDcMain->viewport()->update();
         Dc.GrdDcMain->selectionModel()->setCurrentIndex(Dc.GrdDcMain->model()->index(0, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
       }},
      {Main.TabDeclareDetails, [&] { Screens.Claims()->BtDcDetails->click(); }},
      {Main.TabDeclare, [&] { Screens.Claims()->Details().BtDdBack->click(); }},
      {Main.TabTowns, [&] { Main.MenuButtonClick(Main.SbTowns); }},
      {Main.TabClients, [&] { Main.MenuButtonClick(Main.SbClients); }},
      {Main.TabReport, [&] { Main.MenuButtonClick(Main.SbReport); }},
      {Main.TabSettings, [&] { Main.MenuButtonClick(Main.SbSettings); }},
  };
  for (const TTabCase& C : Tabs) {
    C.Open();
    QApplication::processEvents();
    ASSERT_EQ(Main.TC->currentWidget(), C.pTab) << C.pTab->objectName().toStdString();
    SaveShot(Main, C.pTab->objectName());
    EXPECT_EQ(Joined(LayoutFaults(&Main)), "") << C.pTab->objectName().toStdString();
    for (bool bExpanded : {true, false}) {
      Main.SetMenuExpanded(bExpanded);
      QApplication::processEvents();
      EXPECT_EQ(Joined(LayoutFaults(Main.Menu)), "");
      // The tab too: the screen's fields keep their texts and hints beside the open menu.
      EXPECT_EQ(Joined(LayoutFaults(C.pTab)), "")
          << C.pTab->objectName().toStdString() << (bExpanded ? ", menu open" : "");
      // The screen keeps its width beside the menu's labels: nothing to scroll sideways.
      for (QScrollArea* p : C.pTab->findChildren<QScrollArea*>())
        EXPECT_FALSE(p->horizontalScrollBar()->isVisible())
            << Where(p).toStdString() << " on " << C.pTab->objectName().toStdString() << (bExpanded ? ", menu open" : "");
    }
  }

  // A category or code with its name shows whole where one line holds it: the hours panel, the
  // change request's editors on an allocation's row (fixed) and on a new row, the claim details.
  const QString sCat = QStringLiteral("45 Jeugdhulp ambulant"), sCode = QStringLiteral("45A01 Jeugdhulp ambulant");
  Main.SetMenuExpanded(true);
  Main.MenuButtonClick(Main.SbHours);
  QApplication::processEvents();
  {
    auto* pEdit = Main.TabUren->findChild<QLineEdit*>(QStringLiteral("EdUrCategorieEnCode"));
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(pEdit->text(), sCode);
    EXPECT_EQ(CutText(pEdit), "");
    QStringList Labels;
    for (QLabel* p : Main.TabUren->findChildren<QLabel*>()) Labels << p->text();
    EXPECT_TRUE(Labels.contains(QStringLiteral("Cliënt"))) << Labels.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(Labels.contains(QStringLiteral("Client")));
  }
  Main.MenuButtonClick(Main.SbProjects);
  ASSERT_TRUE(BtPrVerzoekWijzigingClick(Main));
  QApplication::processEvents();
  TChangeRequestFrm& Vw = *Screens.ChangeRequest();
  ASSERT_GE(Vw.GrdVwProds->RowCount(), 1);
  EXPECT_FALSE(Vw.CbVwCode->isEnabled());  // an allocation keeps its code
  EXPECT_EQ(Vw.CbVwCategorie->currentText(), sCat);
  EXPECT_EQ(Vw.CbVwCode->currentText(), sCode);
  for (QWidget* p : {static_cast<QWidget*>(Vw.CbVwCategorie), static_cast<QWidget*>(Vw.CbVwCode)})
    EXPECT_EQ(CutText(p), "") << Where(p).toStdString() << " on the allocation's row";
  Vw.BtVwAdd->click();
  QApplication::processEvents();
  ASSERT_TRUE(Vw.CbVwCategorie->isEnabled());
  // Every category a new row may take shows whole, "32 (2015) Zonder verblijf: ..." too.
  ASSERT_GT(Vw.CbVwCategorie->count(), 10);
  for (int i = 0; i < Vw.CbVwCategorie->count(); ++i) {
    Vw.CbVwCategorie->setCurrentIndex(i);
    EXPECT_EQ(CutText(Vw.CbVwCategorie), "") << "category " << i;
  }
  ASSERT_TRUE(ComboSelectByTagString(Vw.CbVwCategorie, "45"));
  Vw.CbVwCategorieChange();
  ASSERT_TRUE(ComboSelectByTagString(Vw.CbVwCode, "45A01"));
  QApplication::processEvents();
  EXPECT_EQ(Vw.CbVwCategorie->currentText(), sCat);
  EXPECT_EQ(Vw.CbVwCode->currentText(), sCode);
  for (QWidget* p : {static_cast<QWidget*>(Vw.CbVwCategorie), static_cast<QWidget*>(Vw.CbVwCode)})
    EXPECT_EQ(CutText(p), "") << Where(p).toStdString() << " on a new row";
  {
    // The new row goes with the user's OK.
    TScriptedModal Modal;
    Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
    Vw.BtVwCancel->click();
    EXPECT_EQ(Modal.Pending(), 0u);
  }
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabProducten);
  Main.MenuButtonClick(Main.SbDeclare);
  {
    TClaimsFrm& Dc = *Screens.Claims();
    ASSERT_EQ(Dc.Grid().RowCount(), 1);
    Dc.GrdDcMain->selectionModel()->setCurrentIndex(Dc.GrdDcMain->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Dc.BtDcDetails->click();
    QApplication::processEvents();
    QTableView* pDd = Dc.Details().GrdDdMain;
    ASSERT_GE(pDd->model()->rowCount(), 1);
    const QModelIndex Cell = pDd->model()->index(0, ColDdCatOrCode_TXT);
    EXPECT_EQ(Cell.data().toString(), QStringLiteral("45 Jeugdhulp ambulant [45A01]"));
    // One line, whole: the text neither wraps nor is cut.
    const int nLine = pDd->fontMetrics().height();
    QStyleOptionViewItem Opt;
    Opt.initFrom(pDd);
    Opt.font = pDd->font();
    Opt.features |= pDd->wordWrap() ? QStyleOptionViewItem::WrapText : QStyleOptionViewItem::None;
    Opt.rect = QRect(0, 0, pDd->columnWidth(ColDdCatOrCode_TXT), pDd->rowHeight(0));
    const QSize Need = pDd->itemDelegateForIndex(Cell)->sizeHint(Opt, Cell);
    EXPECT_LE(Need.width(), pDd->columnWidth(ColDdCatOrCode_TXT));
    EXPECT_LT(Need.height(), 2 * nLine) << "wrapped";
    Dc.Details().BtDdBack->click();
  }

  // After the action that shows them, the action buttons and the error are in sight, on the
  // laptop and at the window's smallest start size.
  TClientsFrm& Cl = *Screens.Clients();
  TDebtorsFrm& Gm = *Screens.Debtors();
  TFrmSettings& St = *Screens.Settings();
  struct TActionCase {
    const char* sWhat;
    std::function<void()> Act;
    std::vector<QWidget*> InSight;
  };
  const TActionCase Actions[] = {
      {"client with an invalid BSN",
       [&] {
         Main.MenuButtonClick(Main.SbClients);
         Cl.BtClNew->click();
         Cl.EdClBSN->setText(QStringLiteral("123456789"));
         Cl.EdClLastname->setText(QStringLiteral("Bakker"));
         Cl.BtClSave->click();
         ASSERT_FALSE(Cl.LbClError->text().isEmpty());
       },
       {Cl.LbClError, Cl.BtClSave, Cl.BtClCancel, Cl.BtClNew, Cl.BtClDelete, Cl.EdClBSN}},
      {"debtor screen",
       [&] {
         Cl.BtClCancelClick();
         Main.MenuButtonClick(Main.SbTowns);
       },
       {Gm.BtGmNew, Gm.BtGmDelete, Gm.BtGmSave, Gm.BtGmCancel}},
      {"settings", [&] { Main.MenuButtonClick(Main.SbSettings); }, {St.BtStSave, St.BtStCancel}},
      {"new trajectory saved without its kind",
       [&] {
         Main.MenuButtonClick(Main.SbProjects);
         Tr.BtPrNewOrEditProjectClick(true);
         ASSERT_EQ(Main.TC->currentWidget(), Main.TabProductDetails);
         Tr.BtPrDtSave->click();
         ASSERT_FALSE(Tr.LbPrDtError->text().isEmpty());
       },
       {Tr.LbPrDtError, Tr.BtPrDtSave, Tr.BtPrDtClose}},
  };
  // The guidance around the tariff grid of a trajectory shows without scrolling.
  std::vector<QWidget*> Guidance{Main.GrdPdContracts, Screens.PdContracts()->BtPdNewContract};
  for (QLabel* p : Main.TabProductDetails->findChildren<QLabel*>())
    if (p->text().startsWith(QStringLiteral("Laat 'Gebruik")) || p->text() == QStringLiteral("Opm:"))
      Guidance.push_back(p);
  ASSERT_EQ(Guidance.size(), 5u);
  for (const QSize Size : {QSize(SCREEN_W, WORK_H - 30), QSize(1024, 700)}) {
    Main.resize(Size);
    for (const TActionCase& C : Actions) {
      SCOPED_TRACE(C.sWhat);
      C.Act();
      QApplication::processEvents();
      for (QWidget* p : C.InSight)
        EXPECT_TRUE(InSight(p, &Main)) << p->objectName().toStdString() << " at " << Size.width();
    }
    if (Size.width() == SCREEN_W) {
      Tr.BtPrNewOrEditProjectClick(true);
      QApplication::processEvents();
      for (QWidget* p : Guidance) EXPECT_TRUE(InSight(p, &Main)) << Where(p).toStdString();
    }
    Tr.BtPrDtCloseClick(false);
  }

  // The dialogs as they open from the screens.
  TFrmContract& Contract = *Screens.ContractDialog();
  TFrmLogin Login(TFrmLogin::TKind::lkUserAndPassword, QStringLiteral("Inloggen"), QStringLiteral("Voer uw gegevens in"),
                  &Main);
  TFrmInputQuery Query;
  Query.LbPrompt->setText(QStringLiteral("Filter op onderstaande tekst of laat beide leeg om alle codes te tonen"));
  TFrmListSelect List(&Main);
  List.Init("Kies een cliënt", "Selecteer de cliënt voor dit zorgtraject", false, true);
  List.AddItem("Jan de Vries", 1);
  auto CheckDialog = [](QDialog* pDlg) {
    EXPECT_LE(pDlg->width(), SCREEN_W);
    EXPECT_LE(pDlg->height(), WORK_H);
    SaveShot(*pDlg, pDlg->metaObject()->className());
    EXPECT_EQ(Joined(LayoutFaults(pDlg)), "") << pDlg->metaObject()->className();
    // Enter is OK: the dialog has a default button.
    const QList<QPushButton*> Buttons = pDlg->findChildren<QPushButton*>();
    EXPECT_TRUE(std::any_of(Buttons.begin(), Buttons.end(), [](QPushButton* p) { return p->isDefault(); }))
        << pDlg->metaObject()->className();
    // The title is not cut off.
    EXPECT_GE(pDlg->width(), pDlg->fontMetrics().horizontalAdvance(pDlg->windowTitle()) + 120)
        << pDlg->windowTitle().toStdString();
  };
  // Each as it runs: sized by the dialog runner, with what it shows filled in.
  TScriptedModal Modal;
  auto ShowAndCheck = [&](QDialog& Dlg) {
    Dlg.show();
    QApplication::processEvents();
    CheckDialog(&Dlg);
    Dlg.hide();
    return static_cast<int>(QDialog::Rejected);
  };
  for (int i = 0; i < 5; ++i) Modal.Then(ShowAndCheck);
  // A stored youth-care tariff of € 62,00, whose category lists codes of 150 characters.
  int32_t nTariff = AddTariff(4, 6200, 0, 2147483647, 53, "53A06", 0, 1);
  // A dialog opened for the first time is not laid out yet.
  TFrmContract Fresh(*m_Dm, &Main);
  Fresh.EditContract(nTariff, m_nDebtor, 0, 0, "", 0, 0, 0, 0);
  int32_t nNew = 0;
  Contract.EditContract(nNew, m_nDebtor, -1, 0, "", 0, 0, 0, 2147483647);
  for (QDialog* pDlg : std::initializer_list<QDialog*>{&Login, &Query, &List}) ZqExecModal(*pDlg);
  EXPECT_EQ(Modal.Pending(), 0u);
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

}  // namespace
