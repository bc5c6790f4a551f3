#pragma once
// A small care administration on the fresh test database: builders for debtors,
// clients, trajectories, tariffs and their links, active periods, claim rows,
// hours and earlier claim lines with their answers. Each builder takes only what
// a test usually varies; the rest has sensible defaults.
#include <cstdint>
#include <optional>
#include <string>

#include "claims/ZorrooImport.h"
#include "database/ZorgClasses_Product.h"
#include "support/DbFixture.h"

// The main window as a trajectory sees it.
class TFakeProductShell : public IProductShell {
 public:
  bool DefaultEditHoursInEuroAsPct() const override { return bEuroAsPct; }
  bool bEuroAsPct = false;
};

struct TTrajSpec {
  int32_t nBsn = 0;     // 0: the fixture's client
  int32_t nStad = 0;    // 0: the fixture's debtor
  int32_t nFin = 0;
  int32_t nCat = 2;
  std::string sCode = "02A01";
  int32_t nEenheid = 4;  // hours
  int32_t nTwsNr = 5001;
  int32_t nTwsStart = 0;  // 0: 1 January 2024
  int32_t nTwsEnd = 2147483647;
  int32_t nOrgID = 0;     // 0: its own group
};

// One earlier claim line and its answer.
struct TLineSpec {
  int32_t nProd = 0;
  int32_t nActPeriod = 0;
  int32_t nPrevRef = 0;  // 0: NULL
  double rVol = 10;      // registered volume claimed (negative for a credit)
  int32_t nDcVol = 10;
  int32_t nDcEenheid = 4;
  int32_t nTarief = 6000;
  int32_t nTotal = 60000;
  std::optional<std::string> sRet;  // none: not answered
  bool bIsOK = false;  // what a claim writes; an answer sets it
  int32_t nStart = 0;  // 0: the claim row's first day
  int32_t nStop = 0;   // 0: the claim row's last day
};

// Two unlinked Mextra lines of 10 July 2024, (Jan, A, X) and (Jan, B, X), with their open
// rows in MEXTRA_LINKS, a stored link of (Jan, A, X) to Early (up to 30 June 2024), and
// trajectories of the fixture's client: Long (up to 31 July, so it overlaps Early), Later
// (from 1 July) and Other (always).
struct TMextraOverlapScenario {
  int32_t nEarly = 0, nLong = 0, nLater = 0, nOther = 0;
  TMxDataList List;
};

class TCareFixture : public TDbFixture {
 protected:
  void SetUp() override;

  int32_t AddDebtor(int32_t nCode, const std::string& sNaam);
  int32_t AddClient(int32_t nBsn, const std::string& sDisplay, const std::string& sSort);
  int32_t AddTrajectory(const TTrajSpec& Spec = {});
  int32_t AddTariff(int32_t nEenheid = 4, int32_t nPrijs = 6000, int32_t nBegin = 0, int32_t nEind = 2147483647,
                    int32_t nCat = 2, const std::string& sCode = "02A01", int32_t nStad = 0, int32_t nFin = 0);
  void LinkTariff(int32_t nProd, int32_t nContract, int32_t nStart = 0, int32_t nStop = 2147483647);
  int32_t AddActivePeriod(int32_t nProd, int32_t nStart = 0, int32_t nStop = 2147483647);
  // The claim row of the fixture's debtor and client for one month.
  int32_t AddClaimRow(int32_t nYear = 2024, int32_t nMonth = 1);
  // rPerDay on each of nDays days from nFirstDay (0: the claim row's first day).
  void AddHours(int32_t nProd, int32_t nDc, double rPerDay, int32_t nDays, int32_t nFirstDay = 0);
  int32_t AddClaimMsg(int32_t nDc, bool bIsInvoice);
  // Answers the line's own key.
  int32_t AddClaimLine(int32_t nMsg, const TLineSpec& Line);
  // A trajectory in hours with a tariff of 60 euro, an active period from 1
  // January 2024 and a claim row for January 2024: the usual start of a scenario.
  void BuildHoursScenario();
  // A second client (111222333) with a trajectory like the scenario's, linked to its tariff
  // and active; returns the trajectory, nBsn2 gets the client.
  int32_t AddSecondClientTrajectory(int32_t& nBsn2);
  TMextraOverlapScenario BuildMextraOverlapScenario();
  // The realised volume of each trajectory, one line each, to the last bit: bKept from the
  // kept sums (UREN_PROD_SUM), otherwise summed from the hour rows.
  std::string VolumesText(bool bKept);

  TFakeProductShell m_Shell;
  int32_t m_nDebtor = 363;
  int32_t m_nBsn = 123456782;
  int32_t m_nProd = 0, m_nContract = 0, m_nActPeriod = 0, m_nDc = 0;
  int32_t m_nDcFirst = 0, m_nDcLast = 0;
};
