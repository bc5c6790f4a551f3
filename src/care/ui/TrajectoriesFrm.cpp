/*
 * Builds and runs two linked screens for care trajectories: a filtered list with a read-only
 * panel, and a form that enters, changes or requests one. Both work on the shared m_Dm.Product:
 * selecting a row reads it there, and the form is filled from it and saved through it. The list
 * can arrive in timed slices, so its buttons complete it before acting. During a fill, m_bFilling
 * and the window's skip flag hold back side work of the change handlers. A hash taken after the
 * fill later shows whether anything was changed.
 */
#include "care/ui/TrajectoriesFrm.h"

#include <QEvent>
#include <QFormLayout>
#include <QGraphicsBlurEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "care/TariffsLinks.h"
#include "care/ui/MsgHistoryFrm.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule_Texts.h"
#include "database/ZorgClasses.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqImgLists.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"

namespace {

const std::string AUTOCLEAR(VECOZO_COMBO_AUTOCLEAR_ONLY);
// The end date that stands for no end. The form shows it as "Open einde", and it is also the
// fallback when an end date text can't be read as a date.
const int32_t OPEN_END = PRODUCT_OPEN_END;

// Hands the same pointer back in its own type, so a widget is made, named and stored in one
// expression without a cast.
template <typename T>
T* Named(T* p, const char* sName) {
  p->setObjectName(QString::fromLatin1(sName));
  return p;
}

QLineEdit* NewEdit(QWidget* pParent, const char* sName, bool bReadOnly = false) {
  auto* p = Named(new QLineEdit(pParent), sName);
  p->setReadOnly(bReadOnly);
  // What only shows is no stop of the Tab chain; a click still selects its text to copy.
  if (bReadOnly) p->setFocusPolicy(Qt::ClickFocus);
  return p;
}

QComboBox* NewCombo(QWidget* pParent, const char* sName, std::initializer_list<const char*> Items) {
  auto* p = Named(new QComboBox(pParent), sName);
  for (const char* s : Items) p->addItem(QString::fromUtf8(s));
  return p;
}

QLabel* NewLabel(QWidget* pParent, const char* sName, const char* sText = "") {
  return Named(new QLabel(QString::fromUtf8(sText), pParent), sName);
}

std::string Text(const QLineEdit* p) { return FromQ(p->text()); }
void SetText(QLineEdit* p, const std::string& s) { p->setText(ToQ(s)); }

// Selects the item with that integer tag; false (no selection) when none has it.
bool SelectByTag(QComboBox* pCb, int32_t nTag) {
  // The first match wins, so with a tag that occurs twice the upper item is selected.
  for (int i = 0; i < pCb->count(); ++i)
    if (pCb->itemData(i, ZQ_ROLE_TAG).toInt() == nTag) {
      pCb->setCurrentIndex(i);
      return true;
    }
  pCb->setCurrentIndex(-1);
  return false;
}

void SetLabelColor(QLabel* p, uint32_t nArgb) {
  // The alpha byte is masked off and the rest padded to six hex digits: 0xFFDC143C gives #dc143c,
  // and 0xFF000080 gives #000080, which would be a useless #80 without the padding.
  p->setStyleSheet(QStringLiteral("color: #%1;").arg(nArgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')));
}

// The product kind texts for a request and for direct entry.
const char* const KIND_REQUEST[] = {"Specifieke toewijzing met vaste cat./code aanvragen",
                                    "Aspecifieke toewijzing met budget aanvragen",
                                    "Generieke toewijzing met budget aanvragen"};
// Runs parallel to KIND_REQUEST: item i of CbPrDtProductType takes its text from one array or the
// other, and its index is cast to TProductType. Reordering one array alone would give an item the
// wrong meaning.
const char* const KIND_ENTRY[] = {"Is specifieke toewijzing met vaste cat./code", "Is deel aspecifieke toewijzing met budget:",
                                  "Is deel generieke toewijzing met budget:"};

// The state picture's meaning; the status field below the list holds the dates.
QString ProductStateImgHint(int nState) {
  // The position is the picture number in the state column, so the order is fixed by those
  // numbers: 0 is "Status onbekend", 5 is "Toegewezen" and 8 is "Beëindigd".
  static const char* const TEXTS[] = {"Status onbekend", "Gearchiveerd", "Wachten op toewijzing",
                                      "Toegewezen vanaf een latere datum", "Geen tarief beschikbaar", "Toegewezen",
                                      "Bezig", "Gepauzeerd", "Beëindigd"};
  // A number outside the table gives an empty hint instead of a read past its end.
  if (nState < 0 || nState >= static_cast<int>(std::size(TEXTS))) return {};
  return QString::fromUtf8(TEXTS[nState]);
}

QLabel* ScreenTitle(QWidget* pParent, const char* sName, const char* sText) {
  auto* p = new QLabel(QString::fromUtf8(sText), pParent);
  p->setObjectName(QString::fromLatin1(sName));
  QFont F = p->font();
  F.setBold(true);
  // A 10 point font becomes 12 points.
  F.setPointSizeF(F.pointSizeF() * 1.2);
  p->setFont(F);
  return p;
}

}  // namespace

// The window is the Qt parent, so this object is destroyed along with it. Both references are kept
// for its whole life and must stay valid that long.
TTrajectoriesFrm::TTrajectoriesFrm(TDM& Dm, TFrmMain& Main) : QObject(&Main), m_Dm(Dm), m_Main(Main) {
  // Every question of the screen is titled as a confirmation, a risky one with the warning's
  // icon, and stands in the middle of the screen.
  Dialogs.ConfirmCancelDefault = [](const std::string& s) {
    return ZqAskOkCancel(nullptr, dkConfirmation, s, false);
  };
  Dialogs.ConfirmOkDefault = [](const std::string& s) { return ZqAskOkCancel(nullptr, dkConfirmation, s, true); };
  Dialogs.YesNoCancel = [](const std::string& s) {
    const int n = ZqMessageBox(nullptr, dkConfirmation, s, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               QMessageBox::Yes);
    // Yes is 1, No is 0 and everything else, Cancel included, is -1. BtPrDtCloseClick tests the
    // sign, so these numbers are part of the agreement with whoever replaces this dialog.
    return n == QMessageBox::Yes ? 1 : n == QMessageBox::No ? 0 : -1;
  };
  Dialogs.OpenUrl = [](const std::string& s) { ShellOpen(s); };
  BuildList();
  BuildDetail();
}

// Both conditions are needed: write access from the sync part and permission from the data part.
// The answer goes into the rights of the detail form.
bool TTrajectoriesFrm::Writable() { return m_Main.Data().Sync().WeHaveWriteAccess() && m_Main.Data().AllowWrite(); }

int32_t TTrajectoriesFrm::Today() const { return ZqToday(); }

// ===========================================================================
// Trajectory list

void TTrajectoriesFrm::BuildList() {
  QWidget* pTab = m_Main.TabProducten;
  TZqStringGrid* G = m_Main.GrdPrMain;
  // Columns are added once. Their order has to match the ColPr indexes, because the cells made by
  // PrRowCells are written by position and the delegates are attached by index.
  if (G->Data().ColumnCount() == 0) {
    G->AddColumn("ColPrState_VAL", "St.", 28);
    G->AddColumn("ColPrClient_LKPTXT", "Cliënt", 160, 1);
    G->AddColumn("ColPrGemeente_TXT", "Debiteur", 130);
    G->AddColumn("ColPrFin_TXT", "Fin.", 40);
    G->AddColumn("ColPrIsPgb_TXT", "Decl.", 40);
    G->AddColumn("ColPrCategorie_TXT", "Categorie", 160);
    G->AddColumn("ColPrVoortgang_VAL", "Voortgang", 70);
    G->AddColumn("ColPrEinddatum_LKPVAL", "Einddatum", 80);
    G->AddColumn("ColPrMsg_VAL", "@", 28);
    G->setItemDelegateForColumn(ColPrState_VAL, new TZqImageColumnDelegate(
                                                    ImgList_Flat32(),
                                                    [](int nIdx, const QModelIndex&) { return ProductStateImgHint(nIdx); }, G));
    G->setItemDelegateForColumn(ColPrMsg_VAL, new TZqImageColumnDelegate(
                                                  ImgList_Flat32(),
                                                  [](int nIdx, const QModelIndex&) { return MsgViewStateImgHint(nIdx); }, G));
    G->setItemDelegateForColumn(ColPrVoortgang_VAL, new TZqProgressColumnDelegate(G));
    // Columns of width 0 carry values for the code. ColPrID is the important one: it tells which
    // trajectory a row stands for when it is selected, archived or opened.
    G->AddColumn("ColPrID", "", 0);
    G->AddColumn("ColPrClient_SORT", "", 0);
    G->AddColumn("ColPrEinddatum_SORT", "", 0);
  }
  G->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Selecting a row loads that trajectory into m_Dm.Product and fills the panel. False leaves the
  // unsent claims as last read, so moving through the list does not query them again.
  G->OnSelChanged = [this](int nRow) { ZqGuarded([&] { UpdateProductenGridRow(nRow, false); }); };
  // A sort or a search while rows are still coming waits for the whole list.
  G->CompleteRows = [this] { CompleteProductenGrid(); };
  // Typing a name finds its client.
  G->SetSearchCol(ColPrClient_LKPTXT);
  connect(G, &QAbstractItemView::doubleClicked, this, [this] {
    // Opens the message overview, not the details; the rest of the list is read first, as it is
    // for the buttons.
    ZqGuarded([&] {
      CompleteProductenGrid();
      if (Seams.BtPrMsgListClick) Seams.BtPrMsgListClick();
    });
  });
  m_pListTimer = new QTimer(this);
  // Single shot, because ReadListSlice decides after each turn whether another one is needed and
  // how long to wait for it.
  m_pListTimer->setSingleShot(true);
  connect(m_pListTimer, &QTimer::timeout, this, [this] { ZqGuarded([this] { ReadListSlice(false); }); });
  m_pLbListLoading = Named(new QLabel(QStringLiteral("Lijst laden..."), &m_Main), "LbPrListLoading");
  m_Main.statusBar()->addWidget(m_pLbListLoading);
  m_pLbListLoading->hide();

  auto* pFilters = new QHBoxLayout;
  ChkPrArchiveFilter = Named(new QCheckBox(QStringLiteral("Alleen gearchiveerde trajecten tonen"), pTab),
                             "ChkPrArchiveFilter");
  // Sized by a fixed number of characters: fitting the widest of thousands of client names would
  // measure every name at each start.
  m_Main.CbPrClientFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_Main.CbPrClientFilter->setMinimumContentsLength(24);
  pFilters->addWidget(m_Main.CbPrClientFilter);
  pFilters->addWidget(m_Main.CbPrGemeenteFilter);
  pFilters->addWidget(ChkPrArchiveFilter);
  pFilters->addStretch();
  // Both inserts go to position 0, so the title, inserted last, ends up above the filters.
  if (auto* pCol = qobject_cast<QVBoxLayout*>(pTab->layout())) {
    pCol->insertLayout(0, pFilters);
    pCol->insertWidget(0, ScreenTitle(pTab, "LbPrTitle", "Overzicht zorgtrajecten"));
  }
  // Client and debtor filter lead to the same full reload as the archive box; the trajectory in
  // m_Dm.Product is asked for again, so it stays selected when it passes the new filter.
  for (QComboBox* p : {m_Main.CbPrClientFilter, m_Main.CbPrGemeenteFilter})
    connect(p, &QComboBox::currentIndexChanged, this, [this] { ZqGuarded([&] { CbPrFilterGrid(); }); });
  connect(ChkPrArchiveFilter, &QCheckBox::toggled, this, [this] { ZqGuarded([&] { CbPrFilterGrid(); }); });

  PnPrControls = Named(new QWidget(pTab), "PnPrControls");
  auto* L = new QGridLayout(PnPrControls);
  LbPrBeschikOrTwsNrCaption = NewLabel(PnPrControls, "LbPrBeschikOrTwsNrCaption", "Toewijzing");
  EdPrBeschikOrTwsNr = NewEdit(PnPrControls, "EdPrBeschikOrTwsNr", true);
  CbPrFin = NewCombo(PnPrControls, "CbPrFin", {"WMO - Maatsch. onderst.", "JW - Jeugd", "WLZ - Langdurige zorg"});
  CbPrIsPgb = NewCombo(PnPrControls, "CbPrIsPgb", {"ZIN - Zorg in Natura", "PGB - Pers.geb. budget"});
  EdPrTwsIngangsdatum = NewEdit(PnPrControls, "EdPrTwsIngangsdatum", true);
  EdPrTwsEinddatum = NewEdit(PnPrControls, "EdPrTwsEinddatum", true);
  EdPrCode = NewEdit(PnPrControls, "EdPrCode", true);
  LbPrVolumeBudgetCaption = NewLabel(PnPrControls, "LbPrVolumeBudgetCaption", "Hoeveelheid");
  EdnPrVolume = NewEdit(PnPrControls, "EdnPrVolume", true);
  EdPrStatus = NewEdit(PnPrControls, "EdPrStatus", true);
  EdPrProgress = NewEdit(PnPrControls, "EdPrProgress", true);
  PrProgress = Named(new QProgressBar(PnPrControls), "PrProgress");
  PrProgress->setRange(0, 100);
  LbPrPrijs = NewLabel(PnPrControls, "LbPrPrijs", "Prijs");
  EdPrPrijs = NewEdit(PnPrControls, "EdPrPrijs", true);
  LbPrUnitForPrice = NewLabel(PnPrControls, "LbPrUnitForPrice");
  // These show the selected trajectory's values and are not for input; changing them is done on
  // the detail form.
  for (QComboBox* p : {CbPrFin, CbPrIsPgb, m_Main.CbPrEenheid, m_Main.CbPrFrequentie}) p->setEnabled(false);
  m_Main.EdPrTargetResults->setReadOnly(true);
  m_Main.EdPrTargetResults->setFocusPolicy(Qt::ClickFocus);
  int r = 0;
  // Puts a label and up to three widgets on the next grid row. The shared counter r moves on with
  // each call, so the order of the calls is the order on the screen.
  auto Row = [&](QWidget* pLabel, QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
    L->addWidget(pLabel, r, 0);
    L->addWidget(a, r, 1);
    if (b) L->addWidget(b, r, 2);
    if (c) L->addWidget(c, r, 3);
    ++r;
  };
  Row(LbPrBeschikOrTwsNrCaption, EdPrBeschikOrTwsNr, CbPrFin, CbPrIsPgb);
  Row(NewLabel(PnPrControls, "", "Begindatum"), EdPrTwsIngangsdatum, NewLabel(PnPrControls, "", "Einddatum"),
      EdPrTwsEinddatum);
  Row(NewLabel(PnPrControls, "", "Code"), EdPrCode);
  Row(LbPrVolumeBudgetCaption, EdnPrVolume, m_Main.CbPrEenheid, m_Main.CbPrFrequentie);
  Row(NewLabel(PnPrControls, "", "Status"), EdPrStatus);
  Row(NewLabel(PnPrControls, "", "Voortgang"), EdPrProgress, PrProgress);
  Row(LbPrPrijs, EdPrPrijs, LbPrUnitForPrice);
  Row(m_Main.LbPrTargetResults, m_Main.EdPrTargetResults, m_Main.BtPrTargetResults);
  m_Main.LbPrTargetResults->setText(QStringLiteral("Doelrealisatie metingen"));
  // Prepared but switched off; UpdateProductenGridRow turns it on when no valid row is selected,
  // so that old values can't be taken for current ones.
  auto* pBlur = new QGraphicsBlurEffect(PnPrControls);
  pBlur->setEnabled(false);
  PnPrControls->setGraphicsEffect(pBlur);

  auto* pButtons = new QHBoxLayout;
  auto Button = [&](const char* sName, const char* sText) {
    auto* p = Named(new QPushButton(QString::fromUtf8(sText), pTab), sName);
    pButtons->addWidget(p);
    return p;
  };
  BtPrNewProject = Button("BtPrNewProject", "Nieuw");
  BtPrEditProject = Button("BtPrEditProject", "Details");
  BtPrToggleArchive = Button("BtPrToggleArchive", "Verwijderen");
  BtPrMsgList = Button("BtPrMsgList", "Berichtenoverzicht");
  BtPrStartStop = Button("BtPrStartStop", "Start/Stop zorg");
  BtPrVerzoekWijziging = Button("BtPrVerzoekWijziging", "Verzoek wijziging");
  m_Main.BtPrTargetResults->setText(QStringLiteral("Doelrealisatie"));
  BtPrOpenSamen1Plan = Button("BtPrOpenSamen1Plan", "Open Samen1Plan");
  pButtons->addStretch();
  if (auto* pCol = qobject_cast<QVBoxLayout*>(pTab->layout())) {
    pCol->addWidget(PnPrControls);
    pCol->addLayout(pButtons);
  }
  // The buttons act on the whole list: rows still coming are read first.
  auto On = [this](QPushButton* p, std::function<void()> Fn) {
    connect(p, &QPushButton::clicked, this, [this, Fn = std::move(Fn)] {
      ZqGuarded([&] {
        CompleteProductenGrid();
        Fn();
      });
    });
  };
  // The handlers run inside ZqGuarded, so an error raised by a failed check ends there and not in
  // Qt's event loop.
  On(BtPrNewProject, [this] { BtPrNewOrEditProjectClick(true); });
  On(BtPrEditProject, [this] { BtPrNewOrEditProjectClick(false); });
  On(BtPrToggleArchive, [this] { BtPrToggleArchiveClick(); });
  On(BtPrOpenSamen1Plan, [this] { BtPrOpenSamen1PlanClick(); });
  On(BtPrMsgList, [this] {
    if (Seams.BtPrMsgListClick) Seams.BtPrMsgListClick();
  });
  On(BtPrStartStop, [this] {
    if (Seams.BtPrStartStopClick) Seams.BtPrStartStopClick();
  });
  On(BtPrVerzoekWijziging, [this] {
    if (Seams.BtPrVerzoekWijzigingClick) Seams.BtPrVerzoekWijzigingClick();
  });
  On(m_Main.BtPrTargetResults, [this] {
    if (Seams.BtPrTargetResultsClick) Seams.BtPrTargetResultsClick();
  });
}

// Called without slices, so a changed filter shows its complete result at once.
void TTrajectoriesFrm::CbPrFilterGrid() { LoadProductenGridFromDB(m_Dm.Product.ID()); }

namespace {

// While a job holds a transaction open (and lets events run), the slices wait for its end.
constexpr int SLICE_RETRY_MS = 50;

}  // namespace

// Fills the list with the current filters and selects nSelectID, or the first row when that one is
// not found. With bInSlices a first part is shown now and ReadListSlice brings the rest; otherwise
// all rows are read here. In slices an error at the start is reported and leaves an empty list,
// while a whole load lets it go to the caller.
void TTrajectoriesFrm::LoadProductenGridFromDB(int32_t nSelectID, bool bInSlices) {
  Log(llDebug, "LoadProductenGridFromDB");
  // A new load replaces the rows still coming of the one before.
  EndListLoad();
  TZqStringGrid* G = m_Main.GrdPrMain;
  // Painting stops while rows, selection and panel change together. The small struct turns it on
  // again on each way out, an exception included.
  G->setUpdatesEnabled(false);
  struct TResume {
    TZqStringGrid* G;
    ~TResume() { G->setUpdatesEnabled(true); }
  } Resume{G};

  // An unselected filter gives tag 0.
  const std::string sFilter =
      PrListFilterSql(ChkPrArchiveFilter->isChecked(), ComboSelectedTag(m_Main.CbPrClientFilter, 0),
                      ComboSelectedTag(m_Main.CbPrGemeenteFilter, 0));
  TPrListLoad::TFirst First;
  if (bInSlices) {
    try {
      // Read once per load and kept in m_Unsent, because the row cells need it both here and later
      // in UpdateProductenGridRow.
      m_Unsent = ReadPrUnsentClaims(m_Dm);
      First = m_List.Start(m_Dm, sFilter, m_Unsent, nSelectID);
    } catch (const std::exception& E) {
      // The window stays: the notice, then an empty list.
      m_List.End();
      // Whatever was read before the error is dropped, so the code below sees no rows and hides
      // the panel.
      First = {};
      ZqHandleException(E);
    }
  } else {
    m_Unsent = ReadPrUnsentClaims(m_Dm);
    First = TPrListLoad::Whole(m_Dm, sFilter, m_Unsent, nSelectID);
  }
  std::vector<std::vector<std::string>>& Cells = First.Cells;
  int nSelect = First.nSelect;
  const bool bRows = !Cells.empty();
  G->SetRows(std::move(Cells));

  PnPrControls->setVisible(bRows);
  EnableRowButtons(bRows);
  // The caption of the row shown before may have been another one. UpdateProductenGridRow sets it
  // again when there is a row; with an empty list this text stays.
  BtPrToggleArchive->setText(QStringLiteral("Verwijderen"));
  if (nSelect < 0 && bRows) {
    nSelect = 0;
  }
  if (nSelect >= 0) {
    // Selected without the change event, because that would run UpdateProductenGridRow a second
    // time for the same row.
    G->SetSelectedSilent(nSelect);
    UpdateProductenGridRow(nSelect, false);  // refreshes the grid: its texts are measured once
    // A restart happens in the background, so it must not pull the focus out of the field where
    // the user is typing.
    if (!m_bRestarting) G->setFocus();
  } else {
    G->Refresh();
  }
  // True here for a whole load, a list that fitted in the first part and a failed start; none of
  // them needs the timer or the loading text.
  if (!ListLoading()) return;
  m_pLbListLoading->show();
  // The rest follows once the window is on the screen: it never holds the window back.
  if (m_Main.isVisible()) {
    // An interval of 0 runs the next slice as soon as the event loop has handled what is waiting,
    // so clicks and keys get in between.
    m_pListTimer->start(0);
  } else {
    // The window isn't visible yet, so the timer is started from eventFilter at its first paint.
    m_bSlicesAfterPaint = true;
    m_Main.installEventFilter(this);
  }
}

// One turn of the sliced load. The timer calls it with bNow false: it then waits for an open
// transaction and plans the next turn itself. CompleteProductenGrid calls it with true in a loop,
// and then it does neither. Each turn ends in a restart, appended rows, the end of the load or an
// error that empties the list.
void TTrajectoriesFrm::ReadListSlice(bool bNow) {
  if (!ListLoading()) return;
  // The window closed: the database is gone or going.
  if (m_Main.m_nOnDestroyCalled || !m_Dm.dbLocal.IsOpen()) {
    EndListLoad();
    return;
  }
  // The turn is tried again after SLICE_RETRY_MS. With bNow it goes on, since the caller is
  // waiting for the rows and a postponed turn would keep its loop spinning.
  if (!bNow && m_Dm.dbLocal.InTransaction()) {
    m_pListTimer->start(SLICE_RETRY_MS);
    return;
  }
  TPrListLoad::TTurn Turn;
  try {
    Turn = m_List.Turn(bNow, m_nListTurnMs, m_nListShowMs);
    if (Turn == TPrListLoad::TTurn::trRestart) {
      // The rows so far are outdated; the restart has already planned its own turns, so nothing
      // may be appended or scheduled here.
      RestartListLoad();
      return;
    }
    m_Main.GrdPrMain->AppendRows(m_List.TakeShown());
  } catch (...) {
    // The notice follows; the list is not shown in part.
    EndListLoad();
    // Rows, panel and buttons are cleared together, so that no button can act on a row that is
    // gone. The load was ended first, which keeps the timer from going on.
    m_Main.GrdPrMain->SetRows({});
    UpdateProductenGridRow(-1);
    PnPrControls->hide();
    EnableRowButtons(false);
    throw;
  }
  if (Turn == TPrListLoad::TTurn::trComplete) EndListLoad();
  else if (!bNow) m_pListTimer->start(0);
}

// Starts the load again in slices, keeping three things: the selected trajectory by its id, as its
// row number may change, the functions waiting for the end, and the focus.
void TTrajectoriesFrm::RestartListLoad() {
  TZqStringGrid* G = m_Main.GrdPrMain;
  const int nSel = G->Selected();
  // What waits for the list's end waits for the new list; the focus stays where the user has it.
  std::vector<std::function<void()>> Waiting = std::exchange(m_OnListComplete, {});
  m_bRestarting = true;
  struct TDone {
    // Reset by a destructor, so a failing load can't leave the flag set and keep later loads from
    // focusing the grid.
    bool& b;
    ~TDone() { b = false; }
  } Done{m_bRestarting};
  Log(llInfo, "LoadProductenGridFromDB: a client changed while the list was read, read again");
  LoadProductenGridFromDB(nSel >= 0 ? StrToIntDef(G->Cell(ColPrID, nSel), 0) : 0, true);
  // Registered again with the new load. If that is already complete, WhenListComplete runs the
  // function at once.
  for (std::function<void()>& Fn : Waiting) WhenListComplete(std::move(Fn));
}

// Reads the remaining rows in one go, for actions that need the whole list. A turn that restarts
// the load leaves it loading, so the loop simply continues with the new one until it ends.
void TTrajectoriesFrm::CompleteProductenGrid() {
  if (!ListLoading()) return;
  const TZqBusyCursor Busy;
  m_pListTimer->stop();
  while (ListLoading()) ReadListSlice(true);
}

// The one place where a load stops, whether complete, replaced, failed or cut off by closing. It
// also undoes the wait for the first paint, so a later paint can't start slices of a load that no
// longer exists.
void TTrajectoriesFrm::EndListLoad() {
  m_List.End();
  if (m_bSlicesAfterPaint) {
    m_bSlicesAfterPaint = false;
    m_Main.removeEventFilter(this);
  }
  if (m_pListTimer) m_pListTimer->stop();
  if (m_pLbListLoading) m_pLbListLoading->hide();
  // The list is swapped for an empty one before the functions run, so a function that registers
  // something new or ends a load again does not run the same ones twice. They also run after a
  // load that was broken off.
  for (std::function<void()>& Fn : std::exchange(m_OnListComplete, {}))
    if (Fn) Fn();
}

// These six act on the selected trajectory. "Nieuw" is left out, because it must work on an empty
// list as well.
void TTrajectoriesFrm::EnableRowButtons(bool bRows) {
  for (QPushButton* p :
       {BtPrEditProject, BtPrMsgList, BtPrStartStop, BtPrToggleArchive, BtPrVerzoekWijziging, BtPrOpenSamen1Plan})
    p->setEnabled(bRows);
}

// Runs Fn now when nothing is loading, else keeps it for EndListLoad. A caller can't count on it
// having run when this returns.
void TTrajectoriesFrm::WhenListComplete(std::function<void()> Fn) {
  if (ListLoading()) m_OnListComplete.push_back(std::move(Fn));
  else if (Fn) Fn();
}

// Reads the row's trajectory again, rewrites its cells and, if it is the selected row, fills the
// panel. A row outside the grid, such as -1, just disables and blurs the panel. m_Dm.Product is
// replaced for a row that isn't selected too.
void TTrajectoriesFrm::UpdateProductenGridRow(int nRow, bool bReadClaims) {
  TZqStringGrid* G = m_Main.GrdPrMain;
  const bool bEnabled = nRow >= 0 && nRow < G->RowCount();
  PnPrControls->setEnabled(bEnabled);
  if (QGraphicsEffect* pBlur = PnPrControls->graphicsEffect()) pBlur->setEnabled(!bEnabled);
  if (!bEnabled) return;
  // The reload in RowGone has already selected and drawn another row, so nRow may now mean a
  // different trajectory.
  if (RowGone(nRow)) return;

  TProduct& P = m_Dm.Product;
  P.ReadFromDB(StrToIntDef(G->Cell(ColPrID, nRow), 0));
  // The stored claims are read again when they may have changed since the list was loaded; the
  // list's own calls pass false, as they have just read them or can do with that state.
  if (bReadClaims) m_Unsent = ReadPrUnsentClaims(m_Dm);
  const std::vector<std::string> Cells = PrRowCells(m_Dm, P, m_Unsent);
  for (int c = 0; c < PR_MAIN_COL_COUNT; ++c) G->Data().SetCell(c, nRow, Cells[static_cast<size_t>(c)]);
  G->Refresh();
  // The panel belongs to the selected row; for another one the refreshed cells are enough.
  if (nRow != G->Selected()) return;

  const TPrPanel Pn = BuildPrPanel(m_Dm, P, Today());
  LbPrBeschikOrTwsNrCaption->setText(ToQ(Pn.sNrCaption));
  SetText(EdPrBeschikOrTwsNr, Pn.sNr);
  CbPrFin->setCurrentIndex(Pn.nFinIdx);
  CbPrIsPgb->setCurrentIndex(Pn.nIsPgbIdx);
  SetText(EdPrTwsIngangsdatum, Pn.sBegin);
  SetText(EdPrTwsEinddatum, Pn.sEnd);
  // The colour is kept as a number, with 0 for no glow. The style sheet takes its lower six hex
  // digits, and an empty style removes the border left by the previous row.
  m_nTwsEindGlow = Pn.Glow == glRed ? PR_GLOW_RED : Pn.Glow == glOrange ? PR_GLOW_ORANGE : 0;
  EdPrTwsEinddatum->setStyleSheet(
      m_nTwsEindGlow == 0 ? QString()
                          : QStringLiteral("border: 2px solid #%1;").arg(m_nTwsEindGlow & 0xFFFFFFu, 6, 16,
                                                                          QLatin1Char('0')));
  SetText(EdPrCode, Pn.sCode);
  LbPrVolumeBudgetCaption->setText(ToQ(Pn.sVolumeCaption));
  SetText(EdnPrVolume, Pn.sVolume);
  SetText(EdPrStatus, Pn.sStatus);
  // An empty or unknown code must clear the combo, otherwise the unit of the row shown before
  // would remain.
  if (!ComboSelectByTagString(m_Main.CbPrEenheid, Pn.sEenheidCode)) m_Main.CbPrEenheid->setCurrentIndex(-1);
  if (!ComboSelectByTagString(m_Main.CbPrFrequentie, Pn.sFrequentieCode)) m_Main.CbPrFrequentie->setCurrentIndex(-1);
  // Rounded as the text beside it: 19.99..% is "20%" there.
  PrProgress->setValue(static_cast<int>(std::lround(std::clamp(Pn.rPct, 0.0, 100.0))));
  SetText(m_Main.EdPrTargetResults, std::to_string(Pn.nTargetResults));
  SetText(EdPrProgress, Pn.sProgress);
  SetText(EdPrPrijs, Pn.sPrice);
  LbPrUnitForPrice->setText(ToQ(Pn.sUnitForPrice));
  // With a price the text looks like the caption beside it; without one it turns red.
  LbPrUnitForPrice->setStyleSheet(Pn.bHasPrice ? LbPrPrijs->styleSheet() : QStringLiteral("color: #ff0000;"));
  BtPrToggleArchive->setText(ToQ(Pn.sArchiveCaption));
  // The number is stored on the button and read back on the click. At 0 or below there is nothing
  // to open and the button is hidden.
  BtPrOpenSamen1Plan->setProperty("Tag", Pn.nSamen1PlanTag);
  BtPrOpenSamen1Plan->setVisible(Pn.nSamen1PlanTag > 0);
}

// Answers True when the row's trajectory no longer exists in the database, and by then has
// reloaded the list and told the user. Callers must stop at once on True. A row without a valid id
// counts as present, without a query.
bool TTrajectoriesFrm::RowGone(int nRow) {
  const int32_t nID = StrToIntDef(m_Main.GrdPrMain->Cell(ColPrID, nRow), 0);
  if (nID <= 0 || PrStillStored(m_Dm, nID))
    return false;
  // Deleted meanwhile (by another workstation): the list is read again, never shown from an empty record.
  LoadProductenGridFromDB(0);
  m_Main.Dialogs().ShowMessage(dkInformation, TRAJECTORY_GONE_MSG);
  return true;
}

void TTrajectoriesFrm::BtPrOpenSamen1PlanClick() {
  // A tag of 12 puts "/case/12/" behind the host text.
  Dialogs.OpenUrl(m_sSamen1PlanHost + FormatUS("/case/%d/", BtPrOpenSamen1Plan->property("Tag").toInt()));
}

// ===========================================================================
// Opening, leaving and archiving

void TTrajectoriesFrm::BtPrNewOrEditProjectClick(bool bNew) {
  if (bNew) {
    if (m_Main.ShowWarningWhenNotAllowed("het aanmaken van zorgtrajecten", RIGHTS_WRITE)) return;
    m_Main.GrdUrMain->SetSelectedSilent(-1);
    if (!PrHasClientInCare(m_Dm))
      RaiseZq("Definieer eerst minimaal één cliënt die momenteel bij ons in zorg is in het Clienten-scherm.",
              HC_INFORMATION);
    if (!PrHasDebtor(m_Dm))
      RaiseZq("Definieer eerst minimaal één gemeente in het Gemeenten-scherm.", HC_INFORMATION);
    // Emptied only after both checks passed; a refused "Nieuw" leaves the selected trajectory in
    // place. From here IsNew tells the form that it is making one.
    m_Dm.Product.ReInit();
    m_Main.GrdPrMain->SetSelectedSilent(-1);
  } else {
    m_Main.GrdUrMain->SetSelectedSilent(-1);
    const int nSel = m_Main.GrdPrMain->Selected();
    // The form is filled from m_Dm.Product and not from the row, so both must be the same
    // trajectory. If row 3 holds id 20 and the product has id 21, opening would show and save the
    // wrong one.
    if (m_Dm.Product.IsNew() || nSel < 0 ||
        StrToIntDef(m_Main.GrdPrMain->Cell(ColPrID, nSel), 0) != m_Dm.Product.ID())
      RaiseZq("Selecteer eerst een zorgtraject in bovenstaande lijst.", HC_WARNING);
    // Tested last, as it needs a valid row; on True the list has been reloaded and the user told.
    if (RowGone(nSel)) return;
  }
  m_Main.SetSubScreenMenu(true);
  // Setting a tab that is already current fires no change, so the form is then filled directly;
  // otherwise the tab change has to lead to the fill.
  if (m_Main.TC->currentWidget() == m_Main.TabProductDetails) FillProductDetails();
  else m_Main.TC->setCurrentWidget(m_Main.TabProductDetails);
}

// Archives, restores or removes the selected trajectory, as TogglePrArchive decides from its
// state, and takes the row out of the list. The rest of the list is not read again.
void TTrajectoriesFrm::BtPrToggleArchiveClick() {
  m_Main.GrdUrMain->SetSelectedSilent(-1);
  TZqStringGrid* G = m_Main.GrdPrMain;
  const int nRow = G->Selected();
  if (nRow < 0) return;
  // The change is made to m_Dm.Product while the row is removed from the grid; if they differed,
  // another trajectory would vanish from view than the one changed.
  LogAssert(StrToIntDef(G->Cell(ColPrID, nRow), 0) == m_Dm.Product.ID(),
            "DM.Product does not match ID stored in GrdPrMain's row");
  const auto State = static_cast<TProductState>(StrToIntDef(G->Cell(ColPrState_VAL, nRow), 0));
  if (TogglePrArchive(m_Dm, m_Dm.Product, State, Dialogs.ConfirmCancelDefault) == parCancelled) return;
  G->DeleteGridRow(nRow);
  // The selection stays at the same height. Of 5 rows, removing row 2 selects what was row 3, now
  // at 2; removing row 4 gives min(4, 3) = 3; removing the last remaining row gives -1, which
  // disables the panel.
  const int nNewSel = std::min(nRow, G->RowCount() - 1);
  G->SetSelectedSilent(nNewSel);
  const bool bRows = G->RowCount() > 0;
  PnPrControls->setVisible(bRows);
  EnableRowButtons(bRows);
  UpdateProductenGridRow(nNewSel, false);
}

// ===========================================================================
// Detail screen

void TTrajectoriesFrm::BuildDetail() {
  // The form's widgets are made first, then laid out, and connected last, so filling the combos
  // with their fixed items here does not set off the change handlers.
  QWidget* pTab = m_Main.TabProductDetails;
  auto* pCol = qobject_cast<QVBoxLayout*>(pTab->layout());
  auto* pForm = new QWidget(pTab);
  auto* F = new QFormLayout(pForm);
  auto Lb = [&](const char* s) { return NewLabel(pForm, "", s); };

  CbPrDtAction = NewCombo(pForm, "CbPrDtAction", {"Nieuwe aanvraag indienen bij de gemeente (315 bericht)",
                                                   "Invoer reeds verkregen zorgtraject"});
  CbPrDtClient = NewCombo(pForm, "CbPrDtClient", {});
  EdPrDtWoonplaatsnaam = NewEdit(pForm, "EdPrDtWoonplaatsnaam", true);
  EdPrDtWoonplaatsnaam->setEnabled(false);
  CbPrDtGemeente = NewCombo(pForm, "CbPrDtGemeente", {});
  CbPrDtFin = NewCombo(pForm, "CbPrDtFin",
                       {"WMO - Maatschappeljke ondersteuning", "JW - Jeugd", "WLZ - Langdurige zorg"});
  CbPrDtIsPgb = NewCombo(pForm, "CbPrDtIsPgb", {"ZIN - Zorg in Natura", "PGB - Persoonsgebonden budget"});
  // Starts with the texts for direct entry; CbPrDtActionChange swaps them when a request is
  // chosen, with the order kept.
  CbPrDtProductType = NewCombo(pForm, "CbPrDtProductType", {KIND_ENTRY[0], KIND_ENTRY[1], KIND_ENTRY[2]});
  EdnPrDtBudget = NewEdit(pForm, "EdnPrDtBudget");
  EdPrDtVolume_TagIsDigits = NewEdit(pForm, "EdPrDtVolume_TagIsDigits");
  CbPrDtPeriodIsMonth = NewCombo(pForm, "CbPrDtPeriodIsMonth", {"Declaratie per 4 weken", "Declaratie per maand"});
  // Shown for information: the period can't be chosen here, and ApplyRights disables it again
  // after each fill.
  CbPrDtPeriodIsMonth->setEnabled(false);
  LbPrDtPeriodIsMonthErr = NewLabel(pForm, "LbPrDtPeriodIsMonthErr", "Traject declareert nog per 4 weken");
  EdPrDtVerwijzernaam = NewEdit(pForm, "EdPrDtVerwijzernaam");
  LbPrDtVerwijzerType = Lb("Verwijzer type");
  LbPrDtVerwijzernaam = Lb("Verwijzer AGB-code of naam");
  EdPrDtSamen1PlanCode = NewEdit(pForm, "EdPrDtSamen1PlanCode");
  EdPrDtRemarks = Named(new QPlainTextEdit(pForm), "EdPrDtRemarks");
  EdPrDtRemarks->setMaximumHeight(60);
  const char* const NO_CONTRACT = "LET OP: Hiervoor is nog geen contract!";
  LbPrDtCategorieErr = NewLabel(pForm, "LbPrDtCategorieErr", NO_CONTRACT);
  LbPrDtCodeErr = NewLabel(pForm, "LbPrDtCodeErr", NO_CONTRACT);
  LbPrDtEenheidErr = NewLabel(pForm, "LbPrDtEenheidErr", NO_CONTRACT);
  LbPrDtHasSomeDeclarationsAlreadyErr =
      NewLabel(pForm, "LbPrDtHasSomeDeclarationsAlreadyErr",
               "Opm.: Er zijn al declaraties voor dit zorgtraject ingediend, zodat enkele eigenschappen niet meer "
               "veranderd kunnen worden.");
  LbPrDtError = NewLabel(pForm, "LbPrDtError");
  SetLabelColor(LbPrDtError, 0xFFFF0000u);
  for (QLabel* p : {LbPrDtCategorieErr, LbPrDtCodeErr, LbPrDtEenheidErr, LbPrDtPeriodIsMonthErr}) {
    SetLabelColor(p, 0xFFFF0000u);
    p->hide();
  }

  GrpPrDtBeschikking = Named(new QGroupBox(QStringLiteral("Beschikking"), pForm), "GrpPrDtBeschikking");
  auto* FB = new QFormLayout(GrpPrDtBeschikking);
  EdPrDtBeschikNr = NewEdit(GrpPrDtBeschikking, "EdPrDtBeschikNr");
  EdPrDtBeschikIngangsdatum = NewEdit(GrpPrDtBeschikking, "EdPrDtBeschikIngangsdatum");
  FB->addRow(QStringLiteral("Nummer"), EdPrDtBeschikNr);
  FB->addRow(QStringLiteral("Ingangsdatum"), EdPrDtBeschikIngangsdatum);
  GrpPrDtTws = Named(new QGroupBox(QStringLiteral("Toewijzing"), pForm), "GrpPrDtTws");
  auto* FT = new QFormLayout(GrpPrDtTws);
  EdPrDtTwsNr = NewEdit(GrpPrDtTws, "EdPrDtTwsNr");
  EdPrDtTwsDatum = NewEdit(GrpPrDtTws, "EdPrDtTwsDatum");
  EdPrDtTwsTijd = NewEdit(GrpPrDtTws, "EdPrDtTwsTijd");
  EdPrDtTwsIngangsdatum = NewEdit(GrpPrDtTws, "EdPrDtTwsIngangsdatum");
  EdPrDtTwsEinddatum = NewEdit(GrpPrDtTws, "EdPrDtTwsEinddatum");
  auto* pDateTime = new QHBoxLayout;
  pDateTime->addWidget(EdPrDtTwsDatum);
  pDateTime->addWidget(EdPrDtTwsTijd);
  FT->addRow(QStringLiteral("Nummer"), EdPrDtTwsNr);
  FT->addRow(QStringLiteral("Datum en tijd"), pDateTime);
  FT->addRow(QStringLiteral("Ingangsdatum"), EdPrDtTwsIngangsdatum);
  FT->addRow(QStringLiteral("Einddatum"), EdPrDtTwsEinddatum);
  GrpPrDtStartStop = Named(new QGroupBox(QStringLiteral("Traject actief sinds"), pForm), "GrpPrDtStartStop");
  auto* FS = new QFormLayout(GrpPrDtStartStop);
  EdPrDtLastStart = NewEdit(GrpPrDtStartStop, "EdPrDtLastStart");
  // At most 9 digits, so the largest entry, 999999999, still fits in a 32-bit integer.
  for (QLineEdit* p : {EdPrDtBeschikNr, EdPrDtTwsNr, EdPrDtSamen1PlanCode}) SetFieldForm(p, TZqFieldForm::ffDigits, 9);
  for (QLineEdit* p : {EdPrDtBeschikIngangsdatum, EdPrDtTwsDatum, EdPrDtTwsIngangsdatum, EdPrDtTwsEinddatum,
                       EdPrDtLastStart})
    SetFieldForm(p, TZqFieldForm::ffDate);
  SetFieldForm(EdPrDtTwsTijd, TZqFieldForm::ffTime);
  SetFieldForm(EdnPrDtBudget, TZqFieldForm::ffAmount);
  SetFieldForm(EdPrDtVolume_TagIsDigits, TZqFieldForm::ffNumber);
  FS->addRow(QStringLiteral("Datum gestart"), EdPrDtLastStart);
  FS->addRow(new QLabel(QStringLiteral("Als het traject momenteel aktief is, voer hier dan de meest recente datum in "
                                       "waarop het gestart is."),
                        GrpPrDtStartStop));
  // Asked only for a new trajectory that was obtained earlier; CbPrDtActionChange shows the group
  // in that case.
  GrpPrDtStartStop->hide();

  // Places two or three widgets side by side in one form row, with null allowed for the later
  // ones.
  auto Pair = [&](QWidget* a, QWidget* b, QWidget* c = nullptr) {
    auto* p = new QHBoxLayout;
    p->addWidget(a);
    if (b) p->addWidget(b);
    if (c) p->addWidget(c);
    return p;
  };
  F->addRow(Lb("Aanvraag of directe invoer"), CbPrDtAction);
  F->addRow(Lb("Cliënt"), Pair(CbPrDtClient, Lb("Woonplaats"), EdPrDtWoonplaatsnaam));
  F->addRow(Lb("Debiteur"), CbPrDtGemeente);
  F->addRow(Lb("Financiering"), Pair(CbPrDtFin, Lb("Declaratievorm"), CbPrDtIsPgb));
  F->addRow(Pair(CbPrDtProductType, EdnPrDtBudget));
  F->addRow(Lb("Categorie"), Pair(m_Main.CbPrDtCategorie, LbPrDtCategorieErr));
  F->addRow(Lb("Code"), Pair(m_Main.CbPrDtCode, LbPrDtCodeErr, m_Main.LbPrDtCodeUnknown));
  F->addRow(Lb("Omvang"), Pair(EdPrDtVolume_TagIsDigits, m_Main.CbPrDtEenheid, LbPrDtEenheidErr));
  F->addRow(Lb("Frequentie"), m_Main.CbPrDtFrequentie);
  F->addRow(Pair(m_Main.CbPrDtEditEuroAsPct, CbPrDtPeriodIsMonth, LbPrDtPeriodIsMonthErr));
  F->addRow(LbPrDtVerwijzerType, m_Main.CbPrDtVerwijzerType);
  F->addRow(LbPrDtVerwijzernaam, Pair(EdPrDtVerwijzernaam, m_Main.LbPrDtVerwijzernaamHint));
  F->addRow(m_Main.ChkPrDtRaamcontract);
  m_Main.ChkPrDtRaamcontract->setText(QStringLiteral("Volgens landelijk raamcontract"));
  F->addRow(Pair(GrpPrDtBeschikking, GrpPrDtTws, GrpPrDtStartStop));
  LbPrDtSamen1PlanCode = Lb("Samen1Plan code");
  F->addRow(LbPrDtSamen1PlanCode, EdPrDtSamen1PlanCode);
  F->addRow(Lb("Opmerkingen"), EdPrDtRemarks);
  // The order is fixed: index 0 is euros and index 1 is percent, and the fill picks one of them
  // from bEditEuroAsPct.
  m_Main.CbPrDtEditEuroAsPct->clear();
  m_Main.CbPrDtEditEuroAsPct->addItem(QStringLiteral("Tijdregistratie invoer in Euro met 2 decimalen"));
  m_Main.CbPrDtEditEuroAsPct->addItem(QStringLiteral("Tijdregistratie invoer in % van totale trajectprijs"));

  auto* pButtons = new QHBoxLayout;
  BtPrDtSave = Named(new QPushButton(QStringLiteral("Toepassen"), pTab), "BtPrDtSave");
  BtPrDtClose = Named(new QPushButton(QStringLiteral("Terug"), pTab), "BtPrDtClose");
  BtPrDtPrint = Named(new QPushButton(QStringLiteral("Print"), pTab), "BtPrDtPrint");
  for (QPushButton* p : {BtPrDtSave, BtPrDtClose, BtPrDtPrint}) pButtons->addWidget(p);
  pButtons->addStretch();
  if (pCol) {
    pForm->setObjectName(QStringLiteral("PnPrDtForm"));
    // The form takes the spare height and scrolls; the title is inserted at 0 after it and so
    // comes above it, outside the scrolling part.
    pCol->insertWidget(0, WrapInScrollArea(pForm, pTab), 1);
    pCol->insertWidget(0, ScreenTitle(pTab, "LbPrDtTitle", "Zorgtraject details invoeren of wijzigen"));
    // Notes and errors stay in sight above the buttons, whatever the form's scroll position.
    for (QLabel* p : {LbPrDtHasSomeDeclarationsAlreadyErr, LbPrDtError}) {
      p->setParent(pTab);
      p->setWordWrap(true);
      pCol->addWidget(p);
    }
    pCol->addLayout(pButtons);
  }

  // The signal fires on changes made by code as well as by the user. That is why the fill needs
  // its flags and the refill methods block signals.
  auto OnCombo = [this](QComboBox* p, void (TTrajectoriesFrm::*Fn)()) {
    connect(p, &QComboBox::currentIndexChanged, this, [this, Fn] { ZqGuarded([&] { (this->*Fn)(); }); });
  };
  OnCombo(CbPrDtClient, &TTrajectoriesFrm::CbPrDtClientChange);
  OnCombo(CbPrDtGemeente, &TTrajectoriesFrm::ReloadPdContracts);
  OnCombo(CbPrDtFin, &TTrajectoriesFrm::CbPrDtFinChange);
  OnCombo(CbPrDtIsPgb, &TTrajectoriesFrm::CbPrDtIsPgbChange);
  OnCombo(m_Main.CbPrDtCategorie, &TTrajectoriesFrm::CbPrDtCategorieChange);
  OnCombo(m_Main.CbPrDtCode, &TTrajectoriesFrm::CbPrDtCodeChange);
  OnCombo(m_Main.CbPrDtEenheid, &TTrajectoriesFrm::CbPrDtEenheidChange);
  OnCombo(CbPrDtAction, &TTrajectoriesFrm::CbPrDtActionChange);
  OnCombo(CbPrDtProductType, &TTrajectoriesFrm::CbPrDtProductTypeChange);
  OnCombo(CbPrDtPeriodIsMonth, &TTrajectoriesFrm::UpdatePeriodIsMonthWarning);
  OnCombo(m_Main.CbPrDtVerwijzerType, &TTrajectoriesFrm::CbPrDtVerwijzerTypeChange);
  // editingFinished comes on Enter and when the field loses the focus, so values are tidied once
  // the user is done and not during typing.
  auto OnExit = [this](QLineEdit* p, std::function<void()> Fn) {
    connect(p, &QLineEdit::editingFinished, this, [Fn = std::move(Fn)] { ZqGuarded(Fn); });
  };
  for (QLineEdit* p : {EdPrDtBeschikIngangsdatum, EdPrDtTwsDatum, EdPrDtTwsEinddatum, EdPrDtLastStart})
    OnExit(p, [this, p] { m_Main.FormatDateAfterInput(p); });
  OnExit(EdPrDtTwsIngangsdatum, [this] {
    m_Main.FormatDateAfterInput(EdPrDtTwsIngangsdatum);
    // This date is the reference date for fitting tariffs while the allocation group is shown, so
    // the tariff grid depends on it.
    ReloadPdContracts();
  });
  OnExit(EdPrDtTwsTijd, [this] {
    m_Main.FormatTimeEntry_HH_MM(EdPrDtTwsTijd);
    // Said at once, beside the field: a fast typist never sees a tip; the save refuses it too.
    const std::string sRefusal = PrDtTimeRefusal(ReadPrDtValues());
    if (!sRefusal.empty()) {
      LbPrDtError->setText(ToQ(sRefusal));
      // The text is remembered so that a corrected time removes this message and leaves another
      // one, for instance from a refused save, where it is.
      m_sTimeRefusalShown = ToQ(sRefusal);
    } else if (!m_sTimeRefusalShown.isEmpty() && LbPrDtError->text() == m_sTimeRefusalShown) {
      LbPrDtError->clear();  // the time mended; another refusal stays
    }
  });
  OnExit(EdPrDtVolume_TagIsDigits, [this] { m_Main.FormatFloatOnExit(EdPrDtVolume_TagIsDigits); });
  OnExit(EdnPrDtBudget, [this] { EditNormalizeFloat(EdnPrDtBudget, 2); });
  OnExit(EdPrDtVerwijzernaam, [this] { UpdateVerwijzerHint(); });
  m_pLbCodeUnknown = m_Main.LbPrDtCodeUnknown;
  // A label has no click signal, so eventFilter watches for the mouse release.
  m_pLbCodeUnknown->installEventFilter(this);
  connect(BtPrDtSave, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtPrDtSaveClick(); }); });
  connect(BtPrDtClose, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtPrDtCloseClick(true); }); });
  connect(BtPrDtPrint, &QPushButton::clicked, this, [this] {
    ZqGuarded([&] {
      if (Seams.BtPrDtPrintClick) Seams.BtPrDtPrintClick();
    });
  });
}

