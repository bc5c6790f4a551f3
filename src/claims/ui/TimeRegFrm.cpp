/*
 * Runs the hours tab: a grid with a row per trajectory and a column per day of one week, a details
 * panel and a remarks memo for the selected row. The week shown is m_Main.m_nDateOfMonday and its
 * figures are in m_Week. LoadUrenGridFromDB reads the rows for the filters, while SetUrenWeek
 * changes the week and keeps the rows; both end in UpdateUrControls, which fills the panel for the
 * current cell. Grid rows are matched to m_Week.Rows by product id through ModelRow. Selection
 * moves that must not trigger that chain are made while m_nSilent is above zero.
 */
#include "claims/ui/TimeRegFrm.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "platform/base/ZqError.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqImgLists.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/MainFrm.h"

namespace {

// Dates are whole days counted from 30 December 1899, as in Delphi's TDateTime: 1 January 1900 is
// day 2 and 15 March 2024 is day 45366.
const QDate kDayZero(1899, 12, 30);

int32_t DayOfQDate(const QDate& d) { return static_cast<int32_t>(kDayZero.daysTo(d)); }
QDate QDateOfDay(int32_t nDay) { return kDayZero.addDays(nDay); }

QLineEdit* ReadOnlyEdit(QWidget* pParent, const char* sName) {
  auto* p = new QLineEdit(pParent);
  p->setObjectName(QString::fromLatin1(sName));
  p->setReadOnly(true);
  // What only shows is no stop of the Tab chain; a click still selects its text to copy.
  p->setFocusPolicy(Qt::ClickFocus);
  return p;
}

// The panel's fields are read-only: a text longer than its field shows its start (a product
// code before its name), not its end.
void SetText(QLineEdit* p, const std::string& s) {
  p->setText(ToQ(s));
  p->setCursorPosition(0);
}

// Changes only the text role in a copy of the widget's palette, so its other colours stay as they
// were.
void SetTextColor(QWidget* p, const QColor& c) {
  QPalette Pal = p->palette();
  Pal.setColor(QPalette::Text, c);
  p->setPalette(Pal);
}

constexpr const char* kLoadingText = "Uren laden...";

// While the week loads: its steps in the status line with the window painting, the tab taking
// no input until it shows the new week, and the clicks and keys given meanwhile dropped (they
// were aimed at the week being replaced). The status line and the focus are then as before.
class TUrLoading {
 public:
  // The busy state is told which widget has the focus now. The progress callback captures this
  // object, which is why copying is deleted and the destructor has to take the callback away.
  TUrLoading(TFrmMain& Main, TUrWeekModel& Week)
      : m_Main(Main), m_Week(Week), m_Busy(Main, *Main.TabUren, QApplication::focusWidget(), true) {
    m_Week.OnProgress = [this](int nDone, int nTotal) { Step(nDone, nTotal); };
  }
  // The body runs before m_Busy is destroyed, so no progress can arrive once the window is being
  // released.
  ~TUrLoading() { m_Week.OnProgress = nullptr; }
  TUrLoading(const TUrLoading&) = delete;
  TUrLoading& operator=(const TUrLoading&) = delete;
  // The grid's own filling takes the last fifth of the bar.
  void Step(int nDone, int nTotal) const {
    m_Main.SetStatusText(kLoadingText);
    // Reading fills 0 to 80: 3 of 12 steps gives 3*80/12 = 20. The product is taken in 64 bits so
    // a large count cannot overflow, and a total of zero counts as finished.
    m_Main.SetStatusProgress(nTotal > 0 ? static_cast<int32_t>(int64_t{nDone} * 80 / nTotal) : 80);
  }
  void FillStep(int nDone, int nTotal) const {
    m_Main.SetStatusText(kLoadingText);
    // Filling runs from 80 to 100: row 50 of 100 gives 80 + 10 = 90.
    m_Main.SetStatusProgress(80 + (nTotal > 0 ? static_cast<int32_t>(int64_t{nDone} * 20 / nTotal) : 20));
  }

 private:
  TFrmMain& m_Main;
  TUrWeekModel& m_Week;
  const TScreenBusy m_Busy;
};

// Every tenth of the rows a step of the grid's filling.
template <typename F>
void FillRows(const TUrLoading& Loading, int nRows, F Fill) {
  // With 45 rows a step is shown at rows 4, 8 and so on up to 44; below 20 rows it is shown at
  // each row after the first.
  const int nEvery = std::max(1, nRows / 10);
  for (int r = 0; r < nRows; ++r) {
    if (r > 0 && r % nEvery == 0) Loading.FillStep(r, nRows);
    Fill(r);
  }
}

}  // namespace

