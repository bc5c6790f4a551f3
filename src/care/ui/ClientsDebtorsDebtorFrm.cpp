/*
 * Shows a list of debtors beside one editable record, whose type picks the tab with its own
 * fields, and a grid of contracts below it. The list, the municipality combo and the grid are made
 * by the caller and moved into this form. A row change has SaveGemeenteDetails check the old
 * record before InitGemeenteDetails loads the next; Opslaan takes the same route with storing
 * switched on. The list's "Tag" property keeps the row the form belongs to, also while a new
 * debtor is typed and no row is marked. The known clients on the third tab can wait with their
 * query until they come into view.
 */
#include "care/ui/ClientsDebtorsDebtorFrm.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QVBoxLayout>

#include "care/ui/ClientsDebtorsWidgets.h"
#include "components/ZQLogUtils.h"
#include "platform/base/ZqError.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"
#include "shell/ZqStringGrid.h"

using namespace clientsdebtors_ui;

namespace {

// Takes a control out of the layout it came with and leaves the control and its parent as they
// are. One without a parent, or whose parent has no layout, needs nothing done.
void Detach(QWidget* p) {
  if (QWidget* pParent = p->parentWidget())
    if (QLayout* pLayout = pParent->layout()) pLayout->removeWidget(p);
}

}  // namespace

// The list, the combo and the grid must be valid pointers, since BuildUi uses them at once. They
// become part of this form's widget tree and are deleted with it, so the caller gives up their
// ownership.
TDebtorsFrm::TDebtorsFrm(TDM& Dm, THooks Hooks, QListWidget* pList, QComboBox* pGemeenten, TZqStringGrid* pGrid,
                         QWidget* pParent)
    : QWidget(pParent),
      ListGemeenten(pList),
      CbGmVecozoGemeentes(pGemeenten),
      GrdGmContracten(pGrid),
      m_Dm(Dm),
      m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("FrmDebtors"));
  BuildUi();
}

