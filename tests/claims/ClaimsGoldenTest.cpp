// The 323 files the declaration writes, byte for byte against checked-in files
// (TVL_REGEN_GOLDEN=1 rewrites them on purpose and then fails), and the schema's
// element order, date form and the euro unit's missing tariff in each.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <map>

#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/ZqFormat.h"
#include "support/DeclareHostFake.h"
#include "support/OutboxFixture.h"

namespace {

// Drops the namespace prefix, so "wmo323:Client" becomes "Client" and a name without a colon comes
// back whole. That lets one order table serve both the Wmo and the Jw files.
std::string Local(const char* s) {
  const std::string n = s;
  const size_t p = n.find(':');
  return p == std::string::npos ? n : n.substr(p + 1);
}

// Children of each element in the order of the 3.2 schema.
const std::map<std::string, std::vector<std::string>>& Order() {
  // A list with a single entry has a second meaning: CheckOrder lets that child repeat, as Client
  // does under Clienten. An element added to such a list would end the repetition.
  static const std::map<std::string, std::vector<std::string>> o = {
      {"Bericht", {"Header", "Declaratie"}},
      {"Header", {"BerichtCode", "BerichtVersie", "BerichtSubversie", "Afzender", "Ontvanger",
                  "BerichtIdentificatie", "XsdVersie"}},
      {"BerichtIdentificatie", {"Identificatie", "Dagtekening"}},
      {"XsdVersie", {"BasisschemaXsdVersie", "BerichtXsdVersie"}},
      {"Declaratie", {"DeclaratieNummer", "DeclaratiePeriode", "DeclaratieDagtekening", "TotaalIngediendBedrag",
                      "Clienten"}},
      {"DeclaratiePeriode", {"Begindatum", "Einddatum"}},
      {"ProductPeriode", {"Begindatum", "Einddatum"}},
      {"TotaalIngediendBedrag", {"TotaalBedrag", "DebetCredit"}},
      {"IngediendBedrag", {"Bedrag", "DebetCredit"}},
      {"Clienten", {"Client"}},
      {"Client", {"Bsn", "Prestaties"}},
      {"Prestaties", {"Prestatie"}},
      {"ProductReferentie", {"ReferentieNummer", "VorigReferentieNummer"}},
      {"Prestatie", {"ProductReferentie", "ToewijzingNummer", "ProductCategorie", "ProductCode", "ProductPeriode",
                     "GeleverdVolume", "Eenheid", "ProductTarief", "IngediendBedrag"}},
  };
  return o;
}

// Walks the tree depth first. A leaf such as Bsn has no entry in the table, which only counts as
// an error once an element turns up below it. Unknown, repeated and misplaced children are
// reported; an absent child is not.
void CheckOrder(const pugi::xml_node& Node) {
  const std::string sName = Local(Node.name());
  const auto It = Order().find(sName);
  int nLast = -1;
  for (pugi::xml_node C = Node.first_child(); C; C = C.next_sibling()) {
    // pugixml hands out the text inside an element as a child node too, and that has no place in
    // the order.
    if (C.type() != pugi::node_element) continue;
    ASSERT_NE(It, Order().end()) << "no children expected under " << sName;
    const auto& L = It->second;
    const auto Pos = std::find(L.begin(), L.end(), Local(C.name()));
    ASSERT_NE(Pos, L.end()) << Local(C.name()) << " under " << sName;
    const int n = static_cast<int>(Pos - L.begin());
    // Under Prestatie, ProductCode (3) followed by ProductCategorie (2) fails. A second Client
    // under Clienten (0 after 0) passes, while a second Bsn under Client fails because that list
    // has two entries.
    EXPECT_TRUE(n > nLast || (n == nLast && L.size() == 1)) << Local(C.name()) << " out of order under " << sName;
    nLast = n;
    CheckOrder(C);
  }
}

class ClaimsGoldenTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    m_Sender.m_bArchiveConfirmed = true;
  }
  // Declares the claim row through the grid, as a user would, and returns the content handed to
  // the sender. The state is compared as well as the id, because one claim row can be listed both
  // for an earlier message and for the part still to claim.
  std::string DeclareDc(int32_t nDc) {
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nDcID == nDc && Grid.Row(r).State == dsToDeclare) {
        BtDcDeclareRowClick(*m_Dm, m_Host, &Grid.Row(r));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; the next line therefore handles an empty list itself.
        EXPECT_EQ(m_Sender.m_Pushes.size(), 1u);
        return m_Sender.m_Pushes.empty() ? "" : m_Sender.m_Pushes.back().sContent;
      }
    ADD_FAILURE() << "no row to declare";
    return "";
  }
  void Compare(const std::string& sName, const std::string& sXml) {
    const auto Path = TestDataDir() / "claims" / sName;
    const char* s = std::getenv("TVL_REGEN_GOLDEN");
    if (s && std::string(s) == "1") {
      WriteTextFile(Path, sXml);
      ADD_FAILURE() << "regenerated " << Path;
      // The structure checks below are skipped here, so they first see a rewritten file in the
      // next run without the variable.
      return;
    }
    ASSERT_TRUE(std::filesystem::exists(Path)) << Path;
    // Not fatal, so that after a byte difference the checks below still tell whether the structure
    // broke too.
    EXPECT_EQ(ReadTextFile(Path), sXml);
    pugi::xml_document X;
    ASSERT_TRUE(X.load_string(sXml.c_str()));
    CheckOrder(X.document_element());
    // XPath compares case-sensitively: 'datum' finds Begindatum and Einddatum. Only the shape is
    // tested, as in 2024-01-31, not whether the day exists.
    for (const auto& D : X.select_nodes("//*[contains(local-name(), 'datum') or contains(local-name(), 'Dagtekening')]")) {
      const std::string sDate = D.node().text().get();
      EXPECT_TRUE(sDate.size() == 10 && sDate[4] == '-' && sDate[7] == '-') << sDate;
    }
    for (const auto& P : X.select_nodes("//*[local-name()='Prestatie']")) {
      // Works both ways: unit 83 must have no ProductTarief, and a Prestatie in another unit must
      // have one.
      const bool bEuro = std::string(P.node().select_node("*[local-name()='Eenheid']").node().text().get()) == "83";
      EXPECT_EQ(static_cast<bool>(P.node().select_node("*[local-name()='ProductTarief']")), !bEuro);
    }
  }
  TScriptedDeclareHost m_Host;
};

