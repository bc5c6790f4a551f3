/*
 * Shows the settings as one scrolling form and moves their values between the database, a
 * TSettingsScreen record and the controls. LoadSettings reads the record into m_Loaded and fills
 * the controls from it. SaveSettings lays the control values over a copy of m_Loaded, has the free
 * SaveSettings check and store that copy, and puts the result back on screen. The certificate
 * fields stay locked until their own buttons open them, and flags for this travel with the record.
 * Errors and information texts are both thrown as exceptions, which Guarded passes to the host.
 */
#include "shell/SettingsFrm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "exchange/InboxServices.h"
#include "shell/ZQFmxUtils.h"
#include "platform/os/ZqOsProcess.h"
#include "reports/TargetResultsReport.h"
#include "platform/ui/ZqQtServices.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* p) { return p->text().toStdString(); }
// An emptied number box counts as 0 (the box itself keeps its last valid value).
int32_t NumberBoxValue(const QSpinBox* p) { return p->cleanText().trimmed().isEmpty() ? 0 : p->value(); }

// The start message and the checks call it the "AGB Zorgaanbieder" code; the role it is sent under beside it.
std::string AanbiederCaption(int nSenderRole) { return "AGB Zorgaanbieder (" + SenderRoleName(nSenderRole) + ")"; }

int CurrentYear() {
  int y, m, d;
  DecodeDate(ZqToday(), y, m, d);
  return y;
}

}  // namespace

