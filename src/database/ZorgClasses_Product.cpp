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

size_t CodePointCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

int32_t IntCol(const TSqlStatement& Q, const char* sName) {
  const int i = Q.ColumnIndex(sName);
  return i < 0 ? 0 : Q.ColumnInt(i);
}

std::string StrCol(const TSqlStatement& Q, const char* sName) {
  const int i = Q.ColumnIndex(sName);
  return i < 0 || Q.IsNull(i) ? std::string() : Q.ColumnText(i);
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
  nAan = 1;
  nTwsEinddatum = PRODUCT_OPEN_END;
  bRaamcontract = false;
  bUseMonthPeriod = true;
}

void TProduct::ReadFromDB(int32_t nNewID) {
  if (nNewID > 0) m_nID = nNewID;
  {
    TSqlStatement Q(DM->dbLocal, FormatUS("SELECT * FROM PRODUCTEN WHERE FID = %d", m_nID));
    const bool bRow = Q.Step();
    auto I = [&](const char* s) { return bRow ? IntCol(Q, s) : 0; };
    auto S = [&](const char* s) { return bRow ? StrCol(Q, s) : std::string(); };
    nBeschikNr = I("FBES_NR");
    nClientBSN = I("FBSN");
    nGemeente = I("FSTAD");
    nProduct_Categorie = I("FCATEGORIE");
    sProduct_Code = S("FCODE");
    sProduct_CodeUnknownImport = S("FCODE_UNK_IMPORT");
    nTwsIngangsdatum = I("FTWS_INGANGSDATUM");
    nTwsEinddatum = I("FTWS_EINDDATUM");
    nOmvangVolume = I("FVOLUME");
    nBeschikIngangsdatum = I("FBES_INGANGSDATUM");
    nTwsNr = I("FTWS_NR");
    nTwsDatum = I("FTWS_DATUM");
    nTwsTijd = I("FTWS_TIJD");
    nFin = I("FFIN");
    nIsPgb = I("FISPGB");
    nSamen1PlanCode = I("FS1PLAN_CODE");
    nAan = I("FAAN");
    nOrgID = I("FORG_ID");
    nOrgCat = I("FORG_CAT");
    sOrgCode = S("FORG_CODE");
    nOrgBudget = I("FORG_BUDGET");
    nOmvangEenheid = I("FEENHEID");
    nFrequentie = I("FFREQUENTIE");
    nVerwijzerType = I("FVERWIJZERTYPE");
    sVerwijzerNaam = S("FVERWIJZERNAAM");
    sRemarks = S("FREMARKS");
    bRaamcontract = S("FRAAMCONTRACT") == "1";
    bEditEuroAsPct = I("FEDIT_EURO_AS_PCT") != 0;
    bUseMonthPeriod = I("FDC_PERIODE") != 0;
  }
  m_nLastKnownLinkedContractCnt = GetLinkedContractCnt();
  // Active periods belong to the first trajectory of a group.
  DM->DbGet2IntDef(
      FormatUS("SELECT FSTART, FSTOP FROM ACTIVE_PROD_PERIODS WHERE FPROD = %d ORDER BY FSTART DESC", nOrgID),
      m_nLastStartdatum_ReadOnly, m_nLastStopdatum_ReadOnly, assAllowNullFields, 0, 0);
}

void TProduct::CreateInDB() {
  LogAssert(m_nID == 0, "TProduct.CreateInDB called while ID not 0");
  LogAssert(DM->ProductShell() != nullptr, "FrmMain nil (product created too early)");
  m_nID = DM->KeyGen(1);
  if (nOrgID != 0)
    LogFmt(llInfo, "CreateInDB new LINKED traject. FID=%d FORG_ID=%d", m_nID, nOrgID);
  else
    nOrgID = m_nID;
  DM->DbExecSQL("INSERT INTO PRODUCTEN (FID, FORG_ID, FEDIT_EURO_AS_PCT) VALUES (:PID, :PORGID, :P2)",
                {std::to_string(m_nID), std::to_string(nOrgID),
                 BoolToStr01(DM->ProductShell()->DefaultEditHoursInEuroAsPct())});
}

