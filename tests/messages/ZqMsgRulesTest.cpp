// The program's own rule check of outgoing documents: a small valid document of each kind
// passes, and each mutation breaks exactly the rule it was made for (among any others).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "components/ZQUtils.h"
#include "messages/WMO302_v32.h"
#include "messages/WMO305_v32.h"
#include "messages/WMO315_v32.h"
#include "messages/WMO323_v32.h"
#include "messages/ZqMsgRules.h"

namespace {

// Dates are whole day numbers. 2024 is a leap year, so February runs to the 29th.
const int32_t kJan1 = EncodeDate(2024, 1, 1), kJan31 = EncodeDate(2024, 1, 31);
const int32_t kFeb1 = EncodeDate(2024, 2, 1), kFeb29 = EncodeDate(2024, 2, 29);

// The earlier claims and allocations as a test states them.
class TFakeHistory : public IZqClaimHistory {
 public:
  // EarlierLines returns this list whatever clients or allocations it is asked for, so a test must
  // put in only lines that could belong to the claim.
  std::vector<TZqEarlierLine> Lines;
  std::vector<std::string> UsedNumbers;
  // The allocation starts before January and has an open end, so it covers both months used here
  // in full. The last number goes with the unit on the lines: 4 beside "04", and 83 beside "83" in
  // the euro case.
  std::optional<TZqAllocation> Alloc = TZqAllocation{EncodeDate(2023, 12, 1), ZQ_OPEN_END_DATE, 4};

