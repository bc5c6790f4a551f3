// The care trajectory record: reading, writing, deleting, validating and its texts.
#include "database/ZorgClasses_Product.h"

#include <optional>

#include "components/ZQLogUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"

namespace {

// Counts characters, not bytes: a UTF-8 continuation byte has the form 10xxxxxx and is skipped.
// "ë" is stored as C3 AB; C3 counts and AB does not, so the result is 1.
size_t CodePointCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Each refusal of Validate: the message and the member as help context.
[[noreturn]] void Refuse(const std::string& sMsg, TProductMember Member) { throw EZqError(sMsg, Member); }

}  // namespace

TProduct::TProduct() { ReInit(); }

void TProduct::ReInit() {
  m_nID = 0;
  m_nLastStartdatum_ReadOnly = 0;
  m_nLastStopdatum_ReadOnly = 0;
  nOrgID = 0;
  nOrgCat = 0;
  nOrgBudget = 0;
  nBeschikIngangsdatum = 0;
  nTwsNr = 0;
  nTwsDatum = 0;
  nTwsTijd = 0;
  nFin = 0;
  nSamen1PlanCode = 0;
  nIsPgb = 0;
  nBeschikNr = 0;
  nClientBSN = 0;
  nGemeente = 0;
  nProduct_Categorie = 0;
  nTwsIngangsdatum = 0;
  nOmvangVolume = 0;
  nOmvangEenheid = 0;
  nFrequentie = 0;
  nVerwijzerType = 0;
  sOrgCode.clear();
  sProduct_Code.clear();
  sProduct_CodeUnknownImport.clear();
  sVerwijzerNaam.clear();
  sRemarks.clear();
  m_sLastValidateError.clear();
  // These defaults are not zero on purpose: CalcProductState reads nAan 0 as psOff, and an end
  // date of 0 would lie before any start date in Validate.
  nAan = 1;
  nTwsEinddatum = PRODUCT_OPEN_END;
  bRaamcontract = false;
  bUseMonthPeriod = true;
}

namespace {

// The stored fields in the order of TRowColumns.
constexpr const char* kRowColumnNames[] = {
    "FBES_NR",      "FBSN",          "FSTAD",       "FCATEGORIE",     "FCODE",          "FCODE_UNK_IMPORT",
    "FTWS_INGANGSDATUM", "FTWS_EINDDATUM", "FVOLUME", "FBES_INGANGSDATUM", "FTWS_NR",     "FTWS_DATUM",
    "FTWS_TIJD",    "FFIN",          "FISPGB",      "FS1PLAN_CODE",   "FAAN",           "FORG_ID",
    "FORG_CAT",     "FORG_CODE",     "FORG_BUDGET", "FEENHEID",       "FFREQUENTIE",    "FVERWIJZERTYPE",
    "FVERWIJZERNAAM", "FREMARKS",    "FRAAMCONTRACT", "FEDIT_EURO_AS_PCT", "FDC_PERIODE", "FID"};
// Catches a name added or dropped without resizing nCol, but not two names that changed places.
// The order has to be kept equal to the reads in AssignFields by hand.
static_assert(std::size(kRowColumnNames) == std::tuple_size_v<decltype(TProduct::TRowColumns::nCol)>);

}  // namespace

// Looks the names up once, so that a list can hand the same positions to AssignFromRow for each of
// its rows.
TProduct::TRowColumns TProduct::RowColumns(const TSqlStatement& Q) {
  TRowColumns Cols;
  for (size_t i = 0; i < Cols.nCol.size(); ++i) Cols.nCol[i] = Q.ColumnIndex(kRowColumnNames[i]);
  return Cols;
}

