#pragma once
// The report tab: the report period with its quick choice, one button per report and the
// accounting export's controls. Each button reads the tab at the press and calls its report;
// a failure goes to the application's error handler.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "reports/ReportCommon.h"

#include "shell/MainFrm.h"

class TDM;

class TReportTabFrm final : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    // The company name and the provider's AGB code as the settings screen holds them
    // (without a hook: no company, and the window's own AGB field).
    std::function<std::string()> CompanyName;
    std::function<std::string()> Agb;
  };
  // Builds the controls on the window's TabReport (taking over its EdRpStartDate).
  TReportTabFrm(TDM& Dm, TFrmMain& Main, THooks Hooks, QWidget* pParent);

  void BtRpPeriodeSnelkeuzeClick(QObject* pSender);
  void BtRpDeclarationsClick();
  void BtRpProductsClick();
  void BtRpCBSClick();
  void BtRpTargetResultsClick();
  void BtRpProdVerantwClick();
  void BtRpUrenControleClick();
  void BtRpBoekhoudExportClick();
  // What a report gets: the period and the settings as they are now.
  TReportInputs ReadInputs() const;
  // The reports' host: the window's roles.
  TFrmMain& Host() { return m_Main; }

  QLineEdit *EdRpStartDate = nullptr, *EdRpEndDate = nullptr;
  std::vector<QPushButton*> QuickChoiceButtons;
  QPushButton *BtRpDeclarations = nullptr, *BtRpProducts = nullptr, *BtRpTargetResults = nullptr,
              *BtRpProdVerantw = nullptr, *BtRpUrenControle = nullptr, *BtRpCBS = nullptr,
              *BtRpBoekhoudExport = nullptr;
  QCheckBox *ChkRpInclArchive = nullptr, *ChkRpInclPrevExportedInvoices = nullptr,
            *ChkRpSkipZeroAmountInvoices = nullptr;
  QComboBox* CbRpBoekhoudPakket = nullptr;

 private:
  // Runs a report with the inputs of this press, the tab busy meanwhile; errors go to the
  // application's handler. A run that showed steps and ended without its closing feedback (a
  // warning, an error, a question cancelled) leaves the status line as it was before the run.
  void Run(const std::function<void(const TReportInputs&)>& Fn);
  TDM& m_Dm;
  TFrmMain& m_Main;
  THooks m_Hooks;
  TQtScreenBusy m_Busy;
};