// Builds the controls from top to bottom, connects them afterwards and locks the certificate
// fields last. No stored settings are read here; they arrive with LoadSettings. Qt parents own the
// widgets, so the member pointers need no delete, and each control carries its member name as
// object name.
TFrmSettings::TFrmSettings(TDM& Dm, TLoginState& Login, TSettingsFrmHost Host, QWidget* pParent)
    : QWidget(pParent), m_Dm(Dm), m_Login(Login), m_Host(std::move(Host)) {
  setObjectName("TabSettings");
  auto* pOuter = new QVBoxLayout(this);
  auto* pScroll = new QScrollArea(this);
  // Lets the page follow the width of the scroll area instead of keeping its own preferred size.
  pScroll->setWidgetResizable(true);
  auto* pPage = new QWidget(pScroll);
  auto* pForm = new QFormLayout(pPage);
  // The page has to have its layout before this call, otherwise the scroll area may not show the
  // widgets added later. It also takes ownership of the page.
  pScroll->setWidget(pPage);
  pOuter->addWidget(pScroll);

  auto Edit = [&](const char* szName) {
    auto* p = new QLineEdit(pPage);
    p->setObjectName(szName);
    return p;
  };
  auto Check = [&](const char* szName, const QString& sText) {
    auto* p = new QCheckBox(sText, pPage);
    p->setObjectName(szName);
    return p;
  };
  auto Spin = [&](const char* szName) {
    auto* p = new QSpinBox(pPage);
    p->setObjectName(szName);
    // QSpinBox holds both typed values and setValue to this range, so the next invoice and
    // declaration numbers stay between 0 and 999999.
    p->setRange(0, 999999);
    return p;
  };
  auto Button = [&](const char* szName, const QString& sText) {
    auto* p = new QPushButton(sText, pPage);
    p->setObjectName(szName);
    return p;
  };
  auto Label = [&](const char* szName, const QString& sText) {
    auto* p = new QLabel(sText, pPage);
    p->setObjectName(szName);
    return p;
  };
  // Places two controls side by side in one form row. Adding them to the layout moves them from
  // pPage to the new box, which the form then owns.
  auto Row = [&](QWidget* a, QWidget* b) {
    auto* pBox = new QWidget(pPage);
    auto* pH = new QHBoxLayout(pBox);
    pH->setContentsMargins(0, 0, 0, 0);
    pH->addWidget(a);
    pH->addWidget(b);
    return pBox;
  };

  // A provisional caption: ControlsFromScreen replaces it with one that names the sender role.
  LbStAanbieder = new QLabel(QStringLiteral("AGB"), pPage);
  LbStAanbieder->setObjectName("LbStAanbieder");
  EdStAanbieder = Edit("EdStAanbieder");
  pForm->addRow(LbStAanbieder, EdStAanbieder);
  EdStCompany = Edit("EdStCompany");
  LbStCompany = Label("LbStCompany", QStringLiteral("Bedrijfsnaam"));
  // Any name is stored as typed; only the reports' file names leave out the other characters.
  LbStCompanyHint = Label("LbStCompanyHint", QStringLiteral("Bestandsnamen nemen alleen A..Z a..z 0..9 over"));
  pForm->addRow(LbStCompany, Row(EdStCompany, LbStCompanyHint));
  EdStMijnBTW = Edit("EdStMijnBTW");
  pForm->addRow(QStringLiteral("BTW Identificatienummer"), EdStMijnBTW);
  ChkStUseVAT = Check("ChkStUseVAT", Q(SETTINGS_USE_VAT_TEXT));
  pForm->addRow(QString(), ChkStUseVAT);
  EdStMijnKvK = Edit("EdStMijnKvK");
  pForm->addRow(QStringLiteral("KvK Nummer"), EdStMijnKvK);
  EdStMijnIBAN = Edit("EdStMijnIBAN");
  pForm->addRow(QStringLiteral("IBAN"), EdStMijnIBAN);
  EdStMijnEmail = Edit("EdStMijnEmail");
  pForm->addRow(QStringLiteral("Email adres"), EdStMijnEmail);
  EdStMijnStraat = Edit("EdStMijnStraat");
  EdStMijnHuisNr = Edit("EdStMijnHuisNr");
  pForm->addRow(QStringLiteral("Straat en huisnummer"), Row(EdStMijnStraat, EdStMijnHuisNr));
  EdStMijnPostcode = Edit("EdStMijnPostcode");
  EdStMijnWoonplaats = Edit("EdStMijnWoonplaats");
  pForm->addRow(QStringLiteral("Postcode en woonplaats"), Row(EdStMijnPostcode, EdStMijnWoonplaats));
  SetFieldForm(EdStAanbieder, TZqFieldForm::ffAgb);  // no validator: the role words are typed here too
  SetFieldForm(EdStMijnKvK, TZqFieldForm::ffDigits, 8);
  SetFieldForm(EdStMijnIBAN, TZqFieldForm::ffIban);
  SetFieldForm(EdStMijnPostcode, TZqFieldForm::ffPostcode);

  EdStInvoiceFmt = Edit("EdStInvoiceFmt");
  EdStInvoiceFmt->setMaxLength(32);
  pForm->addRow(QStringLiteral("Formatering"), EdStInvoiceFmt);
  EdStInvoiceNextNbr = Spin("EdStInvoiceNextNbr");
  EdStInvoiceExample = Edit("EdStInvoiceExample");
  // Computed by EdStInvoiceFmtOrNrChange from the format and the number, and not read back when
  // saving.
  EdStInvoiceExample->setReadOnly(true);
  pForm->addRow(QStringLiteral("Eerstvolgend nummer"), Row(EdStInvoiceNextNbr, EdStInvoiceExample));
  EdStDeclFmt = Edit("EdStDeclFmt");
  // A fixed description that is neither loaded nor saved. The example beside the number is built
  // by EdStDeclNextNbrChange with its own format string, so a change of the pattern has to be made
  // in both places.
  EdStDeclFmt->setText(QStringLiteral("DC<JAAR><NR=5>"));
  EdStDeclFmt->setEnabled(false);
  pForm->addRow(QStringLiteral("Declaratienummer"), EdStDeclFmt);
  EdStDeclNextNbr = Spin("EdStDeclNextNbr");
  EdStDeclExample = Edit("EdStDeclExample");
  EdStDeclExample->setReadOnly(true);
  pForm->addRow(QStringLiteral("Eerstvolgend nummer"), Row(EdStDeclNextNbr, EdStDeclExample));

  ChkStUseXML = Check("ChkStUseXML", QStringLiteral("XML bestanden"));
  // Fixed on: the box is disabled and ControlsFromScreen ticks it again, so the record made from
  // the controls has bUseXml true.
  ChkStUseXML->setChecked(true);
  ChkStUseXML->setEnabled(false);
  pForm->addRow(QString(), ChkStUseXML);
  ChkStUseSoap = Check("ChkStUseSoap", QStringLiteral("Communicatie via gecertificeerde internet verbinding"));
  pForm->addRow(QString(), ChkStUseSoap);
  ChkStPullWMO = Check("ChkStPullWMO", QStringLiteral("WMO berichten ophalen"));
  ChkStPullJW = Check("ChkStPullJW", QStringLiteral("JW berichten ophalen"));
  pForm->addRow(QString(), Row(ChkStPullWMO, ChkStPullJW));
  ChkStPullAutoConfirmReceive = Check("ChkStPullAutoConfirmReceive",
                                      QStringLiteral("Berichten na succesvol ophalen automatisch verwijderen bij Vecozo"));
  pForm->addRow(QString(), ChkStPullAutoConfirmReceive);
  EdStCertIssuer = Edit("EdStCertIssuer");
  BtStCertIssuer = Button("BtStCertIssuer", QStringLiteral("Wijzigen"));
  pForm->addRow(QStringLiteral("Verleend door"), Row(EdStCertIssuer, BtStCertIssuer));
  EdStCertName = Edit("EdStCertName");
  BtStCertName = Button("BtStCertName", QStringLiteral("Wijzigen"));
  pForm->addRow(QStringLiteral("Certificaatnaam (verleend aan)"), Row(EdStCertName, BtStCertName));
  EdStCertSerialNum = Edit("EdStCertSerialNum");
  BtStCertSerialNum = Button("BtStCertSerialNum", QStringLiteral("Wijzigen"));
  pForm->addRow(QStringLiteral("Serienummer"), Row(EdStCertSerialNum, BtStCertSerialNum));
  ChkStSoapIsTest = Check("ChkStSoapIsTest", QStringLiteral("Internetverbinding communiceert met de testomgeving"));
  // Display only: RefreshSoapIsTest derives it from the certificate issuer, and ScreenFromControls
  // does not read it.
  ChkStSoapIsTest->setEnabled(false);
  pForm->addRow(QString(), ChkStSoapIsTest);

  ChkStNoPasswordWarn = Check("ChkStNoPasswordWarn", QStringLiteral("Geen wachtwoord, niet waarschuwen bij opstarten"));
  pForm->addRow(QString(), ChkStNoPasswordWarn);
  CbStEditEuroAsPct = new QComboBox(pPage);
  CbStEditEuroAsPct->setObjectName("CbStEditEuroAsPct");
  // The item index is the stored value nEditEuroAsPct: 0 for entry in euros, 1 for a percentage.
  // New choices belong at the end.
  CbStEditEuroAsPct->addItems({QStringLiteral("Invoer in Euro met 2 decimalen"),
                               QStringLiteral("Invoer in % van totale trajectprijs")});
  pForm->addRow(QStringLiteral("Tijdregistratie Euro-Traject"), CbStEditEuroAsPct);
  ChkStSamen1Plan = Check("ChkStSamen1Plan", QStringLiteral("Koppel met Samen1Plan"));
  BtStSamen1PlanInfo = Button("BtStSamen1PlanInfo", QStringLiteral("Info"));
  pForm->addRow(QString(), Row(ChkStSamen1Plan, BtStSamen1PlanInfo));
  ChkUseGenericProducts = Check("ChkUseGenericProducts",
                                QStringLiteral("Ik maak zelf aspecifieke en generieke trajecten aan (ongebruikelijk)"));
  pForm->addRow(QString(), ChkUseGenericProducts);
  BtStEditMextraLinks = Button("BtStEditMextraLinks", QStringLiteral("Bewerken"));
  pForm->addRow(QStringLiteral("Mextra Datakoppeling"), BtStEditMextraLinks);
  CbStClientlistDisplay = new QComboBox(pPage);
  CbStClientlistDisplay->setObjectName("CbStClientlistDisplay");
  CbStClientlistDisplay->setEnabled(false);
  pForm->addRow(QStringLiteral("Cliëntenlijst weergave"), CbStClientlistDisplay);
  EdStInfCareKey = Edit("EdStInfCareKey");
  EdStInfCareKey->setPlaceholderText(QStringLiteral("Voor SAM Zorgmonitor rapport"));
  LbStInfCareKey = Label("LbStInfCareKey", QStringLiteral("Doelrealisatie activatiecode"));
  BtStTargetResultsLicenceCodeHelp = Button("BtStTargetResultsLicenceCodeHelp", QStringLiteral("?"));
  pForm->addRow(LbStInfCareKey, Row(EdStInfCareKey, BtStTargetResultsLicenceCodeHelp));
  EdStBhDagboek = Edit("EdStBhDagboek");
  EdStBhDagboek->setPlaceholderText(QStringLiteral("Meestal VRK of numerieke waarde"));
  LbStBhDagboek = Label("LbStBhDagboek", QStringLiteral("Dagboek"));
  pForm->addRow(LbStBhDagboek, EdStBhDagboek);
  EdStBhOmzetGBRekening = Edit("EdStBhOmzetGBRekening");
  EdStBhOmzetGBRekening->setPlaceholderText(QStringLiteral("Meestal nummer in 8000..8999 bereik"));
  LbStBhOmzetGBRekening = Label("LbStBhOmzetGBRekening", QStringLiteral("Grootboek omzetrekening"));
  pForm->addRow(LbStBhOmzetGBRekening, EdStBhOmzetGBRekening);
  EdStBhDebiteurenGBRekening = Edit("EdStBhDebiteurenGBRekening");
  EdStBhDebiteurenGBRekening->setPlaceholderText(QStringLiteral("Meestal nummer in 1000..1999 bereik"));
  LbStBhDebiteurenGBRekening = Label("LbStBhDebiteurenGBRekening", QStringLiteral("Grootboek debiteurenrekening"));
  pForm->addRow(LbStBhDebiteurenGBRekening, EdStBhDebiteurenGBRekening);
  for (QLineEdit* p : {EdStBhOmzetGBRekening, EdStBhDebiteurenGBRekening}) {
    const QString sPlaceholder = p->placeholderText();
    SetFieldForm(p, TZqFieldForm::ffDigits, 9);
    p->setPlaceholderText(sPlaceholder);  // its own hint says more
  }
  EdStBakDir = Edit("EdStBakDir");
  pForm->addRow(QStringLiteral("Extra backup locatie"), EdStBakDir);
  EdStDataDir = Edit("EdStDataDir");
  EdStDataDir->setReadOnly(true);
  pForm->addRow(QStringLiteral("Data locatie"), EdStDataDir);
  EdStLogin = Edit("EdStLogin");
  EdStLogin->setEnabled(false);  // filled as the settings load
  BtStEditPassword = Button("BtStEditPassword", QStringLiteral("Gebruikers en wachtwoorden"));
  pForm->addRow(QStringLiteral("Login wachtwoord"), Row(EdStLogin, BtStEditPassword));

  // The error and the buttons stay in sight under the scrolling fields.
  LbStError = new QLabel(this);
  LbStError->setObjectName("LbStError");
  LbStError->setStyleSheet(QStringLiteral("color: red"));
  LbStError->setWordWrap(true);
  pOuter->addWidget(LbStError);
  BtStSave = new QPushButton(QStringLiteral("Opslaan"), this);
  BtStSave->setObjectName("BtStSave");
  BtStCancel = new QPushButton(QStringLiteral("Annuleren"), this);
  BtStCancel->setObjectName("BtStCancel");
  auto* pButtons = new QHBoxLayout;
  pButtons->addWidget(BtStSave);
  pButtons->addWidget(BtStCancel);
  pButtons->addStretch();
  pOuter->addLayout(pButtons);
  // The text is also the address that LbWebsiteClick opens, so it cannot be replaced by a
  // friendlier caption alone.
  LbWebsite = Label("LbWebsite", Q(PRODUCT_WEBSITE));
  LbWebsite->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
  LbWebsite->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter watches for the mouse release.
  LbWebsite->installEventFilter(this);
  pForm->addRow(LbWebsite);

  // A hidden way to change the sender role: a double click on one of these labels.
  m_RoleChangeLabels = {LbStAanbieder,  LbStCompany,           LbStCompanyHint,           LbStInfCareKey,
                        LbStBhDagboek, LbStBhOmzetGBRekening, LbStBhDebiteurenGBRekening};
  for (QObject* p : m_RoleChangeLabels) p->installEventFilter(this);

  connect(BtStSave, &QPushButton::clicked, this, [this] { Guarded([this] { BtStSaveClick(); }); });
  connect(BtStCancel, &QPushButton::clicked, this, [this] { Guarded([this] { BtStCancelClick(); }); });
  connect(BtStEditPassword, &QPushButton::clicked, this, [this] { Guarded([this] { BtStEditPasswordClick(); }); });
  connect(BtStSamen1PlanInfo, &QPushButton::clicked, this, [this] { Guarded([this] { BtStSamen1PlanInfoClick(); }); });
  connect(BtStTargetResultsLicenceCodeHelp, &QPushButton::clicked, this,
          [this] { Guarded([this] { BtStTargetResultsLicenceCodeHelpClick(); }); });
  connect(BtStEditMextraLinks, &QPushButton::clicked, this,
          [this] { Guarded([this] { BtStEditMextraLinksClick(); }); });
  // The handler recognises the button by its pointer, so each connection passes its own.
  for (QPushButton* p : {BtStCertIssuer, BtStCertName, BtStCertSerialNum})
    connect(p, &QPushButton::clicked, this, [this, p] { BtStCertificateEnableClick(p); });
  // editingFinished comes on Enter or when the field loses focus, so the test indicator does not
  // flicker with each typed character. It does not come for setText.
  connect(EdStCertIssuer, &QLineEdit::editingFinished, this, [this] { EdStCertIssuerExit(); });
  connect(EdStMijnPostcode, &QLineEdit::editingFinished, this, [this] { EditNormalizePostcode(EdStMijnPostcode, false); });
  // textChanged also comes when code sets the text, so loading a different format refreshes the
  // example by itself.
  connect(EdStInvoiceFmt, &QLineEdit::textChanged, this, [this] { EdStInvoiceFmtOrNrChange(); });
  // The editor's text follows every keystroke, an emptied box included (the box reports no change
  // while its text is not a number); the value follows the arrows and the wheel, which set the
  // editor's text without telling.
  connect(EdStInvoiceNextNbr->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
          [this] { EdStInvoiceFmtOrNrChange(); });
  connect(EdStInvoiceNextNbr, &QSpinBox::valueChanged, this, [this] { EdStInvoiceFmtOrNrChange(); });
  connect(EdStDeclNextNbr->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { EdStDeclNextNbrChange(); });
  connect(EdStDeclNextNbr, &QSpinBox::valueChanged, this, [this] { EdStDeclNextNbrChange(); });
  // Has to wait until the three fields and the test box exist, because it changes them all.
  LockCertificateFields();
}

