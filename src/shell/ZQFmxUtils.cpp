#include "shell/ZQFmxUtils.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QLabel>
#include <QTimer>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>
#include <filesystem>
#include "platform/base/ZqError.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "components/ZqGridCore.h"
#include "platform/ui/ZqQtServices.h"

void CheckBoxSetSilent(QCheckBox* pChk, bool bChecked) {
  if (pChk == nullptr) return;
  const QSignalBlocker Block(pChk);
  pChk->setChecked(bChecked);
}

void ComboSetIndexSilent(QComboBox* pCb, int nIdx) {
  if (pCb == nullptr) return;
  const QSignalBlocker Block(pCb);
  pCb->setCurrentIndex(nIdx);
}

std::string ComboSelectedText(const QComboBox* pCb, const std::string& sDefault) {
  if (pCb == nullptr || pCb->currentIndex() < 0) return sDefault;
  return FromQ(pCb->currentText());
}

int32_t ComboSelectedTag(const QComboBox* pCb, int32_t nDefault) {
  if (pCb == nullptr || pCb->currentIndex() < 0) return nDefault;
  const QVariant v = pCb->currentData(ZQ_ROLE_TAG);
  return v.isValid() ? v.toInt() : nDefault;
}

std::string ComboSelectedTagString(const QComboBox* pCb) {
  if (pCb == nullptr || pCb->currentIndex() < 0) return {};
  return FromQ(pCb->currentData(ZQ_ROLE_TAGSTR).toString());
}

bool ComboSelectByTagString(QComboBox* pCb, const std::string& sTag) {
  if (pCb == nullptr) return false;
  const int n = pCb->findData(ToQ(sTag), ZQ_ROLE_TAGSTR, Qt::MatchExactly);
  if (n < 0) return false;
  pCb->setCurrentIndex(n);
  return true;
}

void UseProgramDecimalMark(QAbstractSpinBox* pBox) {
  QLocale L = GetProgramFormatSettings().DecimalSeparator == ',' ? QLocale(QLocale::Dutch, QLocale::Netherlands)
                                                                   : QLocale::c();
  L.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  pBox->setLocale(L);
}

TZqDecimalSpinBox::TZqDecimalSpinBox(QWidget* pParent) : QDoubleSpinBox(pParent) { UseProgramDecimalMark(this); }

QString TZqDecimalSpinBox::Normalized(QString s) const {
  const QChar cMark = locale().decimalPoint().at(0);
  s.replace(cMark == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(','), cMark);
  return s;
}

QValidator::State TZqDecimalSpinBox::validate(QString& sInput, int& nPos) const {
  QString s = Normalized(sInput);
  const QValidator::State State = QDoubleSpinBox::validate(s, nPos);
  if (State != QValidator::Invalid) sInput = s;
  return State;
}

double TZqDecimalSpinBox::valueFromText(const QString& sText) const {
  return QDoubleSpinBox::valueFromText(Normalized(sText));
}

namespace {

class TZqFitScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    const int nFrame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(nFrame + verticalScrollBar()->sizeHint().width(), nFrame);
  }
};

QScrollArea* SetUpScrollArea(QScrollArea* pArea, QWidget* pContent) {
  pArea->setObjectName(pContent->objectName() + QStringLiteral("Scroll"));
  pArea->setFrameShape(QFrame::NoFrame);
  pArea->setWidgetResizable(true);
  pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  pArea->setWidget(pContent);
  return pArea;
}

}  // namespace

QScrollArea* WrapInFitScrollArea(QWidget* pContent, QWidget* pParent) {
  return SetUpScrollArea(new TZqFitScrollArea(pParent), pContent);
}

QScrollArea* WrapInScrollArea(QWidget* pContent, QWidget* pParent) {
  return SetUpScrollArea(new QScrollArea(pParent), pContent);
}

void ShowShellOpenFailed(const std::string& sPathOrUrl, QWidget* pParent,
                         const std::function<void(const std::string& sFolder)>& OpenFolder) {
  bool bOfferFolder = false;
  const std::string sText = ShellOpenFailedText(sPathOrUrl, bOfferFolder);
  if (ZqMessageBox(pParent, dkWarning, sText, bOfferFolder ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                   bOfferFolder ? QMessageBox::Yes : QMessageBox::Ok) == QMessageBox::Yes &&
      OpenFolder)
    OpenFolder(std::filesystem::path(sPathOrUrl).parent_path().string());
}

