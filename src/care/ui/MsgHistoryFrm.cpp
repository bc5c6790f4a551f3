/*
 * Shows the stored messages of the trajectory in m_Dm.Product and lets the user mark them or send
 * one again. The constructor moves two grids of the main window into its own layout and wires the
 * buttons. LoadMsgGridFromDB fills the upper grid and ends in GrdMsMainSelChanged, which derives
 * the memo and the lower grid from the selected row. Database work is left to free functions,
 * while the permission check, the dialogs and the sending come in as hooks. MsgHistoryOpen and
 * MsgHistoryClose switch between this tab and the trajectory list.
 */
#include "care/ui/MsgHistoryFrm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "care/MsgHistoryXml.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "platform/ui/ZqImgLists.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/ZqStringGrid.h"
#include "shell/MainFrm.h"

namespace {

// Reduces each CR LF pair to one LF; a CR or LF standing alone stays as it is.
QString MemoText(const std::string& s) {
  QString q = ToQ(s);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}

// The grids belong to the main window and may already have their columns. Adding them again would
// double the columns and break the fixed ColMs indexes used below, so a grid with any column is
// left alone.
void AddColumns(TZqStringGrid* pGrd, const TMsGridColumnDef* pDefs, int nCount) {
  if (pGrd->Data().ColumnCount() > 0) return;
  for (int i = 0; i < nCount; ++i) pGrd->AddColumn(pDefs[i].sName, pDefs[i].sHeader, pDefs[i].dWidth, pDefs[i].nTag);
}

}  // namespace

QString MsgViewStateImgHint(int nImgIdx) {
  switch (nImgIdx) {
    case 13: return QStringLiteral("Nieuw bericht of antwoord ontvangen");
    case 21: return QStringLiteral("Verstuurd, nog geen antwoord");
    case IMG_IDX_NOT_SENT: return QStringLiteral("Aangemaakt, nog NIET verzonden (bestand in de Outbox)");
    case IMG_IDX_MAYBE_SENT: return QString::fromUtf8(DeclareTexts::kMaybeSentState);
    case 19: return QStringLiteral("Gezien");
    case 20: return QStringLiteral("Opvolgen");
    case 10: return QStringLiteral("Toewijzing ontvangen en beantwoord (302 verstuurd)");
    case 1: return QStringLiteral("Gearchiveerd");
    default: return {};
  }
}

