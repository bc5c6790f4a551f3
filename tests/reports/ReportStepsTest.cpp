// The plain reports show their steps while they read: the first before any row is read, with the
// number of rows already known, then one per hundredth of the rows (here every row).
#include <gtest/gtest.h>

#include <functional>

#include "reports/CbsReport.h"
#include "reports/ClaimsOverviewReport.h"
#include "reports/ReportTestSupport.h"
#include "reports/TrajectoryOverviewReport.h"

namespace {

class ReportStepsTest : public TReportFixture {
 protected:
  void SetUp() override {
    TReportFixture::SetUp();
    BuildHoursScenario();
    // Four youth care trajectories besides the scenario's, three of them claimed.
    const int32_t nMsg = AddClaimMsg(m_nDc, false);
    for (const char* sCode : {"45A01", "45A02", "45A03", "45A04"}) {
      TLineSpec L;
      L.nProd = AddTrajectory({.nFin = 1, .sCode = sCode});
      L.nActPeriod = AddActivePeriod(L.nProd);
      if (sCode[4] != '4') AddClaimLine(nMsg, L);
    }
  }
  TRecordingReportHost m_Host;
};

std::vector<std::string> StepsUpTo(int n) {
  std::vector<std::string> v;
  for (int i = 0; i <= n; ++i) v.push_back("Rapport genereren... " + std::to_string(i) + "/" + std::to_string(n));
  return v;
}

TEST_F(ReportStepsTest, EachPlainReportStepsThroughItsRowsFromTheFirstOn) {
  using TRun = std::function<void(TDM&, IReportHost&, const TReportInputs&)>;
  struct TCase {
    const char* pName;
    TRun Run;
    const char* pFile;
  } const Cases[] = {
      {"Overzicht zorgtrajecten",
       [](TDM& Dm, IReportHost& H, const TReportInputs& In) { RunTrajectoryOverviewReport(Dm, H, In, true); },
       "Zorgtrajecten 2026-03-05 14_07_09.xlsx"},
      {"CBS", RunCbsReport, "CBS Jeugdhulp Rapportage 2026-03-05 14_07_09.xlsx"},
      {"Overzicht declaraties", RunClaimsOverviewReport, "Declaraties 2026-03-05 14_07_09.xlsx"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    m_Host.Clear();
    for (const std::string& s : ReportFiles()) std::filesystem::remove(std::filesystem::path(m_sReports) / s);
    C.Run(*m_Dm, m_Host, Inputs());
    const int nRows = Load(C.pFile).RowCount() - 1;
    EXPECT_GE(nRows, 3);
    EXPECT_EQ(m_Host.Steps, StepsUpTo(nRows));
  }
}

}  // namespace
