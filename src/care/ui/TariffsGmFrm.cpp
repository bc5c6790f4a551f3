/*
 * Shows one debtor's tariffs in a grid and lets the user add, change, delete or copy them.
 * Buttons, filter and double click run through Guarded, which sends an exception to the error hook
 * or the application's handler. The writing handlers first ask the right, then take the tariff and
 * debtor from the grid selection. A saved or deleted tariff is followed by a reload with the
 * filter as set, while a copy goes to other debtors and leaves the grid alone. Most outside steps
 * are hooks with a built-in fallback, so the panel also works with few of them set.
 */
#include "care/ui/TariffsGmFrm.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "care/Tariffs.h"
#include "care/ui/TariffsContractFrm.h"
#include "care/ui/TariffsUi.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "platform/ui/ZqQtServices.h"
#include "shell/ListSelectFrm.h"

TGmContractsFrm* GmContractsFrm = nullptr;

void LoadContractenGridFromDB(int32_t nSelectID, int32_t nGemeente, bool bActiveOnly) {
  if (GmContractsFrm != nullptr) GmContractsFrm->LoadContractenGridFromDB(nSelectID, nGemeente, bActiveOnly);
}

// Answers false while there is no panel, which a caller can't tell from an unchecked filter.
bool GmContractsActiveOnly() { return GmContractsFrm != nullptr && GmContractsFrm->ActiveOnly(); }

TGmContractsFrm::TGmContractsFrm(TDM& Dm, THooks Hooks, TZqStringGrid* pGrid, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("TGmContractsFrm"));
  auto* pCol = new QVBoxLayout(this);
  pCol->setContentsMargins(0, 0, 0, 0);
  auto* pRow = new QHBoxLayout;
  auto Button = [this](const char* sName, const char* sText) {
    auto* p = new QPushButton(QString::fromUtf8(sText), this);
    p->setObjectName(QString::fromLatin1(sName));
    return p;
  };
  BtGmContractNew = Button("BtGmContractNew", "Nieuw");
  BtGmContractEdit = Button("BtGmContractEdit", "Bewerken");
  BtGmContractDelete = Button("BtGmContractDelete", "Verwijderen");
  BtGmContractCopy = Button("BtGmContractCopy", "Kopiëren");
  ChkGmToonAlleenActieveContracten = new QCheckBox(QStringLiteral("Toon alleen actieve tarieven"), this);
  ChkGmToonAlleenActieveContracten->setObjectName(QStringLiteral("ChkGmToonAlleenActieveContracten"));
  for (QPushButton* p : {BtGmContractNew, BtGmContractEdit, BtGmContractDelete, BtGmContractCopy}) pRow->addWidget(p);
  pRow->addStretch();
  pRow->addWidget(ChkGmToonAlleenActieveContracten);
  pCol->addLayout(pRow);

  GrdGmContracten = TariffsPanelGrid(this, pCol, pGrid, "GrdGmContracten", GmContractColumns(), ColGmEind_LKPVAL);

  connect(BtGmContractNew, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmContractNewClick(); }); });
  connect(BtGmContractEdit, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmContractEditClick(); }); });
  connect(BtGmContractDelete, &QPushButton::clicked, this,
          [this] { Guarded([this] { BtGmContractDeleteClick(); }); });
  connect(BtGmContractCopy, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmContractCopyClick(); }); });
  connect(ChkGmToonAlleenActieveContracten, &QCheckBox::toggled, this,
          [this](bool) { Guarded([this] { ChkGmToonAlleenActieveContractenChange(); }); });
  // The clicked index is ignored: editing works on the grid's selection, just as the button does.
  connect(GrdGmContracten, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { Guarded([this] { GrdGmContractenCellDblClick(); }); });
}

void TGmContractsFrm::Guarded(const std::function<void()>& Fn) { TariffsGuarded(m_Hooks.OnError, Fn); }

// The hook wins over the remembered debtor, because the screen may show another debtor than the
// one last loaded here, such as 0 for a new one.
int32_t TGmContractsFrm::ShownDebtor() const { return m_Hooks.ShownDebtor ? m_Hooks.ShownDebtor() : m_nLoadedDebtor; }

void TGmContractsFrm::LoadContractenGridFromDB(int32_t nSelectID, int32_t nGemeente, bool bActiveOnly) {
  // Set before the query, so ShownDebtor's fallback names this debtor even when the load fails.
  m_nLoadedDebtor = nGemeente;
  try {
    ::LoadContractenGridFromDB(m_Dm, GrdGmContracten->Data(), nSelectID, nGemeente, bActiveOnly);
  } catch (...) {
    // The grid is redrawn after a failure too, since its data may already have changed; the error
    // then travels on to the caller.
    GrdGmContracten->Refresh();
    throw;
  }
  GrdGmContracten->Refresh();
}

