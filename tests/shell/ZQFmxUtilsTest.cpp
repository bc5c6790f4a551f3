#include "shell/ZQFmxUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "components/ZQUtils_Files.h"
#include "support/ShellTestSupport.h"
#include "support/TestSupport.h"

// The refusal a digit field shows beside it, "" when none shows.
static QString ShownRefusal(const QWidget& Ed) {
  for (const QLabel* p : Ed.window()->findChildren<QLabel*>(QStringLiteral("ZqRefusalTip")))
    if (p->isVisible()) return p->text();
  return {};
}

TEST(ZQFmxUtils, FillsKeepTagsAndStayQuiet) {
  TestApp();
  QComboBox Cb;
  int nChanged = 0;
  QObject::connect(&Cb, &QComboBox::currentIndexChanged, [&](int) { ++nChanged; });
  FillComboFromRows(&Cb, {{"Utrecht", 344}, {"Zeist", 355}}, "<Alle debiteuren>", 0, "Archief ");
  ASSERT_EQ(3, Cb.count());
  EXPECT_EQ(QStringLiteral("Archief Zeist"), Cb.itemText(2));
  ComboSetIndexSilent(&Cb, 2);
  EXPECT_EQ(355, ComboSelectedTag(&Cb, -1));
  EXPECT_EQ("355", ComboSelectedTagString(&Cb));
  FillComboFromRows(&Cb, {{"Zeist", 355}}, std::string(VECOZO_COMBO_AUTOCLEAR_ONLY), 0, "");
  EXPECT_EQ(1, Cb.count());
  FillComboFromRows(&Cb, {{"Utrecht", 344}}, std::string(VECOZO_COMBO_KEEP_EXISTING), 0, "");
  EXPECT_EQ(2, Cb.count());
  EXPECT_EQ(0, nChanged);
  Cb.setCurrentIndex(-1);
  EXPECT_EQ("geen", ComboSelectedText(&Cb, "geen"));

  // A code list: the tag string is the code, an exclusive single item is selected.
  FillComboWithVecozoList(&Cb, vlJWMO757_Freq, true, "", std::string(VECOZO_COMBO_AUTOCLEAR_ONLY), "");
  ASSERT_GT(Cb.count(), 1);
  EXPECT_EQ(-1, Cb.currentIndex());
  const std::string sCode = FromQ(Cb.itemData(1, ZQ_ROLE_TAGSTR).toString());
  EXPECT_TRUE(ComboSelectByTagString(&Cb, sCode));
  EXPECT_EQ(1, Cb.currentIndex());
  EXPECT_FALSE(ComboSelectByTagString(&Cb, "geen-code"));
  EXPECT_EQ(1, Cb.currentIndex());

  // The core's item lists round-trip through a combo.
  TZqListItems Items;
  Items.Items = {{"Per week", 2, "2"}, {"Per maand", 4, "4"}};
  Items.nItemIndex = 1;
  ComboFromItems(&Cb, Items);
  const TZqListItems Back = ItemsFromCombo(&Cb);
  ASSERT_EQ(2u, Back.Items.size());
  EXPECT_EQ("Per maand", Back.Items[1].sText);
  EXPECT_EQ(4, Back.Items[1].nTag);
  EXPECT_EQ("4", Back.Items[1].sTagString);
  EXPECT_EQ(1, Back.nItemIndex);

  QListWidget List;
  FillListBoxFromRows(&List, {{"Utrecht", 344}}, std::string(VECOZO_COMBO_AUTOCLEAR_ONLY), 0, "");
  EXPECT_EQ(0, List.currentRow());  // exactly one entry: selected
  FillListBoxFromRows(&List, {{"Utrecht", 344}, {"Zeist", 355}}, std::string(VECOZO_COMBO_AUTOCLEAR_ONLY), 0, "");
  EXPECT_EQ(-1, List.currentRow());

  QCheckBox Chk;
  int nToggled = 0;
  QObject::connect(&Chk, &QCheckBox::toggled, [&](bool) { ++nToggled; });
  CheckBoxSetSilent(&Chk, true);
  EXPECT_TRUE(Chk.isChecked());
  EXPECT_EQ(0, nToggled);
}

