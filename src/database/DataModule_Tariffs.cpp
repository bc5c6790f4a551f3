// The tariff of a trajectory for a period, allocated volumes and the
// compare-and-store of client fields.
#include <array>
#include <string_view>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "database/TwsVolume.h"

namespace {

// The client columns the program updates field by field; the statement takes
// the name from here, never from the caller's text.
constexpr std::array<std::string_view, 7> kClientIntColumns = {
    "FDEBITEURNR", "FGESLACHT", "FNAAMGEBRUIK", "FGEBOORTEDATUM", "FHUISNR", "FOVERLEDEN", "FAAN",
};
// Kept apart from the integer columns, so each update routine accepts only names of its own kind.
// The array size has to move with the names: too small does not compile, too large leaves empty
// entries at the end.
constexpr std::array<std::string_view, 15> kClientStrColumns = {
    "FVOORNAAM",  "FVOORLETTERS", "FVOORVOEGSEL", "FACHTERNAAM", "FVOORVOEGSEL2",
    "FACHTERNAAM2", "FDISPLAYNAAM", "FSORTNAAM",   "FSTADNAAM",   "FPOSTCODE",
    "FSTRAAT",    "FHUISLETTER",  "FHUISNR_EXT",  "FREMARKS",    "FEXT_REMARKS",
};

// The size is a template parameter, so one search serves both lists. A name that matches nothing
// raises; no empty column name can reach the UPDATE.
template <size_t N>
std::string ClientColumn(const std::array<std::string_view, N>& Columns, const std::string& sFld) {
  for (std::string_view sCol : Columns)
    if (IsSameText(sCol, sFld)) return std::string(sCol);
  throw EZqAssertionFailed("UpdateClientField: kolom '" + sFld + "' mag niet worden bijgewerkt");
}

}  // namespace

// A period end of 44199 is looked up as 44196; other values pass unchanged. The parameter is a
// copy, so the caller's own period end stays as it was.
int32_t TDM::TariffPeriodStop(int32_t nPeriodStop) { return nPeriodStop == 44199 ? 44196 : nPeriodStop; }

// Finds the contract whose link to the product covers the whole period: a link from 100 to 200
// serves 120 to 180, but not 120 to 210. When several links cover it, the one with the latest
// start wins. Without a match the result is false and the four outputs are 0.
bool TDM::GetContractForProductAtPeriod_AllDetails(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop,
                                                   int32_t& nContractEenheid, int32_t& nContractPrijs,
                                                   int32_t& nUseStart, int32_t& nUseStop) {
  nPeriodStop = TariffPeriodStop(nPeriodStop);
  // Bound values keep the text fixed, so claiming many trajectories prepares it once.
  nContractEenheid = nContractPrijs = nUseStart = nUseStop = 0;
  TSqlStatement Q(dbLocal, "SELECT C.FEENHEID, C.FPRIJS, PC.FSTART, PC.FSTOP FROM CONTRACTEN C, PROD_CONTRACT PC "
                           "WHERE PC.FPROD = ?1 AND PC.FSTART <= ?2 AND PC.FSTOP >= ?3 AND C.FID = PC.FCONTRACT "
                           "ORDER BY PC.FSTART DESC");
  Q.BindInt(1, nProductID);
  Q.BindInt(2, nPeriodStart);
  Q.BindInt(3, nPeriodStop);
  if (!Q.Step()) return false;
  // The order here must match the SELECT list, because column i is written to Out[i].
  int32_t* Out[] = {&nContractEenheid, &nContractPrijs, &nUseStart, &nUseStop};
  for (int i = 0; i < 4; ++i) *Out[i] = Q.IsNull(i) ? 0 : Q.ColumnInt(i);
  return true;
}

bool TDM::GetContractForProductAtPeriod_Eenheid_Prijs(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop,
                                                      int32_t& nContractEenheid, int32_t& nContractPrijs) {
  int32_t nUseStart = 0, nUseStop = 0;
  return GetContractForProductAtPeriod_AllDetails(nProductID, nPeriodStart, nPeriodStop, nContractEenheid,
                                                  nContractPrijs, nUseStart, nUseStop);
}

int32_t TDM::GetContractForProductAtPeriod_Eenheid(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop) {
  int32_t nEenheid = 0, nPrijs = 0;
  // The success flag can be ignored: the outputs are zeroed before the query, so no contract gives
  // unit 0.
  GetContractForProductAtPeriod_Eenheid_Prijs(nProductID, nPeriodStart, nPeriodStop, nEenheid, nPrijs);
  return nEenheid;
}

