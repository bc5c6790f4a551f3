/*
 * Runs the time registration tab inside a real main window, feeding it key and mouse events and
 * comparing the grid texts with the rows in UREN. Tests put their starting data in the database
 * first, then call Open(), which builds the window and shows the week of the test date. From there
 * a typed value passes from the cell editor through the window's checks to the database and back
 * into the grid. Dialogs go to a scripted recorder, so a test can count the messages shown. The
 * hour imports end in the same window through the global FrmMain, which the fixture sets and
 * clears.
 */
#include "claims/ui/TimeRegFrm.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

#include "components/ZqFormat.h"
#include "database/DataModule_Units.h"
#include "exchange/InboxServices.h"
#include "exchange/VecozoClient.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellInboxHost.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "shell/ShellVecozoHost.h"
#include "support/CareFixture.h"
#include "support/RecordingMessageSender.h"

namespace {

// The test date is Friday 15 March 2024: the week of Monday 11 March shows first.
const int32_t kMon = EncodeDate(2024, 3, 11);
// The day columns run on from Monday, so a column offset equals the offset in days: kWed goes with
// kMon + 2.
constexpr int kWed = ColUrMa + 2;

// Sends both events straight to the given widget, whatever has the focus, and returns after they
// are handled. KeyEvent below follows the focus instead.
void SendKey(QWidget* p, int nKey, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& sText = {}) {
  QKeyEvent Press(QEvent::KeyPress, nKey, Mods, sText);
  QApplication::sendEvent(p, &Press);
  QKeyEvent Release(QEvent::KeyRelease, nKey, Mods, sText);
  QApplication::sendEvent(p, &Release);
}

// One press or release where the keyboard sends it: to the widget with the focus.
void KeyEvent(QEvent::Type Type, int nKey, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& sText = {}) {
  // Asked anew for each event: when a press moves the focus, its release arrives at the new
  // widget, as with a real keyboard. A failed assertion leaves this helper only, not the test.
  QWidget* p = QApplication::focusWidget();
  ASSERT_NE(p, nullptr);
  QKeyEvent Ev(Type, nKey, Mods, sText);
  QApplication::sendEvent(p, &Ev);
}

// Keys typed one after another, each let go before the next; "\t" is Tab.
void Keys(const QString& s) {
  for (QChar c : s)
    for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      // Qt's key codes for letters are those of the capitals, while digits and the colon have
      // their own character code; hence toUpper for the key and the character itself as text.
      if (c == QLatin1Char('\t')) KeyEvent(Type, Qt::Key_Tab);
      else KeyEvent(Type, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

class TimeRegFrmTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->m_sIniDir = m_TempDir.Path().string();
    TestApp();
    SeedProductCodes();
    BuildHoursScenario();
    m_Data = std::make_unique<TShellDataAdapter>(*m_Dm);
    m_Screens = std::make_unique<TShellScreens>(*m_Dm);
  }
  void TearDown() override {
    // The global is cleared only if it still points to this window, and before the window is
    // destroyed, so that it never dangles.
    if (FrmMain == m_Main.get()) FrmMain = nullptr;
    m_Main.reset();  // before the screens it uses
    m_Screens.reset();
    TCareFixture::TearDown();
  }
  // The window after its start, on the time registration tab.
  TTimeRegFrm& Open() {
    m_Main = std::make_unique<TFrmMain>(*m_Data, m_Dialogs, m_Screens.get(), false);
    // Replaces the window's waiting by nothing, which keeps the tests fast.
    m_Main->m_Sleep = [](int) {};
    m_Main->FormCreate();
    FrmMain = m_Main.get();
    m_Main->show();
    // Keyboard focus needs an active window, and the activation is handled in the event loop.
    m_Main->activateWindow();
    QApplication::processEvents();
    // Done after the start and the show; the screen that TimeReg() returns is used by the tests
    // from here on.
    m_Main->TC->setCurrentWidget(m_Main->TabUren);
    EXPECT_NE(m_Screens->TimeReg(), nullptr);
    return *m_Screens->TimeReg();
  }
  TZqStringGrid& Grid() { return *m_Main->GrdUrMain; }
  // Reads the hours of the fixture's own trajectory on one day. The tests take the default of -1
  // to mean that nothing is stored.
  double Stored(int32_t nDate) {
    return m_Dm->DbGetFloatDef(FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", m_nProd, nDate),
                               -1);
  }
  // Types into the cell as a user does: the first key opens the editor.
  void Type(TTimeRegFrm& F, int nCol, int nRow, const QString& sText, bool bCommit = true) {
    F.SelectCell(nCol, nRow);
    TypeHere(sText, bCommit);
  }
  // Types into the current cell.
  void TypeHere(const QString& sText, bool bCommit = true) {
    // The first character goes to the grid, which opens the editor with it. With an empty text F2
    // opens the editor instead.
    SendKey(&Grid(), sText.isEmpty() ? Qt::Key_F2 : Qt::Key_unknown, Qt::NoModifier, sText.left(1));
    // The open editor is the widget on the current cell; there is none if the grid refused the
    // key.
    QWidget* pEditor = Grid().indexWidget(Grid().currentIndex());
    ASSERT_NE(pEditor, nullptr) << "no editor opened";
    // Starts at 1 because the grid already took the first character.
    for (qsizetype i = 1; i < sText.size(); ++i) SendKey(pEditor, Qt::Key_unknown, Qt::NoModifier, sText.mid(i, 1));
    // Without a commit the editor stays open, for tests about leaving a half-typed cell.
    if (!bCommit) return;
    SendKey(pEditor, Qt::Key_Return);
    // The view commits a Return's text through a queued call.
    QApplication::processEvents();
  }
  // The claim row of the day is claimed and waits for its answer.
  void ClaimDay(int32_t nDate) {
    // The day needs stored hours before this call, since the claim row is found through their FDC.
    const int32_t nDc =
        m_Dm->DbGetInt(FormatUS("SELECT FDC FROM UREN WHERE FPROD = %d AND FDATUM = %d", m_nProd, nDate));
    // Fills the fixture's first and last date of the claim period before the message is added.
    m_Dm->PeriodFirstLastDate_ofID(true, m_Dm->PeriodID_ofDate(true, nDate), m_nDcFirst, m_nDcLast);
    const int32_t nMsg = AddClaimMsg(nDc, false);
    // Ties the new message to the claim row as its last one; the state set next belongs to that
    // message.
    m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nMsg, nDc));
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 2 WHERE FMSG = %d", nMsg));
    AddClaimLine(nMsg, {});
  }
  int CountShown(const std::string& sText) {
    int n = 0;
    // Counts exact matches among the dialogs recorded so far. The list keeps growing during a
    // test, so compare with an earlier count or clear it.
    for (const auto& [Kind, s] : m_Dialogs.Shown) n += s == sText;
    return n;
  }

  std::unique_ptr<TShellDataAdapter> m_Data;
  std::unique_ptr<TShellScreens> m_Screens;
  TScriptedDialogs m_Dialogs;
  // Declared last because it is built on the three members above, and members are destroyed in
  // reverse order.
  std::unique_ptr<TFrmMain> m_Main;
};