  std::vector<TZqEarlierLine> EarlierLines(const std::vector<std::string>&, const std::vector<int32_t>&) override {
    return Lines;
  }
  bool ClaimNumberUsedBefore(const std::string& s) override {
    return std::find(UsedNumbers.begin(), UsedNumbers.end(), s) != UsedNumbers.end();
  }
  std::optional<TZqAllocation> Allocation(int32_t nTwsNr) override {
    // Only allocation 1001 is known; for another number there is no answer, also when Alloc is
    // set.
    return nTwsNr == 1001 ? Alloc : std::nullopt;
  }
};

// Allocation, category and product are fixed, so two keys made here differ only in their period.
// Equal periods thus mean the same product line to the check.
TZqClaimKey Key(int32_t nBegin, int32_t nEnd) { return {1001, "45", "45A01", nBegin, nEnd}; }

// An approved debit of January, credited by line 5002 of the claim below.
TFakeHistory ValidHistory() {
  TFakeHistory H;
  // The fields are the line's reference, the reference it credits, whether it is a credit, the
  // gemeente's answer and the key. This line must stay approved and keep its key, or the credit
  // 5002 has nothing valid to point at.
  H.Lines.push_back({"4001", "", false, TZqLineAnswer::Approved, Key(kJan1, kJan31)});
  return H;
}

using TRoot323 = WMO323_v32::IXMLRoot;
using TPrestatie = WMO323_v32::IXMLPrestatie;

// The root can be passed as const because it is a view: the setters write to the document's nodes,
// not to the view.
void FillHeader323(const TRoot323& R) {
  auto H = R.GetHeader();
  H.SetBerichtCode("484");
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender("12345678");
  H.SetOntvanger("0363");
  H.GetBerichtIdentificatie().SetIdentificatie("7001");
  H.GetBerichtIdentificatie().SetDagtekening(EncodeDate(2024, 3, 5));
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");
}

TPrestatie AddLine(const WMO323_v32::IXMLClient& C, const char* sRef, const char* sPrev, TZqClaimKey K, int nVol,
                   const char* sUnit, int nTarief, int nAmount, const char* sDC) {
  // Elements are placed in the order of these first calls, so moving a setter moves its element in
  // the message. Amounts are in cents: 5000 is 50.00.
  auto P = C.GetPrestaties().Add();
  P.GetProductReferentie().SetReferentieNummer(sRef);
  // A null leaves the element out altogether. Setting an empty text instead would make an empty
  // element, which the check refuses.
  if (sPrev) P.GetProductReferentie().SetVorigReferentieNummer(sPrev);
  P.SetToewijzingNummer(K.nTwsNr);
  P.SetProductCategorie(K.sCat);
  P.SetProductCode(K.sCode);
  P.GetProductPeriode().SetBegindatum(K.nBegin);
  P.GetProductPeriode().SetEinddatum(K.nEnd);
  P.SetGeleverdVolume(nVol);
  P.SetEenheid(sUnit);
  // A line in euros has no tariff, so nTarief is ignored for unit 83.
  if (std::string(sUnit) != "83") P.SetProductTarief(nTarief);
  P.GetIngediendBedrag().SetBedrag(nAmount);
  P.GetIngediendBedrag().SetDebetCredit(sDC);
  return P;
}

// February: a debit of ten hours and the credit of January's approved line, 100 euro net.
TRoot323 Valid323(IZqClaimHistory* pHistory = nullptr) {
  // The history is handed to the root so that the check on saving can use it. It is kept as a
  // pointer by the caller's side of the test, so declare the history before the root.
  auto R = WMO323_v32::NewXMLRoot({dboAutoCreateNodes}, pHistory);
  FillHeader323(R);
  auto D = R.GetDeclaratie();
  D.SetDeclaratieNummer("2024030017");
  D.GetDeclaratiePeriode().SetBegindatum(kFeb1);
  D.GetDeclaratiePeriode().SetEinddatum(kFeb29);
  D.SetDeclaratieDagtekening(EncodeDate(2024, 3, 5));
  // The debit of 500.00 less the credit of 400.00 leaves 100.00, in cents 10000, on the debit
  // side. A test that changes a line's amount has to bring this total along, or the sum check
  // fails too.
  D.GetTotaalIngediendBedrag().SetTotaalBedrag(10000);
  D.GetTotaalIngediendBedrag().SetDebetCredit("D");
  auto C = D.GetClienten().Add();
  C.SetBsn("123456782");
  AddLine(C, "5001", nullptr, Key(kFeb1, kFeb29), 10, "04", 5000, 50000, "D");
  // The credit repeats the allocation, product and period of 4001, the line it takes back; 8 hours
  // at 50.00 is 400.00.
  AddLine(C, "5002", "4001", Key(kJan1, kJan31), 8, "04", 5000, 40000, "C");
  return R;
}

// This reaches the first client only. Index 0 is the February debit and index 1 the January
// credit.
TPrestatie Line(const TRoot323& R, int i) { return R.GetDeclaratie().GetClienten().GetChild(0).GetPrestaties().GetChild(i); }
// Only the amount is changed. When the credits outweigh the debits, the test must set DebetCredit
// to C as well.
void SetTotal(const TRoot323& R, int n) { R.GetDeclaratie().GetTotaalIngediendBedrag().SetTotaalBedrag(n); }

// Order and repeats are kept, so comparing with a list of one code proves that there was exactly
// one break.
std::vector<std::string> Codes(const std::vector<TZqRuleBreak>& v) {
  std::vector<std::string> s;
  for (const auto& b : v) s.push_back(b.sCode);
  return s;
}

// This is for cases where a mutation may break other rules as well.
bool Has(const std::vector<TZqRuleBreak>& v, const std::string& sCode) {
  return std::any_of(v.begin(), v.end(), [&](const auto& b) { return b.sCode == sCode; });
}

// History does nothing by default, so a case that changes only the document can leave it out.
struct TClaimCase {
  const char* sRule;
  std::function<void(const TRoot323&)> Doc;
  std::function<void(TFakeHistory&)> History = [](TFakeHistory&) {};
};

}  // namespace

