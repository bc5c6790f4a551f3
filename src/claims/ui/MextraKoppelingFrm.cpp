/*
 * Shows Mextra combinations in a table and lets the user tie each one to a client and a
 * trajectory, or ignore or delete it. Mextra_EditLinks opens it on the stored links and
 * ShowUnlinked on lines from an import; both set the mode first, then fill m_Grid and redraw. The
 * buttons change m_Grid at the selected row and Redraw copies it back, so table row r has to stay
 * m_Grid.Rows[r]. OK hands the grid to the database behind the write gate; the dialogs come from
 * the hooks.
 */
#include "claims/ui/MextraKoppelingFrm.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "claims/MextraImport.h"
#include "platform/base/ZqError.h"
#include "platform/ui/ZqQtServices.h"

namespace {
const char* const kHeaders[kMextraColCount] = {"Deelnemer", "Behandelaar", "Categorie", "Cliënt", "Traject",
                                               "Datum",     "",            "",          "",       "",
                                               "",          "",            "",          "",       ""};
// Pixels for the first six columns; the loop that applies them counts to six as well. The Traject
// entry is also that column's minimum in GrdResize.
const int kWidths[] = {180, 150, 120, 180, 303, 120};
}  // namespace

TFrmMextraMatch::TFrmMextraMatch(TDM& Dm, THooks Hooks, QWidget* pParent)
    : QDialog(pParent), m_Dm(Dm), m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("FrmMextraMatch"));
  setWindowTitle(QStringLiteral("MExtra Datakoppeling"));
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  setModal(false);
  resize(1134, 700);
  auto* pTitle = new QLabel(QStringLiteral("MExtra Datakoppeling"), this);
  QFont f = pTitle->font();
  f.setPointSize(32);
  pTitle->setFont(f);
  pTitle->setStyleSheet(QStringLiteral("color: darkblue"));
  auto* pExplain = new QLabel(
      QStringLiteral("Koppel de Mextra combinatie 'deelnemer, behandelaar en actie' aan een cliënt en traject in "
                     "Tovenlark"),
      this);
  pExplain->setWordWrap(true);
  Grd = new QTableWidget(0, kMextraColCount, this);
  Grd->setObjectName(QStringLiteral("Grd"));
  Grd->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grd->setSelectionMode(QAbstractItemView::SingleSelection);
  Grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grd->setAlternatingRowColors(true);
  for (int c = 0; c < kMextraColCount; ++c)
    Grd->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kHeaders[c])));
  for (int c = 0; c < 6; ++c) Grd->setColumnWidth(c, kWidths[c]);
  // The spare width goes to the Traject column in GrdResize, so the last column may not stretch as
  // well.
  Grd->horizontalHeader()->setStretchLastSection(false);
  Grd->horizontalHeader()->setSectionsClickable(true);
  // The viewport is watched rather than the table, because it also changes size when a vertical
  // scroll bar comes or goes.
  Grd->viewport()->installEventFilter(this);
  auto Btn = [this](const char* sName, const char* sText) {
    auto* p = new QPushButton(QString::fromUtf8(sText), this);
    p->setObjectName(QString::fromUtf8(sName));
    return p;
  };
  BtClientChg = Btn("BtClientChg", "Cliënt wijzigen");
  BtProductChg = Btn("BtProductChg", "Traject wijzigen");
  BtProductAdd = Btn("BtProductAdd", "Traject toevoegen");
  BtIgnore = Btn("BtIgnore", "Koppeling negeren");
  BtDelete = Btn("BtDelete", "Koppeling verwijderen");
  BtOK = Btn("BtOK", "OK");
  BtCancel = Btn("BtCancel", "Annuleren");
  LbImportHint = new QLabel(
      QStringLiteral("Koppel alle onbekende combinaties, sla deze op met OK en importeer daarna opnieuw"), this);

  auto* pTop = new QHBoxLayout;
  pTop->addWidget(pExplain, 1);
  pTop->addWidget(pTitle);
  auto* pActions = new QHBoxLayout;
  for (QPushButton* p : {BtClientChg, BtProductChg, BtProductAdd, BtIgnore, BtDelete}) pActions->addWidget(p);
  pActions->addStretch(1);
  auto* pBottom = new QHBoxLayout;
  pBottom->addWidget(LbImportHint, 1);
  pBottom->addWidget(BtOK);
  pBottom->addWidget(BtCancel);
  auto* pMain = new QVBoxLayout(this);
  pMain->addLayout(pTop);
  pMain->addWidget(Grd, 1);
  pMain->addLayout(pActions);
  pMain->addLayout(pBottom);

  BtOK->setDefault(true);
  // Handlers run through Guarded because GetSelectedRow raises an error when nothing is selected,
  // and an exception may not travel through Qt's signal delivery.
  connect(BtOK, &QPushButton::clicked, this, [this] { Guarded([this] { BtOKClick(); }); });
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtClientChg, &QPushButton::clicked, this, [this] { Guarded([this] { BtClientChgClick(); }); });
  connect(BtProductChg, &QPushButton::clicked, this, [this] { Guarded([this] { BtProductChgClick(); }); });
  connect(BtProductAdd, &QPushButton::clicked, this, [this] { Guarded([this] { BtProductAddClick(); }); });
  connect(BtIgnore, &QPushButton::clicked, this, [this] { Guarded([this] { BtIgnoreClick(); }); });
  connect(BtDelete, &QPushButton::clicked, this, [this] { Guarded([this] { BtDeleteClick(); }); });
  connect(Grd->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int nCol) { Guarded([this, nCol] { GrdHeaderClick(nCol); }); });
  // The first click of the double-click has already selected the row, so the handlers find it
  // through GetSelectedRow.
  connect(Grd, &QTableWidget::cellDoubleClicked, this, [this](int, int nCol) {
    if (nCol == ColClient_LKPTXT) Guarded([this] { BtClientChgClick(); });
    if (nCol == ColProduct_TXT) Guarded([this] { BtProductChgClick(); });
  });
}