TEST_F(TimeRegFrmTest, TheWeekShowsItsRowsLabelAndPanel) {
  // Traced through the panel: 1.5 hours on Tuesday shows as 1:30, and a plan of 10:00 leaves 8:30
  // to do.
  AddHours(m_nProd, m_nDc, 1.5, 1, kMon + 1);
  TTimeRegFrm& F = Open();
  ASSERT_EQ(Grid().RowCount(), 1);
  EXPECT_EQ(F.BtUrWeek->text(), "2024 W.11   11 maart - 17 maart");
  EXPECT_EQ(F.EdWeeksAgo->text(), "Deze week");
  EXPECT_EQ(Grid().model()->headerData(ColUrMa, Qt::Horizontal).toString(), "ma 11");
  EXPECT_EQ(Grid().Cell(ColUrMa + 1, 0), "1:30");
  EXPECT_EQ(Grid().Cell(ColUrEenheidNaam, 0), "Uur");
  EXPECT_EQ(Grid().Cell(ColUrPlan, 0), "10:00");
  EXPECT_EQ(Grid().Cell(ColUrTodo, 0), "8:30");
  // The selection starts on Monday, although the test date is a Friday.
  EXPECT_EQ(Grid().Selected(), 0);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa);
  EXPECT_EQ(F.EdUrClient->text(), "Jan de Vries");
  EXPECT_EQ(F.EdUrGemeente->text(), "Gemeente Testdorp");
  EXPECT_EQ(F.EdUrPlan->text(), "10:00 per week");
  EXPECT_EQ(F.EdUrDone->text(), "1:30 deze week");
  F.BtUrNextWeek->click();
  EXPECT_EQ(F.EdWeeksAgo->text(), "Volgende week");
  EXPECT_EQ(F.EdWeeksAgo->palette().color(QPalette::Text), QColor(Qt::red));
  // The Tuesday cell is empty again: the hours belong to their date and not to the column.
  EXPECT_EQ(Grid().Cell(ColUrMa + 1, 0), "");
  EXPECT_EQ(F.EdUrDone->text(), "niets deze week");
}

