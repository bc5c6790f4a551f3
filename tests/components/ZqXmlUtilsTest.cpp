/*
 * Pins down how Vecozo XML messages are read in two ways: straight from the XML nodes by path, and
 * through a tree that turns nodes into path texts and back. The reader tests share one parsed
 * message whose prefixes are stripped in the set-up, so their paths use bare names. The tree tests
 * write XML to a temporary file, load it and compare listings such as "R/A#1/B=2". Known paths
 * give each path text a number, so a tree can be saved as "number=value" lines and rebuilt from
 * them, provided both sides hold the same paths in the same order. Error texts are compared word
 * for word, so rewording one in the code breaks a test here.
 */
#include <gtest/gtest.h>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqXmlUtils.h"
#include "support/TestSupport.h"

namespace {

// The odd fields each feed a case below: "414 " with a trailing blank is no integer, Leeg is
// present but empty, DatumNl has the day first, and Mix holds text, CDATA and a nested element.
// The three Client elements form the array.
const char* const MSG_XML =
    "<wmo301:Bericht xmlns:wmo301=\"urn:x\">"
    "<wmo301:Header><wmo301:BerichtCode>414</wmo301:BerichtCode><BerichtVersie>3</BerichtVersie>"
    "<BerichtSubversie>2</BerichtSubversie><Spatie>414 </Spatie><Leeg/><Datum>2024-01-31</Datum>"
    "<DatumNl>31-01-2024</DatumNl><Tijd>08:30:15</Tijd><Mix>a<![CDATA[b]]><x>c</x></Mix></wmo301:Header>"
    "<Clienten><Client><Bsn>1</Bsn></Client><Client><Bsn>2</Bsn></Client><Client><Bsn>3</Bsn></Client></Clienten>"
    "</wmo301:Bericht>";

class TZqXmlReadTest : public TTvlTest {
 protected:
  // Stripping comes last because it works on the loaded nodes. Without it the path
  // Header/BerichtCode would not match, as the message names these elements with the wmo301
  // prefix.
  void SetUp() override {
    TTvlTest::SetUp();
    ASSERT_TRUE(m_Doc.LoadFromString(MSG_XML));
    m_Root = m_Doc.DocumentElement();
    XmlStripNsPrefixes(m_Root);
  }
  // Declared before m_Root, so it is destroyed after the node that was taken from it.
  TZqXmlDocument m_Doc;
  TZqXmlNode m_Root;
};

}  // namespace

TEST_F(TZqXmlReadTest, StripsPrefixesOfElementsOnly) {
  EXPECT_EQ(m_Root.NodeName(), "Bericht");
  EXPECT_EQ(GetChildExp(m_Root, "Header").NodeName(), "Header");
  // The attribute keeps its prefixed name.
  TZqXmlDocument Doc2;
  // Only the part up to the first colon is cut, so "a:b:c" becomes "b:c" and not "c".
  ASSERT_TRUE(Doc2.LoadFromString("<a:b:c xmlns:a=\"u\"/>"));
  XmlStripNsPrefixes(Doc2.DocumentElement());
  EXPECT_EQ(Doc2.DocumentElement().NodeName(), "b:c");
}

