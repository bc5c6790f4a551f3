#include "platform/workbook/ZqXmlSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TSplit {
  std::vector<std::string> Items, Siblings;
  std::string sRest;
};

TSplit Split(std::string_view sXml, size_t nChunk, int nDepth, std::string_view sContainer) {
  TSplit Out;
  TZqXmlSplitter::THooks Hooks;
  Hooks.OnItem = [&](std::string& s, size_t) { Out.Items.push_back(s); };
  Hooks.OnSibling = [&](std::string_view sName, std::string_view s) {
    Out.Siblings.push_back(std::string(sName) + "=" + std::string(s));
  };
  TZqXmlSplitter Splitter(nDepth, sContainer, Hooks);
  for (size_t i = 0; i < sXml.size(); i += nChunk) Splitter.Feed(sXml.substr(i, nChunk));
  Out.sRest = Splitter.Finish();
  return Out;
}

}  // namespace

// However the part is cut into chunks, the same children come out, with the elements beside
// the container before it; the rest keeps everything else, the container left empty. Markup
// inside comments, CDATA and quoted attribute values is no markup.
TEST(ZqXmlSplitter, ChildrenComeOutWhereverTheChunksEnd) {
  const std::string sXml =
      "<?xml version=\"1.0\"?>\n<w:ws a='>'><w:dim ref=\"A1:B2\"/><w:pr><x/></w:pr><!-- <w:data> --><w:data>\n"
      "<w:row r=\"1\"><c><![CDATA[</w:row>]]></c></w:row> <!-- <w:row/> --><w:row r=\"2\"/></w:data><w:tail/></w:ws>";
  for (size_t nChunk : {sXml.size(), size_t{1}, size_t{2}, size_t{7}}) {
    SCOPED_TRACE(nChunk);
    const TSplit s = Split(sXml, nChunk, 2, "data");
    EXPECT_EQ(s.Items, (std::vector<std::string>{"<w:row r=\"1\"><c><![CDATA[</w:row>]]></c></w:row>", "<w:row r=\"2\"/>"}));
    EXPECT_EQ(s.Siblings, (std::vector<std::string>{"dim=<w:dim ref=\"A1:B2\"/>", "pr=<w:pr><x/></w:pr>"}));
    EXPECT_EQ(s.sRest,
              "<?xml version=\"1.0\"?>\n<w:ws a='>'><w:dim ref=\"A1:B2\"/><w:pr><x/></w:pr><!-- <w:data> -->"
              "<w:data></w:data><w:tail/></w:ws>");
  }
  // The root itself as the container (the shared strings).
  EXPECT_EQ(Split("<sst><si><t>a</t></si><si/></sst>", 3, 1, "sst").Items, (std::vector<std::string>{"<si><t>a</t></si>", "<si/>"}));
}

TEST(ZqXmlSplitter, RefusesWhatCannotBeSplit) {
  const struct {
    const char* pXml;
    bool bDoctype;
  } Cases[] = {
      {"<!DOCTYPE w><w><d/></w>", true},
      {"<w><d><!DOCTYPE x></d></w>", true},
      {"<w><!ENTITY x 'y'><d/></w>", false},
      {"<w><d><r/></e></w>", false},
      {"</w>", false},
      {"<w/><v/>", false},
      {"<w><d><r a=\"1\"", false},
      {"<w><d><r>", false},
      {"<w>< d/></w>", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pXml);
    try {
      Split(C.pXml, 3, 2, "d");
      ADD_FAILURE() << "split";
    } catch (const EZqXmlSplit& e) {
      EXPECT_EQ(e.bDoctype, C.bDoctype);
    }
  }
}

// A piece is read as a whole document is read: references, CDATA, line ends and white space
// in attribute values; comments and processing instructions are skipped. The lists serve
// the next piece.
TEST(ZqXmlFragment, ReadsAPieceAsAWholeDocumentIsRead) {
  TZqXmlFragment F;
  size_t nError = 0;
  std::string s =
      "<x:c r=\"A&amp;1\" t='a\tb\r\nc'><!-- <v>0</v> --><?pi x?><x:v>1 &lt; 2 &#x20AC;&#65;&bogus;</x:v>"
      "<x:f><![CDATA[<&>]]>rest</x:f><e/></x:c>";
  ASSERT_TRUE(F.Parse(s, nError));
  const TZqXmlFragment::TElement c = F.Root();
  EXPECT_EQ(c.Name(), "x:c");
  EXPECT_EQ(c.LocalName(), "c");
  std::string_view v;
  ASSERT_TRUE(c.Attr("r", v));
  EXPECT_EQ(v, "A&1");
  ASSERT_TRUE(c.Attr("t", v));
  EXPECT_EQ(v, "a b c");
  EXPECT_FALSE(c.Attr("s", v));
  EXPECT_EQ(c.Child("v").Text(), "1 < 2 \u20acA&bogus;");
  EXPECT_EQ(c.Child("f").Text(), "<&>");
  EXPECT_TRUE(c.Child("e"));
  EXPECT_FALSE(c.Child("e").FirstChild());
  EXPECT_FALSE(c.Child("g"));
  std::string s2 = "<r>a\r\nb</r>";
  ASSERT_TRUE(F.Parse(s2, nError));
  EXPECT_EQ(F.Root().Name(), "r");
  EXPECT_EQ(F.Root().Text(), "a\nb");
  EXPECT_FALSE(F.Root().FirstChild());
}

TEST(ZqXmlFragment, RefusesMalformedPieces) {
  for (const char* p : {"<c><v>1</c></v>", "<c a=\"1\" b></c>", "<c a=\"<\"/>", "<c a=1/>", "<c/><d/>", "<c>",
                        "text<c/>", "<c><!DOCTYPE x></c>", "<c><![CDATA[x</c>", "<c><!-- x</c>", "<c/ >", ""}) {
    SCOPED_TRACE(p);
    std::string s = p;
    TZqXmlFragment F;
    size_t nError = 0;
    EXPECT_FALSE(F.Parse(s, nError));
    EXPECT_LE(nError, s.size());
  }
}
