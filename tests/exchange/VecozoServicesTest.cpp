/*
 * Checks the text sent to and read from the Vecozo message services, together with the rules for
 * addresses, file names, warning texts and certificate choice. Requests are built by Delivery,
 * which fills BuildIndienenBerichtEnvelope with fixed routing values, and one test then runs that
 * text through RioPushBeforeExecute. Answers are short XML strings handed to the parse functions,
 * or generated ones handed to VzLoadAnswer. The tests share no state, and the certificate rules
 * run against a fixed time, so their outcome doesn't depend on the day they are run.
 */
#include <gtest/gtest.h>

#include "components/ZQUtils.h"
#include "exchange/VecozoClient.h"
#include "exchange/VecozoPull_V2.h"
#include "exchange/VecozoPush_V3.h"
#include "exchange/VecozoSoap.h"
#include "exchange/isalive_v1.h"

namespace {

// Counts matches that don't overlap, because the search resumes after the whole match. sSub must
// not be empty: find would then succeed at p itself and p would never advance.
size_t Count(const std::string& s, const std::string& sSub) {
  size_t n = 0;
  for (size_t p = 0; (p = s.find(sSub, p)) != std::string::npos; p += sSub.size()) ++n;
  return n;
}

// Only the conversation header and the addressees vary between tests; the sender always has a
// code, so a missing addressee code can be told apart from it.
std::string Delivery(const ConversatieHeader& Conv, std::vector<Relatie> Geadresseerden) {
  RouteringHeader R;
  R.Afzender = {"Zorgverlener", std::string("12345678")};
  R.Geadresseerden = std::move(Geadresseerden);
  R.Berichttype = "WMO";
  R.Berichtsubtype = "WMO305";
  R.Berichtversie = 3;
  R.Berichtsubversie = 2;
  R.Actie = "StartOndersteuning";
  return BuildIndienenBerichtEnvelope({{{"Applicatie", {"Tovenlark"}}}}, Conv, {"R1"}, R, {"zipbytes"});
}

}  // namespace

TEST(VecozoServices, FixUpPutsEachAddresseeInTheTypesNamespace) {
  std::string s = Delivery({std::string("V"), std::string("V"), std::nullopt}, {{"Gemeente", std::string("0363")}});
  // A precondition for the checks below: if the builder wrote no bare tag, the zero count after
  // the fix-up would prove nothing.
  ASSERT_EQ(Count(s, "<Relatie>"), 1u);
  // Rewrites the string in place. The tag gains an xmlns attribute, so the search for the bare
  // "<Relatie>" no longer matches it.
  RioPushBeforeExecute("IndienenBericht", s);
  EXPECT_EQ(Count(s, "<Relatie>"), 0u);
  EXPECT_EQ(Count(s, "<Relatie xmlns=\"http://schemas.vecozo.nl/berichtuitwisseling/types/v3\">"), 1u);
  EXPECT_EQ(Count(s, "<h:Afzender><t:Rol>"), 1u);  // the sender is not touched

  // Neither form equals the literal "<Relatie>": one has an attribute and the other a prefix. The
  // text must come back byte for byte the same.
  std::string sNone = "<x><Relatie a=\"1\"/><p:Relatie></p:Relatie></x>";
  std::string sCopy = sNone;
  RioPushBeforeExecute("Other", sCopy);
  EXPECT_EQ(sCopy, sNone);
}

TEST(VecozoServices, UnassignedOptionalElementsAreNotWrittenAndTextIsEscaped) {
  std::string s = Delivery({std::string("V&<"), std::string("V"), std::nullopt}, {{"Gemeente", std::nullopt}});
  // An optional without a value must leave out the whole element, not write an empty one. The
  // search for "<Code>" concerns the addressee, since the sender's children carry the t: prefix.
  EXPECT_EQ(s.find("AlsAntwoordOp"), std::string::npos);
  EXPECT_EQ(s.find("BerichtInfo"), std::string::npos);
  EXPECT_EQ(s.find("<Code>"), std::string::npos);
  EXPECT_NE(s.find("<h:ConversatieId>V&amp;&lt;</h:ConversatieId>"), std::string::npos);
  EXPECT_NE(s.find("xsi:type=\"m:DataBinary\""), std::string::npos);
  // Parsing the result shows that the escaped "V&<" did not break the document as a whole.
  pugi::xml_document Doc;
  EXPECT_TRUE(Doc.load_string(s.c_str()));
}