// Fills the fields by position: each I() or S() takes the next entry of Cols, so the statements
// below must stay in the order of kRowColumnNames. They use 29 of the 30 entries; the last one,
// FID, is left to AssignFromRow. With pQ null the fields become zero, empty or false.
void TProduct::AssignFields(const TSqlStatement* pQ, const TRowColumns& Cols) {
  size_t k = 0;
  auto I = [&]() {
    // The counter moves on before the column is tested, so a missing column (-1) costs only its
    // own field and does not shift the ones after it.
    const int c = Cols.nCol[k++];
    return pQ && c >= 0 ? pQ->ColumnInt(c) : 0;
  };
  auto S = [&]() {
    const int c = Cols.nCol[k++];
    return pQ && c >= 0 ? pQ->ColumnText(c) : std::string();  // NULL reads as empty
  };
  nBeschikNr = I();
  nClientBSN = I();
  nGemeente = I();
  nProduct_Categorie = I();
  sProduct_Code = S();
  sProduct_CodeUnknownImport = S();
  nTwsIngangsdatum = I();
  nTwsEinddatum = I();
  nOmvangVolume = I();
  nBeschikIngangsdatum = I();
  nTwsNr = I();
  nTwsDatum = I();
  nTwsTijd = I();
  nFin = I();
  nIsPgb = I();
  nSamen1PlanCode = I();
  nAan = I();
  nOrgID = I();
  nOrgCat = I();
  sOrgCode = S();
  nOrgBudget = I();
  nOmvangEenheid = I();
  nFrequentie = I();
  nVerwijzerType = I();
  sVerwijzerNaam = S();
  sRemarks = S();
  // Stored as the text "1" or "2", as WriteToDB writes it. Comparing with "1" makes "2", NULL and
  // a missing column all read as false; a test for non-zero would take "2" for true.
  bRaamcontract = S() == "1";
  bEditEuroAsPct = I() != 0;
  bUseMonthPeriod = I() != 0;
}

void TProduct::AssignFromRow(const TSqlStatement& Q, const TRowColumns& Cols, int32_t nLinkedContractCnt,
                             int32_t nLastStart, int32_t nLastStop) {
  // FID is the last entry of kRowColumnNames. A result without that column leaves the record's
  // present key as it was.
  const int nIdCol = Cols.nCol.back();
  if (nIdCol >= 0) m_nID = Q.ColumnInt(nIdCol);
  AssignFields(&Q, Cols);
  // The caller supplies these three values, which spares the two extra queries per row that
  // ReadFromDB needs. State() relies on them, so they must belong to this same row.
  m_nLastKnownLinkedContractCnt = nLinkedContractCnt;
  m_nLastStartdatum_ReadOnly = nLastStart;
  m_nLastStopdatum_ReadOnly = nLastStop;
}

void TProduct::ReadFromDB(int32_t nNewID) {
  // The key is taken over before the query and stays set even when no row is found.
  if (nNewID > 0) m_nID = nNewID;
  {
    TSqlStatement Q(DM->dbLocal, "SELECT * FROM PRODUCTEN WHERE FID = ?1");
    Q.BindInt(1, m_nID);
    const bool bRow = Q.Step();
    // Without a row the fields are cleared through the null pointer. That is not the state ReInit
    // gives: nAan and nTwsEinddatum become 0 here instead of 1 and PRODUCT_OPEN_END.
    AssignFields(bRow ? &Q : nullptr, RowColumns(Q));
  }
  m_nLastKnownLinkedContractCnt = GetLinkedContractCnt();
  // Active periods belong to the first trajectory of a group.
  m_nLastStartdatum_ReadOnly = 0;
  // Cleared first, because the query below may yield no row or a NULL and the record may still
  // hold the dates of the row read before.
  m_nLastStopdatum_ReadOnly = 0;
  TSqlStatement A(DM->dbLocal, "SELECT FSTART, FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = ?1 ORDER BY FSTART DESC");
  // Uses nOrgID, which AssignFields has just filled, so this query has to come after it.
  // Trajectory 12 in group 10 gets the periods stored under 10.
  A.BindInt(1, nOrgID);
  // One step is enough: the newest start comes first. A NULL stop leaves 0, which CalcProductState
  // takes as care that is still going on.
  if (A.Step()) {
    if (!A.IsNull(0)) m_nLastStartdatum_ReadOnly = A.ColumnInt(0);
    if (!A.IsNull(1)) m_nLastStopdatum_ReadOnly = A.ColumnInt(1);
  }
}