// The main window is the QObject parent and so owns this object. Its grid, combo boxes and tab
// must exist already, because BuildUi uses them at once.
TTimeRegFrm::TTimeRegFrm(TDM& Dm, TFrmMain& Main) : QObject(&Main), m_Dm(Dm), m_Main(Main), m_Week(Dm) {
  ShowCancelWarning = [this](const std::string& s) { ZqShowCancelWarning(&m_Main, s); };
  BuildUi();
}

void TTimeRegFrm::BuildUi() {
  TZqStringGrid* G = m_Main.GrdUrMain;
  // Columns are added only to a grid that has none. Cells are addressed by the ColUr indexes, so
  // the order of adding must agree with those.
  if (G->Data().ColumnCount() == 0) {
    G->AddColumn("ColUrState_VAL", "St.", 28);
    // The cell holds the trajectory state; its picture is drawn from the flat image list.
    G->setItemDelegateForColumn(
        0, new TZqImageColumnDelegate(ImgList_Flat32(), [](int, const QModelIndex&) { return QString(); }, G));
    G->AddColumn("ColUrClient_LKPTXT", "Cliënt", 160);
    G->AddColumn("ColUrCatOrCode_TXT", "Categorie", 160, 1);
    for (const char* s : {"ColUrMa_NOSORT", "ColUrDi_NOSORT", "ColUrWo_NOSORT", "ColUrDo_NOSORT", "ColUrVr_NOSORT",
                          "ColUrZa_NOSORT", "ColUrZo_NOSORT"})
      G->AddColumn(s, "", 56);
    G->AddColumn("ColUrEenheidNaam_TXT", "Eenheid", 90);
    G->AddColumn("ColUrPlan_VAL", "Indicatie", 70);
    G->AddColumn("ColUrDone_VAL", "Besteed", 70);
    G->AddColumn("ColUrTodo_VAL", "Over", 70);
    // Zero-width columns carry values along with the row without showing them; ModelRow reads
    // ColUrProdID back from here.
    for (const char* s : {"ColUrProdID", "ColUrBSN", "ColUrStad", "ColUrFin", "ColUrIsPgb", "ColUrEenheidID",
                          "ColUrFreqID", "ColUrClient_SORT"})
      G->AddColumn(s, "", 0);
  }
  G->SetCellSelect(true);
  // Only day cells of an existing row open the editor; the other columns are filled from m_Week.
  G->SetCanEditCell([G](int nCol, int nRow) { return IsUrDayCol(nCol) && nRow >= 0 && nRow < G->RowCount(); });
  G->OnEditingDone = [this](int nCol, int nRow) { GrdUrMainEditingDone(nCol, nRow); };
  m_pGrid = G;
  // Two filters are needed: key presses arrive at the grid itself, mouse presses at its viewport.
  G->installEventFilter(this);
  m_pGridViewport = G->viewport();
  G->viewport()->installEventFilter(this);
  connect(G->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Cur, const QModelIndex& Prev) {
            // Moves made by this code itself are skipped, and so is the invalid index Qt reports
            // when there is no current cell left.
            if (m_nSilent > 0 || !Cur.isValid()) return;
            ZqGuarded([&] { OnCurrentChanged(Cur.column(), Cur.row(), Prev.column(), Prev.row()); });
          });
  // The view emits pressed after it has made its own selection, so the handler can correct that
  // selection.
  connect(G, &QAbstractItemView::pressed, this,
          [this](const QModelIndex& Idx) { ZqGuarded([&] { GrdUrMainCellClick(Idx.column(), Idx.row()); }); });

  QWidget* pTab = m_Main.TabUren;
  auto* pLayout = qobject_cast<QVBoxLayout*>(pTab->layout());
  auto* pBar = new QHBoxLayout;
  pBar->addWidget(m_Main.CbUrGemeenteFilter);
  pBar->addWidget(m_Main.CbUrCategorieFilter);
  pBar->addStretch(1);
  BtUrPrevWeek = new QToolButton(pTab);
  BtUrPrevWeek->setObjectName(QStringLiteral("BtUrPrevWeek"));
  BtUrPrevWeek->setArrowType(Qt::LeftArrow);
  BtUrWeek = new QPushButton(pTab);
  BtUrWeek->setObjectName(QStringLiteral("BtUrWeek"));
  BtUrWeek->setMinimumWidth(260);
  BtUrNextWeek = new QToolButton(pTab);
  BtUrNextWeek->setObjectName(QStringLiteral("BtUrNextWeek"));
  BtUrNextWeek->setArrowType(Qt::RightArrow);
  EdWeeksAgo = new QLineEdit(pTab);
  EdWeeksAgo->setObjectName(QStringLiteral("EdWeeksAgo"));
  EdWeeksAgo->setMaximumWidth(140);
  EdWeeksAgo->setToolTip(QStringLiteral("Typ een datum en druk op Enter om die week te tonen"));
  connect(EdWeeksAgo, &QLineEdit::returnPressed, this, [this] { ZqGuarded([&] { EdWeeksAgoReturn(); }); });

  for (QWidget* p : std::initializer_list<QWidget*>{BtUrPrevWeek, BtUrWeek, BtUrNextWeek, EdWeeksAgo})
    pBar->addWidget(p);
  // Positions 0 to 2 put the heading, the bar and the calendar above what the tab's layout already
  // holds; the details panel is added at the end.
  if (pLayout != nullptr) {
    auto* pHeading = new QLabel(QStringLiteral("Invoer gewerkte tijd"), pTab);
    pLayout->insertWidget(0, pHeading);
    pLayout->insertLayout(1, pBar);
    pLayout->insertWidget(2, m_Main.Calendar);
  }
  auto* pCalLayout = new QVBoxLayout(m_Main.Calendar);
  pCalLayout->setContentsMargins(0, 0, 0, 0);
  CalendarView = new QCalendarWidget(m_Main.Calendar);
  CalendarView->setObjectName(QStringLiteral("CalendarView"));
  CalendarView->setFirstDayOfWeek(Qt::Monday);
  CalendarView->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  pCalLayout->addWidget(CalendarView);
  m_Main.Calendar->hide();

  connect(BtUrPrevWeek, &QToolButton::clicked, this, [this] { ZqGuarded([&] { BtUrPrevWeekClick(true); }); });
  connect(BtUrNextWeek, &QToolButton::clicked, this, [this] { ZqGuarded([&] { BtUrNextWeekClick(true); }); });
  connect(BtUrWeek, &QPushButton::clicked, this, [this] { ZqGuarded([&] { BtUrWeekClick(); }); });
  // A mouse click reports clicked and Enter reports activated. If both come for one choice, the
  // second only selects the same day again.
  connect(CalendarView, &QCalendarWidget::clicked, this, [this] { ZqGuarded([&] { CalendarDayClick(); }); });
  connect(CalendarView, &QCalendarWidget::activated, this, [this] { ZqGuarded([&] { CalendarDayClick(); }); });
  // Focus changes also come while the window is being taken down: only the calendar is touched.
  QPointer<QWidget> pCalendar(m_Main.Calendar);
  connect(qApp, &QApplication::focusChanged, this, [this, pCalendar](QWidget*, QWidget* pNow) {
    // The calendar's own month and year controls are its descendants, so using them keeps it open.
    // The QPointer covers the calendar being deleted before the application object that sends the
    // signal.
    if (pCalendar && pCalendar->isVisible() && (pNow == nullptr || !pCalendar->isAncestorOf(pNow))) CalendarExit();
  });
  // Leaving the week's distance without Enter shows the distance again (not while the window is
  // taken down).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* pOld, QWidget* pNow) {
    if (pOld != nullptr && pOld == EdWeeksAgo && pNow != nullptr && pNow->window() == pOld->window())
      ZqGuarded([&] { ShowWeeksAgo(); });
  });
  // Leaving the memo for another control of the window saves the remarks (not the
  // focus loss while the window is taken down).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* pOld, QWidget* pNow) {
    if (pOld != nullptr && pOld == m_pMemo && pNow != nullptr && pNow->window() == pOld->window())
      ZqGuarded([&] { MemoUrRemarksExit(); });
  });
  for (QComboBox* p : {m_Main.CbUrGemeenteFilter, m_Main.CbUrCategorieFilter})
    connect(p, &QComboBox::currentIndexChanged, this, [this] {
      // The window's start fills the filters; the first visit of the tab loads the rows.
      if (m_Main.Initialized()) ZqGuarded([&] { m_Main.UrFilterChange(); });
    });

  PnUrDetails = new QGroupBox(QStringLiteral("Details van geselecteerde zorgtraject"), pTab);
  PnUrDetails->setObjectName(QStringLiteral("PnUrDetails"));
  auto* pRow = new QHBoxLayout(PnUrDetails);
  auto* pForm1 = new QFormLayout;
  auto* pForm2 = new QFormLayout;
  EdUrBeschikNr = ReadOnlyEdit(PnUrDetails, "EdUrBeschikNr");
  EdUrClient = ReadOnlyEdit(PnUrDetails, "EdUrClient");
  EdUrGemeente = ReadOnlyEdit(PnUrDetails, "EdUrGemeente");
  CbUrFin = new QComboBox(PnUrDetails);
  CbUrFin->setObjectName(QStringLiteral("CbUrFin"));
  // UpdateUrControls selects by index, so the order carries meaning: the position here is the
  // row's nFin, and in the list below 1 stands for PGB.
  CbUrFin->addItems({QStringLiteral("WMO - Maatsch. onderst."), QStringLiteral("JW - Jeugd"),
                     QStringLiteral("WLZ- Langdurige zorg")});
  CbUrIsPgb = new QComboBox(PnUrDetails);
  CbUrIsPgb->setObjectName(QStringLiteral("CbUrIsPgb"));
  CbUrIsPgb->addItems({QStringLiteral("ZIN - Zorg in Natura"), QStringLiteral("PGB - Pers.geb. budget")});
  // Disabled because they only show the selected row's values.
  for (QComboBox* p : {CbUrFin, CbUrIsPgb}) p->setEnabled(false);
  EdUrTwsPeriode = ReadOnlyEdit(PnUrDetails, "EdUrTwsPeriode");
  EdUrCategorieEnCode = ReadOnlyEdit(PnUrDetails, "EdUrCategorieEnCode");
  EdUrBeschiktVolume = ReadOnlyEdit(PnUrDetails, "EdUrBeschiktVolume");
  EdUrPlan = ReadOnlyEdit(PnUrDetails, "EdUrPlan");
  EdUrDone = ReadOnlyEdit(PnUrDetails, "EdUrDone");
  EdUrTodo = ReadOnlyEdit(PnUrDetails, "EdUrTodo");
  pForm1->addRow(QStringLiteral("Beschikkingsnr"), EdUrBeschikNr);
  pForm1->addRow(QStringLiteral("Cliënt"), EdUrClient);
  pForm1->addRow(QStringLiteral("Debiteur"), EdUrGemeente);
  pForm1->addRow(QStringLiteral("Financiering"), CbUrFin);
  pForm1->addRow(QStringLiteral("Declaratievorm"), CbUrIsPgb);
  pForm1->addRow(QStringLiteral("Periode"), EdUrTwsPeriode);
  pForm2->addRow(QStringLiteral("Categorie"), EdUrCategorieEnCode);
  pForm2->addRow(QStringLiteral("Toewijzing"), EdUrBeschiktVolume);
  pForm2->addRow(QStringLiteral("Indicatie"), EdUrPlan);
  pForm2->addRow(QStringLiteral("Besteed"), EdUrDone);
  pForm2->addRow(QStringLiteral("Over"), EdUrTodo);
  auto* pMemoCol = new QVBoxLayout;
  pMemoCol->addWidget(new QLabel(QStringLiteral("Declaratie opmerkingen"), PnUrDetails));
  MemoUrRemarks = new QPlainTextEdit(PnUrDetails);
  MemoUrRemarks->setObjectName(QStringLiteral("MemoUrRemarks"));
  pMemoCol->addWidget(MemoUrRemarks);
  m_pMemo = MemoUrRemarks;
  // The category's name ("45A01 Jeugdhulp ambulant") shares the room with the remarks.
  pRow->addLayout(pForm1);
  pRow->addLayout(pForm2, 1);
  pRow->addLayout(pMemoCol, 1);
  if (pLayout != nullptr) pLayout->addWidget(PnUrDetails);
  m_sMemoTagString = UrRemarksDigest("");
}