void TDM::DbCalcIndicatie(int32_t nProductID, double& rIndicatieOut, bool& bShowPerWeek) {
  rIndicatieOut = 0;
  bShowPerWeek = true;
  TSqlStatement Q(dbLocal, FormatUS("SELECT FVOLUME, FFREQUENTIE FROM PRODUCTEN WHERE FID = %d", nProductID));
  // An unknown product keeps the defaults set above: 0, shown per week.
  if (!Q.Step()) return;
  rIndicatieOut = CalcIndicatie(Q.ColumnDouble(Q.ColumnIndex("FVOLUME")), Q.ColumnInt(Q.ColumnIndex("FFREQUENTIE")),
                                bShowPerWeek);
}

// Converts a volume per period to a volume per week, except for frequency 6, which is passed
// through and clears bShowPerWeek. Frequency 0 gives 0, and a code outside 0 to 6 raises.
double TDM::CalcIndicatie(double rVolume, int32_t nFreq, bool& bShowPerWeek) {
  bShowPerWeek = true;
  const double v = rVolume;
  switch (nFreq) {
    case 0: return 0;
    case 1: return v * 7;
    case 2: return v;
    case 3: return v / 4;
    // Twelve periods a year times seven days, over the mean year length: 100 becomes 8400 /
    // 365.25, about 23.
    case 4: return v * 84 / 365.25;
    case 5: return v / 52;
    case 6:
      bShowPerWeek = false;
      return v;
    default: RaiseZq("DbCalcIndicatie: ongeldige FrequentieCode in product");
  }
}

int32_t TDM::CalcTotalTwsVolumeDef(int32_t nTwsVolume, int32_t nBeginDate, int32_t nEindDate, int32_t nFreq) {
  return TotalTwsVolume(nTwsVolume, nBeginDate, nEindDate, nFreq);
}

int32_t TotalTwsVolume(int32_t nTwsVolume, int32_t nBeginDate, int32_t nEindDate, int32_t nFreq) {
  // A volume for the whole period needs no dates, so this comes before the date checks.
  if (nFreq == 6) return nTwsVolume;
  if (nFreq < 1 || nFreq > 5) return 0;
  // Without both days (an open end, no start) the span counts no periods.
  if (nBeginDate <= 0 || nEindDate == ZQ_OPEN_END_DATE || nEindDate < nBeginDate) return 0;
  // Both end days count: 1001 to 1014 is 14 days, so 10 at frequency 2 gives 20.
  const double d = static_cast<double>(nEindDate) - nBeginDate + 1;
  const double v = nTwsVolume;
  double r = 0;
  switch (nFreq) {
    case 1: r = v * d; break;
    case 2: r = v * (d / 7); break;
    case 3: r = v * (d / 28); break;
    case 4: r = v * (d / 30.4375); break;
    default: r = (d / 365.25) * v; break;
  }
  const int64_t n = RoundHalfAwayFromZero(r);
  // A total that does not fit 32 bits is returned as 0, not as an error.
  if (n > INT32_MAX || n < INT32_MIN) return 0;
  return static_cast<int32_t>(n);
}

// The column name is checked first, so a wrong name raises even when the values are equal. The
// result is the value that now holds: the new one after a save, otherwise the old one.
int32_t TDM::UpdateClientFieldInt(int32_t nBSN, const std::string& sFld, int32_t nOldVal, int32_t nNewVal,
                                  bool bDoSave, bool& bHasChanges) {
  const std::string sCol = ClientColumn(kClientIntColumns, sFld);
  if (nOldVal == nNewVal) return nOldVal;
  // Only set, not cleared, so one flag can collect the changes over a series of field calls. With
  // bDoSave false the call just detects the difference.
  bHasChanges = true;
  if (!bDoSave) return nOldVal;
  DbExecSQL(FormatUS("UPDATE CLIENTEN SET %s = %d WHERE FBSN = %d", sCol, nNewVal, nBSN));
  return nNewVal;
}

std::string TDM::UpdateClientFieldStr(int32_t nBSN, const std::string& sFld, const std::string& sOldVal,
                                      const std::string& sNewVal, bool bDoSave, bool& bHasChanges) {
  const std::string sCol = ClientColumn(kClientStrColumns, sFld);
  if (sOldVal == sNewVal) return sOldVal;
  bHasChanges = true;
  if (!bDoSave) return sOldVal;
  // The text travels as a bound value; only the listed column name and the integer key are
  // formatted into the statement.
  DbExecSQL(FormatUS("UPDATE CLIENTEN SET %s = :P WHERE FBSN = %d", sCol, nBSN), {sNewVal});
  return sNewVal;
}