// A date typed into the week's distance with Enter shows the week of that date with that day
// selected, from its Monday to its Sunday; anything else says what the field takes, and the week
// stays.
TEST_F(TimeRegFrmTest, ADateTypedIntoTheWeekFieldShowsItsWeek) {
  TTimeRegFrm& F = Open();
  m_Dialogs.Shown.clear();  // the welcome notice
  // Selects the old text first, so the typed characters replace the distance instead of joining
  // it.
  auto TypeIntoWeekField = [&](const QString& s) {
    F.EdWeeksAgo->setFocus();
    F.EdWeeksAgo->selectAll();
    for (const QChar c : s) SendKey(F.EdWeeksAgo, Qt::Key_unknown, Qt::NoModifier, QString(c));
    EXPECT_EQ(F.EdWeeksAgo->text(), s);
    SendKey(F.EdWeeksAgo, Qt::Key_Return);
  };
  // The day decides both week and column. 20 March is kMon + 9, so its week starts at kMon + 7 and
  // its column is Wednesday; 10 March is a Sunday and stays in the week of 4 March. The last case
  // has a year of two digits and leads back to the first week.
  const struct {
    const char* sTyped;
    int32_t nMonday;
    int nCol;
    const char* sAgo;
    const char* sWeek;
  } Cases[] = {
      {"20-3-2024", kMon + 7, kWed, "Volgende week", "2024 W.12   18 maart - 24 maart"},
      {"4-3-2024", kMon - 7, ColUrMa, "Vorige week", "2024 W.10   4 maart - 10 maart"},
      {"10-03-2024", kMon - 7, ColUrZo, "Vorige week", "2024 W.10   4 maart - 10 maart"},
      {"11-3-24", kMon, ColUrMa, "Deze week", "2024 W.11   11 maart - 17 maart"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.sTyped);
    TypeIntoWeekField(QString::fromLatin1(C.sTyped));
    EXPECT_EQ(m_Main->m_nDateOfMonday, C.nMonday);
    EXPECT_EQ(F.BtUrWeek->text().toStdString(), C.sWeek);
    EXPECT_EQ(F.EdWeeksAgo->text().toStdString(), C.sAgo);
    EXPECT_EQ(Grid().Selected(), 0);
    EXPECT_EQ(Grid().SelectedCol(), C.nCol);
  }
  EXPECT_TRUE(m_Dialogs.Shown.empty());

  TypeIntoWeekField(QStringLiteral("volgende"));
  ASSERT_EQ(m_Dialogs.Shown.size(), 1u);
  EXPECT_EQ(m_Dialogs.Shown[0].second,
            "\"volgende\" is geen datum. Typ een datum, bijvoorbeeld 15-3-2024, en druk op Enter om die week te tonen.");
  // The last valid case left this week on screen, and the refused text must not move it.
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon);
  EXPECT_EQ(F.EdWeeksAgo->text(), "Deze week");
  // Typed and left without Enter: the field shows the distance again.
  F.EdWeeksAgo->setFocus();
  // One character with no Enter, after which the grid takes the focus: leaving the field restores
  // its text and chooses no week.
  SendKey(F.EdWeeksAgo, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("1"));
  Grid().setFocus();
  EXPECT_EQ(F.EdWeeksAgo->text(), "Deze week");
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon);
}

TEST_F(TimeRegFrmTest, TypingIntoADayStoresItAndAnInvalidTimeKeepsTheValue) {
  TTimeRegFrm& F = Open();
  // A decimal number is read as hours: 2.5 is shown as 2:30, and the plan of 10:00 then leaves
  // 7:30.
  Type(F, kWed, 0, "2.5");
  EXPECT_EQ(Grid().Cell(kWed, 0), "2:30");
  EXPECT_EQ(Stored(kMon + 2), 2.5);
  EXPECT_EQ(Grid().Cell(ColUrDone, 0), "2:30");
  EXPECT_EQ(F.EdUrTodo->text(), "7:30 deze week");

  // A single digit for the minutes is refused. The cell must return to the stored 2:30, and the
  // row must not change.
  Type(F, kWed, 0, "1:5");
  EXPECT_EQ(CountShown(TIME_INPUT_WARNING), 1);
  EXPECT_EQ(Grid().Cell(kWed, 0), "2:30");
  EXPECT_EQ(Stored(kMon + 2), 2.5);
}

TEST_F(TimeRegFrmTest, EnterGoesToTheNextDayAndATypingSlipKeepsTheStoredValue) {
  TTimeRegFrm& F = Open();
  Grid().setFocus();
  Type(F, ColUrMa, 0, "2");
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 1);
  EXPECT_FALSE(Grid().EditorOpen());
  // Types without selecting a cell, so the 3 lands on Tuesday only if Enter really moved the
  // selection there.
  TypeHere("3");
  EXPECT_EQ(Stored(kMon), 2);
  EXPECT_EQ(Stored(kMon + 1), 3);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 2);

  for (const QString& sSlip : {QStringLiteral("abc"), QStringLiteral("1:2:3")}) {
    SCOPED_TRACE(sSlip.toStdString());
    // Warnings of the earlier pass are still in the list, so the count is compared with the one
    // just before the typing.
    const int nBefore = CountShown(TIME_INPUT_WARNING);
    Type(F, ColUrMa, 0, sSlip);
    EXPECT_EQ(CountShown(TIME_INPUT_WARNING), nBefore + 1);
    EXPECT_EQ(Grid().Cell(ColUrMa, 0), "2:00");
    EXPECT_EQ(Stored(kMon), 2);
  }
  // Enter on Sunday shows the next week with its Monday selected.
  Type(F, ColUrZo, 0, "1");
  // The value is stored under the old week's Sunday, although the same Enter moves the grid on to
  // the next week.
  EXPECT_EQ(Stored(kMon + 6), 1);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon + 7);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa);
}

