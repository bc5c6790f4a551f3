#pragma once
#include <functional>
#include <initializer_list>
// Helpers on the Qt controls every screen uses: silent setters, combo and list fills
// with a text and a tag per item, and the edit normalisers.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <utility>
#include <vector>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "database/DataModule_Units.h"

// Roles of an item's integer tag and its tag string (a code).
constexpr int ZQ_ROLE_TAG = Qt::UserRole;
constexpr int ZQ_ROLE_TAGSTR = Qt::UserRole + 1;

using TZqTextTagRows = std::vector<std::pair<std::string, int32_t>>;

void CheckBoxSetSilent(QCheckBox* pChk, bool bChecked);
void ComboSetIndexSilent(QComboBox* pCb, int nIdx);
std::string ComboSelectedText(const QComboBox* pCb, const std::string& sDefault);
int32_t ComboSelectedTag(const QComboBox* pCb, int32_t nDefault);
std::string ComboSelectedTagString(const QComboBox* pCb);
// Selects the first item with that tag string; false (selection unchanged) when none.
bool ComboSelectByTagString(QComboBox* pCb, const std::string& sTag);
// Puts a tall form into a frameless scroll area (returned, a child of pParent) so that the
// window fits small screens; the form keeps its own minimum height instead of collapsing.
class QScrollArea;
class QAbstractSpinBox;
// A number box shows the program's decimal mark, never the system locale's.
void UseProgramDecimalMark(QAbstractSpinBox* pBox);
QScrollArea* WrapInScrollArea(QWidget* pContent, QWidget* pParent);
// The same, asking for all of its content's height: a layout gives it that whenever there is
// room, and it scrolls only when there is not.
QScrollArea* WrapInFitScrollArea(QWidget* pContent, QWidget* pParent);
// When the desktop could not open a written file: says so in Dutch, names its folder and
// file and offers to open the folder (OpenFolder; a folder or address is only reported).
void ShowShellOpenFailed(const std::string& sPathOrUrl, QWidget* pParent,
                         const std::function<void(const std::string& sFolder)>& OpenFolder);
// The program's handler of a failed ShellOpen: that message over pOwner as soon as no job runs
// (ZqRunOutsideJob); the folder it offers opens with ShellOpen.
void ShowShellOpenFailedOutsideJob(const std::string& sPathOrUrl, QWidget* pOwner);
// A screen that opens shows its top: every scroll area under pScreen back at its start, and
// the focus in the first of the fields that takes it.
void ShowScreenFromTop(QWidget* pScreen, std::initializer_list<QWidget*> Fields);
// What a field with a fixed form expects, said at once in the field while it is empty and in
// its tool tip; digit fields take digits only as they are typed, up to their most, and a key
// they refuse shows why beside the field.
enum class TZqFieldForm { ffDigits, ffBsn, ffAgb, ffDate, ffTime, ffAmount, ffNumber, ffPostcode, ffIban };
void SetFieldForm(QLineEdit* pEdit, TZqFieldForm Form, int nMaxDigits = 0);
// Focuses a refused control (when given), its text selected.
void FocusRefused(QWidget* pCtrl);
// Focuses the control (when given) as FocusRefused and raises the message; the handler shows it.
[[noreturn]] void FocusAndRaise(QWidget* pCtrl, const std::string& sMsg);

// The fill of rows (text, tag): clears unless sFirstItem is the keep-marker, adds sFirstItem
// with nFirstTag unless it holds the marker, then sPrefix + text per row. Signals stay quiet.
void FillComboFromRows(QComboBox* pCb, const TZqTextTagRows& Rows, const std::string& sFirstItem, int32_t nFirstTag,
                       const std::string& sPrefix);
// As above; selects entry 0 when the list has exactly one entry, none otherwise.
void FillListBoxFromRows(QListWidget* pList, const TZqTextTagRows& Rows, const std::string& sFirstItem,
                         int32_t nFirstTag, const std::string& sPrefix);
// A combo filled from a code list: item text short or long name, tag string the code,
// tool tip the long name.
void FillComboWithVecozoList(QComboBox* pCb, TVecozoLists vl, bool bLongNames, const std::string& sOnlyTag,
                             const std::string& sMarkerOrFirstItem, const std::string& sExcludeCodes);

// The core's list fills shown in a combo or list box (items, tags and selection) and read
// back from it; signals stay quiet.
void ComboFromItems(QComboBox* pCb, const TZqListItems& List);
TZqListItems ItemsFromCombo(const QComboBox* pCb);
void ListBoxFromItems(QListWidget* pList, const TZqListItems& List);

bool EditNormalizeDate(QLineEdit* pEd, TDateFmt DateFmt, uint16_t nPivot);
bool EditNormalizeTime(QLineEdit* pEd, TTimeFmt TimeFmt);
bool EditNormalizePostcode(QLineEdit* pEd, bool bWithBlank);
void EditNormalizeFloat(QLineEdit* pEd, int nDigits);

// An amount box in the program's decimal mark that also takes "." or "," as that mark (a
// keypad's point, a pasted amount), so "65,50" and "65.50" are both 65.50 and never 6550.
class TZqDecimalSpinBox : public QDoubleSpinBox {
 public:
  explicit TZqDecimalSpinBox(QWidget* pParent = nullptr);
  QValidator::State validate(QString& sInput, int& nPos) const override;
  double valueFromText(const QString& sText) const override;

 private:
  QString Normalized(QString s) const;
};