// Runs a handler and hands any std::exception to the host, because exceptions must not travel
// through Qt's event loop. The information buttons count on this route too, as they show their
// text by throwing.
void TFrmSettings::Guarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (m_Host.HandleException) m_Host.HandleException(e);
  }
}

// Handles the mouse for labels that have no click signals of their own. Returning true consumes
// the event; everything else goes on to the label as usual.
bool TFrmSettings::eventFilter(QObject* pObj, QEvent* pEvent) {
  if (pEvent->type() == QEvent::MouseButtonDblClick &&
      std::find(m_RoleChangeLabels.begin(), m_RoleChangeLabels.end(), pObj) != m_RoleChangeLabels.end()) {
    Guarded([this] { LbStAanbiederDblClick(); });
    return true;
  }
  // The cast is valid because the event type has been tested first. Other mouse buttons do not
  // open the website.
  if (pObj == LbWebsite && pEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
    Guarded([this] { LbWebsiteClick(); });
    return true;
  }
  return QWidget::eventFilter(pObj, pEvent);
}

// Writes a record to the controls, after loading as well as after a save attempt. It does not
// touch the certificate locks, the login field or the data location. A new setting needs a line
// here and one in ScreenFromControls; with only the first, edits would be lost on saving.
void TFrmSettings::ControlsFromScreen(const TSettingsScreen& Scr) {
  LbStAanbieder->setText(Q(AanbiederCaption(Scr.nSenderRole)));
  EdStAanbieder->setText(Q(Scr.sAanbieder));
  EdStCompany->setText(Q(Scr.sCompany));
  EdStMijnBTW->setText(Q(Scr.sVatNbr));
  EdStMijnKvK->setText(Q(Scr.sKvk));
  EdStMijnIBAN->setText(Q(Scr.sIban));
  EdStMijnEmail->setText(Q(Scr.sEmail));
  EdStMijnStraat->setText(Q(Scr.sStraat));
  EdStMijnHuisNr->setText(Q(Scr.sHuisNr));
  EdStMijnPostcode->setText(Q(Scr.sPostcode));
  EdStMijnWoonplaats->setText(Q(Scr.sWoonplaats));
  ChkStUseVAT->setChecked(Scr.bUseVat);
  EdStInvoiceFmt->setText(Q(Scr.sInvFmt));
  EdStInvoiceNextNbr->setValue(Scr.nInvNextNr);
  EdStDeclNextNbr->setValue(Scr.nDeclNextNr);
  // Does not follow Scr.bUseXml: the box is fixed on.
  ChkStUseXML->setChecked(true);
  ChkStUseSoap->setChecked(Scr.bUseSoap);
  ChkStPullWMO->setChecked(Scr.bPullWmo);
  ChkStPullJW->setChecked(Scr.bPullJw);
  ChkStPullAutoConfirmReceive->setChecked(Scr.bConfirmRcv);
  ChkStNoPasswordWarn->setChecked(Scr.bNoPwdWarn);
  EdStCertIssuer->setText(Q(Scr.sCertIssuer));
  EdStCertName->setText(Q(Scr.sCertName));
  EdStCertSerialNum->setText(Q(Scr.sCertSerial));
  CbStEditEuroAsPct->setCurrentIndex(Scr.nEditEuroAsPct);
  ChkStSamen1Plan->setChecked(Scr.bS1Plan);
  ChkUseGenericProducts->setChecked(Scr.bUseGenericProd);
  EdStInfCareKey->setText(Q(Scr.sInfCareKey));
  EdStBhDagboek->setText(Q(Scr.sBhDagboek));
  EdStBhOmzetGBRekening->setText(Q(Scr.sBhOmzet));
  EdStBhDebiteurenGBRekening->setText(Q(Scr.sBhDebiteur));
  EdStBakDir->setText(Q(Scr.sBakDir));
  // Needed after the issuer is filled in, because setText does not trigger editingFinished.
  RefreshSoapIsTest();
}