TEST(ZQFmxUtils, AnUnopenedFileNamesItsFolderAndOffersToOpenIt) {
  TestApp();
  TScriptedModal Modal;
  QString sShown;
  for (const int nAnswer : {static_cast<int>(QMessageBox::No), static_cast<int>(QMessageBox::Yes)})
    Modal.Then([&sShown, nAnswer](QDialog& Dlg) {
      sShown = static_cast<QMessageBox&>(Dlg).text();
      return nAnswer;
    });
  std::vector<std::string> Opened;
  for (int i = 0; i < 2; ++i)
    ShowShellOpenFailed("/data/Facturen/F2024-002.pdf", nullptr,
                        [&Opened](const std::string& s) { Opened.push_back(s); });
  EXPECT_TRUE(sShown.contains("Het bestand kon niet geopend worden")) << sShown.toStdString();
  EXPECT_TRUE(sShown.contains("Map: /data/Facturen\nBestand: F2024-002.pdf")) << sShown.toStdString();
  EXPECT_EQ(Opened, std::vector<std::string>{"/data/Facturen"});  // only after Yes
  EXPECT_EQ(Modal.m_nUnexpected, 0);
}

// The desktop opener as the program runs it, with PATH pointing at a folder of the test's own.
class TOpenerPath {
 public:
  TOpenerPath() : m_sOld(std::getenv("PATH") ? std::getenv("PATH") : "") { setenv("PATH", m_Dir.Str().c_str(), 1); }
  ~TOpenerPath() { setenv("PATH", m_sOld.c_str(), 1); }
  // An xdg-open that finds no program for the file: it ends with 3 once Release() is called.
  void AddFailingOpener() {
    const std::string sScript = m_Dir.Str() + "/xdg-open";
    std::ofstream(sScript) << "#!/bin/sh\nread go < \"${0%/*}/go\"\nexit 3\n";
    chmod(sScript.c_str(), 0700);
    mkfifo((m_Dir.Str() + "/go").c_str(), 0600);
  }
  void Release() {
    const int fd = open((m_Dir.Str() + "/go").c_str(), O_WRONLY);  // waits for the opener to read
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x\n", 2), 2);
    close(fd);
  }

 private:
  TTempDir m_Dir;
  std::string m_sOld;
};

TEST(ZQFmxUtils, AFailedOpenerIsToldOnceItFailedAndNeverInsideAJob) {
  TestApp();
  TQtMainThreadQueue Queue;
  IZqMainThreadQueue* pOldQueue = SetMainThreadQueue(&Queue);
  TShellOpenFailed OldHandler =
      SetShellOpenFailedHandler([](const std::string& s) { ShowShellOpenFailedOutsideJob(s, nullptr); });
  TOpenerPath Path;
  TScriptedModal Modal;
  QEventLoop Loop;
  std::vector<QString> Shown;
  for (int i = 0; i < 2; ++i)
    Modal.Then([&](QDialog& Dlg) {
      Shown.push_back(static_cast<QMessageBox&>(Dlg).text());
      Loop.quit();
      return static_cast<int>(QMessageBox::No);
    });
  auto WaitForTheMessage = [&] {
    QTimer::singleShot(std::chrono::milliseconds(kHangGuard), &Loop, &QEventLoop::quit);  // only a hang ends it
    Loop.exec();
  };

  // No opener at all: not inside the action, nor inside a job that pumps events after it.
  ShellOpen("/data/Facturen/F2024-001.pdf");
  EXPECT_TRUE(Shown.empty());
  ZqProcessEventsNoInput();
  EXPECT_TRUE(Shown.empty());
  WaitForTheMessage();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_TRUE(Shown[0].contains("F2024-001.pdf"));

  // An opener that fails later: the message comes when it ended.
  Path.AddFailingOpener();
  ShellOpen("/data/Facturen/F2024-002.pdf");
  QApplication::processEvents();
  EXPECT_EQ(Shown.size(), 1u);  // ShellOpen did not wait; nothing is told while the opener runs
  Path.Release();
  WaitForTheMessage();
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_TRUE(Shown[1].contains("F2024-002.pdf"));
  EXPECT_EQ(Modal.m_nUnexpected, 0);
  SetShellOpenFailedHandler(std::move(OldHandler));
  SetMainThreadQueue(pOldQueue);
}