// Returning true swallows the event before the grid sees it; the mouse events are only noted and
// passed on.
bool TTimeRegFrm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == m_pGrid && pEvent->type() == QEvent::KeyPress) {
    // Backspace or Delete empties the day; the window's key handler does it on the release.
    // The press does not open the cell editor.
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    if (nKey == Qt::Key_Backspace || nKey == Qt::Key_Delete) return true;
  }
  if (pWatched == m_pGridViewport) {
    // The filter sees the press before the view moves the current cell, so OnCurrentChanged can
    // tell a click from a keyboard step.
    if (pEvent->type() == QEvent::MouseButtonPress) m_bMousePress = true;
    else if (pEvent->type() == QEvent::MouseButtonRelease) m_bMousePress = false;
  }
  return QObject::eventFilter(pWatched, pEvent);
}

// Goes through the product id in the row rather than the row number, so it also holds where the
// grid's order differs from m_Week.Rows. Returns -1 for a row outside the grid; callers test for a
// negative result before indexing.
int TTimeRegFrm::ModelRow(int nGridRow) const {
  const TZqStringGrid* G = m_Main.GrdUrMain;
  if (nGridRow < 0 || nGridRow >= G->RowCount()) return -1;
  return m_Week.RowOfProd(StrToIntDef(G->Cell(ColUrProdID, nGridRow), 0));
}