void ShowShellOpenFailedOutsideJob(const std::string& sPathOrUrl, QWidget* pOwner) {
  ZqRunOutsideJob([sPathOrUrl, pGuard = QPointer<QWidget>(pOwner)] {
    ShowShellOpenFailed(sPathOrUrl, pGuard.data(), [](const std::string& sFolder) { ShellOpen(sFolder); });
  });
}

void ShowScreenFromTop(QWidget* pScreen, std::initializer_list<QWidget*> Fields) {
  for (QScrollArea* p : pScreen->findChildren<QScrollArea*>()) {
    p->verticalScrollBar()->setValue(0);
    p->horizontalScrollBar()->setValue(0);
  }
  for (QWidget* p : Fields)
    if (p != nullptr && p->isEnabled() && !p->isHidden() && p->focusPolicy() != Qt::NoFocus) {
      p->setFocus();
      return;
    }
}

namespace {

// Keeps a field wide enough for its hint and for the longest value its form allows, whatever
// font or style it gets later: a hint cut to "alleen c..." or a date shown as "1-01-2026"
// misleads.
class TFieldFormWidth : public QObject {
 public:
  TFieldFormWidth(QLineEdit* pEdit, QStringList Texts) : QObject(pEdit), m_pEdit(pEdit), m_Texts(std::move(Texts)) {
    pEdit->installEventFilter(this);
    Apply();
  }
  bool eventFilter(QObject* pObj, QEvent* pEvent) override {
    if (pObj == m_pEdit && (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange ||
                            pEvent->type() == QEvent::Polish))
      Apply();
    return false;
  }

 private:
  void Apply() {
    int nText = 0;
    for (const QString& s : m_Texts) nText = std::max(nText, m_pEdit->fontMetrics().horizontalAdvance(s));
    // QLineEdit draws its text inside the style's contents rect, its text margins and two pixels
    // each side, and keeps one pixel for the cursor.
    QStyleOptionFrame Opt;
    Opt.initFrom(m_pEdit);
    Opt.rect = QRect(0, 0, 400, 40);
    Opt.lineWidth = m_pEdit->hasFrame() ? m_pEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &Opt, m_pEdit) : 0;
    Opt.midLineWidth = 0;
    Opt.state |= QStyle::State_Sunken;
    const int nFrame = Opt.rect.width() - m_pEdit->style()->subElementRect(QStyle::SE_LineEditContents, &Opt, m_pEdit).width();
    const QMargins Tm = m_pEdit->textMargins();
    const int nBearing = std::max(0, -m_pEdit->fontMetrics().minRightBearing());
    const int nNeed = nText + 1 + nBearing + 2 * 2 + Tm.left() + Tm.right() + nFrame;
    if (m_pEdit->minimumWidth() < nNeed) m_pEdit->setMinimumWidth(nNeed);
  }

  QLineEdit* m_pEdit;
  QStringList m_Texts;
};

// The refusal of a key or a paste, shown above its field inside the window. A tip window of
// its own would lie over the next field and take the click meant for it, and the keys typed
// after that click would still go into the refused field; this one lets every click through.
class TRefusalTip : public QLabel {
 public:
  static void Show(QLineEdit* pEdit, const QString& sText) {
    QWidget* pWindow = pEdit->window();
    auto* pTip = pWindow->findChild<TRefusalTip*>(QString(), Qt::FindDirectChildrenOnly);
    if (pTip == nullptr) pTip = new TRefusalTip(pWindow);
    pTip->ShowFor(pEdit, sText);
  }