// Reads the controls into a new record without checking anything; the checks belong to the free
// SaveSettings.
TSettingsScreen TFrmSettings::ScreenFromControls() const {
  // Starting from m_Loaded keeps the values that have no input control. The sender role, for
  // instance, is shown only in a caption and would otherwise fall back to its default.
  TSettingsScreen Scr = m_Loaded;
  Scr.sAanbieder = S(EdStAanbieder);
  Scr.sCompany = S(EdStCompany);
  Scr.sVatNbr = S(EdStMijnBTW);
  Scr.sKvk = S(EdStMijnKvK);
  Scr.sIban = S(EdStMijnIBAN);
  Scr.sEmail = S(EdStMijnEmail);
  Scr.sStraat = S(EdStMijnStraat);
  Scr.sHuisNr = S(EdStMijnHuisNr);
  Scr.sPostcode = S(EdStMijnPostcode);
  Scr.sWoonplaats = S(EdStMijnWoonplaats);
  Scr.bUseVat = ChkStUseVAT->isChecked();
  Scr.sInvFmt = S(EdStInvoiceFmt);
  Scr.nInvNextNr = NumberBoxValue(EdStInvoiceNextNbr);
  Scr.nDeclNextNr = NumberBoxValue(EdStDeclNextNbr);
  Scr.bUseXml = ChkStUseXML->isChecked();
  Scr.bUseSoap = ChkStUseSoap->isChecked();
  Scr.bPullWmo = ChkStPullWMO->isChecked();
  Scr.bPullJw = ChkStPullJW->isChecked();
  Scr.bConfirmRcv = ChkStPullAutoConfirmReceive->isChecked();
  Scr.bNoPwdWarn = ChkStNoPasswordWarn->isChecked();
  Scr.sCertIssuer = S(EdStCertIssuer);
  Scr.sCertName = S(EdStCertName);
  Scr.sCertSerial = S(EdStCertSerialNum);
  // Tells the save which certificate fields the user has opened for editing.
  Scr.bCertIssuerUnlocked = m_bIssuerUnlocked;
  Scr.bCertNameUnlocked = m_bNameUnlocked;
  Scr.bCertSerialUnlocked = m_bSerialUnlocked;
  Scr.nEditEuroAsPct = CbStEditEuroAsPct->currentIndex();
  Scr.bS1Plan = ChkStSamen1Plan->isChecked();
  Scr.bUseGenericProd = ChkUseGenericProducts->isChecked();
  Scr.sInfCareKey = S(EdStInfCareKey);
  Scr.sBhDagboek = S(EdStBhDagboek);
  Scr.sBhOmzet = S(EdStBhOmzetGBRekening);
  Scr.sBhDebiteur = S(EdStBhDebiteurenGBRekening);
  Scr.sBakDir = S(EdStBakDir);
  return Scr;
}

