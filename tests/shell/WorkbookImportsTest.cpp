/*
 * Runs the workbook imports on small xlsx files the tests write themselves, with the inbox and
 * archive in a temporary folder. The fixture ties the imports to the data module, to a fake inbox
 * host and to a recorder for the status line, while scripted answers press the buttons of modal
 * boxes. The tests follow a whole fetch from inbox to stored hours and archive, and then check the
 * progress steps and the message boxes on their own.
 */
#include "shell/ShellWorkbookImports.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <map>

#include "components/ZqFormat.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"
#include "support/InboxFixture.h"
#include "support/TestRoles.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

const int32_t kJan10 = EncodeDate(2024, 1, 10);
const int32_t kJan15 = EncodeDate(2024, 1, 15);

// Turns a column number counted from 1 into its letters, last letter first. For 36, (36 - 1) % 26
// = 9 gives "J" and (36 - 1) / 26 = 1 gives "A" before it: "AJ". There is no zero digit, hence the
// - 1; 0 gives an empty name.
std::string ColName(int nCol) {
  std::string s;
  for (; nCol > 0; nCol = (nCol - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (nCol - 1) % 26));
  return s;
}

// Rows of cells by column; a value of digits (and at most one ".") is a number, else text.
void WriteSheet(const std::string& sFile, const std::vector<std::map<int, std::string>>& Rows) {
  std::string sData;
  for (size_t r = 0; r < Rows.size(); ++r) {
    // Sheet rows count from 1. The map yields the columns in rising order, and a column left out
    // gets no cell.
    const std::string n = std::to_string(r + 1);
    sData += "<row r=\"" + n + "\">";
    for (const auto& [nCol, s] : Rows[r]) {
      const std::string sRef = ColName(nCol) + n;
      // A day number such as kJan10 thus becomes a number, while "15-01-2024" becomes text because
      // of its dashes. An empty value is text too. Text is put in as it is, so it must not hold
      // characters with a meaning in XML.
      if (!s.empty() && s.find_first_not_of("0123456789.") == std::string::npos)
        sData += "<c r=\"" + sRef + "\"><v>" + s + "</v></c>";
      else
        sData += "<c r=\"" + sRef + "\" t=\"inlineStr\"><is><t>" + s + "</t></is></c>";
    }
    sData += "</row>";
  }
  WriteZipFile(sFile, MinimalXlsxParts({sData, "", {}, ""}));
}

class WorkbookImportsTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    BuildHoursScenario();
    // Set before the folder names are asked for below, so that they lie in the temporary folder.
    m_Dm->m_sDataDir = m_TempDir.Str();
    for (const char* s : {"Inbox", "Outbox", "Trash", "Reports"}) fs::create_directories(m_TempDir.Path() / s);
    m_Host.m_sInbox = m_Dm->InboxDir();
    m_Host.m_sOutbox = m_Dm->OutboxDir();
    m_Host.m_sTrash = m_Dm->TrashDir();
    TShellWorkbookImports::THooks Hooks;
    Hooks.pSteps = &m_Status;
    // Says that a step is on show only when both text and percentage equal what the test put in
    // m_StatusShows.
    Hooks.StepShown = [this](const std::string& s, int n) { return std::make_pair(s, n) == m_StatusShows; };
    Hooks.Open = [this](const std::string& s) { m_Opened.push_back(s); };
    m_pImports = std::make_unique<TShellWorkbookImports>(*m_Dm, m_Dialogs, std::move(Hooks));
    m_Dm->SetInboxHost(&m_Host, m_pImports.get());
    m_Dm->Login.m_bAllowWrite = true;
  }
  void TearDown() override {
    // The data module holds plain pointers to the host and the imports, so they are taken away
    // before the fixture goes.
    m_Dm->SetInboxHost(nullptr);
    TCareFixture::TearDown();
  }
  std::vector<std::string> Archived() {
    std::vector<std::string> Names;
    std::error_code ec;
    // With the error code a missing archive folder gives an empty list instead of an exception.
    // The names are sorted afterwards because a directory has no fixed order.
    for (const auto& e : fs::directory_iterator(fs::path(m_Dm->InboxArchiveDir()), ec)) Names.push_back(e.path().filename());
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  // Returns 0 when the day has no row, so a failed import shows as a wrong number.
  double Stored(int32_t nDate) {
    return m_Dm->DbGetFloatDef(FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", m_nProd, nDate),
                               0);
  }

  TScriptedModal m_Modal;
  TScriptedDialogs m_Dialogs;
  TFakeInboxHost m_Host;
  std::unique_ptr<TShellWorkbookImports> m_pImports;
  // The progress text of each step shown.
  std::vector<std::string> StepTexts() const {
    std::vector<std::string> Texts;
    // A recorded step reads like "Klaar|Klaar|100"; the part before the first bar is its text.
    for (const std::string& s : m_Status.Feedback) Texts.push_back(s.substr(0, s.find('|')));
    return Texts;
  }

  TTestRoles m_Status;  // the window's status line
  std::pair<std::string, int> m_StatusShows;
  std::vector<std::string> m_Opened;
};

