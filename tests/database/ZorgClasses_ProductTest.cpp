/*
 * Checks how TProduct is validated, stored, linked in groups, deleted and turned into text,
 * working on the database of the care fixture. Most tests start from the same valid request,
 * change a field or two, call WriteToDB or Validate, and then compare the object with what plain
 * SQL finds in PRODUCTEN. The failure tests look at three things together: the rows, the key
 * counter or transaction, and the object's own state, since a retry depends on all of them. The
 * counts over the whole table rely on PRODUCTEN being empty when a test begins.
 */
#include "database/ZorgClasses_Product.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/ZqFormat.h"
#include "components/ZqLogging.h"
#include "database/DataModule_Units.h"
#include "support/CareFixture.h"

namespace {

// Dates are whole day numbers, so adding days is plain arithmetic: kJan2024 + 9 is 10 January
// 2024.
const int32_t kJan2024 = EncodeDate(2024, 1, 1);

class ProductTest : public TCareFixture {
 protected:
  // A new request that passes every rule.
  TProduct ValidNew() {
    TProduct P;
    P.nClientBSN = m_nBsn;
    P.nGemeente = m_nDebtor;
    P.nProduct_Categorie = 2;
    P.sProduct_Code = "02A01";
    P.nTwsIngangsdatum = kJan2024;
    // The end date has to be filled in here: with frequency 2 Validate refuses PRODUCT_OPEN_END,
    // while frequency 4 accepts it. A test that changes one of the two may need to change the
    // other.
    P.nTwsEinddatum = EncodeDate(2024, 12, 31);
    P.nOmvangVolume = 10;
    P.nOmvangEenheid = 4;
    P.nFrequentie = 2;
    P.nVerwijzerType = 2;
    P.sVerwijzerNaam = "Dokter Jansen";
    return P;
  }
  // The condition is pasted into the statement as it stands, so it must be complete SQL; "1 = 1"
  // counts the whole table.
  int32_t Count(const std::string& sWhere) {
    return m_Dm->DbGetInt("SELECT COUNT(*) FROM PRODUCTEN WHERE " + sWhere);
  }
};

TEST_F(ProductTest, TwoWritesGiveOneRowWithAllFields) {
  // Set to the opposite of the record's bEditEuroAsPct below, so that the value read back shows
  // which of the two was used.
  m_Shell.bEuroAsPct = true;
  TProduct P = ValidNew();
  // The quote, semicolon and dashes would break a statement built by plain pasting; the text must
  // come back unchanged.
  P.sRemarks = "O'Brien; DROP TABLE PRODUCTEN --";
  P.bRaamcontract = true;
  P.bEditEuroAsPct = false;
  EXPECT_TRUE(P.IsNew());
  const int32_t nID = P.WriteToDB();
  EXPECT_GE(nID, 1000);
  EXPECT_EQ(P.nOrgID, nID);  // the first of its own group
  P.nOmvangVolume = 12;
  // The first write gave the object its key, so this one updates the same row instead of inserting
  // a second.
  EXPECT_EQ(P.WriteToDB(), nID);
  EXPECT_EQ(Count("1 = 1"), 1);
  // The counter still stands at the key of the first write, which shows that the update drew no
  // new one.
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 1"), nID);

  TProduct R;
  R.ReadFromDB(nID);
  EXPECT_TRUE(R.IsExisting());
  EXPECT_EQ(R.nClientBSN, m_nBsn);
  EXPECT_EQ(R.nGemeente, m_nDebtor);
  EXPECT_EQ(R.nOmvangVolume, 12);
  EXPECT_EQ(R.sRemarks, P.sRemarks);
  EXPECT_TRUE(R.bRaamcontract);
  EXPECT_FALSE(R.bEditEuroAsPct);  // the record's own choice wins over the main window's default
  EXPECT_TRUE(R.bUseMonthPeriod);
  EXPECT_EQ(R.nTwsEinddatum, EncodeDate(2024, 12, 31));
  EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT FRAAMCONTRACT FROM PRODUCTEN WHERE FID = %d", nID)), 1);
}

TEST_F(ProductTest, FailedWriteOfNewRecordLeavesNoRow) {
  TProduct P = ValidNew();
  P.nClientBSN = 999999990;  // no such client: the row's reference fails
  EXPECT_THROW(P.WriteToDB(), EZqError);
  EXPECT_EQ(Count("1 = 1"), 0);
  // The object must count as new again. If it kept the key of the undone row, the corrected retry
  // below would try to update a row that does not exist.
  EXPECT_TRUE(P.IsNew());
  EXPECT_EQ(P.nOrgID, 0);
  P.nClientBSN = m_nBsn;
  EXPECT_GE(P.WriteToDB(), 1000);
  // Looks for a half-filled row, without client or debtor, left behind by either attempt.
  EXPECT_EQ(Count("FBSN = 0 OR FSTAD = 0"), 0);
}

TEST_F(ProductTest, FailedWriteInsideCallersTransactionUndoesOnlyItself) {
  // The caller's transaction is open around both writes. A failing WriteToDB may undo its own work
  // only; rolling back everything would also lose the row of Kept.
  TSqlTransaction Tx = m_Dm->StartTransaction();
  TProduct Kept = ValidNew();
  const int32_t nKept = Kept.WriteToDB();
  TProduct P = ValidNew();
  P.nClientBSN = 999999990;  // the row is made, then its reference fails
  EXPECT_THROW(P.WriteToDB(), EZqError);
  EXPECT_TRUE(P.IsNew());
  EXPECT_EQ(P.nOrgID, 0);
  EXPECT_TRUE(m_Dm->dbLocal.InTransaction());
  Tx.Commit();
  EXPECT_EQ(Count("1 = 1"), 1);
  EXPECT_EQ(Count(FormatUS("FID = %d", nKept)), 1);
}

TEST_F(ProductTest, NoMainWindowNoKey) {
  m_Dm->SetProductShell(nullptr);
  TProduct P = ValidNew();
  // Read before the attempt, because a write that is refused for lack of a main window must leave
  // the counter where it was.
  const int32_t nLast = m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 1");
  EXPECT_THROW(P.WriteToDB(), EZqError);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FNEW_KEY FROM KEYGEN WHERE FGEN = 1"), nLast);
  EXPECT_EQ(Count("1 = 1"), 0);
}

TEST_F(ProductTest, LinkedGroupKeepsOrgIdAndSharesBudget) {
  TProduct First = ValidNew();
  First.nOrgBudget = 50000;
  First.nOrgCat = 2;
  First.nOmvangVolume = 0;
  const int32_t nFirst = First.WriteToDB();
  const int32_t nOther = AddTrajectory();  // a trajectory of another group

  // The logger's own hook sees every line, wherever earlier tests sent the output.
  struct TLogHook {
    std::string sLog;
    TLogHook() {
      // The callback holds this pointer, so the object must stay in place while the hook is set,
      // and the destructor must take the hook off before sLog is gone.
      zqDefaultLogger()->setOnLog([this](TZqLogger*, TZqLoggerMessage* pMsg) { sLog += pMsg->getMessage() + "\n"; });
    }
    ~TLogHook() { zqDefaultLogger()->setOnLog(nullptr); }
  };
  // Held by pointer so that the hook can be removed halfway through the test; the text is copied
  // out first because it dies with the object.
  auto pHook = std::make_unique<TLogHook>();
  TProduct Linked = ValidNew();
  Linked.nOrgID = nFirst;
  // Budget, category and code all differ from those of the first trajectory, so finding them on
  // two rows proves that the write also changed the first one.
  Linked.nOrgBudget = 75000;
  Linked.nOrgCat = 3;
  Linked.sOrgCode = "03X";
  const int32_t nLinked = Linked.WriteToDB();
  EXPECT_NE(nLinked, nFirst);
  EXPECT_EQ(Linked.nOrgID, nFirst);
  const std::string sLog = pHook->sLog;
  pHook.reset();
  EXPECT_NE(sLog.find(FormatUS("CreateInDB new LINKED traject. FID=%d FORG_ID=%d", nLinked, nFirst)),
            std::string::npos);
  EXPECT_EQ(Count(FormatUS("FORG_ID = %d AND FORG_BUDGET = 75000 AND FORG_CAT = 3 AND FORG_CODE = '03X'", nFirst)),
            2);
  EXPECT_EQ(Count(FormatUS("FID = %d AND FORG_BUDGET = 0", nOther)), 1);

  // A specific trajectory (no budget) changes only its own row.
  Linked.nOrgBudget = 0;
  Linked.WriteToDB();
  // Had the zero budget been spread over the group, the first row would no longer hold 75000.
  EXPECT_EQ(Count(FormatUS("FID = %d AND FORG_BUDGET = 75000", nFirst)), 1);
}

// Refuses the n-th statement of the executor, as a lost write right would.
class TRefuseNthWrite : public IDbWriteGuard {
 public:
  explicit TRefuseNthWrite(int n) : m_nLeft(n) {}
  void CheckAndStampBeforeWrite_Exp(const std::string& sMsg) override {
    // Refuses exactly one statement. Starting from 3, the calls leave 2, 1 and 0, and the third
    // throws; later calls go below zero and pass, so the clean-up after the failure is not refused
    // as well.
    if (--m_nLeft == 0) throw EZqError(sMsg, HC_INFORMATION);
  }

