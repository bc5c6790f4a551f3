/*
 * Fills the test database with a small care administration, written by direct SQL so a test can
 * put in exactly the rows it needs. The adders that create a record return its key, and later
 * adders take those keys to tie trajectories, tariffs, periods, hours and claims together. A zero
 * argument often stands for a default, taken from the fixture's members or from 1 January 2024.
 * Those members are filled along the way, so the claim row has to exist before hours or claim
 * lines lean on its month.
 */
#include "support/CareFixture.h"

#include "components/ZqFormat.h"

namespace {
// Stands in for a start date passed as 0; an end date of 0 gets no such default and is stored as
// 0.
const int32_t kJan2024 = EncodeDate(2024, 1, 1);
}

// The base set-up comes first because m_Dm is used right after it. The debtor and client added
// here are the ones later adders fall back on.
void TCareFixture::SetUp() {
  TDbFixture::SetUp();
  m_Dm->SetProductShell(&m_Shell);
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678");
  AddDebtor(m_nDebtor, "Gemeente Testdorp");
  AddClient(m_nBsn, "Jan de Vries", "Vries, Jan de");
}

// Names go in as bound parameters, so a quote in one can't break the SQL; only integers are
// formatted into the text.
int32_t TCareFixture::AddDebtor(int32_t nCode, const std::string& sNaam) {
  m_Dm->DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (%d, :P1)", nCode), {sNaam});
  return nCode;
}

// The client's number doubles as its debtor number.
int32_t TCareFixture::AddClient(int32_t nBsn, const std::string& sDisplay, const std::string& sSort) {
  m_Dm->DbExecSQL(FormatUS("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FDISPLAYNAAM, FSORTNAAM, FSTADNAAM) VALUES "
                           "(%d, %d, :P1, :P2, 'Testdorp')",
                           nBsn, nBsn),
                  {sDisplay, sSort});
  return nBsn;
}

// Without an nOrgID the trajectory refers to itself: a new row with FID 12 gets FORG_ID 12. Volume
// 10 and frequency 2 are fixed for every trajectory.
int32_t TCareFixture::AddTrajectory(const TTrajSpec& S) {
  const int32_t nID = m_Dm->KeyGen(1);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FFIN, FCATEGORIE, FCODE, FEENHEID, FVOLUME, "
                           "FFREQUENTIE, FTWS_NR, FTWS_INGANGSDATUM, FTWS_EINDDATUM, FORG_ID) VALUES (%d, %d, %d, "
                           "%d, %d, :P1, %d, 10, 2, %d, %d, %d, %d)",
                           nID, S.nBsn ? S.nBsn : m_nBsn, S.nStad ? S.nStad : m_nDebtor, S.nFin, S.nCat, S.nEenheid,
                           S.nTwsNr, S.nTwsStart ? S.nTwsStart : kJan2024, S.nTwsEnd, S.nOrgID ? S.nOrgID : nID),
                  {S.sCode});
  return nID;
}

int32_t TCareFixture::AddTariff(int32_t nEenheid, int32_t nPrijs, int32_t nBegin, int32_t nEind, int32_t nCat,
                                const std::string& sCode, int32_t nStad, int32_t nFin) {
  const int32_t nID = m_Dm->KeyGen(4);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, "
                           "FEENHEID, FPRIJS) VALUES (%d, %d, %d, %d, :P1, %d, %d, %d, %d)",
                           nID, nStad ? nStad : m_nDebtor, nFin, nCat, nBegin ? nBegin : kJan2024, nEind, nEenheid,
                           nPrijs),
                  {sCode});
  return nID;
}

void TCareFixture::LinkTariff(int32_t nProd, int32_t nContract, int32_t nStart, int32_t nStop) {
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (%d, %d, %d, %d)",
                           nProd, nContract, nStart ? nStart : kJan2024, nStop));
}

int32_t TCareFixture::AddActivePeriod(int32_t nProd, int32_t nStart, int32_t nStop) {
  const int32_t nID = m_Dm->KeyGen(6);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (%d, %d, %d, %d)", nID,
                           nProd, nStart ? nStart : kJan2024, nStop));
  return nID;
}

// Also moves m_nDcFirst and m_nDcLast to this month, so after a second claim row the defaults of
// hours and claim lines follow the newest one.
int32_t TCareFixture::AddClaimRow(int32_t nYear, int32_t nMonth) {
  const int32_t nID = m_Dm->KeyGen(5);
  const int32_t nPer = m_Dm->PeriodID_ofDate(true, EncodeDate(nYear, nMonth, 1));
  m_Dm->PeriodFirstLastDate_ofID(true, nPer, m_nDcFirst, m_nDcLast);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (%d, %d, %d, 0, 1, "
                           "%d)",
                           nID, m_nDebtor, m_nBsn, nPer));
  return nID;
}

// Writes one row a day on consecutive dates, without stopping at the month's end: 3 days from the
// 30th run into the next month. The volume is rounded to four decimals.
void TCareFixture::AddHours(int32_t nProd, int32_t nDc, double rPerDay, int32_t nDays, int32_t nFirstDay) {
  const int32_t nFirst = nFirstDay ? nFirstDay : m_nDcFirst;
  for (int32_t d = 0; d < nDays; ++d)
    m_Dm->DbExecSQL(FormatUS("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (%d, %d, %d, %.4f)", nProd,
                             nFirst + d, nDc, rPerDay));
}