// With bOnlyNumbers just the two next numbers are refreshed, so other edits still on the form
// survive. A full load replaces everything on screen, discards unsaved input and locks the
// certificate fields again.
void TFrmSettings::LoadSettings(bool bOnlyNumbers) {
  ShowLoginField();
  if (bOnlyNumbers) {
    // The numbers also go into m_Loaded, so the record under the next save is as fresh as the two
    // boxes.
    LoadSettingsNumbers(m_Dm, m_Loaded);
    EdStDeclNextNbr->setValue(m_Loaded.nDeclNextNr);
    EdStInvoiceNextNbr->setValue(m_Loaded.nInvNextNr);
    return;
  }
  // The :: is required: without it the name would find this member function instead of the free
  // one.
  m_Loaded = ::LoadSettings(m_Dm);
  ControlsFromScreen(m_Loaded);
  EdStDataDir->setText(Q(m_Host.sDataDir));
  // The product codes belong to another control, so the host reloads them; that way Annuleren
  // restores them as well.
  if (m_Host.LoadProdCodes) m_Host.LoadProdCodes();
  LockCertificateFields();
  // Called directly because unchanged values send no signal. A new spin box already stands at 0,
  // so loading a next number of 0 would leave its example empty.
  EdStInvoiceFmtOrNrChange();
  EdStDeclNextNbrChange();
}

