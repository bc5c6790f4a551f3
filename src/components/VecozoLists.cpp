/*
 * Serves the code lists from one table compiled into the program, turning codes into names,
 * integers into code text and lists into combo entries. The first call that needs the table parses
 * it into a single item vector plus a first/count/last index range per list; after that it is only
 * read. A lookup checks the list ordinal, walks that list's range and raises when nothing matches,
 * while the Def variants return the caller's default instead. Message codes, gender texts and the
 * statistics codes come from fixed tables and switches, which fall back on the lists only to name
 * a category or reason they don't map.
 */
#include "components/VecozoLists.h"

#include <array>
#include <cstdlib>
#include <string>

#include "TvlEmbeddedData.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"

namespace {

// The slots follow the enum values, so the order in which ReadCodeLists fills them must stay tag,
// code, short name, long name.
struct TItem {
  std::array<std::string, 4> Field;  // by vlItemType
};

// The items of every list share one vector, so a list is just a range of indexes in it. Slot 0 of
// Idx belongs to vlNone and keeps its empty range.
struct TCodeLists {
  std::vector<TItem> Items;
  std::array<std::array<int, 3>, VECOZO_LIST_LAST + 1> Idx{};  // by list, vlIdxType
};

// Keeps empty fields, so n tabs always give n + 1 parts: "a\t\tb" gives "a", "" and "b". The parts
// point into sLine and live no longer than its text.
std::vector<std::string_view> SplitTabs(std::string_view sLine) {
  std::vector<std::string_view> Parts;
  size_t nStart = 0;
  for (;;) {
    size_t nTab = sLine.find('\t', nStart);
    Parts.push_back(sLine.substr(nStart, nTab == std::string_view::npos ? std::string_view::npos : nTab - nStart));
    if (nTab == std::string_view::npos) break;
    nStart = nTab + 1;
  }
  return Parts;
}

// Reads the embedded table. A broken table is a build fault, so it raises.
TCodeLists ReadCodeLists() {
  TCodeLists L;
  // First = -1 marks a list without items; the lookup loops test i >= 0 and so skip it.
  for (auto& a : L.Idx) a = {-1, 0, -1};
  std::string_view sData = TvlEmbeddedData("vecozolists.tsv");
  int nPrevList = 0;
  size_t nPos = 0;
  while (nPos < sData.size()) {
    size_t nEnd = sData.find('\n', nPos);
    if (nEnd == std::string_view::npos) nEnd = sData.size();
    std::string_view sLine = sData.substr(nPos, nEnd - nPos);
    // Moves on before the checks below, so that a skipped line can't stall the loop. For a last
    // line without a line feed nEnd is the data size, and nPos then ends the loop.
    nPos = nEnd + 1;
    if (!sLine.empty() && sLine.back() == '\r') sLine.remove_suffix(1);
    if (sLine.empty() || sLine.front() == '#') continue;
    auto Parts = SplitTabs(sLine);
    if (Parts.size() != 6) throw EZqAssertionFailed("vecozolists.tsv: bad line " + std::string(sLine));
    // The view isn't null-terminated, hence the copy for atoi. Text that isn't a number gives 0,
    // which the range check refuses.
    int nList = std::atoi(std::string(Parts[0]).c_str());
    // Ordinals may not go down, which keeps each list in one unbroken range. The combined list may
    // not occur in the table because its range is derived at the end.
    if (nList < 1 || nList > VECOZO_LIST_LAST || nList == vlALL_ProdCat || nList < nPrevList)
      throw EZqAssertionFailed("vecozolists.tsv: bad list ordinal " + std::string(sLine));
    int nIdx = static_cast<int>(L.Items.size());
    auto& Idx = L.Idx[static_cast<size_t>(nList)];
    if (Idx[viFirst] < 0) {
      if (nList == nPrevList) throw EZqAssertionFailed("vecozolists.tsv: list split");
      Idx[viFirst] = nIdx;
    }
    Idx[viCount]++;
    Idx[viLast] = nIdx;
    nPrevList = nList;
    L.Items.push_back(TItem{{std::string(Parts[2]), std::string(Parts[3]), std::string(Parts[4]), std::string(Parts[5])}});
  }
  // VecozoFieldByIdx checks its index against the constant and not the vector size, so the two
  // must agree. Adding or removing a table row means changing VECOZO_ITEM_COUNT too.
  if (static_cast<int>(L.Items.size()) != VECOZO_ITEM_COUNT)
    throw EZqAssertionFailed(FormatUS("vecozolists.tsv holds %d items", static_cast<int>(L.Items.size())));
  // The combined category list spans the three category lists.
  auto& All = L.Idx[vlALL_ProdCat];
  // This works because the three lists have ordinals 1 to 3 and stand in ascending order with
  // nothing between them. With 10, 5 and 3 items from index 0, the combined list gets first 0,
  // last 17 and count 18.
  All[viFirst] = L.Idx[vlWMO020_ProdCat][viFirst];
  All[viLast] = L.Idx[vlWLZ_ProdCat][viLast];
  All[viCount] = All[viLast] - All[viFirst] + 1;
  return L;
}

// When reading raises, the static stays uninitialised and the next call tries again.
const TCodeLists& CodeLists() {
  static const TCodeLists L = ReadCodeLists();  // thread-safe initialisation
  return L;
}

// The enum has int as its base, so a caller can cast any number to it; this test must precede
// indexing Idx. vlNone passes and leads to an empty range.
bool ValidList(TVecozoLists vl) { return vl >= vlNone && vl <= VECOZO_LIST_LAST; }

enum class TCodeFmt { Plain, Two, Three, Four, Refused };

// The width must match how the codes are written in the table, since the lookup compares text. A
// new list that isn't added here is refused.
TCodeFmt CodeFormatOf(TVecozoLists vl) {
  switch (vl) {
    case vlNone: case vlWJ758_RedenVzk: case vlWJ759_RedenAfwVzk: case vlWJ760_VzkAntw: case vlJWMO757_Freq:
    case vlCOD260_JaNee: case vlCOD467_StAanlev: case vlCOD700_Naamgebruik: case vlCOD747_CommVorm:
      return TCodeFmt::Plain;
    case vlWMO020_ProdCat: case vlJW020_ProdCat: case vlWLZ_ProdCat: case vlALL_ProdCat: case vlWMO002_ReasonChg:
    case vlJZ002_ReasonChg: case vlWMO588_RedenEind: case vlJZ588_RedenEind: case vlWJ756_Eh_Full:
    case vlWJ756_Eh_TwsDc: case vlWJ756_Eh_Afspr: case vlCOD327_VwTp: case vlWJ232_JuridischeSt:
    case vlWJ003_WetVert: case vlCOD472_SoortRelatie: case vlCOD757_SoortAdres: case vlCOD833_BetalingAan:
      return TCodeFmt::Two;
    case vlCOD002_BerichtCode: return TCodeFmt::Three;
    case vlGemeenten: return TCodeFmt::Four;
    default: return TCodeFmt::Refused;
  }
}

// Folds only the letters a to z; other bytes must match exactly. An empty sSub is found in any
// text.
bool ContainsNoCase(std::string_view sText, std::string_view sSub) {
  auto Up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  if (sSub.size() > sText.size()) return false;
  for (size_t i = 0; i + sSub.size() <= sText.size(); ++i) {
    size_t j = 0;
    while (j < sSub.size() && Up(sText[i + j]) == Up(sSub[j])) ++j;
    if (j == sSub.size()) return true;
  }
  return false;
}

struct TBerichtCode {
  int nCode;
  const char* pShort;
  const char* pLong;
  int nFin;
  int nMsg;
};
// Short names aren't unique: 416 and 448 are both "WMO303" with message number 303, and only the
// long name tells Declaratie from Factuur. So a code can't be derived back from its short name or
// from nFin and nMsg.
constexpr TBerichtCode BERICHT_CODES[] = {
    {414, "WMO301", "WMO 301", 0, 301}, {415, "WMO302", "WMO 302", 0, 302},
    {416, "WMO303", "WMO 303 Declaratie", 0, 303}, {417, "WMO304", "WMO 304 Declaratie", 0, 304},
    {418, "WMO305", "WMO 305", 0, 305}, {419, "WMO306", "WMO 306", 0, 306},
    {420, "WMO307", "WMO 307", 0, 307}, {421, "WMO308", "WMO 308", 0, 308},
    {432, "JW303", "JW 303 Declaratie", 1, 303}, {433, "JW304", "JW 304 Declaratie", 1, 304},
    {436, "JW301", "JW 301", 1, 301}, {437, "JW302", "JW 302", 1, 302},
    {438, "JW305", "JW 305", 1, 305}, {439, "JW306", "JW 306", 1, 306},
    {440, "JW307", "JW 307", 1, 307}, {441, "JW308", "JW 308", 1, 308},
    {444, "WMO315", "WMO 315", 0, 315}, {445, "WMO316", "WMO 316", 0, 316},
    {446, "JW315", "JW 315", 1, 315}, {447, "JW316", "JW 316", 1, 316},
    {448, "WMO303", "WMO 303 Factuur", 0, 303}, {449, "WMO304", "WMO 304 Factuur", 0, 304},
    {450, "JW303", "JW 303 Factuur", 1, 303}, {451, "JW304", "JW 304 Factuur", 1, 304},
    {480, "WMO317", "WMO 317", 0, 317}, {481, "WMO318", "WMO 318", 0, 318},
    {482, "WMO319", "WMO 319", 0, 319}, {483, "WMO320", "WMO 320", 0, 320},
    {484, "WMO323", "WMO 323", 0, 323}, {485, "WMO325", "WMO 325", 0, 325},
    {486, "JW317", "JW 317", 1, 317}, {487, "JW318", "JW 318", 1, 318},
    {488, "JW319", "JW 319", 1, 319}, {489, "JW320", "JW 320", 1, 320},
    {490, "JW323", "JW 323", 1, 323}, {491, "JW325", "JW 325", 1, 325},
};

const TBerichtCode* FindBerichtCode(int nCode) {
  for (const auto& b : BERICHT_CODES)
    if (b.nCode == nCode) return &b;
  return nullptr;
}

}  // namespace