// The message is dated five days after the last day of the latest claim row's month, whichever nDc
// is passed.
int32_t TCareFixture::AddClaimMsg(int32_t nDc, bool bIsInvoice) {
  const int32_t nID = m_Dm->KeyGen(2);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) VALUES (%d, 303, '%d', %d, "
                           "%d)",
                           nID, nID, m_nDcLast + 5, m_nDebtor));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) VALUES (%d, "
                           "%d, %d, '', 0)",
                           nID, nDc, bIsInvoice ? 1 : 0));
  return nID;
}

// The sign of rVol decides the kind of line: -2.5 is stored as a credit, 0 and up as a debit. A
// zero nPrevRef becomes NULL.
int32_t TCareFixture::AddClaimLine(int32_t nMsg, const TLineSpec& L) {
  const int32_t nRef = m_Dm->KeyGen(7);
  const std::string sPrev = L.nPrevRef ? std::to_string(L.nPrevRef) : "NULL";
  // The :P1 marker and its parameter appear together or not at all, so the bound values match the
  // statement whether sRet is set or not.
  m_Dm->DbExecSQL(
      FormatUS("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FPREV_REF, "
               "FSTART, FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL, FDC_IS_OK, FRET) VALUES (%d, "
               "%d, %d, %d, %d, %s, %d, %d, %.4f, %d, %d, %d, %d, %d, %s)",
               nMsg, L.nProd ? L.nProd : m_nProd, L.nActPeriod ? L.nActPeriod : m_nActPeriod, L.rVol < 0 ? 1 : 0,
               nRef, sPrev, L.nStart ? L.nStart : m_nDcFirst, L.nStop ? L.nStop : m_nDcLast, L.rVol, L.nDcVol,
               L.nDcEenheid, L.nTarief, L.nTotal, L.bIsOK ? 1 : 0, L.sRet ? ":P1" : "NULL"),
      L.sRet ? TSqlParams{*L.sRet} : TSqlParams{});
  return nRef;
}

// The link needs both keys, so trajectory and tariff come first. AddClaimLine later falls back on
// the product and active period kept here.
void TCareFixture::BuildHoursScenario() {
  m_nProd = AddTrajectory();
  m_nContract = AddTariff();
  LinkTariff(m_nProd, m_nContract);
  m_nActPeriod = AddActivePeriod(m_nProd);
  m_nDc = AddClaimRow();
}

// Shares the tariff in m_nContract, so BuildHoursScenario has to run first. The fixture's own
// m_nProd and m_nActPeriod stay as they were.
int32_t TCareFixture::AddSecondClientTrajectory(int32_t& nBsn2) {
  nBsn2 = AddClient(111222333, "Piet Jansen", "Jansen, Piet");
  TTrajSpec S;
  S.nBsn = nBsn2;
  S.nTwsNr = 5002;
  const int32_t nProd2 = AddTrajectory(S);
  LinkTariff(nProd2, m_nContract);
  AddActivePeriod(nProd2);
  return nProd2;
}

// Around 10 July 2024 the first trajectory has ended on 30 June, the second runs to 31 July and
// the third began on 1 July.
TMextraOverlapScenario TCareFixture::BuildMextraOverlapScenario() {
  const int32_t kJun30 = EncodeDate(2024, 6, 30), kJul1 = EncodeDate(2024, 7, 1), kJul10 = EncodeDate(2024, 7, 10);
  TMextraOverlapScenario S;
  S.nEarly = AddTrajectory({.sCode = "02A03", .nTwsNr = 7001, .nTwsEnd = kJun30});
  S.nLong = AddTrajectory({.sCode = "02A04", .nTwsNr = 7002, .nTwsEnd = EncodeDate(2024, 7, 31)});
  S.nLater = AddTrajectory({.sCode = "02A05", .nTwsNr = 7003, .nTwsStart = kJul1});
  S.nOther = AddTrajectory({.sCode = "02A06", .nTwsNr = 7004});
  // This link names a product and ends on 30 June, before the listed date of 10 July; the links
  // added below name no product or dates.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) VALUES "
                           "('Jan', 'A', 'X', %d, %d, %d, %d)",
                           m_nBsn, S.nEarly, kJan2024, kJun30));
  for (const char* sDoor : {"A", "B"}) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN) VALUES ('Jan', :P1, 'X', %d)",
                             m_nBsn),
                    {sDoor});
    // The size is read before the entry is added, so the two entries get 2 and 3.
    S.List.emplace_back(kJul10, 60, static_cast<int32_t>(S.List.size()) + 2, 0, m_nBsn, -1, "Jan", sDoor, "X", 0, 0);
  }
  return S;
}

// Gives the kept sums and the sums worked out from the hours in one format, so a test can compare
// them as text. Each row is rounded to whole millionths before adding, which keeps the total exact
// in any row order: three rows of 0.1 give 300000.
std::string TCareFixture::VolumesText(bool bKept) {
  TSqlStatement Q(m_Dm->dbLocal, bKept ? "SELECT FPROD, FCOUNT, FRVOL_E6, FRVOL FROM UREN_PROD_SUM ORDER BY FPROD"
                                       : "SELECT FPROD, COUNT(*), SUM(CAST(ROUND(FRVOL * 1000000) AS INTEGER)), "
                                         "SUM(CAST(ROUND(FRVOL * 1000000) AS INTEGER)) / 1000000.0 FROM UREN "
                                         "GROUP BY FPROD ORDER BY FPROD");
  std::string s;
  while (Q.Step())
    s += Format("%d: %d rows, %s millionths, %.17g\n", Q.ColumnInt(0), Q.ColumnInt(1),
                std::to_string(Q.ColumnInt64(2)), Q.ColumnDouble(3));
  return s;
}