// The event is passed on after the columns are fitted, so the table still handles its own resize.
bool TFrmMextraMatch::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == Grd->viewport() && pEvent->type() == QEvent::Resize) Guarded([this] { GrdResize(); });
  return QDialog::eventFilter(pWatched, pEvent);
}

void TFrmMextraMatch::Guarded(const std::function<void()>& Fn) { ZqGuarded(Fn); }

// Import mode adds the date column and the hint and turns off deleting and adding. GrdResize comes
// last, since it counts only the columns left visible here.
void TFrmMextraMatch::SetMode(bool bImport) {
  m_Grid.m_bIsImportMode = bImport;
  BtDelete->setEnabled(!bImport);
  BtProductAdd->setEnabled(!bImport);
  LbImportHint->setVisible(bImport);
  const int nLastShown = bImport ? ColDatum_LKPVAL : ColProduct_TXT;
  for (int c = 0; c < kMextraColCount; ++c) Grd->setColumnHidden(c, c > nLastShown);
  GrdResize();
}

// The sort happens in the model, which is given the selected row (-1 for none) and returns the row
// to select afterwards.
void TFrmMextraMatch::GrdHeaderClick(int nCol) {
  const auto Sel = Grd->selectionModel() ? Grd->selectionModel()->selectedRows() : QModelIndexList{};
  const int nSelected = m_Grid.SortByCol(nCol, Sel.isEmpty() ? -1 : Sel.first().row());
  Redraw(nSelected);
}

void TFrmMextraMatch::GrdResize() {
  // The Traject column takes what the other visible columns leave of the grid's width.
  int nOthers = 0;
  for (int c = 0; c < kMextraColCount; ++c)
    if (c != ColProduct_TXT && !Grd->isColumnHidden(c)) nOthers += Grd->columnWidth(c);
  // With the starting widths in import mode the others take 180+150+120+180+120 = 750: a viewport
  // of 1100 gives Traject 350, while one of 900 would leave 150, so it stays at 303 and the table
  // scrolls.
  Grd->setColumnWidth(ColProduct_TXT, std::max(kWidths[ColProduct_TXT], Grd->viewport()->width() - nOthers));
}

// Rewrites the whole table, hidden columns included. setItem takes ownership of the new item and
// deletes the one it replaces. With -1 no row is selected here.
void TFrmMextraMatch::Redraw(int nSelect) {
  Grd->setRowCount(static_cast<int>(m_Grid.Rows.size()));
  for (size_t r = 0; r < m_Grid.Rows.size(); ++r)
    for (int c = 0; c < kMextraColCount; ++c)
      Grd->setItem(static_cast<int>(r), c, new QTableWidgetItem(ToQ(m_Grid.Rows[r][c])));
  if (nSelect >= 0) Grd->selectRow(nSelect);
}