TEST_F(TZqXmlReadTest, ReadsValuesByPath) {
  EXPECT_EQ(GetXPathValue(m_Root, {"Header", "BerichtCode"}), "414");
  EXPECT_EQ(GetXPathIntVal(m_Root, {"Header", "BerichtCode"}), 414);
  EXPECT_EQ(GetXPathValue(m_Root, {"Header", "Leeg"}), "");
  // The text of an element runs through its CDATA and nested elements: "a", "b" and the "c" of x
  // are joined.
  EXPECT_EQ(GetXPathValue(m_Root, {"Header", "Mix"}), "abc");
  // Three Client elements match this path and the first one answers.
  EXPECT_EQ(GetXPathValue(m_Root, {"Clienten", "Client", "Bsn"}), "1");
  EXPECT_EQ(GetXPathDateVal(m_Root, {"Header", "Datum"}), EncodeDate(2024, 1, 31));
  // Times are seconds since midnight: 8 * 3600 + 30 * 60 + 15 = 30615.
  EXPECT_EQ(GetXPathTimeVal(m_Root, {"Header", "Tijd"}), 30615);
  // The default serves for a value that does not convert as well as for an absent path: the
  // element exists, but the blank in "414 " makes it no integer.
  EXPECT_EQ(GetXPathIntValDef(m_Root, {"Header", "Spatie"}, -7), -7);
  EXPECT_EQ(GetXPathTimeValDef(m_Root, {"Header", "Geen"}, 99), 99);
  EXPECT_EQ(GetXPathDateValDef(m_Root, {"Header", "DatumNl"}, 5), 5);
  EXPECT_EQ(GetXPathValueDef(TZqXmlNode(), {"Header"}, "d"), "d");
  std::string s = "x";
  // A failed try empties the output, so the "x" from before cannot be mistaken for a value that
  // was read.
  EXPECT_FALSE(TryGetXPathValue(TZqXmlNode(), {"Header"}, s));
  EXPECT_EQ(s, "");
  // Names that are not plain go through the XPath engine.
  EXPECT_EQ(GetXPathValue(m_Root, {"Clienten", "Client[2]", "Bsn"}), "2");
}

// The optional readers answer "absent" alike whichever way the path is looked up.
TEST_F(TZqXmlReadTest, OptionalReadersTellAbsentPaths) {
  std::string s = "x";
  EXPECT_FALSE(TryGetXPathValue(m_Root, {"Header", "Onbekend"}, s));
  EXPECT_EQ(s, "");
  s = "x";
  EXPECT_FALSE(TryGetXPathValue(m_Root, {"Clienten", "Client[9]", "Bsn"}, s));
  EXPECT_EQ(s, "");
  // A malformed XPath expression and an empty path also answer false here, whereas GetXPathValue
  // raises an error on an empty path.
  EXPECT_FALSE(TryGetXPathValue(m_Root, {"Header", "Bericht[["}, s));
  EXPECT_FALSE(TryGetXPathValue(m_Root, {}, s));
  // Present but empty counts as found; only the return value tells it from an absent element,
  // since the text is "" in both cases.
  EXPECT_TRUE(TryGetXPathValue(m_Root, {"Header", "Leeg"}, s));
  EXPECT_EQ(GetXPathIntValDef(m_Root, {"Header", "Onbekend"}, -1), -1);
  EXPECT_EQ(GetXPathIntValDef(m_Root, {"Clienten", "Client[2]", "Bsn"}, -1), 2);
  EXPECT_EQ(GetXPathDateValDef(m_Root, {"Header", "Onbekend"}, 7), 7);
  EXPECT_EQ(GetXPathDateValDef(m_Root, {"Header", "Datum"}, 7), EncodeDate(2024, 1, 31));
  EXPECT_EQ(GetXPathTimeValDef(m_Root, {"Header", "Tijd"}, 7), 30615);
  // Leeg exists, but "" is no time, so the default comes back just as for an absent path.
  EXPECT_EQ(GetXPathTimeValDef(m_Root, {"Header", "Leeg"}, 7), 7);
}

