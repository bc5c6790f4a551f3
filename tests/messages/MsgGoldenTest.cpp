// The fourteen outgoing documents, compared byte for byte with the checked-in files.
// TVL_REGEN_GOLDEN=1 rewrites the files on purpose (and the test then fails, so a
// regeneration is never mistaken for a pass).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <map>
#include <set>

#include "support/MsgGoldenBuild.h"
#include "support/TestSupport.h"

namespace {

// Only the exact value "1" turns regeneration on; an unset variable or a text such as "true"
// leaves the comparison active. The null check must come first, since a std::string may not be
// built from a null pointer.
bool Regenerating() {
  const char* s = std::getenv("TVL_REGEN_GOLDEN");
  return s && std::string(s) == "1";
}

// Used for both writing and reading, so a regeneration replaces exactly the files that the
// comparison opens.
std::filesystem::path GoldenPath(const std::string& sName) { return TestDataDir() / "messages" / sName; }

}  // namespace

TEST(MsgGolden, EachDocumentMatchesItsFileByteForByte) {
  for (const TGoldenDoc& Doc : BuildGoldenDocs()) {
    SCOPED_TRACE(Doc.sName);
    if (Regenerating()) {
      WriteTextFile(GoldenPath(Doc.sName), Doc.sXml);
      // A non-fatal failure, followed by continue, lets the loop rewrite the remaining documents
      // as well, while the test still ends red.
      ADD_FAILURE() << "regenerated " << GoldenPath(Doc.sName);
      continue;
    }
    // A missing file ends the whole test here, whereas a difference in content below is reported
    // and the loop goes on to the next document.
    ASSERT_TRUE(std::filesystem::exists(GoldenPath(Doc.sName)));
    EXPECT_EQ(ReadTextFile(GoldenPath(Doc.sName)), Doc.sXml);
  }
}

// Looks at the built text itself, not at the stored files, so a regeneration that stored a wrong
// layout would still be noticed here.
TEST(MsgGolden, FileFormIsUtf8WithDeclarationCrLfAndTabs) {
  for (const TGoldenDoc& Doc : BuildGoldenDocs()) {
    SCOPED_TRACE(Doc.sName);
    const std::string& s = Doc.sXml;
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // check.
    EXPECT_EQ(s.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<", 0), 0u);
    // Dropping the four characters of ".xml" leaves the element prefix: "wmo302.xml" gives
    // "wmo302", whose base prefix is then "iwmo".
    const std::string sPrefix = Doc.sName.substr(0, Doc.sName.size() - 4);
    const bool bJw = sPrefix.rfind("jw", 0) == 0;
    const std::string sStd = bJw ? "ijw" : "iwmo";
    EXPECT_NE(s.find("<" + sPrefix + ":Bericht xmlns:" + sPrefix + "=\"http://www.istandaarden.nl/" + sStd +
                     "/3_2/" + sPrefix + "/schema\" xmlns:" + sStd + "=\"http://www.istandaarden.nl/" + sStd +
                     "/3_2/basisschema/schema\">\r\n\t<" + sPrefix + ":Header>"),
              std::string::npos);
    // The closing tag is 11 characters plus the prefix: 2 for the opening bracket and slash, 9 for
    // the colon, Bericht and closing bracket. For "jw302" that makes the last 16 characters.
    // Nothing may follow the tag, not even a line end.
    EXPECT_EQ(s.substr(s.size() - 11 - sPrefix.size()), "</" + sPrefix + ":Bericht>");
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n') {
        // The test on i comes first so that a line feed at the very start does not read before the
        // string.
        ASSERT_TRUE(i > 0 && s[i - 1] == '\r') << "bare LF at " << i;
      }
    }
    // Indentation must be tabs, and this also binds the sample data: a text value with two spaces
    // in a row would fail here.
    EXPECT_EQ(s.find("  "), std::string::npos);
    // The element lies inside BerichtIdentificatie and so takes the base prefix. The search
    // accepts deeper indentation too, because it matches the last two tabs before the tag.
    EXPECT_NE(s.find("\t\t<" + sStd + ":Identificatie>"), std::string::npos);
  }
}