TEST(VecozoServices, AnswersAreReadWhateverThePrefixes) {
  const std::string sEmptyList =
      "<a:Envelope xmlns:a='http://www.w3.org/2003/05/soap-envelope'><a:Body><q:OphalenLijstBerichtenResponse "
      "xmlns:q='x'><q:OphalenLijstBerichtenResult/></q:OphalenLijstBerichtenResponse></a:Body></a:Envelope>";
  // A result element without children is a valid answer with zero messages. An envelope that lacks
  // the result element is an error, so a caller can't mistake a wrong answer for an empty mailbox.
  EXPECT_TRUE(ParseOphalenLijstBerichtenResponse(sEmptyList).empty());
  EXPECT_THROW(ParseOphalenLijstBerichtenResponse("<Envelope><Body/></Envelope>"), EZqError);
  EXPECT_THROW(ParseOphalenLijstBerichtenResponse("no xml"), EZqError);

  IsAliveResponse A;
  EXPECT_TRUE(ParseIsAliveResponse("<Envelope><Body><IsAliveResponse><z:IsAliveResult xmlns:z='y'><z:Resultaat>true"
                                   "</z:Resultaat></z:IsAliveResult></IsAliveResponse></Body></Envelope>",
                                   A));
  EXPECT_TRUE(A.Resultaat);
  // Here a missing result is reported by returning false, unlike the list parser above, which
  // throws.
  EXPECT_FALSE(ParseIsAliveResponse("<Envelope><Body><IsAliveResponse/></Body></Envelope>", A));

  IndienenBerichtResponse R;
  EXPECT_TRUE(ParseIndienenBerichtResponse(
      "<s:Envelope xmlns:s='e'><s:Body><IndienenBerichtResponse><IndienenBerichtResult><ConversatieId>c1"
      "</ConversatieId><TraceerId>t1</TraceerId></IndienenBerichtResult></IndienenBerichtResponse></s:Body></s:Envelope>",
      R));
  EXPECT_EQ(R.ConversatieId, "c1");
  EXPECT_EQ(R.TraceerId, "t1");
}

TEST(VecozoServices, AddressesAndNames) {
  TVecozoServiceConfig C;
  C.sApiHost = "api.example.nl";
  // The test flag changes two things: "tst-" goes before the host and "/acc" before the path. The
  // paths themselves are the defaults of TVecozoServiceConfig.
  EXPECT_EQ(VecozoServiceAddress(C, false, C.sPushPath), "https://api.example.nl/berichtenservice/ontvangst/v3/soap12");
  EXPECT_EQ(VecozoServiceAddress(C, true, C.sPullPath), "https://tst-api.example.nl/acc/berichtenservice/pull/v2/soap12");
  EXPECT_EQ(VecozoServiceAddress(C, true, C.sIsAlivePath), "https://tst-api.example.nl/acc/edp/indienen/declaratie/v1/soap12");
  EXPECT_TRUE(VecozoIssuerIsTest("UZI Test CA"));
  EXPECT_FALSE(VecozoIssuerIsTest("VECOZO CA G4"));
  // The order of the bytes is reversed, not that of the digits: 0A 1B 2C becomes 2C 1B 0A.
  EXPECT_EQ(ReverseHexBytes("0A1B2C"), "2C1B0A");

  // A TDateTime counts days, so the time is added as a fraction: 33302.417 seconds divided by
  // 86400 gives 09:15:02.417.
  TDateTime dt = EncodeDate(2024, 3, 1) + (9 * 3600 + 15 * 60 + 2.417) / 86400.0;
  // The slashes and dots of the trace id are dropped, so "t/../x" becomes "tx" and can't point to
  // another folder; the hyphen in "c-1" stays. The time is written with dots instead of colons,
  // which Windows file names don't allow.
  EXPECT_EQ(VecozoInboxFileName(dt, "c-1", "t/../x"), "2024-03-01 09.15.02.417 CID-{c-1} TID-{tx}.xml");

  EXPECT_EQ(VecozoMailboxWarningText(70),
            "U heeft in het instellingenscherm de optie 'Berichten na succesvol ophalen automatisch verwijderen bij "
            "Vecozo' niet aangevinkt. Hierdoor is uw berichtenbox bij Vecozo vrijwel vol en kunnen binnenkort niet "
            "meer alle berichten opgehaald worden.\r\rHet wordt sterk aangeraden om deze optie  aan te zetten");
  EXPECT_EQ(VecozoMailboxWarningText(100),
            "U heeft in het instellingenscherm de optie 'Berichten na succesvol ophalen automatisch verwijderen bij "
            "Vecozo' niet aangevinkt. Hierdoor is uw berichtenbox bij Vecozo VOLLEDIG vol en kunnen  niet meer alle "
            "berichten opgehaald worden.\r\rHet wordt sterk aangeraden om deze optie zo SPOEDIG mogelijk aan te zetten");
}