void TDebtorsFrm::BuildUi() {
  // Has to come before the controls get their new parents: Detach finds the old layout through the
  // parent the control still has.
  for (QWidget* p : std::initializer_list<QWidget*>{ListGemeenten, CbGmVecozoGemeentes, GrdGmContracten}) Detach(p);
  auto* pRow = new QHBoxLayout(this);
  auto* pLeft = new QVBoxLayout;
  pLeft->addWidget(new QLabel(QStringLiteral("Debiteuren"), this));
  pLeft->addWidget(ListGemeenten);
  auto* pLeftBt = new QHBoxLayout;
  BtGmNew = Named(new QPushButton(QStringLiteral("Nieuw"), this), "BtGmNew");
  BtGmDelete = Named(new QPushButton(QStringLiteral("Verwijderen"), this), "BtGmDelete");
  pLeftBt->addWidget(BtGmNew);
  pLeftBt->addWidget(BtGmDelete);
  pLeft->addLayout(pLeftBt);
  // The names are short; the details and their tariffs get the width (beside the side menu's
  // labels too, on a laptop).
  ListGemeenten->setMaximumWidth(220);
  pRow->addLayout(pLeft, 0);

  auto* pRight = new QVBoxLayout;
  PnTownsDetails = Named(new QWidget(this), "PnTownsDetails");
  auto* pDetailCol = new QVBoxLayout(PnTownsDetails);
  pDetailCol->setContentsMargins(0, 0, 0, 0);
  // Type and address side by side leave the tariff grid its rows; the fields scroll when
  // the window is small, the error and the buttons stay in sight.
  auto* pFields = Named(new QWidget(PnTownsDetails), "PnTownsFields");
  auto* pFieldsRow = new QHBoxLayout(pFields);
  auto* pDetail = new QVBoxLayout;
  pFieldsRow->addLayout(pDetail, 5);
  RectGmHdr = Named(new QWidget(PnTownsDetails), "RectGmHdr");
  // This tag holds the code of the shown debtor, as against the list's tag, which holds a row
  // number.
  RectGmHdr->setProperty("Tag", 0);
  auto* pHdr = new QFormLayout(RectGmHdr);
  CbGmDebType = Named(new QComboBox(RectGmHdr), "CbGmDebType");
  // One number serves three ends: nType in the form, the item here and the page in TcGmDebtypes.
  // "Hoofdaannemer / Bedrijf" is 1 and opens the page "Bedrijf", also 1, so items and pages must
  // keep the same order.
  CbGmDebType->addItems({QStringLiteral("Gemeente"), QStringLiteral("Hoofdaannemer / Bedrijf"),
                         QStringLiteral("Particulier (factuuradres PGB Cliënt)")});
  pHdr->addRow(QStringLiteral("Debiteurtype"), CbGmDebType);
  pDetail->addWidget(RectGmHdr);

  TcGmDebtypes = Named(new QTabWidget(PnTownsDetails), "TcGmDebtypes");
  TabGmGemeente = Named(new QWidget, "TabGmGemeente");
  TabGmBedrijf = Named(new QWidget, "TabGmBedrijf");
  TabGmClient = Named(new QWidget, "TabGmClient");
  auto* pGm = new QFormLayout(TabGmGemeente);
  CbGmVecozoGemeentes->setParent(TabGmGemeente);
  EdGmGemeenteNaam = NewEdit(TabGmGemeente, "EdGmGemeenteNaam", 100);
  CbGmDeclareType = Named(new QComboBox(TabGmGemeente), "CbGmDeclareType");
  CbGmDeclareType->addItems({QStringLiteral("Factuur aanmaken (pdf) en handmatig versturen"),
                             QStringLiteral("Automatisch declaratie-berichten uitwisselen met de gemeente"),
                             QStringLiteral("Automatisch factuur-berichten uitwisselen met de gemeente")});
  // The municipalities' long names must not widen the screen past a laptop's width.
  CbGmVecozoGemeentes->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CbGmVecozoGemeentes->setMinimumContentsLength(20);
  // A method cut short reads as another: the combo takes the row under its label and shows
  // its longest method whole.
  CbGmDeclareType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  pGm->addRow(QStringLiteral("Gemeente"), CbGmVecozoGemeentes);
  pGm->addRow(QStringLiteral("Instantie"), EdGmGemeenteNaam);
  pGm->addRow(new QLabel(QStringLiteral("Declaratiemethode WMO/JW"), TabGmGemeente));
  pGm->addRow(CbGmDeclareType);
  auto* pBd = new QFormLayout(TabGmBedrijf);
  EdGmBedrijfsNaam = NewEdit(TabGmBedrijf, "EdGmBedrijfsNaam", 100);
  pBd->addRow(QStringLiteral("Bedrijfsnaam"), EdGmBedrijfsNaam);
  auto* pCl = new QVBoxLayout(TabGmClient);
  auto* pClText = new QLabel(QStringLiteral("Voor het aanmaken van een particuliere debiteur, kunt u hieronder de "
                                            "contactgegevens van een bekende cliënt overnemen."),
                             TabGmClient);
  pClText->setWordWrap(true);
  pCl->addWidget(pClText);
  ListGmClienten = Named(new QListWidget(TabGmClient), "ListGmClienten");
  ListGmClienten->setMaximumHeight(90);
  ListGmClienten->installEventFilter(this);
  pCl->addWidget(ListGmClienten);
  BtGmCopyFromClient = Named(new QPushButton(QStringLiteral("Gegevens overnemen"), TabGmClient), "BtGmCopyFromClient");
  pCl->addWidget(BtGmCopyFromClient);
  TcGmDebtypes->addTab(TabGmGemeente, QStringLiteral("Gemeente"));
  TcGmDebtypes->addTab(TabGmBedrijf, QStringLiteral("Bedrijf"));
  TcGmDebtypes->addTab(TabGmClient, QStringLiteral("Cliënt"));
  TcGmDebtypes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  pDetail->addWidget(TcGmDebtypes);
  pDetail->addStretch();

  auto* pForm = new QFormLayout;
  EdGmDebCode = NewEdit(PnTownsDetails, "EdGmDebCode");
  EdGmDebCode->setToolTip(QStringLiteral("Voor boekhoudexport debetregel"));
  EdGmKplCode = NewEdit(PnTownsDetails, "EdGmKplCode");
  EdGmKplCode->setToolTip(QStringLiteral("Voor boekhoudexport creditregel"));
  CbGmAanhef = Named(new QComboBox(PnTownsDetails), "CbGmAanhef");
  CbGmAanhef->addItems({QString(), QStringLiteral("De heer"), QStringLiteral("Mevrouw")});
  EdGmInitials = NewEdit(PnTownsDetails, "EdGmInitials");
  EdGmPrefix = NewEdit(PnTownsDetails, "EdGmPrefix");
  EdGmContact = NewEdit(PnTownsDetails, "EdGmContact");
  EdGmPostcode = NewEdit(PnTownsDetails, "EdGmPostcode", 10);
  EdGmPlaats = NewEdit(PnTownsDetails, "EdGmPlaats", 64);
  EdGmStraat = NewEdit(PnTownsDetails, "EdGmStraat", 64);
  EdGmHuisNr = NewEdit(PnTownsDetails, "EdGmHuisNr");
  EdGmHuisLetter = NewEdit(PnTownsDetails, "EdGmHuisLetter", 1);
  EdGmHuisNrExt = NewEdit(PnTownsDetails, "EdGmHuisNrExt", 4);
  SetFieldForm(EdGmPostcode, TZqFieldForm::ffPostcode);
  SetFieldForm(EdGmHuisNr, TZqFieldForm::ffDigits, 9);
  EdGmEmail = NewEdit(PnTownsDetails, "EdGmEmail", 100);
  ChkGmForceDeclareMinutes = Named(
      new QCheckBox(QStringLiteral("Uren ALTIJD in minuten declareren (is uitzonderlijk)"), PnTownsDetails),
      "ChkGmForceDeclareMinutes");
  pForm->addRow(QStringLiteral("Debiteurnummer"), EdGmDebCode);
  pForm->addRow(QStringLiteral("Kostenplaats"), EdGmKplCode);
  pForm->addRow(QStringLiteral("Aanhef"), CbGmAanhef);
  pForm->addRow(QStringLiteral("Initialen"), EdGmInitials);
  pForm->addRow(QStringLiteral("Voorvoegsels"), EdGmPrefix);
  pForm->addRow(QStringLiteral("Achternaam"), EdGmContact);
  auto* pPc = new QHBoxLayout;
  pPc->addWidget(EdGmPostcode);
  pPc->addWidget(EdGmPlaats, 3);
  pForm->addRow(QStringLiteral("Postcode, Plaats"), pPc);
  pForm->addRow(QStringLiteral("Straatnaam"), EdGmStraat);
  auto* pNr = new QHBoxLayout;
  pNr->addWidget(EdGmHuisNr);
  pNr->addWidget(new QLabel(QStringLiteral("Letter"), PnTownsDetails));
  pNr->addWidget(EdGmHuisLetter);
  pNr->addWidget(new QLabel(QStringLiteral("Ext."), PnTownsDetails));
  pNr->addWidget(EdGmHuisNrExt);
  pForm->addRow(QStringLiteral("Huisnummer"), pNr);
  pForm->addRow(QStringLiteral("Email adres"), EdGmEmail);
  pForm->addRow(QString(), ChkGmForceDeclareMinutes);
  pFieldsRow->addLayout(pForm, 3);
  pDetailCol->addWidget(WrapInFitScrollArea(pFields, PnTownsDetails), 1);

  LbGmError = Named(new QLabel(PnTownsDetails), "LbGmError");
  LbGmError->setStyleSheet(QStringLiteral("color: red"));
  LbGmError->setWordWrap(true);
  pDetailCol->addWidget(LbGmError);
  auto* pBt = new QHBoxLayout;
  BtGmSave = Named(new QPushButton(QStringLiteral("Opslaan"), PnTownsDetails), "BtGmSave");
  BtGmCancel = Named(new QPushButton(QStringLiteral("Annuleren"), PnTownsDetails), "BtGmCancel");
  pBt->addStretch();
  pBt->addWidget(BtGmSave);
  pBt->addWidget(BtGmCancel);
  pDetailCol->addLayout(pBt);
  pRight->addWidget(PnTownsDetails);
  GrdGmContracten->setParent(this);
  pRight->addWidget(GrdGmContracten, 1);
  pRow->addLayout(pRight, 1);

  // Connected only now, because filling CbGmDebType above selects its first item and emits
  // currentIndexChanged, and CbGmDebTypeChange would then use TcGmDebtypes before it exists.
  // Guarded is there because Qt does not support an exception that leaves a slot.
  connect(ListGemeenten, &QListWidget::currentRowChanged, this,
          [this] { Guarded([this] { ListGemeentenChange(); }); });
  connect(CbGmDebType, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { CbGmDebTypeChange(); }); });
  connect(BtGmNew, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmNewClick(); }); });
  connect(BtGmSave, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmSaveClick(); }); });
  connect(BtGmCancel, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmCancelClick(); }); });
  connect(BtGmDelete, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmDeleteClick(); }); });
  connect(BtGmCopyFromClient, &QPushButton::clicked, this, [this] { Guarded([this] { BtGmCopyFromClientClick(); }); });
  for (QLineEdit* p : {EdGmPostcode, EdGmPlaats})
    connect(p, &QLineEdit::editingFinished, this, [this, p] {
      if (m_Hooks.FormatZipcodeAfterInput) m_Hooks.FormatZipcodeAfterInput(p);
    });
}

