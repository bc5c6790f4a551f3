/*
 * Shows a list of clients beside one editable record and stands between the user's edits and the
 * database. Marking a row leads to ListClientsChange, which first has SaveClientDetails check the
 * record being left and then lets InitClientDetails load the next one into m_Form and the
 * controls. Saving goes the other way: ReadForm takes the controls into m_Form, SaveClient judges
 * and stores it, and the caption in the list follows. The list's "Tag" property holds the row the
 * form belongs to, or the row to return to while a new client is typed and no row is marked.
 */
#include "care/ui/ClientsDebtorsClientFrm.h"

#include <QColor>
#include <QTabBar>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QVBoxLayout>

#include "care/ui/ClientsDebtorsWidgets.h"
#include "components/ZQLogUtils.h"
#include "database/DataModule.h"
#include "shell/ZQFmxUtils.h"

using namespace clientsdebtors_ui;

namespace {

void SetTabBold(QTabWidget* pTc, QWidget* pTab, bool bBold) {
  // The tab's caption stands out while its memo holds text.
  const int n = pTc->indexOf(pTab);
  if (n < 0) return;
  pTab->setProperty("Bold", bBold);
  pTc->tabBar()->setTabTextColor(n, bBold ? QColor(Qt::darkBlue) : pTc->palette().color(QPalette::WindowText));
}

// The memo's lines as one text, with the carriage returns the stored notes use.
std::string MemoText(const QPlainTextEdit* p) { return S(p->toPlainText()); }

}  // namespace