// An unknown list or index type answers like an empty list: 0 for the count, otherwise -1.
int VecozoListIdx(TVecozoLists vl, vlIdxType it) {
  if (!ValidList(vl) || it < viFirst || it > viLast) return it == viCount ? 0 : -1;
  return CodeLists().Idx[static_cast<size_t>(vl)][static_cast<size_t>(it)];
}

// The reference points into the shared table, which doesn't change after loading, so callers may
// hold on to it.
const std::string& VecozoFieldByIdx(int nIdx, vlItemType vit) {
  if (nIdx < 0 || nIdx >= VECOZO_ITEM_COUNT || vit < vtTag || vit > vtLongname)
    throw EZqError(FormatUS("VecozoFieldByIdx failed for vit=%d nIdx=%d", static_cast<int>(vit), nIdx));
  return CodeLists().Items[static_cast<size_t>(nIdx)].Field[static_cast<size_t>(vit)];
}

// Doesn't touch the table, so error texts can use it for any ordinal. Ordinals 22 to 28 have no
// title here and show as "ONBEKEND lijsttype (22)" and so on, also in the not-found message.
std::string VecozoListTitle(TVecozoLists vl) {
  switch (vl) {
    case vlNone: return "Lege lijst";
    case vlWMO020_ProdCat: return "WMO zorgtraject Categorie";
    case vlJW020_ProdCat: return "Jeugdzorg zorgtraject Categorie";
    case vlWLZ_ProdCat: return "WLZ zorgtraject Categorie";
    case vlALL_ProdCat: return "ALLE zorgtraject Categorieën";
    case vlWMO002_ReasonChg: return "WMO reden zorgtraject wijziging";
    case vlJZ002_ReasonChg: return "Jeugdzorg reden zorgtraject wijziging";
    case vlWMO588_RedenEind: return "WMO reden zorgtraject beëindiging";
    case vlJZ588_RedenEind: return "Jeugdzorg reden zorgtraject beëindiging";
    case vlWJ756_Eh_Full: return "Eenheid";
    case vlWJ756_Eh_TwsDc: return "Toewijzings- en declaratieenheid";
    case vlWJ756_Eh_Afspr: return "Tariefafspraak-eenheid";
    case vlWJ758_RedenVzk: return "Reden van verzoek";
    case vlWJ759_RedenAfwVzk: return "Reden van afwijzing verzoek";
    case vlWJ760_VzkAntw: return "Antwoord op verzoek";
    case vlJWMO757_Freq: return "Zorg frequentie";
    case vlCOD002_BerichtCode: return "Berichtcode";
    case vlCOD260_JaNee: return "Ja/Nee code";
    case vlCOD327_VwTp: return "Code verwijzertype";
    case vlCOD467_StAanlev: return "Status aanlevering";
    case vlNUM061_Duiding: return "Aanduiding woonadres";
    case vlWJ001_Retourcode: return "Bericht retourcode";
    case vlGemeenten: return "Code gemeentelijke indeling";
    default: return FormatUS("ONBEKEND lijsttype (%d)", static_cast<int>(vl));
  }
}