TEST(ZqMsgRulesTest, EachRuleHasACodeTextAndRemedy) {
  for (const auto& R : ZqMsgRules()) {
    SCOPED_TRACE(R.sCode);
    // The codes have two letters and three digits in the cases below, such as TR101.
    EXPECT_EQ(std::string(R.sCode).size(), 5u);
    EXPECT_FALSE(std::string(R.sRule).empty());
    EXPECT_FALSE(std::string(R.sTodo).empty());
  }
}

TEST(ZqMsgRulesTest, TheValidClaimBreaksNothingAlsoInMinutesAndEurosAndWithinAShortAllocation) {
  TFakeHistory H = ValidHistory();
  {
    auto R = Valid323();
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &H)), std::vector<std::string>{});
    // This root was made without a history, and saving still passes.
    EXPECT_NO_THROW(R.GetXMLDoc()->SaveToString());
  }
  {
    // 90 minutes at 50.00 an hour: 83 cents a minute shown, 75.00 claimed.
    auto R = Valid323();
    Line(R, 0).SetEenheid("01");
    Line(R, 0).SetGeleverdVolume(90);
    Line(R, 0).SetProductTarief(83);
    // 90 times 83 is 7470, yet 7500 is accepted: 50.00 an hour is 83.33 cents a minute, and the
    // line shows it rounded.
    Line(R, 0).GetIngediendBedrag().SetBedrag(7500);
    // The credit now outweighs the debit: 40000 less 7500 is 32500, hence the C on the next line.
    SetTotal(R, 32500);
    R.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("C");
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &H)), std::vector<std::string>{});
  }
  {
    // An allocation of 10 to 20 February, in euros: the period is cut to it on both ends.
    TFakeHistory Short = H;
    Short.Alloc = TZqAllocation{EncodeDate(2024, 2, 10), EncodeDate(2024, 2, 20), 83};
    // The January credit falls outside this allocation, so its earlier line goes here and the
    // credit itself is deleted below.
    Short.Lines.clear();
    auto R = Valid323();
    R.GetDeclaratie().GetClienten().GetChild(0).GetPrestaties().Delete(1);
    Line(R, 0).GetProductPeriode().SetBegindatum(EncodeDate(2024, 2, 10));
    Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 20));
    Line(R, 0).SetEenheid("83");
    // Changing the unit does not remove the tariff that AddLine wrote, so the element is taken out
    // by hand.
    Line(R, 0).GetNode()->RemoveChild(Line(R, 0).GetNode()->FindChild(Line(R, 0).GetNode()->NamespaceURI(),
                                                                     "ProductTarief"));
    // For euros the volume is itself the amount in cents, so it must equal the 50000 claimed.
    Line(R, 0).SetGeleverdVolume(50000);
    SetTotal(R, 50000);
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &Short)), std::vector<std::string>{});
    // One day more on either end is outside the allocation's month slice.
    Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 21));
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &Short)), std::vector<std::string>{"TR388"});
    // The end is put back first, so that the next check sees a wrong begin date only.
    Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 20));
    Line(R, 0).GetProductPeriode().SetBegindatum(EncodeDate(2024, 2, 9));
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &Short)), std::vector<std::string>{"TR387"});
  }
}