TClientsFrm::TClientsFrm(TDM& Dm, THooks Hooks, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Hooks(std::move(Hooks)) {
  setObjectName(QStringLiteral("FrmClients"));
  BuildUi();
}

// The signals are connected last, so that nothing done while building can run a handler on a
// half-built form. Adding a control to a layout also moves it under the widget that carries the
// layout.
void TClientsFrm::BuildUi() {
  auto* pRow = new QHBoxLayout(this);
  auto* pLeft = new QVBoxLayout;
  pLeft->addWidget(new QLabel(QStringLiteral("Cliënten"), this));
  ListClients = Named(new QListWidget(this), "ListClients");
  // -1 says that no record is shown yet, so the first row change loads a client without checking
  // the form. A property never set would read as 0, which is a valid row.
  ListClients->setProperty("Tag", -1);
  pLeft->addWidget(ListClients);
  ChkClShowActiveOnly = Named(new QCheckBox(QStringLiteral("Toon alleen momenteel bij ons in zorg"), this),
                              "ChkClShowActiveOnly");
  pLeft->addWidget(ChkClShowActiveOnly);
  auto* pLeftBt = new QHBoxLayout;
  BtClNew = Named(new QPushButton(QStringLiteral("Nieuw"), this), "BtClNew");
  BtClDelete = Named(new QPushButton(QStringLiteral("Verwijderen"), this), "BtClDelete");
  pLeftBt->addWidget(BtClNew);
  pLeftBt->addWidget(BtClDelete);
  pLeft->addLayout(pLeftBt);
  pRow->addLayout(pLeft, 1);

  PnClientsDetail = Named(new QWidget(this), "PnClientsDetail");
  auto* pDetailCol = new QVBoxLayout(PnClientsDetail);
  pDetailCol->setContentsMargins(0, 0, 0, 0);
  // The fields scroll; the error and the buttons stay in sight under them.
  auto* pFields = Named(new QWidget(PnClientsDetail), "PnClientsFields");
  auto* pDetail = new QVBoxLayout(pFields);
  auto* pForm = new QFormLayout;
  EdClBSN = NewEdit(PnClientsDetail, "EdClBSN");
  EdClDebNbr = NewEdit(PnClientsDetail, "EdClDebNbr");
  CbClGender = Named(new QComboBox(PnClientsDetail), "CbClGender");
  // The position is the value: ShowForm and ReadForm pass it straight from and to nGender, so
  // "Vrouw" is 2. Another order would give the same number another meaning; CbClFullName works
  // alike for nNaamgebruik.
  CbClGender->addItems({QStringLiteral("Onbekend"), QStringLiteral("Man"), QStringLiteral("Vrouw")});
  EdClBirth = NewEdit(PnClientsDetail, "EdClBirth");
  ChkClDead = Named(new QCheckBox(QStringLiteral("Overleden"), PnClientsDetail), "ChkClDead");
  ChkClActive = Named(new QCheckBox(QStringLiteral("Momenteel bij ons in zorg"), PnClientsDetail), "ChkClActive");
  pForm->addRow(QStringLiteral("BSN"), EdClBSN);
  pForm->addRow(QStringLiteral("Cliëntnummer"), EdClDebNbr);
  pForm->addRow(QStringLiteral("Geslacht"), CbClGender);
  pForm->addRow(QStringLiteral("Geboortedatum"), EdClBirth);
  pForm->addRow(QString(), ChkClDead);
  pForm->addRow(QString(), ChkClActive);
  pDetail->addLayout(pForm);

  auto* pNames = new QGridLayout;
  EdClLastname = NewEdit(PnClientsDetail, "EdClLastname");
  EdClPrefix = NewEdit(PnClientsDetail, "EdClPrefix", 10);
  EdClLastname2 = NewEdit(PnClientsDetail, "EdClLastname2");
  EdClPrefix2 = NewEdit(PnClientsDetail, "EdClPrefix2", 10);
  pNames->addWidget(new QLabel(QStringLiteral("Geboortenaam"), PnClientsDetail), 0, 1);
  pNames->addWidget(new QLabel(QStringLiteral("Partnernaam"), PnClientsDetail), 0, 2);
  pNames->addWidget(new QLabel(QStringLiteral("Achternaam"), PnClientsDetail), 1, 0);
  pNames->addWidget(EdClLastname, 1, 1);
  pNames->addWidget(EdClLastname2, 1, 2);
  pNames->addWidget(new QLabel(QStringLiteral("Voorvoegsels"), PnClientsDetail), 2, 0);
  pNames->addWidget(EdClPrefix, 2, 1);
  pNames->addWidget(EdClPrefix2, 2, 2);
  pDetail->addLayout(pNames);

  auto* pForm2 = new QFormLayout;
  CbClFullName = Named(new QComboBox(PnClientsDetail), "CbClFullName");
  CbClFullName->addItems({QStringLiteral("Onbekend"), QStringLiteral("Eigen naam"), QStringLiteral("Naam partner"),
                          QStringLiteral("Naam partner - Eigen naam"), QStringLiteral("Eigen naam - Naam partner"),
                          QStringLiteral("Pseudoniem")});
  EdClFirstName = NewEdit(PnClientsDetail, "EdClFirstName");
  EdClInitials = NewEdit(PnClientsDetail, "EdClInitials", 6);
  CbClCountry = Named(new QComboBox(PnClientsDetail), "CbClCountry");
  CbClCountry->addItem(QStringLiteral("Nederland"));
  CbClCountry->setCurrentIndex(0);
  CbClCountry->setEnabled(false);
  EdClTown = NewEdit(PnClientsDetail, "EdClTown");
  EdClZipcode = NewEdit(PnClientsDetail, "EdClZipcode");
  EdClStreet = NewEdit(PnClientsDetail, "EdClStreet");
  EdClHuisNr = NewEdit(PnClientsDetail, "EdClHuisNr");
  EdClHuisLetter = NewEdit(PnClientsDetail, "EdClHuisLetter", 1);
  EdClHuisNrExt = NewEdit(PnClientsDetail, "EdClHuisNrExt", 4);
  SetFieldForm(EdClBSN, TZqFieldForm::ffBsn);
  SetFieldForm(EdClBirth, TZqFieldForm::ffDate);
  SetFieldForm(EdClZipcode, TZqFieldForm::ffPostcode);
  SetFieldForm(EdClHuisNr, TZqFieldForm::ffDigits, 9);
  pForm2->addRow(QStringLiteral("Naam opbouw"), CbClFullName);
  pForm2->addRow(QStringLiteral("Voornaam"), EdClFirstName);
  pForm2->addRow(QStringLiteral("Voorletters"), EdClInitials);
  pForm2->addRow(QStringLiteral("Land"), CbClCountry);
  pForm2->addRow(QStringLiteral("Woonplaats"), EdClTown);
  pForm2->addRow(QStringLiteral("Postcode"), EdClZipcode);
  pForm2->addRow(QStringLiteral("Straatnaam"), EdClStreet);
  auto* pNr = new QHBoxLayout;
  pNr->addWidget(EdClHuisNr);
  pNr->addWidget(new QLabel(QStringLiteral("Letter"), PnClientsDetail));
  pNr->addWidget(EdClHuisLetter);
  pNr->addWidget(new QLabel(QStringLiteral("Ext."), PnClientsDetail));
  pNr->addWidget(EdClHuisNrExt);
  pForm2->addRow(QStringLiteral("Huisnummer"), pNr);
  pDetail->addLayout(pForm2);

  TCClient = Named(new QTabWidget(PnClientsDetail), "TCClient");
  TabClRemarks = Named(new QWidget, "TabClRemarks");
  TabClExtRemarks = Named(new QWidget, "TabClExtRemarks");
  MemoClRemarks = Named(new QPlainTextEdit(TabClRemarks), "MemoClRemarks");
  MemoClExtRemarks = Named(new QPlainTextEdit(TabClExtRemarks), "MemoClExtRemarks");
  // These remarks can be read but not edited, and ReadForm leaves sExtRemarks out, so the loaded
  // text stays in m_Form as it was.
  MemoClExtRemarks->setReadOnly(true);
  (new QVBoxLayout(TabClRemarks))->addWidget(MemoClRemarks);
  (new QVBoxLayout(TabClExtRemarks))->addWidget(MemoClExtRemarks);
  TCClient->addTab(TabClRemarks, QStringLiteral("Eigen notities"));
  TCClient->addTab(TabClExtRemarks, QStringLiteral("Gemeente commentaar"));
  pDetail->addWidget(TCClient);
  pDetailCol->addWidget(WrapInScrollArea(pFields, PnClientsDetail), 1);

  LbClError = Named(new QLabel(PnClientsDetail), "LbClError");
  LbClError->setStyleSheet(QStringLiteral("color: red"));
  LbClError->setWordWrap(true);
  pDetailCol->addWidget(LbClError);
  auto* pBt = new QHBoxLayout;
  BtClSave = Named(new QPushButton(QStringLiteral("Opslaan"), PnClientsDetail), "BtClSave");
  BtClCancel = Named(new QPushButton(QStringLiteral("Annuleren"), PnClientsDetail), "BtClCancel");
  pBt->addStretch();
  pBt->addWidget(BtClSave);
  pBt->addWidget(BtClCancel);
  pDetailCol->addLayout(pBt);
  pRow->addWidget(PnClientsDetail, 2);

  // Qt does not support an exception that leaves a slot, so the list, button and filter handlers
  // run inside Guarded. The editingFinished slots below only call an optional hook and go without
  // it.
  connect(ListClients, &QListWidget::currentRowChanged, this, [this] { Guarded([this] { ListClientsChange(); }); });
  connect(BtClNew, &QPushButton::clicked, this, [this] { Guarded([this] { BtClNewClick(); }); });
  connect(BtClDelete, &QPushButton::clicked, this, [this] { Guarded([this] { BtClDeleteClick(); }); });
  connect(BtClSave, &QPushButton::clicked, this, [this] { Guarded([this] { BtClSaveClick(); }); });
  connect(BtClCancel, &QPushButton::clicked, this, [this] { Guarded([this] { BtClCancelClick(); }); });
  connect(ChkClShowActiveOnly, &QCheckBox::toggled, this, [this] { Guarded([this] { ChkClShowActiveOnlyChange(); }); });
  connect(EdClBirth, &QLineEdit::editingFinished, this, [this] {
    if (m_Hooks.FormatDateAfterInput) m_Hooks.FormatDateAfterInput(EdClBirth);
  });
  for (QLineEdit* p : {EdClZipcode, EdClTown})
    connect(p, &QLineEdit::editingFinished, this, [this, p] {
      if (m_Hooks.FormatZipcodeAfterInput) m_Hooks.FormatZipcodeAfterInput(p);
    });
}

// The qualified name matters: a bare Guarded would find this member first and not the helper in
// the namespace.
void TClientsFrm::Guarded(const std::function<void()>& Fn) { clientsdebtors_ui::Guarded(m_Hooks.OnError, Fn); }

int TClientsFrm::ListTag() const { return ListClients->property("Tag").toInt(); }
void TClientsFrm::SetListTag(int n) { ListClients->setProperty("Tag", n); }

void TClientsFrm::ShowForm() {
  const TClientForm& F = m_Form;
  EdClBSN->setText(Q(F.sBSN));
  EdClDebNbr->setText(Q(F.sDebNr));
  ComboSetIndexSilent(CbClGender, F.nGender);
  EdClBirth->setText(Q(F.sBirth));
  CheckBoxSetSilent(ChkClDead, F.bDead);
  CheckBoxSetSilent(ChkClActive, F.bActive);
  EdClLastname->setText(Q(F.sLastname));
  EdClPrefix->setText(Q(F.sPrefix));
  EdClLastname2->setText(Q(F.sLastname2));
  EdClPrefix2->setText(Q(F.sPrefix2));
  ComboSetIndexSilent(CbClFullName, F.nNaamgebruik);
  EdClFirstName->setText(Q(F.sFirstName));
  EdClInitials->setText(Q(F.sInitials));
  EdClTown->setText(Q(F.sTown));
  EdClZipcode->setText(Q(F.sZipcode));
  EdClStreet->setText(Q(F.sStreet));
  EdClHuisNr->setText(Q(F.sHuisNr));
  EdClHuisLetter->setText(Q(F.sHuisLetter));
  EdClHuisNrExt->setText(Q(F.sHuisNrExt));
  MemoClRemarks->setPlainText(Q(F.sRemarks));
  MemoClExtRemarks->setPlainText(Q(F.sExtRemarks));
}

// Brings the editable fields back into m_Form but leaves Snap alone, which goes on telling which
// client was loaded. BtClDeleteClick depends on that when it takes the BSN from Snap.
void TClientsFrm::ReadForm() {
  TClientForm& F = m_Form;
  F.sBSN = S(EdClBSN->text());
  F.sDebNr = S(EdClDebNbr->text());
  F.nGender = CbClGender->currentIndex();
  F.sBirth = S(EdClBirth->text());
  F.bDead = ChkClDead->isChecked();
  F.bActive = ChkClActive->isChecked();
  F.sLastname = S(EdClLastname->text());
  F.sPrefix = S(EdClPrefix->text());
  F.sLastname2 = S(EdClLastname2->text());
  F.sPrefix2 = S(EdClPrefix2->text());
  F.nNaamgebruik = CbClFullName->currentIndex();
  F.sFirstName = S(EdClFirstName->text());
  F.sInitials = S(EdClInitials->text());
  F.sTown = S(EdClTown->text());
  F.sZipcode = S(EdClZipcode->text());
  F.sStreet = S(EdClStreet->text());
  F.sHuisNr = S(EdClHuisNr->text());
  F.sHuisLetter = S(EdClHuisLetter->text());
  F.sHuisNrExt = S(EdClHuisNrExt->text());
  F.sRemarks = MemoText(MemoClRemarks);
}

QWidget* TClientsFrm::ControlOf(TClientField f) const {
  switch (f) {
    case TClientField::cfBSN: return EdClBSN;
    case TClientField::cfDebNr: return EdClDebNbr;
    case TClientField::cfGender: return CbClGender;
    case TClientField::cfLastname: return EdClLastname;
    case TClientField::cfBirth: return EdClBirth;
    case TClientField::cfHuisNr: return EdClHuisNr;
    case TClientField::cfNone: break;
  }
  return nullptr;
}

void TClientsFrm::LoadClientList() {
  TZqListItems Items;
  FillItemsFromDB(m_Dm, Items, ClientListSql(ChkClShowActiveOnly->isChecked()), FILL_AUTOCLEAR_ONLY, 0, "");
  Items.nItemIndex = -1;
  ListBoxFromItems(ListClients, Items);
  if (ListClients->count() > 0) {
    const int nTag = ListTag();
    // The remembered row is used if it still exists, otherwise the first. With tag 8 and 5 rows
    // left, row 0 is marked; with tag 3, row 3. The tag counts rows, so after a filter change that
    // may be another client.
    ListClients->setCurrentRow(nTag >= 0 && nTag < ListClients->count() ? nTag : 0);
  }
  ListClients->setFocus();
}

void TClientsFrm::ListClientsChange() {
  const int nTag = ListTag();
  if (nTag >= 0 && SaveClientDetails(false) != 0) {
    // Putting the mark back also emits currentRowChanged; unblocked, that would start this handler
    // again.
    const QSignalBlocker Block(ListClients);
    // With tag 2 and a click on row 5, a stored client with open changes gets row 2 marked again.
    // An unsaved new client has no row, so none is marked and the tag keeps the row to return to.
    ListClients->setCurrentRow(m_Form.IsStored() ? nTag : -1);
    return;
  }
  if (QListWidgetItem* p = ListClients->currentItem()) InitClientDetails(p->data(ZQ_ROLE_TAG).toInt(), false);
}

// Replaces m_Form and the fields without asking about open edits: ListClientsChange checks before
// it calls, and BtClCancelClick calls precisely to drop them.
void TClientsFrm::InitClientDetails(int32_t nBSN, bool bFocus) {
  LbClError->clear();
  SetListTag(ListClients->currentRow());
  m_Form = nBSN <= 0 ? NewClientForm(m_Dm) : LoadClientForm(m_Dm, nBSN);
  ShowForm();
  // The rows of the list carry the BSN as their key, so it can be typed for a new client but not
  // altered on a stored one.
  EdClBSN->setReadOnly(m_Form.IsStored());
  SetTabBold(TCClient, TabClExtRemarks, !MemoClExtRemarks->toPlainText().isEmpty());
  SetTabBold(TCClient, TabClRemarks, !MemoClRemarks->toPlainText().isEmpty());
  ShowScreenFromTop(PnClientsDetail, {});
  if (bFocus) EdClBSN->setFocus();
}

// Hands the tidied fields to SaveClient, which with bSave false only reports. 0 means nothing to
// save, 1 a change and 2 an error; ListClientsChange lets the user leave the record on 0 only.
int TClientsFrm::SaveClientDetails(bool bSave) {
  ReadForm();
  // A check (leaving the client) works on a copy: the fields stay as they show.
  TClientForm Checked = m_Form;
  TClientForm& F = bSave ? m_Form : Checked;
  TidyClientForm(F);
  if (bSave) ShowForm();  // the tidied values, as they will be stored
  // A form with neither BSN nor last name counts as nothing entered and ends here, before
  // SaveClient judges it. An untouched new client can thus be left without a message.
  if (F.sBSN.empty() && F.sLastname.empty()) return 0;
  LbClError->clear();
  // Taken before the save, because afterwards a new client may count as stored and would then be
  // looked for in the list instead of added to it.
  const bool bWasStored = F.IsStored();
  const TClientSaveResult R = SaveClient(m_Dm, F, bSave);
  int nStatus = R.nStatus;
  if (bSave) ComboSetIndexSilent(CbClFullName, m_Form.nNaamgebruik);
  if (nStatus == 2) {
    LbClError->setText(Q("Fout: " + R.sError));
    if (QWidget* p = ControlOf(R.Field)) p->setFocus();
  } else if (bSave && nStatus == 1) {
    // The save itself has succeeded at this point, so a failure here concerns the list alone. It
    // is still reported as status 2, with its text in the error label.
    try {
      if (bWasStored) {
        // Under the active-only filter the saved client may have no row, so a missing mark is
        // accepted there and counts as unexpected only in the full list.
        QListWidgetItem* p = ListClients->currentItem();
        if (p != nullptr) p->setText(Q(R.sDisplay));
        else if (!ChkClShowActiveOnly->isChecked()) LogAssert(false, "ListClients not selected (is unexpected)");
      } else {
        AddAndSelect(ListClients, R.sDisplay, R.nBSN, ZQ_ROLE_TAG);
      }
    } catch (const std::exception& E) {
      LbClError->setText(Q(std::string("Fout: ") + E.what()));
      nStatus = 2;
    }
  }
  // In a check the label holds the error text after status 2 and is empty after status 1;
  // UnsavedChangesText makes the message from either.
  if (nStatus != 0 && !bSave) LbClError->setText(Q(UnsavedChangesText(S(LbClError->text()))));
  if (bSave && nStatus != 2 && m_Hooks.ShowFeedback) m_Hooks.ShowFeedback("Opslaan cliëntgegevens...");
  return nStatus;
}

void TClientsFrm::BtClNewClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het aanmaken van nieuwe cliënten"))
    return;
  // Comes before the mark is cleared, so that the tag takes the row of the client shown until now.
  // In the opposite order it would take -1, and Annuleren would fall back to row 0.
  InitClientDetails(0, true);
  // The empty form is no client of the list: none stays marked (a marked client would seem the
  // one shown, and clicking it would not show it). The list keeps in its tag where to go back to.
  const QSignalBlocker Block(ListClients);
  ListClients->setCurrentRow(-1);
}