// Finds the control to focus for the field named by a failed check. Fields that are not listed
// give nullptr, and the caller then leaves the focus where it is. A new check with its own field
// needs a case here.
QWidget* TFrmSettings::ControlOf(TSettingsField Field) const {
  switch (Field) {
    case TSettingsField::sfAanbieder: return EdStAanbieder;
    case TSettingsField::sfMijnBTW: return EdStMijnBTW;
    case TSettingsField::sfInvoiceNextNbr: return EdStInvoiceNextNbr;
    case TSettingsField::sfDeclNextNbr: return EdStDeclNextNbr;
    case TSettingsField::sfUseXML: return ChkStUseXML;
    case TSettingsField::sfPullWMO: return ChkStPullWMO;
    case TSettingsField::sfCertSerialNum: return EdStCertSerialNum;
    case TSettingsField::sfUseSoap: return ChkStUseSoap;
    case TSettingsField::sfBhOmzetGBRekening: return EdStBhOmzetGBRekening;
    case TSettingsField::sfBhDebiteurenGBRekening: return EdStBhDebiteurenGBRekening;
    case TSettingsField::sfBakDir: return EdStBakDir;
    case TSettingsField::sfEditEuroAsPct: return CbStEditEuroAsPct;
    default: return nullptr;
  }
}