TEST_F(TimeRegFrmTest, ClaimedPeriodQuestionAnsweredBothWays) {
  TTimeRegFrm& F = Open();
  Type(F, ColUrMa, 0, "1");
  // Comes after the first value is stored, because ClaimDay looks the claim row up through the
  // day's hours.
  ClaimDay(kMon);
  TScriptedModal Modal;
  std::string sAsked;
  // The answer is queued before the typing, as the question is modal and holds up the call that
  // raises it.
  Modal.Then([&](QDialog& Dlg) {
    sAsked = static_cast<QMessageBox&>(Dlg).text().toStdString();
    return static_cast<int>(QMessageBox::Cancel);
  });
  // Cancel drops the 4: row and cell keep the 1 stored before the claim.
  Type(F, ColUrMa, 0, "4");
  EXPECT_EQ(Stored(kMon), 1);
  EXPECT_EQ(Grid().Cell(ColUrMa, 0), "1:00");
  EXPECT_NE(sAsked.find("al ingediend"), std::string::npos);

  // The same edit again, now confirmed; being claimed makes the window ask, it does not bar the
  // change.
  Modal.Then([](QDialog&) { return static_cast<int>(QMessageBox::Ok); });
  Type(F, ColUrMa, 0, "4");
  EXPECT_EQ(Stored(kMon), 4);
  EXPECT_EQ(Grid().Cell(ColUrMa, 0), "4:00");
  // No unexpected dialog and no unused answer together mean that each edit asked exactly once.
  EXPECT_EQ(Modal.m_nUnexpected, 0);
  EXPECT_EQ(Modal.Pending(), 0u);
}

TEST_F(TimeRegFrmTest, RefusedCheckShowsItsWarningWithTheStoredValue) {
  TTimeRegFrm& F = Open();
  std::vector<std::string> Warned;
  // Replaces the window's own warning by a recorder, so the order can be checked from inside the
  // call.
  F.ShowCancelWarning = [&](const std::string& s) {
    Warned.push_back(s);
    EXPECT_EQ(Grid().Cell(ColUrMa, 0), "");  // the cell shows the stored value first
  };
  Type(F, ColUrMa, 0, "-1");
  // Comparing with a list of one text also proves that the warning came once.
  EXPECT_EQ(Warned, std::vector<std::string>{HoursTexts::kNegative});
  EXPECT_EQ(Stored(kMon), -1);
}

TEST_F(TimeRegFrmTest, BackspaceAndDeleteRemoveTheDaysValue) {
  AddHours(m_nProd, m_nDc, 2, 2, kMon);
  TTimeRegFrm& F = Open();
  Grid().setFocus();
  ASSERT_TRUE(Grid().hasFocus());
  F.SelectCell(ColUrMa, 0);
  SendKey(&Grid(), Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));  // X11 gives it a text
  EXPECT_EQ(Stored(kMon), -1);
  EXPECT_EQ(Grid().Cell(ColUrMa, 0), "");
  F.SelectCell(ColUrMa + 1, 0);
  // This day has no hours, so Delete has nothing to remove. Its control character must not open
  // the editor as typed text would.
  SendKey(&Grid(), Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
  EXPECT_FALSE(Grid().EditorOpen());
  EXPECT_EQ(Stored(kMon + 1), -1);
  // With no hours left the total is empty, not 0:00.
  EXPECT_EQ(Grid().Cell(ColUrDone, 0), "");
}

TEST_F(TimeRegFrmTest, KeysPastMondayAndSundayChangeTheWeek) {
  TTimeRegFrm& F = Open();
  Grid().setFocus();
  F.SelectCell(ColUrMa, 0);
  // From Monday, Left goes to the Sunday of the week before, so the selection stays next to where
  // it was in time.
  SendKey(&Grid(), Qt::Key_Left);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon - 7);
  EXPECT_EQ(Grid().SelectedCol(), ColUrZo);
  QApplication::processEvents();
  // After the week is replaced the current cell must be the only selected one, with nothing left
  // over from the old week.
  EXPECT_EQ(Grid().selectionModel()->selectedIndexes(), QModelIndexList{Grid().currentIndex()});

  SendKey(&Grid(), Qt::Key_Right);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa);

  // Tab and Shift+Tab step one day; "0" is a digit to type.
  SendKey(&Grid(), Qt::Key_Tab);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 1);
  // Tab normally hands the focus to the next widget; here the grid has to keep it.
  EXPECT_TRUE(Grid().hasFocus());
  // Qt reports Shift+Tab as the separate key Backtab.
  SendKey(&Grid(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa);
}