TEST(ZqMsgRulesTest, EachClaimMutationBreaksItsRule) {
  const std::vector<TClaimCase> Cases = {
      {"TR101",
       [](const TRoot323& R) {
         auto C = R.GetDeclaratie().GetClienten().Add();
         C.SetBsn("123456782");
         // Allocation 1002 keeps this line from repeating the key of 5001. The double client is
         // what matters here, and the total rises by the 100 claimed.
         AddLine(C, "5003", nullptr, {1002, "45", "45A01", kFeb1, kFeb29}, 1, "04", 100, 100, "D");
         SetTotal(R, 10100);
       }},
      {"TR314", [](const TRoot323& R) { Line(R, 1).GetProductReferentie().SetReferentieNummer("5001"); }},
      {"TR314", [](const TRoot323& R) { Line(R, 0).GetProductReferentie().SetReferentieNummer("4001"); }},
      {"TR315",
       [](const TRoot323& R) {
         AddLine(R.GetDeclaratie().GetClienten().GetChild(0), "5003", "4001", Key(kJan1, kJan31), 8, "04", 5000,
                 40000, "C");
         // Two credits of 40000 against a debit of 50000 leave 30000 on the credit side, so the
         // sum still holds and 4001 is simply credited twice.
         SetTotal(R, 30000);
         R.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("C");
       }},
      {"TR316", [](const TRoot323& R) { Line(R, 1).GetProductReferentie().SetVorigReferentieNummer("5001"); }},
      {"TR319",
       [](const TRoot323& R) {
         // A whole month is used, so the begin and end still fit the allocation while the period
         // lies after the February claim.
         Line(R, 0).GetProductPeriode().SetBegindatum(EncodeDate(2024, 3, 1));
         Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 3, 31));
       }},
      {"TR323",
       [](const TRoot323&) {},
       [](TFakeHistory& H) { H.Lines[0].Answer = TZqLineAnswer::Rejected; }},
      {"TR323", [](const TRoot323& R) { Line(R, 1).GetProductReferentie().SetVorigReferentieNummer("4999"); }},
      {"TR323",
       [](const TRoot323&) {},
       [](TFakeHistory& H) { H.Lines[0].Key.sCode = "45A02"; }},
      {"TR333", [](const TRoot323&) {}, [](TFakeHistory& H) { H.UsedNumbers = {"2024030017"}; }},
      {"TR341",
       [](const TRoot323& R) {
         Line(R, 0).SetEenheid("16");
       }},
      {"TR346", [](const TRoot323& R) { Line(R, 0).GetIngediendBedrag().SetBedrag(50001); SetTotal(R, 10001); }},
      {"TR346",
       [](const TRoot323& R) {
         // Minutes: 83 cents a minute stands for 49.50-50.09 an hour, so 90 minutes for 74.25-75.14.
         Line(R, 0).SetEenheid("01");
         Line(R, 0).SetGeleverdVolume(90);
         Line(R, 0).SetProductTarief(83);
         Line(R, 0).GetIngediendBedrag().SetBedrag(7575);
         // The claimed 75.75 lies above the highest 75.14 that the rounding allows. The total
         // follows: 40000 less 7575 is 32425.
         SetTotal(R, 32425);
         R.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("C");
       }},
      {"TR387", [](const TRoot323& R) { Line(R, 0).GetProductPeriode().SetBegindatum(EncodeDate(2024, 2, 2)); }},
      {"TR388", [](const TRoot323& R) { Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 28)); }},
      {"TR389",
       [](const TRoot323&) {},
       [](TFakeHistory& H) { H.Lines.push_back({"4002", "", false, TZqLineAnswer::Open, Key(kFeb1, kFeb29)}); }},
      {"TR390",
       [](const TRoot323&) {},
       [](TFakeHistory& H) { H.Lines.push_back({"4500", "4001", true, TZqLineAnswer::Open, Key(kJan1, kJan31)}); }},
      {"TR416",
       [](const TRoot323& R) {
         // A second debit with the key of 5001 in the same claim. Its 2 hours add 10000, which
         // brings the total to 20000.
         AddLine(R.GetDeclaratie().GetClienten().GetChild(0), "5003", nullptr, Key(kFeb1, kFeb29), 2, "04", 5000,
                 10000, "D");
         SetTotal(R, 20000);
       }},
      {"CS325", [](const TRoot323& R) {
         // Volume and amount both go to zero, so the line still multiplies out, and the total is
         // the debit's 50000 alone.
         Line(R, 1).SetGeleverdVolume(0);
         Line(R, 1).GetIngediendBedrag().SetBedrag(0);
         SetTotal(R, 50000);
       }},
      {"CS337",
       [](const TRoot323& R) {
         // Four weeks across the turn of the month.
         Line(R, 0).GetProductPeriode().SetBegindatum(EncodeDate(2024, 1, 29));
         // From 29 January up to and including 25 February is 3 plus 25 days, 28 in all.
         Line(R, 0).GetProductPeriode().SetEinddatum(EncodeDate(2024, 2, 25));
       }},
      {"CS339",
       [](const TRoot323& R) {
         Line(R, 0).SetEenheid("83");
         // In euros the volume should match the claimed amount: 49000 against 50000 does not.
         Line(R, 0).SetGeleverdVolume(49000);
       }},
      {"CS340", [](const TRoot323& R) { R.GetDeclaratie().GetDeclaratiePeriode().SetEinddatum(EncodeDate(2024, 2, 28)); }},
      {"IV086", [](const TRoot323& R) { SetTotal(R, 90000); }},
      {"RS033", [](const TRoot323& R) { Line(R, 0).SetProductCode(""); }},
  };
  for (const TClaimCase& C : Cases) {
    SCOPED_TRACE(C.sRule);
    // Each case gets its own history and document, so one mutation cannot leak into the next.
    TFakeHistory H = ValidHistory();
    C.History(H);
    // Some cases change only the history, and saving can refuse those only if the root knows it
    // too.
    auto R = Valid323(&H);
    C.Doc(R);
    const auto Breaks = ZqFindRuleBreaks(*R.GetXMLDoc(), &H);
    // Other codes may be present as well; a failure prints the whole list that was found.
    EXPECT_TRUE(Has(Breaks, C.sRule)) << ::testing::PrintToString(Codes(Breaks));
    // The save refuses it, naming the rule and the line.
    try {
      (void)R.GetXMLDoc()->SaveToString();
      ADD_FAILURE() << "saved";
    } catch (const EZqMsgRuleBroken& E) {
      const std::string s = E.what();
      EXPECT_NE(s.find("niet opgeslagen en niet verstuurd"), std::string::npos);
      EXPECT_NE(s.find("Regel " + std::string(C.sRule)), std::string::npos) << s;
    }
  }
}