// With Monday 45362 and the third day column selected this gives 45364. A column outside the days,
// or no selection, is clamped to the nearest day.
int32_t TTimeRegFrm::SelectedDay() const {
  const int nCol = std::clamp(m_Main.GrdUrMain->SelectedCol(), static_cast<int>(ColUrMa), static_cast<int>(ColUrZo));
  return m_Main.m_nDateOfMonday + nCol - ColUrMa;
}

// OnCurrentChanged does not react to this move, so the caller has to update the panel itself.
// m_nSilent is a counter, so silent moves may nest.
void TTimeRegFrm::SetCurrentSilent(int nCol, int nRow) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  ++m_nSilent;
  G->selectionModel()->setCurrentIndex(G->model()->index(nRow, nCol), QItemSelectionModel::ClearAndSelect);
  --m_nSilent;
}

// The same move as SetCurrentSilent but heard by OnCurrentChanged, which brings the panel along.
void TTimeRegFrm::SelectCell(int nCol, int nRow) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  G->selectionModel()->setCurrentIndex(G->model()->index(nRow, nCol), QItemSelectionModel::ClearAndSelect);
}

// ---- The week ------------------------------------------------------------------

void TTimeRegFrm::LoadUrenGridFromDB() {
  TZqStringGrid* G = m_Main.GrdUrMain;
  {
    // The block ends the busy state before the selection and focus are set below, because ending
    // it gives the focus back to the widget that had it.
    const TUrLoading Loading(m_Main, m_Week);
    // Painting is off while rows are replaced. Resume turns it on again even when loading raises
    // an error, and it is destroyed before Loading.
    G->setUpdatesEnabled(false);
    struct TResume {
      TZqStringGrid* G;
      ~TResume() { G->setUpdatesEnabled(true); }
    } Resume{G};
    TUrFilter F;
    F.nStad = ComboSelectedTag(m_Main.CbUrGemeenteFilter, 0);
    // A category tag that is missing, not a number or negative becomes 0.
    F.nCat = std::max(0, StrToIntDef(ComboSelectedTagString(m_Main.CbUrCategorieFilter), 0));
    m_Week.Load(F, m_Main.m_nDateOfMonday);
    const int nRows = static_cast<int>(m_Week.Rows.size());
    G->SetRowCount(nRows, -1);
    FillRows(Loading, nRows, [&](int r) {
      const std::vector<std::string> Cells = UrRowCells(m_Week.Rows[static_cast<size_t>(r)]);
      // Written straight into the grid's data, with one Refresh after the last row instead of an
      // update per cell.
      for (int c = 0; c < UR_COL_COUNT; ++c) G->Data().SetCell(c, r, Cells[static_cast<size_t>(c)]);
    });
    for (int d = 0; d < 7; ++d)
      G->SetHeader(ColUrMa + d, m_Main.m_nDateOfMonday > 0 ? UrDayHeader(m_Main.m_nDateOfMonday, d) : "");
    G->Refresh();
  }
  const int nRows = static_cast<int>(m_Week.Rows.size());
  // Row numbers now refer to other trajectories, so the panel belongs to none of them until it is
  // filled again.
  m_nPanelRow = -1;
  if (nRows == 0) {
    ClearPanel();
    return;
  }
  m_nSelCol = ColUrMa;
  // Silent, followed by one explicit update with bRowChanged true: row 0 may have been current
  // before, and its contents are new all the same.
  SetCurrentSilent(ColUrMa, 0);
  G->scrollTo(G->model()->index(0, ColUrMa));
  G->setFocus();
  UpdateUrControls(ColUrMa, 0, true);
}

