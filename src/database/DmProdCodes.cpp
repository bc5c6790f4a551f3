/*
 * Keeps the list of product codes as editable grid rows and writes the changes back to PRODCODES.
 * LoadFromDB gives each row a second set of values, the sOrg fields, and Validate and Save find
 * the changes by comparing the two. Deletions wait in m_slDeletedCodes until Save, which does not
 * validate by itself, so Validate must come first. The edit dialog takes another path:
 * NewProdCodeCheckAndStore writes to the database at once, and ApplyEditResult then brings the
 * grid in line with it.
 */
#include "database/DmProdCodes.h"

#include <algorithm>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"

const char* const ProdCodeActionText[7] = {
    "<Selecteer een actie om uit te voeren>",
    "Nieuwe code aanmaken of regel aanpassen...",
    "Verwijder geselecteerde code volledig...",
    "Alle codes actief maken",
    "Alle codes deactiveren",
    "Geselecteerde categorie volledig actief maken",
    "Geselecteerde categorie volledig deactiveren",
};

namespace {

std::string CatCode(int32_t nCat) { return VecozoIntToCode(nCat, vlALL_ProdCat); }

std::string FinTextOfCat(int32_t nCat) {
  try {
    return FinToStr(FinOfCategorie(nCat));
  } catch (const EZqError&) {
    return "???";
  }
}

bool SameCode(const std::string& a, const std::string& b) { return IsSameText(a, b); }

// Characters, not bytes: descriptions and codes are UTF-8.
size_t Utf8Length(const std::string& s) {
  // Continuation bytes of UTF-8 have 10 as their top bits and are skipped. "é" is the bytes C3 A9
  // and counts once, for C3.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Text of blanks only ends with b equal to e and gives an empty string.
std::string Trim(const std::string& s) {
  const auto bSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0, e = s.size();
  while (b < e && bSpace(s[b])) ++b;
  while (e > b && bSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Text that is no number gives 0, which the callers can tell from a real category because those
// start at 1.
int32_t CatOf(const std::string& sCat) { return StrToIntExDef(sCat, 0); }

[[noreturn]] void Refuse(const std::string& sMsg) { throw EZqError(sMsg, HC_INFORMATION); }

}  // namespace

// Throws away unsaved edits and waiting deletions, and makes DeleteSelected ask for confirmation
// again.
void TProdCodesGrid::LoadFromDB(TDM& Dm, const TProdCodesFilter& Filter) {
  m_slDeletedCodes.clear();
  m_bDeleteAsked = false;
  // For the filter text "45" the pattern is "45%" with bOnStart and "%45%" without it. It is
  // matched against the description, not against the code column.
  const std::string sIncl = Filter.sIncl.empty()  ? "%"
                            : Filter.bOnStart     ? Filter.sIncl + "%"
                                                  : "%" + Filter.sIncl + "%";
  const std::string sExcl = Filter.sExcl.empty() ? "" : "%" + Filter.sExcl + "%";
  Rows.clear();
  TSqlStatement Q(Dm.dbLocal,
                  "SELECT FCODE, FCAT, FNAME, FAAN FROM PRODCODES WHERE FNAME LIKE ?1 AND FNAME NOT LIKE ?2 "
                  "ORDER BY FCODE");
  Q.BindText(1, sIncl);
  Q.BindText(2, sExcl);
  while (Q.Step()) {
    TProdCodeGridRow R;
    const int32_t nCat = Q.ColumnInt(1);
    R.sAan = Q.ColumnInt(3) > 0 ? "True" : "False";
    R.sFin = FinTextOfCat(nCat);
    R.sCat = CatCode(nCat);
    R.sCode = Q.ColumnText(0);
    R.sName = Q.ColumnText(2);
    // These copies are the stored state of the row. sOrgCode is also the key for the updates in
    // Save, and an empty one marks a row that is not in the database yet.
    R.sOrgAan = R.sAan;
    R.sOrgCat = R.sCat;
    R.sOrgCode = R.sCode;
    R.sOrgName = R.sName;
    Rows.push_back(std::move(R));
  }
  nSelected = Rows.empty() ? -1 : 0;
}

// Stops at the first error, selects the row at fault and names its column in nErrorCol, which is
// left alone on success. bChanged starts as true when deletions are waiting, and is also true
// after any error.
bool TProdCodesGrid::Validate(std::string& sError, bool& bChanged, int& nErrorCol) {
  sError.clear();
  bChanged = !m_slDeletedCodes.empty();
  bool bSomeActive = false;
  auto Fail = [&](int nRow, int nCol, const std::string& sMsg) {
    sError = sMsg;
    bChanged = true;
    nSelected = nRow;
    nErrorCol = nCol;
    return false;
  };
  for (size_t i = 0; i < Rows.size(); ++i) {
    const TProdCodeGridRow& R = Rows[i];
    const int nRow = static_cast<int>(i);
    if (IsSameText(R.sAan, "True")) bSomeActive = true;
    if (Utf8Length(R.sCode) != 5)
      return Fail(nRow, ColStCodesCode_TXT, "De productcode moet 5 karakters bevatten, zonder spaties ervoor of erachter");
    if (R.sName.empty()) return Fail(nRow, ColStCodesName_TXT, "De productcode-beschrijving mag niet leeg zijn!");
    // The list is filtered on the description alone, so a code can be found by its text only when
    // the description contains it.
    if (!StrContains(R.sCode, R.sName, false))
      return Fail(nRow, ColStCodesName_TXT, Format("De productcode-beschrijving moet de code (%s) bevatten.", R.sCode));
    // Comparing with later rows only meets each pair once and reports the second of the two. With
    // the same code in rows 1 and 4, row 4 gets selected.
    for (size_t j = i + 1; j < Rows.size(); ++j)
      if (SameCode(Rows[j].sCode, R.sCode))
        return Fail(static_cast<int>(j), ColStCodesCode_TXT,
                    Format("Productcodes moeten uniek zijn. Code '%s' komt op de geselecteerde regel voor de 2e maal voor.",
                           R.sCode));
    if (!bChanged)
      bChanged = R.sAan != R.sOrgAan || R.sCat != R.sOrgCat || R.sCode != R.sOrgCode || R.sName != R.sOrgName;
  }
  // An empty grid has no active code either and fails here, with nSelected at -1.
  if (!bSomeActive) return Fail(nSelected, ColStCodesAan_TXT, "Er moet minimaal één productcode actief zijn.");
  return true;
}

void TProdCodesGrid::Save(TDM& Dm, const TProdCodesFilter& Filter) {
  // One transaction: a refused or failed statement leaves the stored list as it was.
  TSqlTransaction Tx = Dm.StartTransaction();
  // Deletions go before the inserts and updates. A code removed from the grid and entered again in
  // another row would otherwise be deleted right after it was stored.
  for (const std::string& sCode : m_slDeletedCodes) Dm.DbExecSQL("DELETE FROM PRODCODES WHERE FCODE = :P1", {sCode});
  for (const TProdCodeGridRow& R : Rows) {
    if (R.sOrgCode.empty()) {
      Dm.DbExecSQL("INSERT INTO PRODCODES (FCODE, FCAT, FNAME, FAAN) VALUES (:P1, :P2, :P3, :P4)",
                   {R.sCode, std::to_string(CatOf(R.sCat)), R.sName, IsSameText(R.sAan, "True") ? "1" : "0"});
      continue;
    }
    // Each changed field has its own update, found by the original code. The code itself must
    // change last, because after that sOrgCode no longer finds the row.
    if (R.sAan != R.sOrgAan)
      Dm.DbExecSQL("UPDATE PRODCODES SET FAAN = :P1 WHERE FCODE = :P2",
                   {IsSameText(R.sAan, "True") ? "1" : "0", R.sOrgCode});
    if (R.sCat != R.sOrgCat)
      Dm.DbExecSQL("UPDATE PRODCODES SET FCAT = :P1 WHERE FCODE = :P2",
                   {std::to_string(CatOf(R.sCat)), R.sOrgCode});
    if (R.sName != R.sOrgName) Dm.DbExecSQL("UPDATE PRODCODES SET FNAME = :P1 WHERE FCODE = :P2", {R.sName, R.sOrgCode});
    if (R.sCode != R.sOrgCode) Dm.DbExecSQL("UPDATE PRODCODES SET FCODE = :P1 WHERE FCODE = :P2", {R.sCode, R.sOrgCode});
  }
  // A code that an active trajectory uses stays offered.
  if (Dm.DbGetInt("SELECT COUNT(*) FROM PRODUCTEN P, PRODCODES PC WHERE P.FAAN = 1 AND P.FCODE = PC.FCODE AND "
                  "PC.FAAN = 0") > 0)
    Dm.DbExecSQL("UPDATE PRODCODES SET FAAN = 1 WHERE FCODE IN (SELECT P.FCODE FROM PRODUCTEN P, PRODCODES PC "
                 "WHERE P.FAAN = 1 AND P.FCODE = PC.FCODE AND PC.FAAN = 0)");
  // The waiting deletions are cleared only after the commit, so they are still there for another
  // attempt when a statement raises.
  Tx.Commit();
  m_slDeletedCodes.clear();
  // Reloading renews the sOrg values and shows the codes that were switched back on above.
  LoadFromDB(Dm, Filter);
}

// Takes the row out of the grid only; the database follows at Save. The question is asked until it
// is answered with yes once, and then not again before the next load.
void TProdCodesGrid::DeleteSelected(const std::function<bool(const std::string&)>& ConfirmDelete) {
  if (nSelected < 0 || nSelected >= static_cast<int>(Rows.size()))
    Refuse("Selecteer eerst bovenstaande productcode regel");
  const std::string sCode = Rows[static_cast<size_t>(nSelected)].sCode;
  if (!m_bDeleteAsked) {
    if (!ConfirmDelete(Format("In veel gevallen kunt u een code beter inactief maken, door het vinkje in de linker "
                              "kolom uit te schakelen, dan de code volledig te verwijderen.\r\rWeet u zeker dat u "
                              "code '%s' volledig wilt verwijderen?",
                              sCode)))
      return;
    m_bDeleteAsked = true;
  }
  // A row not yet stored has nothing to delete in the database.
  const std::string sOrg = Rows[static_cast<size_t>(nSelected)].sOrgCode;
  if (!sOrg.empty()) m_slDeletedCodes.push_back(sOrg);
  Rows.erase(Rows.begin() + nSelected);
  // The selection keeps its index and so moves to the next row. After deleting the last of three
  // rows, index 2 becomes 1; after deleting the only row it becomes -1.
  if (nSelected >= static_cast<int>(Rows.size())) nSelected = static_cast<int>(Rows.size()) - 1;
}

void TProdCodesGrid::SetAllActive(bool bActive) {
  for (TProdCodeGridRow& R : Rows) R.sAan = bActive ? "True" : "False";
}

void TProdCodesGrid::SetSelectedCategoryActive(bool bActive) {
  const int32_t nCat = nSelected >= 0 && nSelected < static_cast<int>(Rows.size())
                           ? CatOf(Rows[static_cast<size_t>(nSelected)].sCat)
                           : 0;
  if (nCat < 1) Refuse("Selecteer eerst bovenstaande productcode regel met geldige categorie");
  // The category text is rebuilt from its number, in the form LoadFromDB gives the rows, since the
  // comparison below is exact.
  const std::string sCat = CatCode(nCat);
  for (TProdCodeGridRow& R : Rows)
    if (R.sCat == sCat) R.sAan = bActive ? "True" : "False";
}

// Without a selected row the outputs stay 0 and empty, which gives the dialog a blank start.
void TProdCodesGrid::SelectedForEdit(int32_t& nFin, int32_t& nCat, std::string& sCode, std::string& sName) const {
  nFin = 0;
  nCat = 0;
  sCode.clear();
  sName.clear();
  if (nSelected < 0 || nSelected >= static_cast<int>(Rows.size())) return;
  const TProdCodeGridRow& R = Rows[static_cast<size_t>(nSelected)];
  // A negative domain becomes 0, as NewProdCodeCheckAndStore refuses anything below 0.
  nFin = std::max(StrToFin(R.sFin, 0), 0);
  nCat = CatOf(R.sCat);
  sCode = R.sCode;
  sName = R.sName;
}

// The dialog's values are already stored, so they go into the sOrg fields as well; otherwise Save
// would write them a second time. An unsaved change of sAan in an existing row is left alone and
// still goes out with Save.
void TProdCodesGrid::ApplyEditResult(TEditResult Result, int32_t nFin, int32_t nCat, const std::string& sCode,
                                     const std::string& sName) {
  if (Result == erCancel) return;
  if (Result == erNew) {
    // A new row comes right below the selected one, or on top when none is selected. With row 2 of
    // three rows selected, it is added at index 3, the end.
    const int nAt = nSelected < 0 ? 0 : std::min(nSelected + 1, static_cast<int>(Rows.size()));
    TProdCodeGridRow R;
    R.sAan = R.sOrgAan = "True";
    Rows.insert(Rows.begin() + nAt, R);
    nSelected = nAt;
  }
  if (Result == erChange) {
    // The dialog updated the stored row of that code, which need not be the selected one.
    for (size_t i = 0; i < Rows.size(); ++i)
      if (IsSameText(Rows[i].sOrgCode, sCode)) nSelected = static_cast<int>(i);
  }
  if (nSelected < 0 || nSelected >= static_cast<int>(Rows.size())) return;
  TProdCodeGridRow& R = Rows[static_cast<size_t>(nSelected)];
  R.sFin = FinToStr(nFin);
  R.sCat = R.sOrgCat = CatCode(nCat);
  R.sCode = R.sOrgCode = sCode;
  R.sName = R.sOrgName = sName;
}

// Trims New in place, raises on invalid input and otherwise writes immediately, outside the
// transaction of Save. False means the user declined the question; true with erCancel means
// nothing differed from Org. A code that is not stored yet becomes a new row, and the row of Org's
// code stays as it is.
bool NewProdCodeCheckAndStore(TDM& Dm, const TProdCodeEdit& Org, TProdCodeEdit& New,
                              const std::function<bool(const std::string&)>& Confirm, TEditResult& Result) {
  Result = erCancel;
  New.sCode = Trim(New.sCode);
  New.sName = Trim(New.sName);
  auto Warn = [](const std::string& sMsg) { throw EZqError(sMsg, HC_WARNING); };
  if (New.nFin < 0 || New.nCat < 1) Warn("Selecteer een geldige categorie");
  if (Utf8Length(New.sCode) != 5) Warn("De productcode moet precies 5 karakters lang zijn!");
  // The code may already exist in the new or the original category, so that it can move between
  // them. From category 45 to 46, a code stored under 45 passes and one stored under 50 is
  // refused.
  if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM PRODCODES WHERE (FCAT <> :P1) AND (FCAT <> :P2) AND FCODE = :P3",
                     {std::to_string(New.nCat), std::to_string(Org.nCat), New.sCode}) > 0)
    Warn("Deze productcode wordt al gebruikt in een andere categorie!\rVerwijder die zonodig eerst.");
  if (!StrContains(New.sCode, New.sName, false))
    Warn("De beschrijving moet de productcode bevatten.\rBij voorkeur vooraan, zodat standaard op productcode "
         "gesorteerd wordt.");
  if (New.nFin == Org.nFin && New.nCat == Org.nCat && New.sCode == Org.sCode && New.sName == Org.sName) return true;
  const char c0 = New.sCode[0];
  // Only a code that starts with a digit is compared with its category. Under a category with code
  // "45", "46A04" asks for confirmation, while "45A04" and "A4504" do not.
  if (c0 >= '0' && c0 <= '9' && New.sCode.substr(0, 2) != VecozoIntToCode(New.nCat, vlALL_ProdCat) &&
      !Confirm("De code begint niet met de categorie en ook niet met een letter. Dit is erg ongebruikelijk\r\rWeet u "
               "zeker dat u dit wilt opslaan?"))
    return false;
  // Both statements number their parameters in this order: category, description, code.
  const TSqlParams Params{std::to_string(New.nCat), New.sName, New.sCode};
  if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM PRODCODES WHERE FCODE = :P1", {New.sCode}) < 1) {
    Dm.DbExecSQL("INSERT INTO PRODCODES (FCAT, FNAME, FCODE) VALUES (:P1, :P2, :P3)", Params);
    Result = erNew;
  } else {
    Dm.DbExecSQL("UPDATE PRODCODES SET FCAT = :P1, FNAME = :P2 WHERE FCODE = :P3", Params);
    Result = erChange;
  }
  return true;
}

// The tag of a category is compared as text with the domain number. A negative first index ends
// the loop at once and gives an empty list.
std::vector<TProdCatItem> ProdCategoriesOfFin(int32_t nFin) {
  std::vector<TProdCatItem> Items;
  const int nFirst = VecozoListIdx(vlALL_ProdCat, viFirst);
  const int nLast = VecozoListIdx(vlALL_ProdCat, viLast);
  const std::string sTag = std::to_string(nFin);
  for (int i = nFirst; i >= 0 && i <= nLast; ++i)
    if (VecozoFieldByIdx(i, vtTag) == sTag)
      Items.push_back({VecozoFieldByIdx(i, vtShortname), VecozoFieldByIdx(i, vtCode)});
  return Items;
}