void TTrajectoriesFrm::ReloadPdContracts() {
  // Set during a fill, when many controls change one after another; the fill calls this once
  // itself when the values are complete.
  if (m_Main.m_bSkipUpdatePrDtContractForActiveContracts) return;
  m_Main.Screens().LoadPdContractsGridFromDB(m_Main);
}

// Collects from the controls what the choice of fitting tariffs depends on, so unsaved input
// counts. Missing choices become -1 for the debtor and the financing, 0 for category and unit, and
// an empty code.
TTrajectoriesFrm::TPdContractKeys TTrajectoriesFrm::PdContractKeys() const {
  TPdContractKeys K;
  K.nStad = ComboSelectedTag(CbPrDtGemeente, -1);
  K.nFin = CbPrDtFin->currentIndex();
  K.nRefDate = PrDtReferenceDate();
  // isHidden is used because isVisible is also false while the whole tab is out of sight. A hidden
  // allocation group means there is no end date to respect.
  K.nEndDate = GrpPrDtTws->isHidden() ? OPEN_END : ZqStrToDateDef(Text(EdPrDtTwsEinddatum), dfDMY, 70, OPEN_END);
  K.nCat = StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtCategorie), 0);
  K.nEenheid = StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtEenheid), 0);
  K.sCode = ComboSelectedTagString(m_Main.CbPrDtCode);
  K.nTwsStart = ZqStrToDateDef(Text(EdPrDtTwsIngangsdatum), dfDMY, 70, 0);
  K.nTwsEnd = ZqStrToDateDef(Text(EdPrDtTwsEinddatum), dfDMY, 70, OPEN_END);
  return K;
}

