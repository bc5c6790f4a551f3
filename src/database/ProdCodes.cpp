/*
 * Turns the embedded product-code list into rows once and inserts selections of them into
 * PRODCODES. The Wmo and Jeugdwet seeds copy a range of categories without looking at the table;
 * the WLZ seed first counts what is there.
 */
#include "database/ProdCodes.h"

#include "TvlEmbeddedData.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

// Each non-empty line needs three tabs: "31, A, B, 1" with tabs for the commas gives {31, "A",
// "B", true}. The fourth field runs to the end of the line, and only exactly "1" makes the flag
// true.
std::vector<TProdCodeRow> ParseProdCodes(std::string_view sData) {
  std::vector<TProdCodeRow> Rows;
  size_t nPos = 0;
  while (nPos < sData.size()) {
    size_t nEnd = sData.find('\n', nPos);
    if (nEnd == std::string_view::npos) nEnd = sData.size();
    std::string_view sLine = sData.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    if (sLine.empty()) continue;
    std::string_view f[4];
    size_t nStart = 0;
    for (int i = 0; i < 4; ++i) {
      size_t nTab = i < 3 ? sLine.find('\t', nStart) : sLine.size();
      if (nTab == std::string_view::npos) throw EZqAssertionFailed("productcodes.tsv: bad line");
      f[i] = sLine.substr(nStart, nTab - nStart);
      nStart = nTab + 1;
    }
    Rows.push_back({std::stoi(std::string(f[0])), std::string(f[1]), std::string(f[2]), f[3] == "1"});
  }
  return Rows;
}

void SeedRange(TDM& Dm, int32_t nFromCat, int32_t nToCat) {
  for (const TProdCodeRow& R : BuiltInProdCodes())
    if (R.nCat >= nFromCat && R.nCat <= nToCat) AddProdCode(Dm, R.nCat, R.sCode, R.sName, R.bAan);
}

// The reference points into the static list, so it stays valid after the call.
const TProdCodeRow& FindBuiltIn(const std::string& sCode) {
  for (const TProdCodeRow& R : BuiltInProdCodes())
    if (R.sCode == sCode) return R;
  throw EZqAssertionFailed("productcodes.tsv lacks " + sCode);
}

int32_t CountInCat(TDM& Dm, int32_t nCat) {
  return Dm.DbGetInt(FormatUS("SELECT COUNT(*) FROM PRODCODES WHERE FCAT = %d", nCat));
}

void AddBuiltIn(TDM& Dm, const std::string& sCode) {
  const TProdCodeRow& R = FindBuiltIn(sCode);
  AddProdCode(Dm, R.nCat, R.sCode, R.sName, R.bAan);
}

}  // namespace

const std::vector<TProdCodeRow>& BuiltInProdCodes() {
  // Parsed at the first call; if that throws, the next call parses again.
  static const std::vector<TProdCodeRow> kRows = ParseProdCodes(TvlEmbeddedData("productcodes.tsv"));
  return kRows;
}

void AddProdCode(TDM& Dm, int32_t nCat, const std::string& sCode, const std::string& sName, bool bAan) {
  Dm.DbExecSQL("INSERT INTO PRODCODES (FCAT, FCODE, FNAME, FAAN) VALUES (:P1, :P2, :P3, :P4)",
               {std::to_string(nCat), sCode, sName, bAan ? "1" : "0"});
}

void SeedProdCodesWmo(TDM& Dm) { SeedRange(Dm, 1, 18); }

// Both bounds are inclusive, and a category without built-in rows adds nothing.
void SeedProdCodesJw(TDM& Dm) { SeedRange(Dm, 31, 55); }

void SeedProdCodesWlz(TDM& Dm) {
  if (CountInCat(Dm, 95) == 0) AddBuiltIn(Dm, "WLZ95");
  if (CountInCat(Dm, 96) == 0) AddBuiltIn(Dm, "WLZ96");
  if (CountInCat(Dm, 97) == 0) AddBuiltIn(Dm, "WLZ97");
  // Must precede the WLZND step: an empty category 98 then counts 1, which still admits WLZND,
  // while two or more rows keep it out.
  if (CountInCat(Dm, 98) == 0) AddBuiltIn(Dm, "WLZ98");
  // A category 98 that holds only WLZND already must not get it twice.
  if (CountInCat(Dm, 98) <= 1 && Dm.DbGetInt("SELECT COUNT(*) FROM PRODCODES WHERE FCODE = 'WLZND'") == 0)
    AddBuiltIn(Dm, "WLZND");
}
