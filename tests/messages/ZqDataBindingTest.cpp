// The binding rules shared by every message unit, shown on real units.
#include "messages/ZqDataBinding.h"

#include <gtest/gtest.h>

#include "messages/JW315_v32.h"
#include "messages/JW320_v32.h"
#include "support/MsgGoldenBuild.h"
#include "messages/WMO302_v32.h"
#include "messages/WMO315_v32.h"
#include "messages/WMO320_v32.h"
#include "messages/WMO323_v32.h"
#include "support/TestSupport.h"

namespace {

// The saved form without the declaration and the root's start tag line.
std::string Body(const std::shared_ptr<TZqXmlOutDocument>& Doc) {
  // The search text is the tail of the last namespace value plus the closing bracket, eight
  // characters, so the result starts right after the root's start tag. A self-closed root ends in
  // a slash and bracket instead, is not found, and comes back whole.
  std::string s = Doc->SaveToString();
  size_t n = s.find("schema\">");
  return n == std::string::npos ? s : s.substr(n + 8);
}

// These are templates so that a missing getter or setter makes the concept false. The same
// requires-expression on a fixed type outside a template would stop the build.
template <class T> concept HasGezagsdrager = requires(T c) { c.SetGezagsdragerBekend("1"); };
template <class T> concept HasWoonplaats = requires(T a) { a.GetWoonplaatsbeginsel(); };
template <class T> concept HasRetourCodes = requires(T h) { h.GetRetourCodes(); };

}  // namespace

TEST(ZqDataBinding, FreshDocumentReadsEmptyAndHoldsOnlyTheRoot) {
  auto Root = WMO315_v32::NewXMLRoot({dboAutoCreateNodes});
  // The Exists calls come before the first save to show that asking creates nothing: the saved
  // root is still self-closed.
  EXPECT_FALSE(Root.GetHeaderExists());
  EXPECT_FALSE(Root.GetClientExists());
  EXPECT_EQ(Root.GetXMLDoc()->SaveToString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<wmo315:Bericht "
            "xmlns:wmo315=\"http://www.istandaarden.nl/iwmo/3_2/wmo315/schema\" "
            "xmlns:iwmo=\"http://www.istandaarden.nl/iwmo/3_2/basisschema/schema\"/>");
  // From here on, reading does create: a getter for a structured element makes that element.
  // Getters for plain values give "" or 0 and leave the tree alone, so only Header and
  // BerichtIdentificatie appear in the body below.
  auto H = Root.GetHeader();
  EXPECT_EQ(H.GetBerichtCode(), "");
  EXPECT_EQ(H.GetBerichtVersie(), 0);
  EXPECT_EQ(H.GetBerichtIdentificatie().GetDagtekening(), 0);
  EXPECT_FALSE(H.GetAfzenderExists());
  // The binding's own form: an empty element is no message anyone sends (RS033 refuses it).
  Root.GetXMLDoc()->SetSaveCheck(nullptr);
  EXPECT_EQ(Body(Root.GetXMLDoc()), "\r\n\t<wmo315:Header>\r\n\t\t<wmo315:BerichtIdentificatie/>\r\n\t</wmo315:Header>\r\n</wmo315:Bericht>");
}

TEST(ZqDataBinding, FirstAccessFixesPositionAndSettingTwiceKeepsIt) {
  auto Root = WMO315_v32::NewXMLRoot({dboAutoCreateNodes});
  Root.GetHeader().SetOntvanger("0599");
  Root.GetHeader().SetBerichtCode("444");
  // The element already exists, so its text is replaced where it stands. Ontvanger therefore stays
  // ahead of BerichtCode in the order check below.
  Root.GetHeader().SetOntvanger("0363");
  auto Again = Root.GetHeader();  // a second view over the same element
  Again.SetAfzender("12345678");
  EXPECT_EQ(Again.GetNode(), Root.GetHeader().GetNode());
  EXPECT_TRUE(Root.GetHeaderExists());
  Root.GetClient().GetNaam();  // structured, never filled
  // A blank value still makes the element, so Exists turns true, but the getter returns "" and the
  // spaces do not show up in the document's text.
  Root.GetClient().SetBsn("   ");
  EXPECT_TRUE(Root.GetClient().GetBsnExists());
  EXPECT_EQ(Root.GetClient().GetBsn(), "");
  const std::string s = Root.GetXMLDoc()->DocumentElement()->Text();
  // The text is 0363, 444 and 12345678 joined in document order. The old 0599 is gone, and Client
  // adds nothing.
  EXPECT_EQ(s, "036344412345678");
  std::string sOrder;
  for (auto* p = Root.GetHeader().GetNode()->FirstChild(); p; p = p->NextSibling())
    sOrder += std::string(p->LocalName()) + ",";
  EXPECT_EQ(sOrder, "Ontvanger,BerichtCode,Afzender,");
  EXPECT_TRUE(Root.GetClient().GetNaamExists());
}