// Main must already have created both grids. Dm and Main are kept as references, so they have to
// outlive the screen.
TMsgHistoryFrm::TMsgHistoryFrm(TDM& Dm, TFrmMain& Main, THooks Hooks, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Main(Main), m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("FrmMsgHistory"));
  GrdMsMain = Main.GrdMsMain;
  GrdMsDetails = Main.GrdMsDetails;
  AddColumns(GrdMsMain, MsMainColumns, static_cast<int>(std::size(MsMainColumns)));
  AddColumns(GrdMsDetails, MsDetailsColumns, static_cast<int>(std::size(MsDetailsColumns)));
  GrdMsMain->setItemDelegateForColumn(
      ColMsState, new TZqImageColumnDelegate(
                      ImgList_Flat32(), [](int nIdx, const QModelIndex&) { return MsgViewStateImgHint(nIdx); }, GrdMsMain));
  // The double click connected below still works, as Qt sends doubleClicked for the cell whether
  // or not it can be selected.
  GrdMsDetails->setSelectionMode(QAbstractItemView::NoSelection);

  auto* pCol = new QVBoxLayout(this);
  pCol->setContentsMargins(0, 0, 0, 0);
  LbMsTitle = new QLabel(QStringLiteral("Berichtenoverzicht"), this);
  LbMsTitle->setObjectName(QStringLiteral("LbMsTitle"));
  QFont Font = LbMsTitle->font();
  Font.setBold(true);
  LbMsTitle->setFont(Font);
  auto* pRow = new QHBoxLayout;
  pRow->addWidget(LbMsTitle, 1);
  // Each call appends to the same row, so the order of the calls is the order on screen. The
  // title's stretch of 1 pushes the buttons to the right.
  auto Button = [this, pRow](const char* sName, const char* sText) {
    auto* p = new QPushButton(QString::fromUtf8(sText), this);
    p->setObjectName(QString::fromLatin1(sName));
    pRow->addWidget(p);
    return p;
  };
  BtMsGezien = Button("BtMsGezien", "Gezien");
  BtMsOpvolgen = Button("BtMsOpvolgen", "Opvolgen");
  BtMsSendAgain = Button("BtMsSendAgain", "Opnieuw sturen");
  BtMsBack = Button("BtMsBack", "Terug");
  pCol->addLayout(pRow);
  // The trajectory line on a row of its own: client, debtor and product can be long.
  LbMsHeader = new QLabel(this);
  LbMsHeader->setObjectName(QStringLiteral("LbMsHeader"));
  LbMsHeader->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pCol->addWidget(LbMsHeader);

  SplitterMs = new QSplitter(Qt::Vertical, this);
  SplitterMs->setObjectName(QStringLiteral("SplitterMs"));
  // Adding a grid to the splitter or to a layout in this screen makes it a child here, so Qt
  // destroys it together with the screen.
  SplitterMs->addWidget(GrdMsMain);
  auto* pBottom = new QWidget(SplitterMs);
  auto* pBottomRow = new QHBoxLayout(pBottom);
  pBottomRow->setContentsMargins(0, 0, 0, 0);
  auto* pMemoBox = new QGroupBox(QStringLiteral("Details"), pBottom);
  auto* pMemoCol = new QVBoxLayout(pMemoBox);
  MemoMsDetails = new QPlainTextEdit(pMemoBox);
  MemoMsDetails->setObjectName(QStringLiteral("MemoMsDetails"));
  MemoMsDetails->setReadOnly(true);
  pMemoCol->addWidget(MemoMsDetails);
  auto* pXmlBox = new QGroupBox(QStringLiteral("Ontvangen bericht"), pBottom);
  auto* pXmlCol = new QVBoxLayout(pXmlBox);
  pXmlCol->addWidget(GrdMsDetails);
  // Stretch 1 against 2 gives the memo about a third of the width and the received message two
  // thirds.
  pBottomRow->addWidget(pMemoBox, 1);
  pBottomRow->addWidget(pXmlBox, 2);
  SplitterMs->addWidget(pBottom);
  pCol->addWidget(SplitterMs, 1);

  GrdMsMain->OnSelChanged = [this](int) { GrdMsMainSelChanged(GrdMsMain); };
  // p is captured by value because the click comes long after the loop has ended. It is also
  // passed on as the sender, from which BtMsChangeStateClick tells the two buttons apart.
  for (QPushButton* p : {BtMsGezien, BtMsOpvolgen})
    connect(p, &QPushButton::clicked, this, [this, p] { ZqGuarded([&] { BtMsChangeStateClick(p); }); });
  connect(BtMsSendAgain, &QPushButton::clicked, this,
          [this] { ZqGuarded([&] { BtMsSendAgainClick(BtMsSendAgain); }); });
  connect(BtMsBack, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtMsBackClick(BtMsBack); }); });
  connect(GrdMsDetails, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { ZqGuarded([&] { GrdMsDetailsCellDblClick(); }); });
}

void TMsgHistoryFrm::LoadMsgGridFromDB() {
  const TProduct& P = m_Dm.Product;
  LbMsHeader->setText(ToQ(MsgHistoryHeaderText(P)));
  // Painting is off while the rows are replaced. Both the normal and the failing path must switch
  // it on again, or the screen would stay frozen; the failing path also refreshes the grid, so it
  // shows what the data holds by then, and passes the exception on.
  setUpdatesEnabled(false);
  try {
    FillMsgHistoryGrid(GrdMsMain->Data(), LoadMsgHistoryRows(m_Dm, P.ID()));
  } catch (...) {
    GrdMsMain->Refresh();
    setUpdatesEnabled(true);
    throw;
  }
  GrdMsMain->Refresh();
  setUpdatesEnabled(true);
  // Goes back to the first row after each load. The direct call below is needed even when row 0
  // was selected already: the selection does not change then, but the message behind it may have.
  if (GrdMsMain->RowCount() > 0 && GrdMsMain->Selected() != 0) GrdMsMain->SetSelectedSilent(0);
  GrdMsMain->setFocus();
  GrdMsMainSelChanged(nullptr);
}