// Hands out the keys only. A record without a group becomes the first of its own: with nOrgID 0
// and new key 57 both end up 57, while a linked record with nOrgID 40 keeps 40.
void TProduct::CreateInDB() {
  LogAssert(m_nID == 0, "TProduct.CreateInDB called while ID not 0");
  LogAssert(DM->ProductShell() != nullptr, "FrmMain nil (product created too early)");
  m_nID = DM->KeyGen(1);
  if (nOrgID != 0)
    LogFmt(llInfo, "CreateInDB new LINKED traject. FID=%d FORG_ID=%d", m_nID, nOrgID);
  else
    nOrgID = m_nID;
  // The row itself is written by WriteToDB, in one INSERT with all its fields.
}

int32_t TProduct::WriteToDB() {
  // The new row, its fields and the group's budget are stored together: a
  // failure leaves neither a row on the placeholder client and debtor nor a
  // group with mixed budgets. Inside the caller's transaction a savepoint
  // undoes just this write, so the caller's own rows are its choice.
  TSqlTransaction Tx = DM->StartNestedTransaction("PRODUCT_WRITE");
  // CreateInDB changes both members before anything is stored, so their old values are kept for
  // the catch block.
  const int32_t nOldID = m_nID, nOldOrgID = nOrgID;
  try {
    // Decided before CreateInDB runs, since that call sets m_nID and the record would then look
    // like an existing one.
    const bool bNew = m_nID <= 0;
    if (bNew) CreateInDB();
    // One list of 30 values serves both statements, so both must name their parameters in the same
    // order, with the key last. The parameter names skip :P10 and are no index into the list. A
    // new column needs a place in both SQL texts, this list, kRowColumnNames, AssignFields and the
    // size of nCol.
    auto N = [](int32_t n) { return std::to_string(n); };
    // A new row gets all its fields in its INSERT (the same values, in the same order, as the UPDATE).
    DM->DbExecSQL(
        bNew ? "INSERT INTO PRODUCTEN (FBES_NR, FBSN, FSTAD, FCATEGORIE, FCODE, FCODE_UNK_IMPORT, FTWS_INGANGSDATUM, "
               "FTWS_EINDDATUM, FVOLUME, FBES_INGANGSDATUM, FTWS_NR, FTWS_DATUM, FTWS_TIJD, FFIN, FISPGB, "
               "FS1PLAN_CODE, FAAN, FORG_ID, FORG_CAT, FORG_CODE, FORG_BUDGET, FEENHEID, FFREQUENTIE, "
               "FVERWIJZERTYPE, FVERWIJZERNAAM, FREMARKS, FRAAMCONTRACT, FEDIT_EURO_AS_PCT, FDC_PERIODE, FID) "
               "VALUES (:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8, :P9, :P11, :P12, :P13, :P14, :P15, :P16, :P17, "
               ":P18, :P21, :P22, :P23, :P24, :PA, :PB, :PC, :PD, :PE, :PF, :PG, :PH, :PI)"
             : "UPDATE PRODUCTEN SET FBES_NR = :P1, FBSN = :P2, FSTAD = :P3, FCATEGORIE = :P4, FCODE = :P5, "
               "FCODE_UNK_IMPORT = :P6, FTWS_INGANGSDATUM = :P7, FTWS_EINDDATUM = :P8, FVOLUME = :P9, "
               "FBES_INGANGSDATUM = :P11, FTWS_NR = :P12, FTWS_DATUM = :P13, FTWS_TIJD = :P14, FFIN = :P15, "
               "FISPGB = :P16, FS1PLAN_CODE = :P17, FAAN = :P18, FORG_ID = :P21, FORG_CAT = :P22, FORG_CODE = :P23, "
               "FORG_BUDGET = :P24, FEENHEID = :PA, FFREQUENTIE = :PB, FVERWIJZERTYPE = :PC, FVERWIJZERNAAM = :PD, "
               "FREMARKS = :PE, FRAAMCONTRACT = :PF, FEDIT_EURO_AS_PCT = :PG, FDC_PERIODE = :PH WHERE FID = :PI",
        {N(nBeschikNr), N(nClientBSN), N(nGemeente), N(nProduct_Categorie), sProduct_Code,
         sProduct_CodeUnknownImport, N(nTwsIngangsdatum), N(nTwsEinddatum), N(nOmvangVolume),
         N(nBeschikIngangsdatum), N(nTwsNr), N(nTwsDatum), N(nTwsTijd), N(nFin), N(nIsPgb), N(nSamen1PlanCode),
         N(nAan), N(nOrgID), N(nOrgCat), sOrgCode, N(nOrgBudget), N(nOmvangEenheid), N(nFrequentie),
         N(nVerwijzerType), sVerwijzerNaam, sRemarks, bRaamcontract ? "1" : "2", BoolToStr01(bEditEuroAsPct),
         BoolToStr01(bUseMonthPeriod), N(m_nID)});
    // Category, code and budget are shared by the whole group, so a positive budget is copied to
    // each row with this FORG_ID. With a budget of 0 the other rows keep what they have.
    if (nOrgBudget > 0)
      DM->DbExecSQL("UPDATE PRODUCTEN SET FORG_CAT = :P1, FORG_CODE = :P2, FORG_BUDGET = :P3 WHERE FORG_ID = :P4",
                    {N(nOrgCat), sOrgCode, N(nOrgBudget), N(nOrgID)});
    // Inside the try, so that a commit that throws also restores the old keys.
    Tx.Commit();
  } catch (...) {
    // Undoing is no write: it needs no write right.
    try {
      // An exception from the rollback is swallowed here, so the caller gets the error that caused
      // it.
      Tx.Rollback();
    } catch (...) {
      // Already undone with the whole transaction.
    }
    // The row was not kept: the record is as new as before.
    m_nID = nOldID;
    // Without restoring both, a second attempt would run an UPDATE on a key that has no row, and
    // nOrgID would name a group that was never stored.
    nOrgID = nOldOrgID;
    throw;
  }
  return m_nID;
}