TEST(ZqMsgRulesTest, TheTextNamesRuleLineAndRemedy) {
  TFakeHistory H = ValidHistory();
  // This line has the same key as the debit 5001, and being approved it still stands.
  H.Lines.push_back({"4002", "", false, TZqLineAnswer::Approved, Key(kFeb1, kFeb29)});
  // The root gets no history because the check is called directly with it.
  auto R = Valid323();
  try {
    ZqCheckMsgRules(*R.GetXMLDoc(), &H);
    FAIL();
  } catch (const EZqMsgRuleBroken& E) {
    // This stops the test when the codes differ, since the text below holds for this single break.
    ASSERT_EQ(Codes(E.Breaks()), std::vector<std::string>{"TR389"});
    EXPECT_EQ(std::string(E.what()),
              "Het bericht is niet opgeslagen en niet verstuurd: de gemeente zou het afkeuren op de regels van de "
              "iStandaard.\r\rRegel TR389: Er is al eerder een debetregel verstuurd voor dezelfde toewijzing, "
              "hetzelfde product en dezelfde productperiode, die niet gecrediteerd of afgewezen is.\rBij: cliënt "
              "123456782, toewijzing 1001, product 45 45A01, periode 01-02-2024 t/m 29-02-2024, referentie 5001 "
              "(eerdere regel 4002)\rCrediteer eerst de eerdere regel (een correctie), of wacht het antwoord van de "
              "gemeente op die regel af.");
  }
  // Credited before, or rejected, the earlier debit no longer stands.
  H.Lines.push_back({"4600", "4002", true, TZqLineAnswer::Open, Key(kFeb1, kFeb29)});
  // The credit 4600 is still open, without an answer, and already clears 4002.
  EXPECT_FALSE(Has(ZqFindRuleBreaks(*R.GetXMLDoc(), &H), "TR389"));
  // Removing the credit makes 4002 the last line again, which the next step relies on.
  H.Lines.pop_back();
  H.Lines.back().Answer = TZqLineAnswer::Rejected;
  EXPECT_FALSE(Has(ZqFindRuleBreaks(*R.GetXMLDoc(), &H), "TR389"));
  // A credit of it in the same claim clears it for a new debit.
  H.Lines.back().Answer = TZqLineAnswer::Approved;
  // This credit stands after the debit 5001 in the document and still clears the way for it, so
  // the order of the lines does not matter. The sum is 50000 less 40000 less 50000, which is 40000
  // on the credit side.
  AddLine(R.GetDeclaratie().GetClienten().GetChild(0), "5003", "4002", Key(kFeb1, kFeb29), 10, "04", 5000, 50000,
          "C");
  SetTotal(R, 40000);
  R.GetDeclaratie().GetTotaalIngediendBedrag().SetDebetCredit("C");
  EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), &H)), std::vector<std::string>{});
}