void TDebtorsFrm::Guarded(const std::function<void()>& Fn) { clientsdebtors_ui::Guarded(m_Hooks.OnError, Fn); }

int TDebtorsFrm::ListTag() const { return ListGemeenten->property("Tag").toInt(); }
void TDebtorsFrm::SetListTag(int n) { ListGemeenten->setProperty("Tag", n); }

void TDebtorsFrm::ShowForm() {
  const TDebtorForm& F = m_Form;
  ComboSetIndexSilent(CbGmDebType, F.nType);
  // The page is turned directly, so that it is right even when the combo sends no signal, as under
  // the blocker in SaveGemeenteDetails.
  TcGmDebtypes->setCurrentIndex(F.nType);
  // An empty key is not looked up. A key that is absent from the list leaves the combo at -1, the
  // index at which Qt shows the placeholder text set below.
  const bool bListed = !F.sGemeenteKey.empty() && ComboSelectByTagString(CbGmVecozoGemeentes, F.sGemeenteKey);
  if (!bListed) ComboSetIndexSilent(CbGmVecozoGemeentes, -1);
  // A stored code the list no longer holds: the box says so instead of standing empty.
  CbGmVecozoGemeentes->setPlaceholderText(
      F.nType == debGemeente && !F.sGemeenteKey.empty() && !bListed ? Q(GemeenteCodeNotListedText(F.sGemeenteKey))
                                                                     : QString());
  EdGmGemeenteNaam->setText(Q(F.sGemeenteNaam));
  EdGmBedrijfsNaam->setText(Q(F.sBedrijfsNaam));
  EdGmDebCode->setText(Q(F.sDebCode));
  EdGmKplCode->setText(Q(F.sKplCode));
  ComboSetIndexSilent(CbGmAanhef, F.nAanhef);
  EdGmInitials->setText(Q(F.sInitials));
  EdGmPrefix->setText(Q(F.sPrefix));
  EdGmContact->setText(Q(F.sContact));
  EdGmPlaats->setText(Q(F.sPlaats));
  EdGmPostcode->setText(Q(F.sPostcode));
  EdGmStraat->setText(Q(F.sStraat));
  EdGmHuisNr->setText(Q(F.sHuisNr));
  EdGmHuisLetter->setText(Q(F.sHuisLetter));
  EdGmHuisNrExt->setText(Q(F.sHuisNrExt));
  EdGmEmail->setText(Q(F.sEmail));
  ComboSetIndexSilent(CbGmDeclareType, F.nDeclare);
  CheckBoxSetSilent(ChkGmForceDeclareMinutes, F.bForceMinutes);
}