void TClientsFrm::BtClSaveClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het bewerken van cliënten")) return;
  SaveClientDetails(true);
  // A client taken out of care does not fit a list limited to clients in care, so the list is read
  // again.
  if (!ChkClActive->isChecked() && ChkClShowActiveOnly->isChecked()) LoadClientList();
}

void TClientsFrm::BtClCancelClick() {
  QListWidgetItem* p = ListClients->currentItem();
  if (p == nullptr && !m_Form.IsStored() && ListClients->count() > 0) {
    // A new client abandoned: back to the one shown before it.
    const int nTag = ListTag();
    const QSignalBlocker Block(ListClients);
    ListClients->setCurrentRow(nTag >= 0 && nTag < ListClients->count() ? nTag : 0);
    p = ListClients->currentItem();
  }
  if (p != nullptr) {
    InitClientDetails(p->data(ZQ_ROLE_TAG).toInt(), false);
  } else if (ChkClShowActiveOnly->isChecked() || ListClients->count() == 0) {
    // A stored client can stand in the form without a marked row while the filter is on. The first
    // client of the list then takes its place, or an empty form when the list has none.
    if (ListClients->count() > 0) {
      InitClientDetails(ListClients->item(0)->data(ZQ_ROLE_TAG).toInt(), false);
      const QSignalBlocker Block(ListClients);
      ListClients->setCurrentRow(0);
      // InitClientDetails has just taken the tag from a list without a mark, so it is -1; it is
      // put right now that row 0 is marked.
      SetListTag(0);
    } else {
      InitClientDetails(0, false);
    }
  } else {
    LogAssert(false, "ListClients not selected (is unexpected)");
  }
}

void TClientsFrm::BtClDeleteClick() {
  if (m_Hooks.ShowWarningWhenNotAllowed && m_Hooks.ShowWarningWhenNotAllowed("het verwijderen van cliënten")) return;
  // Only the client the form shows: after "Nieuw" the list still marks the one shown before.
  const int32_t nBSN = m_Form.Snap.nBSN;
  if (nBSN <= 0) {
    BtClCancelClick();  // an unsaved new client is discarded, as by Annuleren
    return;
  }
  // If this throws, neither the hook nor the removal below is reached, so a client that was not
  // deleted keeps its row.
  DeleteClient(m_Dm, nBSN);
  if (m_Hooks.ClientDeleted) m_Hooks.ClientDeleted(nBSN);
  // When no next row is selected the form is emptied, so that it does not go on showing the
  // deleted client.
  if (!RemoveTagAndSelectNext(ListClients, nBSN, ZQ_ROLE_TAG)) InitClientDetails(0, false);
}

void TClientsFrm::ChkClShowActiveOnlyChange() { LoadClientList(); }