// Takes away the three warnings together, for when a tariff has just been made for this
// combination.
void TTrajectoriesFrm::HideNoContractHints() {
  for (QLabel* p : {LbPrDtCategorieErr, LbPrDtCodeErr, LbPrDtEenheidErr}) p->hide();
}

// The date on which a tariff must be valid: the allocation's start or, when that group is hidden,
// the start of the decision. An empty or unreadable date gives 0.
int32_t TTrajectoriesFrm::PrDtReferenceDate() const {
  const std::string s = GrpPrDtTws->isHidden() ? Text(EdPrDtBeschikIngangsdatum) : Text(EdPrDtTwsIngangsdatum);
  return ZqStrToDateDef(s, dfDMY, 70, 0);
}

// Fills the form from m_Dm.Product, new or existing. Most combos still fire their handlers, so the
// order matters: debtor and financing, then unit and volume, then the allocation, then category
// and code, and last the tariff grid and the rights. The hash comes at the very end and stands for
// the unchanged state.
void TTrajectoriesFrm::FillProductDetails() {
  TProduct& P = m_Dm.Product;
  // While set, the handlers do not reformat the volume, and a refilled category list does not
  // refill the codes by itself. The destructor below clears both flags when the fill breaks off.
  m_bFilling = true;
  struct TDone {
    TTrajectoriesFrm* f;
    ~TDone() {
      f->m_bFilling = false;
      f->m_Main.m_bSkipUpdatePrDtContractForActiveContracts = false;
    }
  } Done{this};
  const bool bNew = P.IsNew();
  // From here to the end of the fill the many selection changes do not reload the tariff grid.
  m_Main.m_bSkipUpdatePrDtContractForActiveContracts = true;
  EdPrDtSamen1PlanCode->setVisible(m_Dm.IsSamen1PlanActive());
  LbPrDtSamen1PlanCode->setVisible(!EdPrDtSamen1PlanCode->isHidden());
  LbPrDtError->clear();
  // Emptied first, so that setting the financing further on counts as a change even if the
  // previous trajectory had the same one. Its handler then refills category and code.
  CbPrDtFin->setCurrentIndex(-1);
  LogAssert(CbPrDtAction->count() == 2, "CbPrDtAction must have 2 items");
  // The same item has two meanings: for a new trajectory it enters one obtained earlier, for a
  // stored one it is the only action and stands for changing it.
  CbPrDtAction->setItemText(1, bNew ? QStringLiteral("Invoer reeds verkregen zorgtraject")
                                    : QStringLiteral("Wijzigen bestaand zorgtraject"));
  // A new trajectory starts without an action, so the user has to choose; saving refuses index -1.
  CbPrDtAction->setCurrentIndex(bNew ? -1 : 1);
  CbPrDtAction->setEnabled(bNew);

  EdPrDtWoonplaatsnaam->clear();
  FillComboFromRows(CbPrDtClient, m_Main.Data().DbGetTextTagList(PR_DT_CLIENTS_SQL), AUTOCLEAR, 0, "");
  SelectByTag(CbPrDtClient, P.nClientBSN);
  // Called directly, because selecting an index the combo already has fires no change and would
  // leave the residence empty.
  CbPrDtClientChange();
  FillComboFromRows(CbPrDtGemeente, m_Main.Data().DbGetTextTagList(PR_DT_DEBTORS_SQL), AUTOCLEAR, 0, "");

  CbPrDtPeriodIsMonth->setCurrentIndex(P.bUseMonthPeriod ? 1 : 0);
  SelectByTag(CbPrDtGemeente, P.nGemeente);

  // Financing and care form come before the referrer and the allocation, because for PGB or WLZ
  // their handler clears those fields. In the reverse order it would wipe the values just filled
  // in.
  CbPrDtFin->setCurrentIndex(bNew ? -1 : P.nFin);
  CbPrDtIsPgb->setCurrentIndex(bNew ? -1 : P.nIsPgb);
  // Compared with the setting of the trajectory's own debtor and financing, so once both are shown.
  UpdatePeriodIsMonthWarning();
  SetText(EdPrDtSamen1PlanCode, std::to_string(P.nSamen1PlanCode));

  const std::string sUnit = P.nOmvangEenheid > 0 ? VecozoIntToCode(P.nOmvangEenheid, vlWJ756_Eh_TwsDc) : "";
  // Sets the number of decimals in the field's Tag, which is read back two lines further to format
  // the volume.
  SetVolumeDigits(P.nOmvangEenheid);
  // With unit 83 the volume is stored in hundredths: 12345 is shown as 123.45. With other units it
  // is stored as a plain number.
  const double rVol = P.nOmvangEenheid == 83 ? P.nOmvangVolume / 100.0 : P.nOmvangVolume;
  SetText(EdPrDtVolume_TagIsDigits, FloatToStrDec(rVol, EdPrDtVolume_TagIsDigits->property("Tag").toInt()));
  // A stored unit that isn't in the list leaves the combo empty instead of on the unit of the
  // previous trajectory.
  if (!ComboSelectByTagString(m_Main.CbPrDtEenheid, sUnit)) m_Main.CbPrDtEenheid->setCurrentIndex(-1);
  const std::string sFreq = P.nFrequentie > 0 ? VecozoIntToCode(P.nFrequentie, vlJWMO757_Freq) : "";
  if (!ComboSelectByTagString(m_Main.CbPrDtFrequentie, sFreq)) m_Main.CbPrDtFrequentie->setCurrentIndex(-1);

  CbPrDtProductType->setCurrentIndex(bNew ? 0 : static_cast<int>(P.ProductType()));
  SetText(EdnPrDtBudget, FloatToStrDec(P.nOrgBudget / 100.0, 2));

  {
    // Blocked, so refilling the list does not judge the previous trajectory's referrer name;
    // UpdateVerwijzerHint runs once near the end.
    const QSignalBlocker B(m_Main.CbPrDtVerwijzerType);
    FillComboWithVecozoList(m_Main.CbPrDtVerwijzerType, vlCOD327_VwTp, true, "", AUTOCLEAR,
                            !bNew && P.nVerwijzerType == 7 ? "" : "|07|");
  }
  if (P.nVerwijzerType <= 0 ||
      !ComboSelectByTagString(m_Main.CbPrDtVerwijzerType, VecozoIntToCode(P.nVerwijzerType, vlCOD327_VwTp)))
    m_Main.CbPrDtVerwijzerType->setCurrentIndex(-1);
  SetText(EdPrDtVerwijzernaam, P.sVerwijzerNaam);
  EdPrDtRemarks->setPlainText(ToQ(P.sRemarks));

  m_Main.ChkPrDtRaamcontract->setChecked(P.bRaamcontract);
  m_Main.ChkPrDtRaamcontract->setVisible(P.bRaamcontract);
  m_Main.CbPrDtEditEuroAsPct->setCurrentIndex(P.bEditEuroAsPct ? 1 : 0);

  SetText(EdPrDtBeschikNr, IntToStrNoZero(P.nBeschikNr));
  SetText(EdPrDtBeschikIngangsdatum, ZqDateToStr(P.nBeschikIngangsdatum, dfDMY));

  SetToewijzingControls(P.nTwsNr > 0);
  SetText(EdPrDtTwsIngangsdatum, ZqDateToStr(P.nTwsIngangsdatum, dfDMY));
  // An open end is written as "Open einde" only beside a start date; without one both fields stay
  // empty, which suits a trajectory that has no period yet.
  SetText(EdPrDtTwsEinddatum, P.nTwsEinddatum == OPEN_END
                                  ? (Text(EdPrDtTwsIngangsdatum).empty() ? "" : "Open einde")
                                  : ZqDateToStr(P.nTwsEinddatum, dfDMY));

  GrpPrDtStartStop->hide();
  EdPrDtLastStart->clear();
  // Called directly, as the index may not have changed. It sets the groups by the chosen action: a
  // stored trajectory has index 1 and so shows its allocation fields as input.
  CbPrDtActionChange();

  // Stored values are used here, with the same choice as PrDtReferenceDate: the allocation's start
  // if there is a number, else that of the decision.
  const int32_t nRef = P.nTwsNr >= 1 ? P.nTwsIngangsdatum : P.nBeschikIngangsdatum;
  // The warning shows when the method answers False, no tariff for this category. During the fill
  // it doesn't pass the change on to the codes, so the code list gets its own call after it.
  LbPrDtCategorieErr->setVisible(
      !SetCategorieCombo(m_Main.CbPrDtCategorie, nRef, P.nFin, P.nGemeente, P.nProduct_Categorie));
  LbPrDtCodeErr->setVisible(
      !SetCodeCombo(m_Main.CbPrDtCode, nRef, P.nFin, P.nGemeente, P.nProduct_Categorie, P.sProduct_Code));
  // The tariff grid loads once, after category and code show this trajectory's values
  // (before, it would list the tariffs of the trajectory shown last).
  m_Main.m_bSkipUpdatePrDtContractForActiveContracts = false;
  ReloadPdContracts();

  // An imported code that is not known has no item to select; its text is shown beside the combo
  // and can be clicked for an explanation.
  if (P.sProduct_Code.empty() && !P.sProduct_CodeUnknownImport.empty())
    m_Main.LbPrDtCodeUnknown->setText(ToQ(Format("%s is onbekend!", P.sProduct_CodeUnknownImport)));
  else
    m_Main.LbPrDtCodeUnknown->clear();

  const bool bUseGeneric = PrUseGeneric(m_Dm);
  // Applied after the fill, so that enabling by the handlers, such as for the allocation number,
  // does not undo a refused right.
  ApplyRights(ReadPrDtRights(m_Dm, P, Writable(), bUseGeneric));
  LbPrDtHasSomeDeclarationsAlreadyErr->setVisible(!P.IsNew() && PrHasHours(m_Dm, P.ID()));
  UpdateVerwijzerHint();
  // A new screen starts at its top, not where the previous trajectory was left.
  ShowScreenFromTop(m_Main.TabProductDetails,
                    {CbPrDtAction, CbPrDtClient, CbPrDtGemeente, CbPrDtFin, CbPrDtIsPgb, m_Main.CbPrDtCategorie,
                     m_Main.CbPrDtCode, EdPrDtVolume_TagIsDigits, EdPrDtVerwijzernaam, EdPrDtRemarks});
  // The form is complete and counts as unchanged from here. Values put in after this hash would
  // make closing ask about changes the user never made.
  m_bFilling = false;
  m_sPrDtHash = GetPrDtHash();
}