TEST_F(ClaimsGoldenTest, WmoMonthWithCreditDebitAndTwoClients) {
  // A collective claim row of January 2024: the first client had 10 hours granted and now has 12,
  // the second has 3 hours.
  const int32_t nBsn2 = AddClient(111222333, "Piet Jansen", "Jansen, Piet");
  m_nProd = AddTrajectory();
  m_nContract = AddTariff();
  LinkTariff(m_nProd, m_nContract);
  m_nActPeriod = AddActivePeriod(m_nProd);
  TTrajSpec S;
  S.nBsn = nBsn2;
  S.nTwsNr = 5002;
  S.sCode = "02A03";
  const int32_t nProd2 = AddTrajectory(S);
  LinkTariff(nProd2, m_nContract);
  AddActivePeriod(nProd2);
  m_nDc = AddClaimRow();
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FBSN = 0 WHERE FID = %d", m_nDc));
  // Hours per day times days: 2.5 x 4 + 2 x 1 = 12 for the first client, 1.5 x 2 = 3 for the
  // second.
  AddHours(m_nProd, m_nDc, 2.5, 4);
  AddHours(m_nProd, m_nDc, 2, 1, EncodeDate(2024, 1, 20));
  AddHours(nProd2, m_nDc, 1.5, 2, EncodeDate(2024, 1, 8));
  const int32_t nOld = AddClaimMsg(m_nDc, false);
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM WHERE FID = %d", nOld));
  // 60000 cents is ten hours at 60 euro, the part of the twelve hours that was granted before.
  m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = 5, FDC_TOEGEKEND = 60000 WHERE FMSG = %d", nOld));
  m_Dm->DbExecSQL(FormatUS("UPDATE DC SET FLAST_MSG = %d WHERE FID = %d", nOld, m_nDc));
  TLineSpec Debit;
  Debit.sRet = "8001";
  Debit.bIsOK = true;
  AddClaimLine(nOld, Debit);
  Compare("wmo323_month_two_clients.xml", DeclareDc(m_nDc));
}

// A claim period before 2021 keeps its own dates; four-week periods of then are refused.
TEST_F(ClaimsGoldenTest, JwMonthBefore2021WithEuroUnit) {
  // The allocation, tariffs, links and active periods are all given this start explicitly, so that
  // they cover the hours of June 2020.
  const int32_t nStart = EncodeDate(2020, 1, 1);
  const int32_t nDay = EncodeDate(2020, 6, 10);
  TTrajSpec S;
  S.nFin = 1;
  S.nCat = 45;
  S.sCode = "45A14";
  S.nTwsStart = nStart;
  S.nTwsNr = 7001;
  const int32_t nHours = AddTrajectory(S);
  LinkTariff(nHours, AddTariff(4, 6850, nStart, 2147483647, 45, "45A14", 0, 1), nStart);
  AddActivePeriod(nHours, nStart);
  // S keeps its financing, category and start date from the first trajectory; only the code, unit
  // and number differ.
  S.sCode = "45A50";
  S.nEenheid = 83;
  S.nTwsNr = 7002;
  const int32_t nEuro = AddTrajectory(S);
  // The price is 1 cent per unit, so the volume is itself the amount in cents: 3500 x 1 = 35 euro.
  LinkTariff(nEuro, AddTariff(83, 1, nStart, 2147483647, 45, "45A50", 0, 1), nStart);
  AddActivePeriod(nEuro, nStart);
  const int32_t nDc = m_Dm->KeyGen(5);
  m_Dm->DbExecSQL(FormatUS("INSERT INTO DC (FID, FSTAD, FBSN, FFIN, FPER_ISMONTH, FPER_ID) VALUES (%d, %d, 0, 1, 1, "
                           "%d)",
                           nDc, m_nDebtor, m_Dm->PeriodID_ofDate(true, nDay)));
  // Two days of 1.5 hours, 3 hours at 6850 cents, make 205,50 euro.
  AddHours(nHours, nDc, 1.5, 2, nDay);
  AddHours(nEuro, nDc, 3500, 1, nDay);  // 35 euro
  Compare("jw323_2020_month_euro.xml", DeclareDc(nDc));
}

}  // namespace