 private:
  int m_nLeft;
};

TEST_F(ProductTest, FailedGroupUpdateKeepsOwnRowUnchanged) {
  TProduct First = ValidNew();
  First.nOrgBudget = 50000;
  const int32_t nFirst = First.WriteToDB();
  TProduct Linked = ValidNew();
  Linked.nOrgID = nFirst;
  Linked.nOrgBudget = 50000;
  const int32_t nLinked = Linked.WriteToDB();

  Linked.nOmvangVolume = 99;
  Linked.nOrgBudget = 75000;
  TRefuseNthWrite Guard(3);  // BEGIN, the row's UPDATE, then the group's UPDATE
  // Installed only after both rows are stored, so that counting starts at this write's BEGIN. It
  // is a local object and must be unplugged before it goes out of scope.
  m_Dm->SetWriteGuard(&Guard);
  EXPECT_THROW(Linked.WriteToDB(), EZqError);
  m_Dm->SetWriteGuard(nullptr);
  // The row's own UPDATE to 99 had already succeeded when the group's UPDATE was refused, so the
  // old volume of 10 shows that both belong to one transaction.
  EXPECT_EQ(Count(FormatUS("FID = %d AND FVOLUME = 10", nLinked)), 1);
  EXPECT_EQ(Count(FormatUS("FORG_ID = %d AND FORG_BUDGET = 50000", nFirst)), 2);
  EXPECT_FALSE(m_Dm->dbLocal.InTransaction());
  EXPECT_EQ(Linked.ID(), nLinked);
}

TEST_F(ProductTest, ReadOfMissingRowAndDelete) {
  TProduct P = ValidNew();
  const int32_t nID = P.WriteToDB();
  m_Dm->DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (1, %d, %d, %d)", nID,
                           kJan2024, kJan2024 + 9));
  // No FSTOP is given, so this later period is still running; it must supply the last start, day
  // 20 after 1 January, and an open end as the last stop.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (2, %d, %d)", nID,
                           kJan2024 + 20));
  const int32_t nContract = AddTariff();
  LinkTariff(nID, nContract);
  TProduct R;
  R.ReadFromDB(nID);
  EXPECT_EQ(R.LastStartdatum(), kJan2024 + 20);
  EXPECT_EQ(R.LastStopdatum(), PRODUCT_OPEN_END);
  EXPECT_EQ(R.LastKnownLinkedContractCnt(), 1);
  EXPECT_TRUE(R.HasActivePeriod());

  // The trajectory still has two periods and a linked tariff at this point. Afterwards the object
  // is a new one again with its defaults, among them the open end date.
  R.TryDeleteFromDB(0);
  EXPECT_TRUE(R.IsNew());
  EXPECT_EQ(R.nTwsEinddatum, PRODUCT_OPEN_END);
  EXPECT_EQ(Count("1 = 1"), 0);

  TProduct M;
  M.ReadFromDB(nID);  // the row is gone: every field empty, not the defaults
  EXPECT_EQ(M.nTwsEinddatum, 0);
  EXPECT_EQ(M.nAan, 0);
  // The round trip test reads True for a product that never set this field, so False here tells a
  // missing row apart from a new product.
  EXPECT_FALSE(M.bUseMonthPeriod);
  EXPECT_EQ(M.LastStartdatum(), 0);
}