// Turns the rights worked out elsewhere into enabled controls. Groups are disabled as a whole,
// which also disables the fields in them whatever their own state.
void TTrajectoriesFrm::ApplyRights(const TPrDtRights& R) {
  CbPrDtAction->setEnabled(R.bAction);
  for (QWidget* p : std::initializer_list<QWidget*>{CbPrDtClient, CbPrDtGemeente, CbPrDtFin})
    p->setEnabled(R.bClientDebtorFin);
  for (QWidget* p : std::initializer_list<QWidget*>{CbPrDtIsPgb, GrpPrDtBeschikking, GrpPrDtTws, GrpPrDtStartStop})
    p->setEnabled(R.bPgbAndAllocation);
  for (QWidget* p : std::initializer_list<QWidget*>{m_Main.CbPrDtEenheid, m_Main.CbPrDtFrequentie, m_Main.CbPrDtCode})
    p->setEnabled(R.bEenheidFreqCode);
  m_Main.CbPrDtCategorie->setEnabled(R.bCategorie);
  CbPrDtProductType->setEnabled(R.bProductType);
  for (QWidget* p : std::initializer_list<QWidget*>{EdnPrDtBudget, m_Main.CbPrDtVerwijzerType, EdPrDtVerwijzernaam,
                                                    EdPrDtSamen1PlanCode, EdPrDtVolume_TagIsDigits,
                                                    m_Main.CbPrDtEditEuroAsPct, EdPrDtRemarks, m_Main.GrdPdContracts,
                                                    BtPrDtSave, m_Main.ChkPrDtRaamcontract})
    p->setEnabled(R.bFreeFields);
  // The button belongs to the tariff panel, which isn't known here, so it is looked up by object
  // name; renaming it would silently leave it enabled. Without a panel nothing is found and
  // nothing happens.
  if (QWidget* p = m_Main.TabProductDetails->findChild<QWidget*>(QStringLiteral("BtPdNewContract")))
    p->setEnabled(R.bFreeFields);
  CbPrDtPeriodIsMonth->setEnabled(false);
  CbPrDtPeriodIsMonth->setVisible(R.bPeriodIsMonthVisible);
}