// Takes the municipality's and the company's fields alike, whichever page is in front, so a
// company name typed before the type was changed stays in the form. Snap is not written and keeps
// telling which debtor was loaded.
void TDebtorsFrm::ReadForm() {
  TDebtorForm& F = m_Form;
  F.nType = CbGmDebType->currentIndex();
  F.sGemeenteKey = CbGmVecozoGemeentes->currentIndex() >= 0 ? ComboSelectedTagString(CbGmVecozoGemeentes) : "";
  F.sGemeenteNaam = S(EdGmGemeenteNaam->text());
  F.sBedrijfsNaam = S(EdGmBedrijfsNaam->text());
  F.sDebCode = S(EdGmDebCode->text());
  F.sKplCode = S(EdGmKplCode->text());
  F.nAanhef = CbGmAanhef->currentIndex();
  F.sInitials = S(EdGmInitials->text());
  F.sPrefix = S(EdGmPrefix->text());
  F.sContact = S(EdGmContact->text());
  F.sPlaats = S(EdGmPlaats->text());
  F.sPostcode = S(EdGmPostcode->text());
  F.sStraat = S(EdGmStraat->text());
  F.sHuisNr = S(EdGmHuisNr->text());
  F.sHuisLetter = S(EdGmHuisLetter->text());
  F.sHuisNrExt = S(EdGmHuisNrExt->text());
  F.sEmail = S(EdGmEmail->text());
  F.nDeclare = CbGmDeclareType->currentIndex();
  F.bForceMinutes = ChkGmForceDeclareMinutes->isChecked();
}