void TTimeRegFrm::SetUrenWeek(int32_t nDate, bool bSelectDay) {
  const int32_t nMonday = UrMondayOfDate(nDate);
  // Friday 15 March 2024 is 45366 and its Monday 45362, so the column is ColUrMa + 4.
  const int nDayCol = nDate - nMonday + ColUrMa;
  TZqStringGrid* G = m_Main.GrdUrMain;
  const bool bStarted = m_Main.Initialized();
  // An open editor is committed while m_Week still holds the old week. After the switch the typed
  // text would be booked on the same weekday of the new week.
  if (bStarted && G->EditorOpen() &&
      ((bSelectDay && nDayCol != G->SelectedCol()) || nMonday != m_Main.m_nDateOfMonday))
    G->CommitEditor();
  // For a day in the week already shown this is all that happens. For another week the panel is
  // filled once more by UpdateUrGridHeaders, after the Monday has changed.
  if (bStarted && bSelectDay && G->Selected() >= 0) SelectCell(nDayCol, G->Selected());
  if (nMonday == m_Main.m_nDateOfMonday) return;
  m_Main.m_nDateOfMonday = nMonday;
  BtUrWeek->setText(ToQ(UrWeekLabel(nMonday)));
  ShowWeeksAgo();
  // Before the window has started only the date and its label are set; the rows are loaded on the
  // first visit to the tab.
  if (bStarted) UpdateUrGridHeaders(false);
}

void TTimeRegFrm::ShowWeeksAgo() {
  if (m_Main.m_nDateOfMonday <= 0) return;
  const TUrWeeksAgo Ago = UrWeeksAgo(m_Main.m_nDateOfMonday, ZqToday());
  SetText(EdWeeksAgo, Ago.sText);
  SetTextColor(EdWeeksAgo, Ago.bFuture ? QColor(Qt::red) : QColor(Qt::black));
}

