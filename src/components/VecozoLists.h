#pragma once
// The iWmo/iJw code lists: constant data compiled into the program (data/vecozolists.tsv),
// read once at first use and shared read-only by every thread.
#include <string>
#include <string_view>
#include <vector>

// The ordinals are part of the interface: callers pass them and messages show them.
enum TVecozoLists : int {
  vlNone = 0,
  vlWMO020_ProdCat = 1,
  vlJW020_ProdCat = 2,
  vlWLZ_ProdCat = 3,
  vlALL_ProdCat = 4,
  vlWMO002_ReasonChg = 5,
  vlJZ002_ReasonChg = 6,
  vlWMO588_RedenEind = 7,
  vlJZ588_RedenEind = 8,
  vlWJ756_Eh_Full = 9,
  vlWJ756_Eh_TwsDc = 10,
  vlWJ756_Eh_Afspr = 11,
  vlWJ758_RedenVzk = 12,
  vlWJ759_RedenAfwVzk = 13,
  vlWJ760_VzkAntw = 14,
  vlJWMO757_Freq = 15,
  vlCOD002_BerichtCode = 16,
  vlCOD260_JaNee = 17,
  vlCOD327_VwTp = 18,
  vlCOD467_StAanlev = 19,
  vlNUM061_Duiding = 20,
  vlWJ001_Retourcode = 21,
  vlCOD700_Naamgebruik = 22,
  vlCOD747_CommVorm = 23,
  vlWJ232_JuridischeSt = 24,
  vlWJ003_WetVert = 25,
  vlCOD472_SoortRelatie = 26,
  vlCOD757_SoortAdres = 27,
  vlCOD833_BetalingAan = 28,
  vlGemeenten = 29,
};
constexpr int VECOZO_LIST_LAST = vlGemeenten;
constexpr int VECOZO_ITEM_COUNT = 720;

enum vlItemType : int { vtTag = 0, vtCode = 1, vtShortname = 2, vtLongname = 3 };
enum vlIdxType : int { viFirst = 0, viCount = 1, viLast = 2 };

// First item index, item count or last item index of a list (vlNone: -1, 0, -1).
int VecozoListIdx(TVecozoLists vl, vlIdxType it);
// Raises "VecozoFieldByIdx failed for vit=%d nIdx=%d" outside 0..719.
const std::string& VecozoFieldByIdx(int nIdx, vlItemType vit);

// Exact, case-sensitive lookup; the first matching item wins. Raises the not-found text.
std::string VecozoCodeToText(TVecozoLists vl, std::string_view sCode, bool bLong);
std::string VecozoCodeToTextDef(TVecozoLists vl, std::string_view sCode, bool bLong, std::string_view sDefault);
// Zero-filled code text of the list for an integer ("%.2d", "%.3d", "%.4d" or plain);
// raises for the lists with letter codes and unknown ordinals.
std::string VecozoIntToCode(int nCode, TVecozoLists vl);
std::string VecozoIntToText(TVecozoLists vl, int nCode, bool bLong);
std::string VecozoIntToTextDef(TVecozoLists vl, int nCode, bool bLong, std::string_view sDefault);
// Never raises: lists without a title answer "ONBEKEND lijsttype (%d)".
std::string VecozoListTitle(TVecozoLists vl);

// What a combo fill needs; the GUI's fill applies these.
inline constexpr std::string_view VECOZO_COMBO_MARKER = "#IFCDbStCd#";
inline constexpr std::string_view VECOZO_COMBO_KEEP_EXISTING = "#IFCDbStCd#KeepExistingEntries";
inline constexpr std::string_view VECOZO_COMBO_AUTOCLEAR_ONLY = "#IFCDbStCd#AutoclearOnly";
struct TVecozoComboItem {
  std::string sText;  // short or long name
  std::string sCode;  // the item's tag string
  std::string sHint;  // the long name
};
// False only for the marker that keeps the existing entries.
bool VecozoComboClearsFirst(std::string_view sMarkerOrFirstItem);
// The items to append in order: the leading item (unless the text holds the marker),
// then the list's items, filtered by tag and the "|code|" exclusions. A fill that ends
// with exactly one item selects it.
std::vector<TVecozoComboItem> VecozoComboItems(TVecozoLists vl, bool bLongNames, std::string_view sOnlyTag,
                                               std::string_view sMarkerOrFirstItem, std::string_view sExcludeCodes);

// BerichtCodes of the iWmo/iJw messages.
std::string BerichtCodeToStr(int nBerichtCode, std::string_view sDefault, bool bLong);
// True with financing (0 WMO, 1 JW) and message number for the known codes; else False, -1, 0.
bool DecodeBerichtCode(int nBerichtCode, int& nFin, int& nMsgNbr);
int BerichtCodeToFin(int nBerichtCode);

std::string GeslachtToStr(int nGeslacht, bool bCapitalised);
std::string GeslachtToLetter(int nGeslacht);
std::string GeslachtToAanhef(int nGeslacht);

// Codes of the national youth-care statistics report.
std::string JwProdCatToCbsHulpvorm(int nProdCat, bool bNameOtherCategories);
std::string JwRedenEindToCbsReden(int nRedenEind);