QWidget* TDebtorsFrm::ControlOf(TDebtorField f) const {
  switch (f) {
    case TDebtorField::dfDebType: return CbGmDebType;
    case TDebtorField::dfGemeente: return CbGmVecozoGemeentes;
    case TDebtorField::dfDebCode: return EdGmDebCode;
    case TDebtorField::dfBedrijfsNaam: return EdGmBedrijfsNaam;
    case TDebtorField::dfContact: return EdGmContact;
    case TDebtorField::dfDeclareType: return CbGmDeclareType;
    case TDebtorField::dfHuisNr: return EdGmHuisNr;
    case TDebtorField::dfNone: break;
  }
  return nullptr;
}

void TDebtorsFrm::ListGemeentenChange() {
  const int nTag = ListTag();
  if (nTag >= 0 && SaveGemeenteDetails(false) != 0) {
    // Without the blocker the corrected mark would start this handler again.
    const QSignalBlocker Block(ListGemeenten);
    // A new debtor has no row of its own, so none is marked while it is kept on screen.
    ListGemeenten->setCurrentRow(m_Form.IsNew() ? -1 : nTag);
    return;
  }
  if (QListWidgetItem* p = ListGemeenten->currentItem()) InitGemeenteDetails(p->data(ZQ_ROLE_TAG).toInt(), false);
}

void TDebtorsFrm::CbGmDebTypeChange() { TcGmDebtypes->setCurrentIndex(CbGmDebType->currentIndex()); }

bool TDebtorsFrm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // The Show event arrives when the user turns to the list's page as well as when the whole window
  // appears. The flag lets only the first one after InitGemeenteDetails run the query, and the
  // event is passed on in either case.
  if (pWatched == ListGmClienten && pEvent->type() == QEvent::Show && m_bClientsStale)
    Guarded([this] { FillClientList(); });
  return QWidget::eventFilter(pWatched, pEvent);
}

