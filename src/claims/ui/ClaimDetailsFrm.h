#pragma once
// The claim details screen in the main window's TabDeclareDetails: the lines of
// one claims-grid row, the selected line's details with its allow-changes check
// box, withdrawing, printing and going back. The rules live in claims/ClaimDetails.h;
// the claims screen opens it and hands it its host.
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <string>

#include "claims/ClaimDetails.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TDM;
class TFrmMain;
class IDeclareHost;
struct TDcGridRow;

// Draws the visible columns of a TDdModel with its cell colours.
class TDdQtModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDdQtModel(TDdModel& Dd, QObject* pParent = nullptr) : QAbstractTableModel(pParent), m_Dd(Dd) {}
  int rowCount(const QModelIndex& = QModelIndex()) const override { return m_Dd.Grid().RowCount(); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return DD_VISIBLE_COLS; }
  QVariant data(const QModelIndex& Index, int nRole) const override;
  QVariant headerData(int nSection, Qt::Orientation Orientation, int nRole) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int nRow) { emit dataChanged(index(nRow, 0), index(nRow, DD_VISIBLE_COLS - 1)); }

 private:
  TDdModel& m_Dd;
};

class TClaimDetailsFrm final : public QWidget {
  Q_OBJECT
 public:
  TClaimDetailsFrm(TDM& Dm, TFrmMain& Main, IDeclareHost& Host, QWidget* pParent);

  // Fills the screen for the claims-grid row; raises (nothing shown) when it cannot.
  void Open(const TDcGridRow* pRow);
  void GrdDdMainSelChanged();
  void ChkDdAlwaysAllowChgChange(bool bChecked);
  void BtDdDeleteClick();
  void BtDdPrintInvoiceClick();
  void BtDdBackClick();
  TDdModel& Model() { return m_Dd; }

  // Back to the claims screen; the password check of a withdrawal.
  std::function<void()> OnBack;
  std::function<bool(const std::string& sPrompt)> AskLogin;

  QLabel* LbDdHeader1 = nullptr;
  QTableView* GrdDdMain = nullptr;
  QLabel* LbDdFooter1 = nullptr;
  QLabel* LbDdFooter2 = nullptr;
  QGroupBox* PnDdDetails = nullptr;
  QPlainTextEdit* MemoDdDetails = nullptr;
  QCheckBox* ChkDdAlwaysAllowChg = nullptr;
  QPushButton* BtDdDelete = nullptr;
  QPushButton* BtDdPrintInvoice = nullptr;
  QPushButton* BtDdBack = nullptr;
  // The check box's text colour (grey: checking is not allowed now).
  TZqColor ChkTextColor() const { return m_ChkColor; }

 private:
  void ShowSelection();
  void FitCategoryColumn();
  void SetChkTextColor(TZqColor c);
  TDM& m_Dm;
  TFrmMain& m_Main;
  IDeclareHost& m_Host;
  TDdModel m_Dd;
  TDdQtModel* m_pModel = nullptr;
  TZqColor m_ChkColor = kDdTextBlack;
  int m_nSilent = 0;
};