void TGmContractsFrm::GetGmContractSelection(int32_t& nContractID, int32_t& nGemeente, bool bNew) {
  ::GetGmContractSelection(GrdGmContracten->Data(), ShownDebtor(), bNew, nContractID, nGemeente);
}

// Shared by new and edit. The dialog gets nID by reference, so the id it leaves there is the row
// selected by the reload; a cancelled dialog skips the reload and keeps the grid as it was.
void TGmContractsFrm::NewOrEdit(bool bNew, const char* sAction) {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed(sAction)) return;
  int32_t nID = 0, nGemeente = 0;
  GetGmContractSelection(nID, nGemeente, bNew);
  bool bSaved = false;
  if (m_Hooks.EditContract) {
    bSaved = m_Hooks.EditContract(nID, nGemeente);
  } else {
    ZqAssert(FrmContract != nullptr, "FrmContract ontbreekt");
    // No values are preset here apart from the open end; the trajectory panel calls the same
    // dialog with its own defaults.
    bSaved = FrmContract->EditContract(nID, nGemeente, -1, 0, "", 0, 0, 0, TARIFF_OPEN_END);
  }
  if (bSaved) LoadContractenGridFromDB(nID, nGemeente, ActiveOnly());
}

void TGmContractsFrm::BtGmContractNewClick() { NewOrEdit(true, "het aanmaken van tarieven"); }
void TGmContractsFrm::BtGmContractEditClick() { NewOrEdit(false, "het bewerken van tarieven"); }
void TGmContractsFrm::GrdGmContractenCellDblClick() { BtGmContractEditClick(); }

void TGmContractsFrm::BtGmContractDeleteClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het verwijderen van tarieven")) return;
  int32_t nID = 0, nGemeente = 0;
  GetGmContractSelection(nID, nGemeente, false);
  // An exception here skips both the hook and the reload, so other screens hear of a delete only
  // after it went through.
  DeleteContract(m_Dm, nID);
  if (m_Hooks.ContractDeleted) m_Hooks.ContractDeleted(nID);
  LoadContractenGridFromDB(0, nGemeente, ActiveOnly());
}

void TGmContractsFrm::BtGmContractCopyClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het kopiëren van tarieven")) return;
  int32_t nID = 0, nGemeente = 0;
  GetGmContractSelection(nID, nGemeente, false);
  // The debtor of the selected tariff goes into the query that lists the possible targets.
  const std::string sSql = CopyContractTargetsSql(nGemeente);
  TTargets Targets;
  bool bChosen = false;
  if (m_Hooks.SelectCopyTargets) {
    bChosen = m_Hooks.SelectCopyTargets(sSql, Targets);
  } else {
    ZqAssert(FrmListSelect != nullptr, "FrmListSelect ontbreekt");
    FrmListSelect->Init("Gemeenten", "Kopiëer tarief naar andere geselecteerde gemeenten", true, true);
    TZqListItems Items;
    FillItemsFromDB(m_Dm, Items, sSql, FILL_AUTOCLEAR_ONLY, 0, "");
    for (const TZqListItem& I : Items.Items) FrmListSelect->AddItem(I.sText, I.nTag);
    int nIdx = -1;
    bChosen = FrmListSelect->Execute(nIdx);
    // Execute leaves the first chosen index in nIdx and FindNextSelected moves it on, so the body
    // runs before the first test. With items 2 and 5 checked, Targets gets 2, then 5, and the loop
    // ends.
    if (bChosen) do
        Targets.emplace_back(FrmListSelect->TextByIdx(nIdx), FrmListSelect->TagByIdx(nIdx));
      while (FrmListSelect->FindNextSelected(nIdx));
  }
  const auto Inform = [this](const std::string& s) {
    if (m_Hooks.Inform) {
      m_Hooks.Inform(s);
      return;
    }
    ZqMessageBox(this, dkInformation, s, QMessageBox::Ok, QMessageBox::NoButton);
  };
  // Both tests are needed: a hook can answer True and still leave Targets empty.
  if (!bChosen || Targets.empty()) {
    Inform(COPY_NONE_SELECTED_MSG);
    return;
  }
  Inform(CopyContractToDebtors(m_Dm, nID, Targets));
}

void TGmContractsFrm::ChkGmToonAlleenActieveContractenChange() {
  const int nSel = GrdGmContracten->Selected();
  // The selected tariff's id is taken before the reload, so the same tariff can be selected again
  // under the other filter. No row, or a cell that holds no number, gives 0.
  const int32_t nSelID = nSel >= 0 ? StrToIntExDef(GrdGmContracten->Cell(ColGmID, nSel), 0) : 0;
  const int32_t nGemeente = ShownDebtor();
  // A debtor that is not stored yet has code 0 and so has no tariffs to filter; the error ends in
  // Guarded.
  if (nGemeente <= 0) throw EZqAssertionFailed("Gemeente onbekend!");
  LoadContractenGridFromDB(nSelID, nGemeente, ActiveOnly());
}