void TFrmMextraMatch::Mextra_EditLinks() {
  // Runs before LoadLinks, so that the rows read already show its result.
  SyncMextraLinkPeriods(m_Dm);
  SetMode(false);
  // With no links the user is only told how they come about, and the window is not brought up.
  if (m_Grid.LoadLinks(m_Dm) == 0) {
    if (m_Hooks.ShowInfo)
      m_Hooks.ShowInfo(
          "Er zijn nog geen Mextra koppelingen beschikbaar. Deze worden automatisch aangemaakt tijdens importeren "
          "van de MextraExport.xlsx. Plaats dit bestand in de Tovenlark Inbox directory en kies daarna Berichten "
          "ophalen.\r\rHet wordt aanbevolen de Categorie-beschrijving in Mextra te laten beginnen met het "
          "toewijzingsnummer. Tovenlark kan dan automatisch met het juiste traject koppelen.");
    return;
  }
  Redraw();
  show();
  raise();
}

void TFrmMextraMatch::ShowUnlinked(const TMxDataList& List) {
  SetMode(true);
  m_Grid.FillUnlinkedGrid(m_Dm, List);
  Redraw();
  show();
  // The window is not modal and may already be open behind another one.
  raise();
}

// Raises an error instead of returning when no row is selected or the row lies past the model, so
// callers may use the result as an index into Rows.
size_t TFrmMextraMatch::GetSelectedRow() const {
  const auto Sel = Grd->selectionModel() ? Grd->selectionModel()->selectedRows() : QModelIndexList{};
  if (Sel.isEmpty() || Sel.first().row() >= static_cast<int>(m_Grid.Rows.size()))
    RaiseZq("Selecteer eerst een regel in de tabel", 100);
  return static_cast<size_t>(Sel.first().row());
}

void TFrmMextraMatch::BtClientChgClick() {
  const size_t nRow = GetSelectedRow();
  const auto Choices = m_Grid.ClientChoices(m_Dm);
  int nIdx = -1;
  // A missing hook, a cancelled dialog and an index outside the list all leave the grid unchanged.
  if (!m_Hooks.Choose ||
      !m_Hooks.Choose("Cliënten", "Selecteer client voor ALLE, declareerbare regels met deze deelnemer", Choices,
                      nIdx) ||
      nIdx < 0 || nIdx >= static_cast<int>(Choices.size()))
    return;
  m_Grid.ApplyClient(m_Dm, nRow, Choices[nIdx].second, Choices[nIdx].first);
  // The choice applies to more lines than the selected one, as the prompt says, so the whole table
  // is redrawn.
  Redraw(static_cast<int>(nRow));
}

void TFrmMextraMatch::BtProductChgClick() {
  const size_t nRow = GetSelectedRow();
  std::string sPrompt;
  // Also fills sPrompt, so it has to come before the dialog.
  const auto Choices = m_Grid.ProductChoices(m_Dm, nRow, sPrompt);
  int nIdx = -1;
  if (!m_Hooks.Choose || !m_Hooks.Choose("Trajecten", sPrompt, Choices, nIdx) || nIdx < 0 ||
      nIdx >= static_cast<int>(Choices.size()))
    return;
  m_Grid.ApplyProduct(m_Dm, nRow, Choices[nIdx].second, Choices[nIdx].first);
  Redraw(static_cast<int>(nRow));
}

void TFrmMextraMatch::BtProductAddClick() {
  size_t nRow = GetSelectedRow();
  try {
    // The new row's index comes back from the model and becomes the selection, ready for a
    // trajectory to be chosen.
    const size_t nNew = m_Grid.ProductAdd(nRow);
    Redraw(static_cast<int>(nNew));
  } catch (...) {
    // Puts the selection back on the row the user started from, then leaves the error to Guarded.
    Grd->selectRow(static_cast<int>(nRow));
    throw;
  }
}

void TFrmMextraMatch::BtIgnoreClick() {
  const size_t nRow = GetSelectedRow();
  m_Grid.Ignore(nRow);
  Redraw(static_cast<int>(nRow));
}

void TFrmMextraMatch::BtDeleteClick() {
  const size_t nRow = GetSelectedRow();
  // Only marks the row in the grid; the database is handed over in BtOKClick.
  m_Grid.MarkDelete(nRow);
  Redraw(static_cast<int>(nRow));
}

void TFrmMextraMatch::BtOKClick() {
  // A refusal leaves the window open with the edits still in the grid.
  if (m_Hooks.Refused && m_Hooks.Refused(Mextra::kActionPhrase)) return;
  // An error raised here skips accept, so the window stays open too.
  m_Grid.Ok(m_Dm);
  Redraw();
  accept();
}