void TProduct::TryDeleteFromDB(int32_t nID) {
  const int32_t nKey = nID > 0 ? nID : m_nID;
  DM->DbExecSQL(FormatUS("DELETE FROM PRODUCTEN WHERE FID = %d", nKey));
  // The record is blanked only if its own row was deleted; deleting another key leaves it alone.
  // If the DELETE throws, this line is not reached and the fields survive.
  if (nID <= 0 || nID == m_nID) ReInit();
}

// Checks run from top to bottom and the first refusal ends them, so their order decides which
// field the user is sent to. Refuse throws, and the handlers at the end turn that into the answer
// and the stored message.
TProductMember TProduct::Validate(bool bIsAlToegewezen, TProductType ProdType) {
  m_sLastValidateError.clear();
  // False for nIsPgb 1 or nFin 2. Those records skip the allocation and referrer checks and need
  // only a start date.
  const bool bTws = !(nIsPgb == 1 || nFin == 2);  // allocation data apply
  try {
    // Stands inside the try, so a failing query is also answered as pmUnknown instead of leaving
    // the method.
    if (DM->DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0) <= 0)
      Refuse("LET OP: U moet eerst nog uw eigen AGB Zorgaanbieder code invoeren in de instellingen!", pmAanbieder);
    if (!IsValidBSN(nClientBSN)) Refuse("Client niet gedefiniëerd!", pmClientBSN);
    if (nGemeente <= 0) Refuse(std::string(bTws ? "Gemeente" : "Debiteur") + " niet gedefiniëerd!", pmGemeente);
    if (ProdType != ptGeneric && nProduct_Categorie <= 0) Refuse("Categorie niet gedefiniëerd!", pmProduct_Categorie);
    if (ProdType == ptSpecific && !bIsAlToegewezen && sProduct_Code.empty())
      Refuse("Code is niet gedefinieerd!", pmProduct_Code);
    if (nBeschikNr <= 0 && nBeschikIngangsdatum > 0)
      Refuse("Ingangsdatum beschikking mag NIET ingevoerd worden zonder beschikkingsnummer!", pmBeschikIngangsdatum);
    if (bTws) {
      if (!bIsAlToegewezen && (nTwsNr != 0 || nTwsDatum != 0 || nTwsTijd != 0))
        Refuse("Toewijzingsgegevens mogen niet ingevuld zijn als er nog geen toewijzing is!",
               nTwsNr != 0 ? pmTwsNr : nTwsDatum != 0 ? pmTwsDatum : pmTwsTijd);
      if (nTwsIngangsdatum == 0) Refuse("Ingangsdatum toewijzing moet altijd ingevuld worden!", pmTwsIngangsdatum);
      // Day 44196 is 31-12-2020: a start on 44196 passes, 44197 is refused.
      if (!bUseMonthPeriod && nTwsIngangsdatum > 44196)
        Refuse("4-Wekelijkse declaratieperiodes zijn niet toegestaan bij toewijzingen vanaf 1-1-2021!",
               pmTwsIngangsdatum);
      // Frequency 2 is per week and 6 is per whole allocated period, as the message says; neither
      // is accepted with an open end.
      if (nTwsEinddatum == PRODUCT_OPEN_END && (nFrequentie == 2 || nFrequentie == 6))
        Refuse("Einddatum toewijzing moet ingevuld worden als frequentie per week of per gehele toegewezen periode "
               "is!",
               pmTwsEinddatum);
      // The end must be strictly later: start 44200 with end 44200 is refused, with end 44201 it
      // passes.
      if (nTwsEinddatum != PRODUCT_OPEN_END && nTwsIngangsdatum >= nTwsEinddatum)
        Refuse("Einddatum toewijzing moet leeg gelaten worden of later zijn dan de Ingangsdatum!", pmTwsEinddatum);
      // IsToewijzingNodig wants nIsPgb to be exactly 0, while bTws only excludes 1, so another
      // value gets this far without needing a number.
      if (bIsAlToegewezen && IsToewijzingNodig() && nTwsNr <= 0)
        Refuse("Toewijzingsnummer is nog niet ingevuld!", pmTwsNr);
    } else if (nTwsIngangsdatum == 0) {
      Refuse("Ingangsdatum beschikking moet altijd ingevuld worden!", pmTwsIngangsdatum);
    }
    if (ProdType == ptSpecific) {
      if (nOmvangVolume <= 0) Refuse("De hoeveelheid werk is nog niet ingevuld!", pmOmvangVolume);
      if (nOmvangEenheid <= 0) Refuse("De eenheid van het werk is nog niet ingevuld!", pmOmvangEenheid);
      if (nFrequentie <= 0) Refuse("De frequentie van het werk is nog niet ingevuld!", pmFrequentie);
    }
    // PRODUCT_OPEN_END is larger than 44196, so an open-ended trajectory falls under this rule
    // too. It stands outside the bTws block and therefore also holds for nIsPgb 1 and nFin 2.
    if (nTwsEinddatum > 44196 &&
        (nOmvangEenheid == 14 || nOmvangEenheid == 16 || nOmvangEenheid == 83 || nOmvangEenheid == 84) &&
        !(nFrequentie == 2 || nFrequentie == 4 || nFrequentie == 6))
      Refuse("Bij toewijzingen lopend tot na 31-12-2020 met eenheid dagdeel, etmaal, Euro en stuks, mag alleen "
             "frequentie per week, per maand en per gehele toegewezen periode gebruikt worden!",
             pmFrequentie);
    if (bTws && !bIsAlToegewezen) {
      if (nVerwijzerType <= 0) Refuse("De verwijzer is nog niet ingevuld!", pmVerwijzerType);
      // The limit is in characters: 64 times "ë" is 128 bytes and still passes.
      if (CodePointCount(sVerwijzerNaam) > 64) Refuse("De naam van de verwijzer is te lang!", pmVerwijzerNaam);
      std::string sMsg;
      if (!CheckVerwijzer(false, nVerwijzerType, sVerwijzerNaam, sMsg)) Refuse(sMsg, pmVerwijzerNaam);
    }
    if (nSamen1PlanCode < 0)
      Refuse("De Samen1Plan code is ongeldig. Vul een positief nummer in of laat dit leeg indien niet gebruikt!",
             pmSamen1PlanCode);
  } catch (const EZqError& E) {
    m_sLastValidateError = E.what();
    // The help context carries the member that Refuse was given. An EZqError raised elsewhere may
    // hold some other number, so a value outside 1 to 21 becomes pmUnknown.
    const int n = E.HelpContext();
    return n >= 1 && n <= pmSamen1PlanCode ? static_cast<TProductMember>(n) : pmUnknown;
  } catch (const std::exception& E) {
    m_sLastValidateError = E.what();
    return pmUnknown;
  }
  return pmNone;
}