// One line of the table below. Change spoils a fresh valid request, the flag and type go to
// Validate, and Member is the field it must answer. An empty sMsg is compared too and demands that
// no error text is left; only nullptr skips the comparison.
struct TValidateCase {
  const char* sName;
  std::function<void(TProduct&)> Change;
  bool bIsAlToegewezen;
  TProductType Type;
  TProductMember Member;
  const char* sMsg;  // nullptr: not checked
};

TEST_F(ProductTest, ValidateTable) {
  // Some cases capture this string by reference, so it has to outlive the table.
  const std::string s64(64, 'a');
  // Cases that spoil several fields at once pin down the order of the checks: client before
  // debtor, debtor before category, volume before unit. Others come in pairs around a limit, such
  // as start day 44196, which passes with four-week periods, and 44197, which does not.
  const std::vector<TValidateCase> Cases = {
      {"valid", [](TProduct&) {}, false, ptSpecific, pmNone, ""},
      {"first failure wins", [](TProduct& P) { P.nClientBSN = 1; P.nGemeente = 0; P.nProduct_Categorie = 0; },
       false, ptSpecific, pmClientBSN, "Client niet gedefiniëerd!"},
      {"debtor", [](TProduct& P) { P.nGemeente = 0; P.nProduct_Categorie = 0; }, false, ptSpecific, pmGemeente,
       "Gemeente niet gedefiniëerd!"},
      {"debtor pgb", [](TProduct& P) { P.nGemeente = 0; P.nIsPgb = 1; }, false, ptSpecific, pmGemeente,
       "Debiteur niet gedefiniëerd!"},
      {"category generic ok", [](TProduct& P) { P.nProduct_Categorie = 0; }, false, ptGeneric, pmNone, ""},
      {"category", [](TProduct& P) { P.nProduct_Categorie = 0; }, false, ptAspecific, pmProduct_Categorie, nullptr},
      {"code", [](TProduct& P) { P.sProduct_Code.clear(); }, false, ptSpecific, pmProduct_Code,
       "Code is niet gedefinieerd!"},
      {"code allocated ok", [](TProduct& P) { P.sProduct_Code.clear(); P.nTwsNr = 7; }, true, ptSpecific, pmNone, ""},
      {"decision date without number", [](TProduct& P) { P.nBeschikIngangsdatum = kJan2024; }, false, ptSpecific,
       pmBeschikIngangsdatum, nullptr},
      {"allocation data too early", [](TProduct& P) { P.nTwsTijd = 5; P.nTwsDatum = 3; }, false, ptSpecific,
       pmTwsDatum, "Toewijzingsgegevens mogen niet ingevuld zijn als er nog geen toewijzing is!"},
      {"allocation start", [](TProduct& P) { P.nTwsIngangsdatum = 0; }, false, ptSpecific, pmTwsIngangsdatum,
       "Ingangsdatum toewijzing moet altijd ingevuld worden!"},
      {"four weeks from 2021", [](TProduct& P) { P.bUseMonthPeriod = false; P.nTwsIngangsdatum = 44197; }, false,
       ptSpecific, pmTwsIngangsdatum, nullptr},
      {"four weeks until 2020", [](TProduct& P) { P.bUseMonthPeriod = false; P.nTwsIngangsdatum = 44196; }, false,
       ptSpecific, pmNone, ""},
      {"open end per week", [](TProduct& P) { P.nTwsEinddatum = PRODUCT_OPEN_END; }, false, ptSpecific,
       pmTwsEinddatum, nullptr},
      {"open end per month ok", [](TProduct& P) { P.nTwsEinddatum = PRODUCT_OPEN_END; P.nFrequentie = 4; }, false,
       ptSpecific, pmNone, ""},
      {"end not after start", [](TProduct& P) { P.nTwsEinddatum = P.nTwsIngangsdatum; }, false, ptSpecific,
       pmTwsEinddatum, "Einddatum toewijzing moet leeg gelaten worden of later zijn dan de Ingangsdatum!"},
      {"allocated without number", [](TProduct&) {}, true, ptSpecific, pmTwsNr,
       "Toewijzingsnummer is nog niet ingevuld!"},
      {"pgb without start", [](TProduct& P) { P.nIsPgb = 1; P.nTwsIngangsdatum = 0; }, false, ptSpecific,
       pmTwsIngangsdatum, "Ingangsdatum beschikking moet altijd ingevuld worden!"},
      {"volume", [](TProduct& P) { P.nOmvangVolume = 0; P.nOmvangEenheid = 0; }, false, ptSpecific, pmOmvangVolume,
       nullptr},
      {"unit", [](TProduct& P) { P.nOmvangEenheid = 0; }, false, ptSpecific, pmOmvangEenheid, nullptr},
      {"frequency", [](TProduct& P) { P.nFrequentie = 0; P.nTwsEinddatum = EncodeDate(2020, 6, 1);
                                      P.nTwsIngangsdatum = EncodeDate(2020, 1, 1); },
       false, ptSpecific, pmFrequentie, "De frequentie van het werk is nog niet ingevuld!"},
      {"day part per day after 2020",
       [](TProduct& P) { P.nOmvangEenheid = 16; P.nFrequentie = 1; P.nTwsIngangsdatum = EncodeDate(2020, 6, 1);
                         // The start lies in 2020, yet unit 16 with frequency 1 is refused because
                         // the end reaches day 44197. The next case differs only in its frequency
                         // of 4 and passes.
                         P.nTwsEinddatum = 44197; },
       false, ptSpecific, pmFrequentie, nullptr},
      {"day part per month after 2020",
       [](TProduct& P) { P.nOmvangEenheid = 16; P.nFrequentie = 4; P.nTwsIngangsdatum = EncodeDate(2020, 6, 1);
                         P.nTwsEinddatum = 44197; },
       false, ptSpecific, pmNone, ""},
      {"pieces never by that rule", [](TProduct& P) { P.nOmvangEenheid = 82; P.nFrequentie = 1; }, false, ptSpecific,
       pmNone, ""},
      {"referrer type", [](TProduct& P) { P.nVerwijzerType = 0; }, false, ptSpecific, pmVerwijzerType, nullptr},
      {"referrer ignored once allocated", [](TProduct& P) { P.nVerwijzerType = 0; P.nTwsNr = 7; }, true, ptSpecific,
       pmNone, ""},
      {"referrer 64 characters", [&](TProduct& P) { P.sVerwijzerNaam = s64; }, false, ptSpecific, pmNone, ""},
      {"referrer 65 characters", [&](TProduct& P) { P.sVerwijzerNaam = s64 + "b"; }, false, ptSpecific,
       pmVerwijzerNaam, "De naam van de verwijzer is te lang!"},
      {"referrer 64 characters with accents", [](TProduct& P) {
         P.sVerwijzerNaam.clear();
         // In UTF-8 this letter takes two bytes, so the name is 128 bytes long but 64 characters;
         // it passes only if the limit counts characters.
         for (int i = 0; i < 64; ++i) P.sVerwijzerNaam += "é";
       }, false, ptSpecific, pmNone, ""},
      {"referrer refused", [](TProduct& P) { P.sVerwijzerNaam = "123"; }, false, ptSpecific, pmVerwijzerNaam,
       "Vul verplicht alleen de AGB (voorkeur) of alleen de naam in voor de verwijzer"},
      {"planning code", [](TProduct& P) { P.nSamen1PlanCode = -1; }, false, ptSpecific, pmSamen1PlanCode, nullptr},
  };
  for (const TValidateCase& C : Cases) {
    SCOPED_TRACE(C.sName);
    // Each case gets its own request, so no change carries over to the next one.
    TProduct P = ValidNew();
    C.Change(P);
    EXPECT_EQ(P.Validate(C.bIsAlToegewezen, C.Type), C.Member);
    if (C.sMsg) {
      EXPECT_EQ(P.LastValidateError(), C.sMsg);
    }
  }

  // Done after the table, because without this setting Validate stops before it looks at the
  // request. The unknown client set below would otherwise be the first failure.
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 0");
  TProduct P = ValidNew();
  P.nClientBSN = 1;
  EXPECT_EQ(P.Validate(false, ptSpecific), pmAanbieder);
  EXPECT_EQ(P.LastValidateError(),
            "LET OP: U moet eerst nog uw eigen AGB Zorgaanbieder code invoeren in de instellingen!");
}