// The sender is not used, so callers may pass nullptr. Without a selected row, both the memo and
// the lower grid are emptied, so nothing of an earlier message stays visible.
void TMsgHistoryFrm::GrdMsMainSelChanged(QObject*) {
  const int nSel = GrdMsMain->Selected();
  if (nSel < 0) {
    MemoMsDetails->clear();
    GrdMsDetails->SetRowCount(0, -1);
    return;
  }
  const TZqGridData& G = GrdMsMain->Data();
  // The grid holds text; an ID cell that is not a number becomes message ID 0.
  const int32_t nMsgID = StrToIntDef(G.Cell(ColMsMsgID, nSel), 0);
  MemoMsDetails->setPlainText(
      MemoText(MsgDetailsMemoText(m_Dm, G.Cell(ColMsDetails, nSel), G.Cell(ColMsType, nSel), nMsgID)));
  LoadMsgXmlGridFromDB(nMsgID, GrdMsDetails);
}

// Works on the grid passed in, not on GrdMsDetails, so a caller can fill one of its own; null is
// refused by the assert. The :: in the call is required, as the plain name would find this member
// instead of the free function. The grid is refreshed on failure too, to match its data.
void TMsgHistoryFrm::LoadMsgXmlGridFromDB(int32_t nMsgID, TZqStringGrid* pGrid) {
  ZqAssert(pGrid != nullptr, "LoadMsgXmlGridFromDB without grid");
  try {
    ::LoadMsgXmlGridFromDB(m_Dm, nMsgID, pGrid->Data());
  } catch (...) {
    pGrid->Refresh();
    throw;
  }
  pGrid->Refresh();
}

// The widget's current width is copied into the data first, because the refit in the callback sees
// only the data.
void TMsgHistoryFrm::GrdMsDetailsCellDblClick() {
  TZqStringGrid* g = GrdMsDetails;
  g->Data().SetWidth(g->width());
  ToggleMsgXmlValueWidth(g->Data(), [g] { StringGridFitColumns(&g->Data(), -1); });
  g->Refresh();
}

// Any sender other than BtMsGezien counts as "Opvolgen". The grid data is passed along and only
// redrawn afterwards; nothing is reloaded, so the selection and the memo stay.
void TMsgHistoryFrm::BtMsChangeStateClick(QObject* pSender) {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het wijzigen van de berichtenstatus"))
    return;
  if (pSender == nullptr || GrdMsMain->RowCount() == 0) return;
  ChangeMsgViewStates(m_Dm, GrdMsMain->Data(), pSender == BtMsGezien);
  GrdMsMain->Refresh();
}

