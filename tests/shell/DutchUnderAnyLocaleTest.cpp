// Dialog buttons, titles and number boxes read Dutch and use the program's decimal mark
// whatever the system's locale.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "care/ui/TariffsContractFrm.h"
#include "components/ZqFormat.h"
#include "shell/LoginFrm.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

// The system's locale is C for the whole test.
struct TCLocale {
  // Built before the constructor's body runs, when a plain QLocale still equals the current
  // default, so it holds the locale that the destructor puts back.
  QLocale Old;
  TCLocale() { QLocale::setDefault(QLocale::c()); }
  ~TCLocale() { QLocale::setDefault(Old); }
};

// Strips the mnemonic marks, so "&Ja" reads "Ja", and sorts the texts. A button box orders its
// buttons by platform style, so the expected lists have to be written alphabetically.
QStringList ButtonTexts(QDialog& Dlg) {
  QStringList s;
  for (QDialogButtonBox* pBox : Dlg.findChildren<QDialogButtonBox*>())
    for (QAbstractButton* p : pBox->buttons()) s << p->text().remove(QLatin1Char('&'));
  s.sort();
  return s;
}

TEST(DutchUnderAnyLocale, StandardButtonsAndLoginTitle) {
  TCLocale C;
  TScriptedModal Modal;
  std::vector<QStringList> Seen;
  QString sTitle;
  // Makes a handler that notes the dialog's texts and answers nResult. That is copied because the
  // handler runs after Record has returned, while the lists it fills are locals of the test that
  // outlive it.
  auto Record = [&](int nResult) {
    return [&, nResult](QDialog& Dlg) {
      Seen.push_back(ButtonTexts(Dlg));
      sTitle = Dlg.windowTitle();
      return nResult;
    };
  };
  TFrmLoginDialogs Dlgs;
  Modal.Then(Record(QMessageBox::Cancel));
  EXPECT_FALSE(Dlgs.ConfirmCancelDefault("Doorgaan?"));
  Modal.Then(Record(QDialog::Rejected));
  std::string sPwd;
  EXPECT_FALSE(Dlgs.AskPassword("Voer uw wachtwoord in", sPwd));
  // Checked before the third dialog runs, because each dialog overwrites sTitle.
  EXPECT_EQ(sTitle, QStringLiteral("Inloggen"));
  QMessageBox Box(QMessageBox::Question, QStringLiteral("Vraag"), QStringLiteral("Opslaan?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Save | QMessageBox::Close | QMessageBox::Discard);
  Modal.Then(Record(QMessageBox::No));
  ZqExecModal(Box);
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_EQ(Seen[0], (QStringList{"Annuleren", "OK"}));
  EXPECT_EQ(Seen[1], (QStringList{"Annuleren", "OK"}));
  EXPECT_EQ(Seen[2], (QStringList{"Ja", "Nee", "Niet opslaan", "Opslaan", "Sluiten"}));
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

class TariffBoxTest : public TCareFixture {};

TEST_F(TariffBoxTest, TariffReadsAndShowsTheProgramsDecimalMark) {
  TCLocale C;
  TestApp();
  struct TCase {
    char cMark;
    const char* sTyped;
    double dValue;
    const char* sShown;  // after setting 65.5
  };
  const TCase Cases[] = {{',', "65,50", 65.5, "65,50"}, {'.', "65.50", 65.5, "65.50"}};
  for (const TCase& T : Cases) {
    SetProgramDecimalSeparator(T.cMark);
    TFrmContract Dlg(*m_Dm);
    QLineEdit* pEd = Dlg.EdnTarief->findChild<QLineEdit*>();
    ASSERT_NE(pEd, nullptr);
    pEd->setText(QString::fromLatin1(T.sTyped));
    // Makes the box parse its text at once, without Enter or a loss of focus.
    Dlg.EdnTarief->interpretText();
    EXPECT_DOUBLE_EQ(Dlg.EdnTarief->value(), T.dValue) << T.sTyped;
    Dlg.EdnTarief->setValue(65.5);
    EXPECT_EQ(pEd->text().toStdString(), T.sShown);
    // The other mark (a keypad's point) is the decimal mark too, never thousands.
    Dlg.EdnTarief->setValue(0);
    // The value was put at 0 first, so 65.5 can only come from this parse. With a comma as the
    // mark, taking the point for a thousands sign would give 6550.
    pEd->setText(QString::fromLatin1(T.cMark == ',' ? "65.50" : "65,50"));
    Dlg.EdnTarief->interpretText();
    EXPECT_DOUBLE_EQ(Dlg.EdnTarief->value(), 65.5);
  }
  // The mark is program-wide and the last case leaves a point behind, so the comma is put back for
  // later tests.
  SetProgramDecimalSeparator(',');
}

}  // namespace

namespace {

// Qt's own texts come from the translations the program loads at its start.
TEST(DutchUnderAnyLocale, QtsOwnEditMenuIsDutch) {
  TestApp();
  ASSERT_TRUE(ZqLoadQtDutchTranslations(*QCoreApplication::instance()))
      << "qt6-translations-l10n is not installed (scripts/install-deps.sh)";
  QLineEdit Ed(QStringLiteral("tekst"));
  // The caller owns the menu that Qt creates here, hence the unique_ptr.
  std::unique_ptr<QMenu> pMenu(Ed.createStandardContextMenu());
  QStringList Texts;
  // An action's text may carry its shortcut after a tab: "&Kopiëren\tCtrl+C" becomes "Kopiëren".
  for (QAction* a : pMenu->actions())
    if (!a->isSeparator()) Texts << a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
  EXPECT_TRUE(Texts.contains(QStringLiteral("Kopiëren"))) << Texts.join(", ").toStdString();
  EXPECT_TRUE(Texts.contains(QStringLiteral("Plakken"))) << Texts.join(", ").toStdString();
  EXPECT_FALSE(Texts.contains(QStringLiteral("Copy")));
}

}  // namespace