TEST_F(ProductTest, TypesAndTexts) {
  TProduct P = ValidNew();
  EXPECT_EQ(P.ProductType(), ptSpecific);
  // The type follows from two fields: no budget gives specific, a budget without nOrgCat gives
  // generic, and a budget with nOrgCat gives aspecific.
  P.nOrgBudget = 100;
  EXPECT_EQ(P.ProductType(), ptGeneric);
  P.nOrgCat = 2;
  EXPECT_EQ(P.ProductType(), ptAspecific);
  EXPECT_EQ(P.IsDebiteurGemeente(), tsYes);
  P.nGemeente = 10000;
  EXPECT_EQ(P.IsDebiteurGemeente(), tsNo);
  P.nGemeente = 0;
  EXPECT_EQ(P.IsDebiteurGemeente(), tsUnknown);
  // Put back because the names below are looked up for a debtor that exists.
  P.nGemeente = m_nDebtor;
  EXPECT_EQ(P.ClientnaamDisplay(), "Jan de Vries");
  EXPECT_EQ(P.ClientnaamSort(), "Vries, Jan de");
  EXPECT_EQ(P.GemeenteNaamInProduct(), "Gemeente Testdorp");
  EXPECT_EQ(P.GemeenteNaamVanClientNu(), "Testdorp");

  // The expected text is built from the same lookup, so it must be shown not to be empty;
  // otherwise two missing names would compare as equal.
  const std::string sShort = CategorieNaamOfFin(0, 2, false, false);
  EXPECT_FALSE(sShort.empty());
  EXPECT_EQ(P.CategorieAndCodeNaam(false), sShort + " [02A01]");
  P.sProduct_Code.clear();
  EXPECT_EQ(P.CategorieAndCodeNaam(false), sShort);
  EXPECT_EQ(P.CodeNaam(true), "");
  // Without a code this falls back to the category name, in the variant that the third argument
  // selects.
  EXPECT_EQ(P.CategorieOrCodeNaam(false), CategorieNaamOfFin(0, 2, true, false));

  EXPECT_EQ(P.IngangsdatumXML(), "2024-01-01");
  EXPECT_EQ(P.EinddatumDisplay(), "31-12-2024");
  P.nTwsEinddatum = PRODUCT_OPEN_END;
  EXPECT_EQ(P.EinddatumXML(), "");
  EXPECT_EQ(P.EinddatumDisplay(), "Open einde");
  // The end date is still open here, yet the text changes from "Open einde" to "Onbekend": a
  // missing start outranks an open end.
  P.nTwsIngangsdatum = 0;
  EXPECT_EQ(P.EinddatumDisplay(), "Onbekend");
}

}  // namespace