 private:
  explicit TRefusalTip(QWidget* pWindow) : QLabel(pWindow) {
    setObjectName(QStringLiteral("ZqRefusalTip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(2);
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(5000);
    connect(&m_Timer, &QTimer::timeout, this, [this] { Close(); });
  }
  void ShowFor(QLineEdit* pEdit, const QString& sText) {
    Close();
    m_pEdit = pEdit;
    pEdit->installEventFilter(this);
    m_Edited = connect(pEdit, &QLineEdit::textEdited, this, [this] { Close(); });
    setText(sText);
    adjustSize();
    // Above the field: below it lies the field the user goes to next.
    const QPoint At = pEdit->mapTo(parentWidget(), QPoint(0, 0));
    int nY = At.y() - height();
    if (nY < 0) nY = At.y() + pEdit->height();
    move(std::clamp(At.x(), 0, std::max(0, parentWidget()->width() - width())), nY);
    raise();
    show();
    m_Timer.start();
  }
  void Close() {
    m_Timer.stop();
    if (m_pEdit) {
      m_pEdit->removeEventFilter(this);
      disconnect(m_Edited);
    }
    m_pEdit = nullptr;
    hide();
  }
  bool eventFilter(QObject* pObj, QEvent* pEvent) override {
    if (pObj == m_pEdit) switch (pEvent->type()) {
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize: Close(); break;
        default: break;
      }
    return false;
  }

  QPointer<QWidget> m_pEdit;  // a QWidget: it may tell its end while it is no QLineEdit any more
  QMetaObject::Connection m_Edited;
  QTimer m_Timer;
};

// A click into a field of a fixed form selects its text, as Tab does: what is typed then
// replaces "00:00" instead of landing beside it.
class TSelectOnClick : public QObject {
 public:
  explicit TSelectOnClick(QLineEdit* pEdit) : QObject(pEdit) { pEdit->installEventFilter(this); }
  bool eventFilter(QObject* pObj, QEvent* pEvent) override {
    auto* pEdit = qobject_cast<QLineEdit*>(pObj);
    if (pEdit == nullptr) return false;
    if (pEvent->type() == QEvent::FocusIn)
      m_bByClick = static_cast<QFocusEvent*>(pEvent)->reason() == Qt::MouseFocusReason;
    else if (pEvent->type() == QEvent::MouseButtonPress)
      // A text selected whole (a refusal put the focus here) stays selected at the click.
      m_bWholeAtPress = pEdit->hasSelectedText() && pEdit->selectedText() == pEdit->text();
    else if (pEvent->type() == QEvent::MouseButtonRelease && (m_bByClick || m_bWholeAtPress)) {
      m_bByClick = m_bWholeAtPress = false;
      // Unless the user dragged a selection of his own.
      if (!pEdit->hasSelectedText()) pEdit->selectAll();
    }
    return false;
  }

 private:
  bool m_bByClick = false;
  bool m_bWholeAtPress = false;
};

}  // namespace

void SetFieldForm(QLineEdit* pEdit, TZqFieldForm Form, int nMaxDigits) {
  const QString sMark(QChar::fromLatin1(GetProgramFormatSettings().DecimalSeparator));
  QString sHint;
  bool bDigitsOnly = false;
  switch (Form) {
    case TZqFieldForm::ffDigits:
      bDigitsOnly = true;
      sHint = QStringLiteral("alleen cijfers");
      break;
    case TZqFieldForm::ffBsn:
      bDigitsOnly = true;
      nMaxDigits = 9;
      sHint = QStringLiteral("9 cijfers");
      break;
    case TZqFieldForm::ffAgb: sHint = QStringLiteral("8 cijfers"); break;
    case TZqFieldForm::ffDate: sHint = QStringLiteral("dd-mm-jjjj"); break;
    case TZqFieldForm::ffTime: sHint = QStringLiteral("uu:mm"); break;
    case TZqFieldForm::ffAmount: sHint = QStringLiteral("bedrag, bijv. 12") + sMark + QStringLiteral("50"); break;
    case TZqFieldForm::ffNumber: sHint = QStringLiteral("getal, bijv. 2") + sMark + QStringLiteral("5"); break;
    case TZqFieldForm::ffPostcode: sHint = QStringLiteral("1234AB"); break;  // as it is stored
    case TZqFieldForm::ffIban: sHint = QStringLiteral("NL00 BANK 0123 4567 89"); break;
  }
  if (bDigitsOnly) {
    const QString sRe = nMaxDigits > 0 ? QStringLiteral("[0-9]{0,%1}").arg(nMaxDigits) : QStringLiteral("[0-9]*");
    pEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(sRe), pEdit));
  }
  if (Form == TZqFieldForm::ffTime) {
    // No key is dropped: a time kept in part ("25:00" as "2:0") would be another time. What is
    // typed is read whole when the field is left, or refused whole there and by the save.
    pEdit->setValidator(nullptr);
    const QObjectList Own = pEdit->children();
    if (std::none_of(Own.begin(), Own.end(), [](QObject* p) { return dynamic_cast<TSelectOnClick*>(p) != nullptr; }))
      new TSelectOnClick(pEdit);
  }
  // A number cut short without a word would be stored as another number: a refused key says why.
  const QString sRefused = nMaxDigits > 0 ? QStringLiteral("Alleen cijfers, hoogstens %1").arg(nMaxDigits)
                                          : QStringLiteral("Alleen cijfers");
  pEdit->setPlaceholderText(sHint);
  pEdit->setToolTip(QStringLiteral("Invoer: ") + (Form == TZqFieldForm::ffDigits ? sRefused.toLower() : sHint));
  // The widest value of a fixed length; free lengths (amounts, numbers, house numbers) only the hint.
  QStringList Texts{sHint};
  switch (Form) {
    case TZqFieldForm::ffDate: Texts << QStringLiteral("00-00-0000"); break;
    case TZqFieldForm::ffTime: Texts << QStringLiteral("00:00"); break;
    case TZqFieldForm::ffBsn: Texts << QStringLiteral("000000000"); break;
    case TZqFieldForm::ffAgb: Texts << QStringLiteral("00000000"); break;
    case TZqFieldForm::ffPostcode: Texts << QStringLiteral("0000WW"); break;
    default: break;
  }
  const QObjectList Children = pEdit->children();
  for (QObject* pChild : Children)
    if (dynamic_cast<TFieldFormWidth*>(pChild) != nullptr) delete pChild;  // a form set again
  auto* pWidth = new TFieldFormWidth(pEdit, Texts);
  if (bDigitsOnly)
    QObject::connect(pEdit, &QLineEdit::inputRejected, pWidth, [pEdit, sRefused] {
      // Qt reports text the program sets too ("n.v.t." in a disabled number field). Setting a
      // text clears the edit's undo history; a key or a paste of the user's is in it.
      if (!pEdit->isUndoAvailable()) return;
      TRefusalTip::Show(pEdit, sRefused);
    });
}