// Checks the form and, with bSave, has the changes stored; the result tells whether anything
// differed. A failed check is thrown on to the caller. With bSave false there is no reload and no
// feedback, even when there are changes.
bool TFrmSettings::SaveSettings(bool bSave) {
  LbStError->clear();
  // The free SaveSettings works on this record in place, so after the call it may hold other
  // values than the user typed.
  TSettingsScreen Scr = ScreenFromControls();
  TSettingsContext Ctx;
  // Without the hook, synchronisation counts as off.
  Ctx.bSyncEnabled = m_Host.SyncEnabled ? m_Host.SyncEnabled() : false;
  Ctx.bAllowWrite = m_Login.m_bAllowWrite.load();
  Ctx.pProdCodes = m_Host.pProdCodes;
  TSettingsSaveResult Res;
  try {
    Res = ::SaveSettings(m_Dm, Scr, bSave, Ctx);
  } catch (const ESettingsCheck& e) {
    ControlsFromScreen(Scr);  // show the normalised values
    if (QWidget* p = ControlOf(e.Field())) p->setFocus();
    // Passes the check on so that the caller can report it. Leaving here skips the code below:
    // m_Loaded keeps the last loaded state and opened certificate fields stay open for correction.
    throw;
  }
  ControlsFromScreen(Scr);
  // The flags are read from the record as the save left them, not from the members. One flag still
  // set keeps all three fields as they are; only when none is set are they locked together.
  if (!Scr.bCertIssuerUnlocked && !Scr.bCertNameUnlocked && !Scr.bCertSerialUnlocked) LockCertificateFields();
  // A message that did not stop the save is shown under the form instead of being thrown.
  if (!Res.sErrorLine.empty()) LbStError->setText(ZqDialogText(Res.sErrorLine));
  if (Res.bChanged && bSave) {
    // The stored state becomes the basis for the next ScreenFromControls; without this a second
    // save would start from the values of before the first.
    m_Loaded = ::LoadSettings(m_Dm);
    if (m_Host.ShowFeedback) m_Host.ShowFeedback("Instellingen opslaan...", SETTINGS_SAVED_TEXT);
  }
  return Res.bChanged;
}

void TFrmSettings::BtStSaveClick() {
  // The hook returns true when the action must stop, and shows its own warning.
  if (m_Host.ShowWarningWhenNotAllowed && m_Host.ShowWarningWhenNotAllowed("het wijzigen van de instellingen")) return;
  // SaveSettings reports a successful save itself, so only the unchanged case is left to report
  // here. A failed check throws past this line.
  if (!SaveSettings(true) && m_Host.ShowFeedback) m_Host.ShowFeedback("", SETTINGS_UNCHANGED_TEXT);
}

// Restores by reading the database again rather than from m_Loaded. The full load also brings back
// the product codes and locks the certificate fields.
void TFrmSettings::BtStCancelClick() {
  LbStError->clear();
  m_Dm.DropPendingRecoveryCopy();
  LoadSettings(false);
  if (m_Host.ShowFeedback) m_Host.ShowFeedback("Orginele instellingen herstellen...", "");
}

void TFrmSettings::BtStEditPasswordClick() {
  if (!m_Host.pLoginDialogs) return;
  // The TDmUsers object lives only for this statement, so EditUsers has to finish its work before
  // it returns.
  TDmUsers(m_Dm, m_Login, *m_Host.pLoginDialogs, m_Host.StoreUsername).EditUsers();
  // A password may have been set or removed in the meantime, so the dots are determined again.
  ShowLoginField();
}

// Flags and fields have to change together: ScreenFromControls reports the flags, while the user
// sees the enabled state. The serial number is masked again as well, since opening it made it
// readable.
void TFrmSettings::LockCertificateFields() {
  m_bIssuerUnlocked = m_bNameUnlocked = m_bSerialUnlocked = false;
  EdStCertIssuer->setEnabled(false);
  EdStCertName->setEnabled(false);
  EdStCertSerialNum->setEnabled(false);
  EdStCertSerialNum->setEchoMode(QLineEdit::Password);
  RefreshSoapIsTest();
}

// Never a password, only whether one guards the administration: dots (a filler) when the start
// asks for one, none when it does not.
void TFrmSettings::ShowLoginField() {
  EdStLogin->setEnabled(false);
  EdStLogin->setPlaceholderText(QStringLiteral("geen wachtwoord"));
  const bool bSet = LoginPasswordIsSet(m_Dm);
  EdStLogin->setEchoMode(bSet ? QLineEdit::Password : QLineEdit::Normal);
  // The filler only makes dots appear. ScreenFromControls does not read this field, so the filler
  // cannot be stored as a password.
  EdStLogin->setText(bSet ? Q(SETTINGS_LOGIN_FILLER) : QString());
}

