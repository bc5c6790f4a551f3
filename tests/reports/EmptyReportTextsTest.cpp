// What every report says when its period holds nothing: why, and which date the period is
// matched against, so that an empty sheet or a missing file is not taken for a fault.
#include <gtest/gtest.h>

#include <functional>

#include "reports/AccountingExport.h"
#include "reports/CbsReport.h"
#include "reports/ClaimsOverviewReport.h"
#include "reports/HoursCheckReport.h"
#include "reports/ProdVerantwReport.h"
#include "support/ReportTestSupport.h"
#include "reports/TargetResultsReport.h"
#include "reports/TrajectoryOverviewReport.h"

namespace {

// Ends the message of reports that save a sheet; the warnings without a file do not carry it.
const char* const kTip = "Tip: Met een dubbelklik in de statusregel onderaan het hoofdscherm opent u de Tovenlark map.";

// A trajectory allocated from 1 January 2024 with its tariff and hours-free claim row of
// January 2024, claimed in a message sent on 5 February 2024 and not yet answered.
class EmptyReportTextsTest : public TReportFixture {
 protected:
  // The base comes first, since the scenario and the updates need its database. The tables below
  // rely on these dates: work from 1 January 2024, claimed on 5 February 2024.
  void SetUp() override {
    TReportFixture::SetUp();
    BuildHoursScenario();
    AddClaimLine(AddClaimMsg(m_nDc, false), TLineSpec{});
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FINFCARE_KEY = 'KEY'");
    // The accounting export stamps what it exports and needs its ledger settings.
    m_Dm->Login.m_bAllowWrite = true;
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FBH_DAGBOEK = 'VRK', FBH_OMZET_GBREK = '8000', FBH_DEBITEUR_GBREK = '1300'");
  }
};

// The closing message of a sheet report saved without rows.
std::string OnlyHeaders(const std::string& sFile, const std::string& sWhy) {
  // The text runs from the file name through the reason to the tip, with \r\r as a blank line
  // between the parts. Only the reason differs per report.
  return "Rapport '" + sFile + "' is aangemaakt en opgeslagen in de Tovenlark/Reports map. Het rapport bevat alleen "
         "de kolomkoppen.\r\r" + sWhy + "\r\r" + kTip;
}

// Runs every report on the same data, each with a period that misses it. Where it can, a case uses
// a month in which something did happen but by another date than the report looks at, so the text
// has to name the right date.
TEST_F(EmptyReportTextsTest, EachReportSaysWhyItsPeriodHoldsNothing) {
  using TRun = std::function<void(TDM&, IReportHost&, const TReportInputs&)>;
  // January is the claimed month, but the claim was sent in February. The allocation does cover
  // January, so the CBS report is empty here because of the financing and not the dates.
  const TReportPeriod kJan2024{EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31)};
  // The allocation starts on 1 January 2024, so the trajectory overview needs a month before that
  // to be empty.
  const TReportPeriod kDec2023{EncodeDate(2023, 12, 1), EncodeDate(2023, 12, 31)};
  struct TCase {
    const char* pName;
    // Holds plain report functions as well as lambdas; the lambdas fill in the extra argument that
    // the trajectory overview and the accounting export take.
    TRun Run;
    TReportPeriod Period;
    // Goes with pFile: dkInformation when a sheet with only headers is saved, dkWarning when no
    // file is made.
    TZqDlgKind Kind;
    std::string sText;
    const char* pFile;  // the sheet saved all the same; null: no file
  } const Cases[] = {
      // January's claim was sent in February: the period is the day of sending.
      {"Overzicht declaraties", RunClaimsOverviewReport, kJan2024, dkInformation,
       OnlyHeaders("Declaraties 2026-03-05 14_07_09.xlsx",
                   "Er zijn in de periode van 01-01-2024 t/m 31-01-2024 geen declaraties verzonden. De periode geldt "
                   "voor de verzenddatum van de declaraties (kolom Verzonden), niet voor de periode waarover "
                   "gedeclareerd is."),
       "Declaraties 2026-03-05 14_07_09.xlsx"},
      {"Overzicht zorgtrajecten",
       [](TDM& Dm, IReportHost& Host, const TReportInputs& In) { RunTrajectoryOverviewReport(Dm, Host, In, false); },
       kDec2023, dkInformation,
       OnlyHeaders("Zorgtrajecten 2026-03-05 14_07_09.xlsx",
                   "Er zijn in de periode van 01-12-2023 t/m 31-12-2023 geen actieve zorgtrajecten. De periode geldt "
                   "voor de toewijzingsperiode: een zorgtraject telt mee als zijn toewijzing (Tws.Begin t/m Tws.Eind) "
                   "ten minste een dag in de periode ligt. Gearchiveerde zorgtrajecten tellen mee met 'Inclusief "
                   "gearchiveerde zorgtrajecten' aangevinkt."),
       "Zorgtrajecten 2026-03-05 14_07_09.xlsx"},
      {"Overzicht zorgtrajecten met archief",
       [](TDM& Dm, IReportHost& Host, const TReportInputs& In) { RunTrajectoryOverviewReport(Dm, Host, In, true); },
       kDec2023, dkInformation,
       OnlyHeaders("Zorgtrajecten 2026-03-05 14_07_09.xlsx",
                   "Er zijn in de periode van 01-12-2023 t/m 31-12-2023 geen zorgtrajecten. De periode geldt voor de "
                   "toewijzingsperiode: een zorgtraject telt mee als zijn toewijzing (Tws.Begin t/m Tws.Eind) ten "
                   "minste een dag in de periode ligt."),
       "Zorgtrajecten 2026-03-05 14_07_09.xlsx"},
      // The trajectory is social support, no youth care.
      {"CBS Jeugdhulp", RunCbsReport, kJan2024, dkInformation,
       OnlyHeaders("CBS Jeugdhulp Rapportage 2026-03-05 14_07_09.xlsx",
                   "Er zijn in de periode van 01-01-2024 t/m 31-01-2024 geen jeugdhulptrajecten met een toewijzing. "
                   "De periode geldt voor de toewijzingsperiode: een zorgtraject met financiering Jeugdwet telt mee "
                   "als zijn toewijzing ten minste een dag in de periode ligt."),
       "CBS Jeugdhulp Rapportage 2026-03-05 14_07_09.xlsx"},
      {"Tijdregistratiecontrole", RunHoursCheckReport, kJan2024, dkWarning,
       "Voor de gespecificeerde periode is nog g\xC3\xA9\xC3\xA9n tijdregistratie ingevoerd, er is geen rapport "
       "gegenereerd.\r\rDe periode geldt voor de dag van de uren; uren op een dag waarop geen tarief aan het "
       "zorgtraject gekoppeld is tellen niet mee.",
       nullptr},
      // The January line is not answered, so not approved.
      {"Productieverantwoording", RunProdVerantwReport, kJan2024, dkWarning,
       "Voor de gespecificeerde periode zijn nog geen ingediende prestaties goedgekeurd, er is geen rapport "
       "gegenereerd.\r\rDe periode geldt voor de declaratieperiode: een goedgekeurde prestatie telt mee als meer "
       "dan de helft van de dagen van haar declaratieperiode in de periode ligt.",
       nullptr},
      {"Doelrealisatie", RunTargetResultsReport, kJan2024, dkWarning,
       "Voor de gespecificeerde periode zijn nog g\xC3\xA9\xC3\xA9n doelrealisatiemetingen ingevoerd, er is geen "
       "rapport gegenereerd. De periode geldt voor de datum van de meting.\r\rTip: In het hoofdscherm kunt u onder "
       "de lijst met zorgtrajecten via de knop [Doelrealisatie] metingen invoeren.",
       nullptr},
      // Sent in February and not answered: in neither month an invoice to export.
      {"Boekhoud export",
       [](TDM& Dm, IReportHost& Host, const TReportInputs& In) { RunAccountingExport(Dm, Host, In, {1}); },
       {EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)}, dkWarning,
       "Deze periode bevat geen facturen, er is geen exportbestand aangemaakt.\r\rMogelijk zijn de facturen voor "
       "deze periode al eerder geexporteerd. Pas zonodig de periode of de opties aan en exporteer opnieuw.\r\rDe "
       "periode geldt voor de verzenddatum van de facturen, niet voor de periode waarover gedeclareerd is; alleen "
       "beantwoorde facturen tellen mee.",
       nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.pName);
    // The folder is emptied before each case, as the check for no files would otherwise find the
    // sheets of earlier cases. The two trajectory cases also share a file name, so the second
    // could pass on the first one's sheet.
    for (const auto& E : std::filesystem::directory_iterator(m_sReports)) std::filesystem::remove(E.path());
    // A new host for each case, so that exactly one message can be expected below.
    TRecordingReportHost Host;
    TReportInputs In = Inputs(C.Period);
    In.sCompany = "Zorg BV";
    C.Run(*m_Dm, Host, In);
    // ASSERT and not EXPECT, because the next lines read the first element.
    ASSERT_EQ(Host.Shown.size(), 1u);
    EXPECT_EQ(Host.Shown[0].first, C.Kind);
    EXPECT_EQ(Host.Shown[0].second, C.sText);
    if (C.pFile) {
      // One row means the headers alone.
      EXPECT_EQ(Load(C.pFile).RowCount(), 1);
      // The feedback adds 'zonder regels' to the usual text, so the status line also tells that
      // the sheet is empty.
      EXPECT_EQ(Host.Feedback,
                std::vector<std::string>{"Rapport genereren...|Rapport is aangemaakt, zonder regels|100"});
    } else {
      // A report that only warns must leave nothing in the folder, not even an empty file.
      EXPECT_EQ(ReportFiles(), std::vector<std::string>{});
    }
  }
}

