/*
 * Checks a finished message tree against the rules of the standard and refuses it with an
 * exception that tells the user what is wrong. ZqCheckMsgRules is the entry for saving; it calls
 * ZqFindRuleBreaks, which derives the message number from the root's namespace and picks the
 * checks by it. The checks share one TCheck: they append breaks to it and don't stop at the first.
 * For a claim, message 323, the lines are first read into C.Lines, on which the later claim checks
 * depend. The breaks are then put in the order of kRules, and duplicates are removed.
 */
#include "messages/ZqMsgRules.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <regex>
#include <set>
#include <string_view>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "messages/ZqDataBinding.h"

namespace {

// ---- the rules: code, what it asks in our own words, what the user can do ----

constexpr const char* kAskAdmin = "Dit kan de gebruiker niet herstellen: meld het aan de beheerder van het programma.";

// The order of the rows is the order in which the user is told. A code passed to Break needs a row
// here: ZqFindRuleBreaks collects its result by walking this table, so a break without a row would
// be lost silently.
const std::vector<TZqMsgRuleInfo> kRules = {
    {"TR101", "Een regel staat twee keer in het bericht (dezelfde sleutel onder dezelfde cliënt).",
     "Verwijder de dubbele gegevens (bijvoorbeeld hetzelfde traject twee keer) en maak het bericht opnieuw."},
    {"TR314", "Het referentienummer van een prestatie is al gebruikt, in dit bericht of in een eerdere declaratie.",
     kAskAdmin},
    {"TR315", "Dezelfde prestatie wordt in dit bericht twee keer gecrediteerd.", kAskAdmin},
    {"TR316", "Een prestatie wordt gecrediteerd in hetzelfde bericht waarin zij gedeclareerd wordt.", kAskAdmin},
    {"TR319", "De productperiode ligt na de declaratieperiode.",
     "Declareer deze periode in de declaratie over die maand of een latere maand."},
    {"TR323",
     "Een creditregel hoort niet bij een eerder verstuurde, niet afgewezen debetregel met dezelfde toewijzing, "
     "product en productperiode.",
     "Crediteer alleen een eerder verstuurde regel die de gemeente niet heeft afgewezen."},
    {"TR333", "Het declaratienummer is al gebruikt voor een eerdere declaratie.",
     "Controleer het volgende declaratienummer in de instellingen."},
    {"TR341", "De eenheid van de prestatie is niet de eenheid van de toewijzing (alleen uren mogen in minuten).",
     "Pas het tarief of de eenheid van het traject aan zodat die bij de toewijzing past."},
    {"TR346", "Het ingediende bedrag is niet het geleverde volume maal het tarief.",
     "Controleer het tarief en het volume van het traject."},
    {"TR387",
     "De productperiode begint niet op de eerste dag van de maand, of op de ingangsdatum van de toewijzing als die "
     "later in de maand ligt.",
     "Controleer de ingangsdatum van de toewijzing en de periodes van het traject."},
    {"TR388",
     "De productperiode eindigt niet op de laatste dag van de maand, of op de einddatum van de toewijzing als die "
     "eerder in de maand ligt.",
     "Controleer de einddatum van de toewijzing en de periodes van het traject."},
    {"TR389",
     "Er is al eerder een debetregel verstuurd voor dezelfde toewijzing, hetzelfde product en dezelfde "
     "productperiode, die niet gecrediteerd of afgewezen is.",
     "Crediteer eerst de eerdere regel (een correctie), of wacht het antwoord van de gemeente op die regel af."},
    {"TR390", "Deze prestatie is al eerder gecrediteerd.", "Crediteer een prestatie maar één keer."},
    {"TR416",
     "Het bericht bevat twee debetregels voor dezelfde toewijzing, hetzelfde product en dezelfde productperiode.",
     "Eén regel per toewijzing, product en maand: controleer de periodes en tarieven van het traject in die maand."},
    {"CS325", "Een bedrag van 0 moet als debet worden ingediend.", kAskAdmin},
    {"CS337", "De productperiode loopt over meer dan één kalendermaand.",
     "Declareer per kalendermaand; periodes van vier weken van vóór 2021 kunnen niet meer gedeclareerd worden."},
    {"CS339", "Bij de eenheid euro moet het ingediende bedrag gelijk zijn aan het geleverde volume.", kAskAdmin},
    {"CS340", "De declaratieperiode is niet precies één hele kalendermaand.", "Declareer per kalendermaand."},
    {"IV007", "Voorletters worden aaneengesloten geschreven, zonder punten of spaties.",
     "Pas de voorletters aan (bijvoorbeeld \"JM\" in plaats van \"J.M.\")."},
    {"IV086", "Het totaalbedrag van de declaratie is niet de som van de debetbedragen min de creditbedragen.",
     kAskAdmin},
    {"RS031", "Een commentaarveld is leeg.", "Vul de opmerking in, of maak het veld helemaal leeg."},
    {"RS032", "Een datum is met een tijdzone geschreven.", kAskAdmin},
    {"RS033", "Het bericht bevat een leeg gegeven.", "Vul het ontbrekende gegeven in bij de cliënt of het traject."},
    {"RS034", "Een tijd is met een tijdzone geschreven.", kAskAdmin},
};

// Linear search over a short table. Null for an unknown code, which RuleBreakText turns into empty
// texts.
const TZqMsgRuleInfo* RuleOf(std::string_view sCode) {
  for (const auto& R : kRules)
    if (sCode == R.sCode) return &R;
  return nullptr;
}

// ---- reading the tree ----

using TNode = const TZqXmlOutNode*;

// Removes spaces, tabs and line ends at both ends: " 12 " has b = 1 and its last character at 2,
// so two characters remain.
std::string Trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // A blank text has no first character; without this return, substr would throw on npos.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// Compares the local name and leaves prefix and namespace out, so the same paths work for iWmo and
// iJw units. Null in gives null out, which lets callers chain lookups without testing each step.
TNode Kid(TNode p, std::string_view sLocal) {
  if (!p) return nullptr;
  for (TNode c = p->FirstChild(); c; c = c->NextSibling())
    if (c->IsElement() && c->LocalName() == sLocal) return c;
  return nullptr;
}

// Direct children in document order; a null parent gives an empty list, so loops over a missing
// branch simply don't run.
std::vector<TNode> Kids(TNode p, std::string_view sLocal) {
  std::vector<TNode> v;
  if (!p) return v;
  for (TNode c = p->FirstChild(); c; c = c->NextSibling())
    if (c->IsElement() && c->LocalName() == sLocal) v.push_back(c);
  return v;
}

// A missing element anywhere on the path and an empty one both give an empty string. Use Kid where
// the difference matters.
std::string TextAt(TNode p, std::initializer_list<std::string_view> Path) {
  for (std::string_view s : Path) p = Kid(p, s);
  return p ? Trimmed(p->Text()) : std::string();
}

// The whole text must be a number: "04" gives 4, while "", "12a", "1.5" and a value beyond 64 bits
// give 0. Zero therefore also stands for missing or unreadable, and the callers reckon with that.
int64_t IntOf(const std::string& s) {
  int64_t n = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? n : 0;
}

// Zero means no usable date. A conversion error is swallowed here so that one bad date doesn't end
// the checks; callers test for > 0 before doing month arithmetic.
int32_t DateOf(const std::string& s) {
  if (s.empty()) return 0;
  try {
    return ZqXmlStrToDate(s);
  } catch (const EConvertError&) {
    return 0;
  }
}

// Text nodes don't count, so an element with just text or nothing in it is a leaf. p must not be
// null.
bool HasElementChild(TNode p) {
  for (TNode c = p->FirstChild(); c; c = c->NextSibling())
    if (c->IsElement()) return true;
  return false;
}

// n must be a real date, not the 0 of DateOf.
int32_t FirstOfMonth(int32_t n) {
  int y, m, d;
  DecodeDate(n, y, m, d);
  return EncodeDate(y, m, 1);
}

// Takes the length of the month from the year too: 10-02-2024 gives 29-02-2024. Because the result
// is a full date, equal results for two dates mean the same month of the same year.
int32_t LastOfMonth(int32_t n) {
  int y, m, d;
  DecodeDate(n, y, m, d);
  return EncodeDate(y, m, DaysInMonth(y, m));
}

// A missing date shows as "?" in the text to the user.
std::string Dmy(int32_t n) { return n > 0 ? ZqDateToStr(n, dfDMY) : std::string("?"); }

// "cliënt 123456782" of the client p stands in, if any.
std::string ClientOf(TNode p) {
  // Starts at p itself, so a Client element describes itself; outside a client the result is
  // empty.
  for (; p; p = p->Parent())
    if (p->IsElement() && p->LocalName() == "Client") {
      const std::string sBsn = TextAt(p, {"Bsn"});
      return sBsn.empty() ? std::string("cliënt") : "cliënt " + sBsn;
    }
  return {};
}

// Where a node stands, for the rules that look at single elements.
std::string WhereOf(TNode p) {
  // CheckDuplicates replaces the first seven characters, the word "gegeven", by "regel". Another
  // opening word here needs another length there.
  std::string s = "gegeven " + std::string(p->LocalName());
  static const std::set<std::string_view> kProducts = {"Prestatie",          "StartProduct",      "StopProduct",
                                                       "AangevraagdProduct", "OngewijzigdProduct", "TeWijzigenProduct",
                                                       "NieuwProduct",       "ToegewezenProduct"};
  // Starts at the parent and stops at the nearest product, so a product element's own allocation
  // number isn't added for the product itself.
  for (TNode a = p->Parent(); a; a = a->Parent())
    if (a->IsElement() && kProducts.count(a->LocalName())) {
      const std::string sTws = TextAt(a, {"ToewijzingNummer"});
      if (!sTws.empty()) s += ", toewijzing " + sTws;
      break;
    }
  const std::string sClient = ClientOf(p);
  if (!sClient.empty()) s += ", " + sClient;
  // The header is named only when no client was found.
  if (sClient.empty()) {
    for (TNode a = p->Parent(); a; a = a->Parent())
      if (a->IsElement() && a->LocalName() == "Header") {
        s += ", kop van het bericht";
        break;
      }
  }
  return s;
}

// ---- one document as the checks see it ----

struct TLine {
  TNode pNode;
  // sPrevRef is the reference of the line being credited. sDC is kept as read, because the amount
  // rules must tell an absent mark from "D".
  std::string sBsn, sRef, sPrevRef, sUnit, sDC;
  TZqClaimKey Key;
  int64_t nVol = 0, nTarief = 0, nBedrag = 0;
  bool bTarief = false;
  // Anything but "C" counts as a debit, an absent mark included.
  bool Credit() const { return sDC == "C"; }
  std::string Where() const {
    // The space between category and code is dropped when there is no code, so the text shows no
    // double gap.
    return Format("cliënt %s, toewijzing %d, product %s%s%s, periode %s t/m %s, referentie %s", sBsn, Key.nTwsNr,
                  Key.sCat, Key.sCode.empty() ? "" : " ", Key.sCode, Dmy(Key.nBegin), Dmy(Key.nEnd), sRef);
  }
};

struct TCheck {
  TNode pRoot = nullptr;
  // Empty when the namespace doesn't have the expected form; nMsg is then 0 and just the general
  // rules apply.
  std::string sUnit;  // "wmo323", "jw305", ...
  int nMsg = 0;
  IZqClaimHistory* pHistory = nullptr;
  std::vector<TLine> Lines;  // a claim's
  std::vector<TZqRuleBreak> Breaks;
  // Collects without throwing, so the user hears of several problems at once. Repeats are allowed
  // here and removed at the end.
  void Break(const char* sCode, std::string sWhere) { Breaks.push_back({sCode, std::move(sWhere)}); }
};

// Fills C.Lines from Declaratie, Clienten, Client, Prestaties, Prestatie. It must run before the
// claim checks: with no lines they would find no line breaks, and a nonzero total would not match
// a sum of 0.
void ReadClaimLines(TCheck& C) {
  TNode pDecl = Kid(C.pRoot, "Declaratie");
  for (TNode pClient : Kids(Kid(pDecl, "Clienten"), "Client"))
    for (TNode p : Kids(Kid(pClient, "Prestaties"), "Prestatie")) {
      TLine L;
      L.pNode = p;
      L.sBsn = TextAt(pClient, {"Bsn"});
      L.sRef = TextAt(p, {"ProductReferentie", "ReferentieNummer"});
      L.sPrevRef = TextAt(p, {"ProductReferentie", "VorigReferentieNummer"});
      // Unreadable fields become 0 or empty instead of stopping the reading, so a faulty line
      // still takes part in the other rules.
      L.Key.nTwsNr = static_cast<int32_t>(IntOf(TextAt(p, {"ToewijzingNummer"})));
      L.Key.sCat = TextAt(p, {"ProductCategorie"});
      L.Key.sCode = TextAt(p, {"ProductCode"});
      L.Key.nBegin = DateOf(TextAt(p, {"ProductPeriode", "Begindatum"}));
      L.Key.nEnd = DateOf(TextAt(p, {"ProductPeriode", "Einddatum"}));
      L.nVol = IntOf(TextAt(p, {"GeleverdVolume"}));
      L.sUnit = TextAt(p, {"Eenheid"});
      L.bTarief = Kid(p, "ProductTarief") != nullptr;
      L.nTarief = IntOf(TextAt(p, {"ProductTarief"}));
      L.nBedrag = IntOf(TextAt(p, {"IngediendBedrag", "Bedrag"}));
      L.sDC = TextAt(p, {"IngediendBedrag", "DebetCredit"});
      C.Lines.push_back(std::move(L));
    }
}

// ---- rules within any message ----

// TR101: the logical key of each repeated class, unique under its parent.
struct TKeyDef {
  // The paths in Key start at the element itself; together their texts form the key.
  std::string_view sClass;
  std::vector<std::vector<std::string_view>> Key;
};
// Classes without a row are not compared. Prestatie is one of them: repeated claim lines are
// caught by TR314 and TR416 instead.
const std::vector<TKeyDef> kKeys = {
    {"Client", {{"Bsn"}}},
    {"StartProduct", {{"ToewijzingNummer"}, {"Product", "Categorie"}, {"Product", "Code"}, {"Begindatum"}}},
    {"StopProduct",
     {{"ToewijzingNummer"}, {"Product", "Categorie"}, {"Product", "Code"}, {"Begindatum"}, {"Einddatum"}}},
    {"AangevraagdProduct", {{"ReferentieAanbieder"}}},
    {"OngewijzigdProduct", {{"ToewijzingNummer"}}},
    {"TeWijzigenProduct", {{"ToewijzingNummer"}}},
    {"NieuwProduct", {{"Product", "Categorie"}, {"Product", "Code"}, {"GewensteIngangsdatum"}}},
};

void CheckDuplicates(TCheck& C, TNode p) {
  // Made anew per call and so per parent: the same allocation number under two clients is no
  // duplicate.
  std::map<std::pair<std::string_view, std::string>, int> Seen;
  for (TNode c = p->FirstChild(); c; c = c->NextSibling()) {
    if (!c->IsElement()) continue;
    for (const TKeyDef& K : kKeys) {
      if (c->LocalName() != K.sClass) continue;
      std::string sKey;
      for (const auto& Path : K.Key) {
        TNode q = c;
        for (std::string_view s : Path) q = Kid(q, s);
        // The separator keeps fields apart: "1" and "23" differ from "12" and "3". A missing field
        // counts as empty and still takes its place in the key.
        sKey += (q ? Trimmed(q->Text()) : std::string()) + '\x1f';
      }
      // The post-increment gives the count before this element: 0 for the first, 1 for the second,
      // 2 for the third. Testing for 1 reports a key once, however often it is repeated.
      if (Seen[{K.sClass, sKey}]++ == 1) C.Break("TR101", WhereOf(c).replace(0, 7, "regel"));
    }
    CheckDuplicates(C, c);
  }
}

// Matches "2024-01-31Z" and "2024-01-31+01:00" but not the bare date. Both patterns are tried on
// the text of a leaf whatever its name, and must match the whole text.
const std::regex kDateWithZone(R"(^\d{4}-\d{2}-\d{2}(Z|[+-]\d{2}(:?\d{2})?)$)");
const std::regex kTimeWithZone(R"(^\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{1,2}(:?\d{2})?)$)");

// IV007 and RS031-RS034 on every element below p.
void CheckElements(TCheck& C, TNode p) {
  for (TNode c = p->FirstChild(); c; c = c->NextSibling()) {
    if (!c->IsElement()) continue;
    // Text rules are for leaves; a parent is just descended into, so the whitespace between its
    // children isn't taken for an empty value.
    if (HasElementChild(c)) {
      CheckElements(C, c);
      continue;
    }
    const std::string sRaw = c->Text();
    const std::string s = Trimmed(sRaw);
    // An empty leaf gives one break. The rules below need a text, and a blank Commentaar has a
    // code of its own because the user can solve it differently.
    if (s.empty()) {
      C.Break(c->LocalName() == "Commentaar" ? "RS031" : "RS033", WhereOf(c));
      continue;
    }
    if (c->LocalName() == "Voorletters" && s.find_first_of(". ") != std::string::npos)
      C.Break("IV007", WhereOf(c) + " (\"" + s + "\")");
    if (std::regex_match(s, kDateWithZone)) C.Break("RS032", WhereOf(c) + " (\"" + s + "\")");
    if (std::regex_match(s, kTimeWithZone)) C.Break("RS034", WhereOf(c) + " (\"" + s + "\")");
  }
}

// ---- a claim's rules within the message ----

void CheckClaimPeriods(TCheck& C) {
  TNode pDecl = Kid(C.pRoot, "Declaratie");
  // A missing date is 0 and breaks CS340; that test comes first in the condition, so the month
  // functions don't see a 0. The end is compared with the last day of the month of the begin:
  // 01-03 t/m 31-03 passes, 01-03 t/m 30-04 doesn't.
  const int32_t nDeclBegin = DateOf(TextAt(pDecl, {"DeclaratiePeriode", "Begindatum"}));
  const int32_t nDeclEnd = DateOf(TextAt(pDecl, {"DeclaratiePeriode", "Einddatum"}));
  // CS340: one whole calendar month.
  if (nDeclBegin <= 0 || nDeclEnd <= 0 || nDeclBegin != FirstOfMonth(nDeclBegin) ||
      nDeclEnd != LastOfMonth(nDeclBegin))
    C.Break("CS340", Format("declaratieperiode %s t/m %s", Dmy(nDeclBegin), Dmy(nDeclEnd)));
  for (const TLine& L : C.Lines) {
    // Without both dates there is no month to compare.
    if (L.Key.nBegin <= 0 || L.Key.nEnd <= 0) continue;
    // CS337: a product period lies in one calendar month.
    if (LastOfMonth(L.Key.nBegin) != LastOfMonth(L.Key.nEnd)) C.Break("CS337", L.Where());
    // TR319: in the claim's month or before it.
    if (nDeclEnd > 0 && L.Key.nEnd > nDeclEnd)
      C.Break("TR319", L.Where() + Format(" (declaratieperiode t/m %s)", Dmy(nDeclEnd)));
  }
}

// The first loop gathers the references of the whole message before credits are looked at. That
// way TR316 also finds a credit that stands above the debit it refers to.
void CheckClaimReferences(TCheck& C) {
  std::set<std::string> Refs, PrevRefs;
  for (const TLine& L : C.Lines)
    if (!Refs.insert(L.sRef).second) C.Break("TR314", L.Where());
  for (const TLine& L : C.Lines) {
    if (L.sPrevRef.empty()) continue;
    // Looks at a filled previous reference whatever the line's debit or credit mark.
    if (!PrevRefs.insert(L.sPrevRef).second) C.Break("TR315", L.Where());
    if (Refs.count(L.sPrevRef)) C.Break("TR316", L.Where());
  }
  // TR416: one debit per allocation, product and product period in the message.
  std::vector<const TLine*> Debits;
  // Debits holds pointers into C.Lines, which stays valid because nothing is added to that vector
  // here. With three equal debits the second and the third are reported.
  for (const TLine& L : C.Lines) {
    if (L.Credit()) continue;
    const bool bTwice = std::any_of(Debits.begin(), Debits.end(), [&](const TLine* p) { return p->Key == L.Key; });
    if (bTwice) C.Break("TR416", L.Where());
    Debits.push_back(&L);
  }
}

// Compared after IntOf, so a unit written as "04" and one written as "4" are the same.
constexpr int kUnitMinute = 1, kUnitHour = 4, kUnitEuro = 83;

// Runs the amount rules per line while adding up the lines, then holds the sum against the total.
// Whole numbers throughout, so there is no rounding except where a rule rounds by itself.
void CheckClaimAmounts(TCheck& C) {
  int64_t nSum = 0;
  for (const TLine& L : C.Lines) {
    // Debits of 10000 and 2500 with a credit of 4000 give 8500.
    nSum += L.Credit() ? -L.nBedrag : L.nBedrag;
    if (L.nBedrag == 0 && L.sDC != "D") C.Break("CS325", L.Where());
    const int nUnit = static_cast<int>(IntOf(L.sUnit));
    // For euros the volume is the amount itself; the tariff plays no part, so the product rule
    // below is skipped.
    if (nUnit == kUnitEuro) {
      if (L.nBedrag != L.nVol) C.Break("CS339", L.Where());
      continue;
    }
    bool bOk = L.nBedrag == L.nVol * L.nTarief;
    // Minutes at an hourly tariff: the tariff shown is the hourly one over 60, rounded to
    // the cent, and the amount is hourly tariff times minutes over 60, rounded. Any hourly
    // tariff that rounds to the one shown may stand behind it.
    if (!bOk && nUnit == kUnitMinute && L.nTarief > 0) {
      // Rounds half up for numbers from 0: 89 gives 1, 90 gives 2.
      const auto RoundDiv60 = [](int64_t n) { return (n + 30) / 60; };
      // An hourly tariff h shows as T per minute when h lies from 60T - 30 to 60T + 29. With T =
      // 100 and 45 minutes that is 5970 to 6029, which gives amounts of 4478 to 4522; a submitted
      // amount within those bounds passes.
      const int64_t nLow = RoundDiv60((60 * L.nTarief - 30) * L.nVol);
      const int64_t nHigh = RoundDiv60((60 * L.nTarief + 29) * L.nVol);
      bOk = L.nBedrag >= nLow && L.nBedrag <= nHigh;
    }
    if (!bOk)
      C.Break("TR346", L.Where() + Format(" (%d x %d is geen %d)", L.nVol, L.nTarief, L.nBedrag));
  }
  // IV086: the total is debits minus credits, with its own sign.
  TNode pTotal = Kid(Kid(C.pRoot, "Declaratie"), "TotaalIngediendBedrag");
  const std::string sTotalDC = TextAt(pTotal, {"DebetCredit"});
  const int64_t nTotal = IntOf(TextAt(pTotal, {"TotaalBedrag"}));
  // A missing total is read as 0 without a mark and so breaks this rule too.
  if (nTotal == 0 && sTotalDC != "D") C.Break("CS325", "totaalbedrag van de declaratie");
  // The written total gets its sign from its own mark: 2000 with "C" is -2000, which equals lines
  // of 3000 debit and 5000 credit.
  if ((sTotalDC == "C" ? -nTotal : nTotal) != nSum)
    C.Break("IV086", Format("totaalbedrag %d %s, de regels samen %d", nTotal, sTotalDC, nSum));
}

// ---- a claim's rules against the program's earlier claims and the allocations ----

bool NotRejected(const TZqEarlierLine& E) { return E.Answer != TZqLineAnswer::Rejected; }

// C.pHistory must not be null; the caller tests it. Three passes follow each other: references and
// credits, debits that still stand, and the comparison with allocations.
void CheckClaimHistory(TCheck& C) {
  IZqClaimHistory& H = *C.pHistory;
  TNode pDecl = Kid(C.pRoot, "Declaratie");
  const std::string sNumber = TextAt(pDecl, {"DeclaratieNummer"});
  if (!sNumber.empty() && H.ClaimNumberUsedBefore(sNumber)) C.Break("TR333", "declaratienummer " + sNumber);

  std::vector<std::string> Refs;
  std::vector<int32_t> TwsNrs;
  for (const TLine& L : C.Lines) {
    // Asks for a line's own reference, to find reuse, and for the one it credits, to find the
    // earlier debit.
    Refs.push_back(L.sRef);
    if (!L.sPrevRef.empty()) Refs.push_back(L.sPrevRef);
    TwsNrs.push_back(L.Key.nTwsNr);
  }
  // unique removes just neighbouring equals, so the numbers have to be sorted first.
  std::sort(TwsNrs.begin(), TwsNrs.end());
  TwsNrs.erase(std::unique(TwsNrs.begin(), TwsNrs.end()), TwsNrs.end());
  const std::vector<TZqEarlierLine> Earlier = H.EarlierLines(Refs, TwsNrs);
  std::set<std::string> EarlierRefs;
  for (const auto& E : Earlier) EarlierRefs.insert(E.sRef);
  // Debits credited before, or by a credit in this message.
  std::set<std::string> Credited;
  // A rejected credit doesn't count: the debit it was meant for still stands and may be credited
  // again.
  for (const auto& E : Earlier)
    if (E.bCredit && NotRejected(E)) Credited.insert(E.sPrevRef);

  for (const TLine& L : C.Lines) {
    // Holds for debits and credits alike, so it comes before the lines that skip debits.
    if (EarlierRefs.count(L.sRef)) C.Break("TR314", L.Where());
    if (!L.Credit()) continue;
    // TR323: a credit of an earlier debit with the same key that was not rejected. An unanswered
    // one counts: the municipality handles the debit before a later claim's credit.
    const auto It = std::find_if(Earlier.begin(), Earlier.end(), [&](const auto& E) { return E.sRef == L.sPrevRef; });
    // The test for a missing line must stay in front, since the others dereference It. A credit
    // fails when it points to nothing, to another credit, to a rejected debit or to a debit with
    // another key.
    if (It == Earlier.end() || It->bCredit || !NotRejected(*It) || !(It->Key == L.Key))
      C.Break("TR323", L.Where() + Format(" (crediteert %s)", L.sPrevRef));
    // TR390: never credited before.
    if (Credited.count(L.sPrevRef)) C.Break("TR390", L.Where() + Format(" (crediteert %s)", L.sPrevRef));
  }
  // A copy extended with this message's credits, made after the TR390 test: with these credits
  // already in Credited, each credit would look like a repeat of itself. It lets a correction
  // through: crediting R1 and sending a new debit for the same key in one message doesn't break
  // TR389.
  std::set<std::string> CreditedNow = Credited;
  for (const TLine& L : C.Lines)
    if (L.Credit()) CreditedNow.insert(L.sPrevRef);

  for (const TLine& L : C.Lines) {
    if (L.Credit()) continue;
    // TR389: no earlier debit of the key still stands.
    for (const auto& E : Earlier)
      if (!E.bCredit && E.Key == L.Key && NotRejected(E) && !CreditedNow.count(E.sRef)) {
        C.Break("TR389", L.Where() + Format(" (eerdere regel %s)", E.sRef));
        // One standing debit is enough; the line is reported once.
        break;
      }
  }

  std::map<int32_t, std::optional<TZqAllocation>> Allocs;
  // One request per distinct number. An empty optional means the allocation isn't known.
  for (int32_t n : TwsNrs) Allocs[n] = H.Allocation(n);
  for (const TLine& L : C.Lines) {
    // The index adds nothing to the map, as it was filled from these same lines.
    const auto& A = Allocs[L.Key.nTwsNr];
    // Without an allocation there is nothing to compare with, so TR341, TR387 and TR388 are
    // skipped for the line.
    if (!A) continue;
    const int nUnit = static_cast<int>(IntOf(L.sUnit));
    // TR341: the allocation's unit; hours may be claimed in minutes.
    if (A->nUnit != 0 && nUnit != A->nUnit && !(A->nUnit == kUnitHour && nUnit == kUnitMinute))
      C.Break("TR341", L.Where() + Format(" (eenheid %s, toewijzing %.2d)", L.sUnit, A->nUnit));
    if (L.Key.nBegin <= 0 || L.Key.nEnd <= 0) continue;
    // TR387/TR388: the month, cut to the allocation.
    if (L.Key.nBegin != std::max(FirstOfMonth(L.Key.nBegin), A->nBegin))
      C.Break("TR387", L.Where() + Format(" (toewijzing vanaf %s)", Dmy(A->nBegin)));
    // For March and an allocation from 10-03 to 20-03 the period must be exactly 10-03 to 20-03;
    // for one that covers the month, 01-03 to 31-03. The month is that of the begin date, so a
    // period running into April breaks TR388 besides CS337. An open allocation must have a far end
    // date: with 0, min would choose the 0.
    if (L.Key.nEnd != std::min(LastOfMonth(L.Key.nBegin), A->nEnd))
      C.Break("TR388", L.Where() + (A->nEnd >= ZQ_OPEN_END_DATE ? std::string()
                                                              : Format(" (toewijzing t/m %s)", Dmy(A->nEnd))));
  }
}

// "wmo323" of ".../iwmo/3_2/wmo323/schema".
std::string UnitOf(TNode pRoot) {
  // Finds "/schema" at the end, then the slash before the unit; the search starts at nEnd - 1 so
  // as not to hit the slash of "/schema" itself.
  const std::string& sNs = pRoot->NamespaceURI();
  const auto nEnd = sNs.rfind("/schema");
  const auto nBegin = nEnd == std::string::npos ? std::string::npos : sNs.rfind('/', nEnd - 1);
  return nBegin == std::string::npos ? std::string() : sNs.substr(nBegin + 1, nEnd - nBegin - 1);
}

}  // namespace