std::string VecozoCodeToText(TVecozoLists vl, std::string_view sCode, bool bLong) {
  if (ValidList(vl)) {
    const auto& L = CodeLists();
    const auto& Idx = L.Idx[static_cast<size_t>(vl)];
    for (int i = Idx[viFirst]; i >= 0 && i <= Idx[viLast]; ++i) {
      const TItem& Item = L.Items[static_cast<size_t>(i)];
      if (Item.Field[vtCode] == sCode) return Item.Field[bLong ? vtLongname : vtShortname];
    }
  }
  throw EZqError(FormatUS("Code '%s' niet gevonden in lijst: '%s'. Controleer of u de laatste versie van Tovenlark "
                          "gebruikt en/of meld dit bij de helpdesk.",
                          sCode, VecozoListTitle(vl)));
}

// A code that isn't found and an unknown list give the same default; the caller can't tell them
// apart.
std::string VecozoCodeToTextDef(TVecozoLists vl, std::string_view sCode, bool bLong, std::string_view sDefault) {
  try {
    return VecozoCodeToText(vl, sCode, bLong);
  } catch (const std::exception&) {
    return std::string(sDefault);
  }
}

// The width is a minimum: 7 becomes "7", "07", "007" or "0007" depending on the list, and a longer
// number isn't cut off. Whether the code exists in the list isn't checked here.
std::string VecozoIntToCode(int nCode, TVecozoLists vl) {
  switch (CodeFormatOf(vl)) {
    case TCodeFmt::Plain: return FormatUS("%d", nCode);
    case TCodeFmt::Two: return FormatUS("%.2d", nCode);
    case TCodeFmt::Three: return FormatUS("%.3d", nCode);
    case TCodeFmt::Four: return FormatUS("%.4d", nCode);
    case TCodeFmt::Refused: break;
  }
  throw EZqError(FormatUS("VecozoIntToCode aanroep met onbekende CodeLijst-type vl=%d", static_cast<int>(vl)));
}