void TDebtorsFrm::FillClientList() {
  // Cleared before the query: if that fails, later Show events do not repeat it until
  // InitGemeenteDetails raises the flag again.
  m_bClientsStale = false;
  TZqListItems Clients;
  FillItemsFromDB(m_Dm, Clients, DEBTOR_CLIENTS_SQL, FILL_AUTOCLEAR_ONLY, 0, "");
  ListBoxFromItems(ListGmClienten, Clients);
}

// Replaces the shown record without asking about open edits; that check belongs to
// ListGemeentenChange, and BtGmCancelClick uses the lack of it to drop them. A code of 0 or less
// gives an empty form, and the grid is then asked for code 0.
void TDebtorsFrm::InitGemeenteDetails(int32_t nCode, bool bFocus, bool bClientsWhenShown) {
  LbGmError->clear();
  // Done while the list still has its mark: BtGmNewClick takes it away only afterwards, so for a
  // new debtor the tag keeps the row to return to.
  SetListTag(ListGemeenten->currentRow());
  if (m_Hooks.LoadContractenGrid) m_Hooks.LoadContractenGrid(nCode > 0 ? nCode : 0);
  // A list already in view gets no further Show event, so it must be filled now. For a hidden one
  // the flag has to be up before ShowForm, which may turn to its page and so set off eventFilter.
  if (bClientsWhenShown && !ListGmClienten->isVisible()) {
    ListGmClienten->clear();
    m_bClientsStale = true;
  } else {
    FillClientList();
  }
  m_Form = nCode <= 0 ? NewDebtorForm() : LoadDebtorForm(m_Dm, nCode);
  ShowForm();
  RectGmHdr->setProperty("Tag", m_Form.Snap.nCode);
  ShowScreenFromTop(PnTownsDetails, {});
  // The type is the screen's first field; the debtor number stands beside the type's fields.
  if (bFocus) CbGmDebType->setFocus();
}

// Checks or stores the fields: 0 is nothing to save, 1 a change, 2 an error. Unlike in the client
// form, the fields are shown again after the save and not before it, so they also show what
// SaveDebtor filled in.
int TDebtorsFrm::SaveGemeenteDetails(bool bSave) {
  ReadForm();
  // A check (leaving the debtor) works on a copy: the fields stay as they show.
  TDebtorForm Checked = m_Form;
  TDebtorForm& F = bSave ? m_Form : Checked;
  // Has to be read before the save: a new debtor has its code afterwards, and the list would then
  // look for a row to rename instead of adding one.
  const bool bWasNew = F.IsNew();
  const TDebtorSaveResult R = SaveDebtor(m_Dm, F, bSave);
  if (bSave) {
    // The tidied values, the municipality's default name and a company's declare method.
    const QSignalBlocker Block(CbGmDebType);
    ShowForm();
  }
  // An untouched new form: nothing to save, no error and no code. It is left without a message,
  // and with bSave also without the feedback of a save.
  if (R.nStatus == 0 && R.sError.empty() && bWasNew && R.nCode < 1) return 0;
  LbGmError->clear();
  int nStatus = R.nStatus;
  if (nStatus == 2) {
    LbGmError->setText(Q("Fout: " + R.sError));
    if (QWidget* p = ControlOf(R.Field)) p->setFocus();
  } else if (bSave && nStatus == 1) {
    RectGmHdr->setProperty("Tag", m_Form.Snap.nCode);
    // The save has succeeded by now, so a failure here is one of the list alone; it is still shown
    // as an error, with status 2.
    try {
      if (bWasNew) {
        AddAndSelect(ListGemeenten, R.sName, R.nCode, ZQ_ROLE_TAG);
      } else if (ListGemeenten->count() == 0) {
        SetListTag(-1);
      } else {
        // The marked row must be that of the debtor just saved, or the new name would land on
        // another one.
        QListWidgetItem* p = ListGemeenten->currentItem();
        LogAssert(p != nullptr, "ListGemeenten not selected (is unexpected)");
        LogAssert(p->data(ZQ_ROLE_TAG).toInt() == R.nCode, "CODE van geselecteerde gemeente is veranderd (unexpected)");
        p->setText(Q(R.sName));
      }
    } catch (const std::exception& E) {
      LbGmError->setText(Q(std::string("Fout: ") + E.what()));
      nStatus = 2;
    }
  }
  if (nStatus != 0 && !bSave) LbGmError->setText(Q(UnsavedChangesText(S(LbGmError->text()))));
  if (bSave && nStatus != 2 && m_Hooks.ShowFeedback) m_Hooks.ShowFeedback("Opslaan gemeentegegevens...");
  return nStatus;
}

