#pragma once
// The modal list dialog: one choice, or several by check boxes. One instance lives for
// the whole run; its entries stay between uses until a caller clears them.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <string>

class TFrmListSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmListSelect(QWidget* pParent = nullptr);
  QLabel* LbPrompt;
  QListWidget* List;
  QPushButton* BtOK;
  QPushButton* BtCancel;

  void Init(const std::string& sCaption, const std::string& sPrompt, bool bMultiSelect, bool bClear);
  void AddItem(const std::string& sText, int32_t nTag);
  void InsertItem(int nIdx, const std::string& sText, int32_t nTag);
  bool Execute(int& nFirstSelectedIdx);
  int SelectedCount() const;
  bool FirstSelected(int& nIdx) const;
  bool FindNextSelected(int& nIdx) const;
  int32_t TagByIdx(int nIdx) const;
  std::string TextByIdx(int nIdx) const;
  void TextAndTagByIdx(int nIdx, std::string& sText, int32_t& nTag) const;
  bool SelectedByIdx(int nIdx) const;
  bool MultiSelect() const { return m_bMulti; }

  void BtOKClick();
  void BtCancelClick();

 protected:
  void showEvent(QShowEvent* pEvent) override;
  void reject() override;

 private:
  bool m_bMulti = false;
};

extern TFrmListSelect* FrmListSelect;