TEST_F(TZqXmlReadTest, FailureTexts) {
  // Each row pairs a call that must fail with its full message. The conversion errors quote the
  // raw value, which is why the blank in "414 " shows up in the expected text.
  struct TCase {
    std::function<void()> f;
    std::string sText;
  } aCases[] = {
      {[&] { GetXPathValue(TZqXmlNode(), {"Header"}); }, "GetXPathValue StartNode nil"},
      {[&] { GetXPathValue(m_Root, {"Header", "Onbekend"}); }, "GetXPathValue 'Header/Onbekend' not found"},
      {[&] { GetXPathValue(m_Root, {}); }, "XPath cannot be empty."},
      {[&] { GetXPathIntVal(m_Root, {"Header", "Spatie"}); }, "GetXPathIntVal StrToInt(414 ) failed"},
      {[&] { GetXPathDateVal(m_Root, {"Header", "DatumNl"}); }, "GetXPathDateVal StrToDate(31-01-2024) failed"},
      {[&] { GetXPathTimeVal(m_Root, {"Header", "Leeg"}); }, "GetXPathTimeVal ZqStrToTimeExp() failed"},
      {[&] { GetChildExp(TZqXmlNode(), "Header"); }, "GetChildExp Node=nil for Child Header"},
      {[&] { GetChildExp(m_Root, "header"); }, "Can't find node 'header' in 'Bericht'"},
  };
  for (const auto& c : aCases) EXPECT_EQ(ErrorOf(c.f), c.sText);
  EXPECT_TRUE(GetChild(TZqXmlNode(), "Header").IsNil());
  // Names are matched with case, so "header" does not find Header. GetChild answers that with a
  // nil node where GetChildExp raises.
  EXPECT_TRUE(GetChild(m_Root, "header").IsNil());
}

// ---- tree ---------------------------------------------------------------------------

namespace {

class TZqTreeTest : public TTvlTest {
 protected:
  // Each call overwrites the same msg.xml and loads it into the given tree. Errors of the loader
  // pass through, which the tests on refused input rely on.
  bool Load(TZqTree& Tree, const std::string& sXml) {
    auto Path = m_TempDir.Path() / "msg.xml";
    WriteTextFile(Path, sXml);
    return Tree.LoadFromVecozoXmlFile(Path.string());
  }
  static TStringList List(TZqNode* p, TXPathOptions O, TTreeListOptions L = 0) {
    TStringList sl;
    TZqNode::ListNodes(p, sl, O, L, true);
    return sl;
  }
};

// Gives the full form of a line, such as "Bericht/Clienten/Client#1/Bsn=2": parents, name, array
// index and value. The known paths are matched against this form without the value.
constexpr TXPathOptions XPO_FULL = xpoParents | xpoName | xpoArrayIdx | xpoValue;

}  // namespace