void FocusRefused(QWidget* pCtrl) {
  if (pCtrl == nullptr) return;
  pCtrl->setFocus();
  // What is typed next replaces the refused text instead of landing beside it.
  if (auto* pEdit = qobject_cast<QLineEdit*>(pCtrl)) pEdit->selectAll();
}

void FocusAndRaise(QWidget* pCtrl, const std::string& sMsg) {
  FocusRefused(pCtrl);
  RaiseZq(sMsg);
}

namespace {

bool KeepExisting(const std::string& sFirst) { return sFirst == VECOZO_COMBO_KEEP_EXISTING; }
bool HasMarker(const std::string& sFirst) { return sFirst.find(VECOZO_COMBO_MARKER) != std::string::npos; }

}  // namespace

void FillComboFromRows(QComboBox* pCb, const TZqTextTagRows& Rows, const std::string& sFirstItem, int32_t nFirstTag,
                       const std::string& sPrefix) {
  const QSignalBlocker Block(pCb);
  const bool bKeep = KeepExisting(sFirstItem);
  const int nKeptIdx = bKeep ? pCb->currentIndex() : -1;
  if (!bKeep) pCb->clear();
  if (!HasMarker(sFirstItem)) {
    pCb->addItem(ToQ(sFirstItem));
    pCb->setItemData(pCb->count() - 1, nFirstTag, ZQ_ROLE_TAG);
    pCb->setItemData(pCb->count() - 1, QString::number(nFirstTag), ZQ_ROLE_TAGSTR);
  }
  // The rows join the combo's model at once, each with its data: a list of thousands of
  // clients otherwise costs signals per item.
  if (auto* pModel = qobject_cast<QStandardItemModel*>(pCb->model()); pModel && pCb->modelColumn() == 0) {
    QList<QStandardItem*> Items;
    Items.reserve(static_cast<qsizetype>(Rows.size()));
    for (const auto& [sText, nTag] : Rows) {
      auto* pItem = new QStandardItem(ToQ(sPrefix + sText));
      pItem->setData(nTag, ZQ_ROLE_TAG);
      pItem->setData(QString::number(nTag), ZQ_ROLE_TAGSTR);
      Items.append(pItem);
    }
    pModel->invisibleRootItem()->appendRows(Items);
  } else {
    for (const auto& [sText, nTag] : Rows) {
      pCb->addItem(ToQ(sPrefix + sText));
      pCb->setItemData(pCb->count() - 1, nTag, ZQ_ROLE_TAG);
      pCb->setItemData(pCb->count() - 1, QString::number(nTag), ZQ_ROLE_TAGSTR);
    }
  }
  // A combo selects its first item by itself; the fill leaves the choice to the caller.
  pCb->setCurrentIndex(nKeptIdx);
}