// Takes one snapshot of the form, used for the hash, the time check and the save, so they judge
// the same values. Indexes are kept beside tags because an index of -1 means nothing chosen.
TPrDtValues TTrajectoriesFrm::ReadPrDtValues() const {
  TPrDtValues V;
  V.nActionIdx = CbPrDtAction->currentIndex();
  V.nClientIdx = CbPrDtClient->currentIndex();
  V.nClientTag = ComboSelectedTag(CbPrDtClient, -1);
  V.sWoonplaats = Text(EdPrDtWoonplaatsnaam);
  V.nGemeenteIdx = CbPrDtGemeente->currentIndex();
  V.nGemeenteTag = ComboSelectedTag(CbPrDtGemeente, -1);
  V.nFinIdx = CbPrDtFin->currentIndex();
  V.nIsPgbIdx = CbPrDtIsPgb->currentIndex();
  V.nVerwijzerTypeIdx = m_Main.CbPrDtVerwijzerType->currentIndex();
  V.sVerwijzerTypeTag = ComboSelectedTagString(m_Main.CbPrDtVerwijzerType);
  V.sVerwijzerNaam = Text(EdPrDtVerwijzernaam);
  V.sSamen1PlanCode = Text(EdPrDtSamen1PlanCode);
  V.sBeschikNr = Text(EdPrDtBeschikNr);
  V.sBeschikIngangsdatum = Text(EdPrDtBeschikIngangsdatum);
  V.sTwsNr = Text(EdPrDtTwsNr);
  V.sTwsDatum = Text(EdPrDtTwsDatum);
  V.sTwsTijd = Text(EdPrDtTwsTijd);
  V.sTwsIngangsdatum = Text(EdPrDtTwsIngangsdatum);
  V.sTwsEinddatum = Text(EdPrDtTwsEinddatum);
  V.sLastStart = Text(EdPrDtLastStart);
  V.bRaamcontract = m_Main.ChkPrDtRaamcontract->isChecked();
  V.nCategorieIdx = m_Main.CbPrDtCategorie->currentIndex();
  V.sCategorieTag = ComboSelectedTagString(m_Main.CbPrDtCategorie);
  V.nCodeIdx = m_Main.CbPrDtCode->currentIndex();
  V.sCodeTag = ComboSelectedTagString(m_Main.CbPrDtCode);
  V.sVolume = Text(EdPrDtVolume_TagIsDigits);
  V.nEenheidIdx = m_Main.CbPrDtEenheid->currentIndex();
  V.sEenheidTag = ComboSelectedTagString(m_Main.CbPrDtEenheid);
  V.nFrequentieIdx = m_Main.CbPrDtFrequentie->currentIndex();
  V.sFrequentieTag = ComboSelectedTagString(m_Main.CbPrDtFrequentie);
  V.nEditEuroAsPctIdx = m_Main.CbPrDtEditEuroAsPct->currentIndex();
  V.nPeriodIsMonthIdx = CbPrDtPeriodIsMonth->currentIndex();
  V.sRemarks = FromQ(EdPrDtRemarks->toPlainText());
  V.nProductTypeIdx = CbPrDtProductType->currentIndex();
  // The budget box takes at most 999999 euros.
  V.rBudget = std::clamp(StrToFloatExDef(Text(EdnPrDtBudget), 0), 0.0, 999999.0);
  // Tells whether the group is meant to be shown, whatever tab is in front, so the hash does not
  // depend on the active tab.
  V.bTwsVisible = !GrpPrDtTws->isHidden();
  V.bTwsNrEnabled = m_bTwsNrEnabled;
  const TZqGridData& G = m_Main.GrdPdContracts->Data();
  for (int r = 0; r < G.RowCount(); ++r) {
    std::array<std::string, 3> Row;
    // The first three columns of each tariff row go along, empty where the grid has fewer columns,
    // so a change in them can count as a change of the form.
    for (int c = 0; c < 3; ++c) Row[static_cast<size_t>(c)] = c < G.ColumnCount() ? G.Cell(c, r) : "";
    V.ContractRows.push_back(Row);
  }
  return V;
}