// Gives the table itself, not a copy, so the reference stays valid while the program runs.
const std::vector<TZqMsgRuleInfo>& ZqMsgRules() { return kRules; }

std::vector<TZqRuleBreak> ZqFindRuleBreaks(const TZqXmlOutDocument& Doc, IZqClaimHistory* pHistory) {
  TCheck C;
  C.pRoot = Doc.DocumentElement();
  // A document without a root has nothing to check and gives no breaks.
  if (!C.pRoot) return {};
  C.sUnit = UnitOf(C.pRoot);
  // The last three characters are the message number: "wmo323" gives 323 and "jw305" gives 305.
  // The length test keeps size() - 3 from wrapping round on a short or empty unit.
  C.nMsg = C.sUnit.size() >= 3 ? static_cast<int>(IntOf(C.sUnit.substr(C.sUnit.size() - 3))) : 0;
  C.pHistory = pHistory;
  // A retour message carries the received message's classes as they came; only its
  // header is ours.
  const bool bRetour = C.nMsg == 302 || C.nMsg == 320;
  if (bRetour) {
    if (TNode pHeader = Kid(C.pRoot, "Header")) CheckElements(C, pHeader);
  } else {
    CheckElements(C, C.pRoot);
    CheckDuplicates(C, C.pRoot);
  }
  // Reading the lines comes first. The history rules come last and only when there is a history.
  if (C.nMsg == 323) {
    ReadClaimLines(C);
    CheckClaimPeriods(C);
    CheckClaimReferences(C);
    CheckClaimAmounts(C);
    if (pHistory) CheckClaimHistory(C);
  }
  // Told in the order of the rules, each line once per rule.
  std::vector<TZqRuleBreak> v;
  // The outer loop over the table sets the order. Two breaks with the same code and place give
  // one, as when a client has two pairs of duplicates of the same class.
  for (const auto& R : kRules)
    for (const auto& B : C.Breaks)
      if (B.sCode == R.sCode &&
          std::none_of(v.begin(), v.end(), [&](const auto& o) { return o.sCode == B.sCode && o.sWhere == B.sWhere; }))
        v.push_back(B);
  return v;
}

