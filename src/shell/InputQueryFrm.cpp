/*
 * Provides a small modal dialog with fixed pixel positions and the functions that run it. Each
 * call builds its own dialog on the stack, adapts the full layout to the fields it needs, fills
 * it, runs it and copies the answers back after OK. InputQueryValue shrinks the layout to one
 * field, while InputQueryValues goes through InputQueryValuesAndCheck without a check text. The
 * size must be final before the buttons are placed and the dialog is centred, as both are computed
 * from it.
 */
#include "shell/InputQueryFrm.h"

#include <QApplication>
#include <QShowEvent>
#include <algorithm>

#include "components/ZqGridCore.h"
#include "platform/ui/ZqQtServices.h"

TFrmInputQuery::TFrmInputQuery() : QDialog(nullptr) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setFixedSize(460, 128);
  LbPrompt = new QLabel(this);
  LbPrompt->setGeometry(8, 8, 444, 17);
  LbText1 = new QLabel(this);
  LbText1->setGeometry(8, 36, 116, 21);
  EdText1 = new QLineEdit(this);
  EdText1->setGeometry(128, 36, 326, 21);
  LbText2 = new QLabel(this);
  LbText2->setGeometry(8, 36 + ROW_DY, 116, 21);
  EdText2 = new QLineEdit(this);
  EdText2->setGeometry(128, 36 + ROW_DY, 326, 21);
  Chk = new QCheckBox(this);
  Chk->setGeometry(8, 36 + 2 * ROW_DY, 444, 21);
  BtCancel = new QPushButton(QStringLiteral("Annuleren"), this);
  BtOK = new QPushButton(QStringLiteral("OK"), this);
  BtOK->setDefault(true);
  connect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(EdText1, EdText2);
  // The style's own edit height where it needs more than the fixed rows give.
  const int nEdH = std::max(21, EdText1->sizeHint().height());
  for (QWidget* p : std::initializer_list<QWidget*>{LbText1, EdText1, LbText2, EdText2})
    p->resize(p->width(), nEdH);
}

// Places the buttons from the size at showing time, since callers may resize after construction.
// At 460 by 128, Cancel starts at x 372 and OK at x 286, both at y 98.
void TFrmInputQuery::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  BtCancel->setGeometry(width() - 88, height() - 30, 80, 24);
  BtOK->setGeometry(width() - 174, height() - 30, 80, 24);
  EdText1->setFocus();
}

namespace {

// Uses the same offsets as showEvent; change the two together, or the buttons jump when the dialog
// is shown.
void PlaceButtons(TFrmInputQuery& Dlg) {
  Dlg.BtCancel->setGeometry(Dlg.width() - 88, Dlg.height() - 30, 80, 24);
  Dlg.BtOK->setGeometry(Dlg.width() - 174, Dlg.height() - 30, 80, 24);
}

// Uses whichever window is active before the dialog opens. Without an active window the position
// is left to the window system.
void CenterOnMain(QDialog& Dlg) {
  if (QWidget* pMain = QApplication::activeWindow()) {
    Dlg.move(pMain->geometry().center() - QPoint(Dlg.width() / 2, Dlg.height() / 2));
  }
}

}  // namespace

bool InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue, bool bPassword,
                     bool bTrim) {
  TFrmInputQuery Dlg;
  Dlg.LbText1->hide();
  Dlg.LbText2->hide();
  Dlg.EdText2->hide();
  Dlg.Chk->hide();
  // The edit takes over the hidden label's space: the distance is 128 - 8 = 120, so it starts at 8
  // and becomes 326 + 120 = 446 wide, with its right edge still at 454.
  const int nDx = Dlg.EdText1->x() - Dlg.LbText1->x();
  Dlg.EdText1->setGeometry(Dlg.LbText1->x(), Dlg.EdText1->y(), Dlg.EdText1->width() + nDx, Dlg.EdText1->height());
  // Removes one row: 128 - 24 = 104, which puts the buttons at y 74.
  Dlg.setFixedSize(Dlg.width(), Dlg.height() - TFrmInputQuery::ROW_DY);
  PlaceButtons(Dlg);
  Dlg.setWindowTitle(ToQ(sCaption));
  Dlg.LbPrompt->setText(ToQ(sPrompt));
  Dlg.EdText1->setText(ToQ(bTrim ? TrimLowChars(sValue) : sValue));
  if (bPassword) Dlg.EdText1->setEchoMode(QLineEdit::Password);
  CenterOnMain(Dlg);
  const bool bOk = ZqExecModal(Dlg) == QDialog::Accepted;
  if (bOk) sValue = FromQ(Dlg.EdText1->text());
  // Trimming does not depend on the answer, so after a cancel the function returns false but the
  // caller's value may still have been trimmed.
  if (bTrim) sValue = TrimLowChars(sValue);
  return bOk;
}