std::string TTrajectoriesFrm::GetPrDtHash() const { return PrDtHash(ReadPrDtValues()); }

// ---- Reactions between controls ----

void TTrajectoriesFrm::CbPrDtClientChange() {
  // Without a client the tag is 0, which is passed on as such.
  SetText(EdPrDtWoonplaatsnaam, PrClientResidence(m_Dm, ComboSelectedTag(CbPrDtClient, 0)));
}

// Another financing has other categories, which have other codes, so the lists are refilled in
// that order. The current choice is passed along and survives if the new list still has it.
void TTrajectoriesFrm::CbPrDtFinChange() {
  const int32_t nRef = PrDtReferenceDate(), nFin = CbPrDtFin->currentIndex(),
                nStad = ComboSelectedTag(CbPrDtGemeente, 0);
  LbPrDtCategorieErr->setVisible(!SetCategorieCombo(m_Main.CbPrDtCategorie, nRef, nFin, nStad,
                                                    StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtCategorie), 0)));
  // The category is read again from the combo, since the refill above may have changed or cleared
  // it.
  LbPrDtCodeErr->setVisible(!SetCodeCombo(m_Main.CbPrDtCode, nRef, nFin, nStad,
                                          StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtCategorie), 0),
                                          ComboSelectedTagString(m_Main.CbPrDtCode)));
  ReloadPdContracts();
  SetPgbOrWlzControls();
}

void TTrajectoriesFrm::CbPrDtIsPgbChange() { SetPgbOrWlzControls(); }

void TTrajectoriesFrm::CbPrDtCategorieChange() {
  // Refilling the codes also updates the unit and its warning through SetCodeCombo. The signals
  // are blocked there, so the tariff grid has to be reloaded here.
  LbPrDtCodeErr->setVisible(!SetCodeCombo(m_Main.CbPrDtCode, PrDtReferenceDate(), CbPrDtFin->currentIndex(),
                                          ComboSelectedTag(CbPrDtGemeente, 0),
                                          StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtCategorie), 0),
                                          ComboSelectedTagString(m_Main.CbPrDtCode)));
  ReloadPdContracts();
}

void TTrajectoriesFrm::CbPrDtCodeChange() {
  // The unit list keeps its items; what changes is whether this unit has a tariff for the new
  // code.
  LbPrDtEenheidErr->setVisible(!SetEenheidCombo(
      m_Main.CbPrDtEenheid, PrDtReferenceDate(), CbPrDtFin->currentIndex(), ComboSelectedTag(CbPrDtGemeente, 0),
      StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtCategorie), 0), ComboSelectedTagString(m_Main.CbPrDtCode),
      StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtEenheid), 0)));
  ReloadPdContracts();
}