// A volume counts only without a group budget. Volume 10 with budget 0 is specific; volume 10 with
// budget 5000 depends on nOrgCat, which makes it aspecific when positive and generic otherwise.
TProductType TProduct::ProductType() const {
  if (nOrgBudget == 0 && nOmvangVolume > 0) return ptSpecific;
  return nOrgCat > 0 ? ptAspecific : ptGeneric;
}

// Codes 1 to 9999 are municipalities, higher ones are other debtors, and below 1 nothing has been
// chosen yet.
TTriState TProduct::IsDebiteurGemeente() const {
  if (nGemeente < 1) return tsUnknown;
  return nGemeente > 9999 ? tsNo : tsYes;
}

int32_t TProduct::GetLinkedContractCnt() {
  // Besides answering the count this refreshes the cached one that State() uses. A record without
  // a key gets 0 and no query.
  m_nLastKnownLinkedContractCnt = 0;
  if (m_nID > 0) {
    TSqlStatement Q(DM->dbLocal, "SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = ?1");
    Q.BindInt(1, m_nID);
    if (Q.Step()) m_nLastKnownLinkedContractCnt = Q.ColumnInt(0);
  }
  return m_nLastKnownLinkedContractCnt;
}

std::string TProduct::ClientnaamDisplay() const {
  return DM->DbGetStrFmtDef("SELECT FDISPLAYNAAM FROM CLIENTEN WHERE FBSN = :P1", {std::to_string(nClientBSN)}, "");
}
std::string TProduct::ClientnaamSort() const {
  return DM->DbGetStrFmtDef("SELECT FSORTNAAM FROM CLIENTEN WHERE FBSN = :P1", {std::to_string(nClientBSN)}, "");
}
std::string TProduct::GemeenteNaamInProduct() const {
  return DM->DbGetStrFmtDef("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = :P1", {std::to_string(nGemeente)}, "");
}
// Takes the town from the client's record, whereas GemeenteNaamInProduct goes by the debtor code
// of the trajectory, so the two can differ.
std::string TProduct::GemeenteNaamVanClientNu() const {
  return DM->DbGetStrDef(FormatUS("SELECT FSTADNAAM FROM CLIENTEN WHERE FBSN = %d", nClientBSN), "");
}

