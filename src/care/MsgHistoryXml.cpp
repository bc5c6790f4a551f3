/*
 * Turns the stored path and value rows of one message back into an XML tree and shows that tree as
 * names and values in a two-column grid. LoadMsgXmlGridFromDB lists the tree twice, first for the
 * names and then for the values, so that row r of one list belongs to row r of the other. During
 * the second listing MsgXmlBeforeListNode looks the element up in RULES and appends the meaning of
 * its code to the value. The width toggle works on the grid alone and can be called at any time.
 */
#include "care/MsgHistoryXml.h"

#include <string_view>
#include <unordered_map>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqXmlUtils.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"

namespace {

// How a matched element's value is explained.
enum TMsgXmlRule : int {
  mxrBerichtCode,
  mxrRetourCode,
  mxrGemeente,
  mxrAfzenderOntvanger,
  mxrGeslacht,
  mxrProdCat,
  mxrProdCode,
  mxrListLong,      // long name, raising for an unknown code
  mxrListShort,     // short name, raising for an unknown code
  mxrListByFinLong  // the iJw list in an iJw message, else the iWmo list
};

// The field vl is read by the three list rules and vlJW by mxrListByFinLong alone. The other rules
// name their list in the switch, so a change of their list has to be made there.
struct TMsgXmlRuleDef {
  std::string_view sElement;  // a name, or parent "/" name
  TMsgXmlRule Rule;
  TVecozoLists vl;
  TVecozoLists vlJW;
};

// The first matching entry decides.
constexpr TMsgXmlRuleDef RULES[] = {
    {"BerichtCode", mxrBerichtCode, vlNone, vlNone},
    {"RetourCode", mxrRetourCode, vlWJ001_Retourcode, vlNone},
    {"Gemeente", mxrGemeente, vlGemeenten, vlNone},
    {"Afzender", mxrAfzenderOntvanger, vlGemeenten, vlNone},
    {"Ontvanger", mxrAfzenderOntvanger, vlGemeenten, vlNone},
    {"Geslacht", mxrGeslacht, vlNone, vlNone},
    {"NaamGebruik", mxrListLong, vlCOD700_Naamgebruik, vlNone},
    {"Communicatie/Vorm", mxrListLong, vlCOD747_CommVorm, vlNone},
    {"JuridischeStatus", mxrListLong, vlWJ232_JuridischeSt, vlNone},
    {"WettelijkeVertegenwoordiging", mxrListLong, vlWJ003_WetVert, vlNone},
    {"Product/Categorie", mxrProdCat, vlALL_ProdCat, vlNone},
    {"Product/Code", mxrProdCode, vlNone, vlNone},
    {"RedenWijziging", mxrListByFinLong, vlWMO002_ReasonChg, vlJZ002_ReasonChg},
    {"Omvang/Eenheid", mxrListShort, vlWJ756_Eh_Full, vlNone},
    {"Omvang/Frequentie", mxrListLong, vlJWMO757_Freq, vlNone},
    {"Relatie/Soort", mxrListLong, vlCOD472_SoortRelatie, vlNone},
    {"Contact/Soort", mxrListLong, vlCOD757_SoortAdres, vlNone},
    {"BetalingAanID", mxrListLong, vlCOD833_BetalingAan, vlNone},
    {"StatusAanlevering", mxrListLong, vlCOD467_StAanlev, vlNone},
    {"RedenBeeindiging", mxrListByFinLong, vlWMO588_RedenEind, vlJZ588_RedenEind},
    {"GezagsdragerBekend", mxrListLong, vlCOD260_JaNee, vlNone},
    {"Raamcontract", mxrListLong, vlCOD260_JaNee, vlNone},
    {"Verwijzer/Type", mxrListLong, vlCOD327_VwTp, vlNone},
    {"RedenVerzoek", mxrListLong, vlWJ758_RedenVzk, vlNone},
    {"RedenAfwijzingVerzoek", mxrListLong, vlWJ759_RedenAfwVzk, vlNone},
    {"VerzoekAntwoord", mxrListLong, vlWJ760_VzkAntw, vlNone},
};

std::string Bracketed(const std::string& sValue, const std::string& sText) { return Format("%s  (%s)", sValue, sText); }

// A number the list does not hold shows as "(Gemeente ONBEKEND)" instead of raising, so the
// listing goes on.
std::string GemeenteText(const std::string& sValue, int32_t n) {
  return Format("%s  (Gemeente %s)", sValue, VecozoIntToTextDef(vlGemeenten, n, true, "ONBEKEND"));
}

}  // namespace