TEST_F(TimeRegFrmTest, EveryKeyTypedLandsInTheDayItWasTypedIntoHoweverTheKeysOverlap) {
  TTimeRegFrm& F = Open();
  Grid().setFocus();
  F.SelectCell(ColUrMa, 0);
  // "1", Tab down, "2", Tab up, ":30", Tab.
  Keys("1");
  // Tab is still down while the 2 is typed, so its release reaches Tuesday's editor in the middle
  // of the text. It must neither move on nor split the value: 2 and :30 make 2.5 hours.
  KeyEvent(QEvent::KeyPress, Qt::Key_Tab);
  Keys("2");
  KeyEvent(QEvent::KeyRelease, Qt::Key_Tab);
  Keys(":30\t");
  EXPECT_EQ(Stored(kMon), 1);
  EXPECT_EQ(Stored(kMon + 1), 2.5);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 2);

  // Across Sunday into the next week, the next day's first key pressed before Tab is let go.
  F.SelectCell(ColUrZo, 0);
  // Five minutes on Sunday, then 1 and :10 on the Monday after it. The 1 is pressed just after the
  // week changes and must open the new Monday's editor, giving 70 minutes there.
  Keys("0:05");
  KeyEvent(QEvent::KeyPress, Qt::Key_Tab);
  KeyEvent(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
  KeyEvent(QEvent::KeyRelease, Qt::Key_Tab);
  KeyEvent(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
  Keys(":10\t");
  // Five sixtieths has no exact binary form, hence the comparison with a tolerance.
  EXPECT_NEAR(Stored(kMon + 6), 5.0 / 60, 1e-6);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon + 7);
  EXPECT_NEAR(Stored(kMon + 7), 70.0 / 60, 1e-6);
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 1);
  EXPECT_EQ(Grid().Cell(ColUrMa, 0), "1:10");
}

TEST_F(TimeRegFrmTest, ShiftTabStepsBackWhicheverKeyIsLetGoFirstAndCtrlTabLeavesTheGrid) {
  TTimeRegFrm& F = Open();
  Grid().setFocus();
  F.SelectCell(kWed, 0);
  // The release looks different in the two orders: with Shift already up it comes as plain Tab,
  // otherwise as Backtab. Neither may cause a second step.
  for (bool bShiftFirst : {true, false}) {
    SCOPED_TRACE(bShiftFirst);
    const int nBefore = Grid().SelectedCol();
    KeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    KeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    if (bShiftFirst) {
      KeyEvent(QEvent::KeyRelease, Qt::Key_Shift);
      KeyEvent(QEvent::KeyRelease, Qt::Key_Tab);
    } else {
      KeyEvent(QEvent::KeyRelease, Qt::Key_Backtab, Qt::ShiftModifier);
      KeyEvent(QEvent::KeyRelease, Qt::Key_Shift);
    }
    EXPECT_EQ(Grid().SelectedCol(), nBefore - 1);
    EXPECT_TRUE(Grid().hasFocus());
  }
  for (Qt::KeyboardModifiers Mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    // The previous pass moved the focus away, so it is put back before the next key.
    Grid().setFocus();
    KeyEvent(QEvent::KeyPress, Mods.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab, Mods);
    QWidget* pNow = QApplication::focusWidget();
    // An open editor is a child of the grid, so the focus must be outside the grid's children too.
    EXPECT_TRUE(pNow != &Grid() && !Grid().isAncestorOf(pNow));
  }
  // Two steps back from Wednesday came from the Shift+Tab loop; the two Ctrl combinations moved
  // nothing.
  EXPECT_EQ(Grid().SelectedCol(), kWed - 2);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon);
}