void TDebtorsFrm::BtGmNewClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het aanmaken van nieuwe gemeenten"))
    return;
  InitGemeenteDetails(0, true);
  // The empty form is no debtor of the list; the list keeps in its tag where to go back to.
  const QSignalBlocker Block(ListGemeenten);
  ListGemeenten->setCurrentRow(-1);
}

void TDebtorsFrm::BtGmSaveClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het bewerken van gemeenten")) return;
  SaveGemeenteDetails(true);
}

void TDebtorsFrm::BtGmCancelClick() {
  // With an empty list there is no debtor to go back to, and the form keeps what it holds.
  if (ListGemeenten->count() == 0) return;
  QListWidgetItem* p = ListGemeenten->currentItem();
  if (p == nullptr) {
    // A new debtor abandoned: back to the one shown before it.
    const int nTag = ListTag();
    const QSignalBlocker Block(ListGemeenten);
    // The list is not empty here, so row 0 exists as a fallback and currentItem() below is not
    // null. With tag 7 and 4 rows, row 0 is marked.
    ListGemeenten->setCurrentRow(nTag >= 0 && nTag < ListGemeenten->count() ? nTag : 0);
    p = ListGemeenten->currentItem();
  }
  InitGemeenteDetails(p->data(ZQ_ROLE_TAG).toInt(), false);
}

void TDebtorsFrm::BtGmDeleteClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het verwijderen van gemeenten")) return;
  // Only the debtor the form shows; an unsaved new debtor is discarded.
  const int32_t nCode = m_Form.Snap.nCode;
  // BtGmCancelClick returns at once on an empty list, hence the separate call that empties the
  // form in that case.
  if (nCode <= 0) {
    // As by Annuleren: back to the debtor shown before; with none, an empty form.
    if (ListGemeenten->count() > 0) BtGmCancelClick();
    else InitGemeenteDetails(0, false);
    return;
  }
  // An exception here skips both the hook and the removal, so a debtor that was not deleted keeps
  // its row.
  DeleteDebtor(m_Dm, nCode);
  if (m_Hooks.DebtorDeleted) m_Hooks.DebtorDeleted(nCode);
  if (!RemoveTagAndSelectNext(ListGemeenten, nCode, ZQ_ROLE_TAG)) InitGemeenteDetails(0, false);
}

void TDebtorsFrm::BtGmCopyFromClientClick() {
  QListWidgetItem* p = ListGmClienten->currentItem();
  if (p == nullptr) throw EZqError("Selecteer eerst een bovenstaande regel!", HC_WARNING);
  const TClientContact C = ReadClientContact(m_Dm, p->data(ZQ_ROLE_TAG).toInt());
  if (m_Hooks.Confirm && !m_Hooks.Confirm(CopyFromClientQuestion(C))) return;
  // The typed values go into m_Form first; otherwise ShowForm would put old values back into the
  // fields that the client's contact data do not cover. Nothing is stored yet: that waits for
  // Opslaan.
  ReadForm();
  ApplyClientContact(m_Form, C);
  ShowForm();
}
