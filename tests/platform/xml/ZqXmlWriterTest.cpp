/*
 * Builds documents node by node and compares the exact bytes they are saved as. Elements are added
 * by namespace URI, which is resolved to a prefix declared on the root, or by a ready-made
 * prefixed name. Layout, line breaks and the BOM come from WriterSettings when saving, so one tree
 * can be saved in several forms. Text is checked at the save, not when it is set.
 */
#include "platform/xml/ZqXmlWriter.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// Start document for the tests. Both namespaces are declared on the root, because AppendElementNs
// throws for a URI that has no prefix in scope.
struct TDoc {
  TZqXmlOutDocument Doc;
  TZqXmlOutNode* pRoot;
  TDoc() {
    pRoot = Doc.DocumentNode()->AppendElement("a:R");
    pRoot->SetAttribute("xmlns:a", "urn:a");
    pRoot->SetAttribute("xmlns:b", "urn:b");
    Doc.SetDeclarationAttr("version", "1.0");
    Doc.SetDeclarationAttr("encoding", "UTF-8");
  }
};

}  // namespace

TEST(ZqXmlWriter, LayoutEmptyTagsOneLineTextAndNoTrailingBreak) {
  TDoc d;
  TZqXmlOutNode* pH = d.pRoot->AppendElementNs("urn:a", "H");
  pH->AppendElementNs("urn:b", "X")->SetText("1");
  pH->AppendElementNs("urn:b", "Empty");
  // Text of spaces alone is dropped at the save, so this element comes out as an empty tag.
  d.pRoot->AppendElementNs("urn:a", "T")->SetText("   ");
  EXPECT_EQ(d.Doc.SaveToString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<a:R xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\r\n"
            "\t<a:H>\r\n\t\t<b:X>1</b:X>\r\n\t\t<b:Empty/>\r\n\t</a:H>\r\n"
            "\t<a:T/>\r\n"
            "</a:R>");
}

TEST(ZqXmlWriter, EscapesTextAndAttributes) {
  TDoc d;
  // A lone LF, a CRLF pair and a lone CR each become one CRLF. Quotes and tabs stay as they are in
  // text, but in an attribute the double quote and the tab are escaped.
  d.pRoot->AppendElementNs("urn:a", "T")->SetText("a<b & c>d \"q\" 'x'\tz\nline\r\nnext\rlast");
  d.pRoot->SetAttribute("k", "1\"2\t3<&>");
  const std::string s = d.Doc.SaveToString();
  EXPECT_NE(s.find("<a:T>a&lt;b &amp; c&gt;d \"q\" 'x'\tz\r\nline\r\nnext\r\nlast</a:T>"), std::string::npos);
  EXPECT_NE(s.find(" k=\"1&quot;2&#9;3&lt;&amp;&gt;\""), std::string::npos);
}

TEST(ZqXmlWriter, RefusesCharactersXmlDoesNotAllow) {
  // Two control characters, U+FFFE, U+FFFF, and a lead byte 0xC3 followed by a space instead of
  // its second byte. SetText stands outside the try, so the refusal has to come from the save.
  for (const std::string& sBad : {std::string("a\x01z"), std::string("x\x0B"), std::string("\xEF\xBF\xBE"),
                                 std::string("\xEF\xBF\xBF"), std::string("bad \xC3 utf8")}) {
    TDoc d;
    d.pRoot->AppendElementNs("urn:a", "T")->SetText(sBad);
    try {
      d.Doc.SaveToString();
      ADD_FAILURE() << "saved " << sBad;
    } catch (const EZqXmlWriterError& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + sBad + "\" is not a valid text.");
    }
  }
  TDoc d;
  d.pRoot->AppendElementNs("urn:a", "T")->SetText("Zoë € 𝄞");
  EXPECT_NE(d.Doc.SaveToString().find("Zoë € 𝄞"), std::string::npos);
}

TEST(ZqXmlWriter, NamespacesResolveByUriNotPrefix) {
  TDoc d;
  EXPECT_THROW(d.pRoot->AppendElementNs("urn:none", "X"), EZqXmlDocError);
  try {
    d.pRoot->LookupPrefix("urn:none");
  } catch (const EZqXmlDocError& e) {
    EXPECT_STREQ(e.what(), "Namespace with URI=\"urn:none\" was not found.");
  }
  TZqXmlOutNode* pX = d.pRoot->AppendElement("b:X");
  EXPECT_EQ(d.pRoot->FindChild("urn:b", "X"), pX);
  EXPECT_EQ(d.pRoot->FindChild("urn:a", "X"), nullptr);
  // A redeclared prefix changes what the element's name means.
  d.pRoot->SetAttribute("xmlns:b", "urn:a");
  // The node keeps its written name b:X and the prefix is looked up at each search, so the same
  // node is now found under urn:a while its path is unchanged.
  EXPECT_EQ(d.pRoot->FindChild("urn:a", "X"), pX);
  EXPECT_EQ(pX->Path(), "/a:R/b:X");
}

TEST(ZqXmlWriter, SaveToFileReplacesAndLeavesNothingOnFailure) {
  TTempDir Dir;
  TDoc d;
  const std::string sFile = Dir.Str() + "/out.xml";
  WriteTextFile(sFile, "old content that is longer than the new one ...............");
  d.Doc.SaveToFile(sFile);
  EXPECT_EQ(ReadTextFile(sFile), d.Doc.SaveToString());
  // This makes the second save fail while a good file is in place. The file must still hold the
  // first save, without the new element, and no temporary file may stay beside it.
  d.pRoot->AppendElementNs("urn:a", "T")->SetText("\x02");
  EXPECT_THROW(d.Doc.SaveToFile(sFile), EZqXmlWriterError);
  EXPECT_EQ(ReadTextFile(sFile), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a:R xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"/>");
  EXPECT_FALSE(std::filesystem::exists(sFile + ".tmp"));
  EXPECT_THROW(d.Doc.SaveToFile(Dir.Str() + "/missing/dir/x.xml"), EZqError);
}

TEST(ZqXmlWriter, WriterSettingsAndDocumentOperations) {
  TDoc d;
  TZqXmlOutNode* pB = d.pRoot->AppendElementNs("urn:a", "B");
  TZqXmlOutNode* pA = d.pRoot->InsertElementNsBefore("urn:a", "A", pB);
  pA->AppendText("x");
  pA->AppendCData("<y>");
  EXPECT_EQ(pA->Text(), "x<y>");
  EXPECT_EQ(d.pRoot->FirstChild(), pA);
  EXPECT_EQ(pB->PreviousSibling(), pA);
  d.Doc.WriterSettings().Indent = TZqXmlIndent::Flat;
  d.Doc.WriterSettings().LineBreak = TZqXmlLineBreak::LF;
  EXPECT_EQ(d.Doc.SaveToString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a:R xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\n"
            "<a:A>x<![CDATA[<y>]]></a:A>\n<a:B/>\n</a:R>");
  d.pRoot->RemoveChild(pA);
  // Without indentation no line breaks are written either, not even after the declaration,
  // although LF is still set.
  d.Doc.WriterSettings().Indent = TZqXmlIndent::None;
  d.Doc.WriterSettings().WriteBOM = true;
  EXPECT_EQ(d.Doc.SaveToString(),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:R xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><a:B/></a:R>");
}