namespace {

// Limits the message text, not the result: the exception still holds the complete list.
constexpr size_t kMaxTold = 8;

// With ten breaks, eight are written out and the closing line speaks of 2 others.
std::string RuleBreakText(const std::vector<TZqRuleBreak>& Breaks) {
  std::string s = "Het bericht is niet opgeslagen en niet verstuurd: de gemeente zou het afkeuren op de regels van de "
                  "iStandaard.";
  for (size_t i = 0; i < Breaks.size() && i < kMaxTold; ++i) {
    const TZqMsgRuleInfo* R = RuleOf(Breaks[i].sCode);
    s += Format("\r\rRegel %s: %s\rBij: %s\r%s", Breaks[i].sCode, R ? R->sRule : "", Breaks[i].sWhere,
                R ? R->sTodo : "");
  }
  if (Breaks.size() > kMaxTold) s += Format("\r\rEn nog %d andere overtredingen.", Breaks.size() - kMaxTold);
  return s;
}

}  // namespace

// The base is constructed before m_Breaks, so the text is made while Breaks is still filled; the
// move empties it only afterwards.
EZqMsgRuleBroken::EZqMsgRuleBroken(std::vector<TZqRuleBreak> Breaks)
    : EZqError(RuleBreakText(Breaks), HC_WARNING), m_Breaks(std::move(Breaks)) {}

// Returns normally when there are no breaks. NewRoot calls this from the document's save check, so
// the exception leaves through the save.
void ZqCheckMsgRules(const TZqXmlOutDocument& Doc, IZqClaimHistory* pHistory) {
  std::vector<TZqRuleBreak> v = ZqFindRuleBreaks(Doc, pHistory);
  if (!v.empty()) throw EZqMsgRuleBroken(std::move(v));
}