TEST_F(TZqTreeTest, PathTextsWithArraysAndRecords) {
  TZqTree Tree;
  ASSERT_TRUE(Load(Tree, MSG_XML));
  EXPECT_EQ(Tree.VecozoXmlType(), vxtWMOBericht);
  // Skipping empty values drops the containers and Leeg, so only nodes with a text of their own
  // are listed.
  TStringList sl = List(Tree.Root(), XPO_FULL, tloSkipEmptyValues);
  // The first element of an array carries no mark and the second is #1. Unlike the path reader,
  // the tree keeps only the leading "a" as the value of Mix and lists its child x on a line of its
  // own.
  const TStringList Expected = {
      "Bericht/Header/BerichtCode=414", "Bericht/Header/BerichtVersie=3", "Bericht/Header/BerichtSubversie=2",
      "Bericht/Header/Spatie=414 ",     "Bericht/Header/Datum=2024-01-31", "Bericht/Header/DatumNl=31-01-2024",
      "Bericht/Header/Tijd=08:30:15",   "Bericht/Header/Mix=a",            "Bericht/Header/Mix/x=c",
      "Bericht/Clienten/Client/Bsn=1",  "Bericht/Clienten/Client#1/Bsn=2", "Bericht/Clienten/Client#2/Bsn=3"};
  EXPECT_EQ(sl, Expected);

  // Indexes count from 0, so Client 1 is the second client, whose Bsn is 2.
  TZqNode* Bsn2 = Tree.Root()->ChildByName("Clienten", 0)->ChildByName("Client", 1)->ChildByName("Bsn", 0);
  // The indent is 12 blanks at level 3, which fits four blanks per level with the root at level 0.
  EXPECT_EQ(TZqNode::XPath(Bsn2, xpoIndent | xpoName), std::string(12, ' ') + "Bsn");
  EXPECT_EQ(TZqNode::XPath(Bsn2, xpoValue), "2");
  EXPECT_EQ(TZqNode::ParentAndName(Bsn2, "."), "Client.Bsn");
  // The root has no parent, so the part before the separator stays empty but the separator is
  // still written.
  EXPECT_EQ(TZqNode::ParentAndName(Tree.Root(), "."), ".Bericht");
  EXPECT_EQ(TZqNode::Level(Bsn2), 3);
  // The names of the children decide: Clienten holds equal names, the root holds different ones,
  // and a leaf has no children to judge by.
  EXPECT_EQ(TZqNode::IsArray(TZqNode::Parent(TZqNode::Parent(Bsn2))), tsYes);
  EXPECT_EQ(TZqNode::IsArray(Tree.Root()), tsNo);
  EXPECT_EQ(TZqNode::IsArray(Bsn2), tsUnknown);
  TZqNode* Client1 = TZqNode::Parent(Bsn2);
  EXPECT_EQ(TZqNode::SiblingIdx(TZqNode::Sibling(Client1, nsNext)), 2);
  EXPECT_EQ(TZqNode::Sibling(TZqNode::Sibling(Client1, nsNext), nsNext), nullptr);
  EXPECT_EQ(TZqNode::Sibling(Client1, nsLast), nullptr);
  EXPECT_EQ(TZqNode::Root(Bsn2), Tree.Root());
  EXPECT_EQ(ErrorOf([&] { TZqNode::Sibling(Client1, static_cast<TNodeSelect>(9)); }), " TZqNode.Sibling bad type 9");

  // Absent nodes answer neutrally, so lookups chain.
  TZqNode* Nil = TZqNode::ChildByIdx(TZqNode::Parent(Tree.Root()), 0);
  EXPECT_EQ(Nil, nullptr);
  EXPECT_EQ(TZqNode::ChildCount(Nil), -1);
  EXPECT_EQ(TZqNode::Level(Nil), -1);
  EXPECT_EQ(TZqNode::SiblingIdx(Nil), -1);
  EXPECT_EQ(TZqNode::XPath(Nil, XPO_FULL), "");
  EXPECT_EQ(TZqNode::ParentAndName(Nil, "."), ".");
  EXPECT_EQ(TZqNode::IsArray(Nil), tsUnknown);
  EXPECT_FALSE(TZqNode::IsRoot(Nil));
  TStringList slKeep = {"x"};
  TZqNode::ListNodes(Nil, slKeep, XPO_FULL, 0, true);
  // Listing an absent node leaves the caller's list as it was.
  EXPECT_EQ(slKeep.size(), 1u);

  EXPECT_EQ(List(Tree.Root(), xpoName, tloSkipChildren), TStringList{"Bericht"});
  TStringList slNoRoot = List(Tree.Root(), xpoName, tloSkipRoot);
  EXPECT_EQ(slNoRoot.front(), "Header");
  EXPECT_EQ(slNoRoot.size(), List(Tree.Root(), xpoName).size() - 1);
  // The callback may change and drop lines.
  TStringList slCb;
  // The callback receives the line by reference, so the added "*" ends up in the list; returning
  // false drops the line.
  TZqNode::ListNodes(Tree.Root(), slCb, xpoName | xpoValue, tloSkipEmptyValues, true, [](TZqNode* n, std::string& s) {
    s = "*" + s;
    return n->Name() == "Bsn";
  });
  EXPECT_EQ(slCb, (TStringList{"*Bsn=1", "*Bsn=2", "*Bsn=3"}));
}

TEST_F(TZqTreeTest, OneOrTwoChildrenListWithoutMarkForTheFirst) {
  TZqTree Tree;
  ASSERT_TRUE(Load(Tree, "<R><A><B>1</B></A><C><B>1</B><B>2</B></C></R>"));
  // With one child there is no telling an array from a record, and with two the first still has no
  // mark. So B reads "R/A/B" under A and "R/C/B" for the first one under C.
  EXPECT_EQ(List(Tree.Root(), XPO_FULL, tloSkipEmptyValues), (TStringList{"R/A/B=1", "R/C/B=1", "R/C/B#1=2"}));
}