void FillListBoxFromRows(QListWidget* pList, const TZqTextTagRows& Rows, const std::string& sFirstItem,
                         int32_t nFirstTag, const std::string& sPrefix) {
  const QSignalBlocker Block(pList);
  if (!KeepExisting(sFirstItem)) pList->clear();
  // Each item gets its data before it joins the list: a change of a listed item costs a signal.
  auto Add = [pList](const std::string& s, int32_t nTag) {
    auto* pItem = new QListWidgetItem(ToQ(s));
    pItem->setData(ZQ_ROLE_TAG, nTag);
    pList->addItem(pItem);
  };
  if (!HasMarker(sFirstItem)) Add(sFirstItem, nFirstTag);
  for (const auto& [sText, nTag] : Rows) Add(sPrefix + sText, nTag);
  pList->setCurrentRow(pList->count() == 1 ? 0 : -1);
}

void FillComboWithVecozoList(QComboBox* pCb, TVecozoLists vl, bool bLongNames, const std::string& sOnlyTag,
                             const std::string& sMarkerOrFirstItem, const std::string& sExcludeCodes) {
  const QSignalBlocker Block(pCb);
  const bool bClear = VecozoComboClearsFirst(sMarkerOrFirstItem);
  const int nKeptIdx = bClear ? -1 : pCb->currentIndex();
  if (bClear) pCb->clear();
  for (const auto& Item : VecozoComboItems(vl, bLongNames, sOnlyTag, sMarkerOrFirstItem, sExcludeCodes)) {
    pCb->addItem(ToQ(Item.sText));
    const int n = pCb->count() - 1;
    pCb->setItemData(n, ToQ(Item.sCode), ZQ_ROLE_TAGSTR);
    pCb->setItemData(n, ToQ(Item.sHint), Qt::ToolTipRole);
  }
  pCb->setCurrentIndex(pCb->count() == 1 ? 0 : nKeptIdx);
}

bool EditNormalizeDate(QLineEdit* pEd, TDateFmt DateFmt, uint16_t nPivot) {
  std::string s = FromQ(pEd->text());
  if (!NormalizeDateText(s, DateFmt, nPivot)) return false;
  pEd->setText(ToQ(s));
  return true;
}

bool EditNormalizeTime(QLineEdit* pEd, TTimeFmt TimeFmt) {
  std::string s = FromQ(pEd->text());
  if (!NormalizeTimeText(s, TimeFmt)) return false;
  pEd->setText(ToQ(s));
  return true;
}

bool EditNormalizePostcode(QLineEdit* pEd, bool bWithBlank) {
  std::string s = FromQ(pEd->text());
  if (!NormalizePostcodeText(s, bWithBlank)) return false;
  pEd->setText(ToQ(s));
  return true;
}

void EditNormalizeFloat(QLineEdit* pEd, int nDigits) {
  std::string s = FromQ(pEd->text());
  NormalizeFloatText(s, nDigits);
  pEd->setText(ToQ(s));
}

void ComboFromItems(QComboBox* pCb, const TZqListItems& List) {
  const QSignalBlocker Block(pCb);
  pCb->clear();
  for (const auto& Item : List.Items) {
    pCb->addItem(ToQ(Item.sText));
    pCb->setItemData(pCb->count() - 1, Item.nTag, ZQ_ROLE_TAG);
    pCb->setItemData(pCb->count() - 1, ToQ(Item.sTagString), ZQ_ROLE_TAGSTR);
  }
  pCb->setCurrentIndex(List.nItemIndex >= 0 && List.nItemIndex < pCb->count() ? List.nItemIndex : -1);
}

TZqListItems ItemsFromCombo(const QComboBox* pCb) {
  TZqListItems List;
  for (int i = 0; i < pCb->count(); ++i)
    List.Items.push_back(TZqListItem{FromQ(pCb->itemText(i)), pCb->itemData(i, ZQ_ROLE_TAG).toInt(),
                                     FromQ(pCb->itemData(i, ZQ_ROLE_TAGSTR).toString())});
  List.nItemIndex = pCb->currentIndex();
  return List;
}

void ListBoxFromItems(QListWidget* pList, const TZqListItems& List) {
  const QSignalBlocker Block(pList);
  pList->clear();
  // Each item gets its data before it joins the list: a change of a listed item costs a signal.
  for (const auto& Item : List.Items) {
    auto* pItem = new QListWidgetItem(ToQ(Item.sText));
    pItem->setData(ZQ_ROLE_TAG, Item.nTag);
    pItem->setData(ZQ_ROLE_TAGSTR, ToQ(Item.sTagString));
    pList->addItem(pItem);
  }
  pList->setCurrentRow(List.nItemIndex >= 0 && List.nItemIndex < pList->count() ? List.nItemIndex : -1);
}