// The element order of release 3.2 for each message: per parent element (local
// name, or "Parent/Child" where a name has two meanings) its children in schema order.
namespace {

using TOrder = std::map<std::string, std::vector<std::string>>;

// Holds the parents that are the same for each message, built once and shared. The table gives
// order, not presence: a listed child may be absent, but a child that is not listed fails in
// CheckNode. That is why Bericht can name the bodies of all messages together.
const TOrder& BaseOrder() {
  static const TOrder o = {
      {"Bericht", {"Header", "Client", "Antwoord", "Declaratie"}},
      {"Header", {"BerichtCode", "BerichtVersie", "BerichtSubversie", "Afzender", "Ontvanger",
                  "BerichtIdentificatie", "XsdVersie", "IdentificatieRetour", "DagtekeningRetour", "XsltVersie",
                  "XsdVersieRetour", "RetourCodes"}},
      {"BerichtIdentificatie", {"Identificatie", "Dagtekening"}},
      {"XsdVersie", {"BasisschemaXsdVersie", "BerichtXsdVersie"}},
      {"XsdVersieRetour", {"BasisschemaXsdVersie", "BerichtXsdVersie"}},
      {"Geboortedatum", {"Datum", "DatumGebruik"}},
      {"Naam", {"Geslachtsnaam", "Voornamen", "Voorletters"}},
      {"Geslachtsnaam", {"Achternaam", "Voorvoegsel"}},
      {"Product", {"Categorie", "Code"}},
      {"Omvang", {"Volume", "Eenheid", "Frequentie"}},
      {"Verwijzer", {"Type", "Naam", "ZorgverlenerCode"}},
      {"RetourCodes", {"RetourCode"}},
  };
  return o;
}

// Works on a copy, so the entries of one message do not leak into the shared table or into the
// next message. Both families use the same three digits and thus the same order. A 302 gets the
// base table unchanged, which has no Client entry, so a client with child elements would fail
// there.
TOrder OrderFor(const std::string& sCode) {
  TOrder o = BaseOrder();
  if (sCode == "305") {
    o["Client"] = {"Bsn", "Geboortedatum", "Geslacht", "Naam", "StartProducten"};
    o["StartProducten"] = {"StartProduct"};
    o["StartProduct"] = {"ToewijzingNummer", "Product", "ToewijzingIngangsdatum", "Begindatum", "StatusAanlevering"};
  } else if (sCode == "307") {
    o["Client"] = {"Bsn", "Geboortedatum", "Geslacht", "Naam", "StopProducten"};
    o["StopProducten"] = {"StopProduct"};
    o["StopProduct"] = {"ToewijzingNummer", "Product", "ToewijzingIngangsdatum", "Begindatum",
                        "RedenBeeindiging", "Einddatum", "StatusAanlevering"};
  } else if (sCode == "315") {
    o["Client"] = {"Bsn", "Geboortedatum", "Geslacht", "Naam", "GezagsdragerBekend", "Commentaar",
                   "AangevraagdeProducten"};
    o["AangevraagdeProducten"] = {"AangevraagdProduct"};
    o["AangevraagdProduct"] = {"ReferentieAanbieder", "BeschikkingNummer", "Product", "BeschikkingIngangsdatum",
                               "ToewijzingIngangsdatum", "ToewijzingEinddatum", "Omvang", "Budget", "Verwijzer",
                               "Raamcontract", "Commentaar"};
  } else if (sCode == "317") {
    o["Client"] = {"Bsn", "Verzoek"};
    o["Verzoek"] = {"ReferentieAanbieder", "RedenVerzoek", "OngewijzigdeProducten", "TeWijzigenProducten",
                    "NieuweProducten"};
    o["OngewijzigdeProducten"] = {"OngewijzigdProduct"};
    o["TeWijzigenProducten"] = {"TeWijzigenProduct"};
    o["NieuweProducten"] = {"NieuwProduct"};
    o["OngewijzigdProduct"] = {"ToewijzingNummer"};
    o["TeWijzigenProduct"] = {"ToewijzingNummer", "GewensteIngangsdatum", "Einddatum", "Omvang", "Budget"};
    o["NieuwProduct"] = {"Product", "GewensteIngangsdatum", "Einddatum", "Omvang", "Budget"};
  } else if (sCode == "320") {
    o["Antwoord"] = {"ReferentieAanbieder", "VerzoekAntwoord", "RedenAfwijzingVerzoek", "Woonplaatsbeginsel",
                     "RetourCodes"};
  } else if (sCode == "323") {
    o["Declaratie"] = {"DeclaratieNummer", "DeclaratiePeriode", "DeclaratieDagtekening", "TotaalIngediendBedrag",
                       "Clienten"};
    o["DeclaratiePeriode"] = {"Begindatum", "Einddatum"};
    o["ProductPeriode"] = {"Begindatum", "Einddatum"};
    o["TotaalIngediendBedrag"] = {"TotaalBedrag", "DebetCredit"};
    o["IngediendBedrag"] = {"Bedrag", "DebetCredit"};
    // The client sits in a list here instead of directly under Bericht, and its entry replaces
    // personal data with Prestaties. Keys are local names, so a message has room for one meaning
    // per name.
    o["Clienten"] = {"Client"};
    o["Client"] = {"Bsn", "Prestaties"};
    o["Prestaties"] = {"Prestatie"};
    o["ProductReferentie"] = {"ReferentieNummer", "VorigReferentieNummer"};
    o["Prestatie"] = {"ProductReferentie", "ToewijzingNummer", "ProductCategorie", "ProductCode", "ProductPeriode",
                      "GeleverdVolume", "Eenheid", "ProductTarief", "IngediendBedrag"};
  }
  return o;
}

// Cuts off the namespace prefix: "wmo305:Client" becomes "Client", and a name without a colon is
// returned whole.
std::string Local(const char* s) {
  std::string n = s;
  size_t p = n.find(':');
  return p == std::string::npos ? n : n.substr(p + 1);
}

// Checks every element's children against the order table, and the prefixes:
// the unit's prefix down to a basisschema type, the basisschema prefix inside one.
void CheckNode(const pugi::xml_node& Node, const TOrder& Order, const std::string& sPfx, const std::string& sBase,
               bool bInBase, int& nChecked) {
  const std::string sName = Local(Node.name());
  // An element of a base type keeps the message prefix itself; the change applies to its children.
  // So wmo302:BerichtIdentificatie contains iwmo:Identificatie, and bInBase keeps the base prefix
  // for everything below that.
  const bool bBaseType = Order.count(sName) && !bInBase &&
                         std::set<std::string>{"BerichtIdentificatie", "XsdVersie", "XsdVersieRetour",
                                               "Geboortedatum", "Naam", "Product", "Omvang", "Verwijzer",
                                               "DeclaratiePeriode", "ProductPeriode", "TotaalIngediendBedrag",
                                               "IngediendBedrag", "ProductReferentie"}
                             .count(sName);
  auto It = Order.find(sName);
  size_t nLast = 0;
  for (pugi::xml_node Child = Node.first_child(); Child; Child = Child.next_sibling()) {
    // The text of a leaf is a child node too. Skipping it means that leaves need no entry in the
    // table.
    if (Child.type() != pugi::node_element) continue;
    const std::string sChild = Local(Child.name());
    const bool bChildBase = bInBase || bBaseType;
    EXPECT_EQ(std::string(Child.name()), (bChildBase ? sBase : sPfx) + ":" + sChild);
    // A fatal check leaves only this call; the caller continues with the next sibling. Such checks
    // need a void function, which is why the count is passed back through a reference.
    ASSERT_NE(It, Order.end()) << "no children expected under " << sName;
    auto Pos = std::find(It->second.begin(), It->second.end(), sChild);
    ASSERT_NE(Pos, It->second.end()) << sChild << " under " << sName;
    size_t nPos = static_cast<size_t>(Pos - It->second.begin());
    // A list with one name stands for a repeating element: two StartProduct siblings both have
    // position 0 and pass. In a longer list a second Categorie, again at position 0, fails because
    // it is not the first child.
    const bool bRepeats = It->second.size() == 1;
    EXPECT_TRUE(nPos > nLast || (nPos == nLast && (bRepeats || Child == Node.first_child())))
        << sChild << " out of order under " << sName;
    nLast = nPos;
    ++nChecked;
    CheckNode(Child, Order, sPfx, sBase, bChildBase, nChecked);
  }
}

}  // namespace

