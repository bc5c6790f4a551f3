/*
 * Runs the program's modal dialogs, keeps clicks and keys away from running jobs and catches
 * uncaught errors. A message passes from ZqMessageBox through ZqMakeMessageBox to ZqExecModal,
 * which prepares the box and hands it to an installed runner or to Qt. The job functions share a
 * pump counter and a list of postponed calls, which a later waiting event loop works off. Errors
 * from event handlers, queued calls and ZqGuarded meet in ZqHandleException, which by default ends
 * in a message box again.
 */
#include "platform/ui/ZqQtServices.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QScreen>
#include <QScrollArea>
#include <QSpacerItem>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWheelEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/base/ZqError.h"

namespace {

// An empty function means no runner is installed, and ZqExecModal then uses QDialog::exec. Being a
// local static, it exists from its first use, whatever the order in which globals start.
TZqModalRunner& Runner() {
  static TZqModalRunner r;
  return r;
}

TZqAppExceptionHandler& Handler() {
  static TZqAppExceptionHandler h;
  return h;
}

bool IsWheelValueBox(const QObject* p) {
  return qobject_cast<const QComboBox*>(p) != nullptr || qobject_cast<const QAbstractSpinBox*>(p) != nullptr;
}

// Returns the nearest scroll area above p, item views included; the caller tells a real form apart
// by casting to QScrollArea. The search tests the window itself and then stops, so a dialog never
// scrolls its parent window.
QAbstractScrollArea* ScrollingFormOf(const QWidget* p) {
  for (QWidget* a = p->parentWidget(); a != nullptr; a = a->isWindow() ? nullptr : a->parentWidget())
    if (auto* pArea = qobject_cast<QAbstractScrollArea*>(a)) return pArea;
  return nullptr;
}

// Application-wide filter that looks at wheel and polish events of value boxes only. Polish comes
// before a box is first shown, which makes it the place to correct the focus policy once per box.
class TZqWheelGuard : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    const QEvent::Type Type = pEvent->type();
    if ((Type != QEvent::Wheel && Type != QEvent::Polish) || !IsWheelValueBox(pWatched)) return false;
    auto* pBox = static_cast<QWidget*>(pWatched);
    if (Type == QEvent::Polish) {
      // A wheel over the box would first give it the focus and then turn it.
      if (pBox->focusPolicy() == Qt::WheelFocus) pBox->setFocusPolicy(Qt::StrongFocus);
      // Only looked at, not consumed: the box must still get its own polish event.
      return false;
    }
    // In a form that scrolls the wheel scrolls the form, over a box the user just chose too: the
    // pointer rests on it while the user scrolls on. Elsewhere only a box the user picked turns.
    QAbstractScrollArea* pForm = ScrollingFormOf(pBox);
    // The focused box turns when its nearest scroll area is missing or is no QScrollArea, such as
    // a grid holding the box as cell editor.
    if (pBox->hasFocus() && qobject_cast<QScrollArea*>(pForm) == nullptr) return false;
    // No focus and nothing to scroll: the wheel is swallowed, so the value stays as it is.
    if (pForm == nullptr) return true;
    const auto* pWheel = static_cast<const QWheelEvent*>(pEvent);
    // The event is rebuilt because its local position refers to the box; the viewport needs the
    // same global point in its own coordinates. Everything else is passed on unchanged.
    QWheelEvent Scroll(pForm->viewport()->mapFromGlobal(pWheel->globalPosition()), pWheel->globalPosition(),
                       pWheel->pixelDelta(), pWheel->angleDelta(), pWheel->buttons(), pWheel->modifiers(),
                       pWheel->phase(), pWheel->inverted(), pWheel->source(), pWheel->pointingDevice());
    QCoreApplication::sendEvent(pForm->viewport(), &Scroll);
    return true;
  }
};

}  // namespace

void ZqInstallWheelGuard(QCoreApplication& App) {
  // The object name marks the guard as installed; a second call finds it among the application's
  // direct children and leaves.
  const QString sName = QStringLiteral("ZqWheelGuard");
  if (App.findChild<QObject*>(sName, Qt::FindDirectChildrenOnly) != nullptr) return;
  auto* pGuard = new TZqWheelGuard(&App);
  pGuard->setObjectName(sName);
  App.installEventFilter(pGuard);
}

// The length is passed along, so a text with a zero byte inside is not cut off there.
QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// Hands back the old runner, so that a caller can put it back when done.
TZqModalRunner SetModalRunner(TZqModalRunner NewRunner) {
  TZqModalRunner Old = std::move(Runner());
  Runner() = std::move(NewRunner);
  return Old;
}