void TMsgHistoryFrm::BtMsSendAgainClick(QObject* pSender) {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het opnieuw sturen van een bericht"))
    return;
  const int nSel = GrdMsMain->Selected();
  if (pSender == nullptr || GrdMsMain->RowCount() == 0 || nSel < 0) return;
  const int32_t nMsgID = StrToIntDef(GrdMsMain->Cell(ColMsMsgID, nSel), 0);
  const TMsgResendInfo Info = ReadMsgResendInfo(m_Dm, nMsgID);
  // Returns no result, so a refusal has to come as an exception, which ends the click before the
  // user is asked anything.
  CheckMsgResendAllowed(m_Dm, nMsgID, Info);
  // An unset confirmation hook counts as Cancel, so nothing is sent without an explicit OK.
  if (!m_Hooks.ConfirmCancelDefault || !m_Hooks.ConfirmCancelDefault(MsgResendConfirmText(Info))) return;
  std::string sAnswerLost;
  // sAnswerLost is filled by the call and used in the warning for mrMaybeSent. After mrFailed the
  // grid is left untouched.
  const TMsgResendResult Result = ResendStoredMessage(m_Dm, nMsgID, Info.nMsgType, m_Hooks.Resend, &sAnswerLost);
  if (Result == mrFailed) return;
  // For a message that was still waiting, the list is read again instead of patched. That happens
  // before the dialog, so the new state is already visible behind it. The reload also selects row
  // 0, which is why these branches return and do not use nSel again.
  if (Info.bWaiting && Result == mrMaybeSent) {
    LoadMsgGridFromDB();
    if (m_Hooks.Warning) m_Hooks.Warning(MaybeReceivedText(sAnswerLost));
    return;
  }
  if (Result == mrWaitingSent || Result == mrWaitingReady) {
    LoadMsgGridFromDB();
    if (m_Hooks.Information)
      m_Hooks.Information(Result == mrWaitingSent ? "Het bericht is verstuurd."
                                                  : "Versturen via Vecozo staat uit in de instellingen. Het bestand "
                                                    "staat klaar in de Outbox.");
    return;
  }
  // Shown only once committed, so a line never claims a resend that was rolled back.
  std::string sDetails = GrdMsMain->Cell(ColMsDetails, nSel);
  AddToRemarks(sDetails, MsgResendPartText(ZqToday()), "");
  // Only the cell in the grid is changed here. The memo is built from that cell, so
  // GrdMsMainSelChanged must follow to show the added line.
  GrdMsMain->SetCell(ColMsDetails, nSel, sDetails);
  GrdMsMainSelChanged(nullptr);
  if (Result == mrMaybeSent) {
    if (m_Hooks.Warning) m_Hooks.Warning(MaybeReceivedText(sAnswerLost));
  } else if (m_Hooks.Information) {
    m_Hooks.Information("Het bericht is opnieuw verstuurd.");
  }
}

void TMsgHistoryFrm::BtMsBackClick(QObject*) { MsgHistoryClose(m_Main); }

// Switches the tab only; unlike MsgHistoryClose it leaves the side menu as it is.
void TMsgHistoryFrm::BackToMessages(QObject*) { m_Main.TC->setCurrentWidget(m_Main.TabMessages); }

// The hooks hold Main by reference and reach its dialogs at the moment of use, so Main must live
// as long as the screen. The tab owns the returned screen through Qt's parent link; the caller
// must not delete it separately.
TMsgHistoryFrm* CreateMsgHistoryFrm(TDM& Dm, TFrmMain& Main, std::function<bool(const std::string&)> Confirm,
                                    TMsgResendHooks Resend) {
  TMsgHistoryFrm::THooks Hooks;
  Hooks.ShowWarningWhenNotAllowed = [&Main](const std::string& s) {
    return Main.ShowWarningWhenNotAllowed(s, RIGHTS_WRITE);
  };
  Hooks.ConfirmCancelDefault = std::move(Confirm);
  Hooks.Information = [&Main](const std::string& s) { Main.Dialogs().ShowMessage(dkInformation, s); };
  Hooks.Warning = [&Main](const std::string& s) { Main.Dialogs().ShowMessage(dkWarning, s); };
  Hooks.Resend = std::move(Resend);
  QWidget* pTab = Main.TabMessages;
  // A widget can have only one layout, so an existing one is reused. A new one installs itself on
  // the tab, which then owns it; hence no pointer is kept.
  if (pTab->layout() == nullptr) new QVBoxLayout(pTab);
  auto* pFrm = new TMsgHistoryFrm(Dm, Main, std::move(Hooks), pTab);
  pTab->layout()->addWidget(pFrm);
  // indexOf gives -1 when the tab is not in TC; the caption is then skipped.
  const int nTab = Main.TC->indexOf(pTab);
  if (nTab >= 0) Main.TC->setTabText(nTab, QStringLiteral("Historie"));
  return pFrm;
}

// The trajectory is no parameter: loading reads it from the data module, so the caller must have
// set it there first.
void MsgHistoryOpen(TFrmMain& Main) {
  Main.SetSubScreenMenu(true);
  // Already showing: the tab change that loads the grid does not come.
  if (Main.TC->currentWidget() == Main.TabMessages)
    Main.TCChange(Main.TC);
  else
    Main.TC->setCurrentWidget(Main.TabMessages);
}

void MsgHistoryClose(TFrmMain& Main) {
  Main.SetSubScreenMenu(false);
  Main.TC->setCurrentWidget(Main.TabProducten);
}
