#pragma once
// The small modal input dialog: one or two short texts and an optional check box.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

class TFrmInputQuery : public QDialog {
  Q_OBJECT
 public:
  TFrmInputQuery();
  QLabel* LbPrompt;
  QLabel* LbText1;
  QLineEdit* EdText1;
  QLabel* LbText2;
  QLineEdit* EdText2;
  QCheckBox* Chk;
  QPushButton* BtOK;
  QPushButton* BtCancel;
  // Row distance of the two edits.
  static constexpr int ROW_DY = 24;

 protected:
  void showEvent(QShowEvent* pEvent) override;
};

// Bit 0 of a mask stands for field 1, bit 1 for field 2.
bool InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue, bool bPassword,
                     bool bTrim);
bool InputQueryValuesAndCheck(const std::string& sCaption, const std::string& sPrompt, const std::string& sLabel1,
                              const std::string& sLabel2, const std::string& sCheckText, std::string& sValue1,
                              std::string& sValue2, bool& bChecked, int PasswordMask, int DisabledMask, int TrimMask,
                              int nWidth);
bool InputQueryValues(const std::string& sCaption, const std::string& sPrompt, const std::string& sLabel1,
                      const std::string& sLabel2, std::string& sValue1, std::string& sValue2, int PasswordMask,
                      int DisabledMask, int TrimMask);