// Asks each button box for every button in the table; button() gives null for those it lacks. The
// "&" letters differ within a group that appears together: J, N, A and E for Yes, No, Yes to all
// and No to all.
void ZqDutchButtons(QWidget& Dlg) {
  static const std::pair<QDialogButtonBox::StandardButton, const char*> TEXTS[] = {
      {QDialogButtonBox::Ok, "OK"},
      {QDialogButtonBox::Cancel, "Annuleren"},
      {QDialogButtonBox::Yes, "&Ja"},
      {QDialogButtonBox::No, "&Nee"},
      {QDialogButtonBox::YesToAll, "Ja op &alles"},
      {QDialogButtonBox::NoToAll, "N&ee op alles"},
      {QDialogButtonBox::Save, "Op&slaan"},
      {QDialogButtonBox::SaveAll, "Alles opslaan"},
      {QDialogButtonBox::Discard, "&Niet opslaan"},
      {QDialogButtonBox::Open, "&Openen"},
      {QDialogButtonBox::Close, "&Sluiten"},
      {QDialogButtonBox::Apply, "&Toepassen"},
      {QDialogButtonBox::Reset, "&Herstellen"},
      {QDialogButtonBox::RestoreDefaults, "Standaardwaarden"},
      {QDialogButtonBox::Help, "&Help"},
      {QDialogButtonBox::Abort, "&Afbreken"},
      {QDialogButtonBox::Retry, "&Opnieuw"},
      {QDialogButtonBox::Ignore, "&Negeren"},
  };
  // A message box keeps its buttons in a button box of its own.
  for (QDialogButtonBox* pBox : Dlg.findChildren<QDialogButtonBox*>())
    for (const auto& [Button, sText] : TEXTS)
      if (QPushButton* p = pBox->button(Button)) p->setText(QString::fromUtf8(sText));
}

int ZqTitleWidth(const QWidget& Dlg) {
  QString s = Dlg.windowTitle();
  const QString sApp = QGuiApplication::applicationDisplayName();
  if (!sApp.isEmpty() && !s.contains(sApp)) s += QStringLiteral(" \u2014 ") + sApp;
  QFont Font = Dlg.font();
  Font.setBold(true);  // as most title bars write it
  // The title bar's icon and buttons come beside the text.
  return QFontMetrics(Font).horizontalAdvance(s) + 140;
}

void ZqFitTitle(QDialog& Dlg) {
  int nNeed = ZqTitleWidth(Dlg);
  // On a screen with 1920 available pixels the title asks for 1880 at most; a longer one may be
  // cut off.
  if (const QScreen* pScreen = Dlg.screen()) nNeed = std::min(nNeed, pScreen->availableGeometry().width() - 40);
  if (auto* pBox = qobject_cast<QMessageBox*>(&Dlg)) {
    // A message box sizes itself to its layout when shown.
    if (auto* pGrid = qobject_cast<QGridLayout*>(pBox->layout()))
      pGrid->addItem(new QSpacerItem(nNeed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), pGrid->rowCount(), 0, 1,
                     std::max(1, pGrid->columnCount()));
    return;
  }
  // A dialog not laid out yet has a child's first size; the minimum set here replaces its
  // layout's, so it must not be less than what its fields and labels need.
  nNeed = std::max(nNeed, Dlg.minimumSizeHint().width());
  if (Dlg.width() >= nNeed) return;
  // Equal limits mean a fixed width, which has to stay fixed: 300 with a need of 420 becomes fixed
  // at 420. Other dialogs can still be widened by the user.
  if (Dlg.minimumWidth() == Dlg.maximumWidth()) Dlg.setFixedWidth(nNeed);
  else Dlg.setMinimumWidth(nNeed);
  // The height only grows here, to what the layout asks for.
  Dlg.resize(std::max(nNeed, Dlg.sizeHint().width()), std::max(Dlg.height(), Dlg.sizeHint().height()));
}

// The button texts come first, because they change the minimum width that ZqFitTitle reads. An
// installed runner gets the dialog prepared in the same way as exec would.
int ZqExecModal(QDialog& Dlg) {
  ZqDutchButtons(Dlg);
  ZqFitTitle(Dlg);
  if (Runner()) return Runner()(Dlg);
  return Dlg.exec();
}