// Ties the volume field to the unit: the number of decimals is stored in its Tag, and the choice
// between euros and percent exists for unit 83 alone.
void TTrajectoriesFrm::SetVolumeDigits(int32_t nEenheid) {
  EdPrDtVolume_TagIsDigits->setProperty("Tag", PrVolumeDigits(nEenheid));
  m_Main.CbPrDtEditEuroAsPct->setVisible(nEenheid == 83);
}

void TTrajectoriesFrm::CbPrDtEenheidChange() {
  SetVolumeDigits(StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtEenheid), 0));
  // A new number of decimals applies to what is already typed. During the fill this is skipped,
  // because the old text may still be there and is about to be replaced.
  if (!m_bFilling) m_Main.FormatFloatOnExit(EdPrDtVolume_TagIsDigits);
  ReloadPdContracts();
}

// Arranges the form for one of three cases: index 0 is a request, 1 an allocation obtained earlier
// or a stored trajectory, and -1 no choice yet, which is laid out like a request but keeps the
// entry texts.
void TTrajectoriesFrm::CbPrDtActionChange() {
  const bool bInternal = CbPrDtAction->currentIndex() == 1;
  const bool bNew = m_Dm.Product.IsNew();
  GrpPrDtBeschikking->setVisible(bInternal);
  SetToewijzingControls(bInternal);
  GrpPrDtStartStop->setVisible(bInternal && bNew);
  const bool bRequest = bNew && CbPrDtAction->currentIndex() == 0;
  {
    // Only the item texts change; the handler is called once below and shouldn't also run in
    // between.
    const QSignalBlocker B(CbPrDtProductType);
    for (int i = 0; i < 3; ++i)
      CbPrDtProductType->setItemText(i, QString::fromUtf8(bRequest ? KIND_REQUEST[i] : KIND_ENTRY[i]));
  }
  CbPrDtProductTypeChange();
  ReloadPdContracts();
}

// A specific allocation has no budget, so it is set to 0 and hidden. For the other kinds the
// budget known for the debtor and allocation number is proposed: 125050 cents becomes 1250.50. If
// none is known, the typed amount stays.
void TTrajectoriesFrm::CbPrDtProductTypeChange() {
  if (CbPrDtProductType->currentIndex() != ptSpecific) {
    // While the field is disabled it reads "n.v.t.", which is not a number to search with, so 0 is
    // used.
    const int32_t nTwsNr = m_bTwsNrEnabled ? StrToIntDef(Text(EdPrDtTwsNr), 0) : 0;
    const int32_t nBudget = PrGroupBudget(m_Dm, ComboSelectedTag(CbPrDtGemeente, 0), nTwsNr);
    if (nBudget > 0) SetText(EdnPrDtBudget, FloatToStrDec(nBudget / 100.0, 2));
    EdnPrDtBudget->show();
  } else {
    SetText(EdnPrDtBudget, FloatToStrDec(0.0, 2));
    EdnPrDtBudget->hide();
  }
}

bool TTrajectoriesFrm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // The first paint of the window starts the slices that were waiting for it. The timer runs after
  // this event, so the window is drawn before more rows are read. The filter is removed because
  // one paint is enough.
  if (pWatched == &m_Main && pEvent->type() == QEvent::Paint && m_bSlicesAfterPaint) {
    m_bSlicesAfterPaint = false;
    m_Main.removeEventFilter(this);
    if (ListLoading()) m_pListTimer->start(0);
  }
  // An empty label does not react; it has a text only when the imported code is unknown. The
  // release is used up here.
  if (pWatched == m_pLbCodeUnknown && pEvent->type() == QEvent::MouseButtonRelease &&
      !m_pLbCodeUnknown->text().isEmpty()) {
    ZqGuarded([&] { LbPrDtCodeUnknownClick(); });
    return true;
  }
  return QObject::eventFilter(pWatched, pEvent);
}

void TTrajectoriesFrm::CbPrDtVerwijzerTypeChange() { UpdateVerwijzerHint(); }

void TTrajectoriesFrm::LbPrDtCodeUnknownClick() {
  // The explanation is raised as an information message, which ends in the ZqGuarded of
  // eventFilter.
  RaiseZq(Format("Bij de verkrijging van dit zorgtraject was een onbekende productcode (%s) vermeld. Als u deze code in "
                 "het instellingenscherm definiëert, dan zal deze hier automatisch worden toegewezen. U kunt "
                 "eventueel ook een andere bestaande code kiezen indien van toepassing.",
                 m_Dm.Product.sProduct_CodeUnknownImport),
          HC_INFORMATION);
}

// Switches the group between a real allocation, with number, date and time from the stored
// product, and a wished one, where those three are disabled and read "n.v.t.". The start and end
// date are left alone, since both forms use them.
void TTrajectoriesFrm::SetToewijzingControls(bool bIsToewijzing) {
  const TProduct& P = m_Dm.Product;
  GrpPrDtTws->setTitle(bIsToewijzing ? QStringLiteral("Toewijzing") : QStringLiteral("Gewenste toewijzing"));
  m_bTwsNrEnabled = bIsToewijzing;
  for (QLineEdit* p : {EdPrDtTwsNr, EdPrDtTwsDatum, EdPrDtTwsTijd}) p->setEnabled(bIsToewijzing);
  if (bIsToewijzing) {
    SetText(EdPrDtTwsNr, IntToStrNoZero(P.nTwsNr));
    SetText(EdPrDtTwsDatum, ZqDateToStr(P.nTwsDatum, dfDMY));
    SetText(EdPrDtTwsTijd, ZqTimeToStr(P.nTwsTijd, tfHH_MM, ZQ_TIME_FMT_AS_STD));
  } else {
    for (QLineEdit* p : {EdPrDtTwsNr, EdPrDtTwsDatum, EdPrDtTwsTijd}) p->setText(QStringLiteral("n.v.t."));
  }
}

// Refills the categories for a financing, reselects nCategorie and answers whether the resulting
// choice has a tariff. A single category is chosen at once; one that is missing from the new list
// leaves the combo empty.
bool TTrajectoriesFrm::SetCategorieCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente,
                                         int32_t nCategorie) {
  LogAssert(Cb != nullptr, "CbCat nil");
  {
    // Without the block, clearing and refilling would run the change handler for in-between
    // selections, each with its own queries.
    const QSignalBlocker B(Cb);
    FillComboWithVecozoList(Cb, vlALL_ProdCat, true, std::to_string(nFin), AUTOCLEAR, "");
    if (Cb->count() == 1) Cb->setCurrentIndex(0);
    else if (Cb->count() > 0 && nCategorie > 0 &&
             !ComboSelectByTagString(Cb, VecozoIntToCode(nCategorie, vlALL_ProdCat)))
      Cb->setCurrentIndex(-1);
  }
  // The handler was blocked above, so it is called once now that the choice is final. During a
  // fill the caller sets the codes itself with the stored code.
  if (!m_bFilling) CbPrDtCategorieChange();
  return PrCategoryHasTariff(m_Dm, nDate, Today(), nFin, nGemeente, StrToIntDef(ComboSelectedTagString(Cb), 0));
}

// Refills the codes of a category, reselects sCode and passes the result on to the unit. The
// answer is whether the selected code has a tariff, which the callers turn into the warning.
bool TTrajectoriesFrm::SetCodeCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente, int32_t nCategorie,
                                    const std::string& sCode) {
  LogAssert(Cb != nullptr, "CbCode nil");
  {
    const QSignalBlocker B(Cb);
    Cb->clear();
    // Text and code are stored apart: the user sees the text, while the code sits in the item
    // under ZQ_ROLE_TAGSTR and is what gets compared and saved.
    for (const auto& [sText, sTag] : PrActiveProdCodes(m_Dm, nCategorie)) {
      Cb->addItem(ToQ(sText));
      Cb->setItemData(Cb->count() - 1, ToQ(sTag), ZQ_ROLE_TAGSTR);
    }
    // A single code is chosen even if sCode differs. With codes X1 and X2, an sCode of X2 selects
    // the second, while X3 or an empty sCode leaves nothing selected, so that no code is chosen by
    // accident.
    if (Cb->count() == 1) Cb->setCurrentIndex(0);
    else if (Cb->count() > 0 && !sCode.empty() && !ComboSelectByTagString(Cb, sCode)) Cb->setCurrentIndex(-1);
    else if (sCode.empty()) Cb->setCurrentIndex(-1);
  }
  const std::string sSel = ComboSelectedTagString(Cb);
  LbPrDtEenheidErr->setVisible(!SetEenheidCombo(m_Main.CbPrDtEenheid, nDate, nFin, nGemeente, nCategorie, sSel,
                                                StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtEenheid), 0)));
  return PrCodeHasTariff(m_Dm, nDate, Today(), nFin, nGemeente, nCategorie, sSel);
}

// Unlike the other two it does not refill its list; it selects the unit, adapts the volume's
// decimals and answers whether this unit has a tariff.
bool TTrajectoriesFrm::SetEenheidCombo(QComboBox* Cb, int32_t nDate, int32_t nFin, int32_t nGemeente,
                                       int32_t nCategorie, const std::string& sCode, int32_t nEenheid) {
  LogAssert(Cb != nullptr, "CbEenheid nil");
  {
    const QSignalBlocker B(Cb);
    if (Cb->count() == 1) Cb->setCurrentIndex(0);
    else if (Cb->count() > 0 && nEenheid > 0) ComboSelectByTagString(Cb, VecozoIntToCode(nEenheid, vlWJ756_Eh_TwsDc));
  }
  const int32_t nSel = StrToIntDef(ComboSelectedTagString(Cb), 0);
  SetVolumeDigits(nSel);
  if (!m_bFilling) m_Main.FormatFloatOnExit(EdPrDtVolume_TagIsDigits);
  // No unit chosen yet is no reason for a warning, so this answers True.
  if (Cb->currentIndex() < 0) return true;
  return PrUnitHasTariff(m_Dm, nDate, Today(), nFin, nGemeente, nCategorie, sCode, nSel);
}

// PGB, or WLZ as financing, has no referrer and no allocation here. The fields are emptied before
// they are hidden, so values no longer in sight can't be saved along. Showing them again does not
// bring the old values back.
void TTrajectoriesFrm::SetPgbOrWlzControls() {
  const bool bHide = CbPrDtIsPgb->currentIndex() == 1 || CbPrDtFin->currentIndex() == 2;
  if (bHide) {
    m_Main.CbPrDtVerwijzerType->setCurrentIndex(-1);
    for (QLineEdit* p : {EdPrDtVerwijzernaam, EdPrDtTwsNr, EdPrDtTwsDatum, EdPrDtTwsTijd, EdPrDtTwsIngangsdatum,
                         EdPrDtTwsEinddatum})
      p->clear();
  }
  for (QWidget* p : std::initializer_list<QWidget*>{m_Main.CbPrDtVerwijzerType, LbPrDtVerwijzerType,
                                                    EdPrDtVerwijzernaam, LbPrDtVerwijzernaam,
                                                    m_Main.LbPrDtVerwijzernaamHint, GrpPrDtTws})
    p->setVisible(!bHide);
}

// Compares the shown period with the setting of the debtor and financing, so both combos must be
// filled before this is called.
void TTrajectoriesFrm::UpdatePeriodIsMonthWarning() {
  LbPrDtPeriodIsMonthErr->setVisible(PrPeriodIsMonthDiffers(m_Dm, CbPrDtFin->currentIndex(),
                                                            ComboSelectedTag(CbPrDtGemeente, 0),
                                                            CbPrDtPeriodIsMonth->currentIndex()));
}

// Trims the name, then shows the verdict of CheckVerwijzer beside it: navy when it is right,
// crimson when it isn't. The verdict depends on the action too, as entering an existing allocation
// is passed as a separate case.
void TTrajectoriesFrm::UpdateVerwijzerHint() {
  SetText(EdPrDtVerwijzernaam, TrimLowChars(Text(EdPrDtVerwijzernaam)));
  std::string sMsg;
  const bool bOk = CheckVerwijzer(CbPrDtAction->currentIndex() == 1,
                                  StrToIntDef(ComboSelectedTagString(m_Main.CbPrDtVerwijzerType), 0),
                                  Text(EdPrDtVerwijzernaam), sMsg);
  m_Main.LbPrDtVerwijzernaamHint->setText(ToQ(sMsg));
  SetLabelColor(m_Main.LbPrDtVerwijzernaamHint, bOk ? 0xFF000080u : 0xFFDC143Cu);
}