// The period of the empty-report text, whichever bounds the user filled.
TEST(ReportNoRowsText, NamesThePeriodByItsBounds) {
  const int32_t kBegin = EncodeDate(2024, 3, 1), kEnd = EncodeDate(2024, 3, 31);
  // A begin of 0 and an end of kReportOpenEnd stand for bounds the user left open. With one bound
  // open the text names only the other; with both open there is no period, so the explanation of
  // how it counts is dropped as well. A period of one day is still written with both dates. When
  // the start lies after the end, the text names only that mistake and leaves out both the subject
  // and the explanation.
  const struct {
    TReportPeriod Period;
    const char* pText;
  } Cases[] = {
      {{kBegin, kEnd}, "Er zijn in de periode van 01-03-2024 t/m 31-03-2024 geen regels. Zo telt de periode."},
      {{kBegin, kReportOpenEnd}, "Er zijn vanaf 01-03-2024 geen regels. Zo telt de periode."},
      {{0, kEnd}, "Er zijn tot en met 31-03-2024 geen regels. Zo telt de periode."},
      {{0, kReportOpenEnd}, "Er zijn nog geen regels."},
      {{kBegin, kBegin}, "Er zijn in de periode van 01-03-2024 t/m 01-03-2024 geen regels. Zo telt de periode."},
      {{kEnd, kBegin}, "De startdatum 31-03-2024 ligt na de einddatum 01-03-2024, zodat de periode geen enkele dag "
                       "telt."},
  };
  // The second argument completes the sentence after the period, and the third follows as a
  // sentence of its own. ReportNoRowsText works on its arguments alone here, so the test needs no
  // database or fixture.
  for (const auto& C : Cases) EXPECT_EQ(ReportNoRowsText(C.Period, "geen regels", "Zo telt de periode."), C.pText);
}

}  // namespace