// Raises in two places: for a list without a number format, and for a well-formed code that the
// list doesn't hold. With vlNone the formatting succeeds and the lookup raises.
std::string VecozoIntToText(TVecozoLists vl, int nCode, bool bLong) {
  return VecozoCodeToText(vl, VecozoIntToCode(nCode, vl), bLong);
}

std::string VecozoIntToTextDef(TVecozoLists vl, int nCode, bool bLong, std::string_view sDefault) {
  try {
    return VecozoIntToText(vl, nCode, bLong);
  } catch (const std::exception&) {
    return std::string(sDefault);
  }
}

bool VecozoComboClearsFirst(std::string_view sMarkerOrFirstItem) {
  return sMarkerOrFirstItem != VECOZO_COMBO_KEEP_EXISTING;
}

std::vector<TVecozoComboItem> VecozoComboItems(TVecozoLists vl, bool bLongNames, std::string_view sOnlyTag,
                                               std::string_view sMarkerOrFirstItem, std::string_view sExcludeCodes) {
  std::vector<TVecozoComboItem> Out;
  auto AddItem = [&](std::string_view sTag, std::string_view sCode, std::string_view sShort, std::string_view sLong) {
    // The leading item has no code and so passes the tag filter.
    if (!sOnlyTag.empty() && !sCode.empty() && sTag != sOnlyTag) return;
    if (!sExcludeCodes.empty()) {
      // The bars make the match cover a whole code: "|01|02|" excludes "02" but not "2". The
      // exclusion text therefore needs a bar at both ends. The leading item searches for "||", so
      // it disappears only when the text contains that.
      std::string sNeedle(1, '|');
      sNeedle.append(sCode).push_back('|');
      if (ContainsNoCase(sExcludeCodes, sNeedle)) return;
    }
    Out.push_back({std::string(bLongNames ? sLong : sShort), std::string(sCode), std::string(sLong)});
  };
  // Searches for the marker anywhere in the text, so both marker constants suppress the leading
  // item, whereas VecozoComboClearsFirst compares with one of them in full.
  if (sMarkerOrFirstItem.find(VECOZO_COMBO_MARKER) == std::string_view::npos)
    AddItem("", "", sMarkerOrFirstItem, sMarkerOrFirstItem);
  if (vl != vlNone && ValidList(vl)) {
    const auto& L = CodeLists();
    const auto& Idx = L.Idx[static_cast<size_t>(vl)];
    for (int i = Idx[viFirst]; i >= 0 && i <= Idx[viLast]; ++i) {
      const auto& F = L.Items[static_cast<size_t>(i)].Field;
      AddItem(F[vtTag], F[vtCode], F[vtShortname], F[vtLongname]);
    }
  }
  return Out;
}

