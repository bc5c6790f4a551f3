/*
 * Runs a modal list from which the user picks one entry or ticks several. Callers set the mode
 * with Init, add entries with their tags, call Execute and then walk the result with
 * FindNextSelected, reading texts and tags by index. Entries stay in the dialog after it closes,
 * so the result can be read then and the list can be reused. The mode decides what counts as
 * selected: the check mark with multiple selection, the highlighted row otherwise.
 */
#include "shell/ListSelectFrm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "shell/ZQFmxUtils.h"
#include "platform/ui/ZqQtServices.h"

// Starts null, so a dialog must be assigned before it is used.
TFrmListSelect* FrmListSelect = nullptr;

TFrmListSelect::TFrmListSelect(QWidget* pParent) : QDialog(pParent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(522, 596);
  LbPrompt = new QLabel(this);
  LbPrompt->setMinimumHeight(33);
  LbPrompt->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  LbPrompt->setWordWrap(true);
  List = new QListWidget(this);
  List->setAlternatingRowColors(true);
  BtOK = new QPushButton(QStringLiteral("OK"), this);
  BtOK->setDefault(true);
  BtCancel = new QPushButton(QStringLiteral("Annuleren"), this);
  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch();
  pButtons->addWidget(BtOK);
  pButtons->addWidget(BtCancel);
  auto* pLayout = new QVBoxLayout(this);
  pLayout->addWidget(LbPrompt);
  pLayout->addWidget(List, 1);
  pLayout->addLayout(pButtons);
  connect(BtOK, &QPushButton::clicked, this, [this] { BtOKClick(); });
  connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });
  // A double click on an entry acts as OK.
  connect(List, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { BtOKClick(); });
}

void TFrmListSelect::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  List->setFocus();
}

// Escape and closing the window arrive here in Qt, so they clear the selection just as the button
// does. BtCancelClick ends with done() and not reject(), which would call itself endlessly.
void TFrmListSelect::reject() { BtCancelClick(); }

void TFrmListSelect::BtOKClick() { done(QDialog::Accepted); }

void TFrmListSelect::BtCancelClick() {
  // A cancelled dialog leaves no selection behind for the next use.
  for (int i = 0; i < List->count(); ++i) {
    QListWidgetItem* pItem = List->item(i);
    if (pItem->flags() & Qt::ItemIsUserCheckable) pItem->setCheckState(Qt::Unchecked);
  }
  List->clearSelection();
  List->setCurrentRow(-1, QItemSelectionModel::Clear);
  done(QDialog::Rejected);
}

// Call this before adding entries, because InsertItem looks at the mode set here. With bClear
// false the existing entries stay and are converted to the new mode.
void TFrmListSelect::Init(const std::string& sCaption, const std::string& sPrompt, bool bMultiSelect, bool bClear) {
  setWindowTitle(ToQ(sCaption));
  LbPrompt->setText(ToQ(sPrompt));
  if (bClear) List->clear();
  m_bMulti = bMultiSelect;
  List->setSelectionMode(bMultiSelect ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  for (int i = 0; i < List->count(); ++i) {
    QListWidgetItem* pItem = List->item(i);
    if (bMultiSelect) {
      pItem->setFlags(pItem->flags() | Qt::ItemIsUserCheckable);
      // Only an entry without a check state gets one, so ticks on kept entries survive.
      if (pItem->data(Qt::CheckStateRole).isNull()) pItem->setCheckState(Qt::Unchecked);
    } else {
      pItem->setFlags(pItem->flags() & ~Qt::ItemIsUserCheckable);
      // Qt draws a check box as long as this role holds a value, so removing the flag alone would
      // leave the box visible.
      pItem->setData(Qt::CheckStateRole, QVariant());
    }
  }
}

void TFrmListSelect::AddItem(const std::string& sText, int32_t nTag) { InsertItem(List->count(), sText, nTag); }

void TFrmListSelect::InsertItem(int nIdx, const std::string& sText, int32_t nTag) {
  auto* pItem = new QListWidgetItem(ToQ(sText));
  pItem->setData(ZQ_ROLE_TAG, nTag);
  if (m_bMulti) {
    pItem->setFlags(pItem->flags() | Qt::ItemIsUserCheckable);
    pItem->setCheckState(Qt::Unchecked);
  }
  // The list takes ownership of the entry.
  List->insertItem(nIdx, pItem);
}

// An index outside the list counts as not selected and raises no error.
bool TFrmListSelect::SelectedByIdx(int nIdx) const {
  const QListWidgetItem* pItem = List->item(nIdx);
  if (pItem == nullptr) return false;
  if (m_bMulti) return pItem->checkState() == Qt::Checked;
  return pItem->isSelected();
}

// False can also mean OK with nothing selected, in which case the index is -1. After a cancel the
// index is not touched.
bool TFrmListSelect::Execute(int& nFirstSelectedIdx) {
  if (ZqExecModal(*this) != QDialog::Accepted) return false;
  return FirstSelected(nFirstSelectedIdx);
}

int TFrmListSelect::SelectedCount() const {
  int n = 0;
  for (int i = 0; i < List->count(); ++i) n += SelectedByIdx(i) ? 1 : 0;
  return n;
}

bool TFrmListSelect::FirstSelected(int& nIdx) const {
  nIdx = -1;
  return FindNextSelected(nIdx);
}

// Searches from the entry after nIdx, so passing the last hit back in walks the whole selection.
// With rows 1 and 4 selected, -1 gives 1, then 4, then false with nIdx still 4.
bool TFrmListSelect::FindNextSelected(int& nIdx) const {
  for (int i = nIdx + 1; i < List->count(); ++i) {
    if (SelectedByIdx(i)) {
      nIdx = i;
      return true;
    }
  }
  return false;
}

// Unlike SelectedByIdx, a missing entry raises here, and the read after the check depends on that.
// An entry without a stored tag gives 0.
int32_t TFrmListSelect::TagByIdx(int nIdx) const {
  const QListWidgetItem* pItem = List->item(nIdx);
  if (pItem == nullptr) RaiseZq(Format("TFrmListSelect: entry %d does not exist", nIdx));
  return pItem->data(ZQ_ROLE_TAG).toInt();
}

std::string TFrmListSelect::TextByIdx(int nIdx) const {
  const QListWidgetItem* pItem = List->item(nIdx);
  if (pItem == nullptr) RaiseZq(Format("TFrmListSelect: entry %d does not exist", nIdx));
  return FromQ(pItem->text());
}

void TFrmListSelect::TextAndTagByIdx(int nIdx, std::string& sText, int32_t& nTag) const {
  // With a bad index TextByIdx raises after this, leaving the text empty and nTag unchanged.
  sText.clear();
  sText = TextByIdx(nIdx);
  nTag = TagByIdx(nIdx);
}