void TTimeRegFrm::EdWeeksAgoReturn() {
  const std::string sTyped = TrimLowChars(FromQ(EdWeeksAgo->text()));
  int32_t nDate = 0;
  const bool bDate = ZqStrToDate(sTyped, dfDMY, nDate);
  // The typed text was taken above, because this overwrites the field. It runs before the date is
  // judged, so the distance is back in the field after a bad date too.
  ShowWeeksAgo();
  if (!bDate)
    RaiseZq(Format("\"%s\" is geen datum. Typ een datum, bijvoorbeeld 15-3-2024, en druk op Enter om die week "
                   "te tonen.",
                   sTyped),
            HC_WARNING);
  // As a day chosen in the calendar: its week, with that day selected.
  SetUrenWeek(nDate, true);
  m_Main.GrdUrMain->setFocus();
}

// Brings the grid in line with m_nDateOfMonday. The set of rows stays the same; only the columns
// from Monday up to and including ColUrTodo change.
void TTimeRegFrm::UpdateUrGridHeaders(bool bSelectedRowOnly) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  const int32_t nMonday = m_Main.m_nDateOfMonday;
  for (int d = 0; d < 7; ++d) G->SetHeader(ColUrMa + d, nMonday > 0 ? UrDayHeader(nMonday, d) : "");
  if (nMonday <= 0) return;
  if (bSelectedRowOnly) {
    const int nSel = G->Selected();
    if (nSel < 0) return;
    // If the model is on another week, all its rows have to move, not just the selected one;
    // otherwise reading that one row again is enough.
    if (m_Week.Monday() != nMonday) m_Week.SetMonday(nMonday);
    else m_Week.RefreshRow(ModelRow(nSel));
    UpdateUrGridRow(nSel);
    return;
  }
  {
    const TUrLoading Loading(m_Main, m_Week);
    m_Week.SetMonday(nMonday);
    FillRows(Loading, G->RowCount(), [&](int r) {
      const int n = ModelRow(r);
      if (n < 0) return;
      const auto Cells = UrWeekCells(m_Week.Rows[static_cast<size_t>(n)]);
      // UrWeekCells starts at Monday, so column ColUrMa takes element 0 and ColUrZo element 6.
      for (int c = ColUrMa; c <= ColUrTodo; ++c) G->Data().SetCell(c, r, Cells[static_cast<size_t>(c - ColUrMa)]);
    });
    G->Refresh();
  }
  // Passed as a changed row although the row number is the same, so that the remarks and totals
  // are read for the new week.
  if (G->Selected() >= 0) UpdateUrControls(G->SelectedCol(), G->Selected(), true);
}

void TTimeRegFrm::UpdateUrGridRow(int nGridRow) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  const int n = ModelRow(nGridRow);
  if (n < 0) return;
  const auto Cells = UrWeekCells(m_Week.Rows[static_cast<size_t>(n)]);
  for (int c = ColUrMa; c <= ColUrTodo; ++c) G->SetCell(c, nGridRow, Cells[static_cast<size_t>(c - ColUrMa)]);
  if (nGridRow == G->Selected()) UpdateUrControls(G->SelectedCol(), nGridRow, true);
}

// Used after an edit: the day cell has been written by then, so only the three totals are renewed.
void TTimeRegFrm::UpdateUrRowTotals(int nGridRow) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  const int n = ModelRow(nGridRow);
  if (n < 0) return;
  const TUrRow& R = m_Week.Rows[static_cast<size_t>(n)];
  const std::array<std::string, 3> T = UrTotalTexts(R, "");
  G->SetCell(ColUrPlan, nGridRow, T[0]);
  G->SetCell(ColUrDone, nGridRow, T[1]);
  G->SetCell(ColUrTodo, nGridRow, T[2]);
  // The selection may have moved to another row when the editor closed, and the panel then belongs
  // to that row.
  if (nGridRow != G->Selected()) return;
  const std::array<std::string, 3> P = UrPanelTotalTexts(R);
  SetText(EdUrPlan, P[0]);
  SetText(EdUrDone, P[1]);
  SetText(EdUrTodo, P[2]);
}

void TTimeRegFrm::ClearPanel() {
  for (QLineEdit* p : {EdUrBeschikNr, EdUrClient, EdUrGemeente, EdUrTwsPeriode, EdUrCategorieEnCode,
                       EdUrBeschiktVolume, EdUrPlan, EdUrDone, EdUrTodo})
    p->clear();
  CbUrFin->setCurrentIndex(-1);
  CbUrIsPgb->setCurrentIndex(-1);
  MemoUrRemarks->clear();
  // The tag and the digest describe the text in the memo, so they are reset together with it.
  m_nMemoTag = 0;
  m_sMemoTagString = UrRemarksDigest("");
  m_nPanelRow = -1;
}

