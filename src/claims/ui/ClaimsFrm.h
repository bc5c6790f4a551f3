#pragma once
// The claims screen ("Declareren en factureren") in the main window's TabDeclare:
// the filter, the claims grid drawn from the core's model, and the action,
// details and manual-answer buttons. The rules live in claims/ClaimsGrid.h and
// claims/ClaimsDeclare.h.
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "shell/MainFrm.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class TClaimDetailsFrm;
class TDM;
class TFrmMain;

// Draws a TDcGridModel; sorting and selection stay in the model.
class TDcQtModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDcQtModel(TDcGridModel& Grid, QObject* pParent = nullptr) : QAbstractTableModel(pParent), m_Grid(Grid) {}
  int rowCount(const QModelIndex& = QModelIndex()) const override { return m_Grid.RowCount(); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return DC_COL_COUNT; }
  QVariant data(const QModelIndex& Index, int nRole) const override;
  QVariant headerData(int nSection, Qt::Orientation Orientation, int nRole) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void RowChanged(int nRow) { emit dataChanged(index(nRow, 0), index(nRow, DC_COL_COUNT - 1)); }

 private:
  TDcGridModel& m_Grid;
};

// The window's roles, gate and settings for the claims action.
class TQtDeclareHost final : public IDeclareHost {
 public:
  explicit TQtDeclareHost(TFrmMain& Main) : m_Main(Main) {}
  IZqJobHost& Roles() override;
  bool ShowWarningWhenNotAllowed(const std::string& sPhrase, TRights NeededRights) override;
  bool InputQueryValue(const std::string& sCaption, const std::string& sPrompt, std::string& sValue) override;
  bool UseVAT() override;

 private:
  TFrmMain& m_Main;
};

class TClaimsFrm final : public QWidget {
  Q_OBJECT
 public:
  // Takes the window's CbDcFilter into its own layout and fills it.
  TClaimsFrm(TDM& Dm, TFrmMain& Main, IDeclareHost& Host, QWidget* pParent);
  ~TClaimsFrm() override;

  void FillDcFilter();
  // The screen is shown: the Outbox's half-placed files are finished, owed invoices printed
  // (once), and the grid loaded; back from the details only their claim row is read anew.
  void EnterScreen();
  // Reads the whole grid for the current filter.
  void LoadDcGrid();
  // Reads only the claim rows an action changed again (ClaimsGrid's Refresh).
  void RefreshDcGrid(const std::vector<int32_t>& Changed);
  void CbDcFilterChange();
  void GrdDcMainSelChanged();
  void BtDcDeclareRowClick();
  // The details of the selected row in TabDeclareDetails, and back.
  void BtDcDetailsClick();
  void BtDdBackClick();
  void BtDcManualReplyClick(QObject* pSender);
  TDcGridModel& Grid() { return m_Grid; }
  // The details screen, made in TabDeclareDetails when first opened.
  TClaimDetailsFrm& Details();

  QLabel* LbDcTitle = nullptr;
  QComboBox* CbDcFilter = nullptr;
  QTableView* GrdDcMain = nullptr;
  QPushButton* BtDcDetails = nullptr;
  QPushButton* BtDcDeclareRow = nullptr;
  QPushButton* BtDcManualReplyOK = nullptr;
  QPushButton* BtDcManualReplyBad = nullptr;

 private:
  void ShowSelection();
  void ReadDcGrid(const std::vector<int32_t>* pChanged);
  TDM& m_Dm;
  TFrmMain& m_Main;
  IDeclareHost& m_Host;
  TQtScreenBusy m_Busy;
  TDcGridModel m_Grid;
  TDcQtModel* m_pModel = nullptr;
  QPointer<TClaimDetailsFrm> m_pDetails;
  int m_nSilent = 0;
  // Invoices committed in an earlier run but never printed are printed at the first entry.
  bool m_bOwedInvoicesDone = false;
  // The claim row of the details shown, and while going back from them, the rows to read anew.
  int32_t m_nDetailsDc = 0;
  std::optional<std::vector<int32_t>> m_BackFrom;
};