TEST_F(TimeRegFrmTest, AClickOnAnotherColumnSelectsTheRowOnly) {
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  // A second client gives the grid a second row, so that a click can change the row.
  const int32_t nAnna = AddTrajectory({.nBsn = 111222333, .nTwsNr = 7});
  AddActivePeriod(nAnna);
  TTimeRegFrm& F = Open();
  ASSERT_EQ(Grid().RowCount(), 2);
  F.SelectCell(kWed, 0);
  for (int nCol : {static_cast<int>(ColUrCatOrCode), static_cast<int>(ColUrEenheidNaam)}) {
    // Takes the row that is not selected, so each pass has to move the selection.
    const int nRow = Grid().Selected() == 0 ? 1 : 0;
    // visualRect gives viewport coordinates, and an item view gets its mouse events on the
    // viewport; the events are therefore sent there and not to the grid.
    const QRect r = Grid().visualRect(Grid().model()->index(nRow, nCol));
    ASSERT_TRUE(r.isValid());
    QMouseEvent Press(QEvent::MouseButtonPress, r.center(), Grid().viewport()->mapToGlobal(r.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Grid().viewport(), &Press);
    QMouseEvent Release(QEvent::MouseButtonRelease, r.center(), Grid().viewport()->mapToGlobal(r.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid().viewport(), &Release);
    EXPECT_EQ(Grid().Selected(), nRow);
    // The day stays on Wednesday, since the clicked column is not a day; only the row and the
    // client panel follow the click.
    EXPECT_EQ(Grid().SelectedCol(), kWed);
    EXPECT_EQ(m_Main->m_nDateOfMonday, kMon);
    EXPECT_EQ(F.EdUrClient->text().toStdString(), Grid().Cell(ColUrClient, nRow));
  }
}

TEST_F(TimeRegFrmTest, AfterASortTheTypedValueGoesToTheRowsTrajectory) {
  AddClient(111222333, "Anna Bakker", "Bakker, Anna");
  const int32_t nAnna = AddTrajectory({.nBsn = 111222333, .nTwsNr = 7});
  AddActivePeriod(nAnna);
  LinkTariff(nAnna, m_nContract);
  TTimeRegFrm& F = Open();
  ASSERT_EQ(Grid().Cell(ColUrClient, 0), "Anna Bakker");
  Grid().SortByCol(ColUrClient);
  Grid().SortByCol(ColUrClient);  // descending: Jan first
  ASSERT_EQ(Grid().Cell(ColUrClient, 0), "Jan de Vries");
  // Row 0 was Anna's when the week was loaded and is Jan's now. A store by the loaded position
  // would put the hours under her trajectory, which the count of 0 rules out.
  Type(F, kWed, 0, "2");
  EXPECT_EQ(Stored(kMon + 2), 2);
  EXPECT_EQ(m_Dm->DbGetIntDef(FormatUS("SELECT COUNT(*) FROM UREN WHERE FPROD = %d", nAnna), -1), 0);
  EXPECT_EQ(Grid().Cell(ColUrDone, 0), "2:00");
  // The total has to follow the sorted row as well, so Anna's stays empty.
  EXPECT_EQ(Grid().Cell(ColUrDone, 1), "");
}

TEST_F(TimeRegFrmTest, ButtonsAndCalendarChooseTheWeek) {
  TTimeRegFrm& F = Open();
  F.SelectCell(kWed, 0);
  F.BtUrNextWeek->click();
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon + 7);
  // A week button keeps the chosen weekday, unlike the arrow keys at the edge of the week.
  EXPECT_EQ(Grid().SelectedCol(), kWed);
  F.BtUrPrevWeek->click();
  F.BtUrPrevWeek->click();
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon - 7);
  EXPECT_EQ(Grid().SelectedCol(), kWed);

  F.BtUrWeekClick();
  EXPECT_TRUE(m_Main->Calendar->isVisible());
  // The calendar opens on the selected day: Monday 4 March plus two days is the 6th.
  EXPECT_EQ(F.CalendarView->selectedDate(), QDate(2024, 3, 6));
  F.CalendarView->setSelectedDate(QDate(2024, 4, 5));  // a Friday
  F.CalendarDayClick();
  EXPECT_FALSE(m_Main->Calendar->isVisible());
  // The choice is split into a week and a column: 5 April belongs to Monday 1 April, four columns
  // further.
  EXPECT_EQ(m_Main->m_nDateOfMonday, EncodeDate(2024, 4, 1));
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 4);
  // A day of the shown week only moves the selection.
  F.BtUrWeekClick();
  F.CalendarView->setSelectedDate(QDate(2024, 4, 2));
  F.CalendarDayClick();
  EXPECT_EQ(m_Main->m_nDateOfMonday, EncodeDate(2024, 4, 1));
  EXPECT_EQ(Grid().SelectedCol(), ColUrMa + 1);
  // The focus leaving the calendar closes it without choosing.
  F.BtUrWeekClick();
  ASSERT_TRUE(m_Main->Calendar->isVisible());
  // The signal is emitted by hand, so the result does not depend on how the platform moves the
  // focus.
  emit qApp->focusChanged(F.CalendarView, F.BtUrNextWeek);
  EXPECT_FALSE(m_Main->Calendar->isVisible());
  EXPECT_EQ(m_Main->m_nDateOfMonday, EncodeDate(2024, 4, 1));
}