TEST_F(TZqTreeTest, MixedChildrenAreRefused) {
  TZqTree Tree;
  // Naam and Adres differ, which makes R a record, and a record may not hold the same name twice.
  EXPECT_EQ(ErrorOf([&] { Load(Tree, "<R><Naam/><Adres/><Adres/></R>"); }),
            "Creating ChildNode with name 'Adres' Failed. Not allowed to mix children with same/different names");
  // Only the first child decides: a new name after an array is let through, the array's
  // name after that is not.
  EXPECT_TRUE(Load(Tree, "<R><A/><A/><B/></R>"));
  EXPECT_EQ(ErrorOf([&] { Load(Tree, "<R><A/><A/><B/><A/></R>"); }),
            "Creating ChildNode with name 'A' Failed. Not allowed to mix children with same/different names");
  // A wide record takes the hashed path of the check.
  std::string sWide = "<R>";
  // Forty different names, F0 to F39, load fine; the F7 added at the end of the next load repeats
  // one of them and is refused.
  for (int i = 0; i < 40; ++i) sWide += "<F" + std::to_string(i) + "/>";
  EXPECT_TRUE(Load(Tree, sWide + "</R>"));
  EXPECT_EQ(ErrorOf([&] { Load(Tree, sWide + "<F7/></R>"); }),
            "Creating ChildNode with name 'F7' Failed. Not allowed to mix children with same/different names");
  // The failed load keeps what was built.
  EXPECT_EQ(TZqNode::ChildCount(Tree.Root()), 40);

  TZqTree Other;
  TZqNode Parent(&Other, nullptr, "P", "");
  // AddChild takes ownership through the unique_ptr. The parent is passed to the constructor too,
  // because the name is checked there: further down, constructing a second B fails without
  // AddChild being called.
  Parent.AddChild(std::make_unique<TZqNode>(&Other, &Parent, "A", ""));
  Parent.AddChild(std::make_unique<TZqNode>(&Other, &Parent, "B", ""));
  EXPECT_FALSE(TZqNode::ValidateNameOfNewChild(&Parent, "A"));
  EXPECT_FALSE(TZqNode::ValidateNameOfNewChild(&Parent, "B"));
  EXPECT_TRUE(TZqNode::ValidateNameOfNewChild(&Parent, "C"));
  EXPECT_EQ(ErrorOf([&] { TZqNode(&Other, &Parent, "B", ""); }),
            "Creating ChildNode with name 'B' Failed. Not allowed to mix children with same/different names");
  EXPECT_EQ(ErrorOf([&] { TZqNode(nullptr, nullptr, "x", ""); }), "TZqNode.Create MUST be called with ZqTree assigned!");
}