// Fills the panel for one cell. When only the day changed, the row's fixed fields are left alone
// and just the parts that depend on the day, and the totals, are renewed.
void TTimeRegFrm::UpdateUrControls(int nCol, int nRow, bool bRowChanged) {
  nCol = std::clamp(nCol, static_cast<int>(ColUrMa), static_cast<int>(ColUrZo));
  const int n = ModelRow(nRow);
  if (nRow < 0 || n < 0) {
    ClearPanel();
    return;
  }
  m_nPanelRow = nRow;
  const TUrRow& R = m_Week.Rows[static_cast<size_t>(n)];
  const int32_t nDay = m_Main.m_nDateOfMonday + nCol - ColUrMa;
  if (bRowChanged) {
    SetText(EdUrBeschikNr, IntToStrNoZero(R.nBesNr));  // none entered: nothing, not "0"
    SetText(EdUrClient, R.sClient);
    SetText(EdUrTwsPeriode, PeriodFromToText(R.nTwsStart, R.nTwsEnd));
    SetText(EdUrGemeente, R.sDebtorName);
    // A value without an entry in the list shows an empty box.
    CbUrFin->setCurrentIndex(R.nFin >= 0 && R.nFin < CbUrFin->count() ? R.nFin : -1);
    CbUrIsPgb->setCurrentIndex(R.bIsPgb ? 1 : 0);
    SetText(EdUrCategorieEnCode, ProdCodeNaam(R.sCode, true, ""));
    SetText(EdUrBeschiktVolume, OmvangToStr(R.nVolume, R.nEenheid, R.nFreq));
  }
  const bool bInAllocation = IsDateInRange(nDay, R.nTwsStart, R.nTwsEnd);
  // The period turns red for a day outside it, so it can change while moving through one week. The
  // normal colour is taken from EdUrClient, which is not recoloured.
  SetTextColor(EdUrTwsPeriode, bInAllocation ? EdUrClient->palette().color(QPalette::Text) : QColor(Qt::red));
  EdUrTwsPeriode->setProperty("OutsideAllocation", !bInAllocation);
  // One week can touch two periods: for a row with monthly periods, Tuesday 30 April 2024 and
  // Wednesday 1 May have separate remarks.
  const int32_t nPeriod = m_Dm.PeriodID_ofDate(R.bMonthPeriod, nDay);
  // Within the same row and period the memo is left alone, which spares a database read and keeps
  // text still being typed.
  if (bRowChanged || m_nMemoTag != nPeriod) {
    const std::string sRemarks = LoadUrRemarks(m_Dm, R.nProdID, nPeriod);
    MemoUrRemarks->setPlainText(ToQ(sRemarks));
    m_nMemoTag = nPeriod;
    // Later compared with the memo's text, so it must be taken from the text just loaded.
    m_sMemoTagString = UrRemarksDigest(sRemarks);
  }
  const std::array<std::string, 3> P = UrPanelTotalTexts(R);
  SetText(EdUrPlan, P[0]);
  SetText(EdUrDone, P[1]);
  SetText(EdUrTodo, P[2]);
}

// Saves under m_nMemoTag, the period the text was loaded for, not the period of the current day.
// On a click in the grid Qt moves the focus before the view handles the press, so the selected row
// is still the one the remarks belong to.
void TTimeRegFrm::MemoUrRemarksExit() {
  if (m_Main.ShowWarningWhenNotAllowed("het invoeren van declaratie opmerkingen", RIGHTS_WRITE)) return;
  const int n = ModelRow(m_Main.GrdUrMain->Selected());
  if (n < 0) return;
  SaveUrRemarksIfChanged(m_Dm, m_Week.Rows[static_cast<size_t>(n)].nProdID, m_nMemoTag,
                         FromQ(MemoUrRemarks->toPlainText()), m_sMemoTagString);
}

// ---- Navigation and editing ------------------------------------------------------

void TTimeRegFrm::OnCurrentChanged(int nCol, int nRow, int nPrevCol, int nPrevRow) {
  (void)nPrevRow;
  if (IsUrDayCol(nCol)) {
    m_nSelCol = nCol;
    // Compared with the row the panel shows rather than the previous cell, since silent moves
    // change the current cell without passing here.
    UpdateUrControls(nCol, nRow, nRow != m_nPanelRow);
    return;
  }
  // Only day cells are selected. A step past Monday or Sunday by the keyboard shows the
  // previous or next week at once, so that the keys typed after it land in its days; a
  // click on another column selects the row only.
  const int nBack = IsUrDayCol(nPrevCol) ? nPrevCol : m_nSelCol;
  // Returns to the day the step came from, or to the last day used if it came from elsewhere. The
  // move is silent, so the panel is updated here when the row changed.
  SetCurrentSilent(nBack, nRow);
  if (nRow != m_nPanelRow) UpdateUrControls(nBack, nRow, true);
  // These two columns lie directly left of Monday and right of Sunday, so only a step over the
  // edge of the week gets further.
  if (m_bMousePress || (nCol != ColUrCatOrCode && nCol != ColUrEenheidNaam)) return;
  if (nCol == ColUrCatOrCode) BtUrPrevWeekClick(false);
  else BtUrNextWeekClick(false);
  // The view that made the step selects the cell it stepped to once this returns: the
  // selection shows the current day again.
  QMetaObject::invokeMethod(
      this,
      [this] {
        TZqStringGrid* G = m_Main.GrdUrMain;
        const QModelIndex Cur = G->currentIndex();
        // The call is queued, and the grid may have lost its rows before it runs.
        if (!Cur.isValid()) return;
        ++m_nSilent;
        G->selectionModel()->select(Cur, QItemSelectionModel::ClearAndSelect);
        --m_nSilent;
      },
      Qt::QueuedConnection);
}