namespace {

WMO305_v32::IXMLRoot Valid305() {
  auto R = WMO305_v32::NewXMLRoot({dboAutoCreateNodes});
  R.GetHeader().SetBerichtCode("418");
  R.GetHeader().SetBerichtVersie(3);
  R.GetHeader().SetBerichtSubversie(2);
  R.GetHeader().SetAfzender("12345678");
  R.GetHeader().SetOntvanger("0363");
  R.GetHeader().GetBerichtIdentificatie().SetIdentificatie("1043");
  R.GetHeader().GetBerichtIdentificatie().SetDagtekening(EncodeDate(2024, 3, 15));
  R.GetHeader().GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  R.GetHeader().GetXsdVersie().SetBerichtXsdVersie("1.0.0");
  auto C = R.GetClient();
  C.SetBsn("123456782");
  C.GetGeboortedatum().SetDatum(EncodeDate(2011, 4, 2));
  C.SetGeslacht("2");
  C.GetNaam().GetGeslachtsnaam().SetAchternaam("Bakker");
  C.GetNaam().SetVoorletters("JM");
  for (int i = 0; i < 2; ++i) {
    auto P = C.GetStartProducten().Add();
    P.SetToewijzingNummer(1001);
    P.GetProduct().SetCategorie("45");
    P.GetProduct().SetCode("45A14");
    P.SetToewijzingIngangsdatum(EncodeDate(2024, 2, 1));
    // Both lines have the same allocation and product, and the begin date is what keeps them
    // apart.
    P.SetBegindatum(i == 0 ? EncodeDate(2024, 2, 5) : EncodeDate(2024, 2, 12));
    P.SetStatusAanlevering(i == 0 ? "3" : "1");
  }
  return R;
}

WMO315_v32::IXMLRoot Valid315() {
  auto R = WMO315_v32::NewXMLRoot({dboAutoCreateNodes});
  // The header holds far fewer fields than the one above and still passes: a field left out is not
  // reported here, while an empty element is.
  R.GetHeader().SetBerichtCode("444");
  R.GetHeader().GetBerichtIdentificatie().SetIdentificatie("1045");
  auto C = R.GetClient();
  C.SetBsn("123456782");
  C.GetGeboortedatum().SetDatum(EncodeDate(2011, 4, 2));
  C.GetNaam().GetGeslachtsnaam().SetAchternaam("Bakker");
  auto P = C.GetAangevraagdeProducten().Add();
  P.SetReferentieAanbieder("1045");
  P.GetProduct().SetCategorie("02");
  P.SetToewijzingIngangsdatum(EncodeDate(2024, 4, 1));
  P.SetCommentaar("Aanvraag na keukentafelgesprek");
  return R;
}

}  // namespace