TEST(VecozoServices, CertificateRuleTable) {
  // All validity periods are set relative to this moment, so the table gives the same result on
  // any date.
  const std::time_t Now = 1710500000;  // March 2024
  auto C = [&](const char* sIssuer, const char* sSubject, const char* sSerial, bool bValid, bool bKey) {
    TZqStoredCertificate X;
    X.sIssuer = sIssuer;
    X.sSubject = sSubject;
    X.sSerialHex = sSerial;
    // A valid certificate runs from one day before Now to one day after it; an expired one ended
    // 400 days before Now.
    X.NotBefore = bValid ? Now - 86400 : Now - 800 * 86400;
    X.NotAfter = bValid ? Now + 86400 : Now - 400 * 86400;
    X.bHasPrivateKey = bKey;
    return X;
  };
  struct TCase {
    const char* sWhat;
    std::vector<TZqStoredCertificate> Offered;
    const char* sIssuer;
    const char* sName;
    const char* sSerial;
    // Index into Offered of the certificate that must be chosen, or -1 when none matches.
    int nWant;
    bool bOnlyExpired;
  };
  // Issuer and name must each equal a whole part between semicolons, ignoring case and outer
  // spaces. Among the matches a private key counts first, then validity, then the stored serial,
  // then the order offered. In "key before keyless" the expired certificate at index 1 wins
  // because it has a key; the flag is still false, since a valid match exists. In "only expired"
  // the valid certificate has another issuer, so it doesn't count.
  const std::vector<TCase> Cases = {
      {"whole part, any case", {C("NL;VECOZO TEST CA G4", "NL;Zorg BV", "01", true, true)}, "vecozo test ca g4", "ZORG BV", "", 0, false},
      {"beginning of a part only", {C("NL;VECOZO TEST CA G4", "NL;Zorg BV", "01", true, true)}, "VECOZO TEST", "Zorg BV", "", -1, false},
      {"subject must match too", {C("VECOZO CA", "Ander BV", "01", true, true)}, "VECOZO CA", "Zorg BV", "", -1, false},
      {"parts trimmed", {C("NL; VECOZO CA ", "Zorg BV", "01", true, true)}, "VECOZO CA", "Zorg BV", "", 0, false},
      {"first of two matches", {C("CA", "Zorg", "01", true, true), C("CA", "Zorg", "02", true, true)}, "CA", "Zorg", "", 0, false},
      {"stored serial preferred", {C("CA", "Zorg", "01", true, true), C("CA", "Zorg", "02", true, true)}, "CA", "Zorg", "02", 1, false},
      {"valid before stored serial", {C("CA", "Zorg", "01", false, true), C("CA", "Zorg", "02", true, true)}, "CA", "Zorg", "01", 1, false},
      {"expired against valid", {C("CA", "Zorg", "01", false, true), C("CA", "Zorg", "02", true, true)}, "CA", "Zorg", "", 1, false},
      {"only expired", {C("CA", "Zorg", "01", false, true), C("X", "Zorg", "02", true, true)}, "CA", "Zorg", "", 0, true},
      {"key before keyless", {C("CA", "Zorg", "01", true, false), C("CA", "Zorg", "02", false, true)}, "CA", "Zorg", "", 1, false},
      {"none offered", {}, "CA", "Zorg", "", -1, false},
  };
  for (const auto& T : Cases) {
    // Starts as true so that the cases expecting false prove that the function sets the flag
    // itself, also when nothing is offered.
    bool bOnlyExpired = true;
    EXPECT_EQ(ChooseVecozoCertificate(T.Offered, T.sIssuer, T.sName, T.sSerial, Now, bOnlyExpired), T.nWant) << T.sWhat;
    EXPECT_EQ(bOnlyExpired, T.bOnlyExpired) << T.sWhat;
  }
}

TEST(VecozoServices, AnswersNestedDeeperThan256LevelsAreRefused) {
  // Envelope and Body are levels 1 and 2.
  const auto Nested = [](int nLevels) {
    std::string s = "<s:Envelope xmlns:s='http://www.w3.org/2003/05/soap-envelope'><s:Body>";
    // Adds nLevels - 2 elements, as Envelope and Body take the first two levels: 256 gives 254
    // nested <a> elements.
    for (int i = 2; i < nLevels; ++i) s += "<a>";
    s += "x";
    for (int i = 2; i < nLevels; ++i) s += "</a>";
    return s + "</s:Body></s:Envelope>";
  };
  pugi::xml_document Doc;
  ASSERT_NO_THROW(VzLoadAnswer(Doc, Nested(256)));
  // Walks down to the innermost <a>, so the text check below proves that the deepest allowed level
  // was kept.
  pugi::xml_node Deepest = VzFind(Doc.document_element(), "a");
  while (VzChild(Deepest, "a")) Deepest = VzChild(Deepest, "a");
  EXPECT_EQ(VzFind(Doc.document_element(), "nowhere"), pugi::xml_node());
  EXPECT_STREQ(Deepest.text().get(), "x");
  // 257 is the first depth refused. 30000 must end in the same exception.
  for (int n : {257, 30000}) {
    try {
      VzLoadAnswer(Doc, Nested(n));
      ADD_FAILURE() << n;
    } catch (const EZqError& E) {
      EXPECT_STREQ(E.what(), "Ongeldig antwoord van de Vecozo service: het antwoord is dieper genest dan 256 niveaus");
    }
  }
  EXPECT_THROW(VzLoadAnswer(Doc, std::string(VZ_MAX_ANSWER_BYTES + 1, ' ')), EZqError);
}