TEST_F(TZqTreeTest, SaveAgainstKnownPathsAndRebuild) {
  TZqTree Tree;
  ASSERT_TRUE(Load(Tree, "<Bericht><Header><BerichtCode>436</BerichtCode><BerichtVersie>3</BerichtVersie>"
                         "<BerichtSubversie>2</BerichtSubversie></Header><Clienten><Client><Bsn>1</Bsn></Client>"
                         "<Client><Bsn>2</Bsn><Tekst>a=b</Tekst></Client><Client><Bsn>3</Bsn></Client></Clienten>"
                         "</Bericht>"));
  EXPECT_EQ(Tree.VecozoXmlType(), vxtJWBericht);
  // The position in this list is the number used in saved lines: BerichtCode is 0 and the Bsn of
  // the first client is 1. The other clients have paths of their own, such as Client#1/Bsn, and
  // are not known yet.
  Tree.InitKnownPaths({"Bericht/Header/BerichtCode", "Bericht/Clienten/Client/Bsn"});
  EXPECT_EQ(Tree.KnownPathsOriginalCnt(), 2);

  TStringList sl = {"old"};
  // With false as the second argument the first unknown path is an error. With true, as in the
  // next save, unknown paths are skipped. The third argument decides whether the list is emptied
  // first or added to.
  EXPECT_EQ(ErrorOf([&] { Tree.SaveToKnownPathIdxValueList(sl, false, true); }),
            "Tree path not found: Bericht/Header/BerichtVersie");
  sl = {"old"};
  EXPECT_TRUE(Tree.SaveToKnownPathIdxValueList(sl, true, false));
  EXPECT_EQ(sl, (TStringList{"old", "0=436", "1=1"}));

  // The import adds the new paths first, then saves.
  TStringList slListing;
  TZqNode::ListNodes(Tree.Root(), slListing, XPO_FULL, tloSkipEmptyValues, true);
  std::string sPath, sValue;
  int nIdx = 0;
  // Five of the seven listed paths are new and get the numbers 2 to 6 in listing order; the two
  // known ones keep 0 and 1.
  for (const auto& s : slListing) EXPECT_TRUE(Tree.DecodeAnyPath(s, npaAutoAdd, sPath, sValue, nIdx));
  EXPECT_TRUE(Tree.KnownPathsCountHasIncreased());
  EXPECT_EQ(Tree.KnownPathsCount(), 7);
  EXPECT_EQ(Tree.KnownPathByIdx_Exp(2), "Bericht/Header/BerichtVersie");
  EXPECT_TRUE(Tree.SaveToKnownPathIdxValueList(sl, false, true));
  // Lines follow the order of the nodes, not of the numbers, so 2 and 3 come before 1. In "5=a=b"
  // only the first "=" separates, and the value keeps the second.
  EXPECT_EQ(sl, (TStringList{"0=436", "2=3", "3=2", "1=1", "4=2", "5=a=b", "6=3"}));

  TZqTree Rebuilt;
  // The saved lines hold numbers only, so the new tree needs the same paths at the same positions,
  // or values would land on other nodes.
  Rebuilt.InitKnownPaths({Tree.KnownPathByIdx_Exp(0), Tree.KnownPathByIdx_Exp(1), Tree.KnownPathByIdx_Exp(2),
                          Tree.KnownPathByIdx_Exp(3), Tree.KnownPathByIdx_Exp(4), Tree.KnownPathByIdx_Exp(5),
                          Tree.KnownPathByIdx_Exp(6)});
  ASSERT_TRUE(Rebuilt.LoadFromKnownPathIdxValueList(sl));
  EXPECT_EQ(Rebuilt.VecozoXmlType(), vxtJWBericht);
  TStringList slAgain;
  TZqNode::ListNodes(Rebuilt.Root(), slAgain, XPO_FULL, tloSkipEmptyValues, true);
  EXPECT_EQ(slAgain, slListing);
  // The containers come back from their children's paths.
  EXPECT_EQ(TZqNode::ChildCount(Rebuilt.Root()->ChildByName("Clienten", 0)), 3);

  // Array elements must come in order.
  EXPECT_EQ(ErrorOf([&] { Rebuilt.LoadFromKnownPathIdxValueList({"0=436", "6=3"}); }),
            "TZqNode.ChildByName Idx much higher than number of children not allowed");
  EXPECT_EQ(ErrorOf([&] { Rebuilt.LoadFromKnownPathIdxValueList({"9=1"}); }), "Tree.KnownPathByIdx Idx(9) >= Count(7)");
  EXPECT_EQ(ErrorOf([&] { Rebuilt.KnownPathByIdx_Exp(-1); }), "Tree.KnownPathByIdx Idx < 0");

  TZqTree Empty;
  sl = {"keep"};
  // An empty tree answers false and leaves the list alone, even though the third argument asks for
  // it to be emptied.
  EXPECT_FALSE(Empty.SaveToKnownPathIdxValueList(sl, true, true));
  EXPECT_EQ(sl, TStringList{"keep"});
  EXPECT_FALSE(Empty.LoadFromKnownPathIdxValueList({}));
  EXPECT_TRUE(Empty.IsEmpty());
}