TEST(ZqDataBinding, ValueFormsAndTolerantReaders) {
  auto Root = WMO315_v32::NewXMLRoot({dboAutoCreateNodes});
  auto P = Root.GetClient().GetAangevraagdeProducten().Add();
  P.SetBudget(-4200);
  EXPECT_EQ(P.GetBudget(), -4200);
  P.SetBeschikkingNummer(7);
  P.SetToewijzingIngangsdatum(EncodeDate(2024, 2, 29) + 0.75);  // the time of day is dropped
  Root.GetXMLDoc()->SetSaveCheck(nullptr);  // only the value forms matter here
  const std::string s = Root.GetXMLDoc()->SaveToString();
  EXPECT_NE(s.find(">-4200<"), std::string::npos);
  EXPECT_NE(s.find(">7<"), std::string::npos);
  EXPECT_NE(s.find(">2024-02-29<"), std::string::npos);
  // Only the fraction of the day counts: half a day is 12:00:00, and 3661 seconds more gives
  // 13:01:01. The whole days, 45000, play no part.
  EXPECT_EQ(ZqXmlTimeToStr(45000.5 + 1.0 / 86400 * 3661), "13:01:01");

  // Outer spaces are trimmed, but a space inside, as in "1 2", is refused. The range is that of
  // int32_t: its lowest value passes, and 2147483648, one above the highest, throws.
  EXPECT_EQ(ZqXmlStrToInt("  42 "), 42);
  EXPECT_EQ(ZqXmlStrToInt("-2147483648"), INT32_MIN);
  for (const char* sBad : {"12a", "", "2147483648", "1 2"})
    EXPECT_THROW(ZqXmlStrToInt(sBad), EConvertError) << sBad;
  // The message quotes the text after trimming.
  EXPECT_EQ(ErrorOf([] { ZqXmlStrToInt(" 12a "); }), "'12a' is not a valid integer value");

  const int32_t d = EncodeDate(2024, 3, 15);
  // A zone is accepted but does not shift the day: +01:00 and -0200 both give the same day number
  // as no zone.
  for (const char* sOk : {"2024-03-15", "20240315", "2024-03-15Z", "2024/03/15+01:00", "20240315-0200", " 2024-03-15 "})
    EXPECT_EQ(ZqXmlStrToDate(sOk), d) << sOk;
  // In turn: a day that February does not have, the wrong order, a one-digit month, a time part
  // behind the date, and no text at all.
  for (const char* sBad : {"2024-02-30", "15-03-2024", "2024-3-15", "2024-03-15T10", ""})
    EXPECT_THROW(ZqXmlStrToDate(sBad), EConvertError) << sBad;
  EXPECT_EQ(ErrorOf([] { ZqXmlStrToDate("2024-13-01"); }), "\"2024-13-01\" is not a valid ISO date.");

  // A time is a fraction of a day. The tolerance of 1e-9 day is under a tenth of a millisecond, so
  // the 250 milliseconds below have to be read too.
  const double t = (13 * 3600 + 5 * 60 + 9) / 86400.0;
  EXPECT_NEAR(ZqXmlStrToTime("13:05:09"), t, 1e-9);
  EXPECT_NEAR(ZqXmlStrToTime("130509.250Z"), t + 0.25 / 86400, 1e-9);
  EXPECT_NEAR(ZqXmlStrToTime("13"), 13 / 24.0, 1e-9);
  // The zone is dropped here as well: 13:05 stays 785 minutes after midnight.
  EXPECT_NEAR(ZqXmlStrToTime("13:05+01:00"), (13 * 60 + 5) / 1440.0, 1e-9);
  EXPECT_EQ(ErrorOf([] { ZqXmlStrToTime("25:00"); }), "\"25:00\" is not a valid ISO time.");
  EXPECT_THROW(ZqXmlStrToTime("1305x"), EConvertError);

  // A bad text in the file fails the getter.
  P.SetCommentaar("x");
  // The text is put on the node directly, since the setter takes a number and could not write
  // "12,5". The conversion runs when the getter is called, so the error comes then.
  P.GetNode()->FindChild(WMO315_v32::UNIT.MsgNs, "Budget")->SetText("12,5");
  EXPECT_THROW(P.GetBudget(), EConvertError);
}