namespace {

// A counter and not a flag, since an event handler may pump again: on 0, 1, 2, 1, 0 the end of the
// inner pump does not end the job. ZqDiscardHeldInput counts itself here too.
int g_nJobPumps = 0;  // ZqProcessEventsNoInput calls running

std::vector<std::function<void()>>& OutsideJobCalls() {
  static std::vector<std::function<void()>> v;
  return v;
}

// A job's pump never waits for input; a loop that does is outside every job.
void RunOutsideJobCallsWhenALoopWaits() {
  // One connection serves all later calls. Without a dispatcher or application the flag stays
  // false, so the next postponed call tries again.
  static bool bConnected = false;
  QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
  if (bConnected || pDispatcher == nullptr || QCoreApplication::instance() == nullptr) return;
  bConnected = true;
  QObject::connect(pDispatcher, &QAbstractEventDispatcher::aboutToBlock, QCoreApplication::instance(), [] {
    if (g_nJobPumps > 0 || OutsideJobCalls().empty()) return;
    // The list is emptied before anything runs, so a call postponed meanwhile goes into a fresh
    // list. Queueing lets each function start from the event loop, in the order given, and not
    // inside the dispatcher's signal.
    for (std::function<void()>& Fn : std::exchange(OutsideJobCalls(), {}))
      QMetaObject::invokeMethod(QCoreApplication::instance(), [Fn = std::move(Fn)] { ZqGuarded(Fn); },
                                Qt::QueuedConnection);
  });
}

}  // namespace

void ZqProcessEventsNoInput() {
  // The destructor counts down even when an exception leaves processEvents; otherwise every later
  // ZqRunOutsideJob would postpone its call.
  struct TDepth {
    TDepth() { ++g_nJobPumps; }
    ~TDepth() { --g_nJobPumps; }
  } Depth;
  // Excluded input is not lost: it stays queued until events are processed without this flag.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {

// Consumes presses, releases, wheel and touch for any receiver; paints, timers and mouse moves
// pass. ShortcutOverride belongs to the keys, as Qt sends it ahead of a key press.
class TInputSwallower final : public QObject {
 protected:
  bool eventFilter(QObject* pObj, QEvent* pEvent) override {
    switch (pEvent->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchEnd: return true;
      default: return QObject::eventFilter(pObj, pEvent);
    }
  }
};

}  // namespace

void ZqDiscardHeldInput() {
  if (QCoreApplication::instance() == nullptr) return;
  TInputSwallower Swallower;
  QCoreApplication::instance()->installEventFilter(&Swallower);
  // Counts as a job's pump, so a dialog requested through ZqRunOutsideJob cannot open while the
  // filter is eating all input.
  struct TDepth {
    TDepth() { ++g_nJobPumps; }
    ~TDepth() { --g_nJobPumps; }
  } Depth;
  // With no exclusion the held input is delivered now and ends in the swallower.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::instance()->removeEventFilter(&Swallower);
}

void ZqRunOutsideJob(std::function<void()> Fn) {
  // Run directly, Fn's exceptions reach the caller; a postponed Fn runs under ZqGuarded instead.
  if (g_nJobPumps == 0) {
    Fn();
    return;
  }
  OutsideJobCalls().push_back(std::move(Fn));
  RunOutsideJobCallsWhenALoopWaits();
}

QString ZqDialogTitle(TZqDlgKind Kind) {
  switch (Kind) {
    case dkWarning: return QStringLiteral("Waarschuwing");
    case dkInformation: return QStringLiteral("Informatie");
    case dkConfirmation: return QStringLiteral("Bevestiging");
    case dkError: break;
  }
  // Errors get here through the break, and so would a value outside the enum.
  return QStringLiteral("Fout");
}

QString ZqDialogText(const std::string& s) {
  QString q = ToQ(s);
  q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return q;
}

void ZqShowCancelWarning(QWidget* pParent, const std::string& sText) {
  ZqMessageBox(pParent, dkWarning, sText, QMessageBox::Cancel, QMessageBox::Cancel);
}

namespace {
QMessageBox::Icon IconOfKind(TZqDlgKind Kind) {
  switch (Kind) {
    case dkWarning: return QMessageBox::Warning;
    case dkInformation: return QMessageBox::Information;
    case dkConfirmation: return QMessageBox::Question;
    case dkError: break;
  }
  return QMessageBox::Critical;
}
}  // namespace

std::unique_ptr<QMessageBox> ZqMakeMessageBox(QWidget* pParent, TZqDlgKind Kind, const std::string& sText,
                                              QMessageBox::StandardButtons Buttons,
                                              QMessageBox::StandardButton Default, const TZqBoxLook& Look) {
  // A question that defaults to Cancel risks something: it carries the warning's icon, whatever
  // its kind's title.
  const bool bRisky = Default == QMessageBox::Cancel && Buttons != QMessageBox::Cancel;
  auto pBox = std::make_unique<QMessageBox>(Look.Icon.value_or(bRisky ? QMessageBox::Warning : IconOfKind(Kind)),
                                            Look.sTitle.isEmpty() ? ZqDialogTitle(Kind) : Look.sTitle,
                                            ZqDialogText(sText), Buttons, pParent);
  pBox->setDefaultButton(Default);
  return pBox;
}