bool MsgXmlBeforeListNode(TZqNode* Node, std::string& sValue) {
  if (Node == nullptr) return true;
  const std::string& sName = Node->Name();
  const std::string sParentAndName = TZqNode::ParentAndName(Node, "/");
  const TMsgXmlRuleDef* pRule = nullptr;
  for (const TMsgXmlRuleDef& R : RULES) {
    // An entry with a slash is compared with parent and name together, one without a slash with
    // the name under whatever parent. "Product/Code" therefore leaves a Code under another parent
    // alone.
    const bool bPath = R.sElement.find('/') != std::string_view::npos;
    if ((bPath && R.sElement == sParentAndName) || (!bPath && R.sElement == sName)) {
      pRule = &R;
      break;
    }
  }
  if (pRule == nullptr) return true;
  // Text that is not a number becomes 0 for the lookup, while the shown value keeps its original
  // text.
  const int32_t n = StrToIntDef(sValue, 0);
  switch (pRule->Rule) {
    case mxrBerichtCode:
      sValue = Bracketed(sValue, BerichtCodeToStr(n, "ONBEKEND", true));
      break;
    case mxrRetourCode:
      // The lookup takes the text and not n, because a code such as "0200" would lose its leading
      // zero as a number.
      sValue = Bracketed(sValue, VecozoCodeToTextDef(vlWJ001_Retourcode, sValue, true, "Onbekende code!"));
      break;
    case mxrGemeente:
      sValue = GemeenteText(sValue, n);
      break;
    case mxrAfzenderOntvanger:
      // Numbers above 9999 are taken as a care provider's code, all others as a municipality: 9999
      // is still looked up in the list, 10000 is not.
      sValue = n > 9999 ? Format("%s  (AGB Zorgaanbieder)", sValue) : GemeenteText(sValue, n);
      break;
    case mxrGeslacht:
      sValue = Bracketed(sValue, GeslachtToStr(n, true));
      break;
    case mxrProdCat:
      sValue = Bracketed(sValue, VecozoIntToTextDef(vlALL_ProdCat, n, true, "ONBEKEND"));
      break;
    case mxrProdCode:
      sValue = Bracketed(sValue, ProdCodeNaam(sValue, true, "ONBEKEND"));
      break;
    case mxrListLong:
      // There is no default text here, so an unknown code raises out of the running listing and
      // ends it at this element.
      sValue = Bracketed(sValue, VecozoIntToText(pRule->vl, n, true));
      break;
    case mxrListShort:
      sValue = Bracketed(sValue, VecozoIntToText(pRule->vl, n, false));
      break;
    case mxrListByFinLong: {
      const TZqTree* pTree = TZqNode::Tree(Node);
      // A node without a tree falls back to the iWmo list.
      const bool bJW = pTree != nullptr && pTree->VecozoXmlType() == vxtJWBericht;
      sValue = Bracketed(sValue, VecozoIntToText(bJW ? pRule->vlJW : pRule->vl, n, true));
      break;
    }
  }
  return true;
}

void LoadMsgXmlGridFromDB(TDM& Dm, int32_t nMsgID, TZqGridData& Grid) {
  ZqAssert(Grid.ColumnCount() >= 2, "Grid.ColCnt < 2");
  // The rows go first, so that a failure further on cannot leave the previous message in the grid.
  Grid.SetRowCount(0);
  TZqTree Tree;
  TStringList sl;
  // The known paths in order of their index; a gap in the indexes must not shift the names
  // of the paths after it, so each index is looked up where it stands.
  std::unordered_map<int32_t, int32_t> PosOfIdx;
  {
    TDbList Paths;
    Dm.DbGetList("SELECT FPATH, FIDX FROM XML_PATHS ORDER BY FIDX", Paths, true);
    sl.reserve(Paths.size());
    for (TDbListItem& It : Paths) {
      // Indexes 1, 2 and 4 get positions 0, 1 and 2, and a value row with index 4 is then passed
      // to the tree as position 2.
      PosOfIdx.emplace(It.nObject, static_cast<int32_t>(sl.size()));
      sl.push_back(std::move(It.sText));
    }
    Tree.InitKnownPaths(sl);
  }
  sl.clear();
  {
    TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT FPATH_IDX, FVALUE FROM MSG_XML WHERE FMSG = %d AND FSORT > 0 ORDER BY "
                                         "FSORT",
                                         nMsgID));
    while (Q.Step()) {
      const int32_t nIdx = Q.ColumnInt(0);
      const auto It = PosOfIdx.find(nIdx);
      // Only a message that uses a missing path is refused.
      if (It == PosOfIdx.end()) RaiseZq(FormatUS("Tree path not found: %d", nIdx));
      sl.push_back(std::to_string(It->second) + Tree.XpValueMark() + Q.ColumnText(1));
    }
  }
  // When the tree cannot be loaded the grid stays without rows.
  if (!Tree.LoadFromKnownPathIdxValueList(sl)) return;
  TZqNode::ListNodes(Tree.Root(), sl, xpoIndent | xpoName, 0, true);
  // The names fix the row count; the values are only filled in beside them.
  Grid.SetRowCount(static_cast<int>(sl.size()));
  for (int r = 0; r < Grid.RowCount(); ++r) Grid.SetCell(0, r, sl[static_cast<size_t>(r)]);
  sl.clear();
  // Stops at the shorter of the two lists, since a listing that raised has delivered fewer values
  // than there are rows. The list is captured by reference, so the values are those present at the
  // moment of the call.
  auto SetValues = [&] {
    for (int r = 0; r < Grid.RowCount() && r < static_cast<int>(sl.size()); ++r)
      Grid.SetCell(1, r, sl[static_cast<size_t>(r)]);
  };
  try {
    TZqNode::ListNodes(Tree.Root(), sl, xpoValue, 0, false, MsgXmlBeforeListNode);
  } catch (...) {
    // The values gathered before the failure are shown first, then the same exception goes on to
    // the caller.
    SetValues();
    throw;
  }
  SetValues();
}

void ToggleMsgXmlValueWidth(TZqGridData& Grid, const std::function<void()>& Fit) {
  if (Grid.ColumnCount() < 2) return;
  // With a grid of 600 and columns of 200 and 300 the sum 500 is below 650, so the value column
  // becomes 1300. The next call finds 1500 and goes back through Fit. An empty Fit only adds the
  // 14.
  if (Grid.Column(0).dWidth + Grid.Column(1).dWidth < Grid.Width() + 50) {
    Grid.Column(1).dWidth += 1000;
  } else {
    if (Fit) Fit();
    Grid.Column(1).dWidth += 14;
  }
}