TEST(ZqDataBinding, ListsAddInsertDeleteAndIndexErrors) {
  auto Root = WMO302_v32::NewXMLRoot({dboAutoCreateNodes});
  auto Codes = Root.GetHeader().GetRetourCodes();
  WMO302_v32::IXMLSimpleOWideStringListItem It;
  // An empty item asks for the first child, and on an empty list the answer is false.
  EXPECT_FALSE(Codes.GetNextChild(It));
  EXPECT_EQ(Codes.GetCount(), 0);
  Codes.Add().SetValue("0001");
  Codes.Add().SetValue("0002");
  // Insert places the new item before the one given, so 0000 ends up ahead of 0001.
  Codes.Insert(Codes.GetChild(0)).SetValue("0000");
  Codes.Insert(WMO302_v32::IXMLSimpleOWideStringListItem()).SetValue("0003");  // empty: appends
  EXPECT_EQ(Codes.GetCount(), 4);
  std::string s;
  while (Codes.GetNextChild(It)) s += It.GetValue() + ",";
  EXPECT_EQ(s, "0000,0001,0002,0003,");
  // Running off the end empties the item again. GetPreviousChild takes an empty item as a start
  // from the back, which is why it then returns 0003.
  EXPECT_FALSE(It);
  EXPECT_TRUE(Codes.GetPreviousChild(It));
  EXPECT_EQ(It.GetValue(), "0003");
  // Index 1 is 0001. The second call deletes by item and takes 0000, which leaves 0002 and 0003.
  Codes.Delete(1);
  Codes.Delete(Codes.GetChild(0));
  EXPECT_EQ(Codes.GetChild(0).GetValue(), "0002");
  // A newly fetched list counts the same nodes, so the deletions were made in the document and not
  // just in this view.
  EXPECT_EQ(Root.GetHeader().GetRetourCodes().GetCount(), 2);
  // With two items left the valid indexes are 0 and 1, so these are the nearest wrong ones on
  // either side.
  for (int i : {-1, 2}) {
    EXPECT_EQ(ErrorOf([&] { Codes.GetChild(i); }), "List index out of range.");
    EXPECT_EQ(ErrorOf([&] { Codes.Delete(i); }), "List index out of range.");
  }
  EXPECT_NE(Root.GetXMLDoc()->SaveToString().find(
                "\t\t<wmo302:RetourCodes>\r\n\t\t\t<wmo302:RetourCode>0002</wmo302:RetourCode>\r\n"
                "\t\t\t<wmo302:RetourCode>0003</wmo302:RetourCode>\r\n\t\t</wmo302:RetourCodes>"),
            std::string::npos);
}

TEST(ZqDataBinding, WithoutAutoCreateNothingIsMade) {
  // The document is empty and nothing may be created, so there is no root to bind to.
  EXPECT_EQ(ErrorOf([] { WMO323_v32::NewXMLRoot({}); }), "Root element Bericht not found.");
  auto Doc = std::make_shared<TZqXmlOutDocument>();
  auto* pOther = Doc->DocumentNode()->AppendElement("wmo323:Bericht");
  pOther->SetAttribute("xmlns:wmo323", WMO323_v32::UNIT.MsgNs);
  // The root is found by its name and namespace, and the existing node is bound.
  WMO323_v32::TXMLRoot Root(Doc, "wmo323", WMO323_v32::UNIT.MsgNs, "Bericht", {});
  EXPECT_EQ(Root.GetNode(), pOther);
  EXPECT_FALSE(Root.GetDeclaratie());  // no object
  EXPECT_FALSE(Root.GetDeclaratieExists());
  // With Header present its getter works, but the setter would have to create Afzender and fails,
  // naming the full path.
  pOther->AppendElementNs(WMO323_v32::UNIT.MsgNs, "Header");
  EXPECT_EQ(ErrorOf([&] { Root.GetHeader().SetAfzender("1"); }),
            "Node \"/wmo323:Bericht/wmo323:Header/Afzender\" in namespace "
            "\"http://www.istandaarden.nl/iwmo/3_2/wmo323/schema\" does not exists");
  // A document with a root of another name is bound as it is, without declarations.
  auto Doc2 = std::make_shared<TZqXmlOutDocument>();
  Doc2->DocumentNode()->AppendElement("Iets");
  WMO323_v32::TXMLRoot Root2(Doc2, "wmo323", "", "Bericht", {dboAutoCreateNodes});
  EXPECT_EQ(Root2.GetNode()->Name(), "Iets");
  EXPECT_TRUE(Root2.GetNode()->Attributes().empty());
  EXPECT_THROW(Root2.GetHeader(), EZqXmlDocError);  // no prefix for the namespace
}