// "Berichten ophalen" runs the Central Station workbooks first and the Zorroo export after
// them; both files are archived and the week grid is asked to reload.
TEST_F(WorkbookImportsTest, FetchImportsTheExportsInOrderAndArchivesThem) {
  const std::string sBsn = std::to_string(m_nBsn), sStad = std::to_string(m_nDebtor);
  WriteSheet((fs::path(m_Dm->InboxDir()) / "Export CS januari.xlsx").string(),
             {{{1, "Datum"}, {9, "Uren / aantal"}, {18, "Onderdeel"}, {19, "Productcode"}, {22, "Eenheid"},
               {23, "Type"}, {25, "Toewijzingsnummer"}, {34, "Bsn"}, {36, "Gemeentecode"}},
              {{1, std::to_string(kJan10)}, {9, "2"}, {18, "WMO"}, {19, "02A01"}, {22, "Per uur"}, {23, "ZIN"},
               {25, "5001"}, {34, sBsn}, {36, sStad}}});
  WriteSheet(m_Dm->ZorrooExportFile(), {{{1, "KEY"}, {2, "Datum"}, {3, "BSN"}, {4, "Gemeentecode"},
                                         {5, "Productcode"}, {6, "Aantal"}},
                                        {{1, "1"}, {2, "15-01-2024"}, {3, sBsn}, {4, sStad}, {5, "02A01"}, {6, "30"}}});
  QString sTitle;
  // Set up before the import starts, because the box blocks until it is answered.
  m_Modal.Then([&sTitle](QDialog& Dlg) {  // the Zorroo period question
    sTitle = Dlg.windowTitle();
    return static_cast<int>(QMessageBox::Yes);
  });

  m_Dm->ImportAllFiles();

  EXPECT_DOUBLE_EQ(Stored(kJan10), 2);
  // The Zorroo amount counts minutes: 30 is stored as 0.5 hour. The 2 of the other export is "Per
  // uur" and is stored unchanged.
  EXPECT_DOUBLE_EQ(Stored(kJan15), 0.5);
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);
  EXPECT_EQ(sTitle, QStringLiteral("Bevestiging"));  // not the program's name twice
  const auto Names = Archived();
  ASSERT_EQ(Names.size(), 2u);
  // The archive adds something after the file name, so only the start is compared.
  EXPECT_EQ(Names[0].rfind("Export CS januari.xlsx.", 0), 0u);
  EXPECT_EQ(Names[1].rfind("ZorrooExport.xlsx.", 0), 0u);
  // Two files, but a single reload of the week grid.
  EXPECT_EQ(m_Host.m_nUrReloads, 1);
  EXPECT_GE(m_Host.m_nReloads, 1);
  // The Central Station steps come before the Zorroo ones.
  const std::vector<std::string> Steps = StepTexts();
  const auto itCs = std::find(Steps.begin(), Steps.end(), "CS Export bestand importeren. Nog even geduld...");
  const auto itZo = std::find(Steps.begin(), Steps.end(), "ZorrooExport bestand valideren...");
  ASSERT_NE(itCs, Steps.end());
  ASSERT_NE(itZo, Steps.end());
  EXPECT_LT(itCs, itZo);
  EXPECT_FALSE(fs::exists(m_Dm->ZorrooExportFile()));
}