// ===========================================================================
// Saving and leaving

bool TTrajectoriesFrm::BevestigVersturenBericht() {
  return Dialogs.ConfirmOkDefault(
      "U staat op het punt om een 315 bericht te verzenden naar de gemeente, wilt u hiermee doorgaan?");
}

// Translates the field that validation refused into the control showing it. A new product member
// that can be refused needs a case here, or the cursor won't go to its field.
void TTrajectoriesFrm::FocusFailedMember(TProductMember M) {
  QWidget* p = nullptr;
  switch (M) {
    case pmTwsNr: p = EdPrDtTwsNr; break;
    case pmTwsDatum: p = EdPrDtTwsDatum; break;
    case pmTwsTijd: p = EdPrDtTwsTijd; break;
    case pmFin: p = CbPrDtFin; break;
    case pmIsPgb: p = CbPrDtIsPgb; break;
    case pmClientBSN: p = CbPrDtClient; break;
    case pmGemeente: p = CbPrDtGemeente; break;
    case pmProduct_Categorie: p = m_Main.CbPrDtCategorie; break;
    case pmProduct_Code: p = m_Main.CbPrDtCode; break;
    case pmBeschikIngangsdatum: p = EdPrDtBeschikIngangsdatum; break;
    case pmTwsIngangsdatum: p = EdPrDtTwsIngangsdatum; break;
    case pmTwsEinddatum: p = EdPrDtTwsEinddatum; break;
    case pmOmvangVolume: p = EdPrDtVolume_TagIsDigits; break;
    case pmOmvangEenheid: p = m_Main.CbPrDtEenheid; break;
    case pmFrequentie: p = m_Main.CbPrDtFrequentie; break;
    case pmVerwijzerType: p = m_Main.CbPrDtVerwijzerType; break;
    case pmVerwijzerNaam: p = EdPrDtVerwijzernaam; break;
    case pmRaamcontract:
      // The box is hidden for trajectories without the framework contract, and a hidden control
      // can't take the focus.
      if (!m_Main.ChkPrDtRaamcontract->isHidden()) p = m_Main.ChkPrDtRaamcontract;
      break;
    case pmSamen1PlanCode: p = EdPrDtSamen1PlanCode; break;
    default: break;
  }
  FocusRefused(p);
}

// Empties the fields that a request without a fixed code may not carry; the category goes too when
// bGeneric is set. The answer is whether anything was filled in, so fields that were empty or 0 do
// not count.
bool TTrajectoriesFrm::ClearRequestFields(bool bGeneric) {
  bool bCleared = false;
  auto ClearCombo = [&bCleared](QComboBox* p) {
    if (p->currentIndex() < 0) return;
    // The change handlers would refill lists and reload tariffs halfway through the save.
    const QSignalBlocker B(p);
    p->setCurrentIndex(-1);
    bCleared = true;
  };
  ClearCombo(m_Main.CbPrDtCode);
  if (bGeneric) ClearCombo(m_Main.CbPrDtCategorie);
  ClearCombo(m_Main.CbPrDtEenheid);
  if (StrToFloatExDef(Text(EdPrDtVolume_TagIsDigits), 0) != 0) {
    const QSignalBlocker B(EdPrDtVolume_TagIsDigits);
    EdPrDtVolume_TagIsDigits->clear();
    bCleared = true;
  }
  ClearCombo(m_Main.CbPrDtFrequentie);
  return bCleared;
}

// Works from cheap checks to lasting steps: rights, action, time, product rules, group rules,
// start date, tariff periods, recipient, and then the store. A request is sent after the
// trajectory has been stored. The early checks write their message on the form and return; the
// later ones raise, which ends the save in the button's ZqGuarded.
void TTrajectoriesFrm::BtPrDtSaveClick() {
  if (m_Main.ShowWarningWhenNotAllowed("het aanmaken of wijzigen van zorgtrajecten", RIGHTS_WRITE)) return;
  TProduct& P = m_Dm.Product;
  const bool bIsNew = P.IsNew();
  const bool bInternal = CbPrDtAction->currentIndex() == 1;
  const bool bRequest = CbPrDtAction->currentIndex() == 0;
  // With no kind selected the index is -1, which becomes 0, the first item.
  const auto Kind = static_cast<TProductType>(std::max(0, CbPrDtProductType->currentIndex()));
  // A new trajectory that was obtained earlier counts as allocated before it is stored, so
  // Validate judges it by those rules and not by those of a request.
  const bool bAlToegewezen = P.IsToegewezenOfNietNodig() || (bIsNew && bInternal);

  // Trimmed in the fields themselves before the snapshot, so the screen shows exactly what is
  // checked.
  for (QLineEdit* p : {EdPrDtBeschikNr, EdPrDtVerwijzernaam, EdPrDtSamen1PlanCode})
    SetText(p, TrimLowChars(Text(p)));
  if (CbPrDtAction->currentIndex() < 0) {
    CbPrDtAction->setFocus();
    LbPrDtError->setText(QStringLiteral(
        "Specificeer of dit een nieuwe aanvraag aan de gemeente is of dat er al een toewijzig verkregen is!"));
    return;
  }
  // The budget is hidden for this kind, so an amount left from another kind is reset before the
  // snapshot reads it.
  if (Kind == ptSpecific) SetText(EdnPrDtBudget, FloatToStrDec(0.0, 2));
  const TPrDtValues Values = ReadPrDtValues();
  if (const std::string sTime = PrDtTimeRefusal(Values); !sTime.empty()) {
    LbPrDtError->setText(ToQ(sTime));
    FocusRefused(EdPrDtTwsTijd);
    return;
  }
  TProduct& Edit = P;
  CopyPrDtValuesToProduct(Values, Kind, Edit);

  const TProductMember M = Edit.Validate(bAlToegewezen, Kind);
  LbPrDtError->setText(ToQ(Edit.LastValidateError()));
  if (M != pmNone) {
    FocusFailedMember(M);
    return;
  }
  // Focused beforehand, so when a group rule stops the save the cursor is at the field it
  // concerns. CheckPrGroupRules returns nothing and can stop the save only by raising.
  if (Kind != ptSpecific) EdnPrDtBudget->setFocus();
  TPrSaveUi Ui;
  Ui.ConfirmCancelDefault = Dialogs.ConfirmCancelDefault;
  Ui.SwitchKindToGeneric = [this] {
    // The handler of this combo would put the group's budget over the amount the user typed.
    const QSignalBlocker B(CbPrDtProductType);
    CbPrDtProductType->setCurrentIndex(ptGeneric);
  };
  Ui.ClearRequestFields = [this](bool bGeneric) { return ClearRequestFields(bGeneric); };
  CheckPrGroupRules(m_Dm, Edit, Kind, bIsNew, bRequest, Ui);

  // 0 means that no start date was asked; the group is shown only for a new trajectory obtained
  // earlier.
  int32_t nStart = 0;
  if (!GrpPrDtStartStop->isHidden()) {
    EdPrDtLastStart->setFocus();
    nStart = CheckPrStartDate(Text(EdPrDtLastStart), Today());
  }
  // Taking the focus away from a date editor still open in the grid makes it commit, so the checks
  // below see the typed date.
  m_Main.GrdPdContracts->setFocus();
  // The grid gets its columns when the tariff panel is built. Without them there are no links to
  // check, and reading those columns would be out of range.
  if (m_Main.GrdPdContracts->Data().ColumnCount() > ColPdUseStop_SORT) {
    TZqGridData& Links = m_Main.GrdPdContracts->Data();
    CheckPdContractPeriods(Links);
    // A fitting tariff the user did not link would leave the trajectory without a price.
    const int32_t nStart = PrDtReferenceDate();
    const int nFit = PdContractsUnlinkedFittingRow(Links, nStart);
    // A negative row means there is nothing to propose. Answering no is allowed; the save then
    // goes on without the link.
    if (nFit >= 0 && Dialogs.ConfirmOkDefault &&
        Dialogs.ConfirmOkDefault(Format(PD_LINK_FITTING_TARIFF_QUESTION,
                                        ZqDateToStr(PdContractsLinkFrom(Links, nFit, nStart), dfDMY)))) {
      PdContractsLinkRowFrom(Links, nFit, nStart);
      m_Main.GrdPdContracts->Refresh();
      // The row just linked adds a use period, so the periods have to be checked again.
      CheckPdContractPeriods(Links);
    }
  }
  // Refused before the question: a request that cannot go stores no trajectory either.
  if (bRequest && UsesMsgExchange(Edit.nFin, Edit.nIsPgb != 0, Edit.nGemeente))
    MsgRecipientCode(m_Dm, Edit.nGemeente, 315);
  // The last moment to stop: refusing here leaves the trajectory unstored and nothing sent.
  if (bRequest && !BevestigVersturenBericht()) return;

  m_Main.GrdUrMain->SetSelectedSilent(-1);
  const TProduct Entered = P;
  int32_t nReopened = 0;
  // The links are saved from within the store, because a new trajectory has no id before that.
  // Without the seam no links are written and nReopened stays 0.
  StorePrTrajectory(m_Dm, Edit, bIsNew, nStart, [&](int32_t nID) {
    if (Seams.SavePdContractsToDB) nReopened = Seams.SavePdContractsToDB(nID);
  });
  // Told once the store's transaction is done.
  if (nReopened > 0) m_Main.Dialogs().ShowMessage(dkInformation, ReopenedClaimRowsText(nReopened));
  std::string sEnd = bIsNew ? "Zorgtraject is aangemaakt" : "Zorgtraject is opgeslagen";
  if (bRequest) {
    m_Main.ShowFeedback("Nieuwe aanvraag versturen...", "", 50, 0);
    std::string sAnswerLost, sOutboxNotice;
    const bool bSent = RequestPrAllocation(m_Dm, P, Entered, &sAnswerLost, &sOutboxNotice);
    // Three outcomes: sent; not sent and waiting in the Outbox; or sent without an answer, in
    // which case it may have arrived and must not be presented as simply failed.
    sEnd = bSent                  ? "Nieuwe aanvraag is verzonden naar de gemeente"
           : sAnswerLost.empty() ? "Nieuwe aanvraag staat klaar in de Outbox"
                                 : "Nieuwe aanvraag is verstuurd, mogelijk al ontvangen";
    m_Main.ShowFeedback("Nieuwe aanvraag versturen...", sEnd, 100, 0);
    if (!sAnswerLost.empty()) m_Main.Dialogs().ShowMessage(dkWarning, MaybeReceivedText(sAnswerLost));
    if (!sOutboxNotice.empty()) m_Main.Dialogs().ShowMessage(dkInformation, sOutboxNotice);
  } else {
    m_Main.ShowFeedback("Zorgtraject invoer verwerken...", sEnd, 100, 0);
  }
  // Closes without asking: the form still differs from the hash taken at the fill, so the question
  // would come up although everything has been saved.
  BtPrDtCloseClick(false);
  // The list's tab change empties the status line: the outcome stays readable there.
  m_Main.SetStatusText(sEnd);
}

// With bAsk, a changed form leads to a question. Cancel stays, No closes without saving and Yes
// saves. An unchanged form closes straight away.
void TTrajectoriesFrm::BtPrDtCloseClick(bool bAsk) {
  if (bAsk && GetPrDtHash() != m_sPrDtHash) {
    const int n = Dialogs.YesNoCancel("Er zijn wijzigingen gemaakt, wilt u deze opslaan?");
    if (n < 0) return;
    if (n > 0) {
      // A refused save returns normally with its message on the form, so closing here as well
      // would hide the message and lose the input.
      BtPrDtSaveClick();  // closes the screen itself when it succeeds
      return;
    }
  }
  CloseDetails();
}

void TTrajectoriesFrm::CloseDetails() {
  m_Main.SetSubScreenMenu(false);
  LbPrDtError->clear();
  // As when opening: a tab that is already current fires no change, so TCChange is called by hand
  // to give the list its usual handling.
  if (m_Main.TC->currentWidget() == m_Main.TabProducten) m_Main.TCChange(m_Main.TC);
  else m_Main.TC->setCurrentWidget(m_Main.TabProducten);
}