TEST(ZqMsgRulesTest, EachMutationOfOtherMessagesBreaksItsRule) {
  struct TCase {
    const char* sRule;
    // The document is returned as a shared pointer, so it outlives the root view that built it.
    std::function<std::shared_ptr<TZqXmlOutDocument>()> Make;
  };
  const std::vector<TCase> Cases = {
      {"TR101",
       [] {
         auto R = Valid305();
         // Both lines now begin on 5 February. Their status still differs, and that does not make
         // them distinct.
         R.GetClient().GetStartProducten().GetChild(1).SetBegindatum(EncodeDate(2024, 2, 5));
         return R.GetXMLDoc();
       }},
      {"IV007",
       [] {
         auto R = Valid305();
         R.GetClient().GetNaam().SetVoorletters("J.M.");
         return R.GetXMLDoc();
       }},
      {"IV007",
       [] {
         auto R = Valid305();
         R.GetClient().GetNaam().SetVoorletters("J M");
         return R.GetXMLDoc();
       }},
      {"RS031",
       [] {
         auto R = Valid315();
         // Only spaces in a comment is a rule of its own, apart from the RS033 for an empty
         // element.
         R.GetClient().GetAangevraagdeProducten().GetChild(0).SetCommentaar("   ");
         return R.GetXMLDoc();
       }},
      {"RS032",
       [] {
         auto R = Valid305();
         // StatusAanlevering was set last and Begindatum just before it, so this reaches the begin
         // date. The text is set on the node because the setter takes a day number and cannot
         // write a zone.
         R.GetClient().GetStartProducten().GetChild(0).GetNode()->LastChild()->PreviousSibling()->SetText(
             "2024-02-05+01:00");
         return R.GetXMLDoc();
       }},
      {"RS033",
       [] {
         auto R = Valid305();
         R.GetClient().SetGeslacht("");
         return R.GetXMLDoc();
       }},
      {"RS034",
       [] {
         auto R = Valid305();
         // The time is appended as a raw element so that its text can carry the zone mark Z.
         R.GetHeader().GetBerichtIdentificatie().GetNode()->AppendElement("iwmo:Tijd")->SetText("13:59:41Z");
         return R.GetXMLDoc();
       }},
  };
  // The unchanged documents are checked first, so a break found below comes from the mutation.
  // They need no history.
  EXPECT_EQ(Codes(ZqFindRuleBreaks(*Valid305().GetXMLDoc(), nullptr)), std::vector<std::string>{});
  EXPECT_EQ(Codes(ZqFindRuleBreaks(*Valid315().GetXMLDoc(), nullptr)), std::vector<std::string>{});
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sRule);
    const auto Doc = C.Make();
    // Unlike the claim cases, the mutation must break this one rule and nothing else.
    EXPECT_EQ(Codes(ZqFindRuleBreaks(*Doc, nullptr)), std::vector<std::string>{C.sRule});
    EXPECT_THROW((void)Doc->SaveToString(), EZqMsgRuleBroken);
  }
}

// A retour message carries the received message's content as it came: only its own header is checked.
TEST(ZqMsgRulesTest, ARetourIsCheckedInItsHeaderOnly) {
  auto R = WMO302_v32::NewXMLRoot({dboAutoCreateNodes});
  R.GetHeader().SetBerichtCode("415");
  R.GetHeader().SetIdentificatieRetour("1042");
  R.GetClient().SetBsn("123456782");
  // In the start message above, a point in the initials breaks IV007. Here the client's content
  // passes as it is.
  R.GetClient().GetNaam().SetVoorletters("J.");
  EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), nullptr)), std::vector<std::string>{});
  // A blank in the header's own field is found, which shows that the header is still checked.
  R.GetHeader().SetIdentificatieRetour(" ");
  EXPECT_EQ(Codes(ZqFindRuleBreaks(*R.GetXMLDoc(), nullptr)), std::vector<std::string>{"RS033"});
}