int ZqMessageBox(QWidget* pParent, TZqDlgKind Kind, const std::string& sText, QMessageBox::StandardButtons Buttons,
                 QMessageBox::StandardButton Default, const TZqBoxLook& Look) {
  // The temporary box lives until the whole expression ends, so it outlasts the modal run.
  return ZqExecModal(*ZqMakeMessageBox(pParent, Kind, sText, Buttons, Default, Look));
}

bool ZqAskOkCancel(QWidget* pParent, TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault,
                   const TZqBoxLook& Look) {
  // Works on a copy, and an icon set by the caller wins. With Cancel as default no icon is filled
  // in, which leaves ZqMakeMessageBox to choose the warning.
  TZqBoxLook AsQuestion = Look;
  if (!AsQuestion.Icon && bOkIsDefault && (Kind == dkInformation || Kind == dkConfirmation))
    AsQuestion.Icon = QMessageBox::Question;
  return ZqMessageBox(pParent, Kind, sText, QMessageBox::Ok | QMessageBox::Cancel,
                      bOkIsDefault ? QMessageBox::Ok : QMessageBox::Cancel, AsQuestion) == QMessageBox::Ok;
}

void TQtDialogs::ShowMessage(TZqDlgKind Kind, const std::string& sMsg) {
  // Before its window shows (the welcome at the start) a box would be placed over where that
  // window is not yet: it then stands in the middle of the screen.
  QWidget* pParent = m_pOwner != nullptr && m_pOwner->window()->isVisible() ? m_pOwner : nullptr;
  ZqMessageBox(pParent, Kind, sMsg, QMessageBox::Ok, QMessageBox::Ok);
}

bool TQtModifierKeys::IsCtrlDown() const {
  // Asks for the state of the keys at this moment; keyboardModifiers() would give the state as of
  // the last event received.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}
bool TQtModifierKeys::IsAltDown() const {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

// The application object is the context, so Fn runs in its thread. The call is queued even from
// that thread, so Fn never runs inside Post. Without an application Fn is dropped.
void TQtMainThreadQueue::Post(std::function<void()> Fn) {
  QCoreApplication* pApp = QCoreApplication::instance();
  if (pApp == nullptr) return;
  QMetaObject::invokeMethod(pApp, [Fn = std::move(Fn)]() { ZqGuarded(Fn); }, Qt::QueuedConnection);
}

void ZqShowException(IZqDialogs& Dialogs, const std::exception& E) {
  int nHc = 0;
  // Other exceptions keep help context 0.
  if (const auto* pZq = dynamic_cast<const EZqError*>(&E)) nHc = pZq->HelpContext();
  Dialogs.ShowMessage(DialogKindForHelpContext(nHc), E.what());
}

TZqAppExceptionHandler ZqSetAppExceptionHandler(TZqAppExceptionHandler NewHandler) {
  TZqAppExceptionHandler Old = std::move(Handler());
  Handler() = std::move(NewHandler);
  return Old;
}

// An installed handler replaces the message box altogether. The fallback has no owner, so it works
// without any window.
void ZqHandleException(const std::exception& E) {
  if (Handler()) {
    Handler()(E);
    return;
  }
  TQtDialogs Dlg;
  ZqShowException(Dlg, E);
}

// Something thrown that is no std::exception carries no text to show, so a general message stands
// in for it.
void ZqGuarded(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    ZqHandleException(E);
  } catch (...) {
    ZqHandleException(std::runtime_error("Onbekende fout"));
  }
}

// Qt does not support exceptions passing through its event loop, so they stop here, around each
// single delivery. The event then counts as not handled.
bool TZqApplication::notify(QObject* pReceiver, QEvent* pEvent) {
  try {
    return QApplication::notify(pReceiver, pEvent);
  } catch (const std::exception& E) {
    ZqHandleException(E);
  } catch (...) {
    ZqHandleException(std::runtime_error("Onbekende fout"));
  }
  return false;
}

bool ZqLoadQtDutchTranslations(QCoreApplication& App) {
  // The application as parent keeps the translator alive, since installTranslator does not take
  // ownership. One that fails to load is deleted at once.
  auto* pTranslator = new QTranslator(&App);
  if (!pTranslator->load(QStringLiteral("qtbase_nl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete pTranslator;
    return false;
  }
  QCoreApplication::installTranslator(pTranslator);
  return true;
}