TEST_F(TZqTreeTest, SaveAnswersTheFirstOfEqualKnownPaths) {
  TZqTree Tree;
  ASSERT_TRUE(Load(Tree, "<R><X>1</X><Y>2</Y><Z>3</Z></R>"));
  // After X (index 1) the next known path equals Y, but Y's index is that of its first copy.
  Tree.InitKnownPaths({"R/Y", "R/X", "R/Y", "R/Z"});
  TStringList sl;
  EXPECT_TRUE(Tree.SaveToKnownPathIdxValueList(sl, false, true));
  EXPECT_EQ(sl, (TStringList{"1=1", "0=2", "3=3"}));
  // Paths added while saving elsewhere are found in order as well.
  Tree.InitKnownPaths({});
  std::string sPath, sValue;
  int nIdx = 0;
  // The fourth text repeats R/X, so it is found at 0 instead of being added again.
  for (const char* p : {"R/X=1", "R/Y=2", "R/Z=3", "R/X=1"}) Tree.DecodeAnyPath(p, npaAutoAdd, sPath, sValue, nIdx);
  EXPECT_EQ(nIdx, 0);
  EXPECT_TRUE(Tree.SaveToKnownPathIdxValueList(sl, false, true));
  EXPECT_EQ(sl, (TStringList{"0=1", "1=2", "2=3"}));
}

TEST_F(TZqTreeTest, ReloadsReplaceTheNodes) {
  TZqTree Tree;
  const std::string sXml = "<R><Cs><C><B>1</B></C><C><B>2</B></C></Cs><D>x</D></R>";
  const TStringList Expected = {"R/Cs/C/B=1", "R/Cs/C#1/B=2", "R/D=x"};
  // The rounds cover both ways to replace nodes: loading over a filled tree, and loading after the
  // Clear at the end of the second round.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Load(Tree, sXml));
    EXPECT_EQ(List(Tree.Root(), XPO_FULL, tloSkipEmptyValues), Expected);
    // Nodes made by callers live among the loaded ones and go with them.
    TZqNode* D = Tree.Root()->ChildByName("D", 0);
    D->AddChild(std::make_unique<TZqNode>(&Tree, D, "E", std::string(40, 'e')));
    D->AddChild(TZqNode::CreateFromXml(&Tree, D, TZqXmlNode()));
    if (i == 1) Tree.Clear();
  }
  // A wide array grows its child list past the block store's largest block.
  std::string sWide = "<R>";
  for (int i = 0; i < 2000; ++i) sWide += "<A>" + std::to_string(i) + "</A>";
  ASSERT_TRUE(Load(Tree, sWide + "</R>"));
  EXPECT_EQ(TZqNode::ChildCount(Tree.Root()), 2000);
  EXPECT_EQ(TZqNode::XPath(TZqNode::ChildByIdx(Tree.Root(), 1999), XPO_FULL), "R/A#1999=1999");
  ASSERT_TRUE(Load(Tree, sXml));
  EXPECT_EQ(List(Tree.Root(), XPO_FULL, tloSkipEmptyValues), Expected);
}