bool InputQueryValuesAndCheck(const std::string& sCaption, const std::string& sPrompt, const std::string& sLabel1,
                              const std::string& sLabel2, const std::string& sCheckText, std::string& sValue1,
                              std::string& sValue2, bool& bChecked, int PasswordMask, int DisabledMask, int TrimMask,
                              int nWidth) {
  TFrmInputQuery Dlg;
  Dlg.setWindowTitle(ToQ(sCaption));
  Dlg.setFixedSize(nWidth, Dlg.height());
  // The extra width goes to the edits only. With nWidth 500 they grow by 40 to 366, and the labels
  // keep their size.
  const int nGrow = nWidth - 460;
  Dlg.EdText1->resize(Dlg.EdText1->width() + nGrow, Dlg.EdText1->height());
  Dlg.EdText2->resize(Dlg.EdText2->width() + nGrow, Dlg.EdText2->height());
  PlaceButtons(Dlg);
  Dlg.LbPrompt->setText(ToQ(sPrompt));
  Dlg.LbText1->setText(ToQ(sLabel1));
  Dlg.LbText2->setText(ToQ(sLabel2));
  QLineEdit* Eds[2] = {Dlg.EdText1, Dlg.EdText2};
  const std::string* Vals[2] = {&sValue1, &sValue2};
  for (int i = 0; i < 2; ++i) {
    // Field i is governed by bit i of each mask: a TrimMask of 2 trims only the second field, 3
    // trims both.
    const int nBit = 1 << i;
    Eds[i]->setText(ToQ((TrimMask & nBit) ? TrimLowChars(*Vals[i]) : *Vals[i]));
    if (PasswordMask & nBit) Eds[i]->setEchoMode(QLineEdit::Password);
    if (DisabledMask & nBit) Eds[i]->setEnabled(false);
  }
  // An empty text hides the box, yet it still carries bChecked in and out, so the caller gets the
  // same value back.
  Dlg.Chk->setVisible(!sCheckText.empty());
  Dlg.Chk->setText(ToQ(sCheckText));
  Dlg.Chk->setChecked(bChecked);
  CenterOnMain(Dlg);
  const bool bOk = ZqExecModal(Dlg) == QDialog::Accepted;
  // A disabled field is read back as well. On cancel both values and bChecked are not taken from
  // the dialog, though the trimming below still applies.
  if (bOk) {
    sValue1 = FromQ(Dlg.EdText1->text());
    sValue2 = FromQ(Dlg.EdText2->text());
    bChecked = Dlg.Chk->isChecked();
  }
  if (TrimMask & 1) sValue1 = TrimLowChars(sValue1);
  if (TrimMask & 2) sValue2 = TrimLowChars(sValue2);
  return bOk;
}

bool InputQueryValues(const std::string& sCaption, const std::string& sPrompt, const std::string& sLabel1,
                      const std::string& sLabel2, std::string& sValue1, std::string& sValue2, int PasswordMask,
                      int DisabledMask, int TrimMask) {
  // Only satisfies the reference parameter; the box stays hidden. The width of 460 is the dialog's
  // own, so nothing is stretched.
  bool bChecked = false;
  return InputQueryValuesAndCheck(sCaption, sPrompt, sLabel1, sLabel2, "", sValue1, sValue2, bChecked, PasswordMask,
                                  DisabledMask, TrimMask, 460);
}