// Opens one certificate field for editing and sets its flag. A second click does not close it;
// that is left to LockCertificateFields after a load or a completed save.
void TFrmSettings::BtStCertificateEnableClick(QObject* pSender) {
  if (pSender == BtStCertIssuer) {
    // The default issuer is offered only on the first click and only for an empty field. Someone
    // who opens the field, clears it and clicks again keeps it empty.
    if (!m_bIssuerUnlocked && EdStCertIssuer->text().isEmpty()) EdStCertIssuer->setText(Q(SETTINGS_DEFAULT_CERT_ISSUER));
    m_bIssuerUnlocked = true;
    EdStCertIssuer->setEnabled(true);
  } else if (pSender == BtStCertName) {
    m_bNameUnlocked = true;
    EdStCertName->setEnabled(true);
  } else if (pSender == BtStCertSerialNum) {
    m_bSerialUnlocked = true;
    EdStCertSerialNum->setEnabled(true);
    EdStCertSerialNum->setEchoMode(QLineEdit::Normal);
  }
}

// The indicator is visible only while the issuer is one for the test environment, so it is hidden
// altogether in normal use. It follows the text on screen, saved or not.
void TFrmSettings::RefreshSoapIsTest() {
  const bool bTest = SoapIsTestIssuer(S(EdStCertIssuer));
  ChkStSoapIsTest->setChecked(bTest);
  ChkStSoapIsTest->setVisible(bTest);
}

void TFrmSettings::EdStCertIssuerExit() { RefreshSoapIsTest(); }

// Changes the sender role when the provider field holds a text that SenderRoleChangeTo recognises.
// The order matters: first the text, then the right to change settings, and the confirmation only
// inside ChangeSenderRole.
void TFrmSettings::LbStAanbiederDblClick() {
  // Any other text does nothing, so a stray double click neither asks for the write right nor warns.
  if (SenderRoleChangeTo(m_Dm, S(EdStAanbieder)) < 0) return;
  if (m_Host.ShowWarningWhenNotAllowed && m_Host.ShowWarningWhenNotAllowed("het wijzigen van de instellingen")) return;
  const bool bChanged = ChangeSenderRole(m_Dm, S(EdStAanbieder), m_Login.m_bAllowWrite.load(),
                                         [this](const std::string& sMsg) {
                                           // Without a confirmation hook the answer is no, so the
                                           // role cannot change unasked.
                                           return m_Host.ConfirmCancelDefault && m_Host.ConfirmCancelDefault(sMsg);
                                         });
  if (!bChanged) return;
  // The role is read back from the database into m_Loaded, because the next save copies it from
  // there and would otherwise carry the old one.
  m_Loaded.nSenderRole = m_Dm.DbGetIntDef("SELECT FSOAP_SND_ROL FROM SETTINGS", 0);
  LbStAanbieder->setText(Q(AanbiederCaption(m_Loaded.nSenderRole)));
  // Puts the stored provider code back in place of the typed role word, which would otherwise be
  // taken for the code at the next save.
  EdStAanbieder->setText(Q(AgbFieldText(m_Dm.DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0))));
}

void TFrmSettings::LbWebsiteClick() {
  // A runner supplied by the host takes precedence over the default one.
  ShellOpen(LbWebsite->text().toStdString(), m_Host.pCommandRunner ? *m_Host.pCommandRunner : DefaultCommandRunner());
}

// Information is thrown like an error, with HC_INFORMATION marking it as such; the host shows it
// through Guarded.
void TFrmSettings::BtStSamen1PlanInfoClick() { throw EZqError(SETTINGS_SAMEN1PLAN_INFO, HC_INFORMATION); }

void TFrmSettings::BtStTargetResultsLicenceCodeHelpClick() {
  throw EZqError(TargetResultsKeyHelp("hier", "in het rapportagescherm"), HC_INFORMATION);
}

void TFrmSettings::BtStEditMextraLinksClick() {
  // Without a link editor the click ends in an information message instead of a call through a
  // null pointer.
  if (m_pMextraLinks == nullptr) throw EZqError(SETTINGS_MEXTRA_NOT_AVAILABLE, HC_INFORMATION);
  m_pMextraLinks->Mextra_EditLinks();
}

// Shows how the next invoice number will look while the format or number is being typed.
// NumberBoxValue makes an emptied box count as 0, in line with what ScreenFromControls would save.
void TFrmSettings::EdStInvoiceFmtOrNrChange() {
  EdStInvoiceExample->setText(Q(FormatInvoiceNumber(NumberBoxValue(EdStInvoiceNextNbr), S(EdStInvoiceFmt))));
}

void TFrmSettings::EdStDeclNextNbrChange() {
  // The number is padded to five digits: 42 in the year 2025 gives DC202500042. Longer numbers are
  // not cut off, so 123456 gives DC2025123456.
  EdStDeclExample->setText(Q(FormatUS("DC%d%.5d", CurrentYear(), NumberBoxValue(EdStDeclNextNbr))));
}