TEST_F(TZqTreeTest, PathHelpers) {
  TZqTree Tree;
  int nIdx = 5;
  std::string sValue, sName, sRest;
  // The text splits at the first "=". The value may be empty, but at least one character must
  // precede the mark and that part must be an integer.
  Tree.DecodePathIdxValueStr("12=", nIdx, sValue);
  EXPECT_EQ(nIdx, 12);
  EXPECT_EQ(sValue, "");
  Tree.DecodePathIdxValueStr("7=a=b", nIdx, sValue);
  EXPECT_EQ(sValue, "a=b");
  EXPECT_EQ(ErrorOf([&] { Tree.DecodePathIdxValueStr("=5", nIdx, sValue); }),
            "DecodePathIdxValueStr called without XpValueMark at pos 2+");
  EXPECT_EQ(ErrorOf([&] { Tree.DecodePathIdxValueStr("x=5", nIdx, sValue); }), "'x' is not a valid integer value");

  // Only the first step is taken off: name Client, index 2, and "Bsn/X" as the rest for the next
  // call. An empty path answers false and sets the index to -1.
  EXPECT_TRUE(Tree.ExtractPathParts("Client#2/Bsn/X", sName, sRest, nIdx));
  EXPECT_EQ(sName, "Client");
  EXPECT_EQ(sRest, "Bsn/X");
  EXPECT_EQ(nIdx, 2);
  EXPECT_FALSE(Tree.ExtractPathParts("", sName, sRest, nIdx));
  EXPECT_EQ(nIdx, -1);
  EXPECT_EQ(ErrorOf([&] { Tree.ExtractPathParts("Client#x", sName, sRest, nIdx); }), "'x' is not a valid integer value");

  // The three modes differ only for a path that is not known: answer -1, add it, or raise.
  // Matching is by case, so "a" is not "A".
  EXPECT_EQ(Tree.KnownPathFindOrAddIdx("A", npaReturnNotFound), -1);
  EXPECT_EQ(Tree.KnownPathFindOrAddIdx("A", npaAutoAdd), 0);
  EXPECT_EQ(Tree.KnownPathFindOrAddIdx("A", npaException), 0);
  EXPECT_EQ(ErrorOf([&] { Tree.KnownPathFindOrAddIdx("a", npaException); }), "Tree path not found: a");

  TZqNode Node(&Tree, nullptr, "", "");
  // An empty rest puts the value on the node itself. Later calls must repeat the name R and may
  // pass a rest such as "A/B", which builds the children step by step.
  Node.InitializeFromPathValue("R", "", "v");
  EXPECT_EQ(ErrorOf([&] { Node.InitializeFromPathValue("Q", "", "v"); }),
            "InitializeFromPathValue called when Name already defined");
  EXPECT_EQ(ErrorOf([&] { Node.ChildByName("x", -1); }), "TZqNode.ChildByName Idx -1 not allowed");
  Node.InitializeFromPathValue("R", "A/B", "1");
  // ErrorOf returns its second argument when nothing is thrown, so this states that asking for a
  // missing child at index 0 raises no error.
  EXPECT_EQ(ErrorOf([&] { Node.ChildByName("C", 0); }, "(no error)"), "(no error)");
  Node.InitializeFromPathValue("R", "A#1/B", "2");
  // Index 1 is occupied by the second A, so asking for X there is refused rather than answered
  // with a node of another name.
  EXPECT_EQ(ErrorOf([&] { Node.ChildByName("X", 1); }), "TZqNode.ChildByName array child has incorrect name");
}

TEST_F(TZqTreeTest, ClassifiesByRoot) {
  // The rows show what the type depends on: "bericht" in lower case still counts, but a missing
  // BerichtSubversie or the code 302 gives vxtUnknown.
  struct TCase {
    const char* pXml;
    TVecozoXmlType Type;
  } aCases[] = {
      {"<bericht><Header><BerichtCode>414</BerichtCode><BerichtVersie>3</BerichtVersie>"
       "<BerichtSubversie>2</BerichtSubversie></Header></bericht>",
       vxtWMOBericht},
      {"<Bericht><Header><BerichtCode>414</BerichtCode><BerichtVersie>3</BerichtVersie></Header></Bericht>",
       vxtUnknown},
      {"<Bericht><Header><BerichtCode>302</BerichtCode><BerichtVersie>3</BerichtVersie>"
       "<BerichtSubversie>2</BerichtSubversie></Header></Bericht>",
       vxtUnknown},
      {"<meldingcollection><Melding><Code>1</Code></Melding></meldingcollection>", vxtFoutbericht},
      {"<MeldingCollection><Melding><code>1</code></Melding></MeldingCollection>", vxtUnknown},
      {"<Anders/>", vxtUnknown},
  };
  for (const auto& c : aCases) {
    TZqTree Tree;
    // An unknown type is no load failure: each message must load, and only the type tells them
    // apart.
    ASSERT_TRUE(Load(Tree, c.pXml));
    EXPECT_EQ(Tree.VecozoXmlType(), c.Type) << c.pXml;
  }
}
