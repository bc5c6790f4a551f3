#pragma once
// "MExtra Datakoppeling": the window that edits MEXTRA_LINKS, opened from the settings
// (all links) or by the Mextra import (the lines it could not link). Not modal.
#include <QDialog>
#include <functional>
#include <string>

#include "claims/MextraLinks.h"
#include "exchange/InboxServices.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TDM;

class TFrmMextraMatch : public QDialog, public IMextraLinkEditor {
  Q_OBJECT
 public:
  struct THooks {
    // The action gate with the write right: True = refused (the dialog has been shown).
    std::function<bool(const std::string&)> Refused;
    // The list dialog: the caption, prompt and entries; False on Cancel, else the chosen index.
    std::function<bool(const std::string&, const std::string&, const std::vector<TMextraChoice>&, int&)> Choose;
    std::function<void(const std::string&)> ShowInfo;
  };
  TFrmMextraMatch(TDM& Dm, THooks Hooks, QWidget* pParent = nullptr);

  void Mextra_EditLinks() override;
  // Import mode with the unlinked lines of the list; shown without waiting.
  void ShowUnlinked(const TMxDataList& List);

  TMextraLinkGrid& Model() { return m_Grid; }
  QTableWidget* Grd;
  QLabel* LbImportHint;
  QPushButton* BtClientChg;
  QPushButton* BtProductChg;
  QPushButton* BtProductAdd;
  QPushButton* BtIgnore;
  QPushButton* BtDelete;
  QPushButton* BtOK;
  QPushButton* BtCancel;

  void BtOKClick();
  void BtClientChgClick();
  void BtProductChgClick();
  void BtProductAddClick();
  void BtIgnoreClick();
  void BtDeleteClick();
  void GrdHeaderClick(int nCol);
  void GrdResize();

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  size_t GetSelectedRow() const;
  void SetMode(bool bImport);
  void Redraw(int nSelect = -1);
  void Guarded(const std::function<void()>& Fn);

  TDM& m_Dm;
  THooks m_Hooks;
  TMextraLinkGrid m_Grid;
};
