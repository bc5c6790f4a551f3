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

class TDM;
class TFrmMain;
class IZqCommandRunner;

// The report host over the main window: its dialogs, its status line and the desktop opener.
class TQtReportHost final : public IReportHost {
 public:
  TQtReportHost(TFrmMain& Main, IZqCommandRunner* pRunner) : m_Main(Main), m_pRunner(pRunner) {}
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool bOkIsDefault) override;
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override;
  void ShowFeedback(const std::string& sProgress, const std::string& sEnd, int nUpto) override;
  void ShowStep(const std::string& sText, int nDone, int nTotal) override;
  void KeepPainting() override;
  void ShellOpen(const std::string& sPath) override;
  void SetCommandRunner(IZqCommandRunner* p) { m_pRunner = p; }
  // A run that showed steps and ended without its closing feedback (a warning, an error, a
  // question cancelled) leaves the status line as it was before the run, not at its last step.
  void BeginRun();
  void EndRun();

 private:
  TFrmMain& m_Main;
  IZqCommandRunner* m_pRunner;  // nullptr: the program's own
  bool m_bStepShown = false;
  std::string m_sStatusBefore;
  int m_nBarBefore = 0;
};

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
  TQtReportHost& Host() { return m_Host; }

  QLineEdit *EdRpStartDate = nullptr, *EdRpEndDate = nullptr;
  std::vector<QPushButton*> QuickChoiceButtons;
  QPushButton *BtRpDeclarations = nullptr, *BtRpProducts = nullptr, *BtRpTargetResults = nullptr,
              *BtRpProdVerantw = nullptr, *BtRpUrenControle = nullptr, *BtRpCBS = nullptr,
              *BtRpBoekhoudExport = nullptr;
  QCheckBox *ChkRpInclArchive = nullptr, *ChkRpInclPrevExportedInvoices = nullptr,
            *ChkRpSkipZeroAmountInvoices = nullptr;
  QComboBox* CbRpBoekhoudPakket = nullptr;

 private:
  // Runs a report with the inputs of this press; errors go to the application's handler.
  void Run(const std::function<void(const TReportInputs&)>& Fn);
  TDM& m_Dm;
  TFrmMain& m_Main;
  THooks m_Hooks;
  TQtReportHost m_Host;
};