TEST(ZQFmxUtils, FixedFormFieldsSayWhatTheyExpectAndDigitFieldsRefuseLetters) {
  TestApp();
  QLineEdit Bsn;
  SetFieldForm(&Bsn, TZqFieldForm::ffBsn);
  EXPECT_EQ(Bsn.placeholderText(), "9 cijfers");
  for (const QString& s : {QStringLiteral("12345678"), QStringLiteral("x"), QStringLiteral("9"), QStringLiteral("0")}) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, s);
    QApplication::sendEvent(&Bsn, &Press);
  }
  EXPECT_EQ(Bsn.text(), "123456789");  // no letter, no tenth digit
  // A number longer than its field (a decision number of 12 digits) is refused with a word.
  QLineEdit Nr;
  SetFieldForm(&Nr, TZqFieldForm::ffDigits, 9);
  Nr.show();
  QKeyEvent Digits(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("123456789012"));
  QApplication::sendEvent(&Nr, &Digits);
  EXPECT_EQ(Nr.text(), "");
  for (const QString& s : {QStringLiteral("123456789"), QStringLiteral("0")}) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, s);
    QApplication::sendEvent(&Nr, &Press);
  }
  EXPECT_EQ(Nr.text(), "123456789");
  EXPECT_EQ(ShownRefusal(Nr), "Alleen cijfers, hoogstens 9");
  EXPECT_EQ(Nr.toolTip(), "Invoer: alleen cijfers, hoogstens 9");
  QLineEdit Iban, Postcode;
  SetFieldForm(&Iban, TZqFieldForm::ffIban);
  SetFieldForm(&Postcode, TZqFieldForm::ffPostcode);
  EXPECT_EQ(Postcode.placeholderText(), "1234AB");
  EXPECT_TRUE(Iban.placeholderText().startsWith("NL"));
  EXPECT_EQ(Iban.validator(), nullptr);
}

// The refusal tip answers what the user typed or pasted, in every field that refuses it, and
// never a text the program puts in a field itself.
TEST(ZQFmxUtils, TheRefusalTipAnswersTheUsersKeyOrPasteNeverTheProgramsText) {
  TestApp();
  const QString sTip = QStringLiteral("Alleen cijfers, hoogstens 9");
  auto Key = [](QLineEdit& Ed, const QString& s, Qt::KeyboardModifiers Mods = Qt::NoModifier, int nKey = 0) {
    QKeyEvent Press(QEvent::KeyPress, nKey ? nKey : Qt::Key_unknown, Mods, s);
    QApplication::sendEvent(&Ed, &Press);
  };
  struct TInput {
    const char* sWhat;
    std::function<void(QLineEdit&)> Do;
    bool bTip;
  };
  const TInput Inputs[] = {
      {"a letter", [&](QLineEdit& Ed) { Key(Ed, QStringLiteral("x")); }, true},
      {"a tenth digit", [&](QLineEdit& Ed) { Key(Ed, QStringLiteral("0")); }, true},
      {"Ctrl+V of a letter",
       [&](QLineEdit& Ed) {
         QGuiApplication::clipboard()->setText(QStringLiteral("1a"));
         Ed.setCursorPosition(0);
         Key(Ed, QString(), Qt::ControlModifier, Qt::Key_V);
       },
       true},
      {"Plakken from the menu",
       [&](QLineEdit& Ed) {
         QGuiApplication::clipboard()->setText(QStringLiteral("42"));
         Ed.paste();  // what the context menu's entry runs
       },
       true},
      {"the program's n.v.t.", [](QLineEdit& Ed) { Ed.setText(QStringLiteral("n.v.t.")); }, false},
      {"the program's long number", [](QLineEdit& Ed) { Ed.setText(QStringLiteral("1234567890")); }, false},
      {"a digit that fits", [&](QLineEdit& Ed) {
         Ed.clear();
         Key(Ed, QStringLiteral("7"));
       }, false},
  };
  for (const TZqFieldForm Form : {TZqFieldForm::ffDigits, TZqFieldForm::ffBsn}) {
    for (const TInput& In : Inputs) {
      SCOPED_TRACE(std::string(Form == TZqFieldForm::ffBsn ? "BSN, " : "number, ") + In.sWhat);
      QLineEdit Ed;
      SetFieldForm(&Ed, Form, 9);
      Ed.show();
      Ed.setText(QStringLiteral("123456789"));
      In.Do(Ed);
      EXPECT_EQ(ShownRefusal(Ed) == sTip, In.bTip) << ShownRefusal(Ed).toStdString();
      if (In.bTip) {
        EXPECT_EQ(Ed.text(), "123456789");  // nothing refused was taken
      }
    }
  }
}
