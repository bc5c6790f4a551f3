#pragma once
// Units of delivery, registered volumes, product categories and citizen service
// numbers: how a registered volume becomes the claimed unit, volume, tariff and
// total, and how volumes are typed and shown. Plus the Qt-free core of the list
// fills (items, first-item markers, selection); the widgets apply it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDM;

// Whether setting a selection from code may fire the control's change event.
enum TBlockEvent : int { evBlockNone = 0, evBlockOnChange = 1 };

std::string EenheidToStr(int32_t nEenheid, bool bPlural, bool bShort);
std::string OmvangToStr(int32_t nVolume, int32_t nEenheid, int32_t nFrequentie);
// The claim is always in the allocation's (trajectory's) unit, hours possibly in minutes; a
// tariff in another time unit is converted when that is exact to the cent. Raises a plain
// error, naming sZorgtraject when given and both units, for units that do not fit and for
// fractional quantities of whole-only units; the outputs are then not to be used.
void CalcDcEenheidVolTarief(bool bTotalAsVolTimesTarief, bool bForceDeclareMinutes, int32_t nProdEenheid,
                            int32_t nContractEenheid, int32_t nTarief_ct, int32_t& nDcEenheid, double rVolume,
                            int32_t& nDcTarief_ct, int32_t& nDcVol, int32_t& nDcTotal_ct,
                            std::string_view sZorgtraject = {});
std::string FormatVolumeForEenheid(int32_t nEenheid, int32_t nFrequentie, int32_t nPlanEuroCt, bool bEuroAsPct,
                                   bool bExact, double rVolume, const std::string& sZeroText);
// Never raises; a rejected time input shows the warning through the main
// window of DM when bShowError is set.
double StrToVolumeForEenheid(const std::string& sInput, int32_t nEenheid, int32_t nFrequentie, int32_t nPlanEuroCt,
                             bool bEuroAsPct, bool bShowError);
extern const char* const TIME_INPUT_WARNING;
// A typed time as hours: false (rHours 0) for minutes that are not two digits up
// to 59 (".5" and ",5" being half hours) and for more than two parts.
bool TryStrToHours(const std::string& sInput, double& rHours);

std::string BsnToStr(int32_t nBsn);
// Initials as every outgoing message writes them: together, without dots or blanks
// (older rows and received 301s may hold "J.M."); empty when nothing is left.
std::string VoorlettersForMsg(std::string_view sVoorletters);
bool IsValidBSN(int32_t nBsn);

int32_t FinOfCategorie(int32_t nCat);
int32_t FirstOrLastCategorieOfFinType(int32_t nFin, bool bFirst);
std::string CategorieNaamOfFin(int32_t nFin, int32_t nCat, bool bLongname, bool bGeneriekIfZero);
std::string ProdCodeNaam(const std::string& sCode, bool bAspecifiekIfEmpty, const std::string& sDef);

// ---- List fills -----------------------------------------------------------

// One item of a combo or list box: text, integer tag (numeric keys) and tag string (text keys).
struct TZqListItem {
  std::string sText;
  int32_t nTag = 0;
  std::string sTagString;
};

// The items of one combo or list box and its selection (-1 none).
struct TZqListItems {
  std::vector<TZqListItem> Items;
  int32_t nItemIndex = -1;
};

inline constexpr const char* FILL_MARKER = "#IFCDbStCd#";
inline constexpr const char* FILL_KEEP_EXISTING = "#IFCDbStCd#KeepExistingEntries";
inline constexpr const char* FILL_AUTOCLEAR_ONLY = "#IFCDbStCd#AutoclearOnly";

// Out-of-range indexes select nothing.
void ListSetItemIndex(TZqListItems& List, int32_t nIndex);
bool ListSelectByTagString(TZqListItems& List, const std::string& sKey, int32_t nDefaultIdx);
bool ListSelectByTag(TZqListItems& List, int32_t nKey, int32_t nDefaultIdx);
std::string ListSelectedTagString(const TZqListItems* pList, const std::string& sDefault);
int32_t ListSelectedTag(const TZqListItems* pList, int32_t nDefault);
void ListAddCodeItem(TZqListItems& List, const std::string& sCode, const std::string& sName);
// Runs sSql on Dm (a code-built statement): the first column is the text,
// a second one the integer tag. Applies the first-item rules and selects item 0
// when exactly one item results, else none. The list is left as it was when
// the query fails.
void FillItemsFromDB(TDM& Dm, TZqListItems& List, const std::string& sSql, const std::string& sFirstItem,
                     int32_t nFirstItemTag, const std::string& sPrefix);
// Active product codes of one category, or of the financing's range when nCat is -1.
void FillProdCodeItems(TDM& Dm, TZqListItems& List, int32_t nFin, int32_t nCat, bool bAddEmpty);