// A week step and a load show their steps in the status line while the tab takes no input; a
// click given meanwhile is dropped instead of running on the week being replaced, and the status
// line then shows what it showed before.
TEST_F(TimeRegFrmTest, WhileTheWeekLoadsItShowsProgressAndAClickMeanwhileIsDropped) {
  AddHours(m_nProd, m_nDc, 1.5, 1, kMon + 8);  // Tuesday of the next week
  TTimeRegFrm& F = Open();
  // What one pass of the event loop found: status text, progress and whether the tab took input.
  struct TSeen {
    std::string sStatus;
    int nBar = 0;
    bool bTabEnabled = true;
  };
  std::vector<TSeen> Seen;
  // Runs at every pass of the event loop, the passes of the load's steps included.
  QTimer Watch;
  // An interval of 0 fires whenever the event loop runs, which shows the state in between the
  // steps of a load.
  Watch.setInterval(0);
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    Seen.push_back({m_Main->LbStatus->text().toStdString(), static_cast<int>(m_Main->Progress()),
                    m_Main->TabUren->isEnabled()});
  });
  // The first pass steps to the next week and the second reloads that same week, so both end on
  // the Tuesday with 1:30.
  for (const bool bStep : {true, false}) {
    SCOPED_TRACE(bStep ? "week step" : "load");
    // A text of the test's own, which must come back once the load is done.
    m_Main->LbStatus->setText(QStringLiteral("Vorige melding"));
    const int32_t nMonday = m_Main->m_nDateOfMonday;
    Seen.clear();
    Watch.start();
    const QPointF At = QRectF(F.BtUrNextWeek->rect()).center();
    // Posted, not sent: the click waits in the queue until the load lets events through, when the
    // tab is disabled. The queue owns posted events, hence the new.
    for (const QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          F.BtUrNextWeek, new QMouseEvent(T, At, F.BtUrNextWeek->mapToGlobal(At), Qt::LeftButton,
                                          T == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                          Qt::NoModifier));
    if (bStep) F.BtUrNextWeekClick(true);
    else F.LoadUrenGridFromDB();
    // Stopped before the last events run, so that no sample is taken after the load.
    Watch.stop();
    QApplication::processEvents();
    // One week further for the step and none for the load; had the posted click counted, it would
    // be a week more.
    EXPECT_EQ(m_Main->m_nDateOfMonday, bStep ? nMonday + 7 : nMonday);
    // At least two samples are needed for the comparison of the progress to say anything.
    ASSERT_GE(Seen.size(), 2u);
    for (size_t i = 0; i < Seen.size(); ++i) {
      EXPECT_EQ(Seen[i].sStatus, "Uren laden...") << i;
      EXPECT_FALSE(Seen[i].bTabEnabled) << i;
      if (i > 0) {
        EXPECT_LE(Seen[i - 1].nBar, Seen[i].nBar) << i;
      }
    }
    EXPECT_TRUE(m_Main->TabUren->isEnabled());
    EXPECT_EQ(m_Main->LbStatus->text().toStdString(), "Vorige melding");
    EXPECT_EQ(Grid().Cell(ColUrMa + 1, 0), "1:30");
  }
}

TEST_F(TimeRegFrmTest, ACellStillBeingEditedIsStoredWhenTheWeekChanges) {
  TTimeRegFrm& F = Open();
  // Leaves the editor open with 1,5 in it; a comma works as the decimal sign too.
  Type(F, kWed, 0, "1,5", false);
  ASSERT_TRUE(Grid().EditorOpen());
  // click() does not move the focus, so the value can be stored only because the week change
  // itself closes the editor first.
  F.BtUrNextWeek->click();
  EXPECT_FALSE(Grid().EditorOpen());
  // Stored under the Wednesday it was typed for, not the one now on screen.
  EXPECT_EQ(Stored(kMon + 2), 1.5);
  EXPECT_EQ(m_Main->m_nDateOfMonday, kMon + 7);
  EXPECT_EQ(Grid().Cell(kWed, 0), "");
}

TEST_F(TimeRegFrmTest, RemarksFollowTheClaimPeriodAndSaveWhenChanged) {
  const int32_t nMar = m_Dm->PeriodID_ofDate(true, kMon);
  const int32_t nApr = m_Dm->PeriodID_ofDate(true, EncodeDate(2024, 4, 1));
  // A remark for the March period only, so that April has to start with an empty memo.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_PERIOD_REMARKS (FPROD, FPERIOD_ID, FREMARKS) VALUES (%d, %d, 'maart')",
                           m_nProd, nMar));
  TTimeRegFrm& F = Open();
  EXPECT_EQ(F.MemoUrRemarks->toPlainText(), "maart");
  // Another day of the same claim period keeps the memo as it is.
  F.MemoUrRemarks->setFocus();
  F.MemoUrRemarks->setPlainText("maart, bijgewerkt");
  // Reloading the memo here would lose the unsaved text, as the database still holds the old
  // remark.
  F.SelectCell(kWed, 0);
  EXPECT_EQ(F.MemoUrRemarks->toPlainText(), "maart, bijgewerkt");
  // Leaving the memo for the grid saves it.
  Grid().setFocus();
  EXPECT_EQ(LoadUrRemarks(*m_Dm, m_nProd, nMar), "maart, bijgewerkt");
  // Monday 1 April is in the next claim period.
  F.SetUrenWeek(EncodeDate(2024, 4, 1), true);
  // The tag holds the period whose remark the memo shows, and it moves along with the selected
  // date.
  EXPECT_EQ(F.m_nMemoTag, nApr);
  EXPECT_EQ(F.MemoUrRemarks->toPlainText(), "");
  // Leaving an unchanged memo writes nothing: March's row is still the only one.
  F.MemoUrRemarksExit();
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS"), 1);
}