std::string TProduct::CategorieNaam(bool bLongname) const {
  return CategorieNaamOfFin(nFin, nProduct_Categorie, bLongname, false);
}
std::string TProduct::CodeNaam(bool) const { return ProdCodeNaam(sProduct_Code, false, ""); }
// Falls back to the long category name whatever bLongname is; CodeNaam does not use the flag
// either.
std::string TProduct::CategorieOrCodeNaam(bool bLongname) const {
  std::string s = CodeNaam(bLongname);
  return s.empty() ? CategorieNaam(true) : s;
}
std::string TProduct::CategorieAndCodeNaam(bool bLongname) const {
  if (sProduct_Code.empty()) return CategorieNaam(bLongname);
  return CategorieNaam(bLongname) + " [" + sProduct_Code + "]";
}

std::string TProduct::IngangsdatumXML() const { return ZqDateToStr(nTwsIngangsdatum, dfYMD); }
std::string TProduct::EinddatumXML() const { return ZqDateToStr(nTwsEinddatum, dfYMD); }
std::string TProduct::EinddatumDisplay() const {
  // The last argument depends on the start date, which tells an open end apart from a record
  // without dates.
  return ZqDateToStr(nTwsEinddatum, dfDMY, "", "", nTwsIngangsdatum > 0 ? "Open einde" : "Onbekend");
}
