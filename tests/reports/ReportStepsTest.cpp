// The reports of rows show their steps while they read: the first before any row is read, with
// the number of rows (or groups of rows) already known, then one per hundredth of them (here
// every one); those that read their rows a batch of keys at a time, one per batch (here one).
#include <gtest/gtest.h>

#include <functional>

#include "reports/CbsReport.h"
#include "reports/ClaimsOverviewReport.h"
#include "reports/HoursCheckReport.h"
#include "support/ReportTestSupport.h"
#include "reports/TargetResultsReport.h"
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
      // Two measurements, of the first two.
      if (sCode[4] <= '2')
        m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FPERSON_TYPE, FSCORE_TYPE, FSCORE, FDATE, FSTATUS) "
                                 "VALUES (%d, 1, 1, 5, %d, 1)",
                                 L.nProd, EncodeDate(2024, 2, 1)));
    }
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FINFCARE_KEY = 'KEY'");
  }
  TRecordingReportHost m_Host;
};

std::vector<std::string> StepsUpTo(const std::string& sText, int n, int nOf) {
  std::vector<std::string> v;
  for (int i = 0; i <= n; ++i) v.push_back(sText + " " + std::to_string(i) + "/" + std::to_string(nOf));
  return v;
}

TEST_F(ReportStepsTest, EachReportOfRowsStepsThroughThemFromTheFirstOn) {
  using TRun = std::function<void(TDM&, IReportHost&, const TReportInputs&)>;
  struct TCase {
    const char* pName;
    TRun Run;
    int nRows;
    const char* pText;
    bool bByBatch;
    bool bThenPacking = false;  // the bar holds as many units again for the packing of the file
  } const Cases[] = {
      {"Overzicht zorgtrajecten",
       [](TDM& Dm, IReportHost& H, const TReportInputs& In) { RunTrajectoryOverviewReport(Dm, H, In, true); }, 5,
       "Rapport genereren...", true},
      {"CBS", RunCbsReport, 4, "Rapport genereren...", true},
      {"Overzicht declaraties", RunClaimsOverviewReport, 3, "Rapport genereren...", false},
      {"Doelrealisatie", RunTargetResultsReport, 2, "Rapporten genereren...", false},
      // By trajectories of a debtor, client and product code: its five groups counted, then read.
      {"Tijdregistratiecontrole", RunHoursCheckReport, 10, "Rapport genereren...", false, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    m_Host.Clear();
    C.Run(*m_Dm, m_Host, Inputs());
    const int nOf = C.bThenPacking ? 2 * C.nRows : C.nRows;
    std::vector<std::string> Expected = StepsUpTo(C.pText, C.nRows, nOf);
    if (C.bByBatch) Expected = {Expected.front(), Expected.back()};
    // The packing's own steps are the workbook stream's (its tests); this scenario gives the
    // hours check no countable hour, so nothing is packed and the bar ends at the rows' half.
    const std::vector<std::string>& Steps = m_Host.Steps;
    EXPECT_EQ(Steps, Expected);
  }
}

}  // namespace
