#pragma once
// The built-in product-code list (data/productcodes.tsv) and the seed routines
// that fill an empty PRODCODES table with it.
#include <cstdint>
#include <string>
#include <vector>

class TDM;

struct TProdCodeRow {
  int32_t nCat;
  std::string sCode;
  std::string sName;
  bool bAan;
};

// All built-in rows in list order (1541: Wmo, Jeugdwet, WLZ).
const std::vector<TProdCodeRow>& BuiltInProdCodes();

void AddProdCode(TDM& Dm, int32_t nCat, const std::string& sCode, const std::string& sName, bool bAan);
// The Wmo rows (categories 1 to 18), unconditionally.
void SeedProdCodesWmo(TDM& Dm);
// The Jeugdwet rows (categories 32, 37, 38 and 40 to 55), unconditionally.
void SeedProdCodesJw(TDM& Dm);
// The WLZ rows, each only where its category lacks it.
void SeedProdCodesWlz(TDM& Dm);