void TTimeRegFrm::GrdUrMainCellClick(int nCol, int nRow) {
  (void)nCol;
  (void)nRow;
  // The press has been dealt with, so a key pressed next must not be taken for a click, whether or
  // not the release has arrived.
  m_bMousePress = false;
  // The view selected the clicked cell itself; only the current day cell shows selected.
  TZqStringGrid* G = m_Main.GrdUrMain;
  const QModelIndex Cur = G->currentIndex();
  if (Cur.isValid()) {
    ++m_nSilent;
    G->selectionModel()->select(Cur, QItemSelectionModel::ClearAndSelect);
    --m_nSilent;
  }
}

// From Monday 45362 this asks for 45361, the Sunday of the week before. A keyboard step also
// selects that Sunday; the button keeps the current column.
void TTimeRegFrm::BtUrPrevWeekClick(bool bFromButton) { SetUrenWeek(m_Main.m_nDateOfMonday - 1, !bFromButton); }

// Seven days on is the next Monday, so a keyboard step past Sunday lands on Monday.
void TTimeRegFrm::BtUrNextWeekClick(bool bFromButton) { SetUrenWeek(m_Main.m_nDateOfMonday + 7, !bFromButton); }

void TTimeRegFrm::BtUrWeekClick() {
  // Setting the date from code does not emit clicked or activated, so it does not count as a
  // choice.
  CalendarView->setSelectedDate(QDateOfDay(SelectedDay()));
  m_Main.Calendar->show();
  // With the focus inside, the next focus change to a widget outside hides the calendar again.
  CalendarView->setFocus();
}

void TTimeRegFrm::CalendarExit() { m_Main.Calendar->hide(); }

void TTimeRegFrm::CalendarDayClick() {
  // Hidden first, so that the focus change this causes finds no visible calendar to close.
  m_Main.Calendar->hide();
  SetUrenWeek(DayOfQDate(CalendarView->selectedDate()), true);
  m_Main.GrdUrMain->setFocus();
}

void TTimeRegFrm::GrdUrMainEditingDone(int nCol, int nRow) {
  TZqStringGrid* G = m_Main.GrdUrMain;
  if (!IsUrDayCol(nCol)) return;
  const int n = ModelRow(nRow);
  if (n < 0) return;
  // The editor has already put the typed text in the cell; it still has to be read, checked and
  // stored.
  const std::string sTyped = G->Cell(nCol, nRow);
  TUrEditResult Res;
  try {
    // The day is passed as 0 for Monday to 6 for Sunday. This object is passed along to answer for
    // the write right and the questions.
    Res = UrEditDay(m_Dm, *this, m_Week, n, nCol - ColUrMa, sTyped);
  } catch (...) {
    // The error is shown by the window's handler; the cell shows the text as read.
    const TUrRow& R = m_Week.Rows[static_cast<size_t>(n)];
    const TUrReading Rd = ReadUrDayText(R, sTyped);
    // Text that could not be read as a value stays as it was typed.
    if (Rd.bValid) G->SetCell(nCol, nRow, UrDayText(R, Rd.rValue));
    throw;
  }
  // Set before a warning is shown, so the cell behind the dialog already holds the outcome.
  G->SetCell(nCol, nRow, Res.sCellText);
  if (!Res.sWarning.empty()) {
    if (Res.bInvalidTime) m_Main.ShowMessage(dkWarning, Res.sWarning);
    else ShowCancelWarning(Res.sWarning);
  }
  // Any other result leaves the totals as they are.
  if (Res.Res == chgAllowed) UpdateUrRowTotals(nRow);
}

bool TTimeRegFrm::ShowWarningWhenNotAllowed(const std::string& sPhrase) {
  return m_Main.ShowWarningWhenNotAllowed(sPhrase, RIGHTS_WRITE);
}

IZqQuestions& TTimeRegFrm::Questions() { return m_Main; }