TEST(ZqDataBinding, StandardOnlyElementsAndSeparateReturnCodeLists) {
  // These are checked at compile time: adding such a member to the wrong unit breaks the build,
  // not just a test run.
  static_assert(HasGezagsdrager<JW315_v32::IXMLClient> && !HasGezagsdrager<WMO315_v32::IXMLClient>);
  static_assert(HasWoonplaats<JW320_v32::IXMLAntwoord> && !HasWoonplaats<WMO320_v32::IXMLAntwoord>);
  static_assert(HasRetourCodes<WMO302_v32::IXMLHeader> && !HasRetourCodes<WMO315_v32::IXMLHeader>);

  auto Root = JW320_v32::NewXMLRoot({dboAutoCreateNodes});
  auto A = Root.GetAntwoord();
  EXPECT_FALSE(A.GetWoonplaatsbeginselExists());
  // Antwoord and its Woonplaatsbeginsel each have a RetourCodes list. One code goes into each, and
  // the counts show that they do not mix.
  A.GetRetourCodes().Add().SetValue("0200");
  A.GetWoonplaatsbeginsel().GetRetourCodes().Add().SetValue("8001");
  EXPECT_EQ(A.GetRetourCodes().GetCount(), 1);
  EXPECT_EQ(A.GetWoonplaatsbeginsel().GetRetourCodes().GetChild(0).GetValue(), "8001");
  EXPECT_FALSE(Root.GetHeader().GetRetourCodesExists());
  const std::string s = Root.GetXMLDoc()->SaveToString();
  // The order follows the first access: the list was asked for before Woonplaatsbeginsel was made.
  EXPECT_LT(s.find("<jw320:RetourCodes>"), s.find("<jw320:Woonplaatsbeginsel>"));
}

TEST(ZqDataBinding, BodyGetterAppendsAfterAnExistingHeader) {
  auto Root = WMO302_v32::NewXMLRoot({dboAutoCreateNodes});
  Root.GetHeader().SetBerichtCode("415");
  EXPECT_FALSE(Root.GetClientExists());
  auto Contact = Root.GetClient().GetRelaties().Add().GetContact();
  Contact.GetTelefoon().GetTelefoon01().SetTelefoonnummer("0201234567");
  Root.GetClient().GetContactgegevens().Add().SetSoort("BRP");
  EXPECT_TRUE(Root.GetClientExists());
  EXPECT_EQ(Root.GetNode()->FirstChild()->LocalName(), "Header");
  EXPECT_EQ(Root.GetNode()->LastChild()->LocalName(), "Client");
  // A relation's Contact is its own, not an item of Contactgegevens.
  EXPECT_EQ(Root.GetClient().GetContactgegevens().GetChild(0).GetTelefoonExists(), false);
  EXPECT_EQ(Root.GetClient().GetRelaties().GetChild(0).GetContact().GetTelefoon().GetTelefoon01().GetTelefoonnummer(),
            "0201234567");
}

TEST(ZqDataBinding, RefusesToSaveAClientWithoutBsnBirthDateOrSurname) {
  // Each case blanks one field of an otherwise filled client. The lambdas capture nothing, so they
  // fit a plain function pointer.
  struct TCase {
    void (*Blank)(TGoldenClient&);
    const char* sMsg;
  };
  const TCase Cases[] = {
      {[](TGoldenClient& c) { c.sBsn = " "; }, "het BSN van de cliënt ontbreekt."},
      {[](TGoldenClient& c) { c.nGeboortedatum = 0; }, "de geboortedatum van de cliënt ontbreekt."},
      {[](TGoldenClient& c) { c.sAchternaam.clear(); }, "de achternaam van de cliënt ontbreekt."},
  };
  for (bool bJw : {false, true})
    for (const TCase& c : Cases) {
      TGoldenClient G;
      c.Blank(G);
      // The exception is caught by hand because its text and its help context are both checked.
      try {
        BuildStart305(bJw, G);
        ADD_FAILURE() << c.sMsg;
      } catch (const EZqError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Het bericht kan niet worden aangemaakt: ") + c.sMsg);
        EXPECT_EQ(e.HelpContext(), HC_WARNING);
      }
    }
  auto Root = WMO323_v32::NewXMLRoot({dboAutoCreateNodes});
  Root.GetDeclaratie().GetClienten().Add().SetBsn("999993653");
  // The second client has no Bsn element at all, and the filled one before it does not make up for
  // that.
  Root.GetDeclaratie().GetClienten().Add().GetPrestaties().Add().SetEenheid("04");
  EXPECT_THROW(Root.GetXMLDoc()->SaveToString(), EZqError);
}
