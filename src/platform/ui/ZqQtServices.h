#pragma once
// Qt implementations of what the core reaches through interfaces: the message dialog,
// the modifier keys, the main-thread queue, the event pump without user input, and
// the one application-wide handler of uncaught errors.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/ZqNotice.h"
#include "platform/os/ZqOsProcess.h"

QString ToQ(const std::string& s);
std::string FromQ(const QString& s);

// Every modal dialog of the program runs through here. Tests install a runner that
// fills in the dialog and answers without showing it, so nothing ever blocks.
using TZqModalRunner = std::function<int(QDialog&)>;
// Returns the previous runner; an empty runner restores QDialog::exec.
TZqModalRunner SetModalRunner(TZqModalRunner Runner);
int ZqExecModal(QDialog& Dlg);
// Window managers write a title with the program's name after it: a dialog is made wide enough
// for both (ZqExecModal does this too). ZqTitleWidth is the width that takes.
int ZqTitleWidth(const QWidget& Dlg);
void ZqFitTitle(QDialog& Dlg);
// Gives the standard buttons of the dialog (its button boxes, a message box's buttons) their
// Dutch texts, whatever the system's language; ZqExecModal does this before it runs a dialog.
void ZqDutchButtons(QWidget& Dlg);

// The title of a notice kind's dialog ("Waarschuwing", "Informatie", "Bevestiging", "Fout")
// and a message text for a dialog, "\r" breaking lines.
QString ZqDialogTitle(TZqDlgKind Kind);
QString ZqDialogText(const std::string& s);
// A warning that leaves nothing to confirm: its one button is Cancel.
void ZqShowCancelWarning(QWidget* pParent, const std::string& sText);
// Where a box differs from its kind's look: a title or icon of its own. A box without a parent
// stands in the middle of the screen.
struct TZqBoxLook {
  QString sTitle;                      // empty: the kind's title
  std::optional<QMessageBox::Icon> Icon;  // none: the kind's icon
};
// The one message box: titled and marked by its kind (Information, Question, Warning,
// Critical) unless Look says otherwise, a question defaulting to Cancel with the warning's icon,
// run through ZqExecModal; the button pressed.
// Default NoButton leaves the choice of default to Qt.
int ZqMessageBox(QWidget* pParent, TZqDlgKind Kind, const std::string& sText, QMessageBox::StandardButtons Buttons,
                 QMessageBox::StandardButton Default, const TZqBoxLook& Look = {});
// The same box unrun, for a caller that runs its boxes through a seam of its own.
std::unique_ptr<QMessageBox> ZqMakeMessageBox(QWidget* pParent, TZqDlgKind Kind, const std::string& sText,
                                              QMessageBox::StandardButtons Buttons,
                                              QMessageBox::StandardButton Default, const TZqBoxLook& Look = {});
// The one question box with OK and Cancel, titled by its kind, a question mark for information
// and confirmation with OK as default; True for OK.
bool ZqAskOkCancel(QWidget* pParent, TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault,
                   const TZqBoxLook& Look = {});

// A combo box or number box (date boxes included) takes the mouse wheel only while it has the
// focus, on every screen: scrolling past one changes nothing, and in a scrolling form the form scrolls.
// Installed once on the application; calling it again changes nothing.
void ZqInstallWheelGuard(QCoreApplication& App);

// Lets pending events run while work goes on; clicks and keys wait, so no second job
// can start inside an open transaction.
void ZqProcessEventsNoInput();
// Drops the clicks and keys given while a job held them back (ZqProcessEventsNoInput): they
// were aimed at a screen the job has since replaced. Other pending events run.
void ZqDiscardHeldInput();
// Runs Fn now, or, when it is reached from a job's ZqProcessEventsNoInput, once an event loop
// waits for input again: a dialog it opens never runs inside the job, where the clicks the job
// held back would land on that dialog instead of their screen.
void ZqRunOutsideJob(std::function<void()> Fn);

// The busy cursor while it lives: the user waits for work that takes a moment.
class TZqBusyCursor {
 public:
  TZqBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TZqBusyCursor() { QApplication::restoreOverrideCursor(); }
  TZqBusyCursor(const TZqBusyCursor&) = delete;
  TZqBusyCursor& operator=(const TZqBusyCursor&) = delete;
};

// The message box of a notice kind with the single button OK; "\r" breaks lines.
class TQtDialogs : public IZqDialogs {
 public:
  explicit TQtDialogs(QWidget* pOwner = nullptr) : m_pOwner(pOwner) {}
  void SetOwner(QWidget* pOwner) { m_pOwner = pOwner; }
  void ShowMessage(TZqDlgKind Kind, const std::string& sMsg) override;

 private:
  QWidget* m_pOwner;
};

class TQtModifierKeys : public IZqModifierKeys {
 public:
  bool IsCtrlDown() const override;
  bool IsAltDown() const override;
};

// Posts onto the Qt event loop of the main thread; safe from any thread.
class TQtMainThreadQueue : public IZqMainThreadQueue {
 public:
  void Post(std::function<void()> Fn) override;
};

// Shows an error as the dialog of its help context (other exceptions as errors).
void ZqShowException(IZqDialogs& Dialogs, const std::exception& E);

// Runs Fn; an escaping exception goes to the installed handler (ZqSetAppExceptionHandler)
// and never crosses the event loop.
void ZqGuarded(const std::function<void()>& Fn);
using TZqAppExceptionHandler = std::function<void(const std::exception&)>;
TZqAppExceptionHandler ZqSetAppExceptionHandler(TZqAppExceptionHandler Handler);
void ZqHandleException(const std::exception& E);

// The application: every event handler runs inside the application-wide handler.
// Qt's own texts (edit menus, file and folder dialogs) in Dutch, from the translations the
// system's Qt ships (qt6-translations-l10n); false when they are not installed. The
// translator stays installed on the application until it is destroyed.
bool ZqLoadQtDutchTranslations(QCoreApplication& App);

class TZqApplication : public QApplication {
 public:
  TZqApplication(int& argc, char** argv) : QApplication(argc, argv) { ZqInstallWheelGuard(*this); }
  bool notify(QObject* pReceiver, QEvent* pEvent) override;
};