int32_t TProduct::WriteToDB() {
  // The new row, its fields and the group's budget are stored together: a
  // failure leaves neither a row on the placeholder client and debtor nor a
  // group with mixed budgets. Inside the caller's transaction a savepoint
  // undoes just this write, so the caller's own rows are its choice.
  const bool bJoined = DM->dbLocal.InTransaction();
  std::optional<TSqlTransaction> Tx;
  if (bJoined)
    DM->DbExecSQL("SAVEPOINT PRODUCT_WRITE");
  else
    Tx.emplace(DM->StartTransaction());
  const int32_t nOldID = m_nID, nOldOrgID = nOrgID;
  try {
    if (m_nID <= 0) CreateInDB();
    auto N = [](int32_t n) { return std::to_string(n); };
    DM->DbExecSQL(
        "UPDATE PRODUCTEN SET FBES_NR = :P1, FBSN = :P2, FSTAD = :P3, FCATEGORIE = :P4, FCODE = :P5, "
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
    if (nOrgBudget > 0)
      DM->DbExecSQL("UPDATE PRODUCTEN SET FORG_CAT = :P1, FORG_CODE = :P2, FORG_BUDGET = :P3 WHERE FORG_ID = :P4",
                    {N(nOrgCat), sOrgCode, N(nOrgBudget), N(nOrgID)});
    if (Tx)
      Tx->Commit();
    else
      DM->DbExecSQL("RELEASE PRODUCT_WRITE");
  } catch (...) {
    if (bJoined) {
      // Undoing is no write: it needs no write right.
      try {
        DM->dbLocal.ExecRaw("ROLLBACK TO PRODUCT_WRITE; RELEASE PRODUCT_WRITE");
      } catch (...) {
        // Already undone with the whole transaction.
      }
    }
    // The row was not kept: the record is as new as before.
    m_nID = nOldID;
    nOrgID = nOldOrgID;
    throw;
  }
  return m_nID;
}

void TProduct::TryDeleteFromDB(int32_t nID) {
  const int32_t nKey = nID > 0 ? nID : m_nID;
  DM->DbExecSQL(FormatUS("DELETE FROM PRODUCTEN WHERE FID = %d", nKey));
  if (nID <= 0 || nID == m_nID) ReInit();
}

TProductMember TProduct::Validate(bool bIsAlToegewezen, TProductType ProdType) {
  m_sLastValidateError.clear();
  const bool bTws = !(nIsPgb == 1 || nFin == 2);  // allocation data apply
  try {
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
      if (!bUseMonthPeriod && nTwsIngangsdatum > 44196)
        Refuse("4-Wekelijkse declaratieperiodes zijn niet toegestaan bij toewijzingen vanaf 1-1-2021!",
               pmTwsIngangsdatum);
      if (nTwsEinddatum == PRODUCT_OPEN_END && (nFrequentie == 2 || nFrequentie == 6))
        Refuse("Einddatum toewijzing moet ingevuld worden als frequentie per week of per gehele toegewezen periode "
               "is!",
               pmTwsEinddatum);
      if (nTwsEinddatum != PRODUCT_OPEN_END && nTwsIngangsdatum >= nTwsEinddatum)
        Refuse("Einddatum toewijzing moet leeg gelaten worden of later zijn dan de Ingangsdatum!", pmTwsEinddatum);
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
    if (nTwsEinddatum > 44196 &&
        (nOmvangEenheid == 14 || nOmvangEenheid == 16 || nOmvangEenheid == 83 || nOmvangEenheid == 84) &&
        !(nFrequentie == 2 || nFrequentie == 4 || nFrequentie == 6))
      Refuse("Bij toewijzingen lopend tot na 31-12-2020 met eenheid dagdeel, etmaal, Euro en stuks, mag alleen "
             "frequentie per week, per maand en per gehele toegewezen periode gebruikt worden!",
             pmFrequentie);
    if (bTws && !bIsAlToegewezen) {
      if (nVerwijzerType <= 0) Refuse("De verwijzer is nog niet ingevuld!", pmVerwijzerType);
      if (CodePointCount(sVerwijzerNaam) > 64) Refuse("De naam van de verwijzer is te lang!", pmVerwijzerNaam);
      std::string sMsg;
      if (!CheckVerwijzer(false, nVerwijzerType, sVerwijzerNaam, sMsg)) Refuse(sMsg, pmVerwijzerNaam);
    }
    if (nSamen1PlanCode < 0)
      Refuse("De Samen1Plan code is ongeldig. Vul een positief nummer in of laat dit leeg indien niet gebruikt!",
             pmSamen1PlanCode);
  } catch (const EZqError& E) {
    m_sLastValidateError = E.what();
    const int n = E.HelpContext();
    return n >= 1 && n <= pmSamen1PlanCode ? static_cast<TProductMember>(n) : pmUnknown;
  } catch (const std::exception& E) {
    m_sLastValidateError = E.what();
    return pmUnknown;
  }
  return pmNone;
}

TProductType TProduct::ProductType() const {
  if (nOrgBudget == 0 && nOmvangVolume > 0) return ptSpecific;
  return nOrgCat > 0 ? ptAspecific : ptGeneric;
}

TTriState TProduct::IsDebiteurGemeente() const {
  if (nGemeente < 1) return tsUnknown;
  return nGemeente > 9999 ? tsNo : tsYes;
}

int32_t TProduct::GetLinkedContractCnt() {
  m_nLastKnownLinkedContractCnt =
      m_nID <= 0 ? 0 : DM->DbGetInt(FormatUS("SELECT COUNT(*) FROM PROD_CONTRACT WHERE FPROD = %d", m_nID));
  return m_nLastKnownLinkedContractCnt;
}

std::string TProduct::ClientnaamDisplay() const {
  return DM->DbGetStrDef(FormatUS("SELECT FDISPLAYNAAM FROM CLIENTEN WHERE FBSN = %d", nClientBSN), "");
}
std::string TProduct::ClientnaamSort() const {
  return DM->DbGetStrDef(FormatUS("SELECT FSORTNAAM FROM CLIENTEN WHERE FBSN = %d", nClientBSN), "");
}
std::string TProduct::GemeenteNaamInProduct() const {
  return DM->DbGetStrDef(FormatUS("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = %d", nGemeente), "");
}
std::string TProduct::GemeenteNaamVanClientNu() const {
  return DM->DbGetStrDef(FormatUS("SELECT FSTADNAAM FROM CLIENTEN WHERE FBSN = %d", nClientBSN), "");
}

std::string TProduct::CategorieNaam(bool bLongname) const {
  return CategorieNaamOfFin(nFin, nProduct_Categorie, bLongname, false);
}
std::string TProduct::CodeNaam(bool) const { return ProdCodeNaam(sProduct_Code, false, ""); }
std::string TProduct::CategorieOrCodeNaam(bool bLongname) const {
  std::string s = CodeNaam(bLongname);
  return s.empty() ? CategorieNaam(true) : s;
}
std::string TProduct::CategorieAndCodeNaam(bool bLongname) const {
  if (sProduct_Code.empty()) return CategorieNaam(bLongname);
  return Format("%s [%s]", CategorieNaam(bLongname), sProduct_Code);
}

std::string TProduct::IngangsdatumXML() const { return ZqDateToStr(nTwsIngangsdatum, dfYMD); }
std::string TProduct::EinddatumXML() const { return ZqDateToStr(nTwsEinddatum, dfYMD); }
std::string TProduct::EinddatumDisplay() const {
  return ZqDateToStr(nTwsEinddatum, dfDMY, "", "", nTwsIngangsdatum > 0 ? "Open einde" : "Onbekend");
}