TEST(MsgGolden, ElementOrderAndPrefixesFollowTheSchemaOfEachMessage) {
  for (const TGoldenDoc& Doc : BuildGoldenDocs()) {
    SCOPED_TRACE(Doc.sName);
    pugi::xml_document X;
    ASSERT_TRUE(X.load_string(Doc.sXml.c_str()));
    const std::string sPfx = Doc.sName.substr(0, Doc.sName.size() - 4);
    // The last three characters select the table: "jw305" gives "305".
    const std::string sCode = sPfx.substr(sPfx.size() - 3);
    const std::string sBase = sPfx.rfind("jw", 0) == 0 ? "ijw" : "iwmo";
    int nChecked = 0;
    CheckNode(X.document_element(), OrderFor(sCode), sPfx, sBase, false, nChecked);
    // Guards against a nearly empty document that passes because there was little to check. The
    // 302, with just its header, still sets 17 elements below the root.
    EXPECT_GT(nChecked, 12);
    // CheckNode compares the names of children only, so the root's own name is checked here.
    EXPECT_EQ(std::string(X.document_element().name()), sPfx + ":Bericht");
  }
}

// Turns the text of each WMO document into its JW twin by replacement and expects equality, so the
// templates may not treat the families differently except in the 315.
TEST(MsgGolden, IjwTwinDiffersOnlyInPrefixesNamespacesAndCode) {
  const auto Docs = BuildGoldenDocs();
  const std::map<std::string, std::pair<std::string, std::string>> Codes = {
      {"302", {"415", "437"}}, {"305", {"418", "438"}}, {"307", {"420", "440"}}, {"317", {"480", "486"}},
      {"320", {"483", "489"}}, {"323", {"484", "490"}}};
  // Steps through the pairs, relying on BuildGoldenDocs to put the WMO document at the even index
  // and its twin right after it.
  for (size_t i = 0; i < Docs.size(); i += 2) {
    const std::string sCode = Docs[i].sName.substr(3, 3);
    if (!Codes.count(sCode)) continue;  // the 315 pair is built from different requests
    SCOPED_TRACE(sCode);
    std::string s = Docs[i].sXml;
    auto Replace = [&](const std::string& a, const std::string& b) {
      // The search resumes behind the inserted text, so a replacement is not scanned again and the
      // loop ends even if the new text contained the old.
      for (size_t p = 0; (p = s.find(a, p)) != std::string::npos; p += b.size()) s.replace(p, a.size(), b);
    };
    Replace("wmo" + sCode, "jw" + sCode);
    Replace("iwmo", "ijw");
    // The surrounding brackets limit this to an element whose entire text is the code: "415"
    // becomes "437" there, but the same digits inside a longer number stay as they are.
    Replace(">" + Codes.at(sCode).first + "<", ">" + Codes.at(sCode).second + "<");
    EXPECT_EQ(s, Docs[i + 1].sXml);
  }
}