// A step the status line shows already, with the bar between its ends, only lets the window
// paint: the feedback would add its pause and show nothing new.
TEST_F(WorkbookImportsTest, AStepTheStatusLineShowsOnlyLetsTheWindowPaint) {
  struct TCase {
    std::string sText;
    int nPct;
    bool bFeedback;
  };
  m_StatusShows = {"Regels opslaan...", 40};
  // The first case equals the step on show. The others differ in the percentage alone or the text
  // alone, and either is enough for new feedback.
  const TCase Cases[] = {{"Regels opslaan...", 40, false},
                         {"Regels opslaan...", 41, true},
                         {"Regels controleren...", 40, true}};
  ICentralStationHost& Host = *m_pImports;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sText + " " + std::to_string(C.nPct));
    // Drops what the pass before recorded, so the count is about this step alone.
    m_Status.Clear();
    Host.ShowFeedbackStep(C.sText, C.nPct);
    EXPECT_EQ(m_Status.Feedback.size(), C.bFeedback ? 1u : 0u);
  }
  // Just inside either end a step shown is still only painted.
  for (int nPct : {1, 99}) {
    m_StatusShows = {"Regels opslaan...", nPct};
    m_Status.Clear();
    Host.ShowFeedbackStep("Regels opslaan...", nPct);
    EXPECT_TRUE(m_Status.Feedback.empty()) << nPct;
  }
  // At either end the bar runs and empties, whatever it shows.
  for (int nPct : {0, 100}) {
    // The step on show is the same as the one asked for, so only the percentage can be the reason
    // that it is still fed back.
    m_StatusShows = {"Klaar", nPct};
    m_Status.Clear();
    Host.ShowFeedbackStep("Klaar", nPct);
    EXPECT_EQ(m_Status.Feedback, std::vector<std::string>{"Klaar|Klaar|" + std::to_string(nPct)});
  }
}

// The imports' boxes stand on their own, without the window as parent; an information keeps its
// own icon, and each box has its buttons and default.
TEST_F(WorkbookImportsTest, TheImportsBoxesKeepTheirLook) {
  struct TLook {
    QMessageBox::Icon Icon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default;
    QString sTitle;
  };
  struct TCase {
    std::function<bool()> Show;
    TLook Look;
    QMessageBox::StandardButton Press;
    bool bResult;
  };
  TShellWorkbookImports& Host = *m_pImports;
  IZqQuestions& Ask = Host;
  const auto OkCancel = QMessageBox::Ok | QMessageBox::Cancel;
  // The last argument of AskOkCancel() decides the default: true makes it OK, false Cancel. Each
  // case presses one button, and only OK or Yes may give true.
  const TCase Cases[] = {
      {[&] { return Ask.AskOkCancel(dkInformation, "a", false); },
       {QMessageBox::Information, OkCancel, QMessageBox::Cancel, "Informatie"}, QMessageBox::Ok, true},
      {[&] { return Ask.AskOkCancel(dkConfirmation, "b", true); },
       {QMessageBox::Question, OkCancel, QMessageBox::Ok, "Bevestiging"}, QMessageBox::Cancel, false},
      {[&] { return Ask.AskOkCancel(dkWarning, "c", false); },
       {QMessageBox::Warning, OkCancel, QMessageBox::Cancel, "Waarschuwing"}, QMessageBox::Ok, true},
      {[&] { return Host.AskYesNo("d"); },
       {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, "Bevestiging"}, QMessageBox::Yes,
       true},
      {[&] {
         // ShowCancel() has no answer to give; the false only fits it into the table.
         Host.ShowCancel(dkError, "e");
         return false;
       },
       {QMessageBox::Critical, QMessageBox::Cancel, QMessageBox::Cancel, "Fout"}, QMessageBox::Cancel, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Look.sTitle.toStdString() + " " + std::to_string(C.Press));
    // Queued before Show(), which blocks while the box is open. The function examines the box and
    // then returns the button to press.
    m_Modal.Then([&C](QDialog& Dlg) {
      auto& Box = dynamic_cast<QMessageBox&>(Dlg);
      EXPECT_EQ(Box.parentWidget(), nullptr);
      EXPECT_EQ(Box.icon(), C.Look.Icon);
      EXPECT_EQ(Box.standardButtons(), C.Look.Buttons);
      EXPECT_EQ(Box.standardButton(Box.defaultButton()), C.Look.Default);
      EXPECT_EQ(Box.windowTitle(), C.Look.sTitle);
      return static_cast<int>(C.Press);
    });
    EXPECT_EQ(C.Show(), C.bResult);
  }
  // One box for each of the five cases; a case added to the table raises this number.
  EXPECT_EQ(m_Modal.m_nShown, 5);
  EXPECT_EQ(m_Modal.m_nUnexpected, 0);
}

}  // namespace