TEST_F(TimeRegFrmTest, WithoutTheWriteRightTheWindowRefusesImportsSilentlyAndTellsTheUser) {
  AddHours(m_nProd, m_nDc, 1, 1, kMon);
  TTimeRegFrm& F = Open();
  // The right is taken away after the window is open, so the check has to be made at the change.
  m_Data->SetAllowWrite(false);
  const std::string sRefusal =
      "Voor het wijzigen van de tijdregistratie heeft u rechten nodig om de administratie te bewerken.\r\rHiervoor "
      "moet u inloggen als een gebruiker die deze rechten heeft.";
  // As the imports store: no dialog, the reason comes back.
  double rOld = 0;
  std::string sError;
  // The false asks for silence: the refusal comes back in sError with no dialog, and rOld still
  // reports the stored hour.
  EXPECT_EQ(m_Main->SetUrenChk(kMon, m_nProd, m_nDebtor, m_nBsn, 0, 4, 3, false, rOld, sError), chgNotAllowed);
  EXPECT_EQ(sError, sRefusal);
  EXPECT_EQ(rOld, 1);
  EXPECT_EQ(CountShown(sRefusal), 0);
  // Typed into the grid the window tells the user, and the cell shows the stored value.
  Type(F, ColUrMa, 0, "3");
  // The same refusal through the grid is shown to the user exactly once.
  EXPECT_EQ(CountShown(sRefusal), 1);
  EXPECT_EQ(Grid().Cell(ColUrMa, 0), "1:00");
  EXPECT_EQ(Stored(kMon), 1);
}

// The hour imports store through the window and the Inbox run reloads the week; the one
// import that stores is the Central Station's, the Mextra or the Zorroo one.
class THoursImportFake : public IInboxWorkbookImports {
 public:
  // The values 0, 1 and 2 also serve the test below as day offsets.
  enum TWhich { Cs, Mextra, Zorroo };
  void ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) override {
    // The other two imports do nothing, so a reload can be traced to the one that stored.
    if (Which != Cs) return;
    bWorkbookImported = true;
    Store(bHoursChanged);
  }
  void MextraImport(bool& bHoursChanged) override {
    if (Which == Mextra) Store(bHoursChanged);
  }
  void ZorroImport(bool& bHoursChanged) override {
    if (Which == Zorroo) Store(bHoursChanged);
  }
  void Store(bool& bHoursChanged) {
    double rOld = 0;
    std::string sError;
    // Goes through the global FrmMain, so a window must be open before an import runs.
    const TTriStateChange Res = FrmMain->SetUrenChk(nDate, nProd, 363, 123456782, 0, 4, 6, false, rOld, sError);
    EXPECT_EQ(Res, chgAllowed) << sError;
    // Raised only after a change that was accepted, and never lowered, as the flag is shared with
    // the caller.
    if (Res == chgAllowed) bHoursChanged = true;
  }
  TWhich Which = Cs;
  int32_t nProd = 0, nDate = 0;
};

TEST_F(TimeRegFrmTest, AnInboxRunWithImportedHoursReloadsTheWeek) {
  Open();
  // Set before InboxDir() is asked for and created, so the run works in the temporary directory.
  m_Dm->m_sDataDir = m_TempDir.Path().string();
  std::filesystem::create_directories(m_Dm->InboxDir());
  TShellVecozoHost VecozoHost(*m_Dm, m_Dialogs, m_Dm->InboxDir());
  TVecozoClient Vecozo(VecozoHost, nullptr, TVecozoServiceConfig{});
  TRecordingMessageSender Sender;
  TShellInboxHost Inbox(*m_Dm, Vecozo, Sender, m_Dialogs, {});
  THoursImportFake Imports;
  Imports.nProd = m_nProd;
  m_Dm->SetInboxHost(&Inbox, &Imports);
  for (const auto Which : {THoursImportFake::Cs, THoursImportFake::Mextra, THoursImportFake::Zorroo}) {
    SCOPED_TRACE(Which);
    Imports.Which = Which;
    // The days follow the enum: Cs stores on Wednesday, Mextra on Thursday and Zorroo on Friday.
    Imports.nDate = kMon + 2 + Which;
    const int nCol = ColUrMa + 2 + Which;
    // Empty before the run, so the 6:00 afterwards can come only from the reload.
    EXPECT_EQ(Grid().Cell(nCol, 0), "");
    m_Dm->ImportAllFiles();
    EXPECT_EQ(Stored(Imports.nDate), 6);
    EXPECT_EQ(Grid().Cell(nCol, 0), "6:00");
  }
  // Unhooks the two local objects before they go out of scope, so the data module keeps no
  // dangling pointers.
  m_Dm->SetInboxHost(nullptr);
  // Three imports of 6 hours each add up to 18:00.
  EXPECT_EQ(Grid().Cell(ColUrDone, 0), "18:00");
}

}  // namespace