std::string BerichtCodeToStr(int nBerichtCode, std::string_view sDefault, bool bLong) {
  const TBerichtCode* p = FindBerichtCode(nBerichtCode);
  if (!p) return std::string(sDefault);
  return bLong ? p->pLong : p->pShort;
}

// Sets both outputs in either case, so old values never remain: 433 gives 1 and 304, an unknown
// code -1 and 0.
bool DecodeBerichtCode(int nBerichtCode, int& nFin, int& nMsgNbr) {
  const TBerichtCode* p = FindBerichtCode(nBerichtCode);
  nFin = p ? p->nFin : -1;
  nMsgNbr = p ? p->nMsg : 0;
  return p != nullptr;
}

int BerichtCodeToFin(int nBerichtCode) {
  int nFin = -1, nMsg = 0;
  DecodeBerichtCode(nBerichtCode, nFin, nMsg);
  return nFin;
}

// Values other than 0, 1 and 2 give an empty text, whereas GeslachtToLetter answers "O" for them.
std::string GeslachtToStr(int nGeslacht, bool bCapitalised) {
  std::string s;
  switch (nGeslacht) {
    case 0: s = "Onbekend"; break;
    case 1: s = "Man"; break;
    case 2: s = "Vrouw"; break;
    default: return {};
  }
  if (!bCapitalised)
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string GeslachtToLetter(int nGeslacht) {
  return nGeslacht == 1 ? "M" : nGeslacht == 2 ? "V" : "O";
}

std::string GeslachtToAanhef(int nGeslacht) {
  return nGeslacht == 1 ? "De heer" : nGeslacht == 2 ? "Mevrouw" : "";
}

// Maps 31 to 34 onto "01" to "04" and 35 to 38 onto "11" to "14". Another category gives an empty
// text, or with bNameOtherCategories "?: " and its short name; if the list doesn't know it either,
// only "?: " remains.
std::string JwProdCatToCbsHulpvorm(int nProdCat, bool bNameOtherCategories) {
  switch (nProdCat) {
    case 31: return "01";
    case 32: return "02";
    case 33: return "03";
    case 34: return "04";
    case 35: return "11";
    case 36: return "12";
    case 37: return "13";
    case 38: return "14";
    default:
      if (!bNameOtherCategories) return {};
      return "?: " + VecozoIntToTextDef(vlJW020_ProdCat, nProdCat, false, "");
  }
}

// The result doesn't follow the order of the input: 32 gives "03" and 34 gives "02". Several
// reasons share "05", 0 and 20 give an empty text, and an unmapped reason always comes back with
// the "?: " prefix.
std::string JwRedenEindToCbsReden(int nRedenEind) {
  switch (nRedenEind) {
    case 0: case 20: return {};
    case 31: return "01";
    case 32: return "03";
    case 33: return "04";
    case 34: return "02";
    case 2: case 35: case 36: case 37: return "05";
    default: return "?: " + VecozoIntToTextDef(vlJZ588_RedenEind, nRedenEind, false, "");
  }
}
