/*
 * Loads XML from strings and files, then queries and walks the result and checks how failures are
 * told. A refused string returns false and leaves its reason in LastError, while a file that
 * cannot be opened throws EZqError. After a good load the tests start at DocumentElement, for
 * child, XPath and text lookups or for ZqXmlWalk with a callback. Limits and prefix stripping
 * belong to a single load, not to the document.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/xml/ZqXmlDom.h"
#include "support/TestSupport.h"

TEST(ZqXmlDom, NodesTextAndXPath) {
  TZqXmlDocument Doc;
  ASSERT_TRUE(Doc.LoadFromString("<p:R xmlns:p=\"u\"><A>x<!--c--><![CDATA[<y>]]><B>z</B></A><A>2</A></p:R>"));
  TZqXmlNode R = Doc.DocumentElement();
  EXPECT_EQ(R.NodeName(), "p:R");
  EXPECT_EQ(R.LocalName(), "R");
  TZqXmlNode A = R.ChildElement("A");
  // Text is joined in document order: x, then the CDATA content, then z from inside B. The comment
  // adds nothing.
  EXPECT_EQ(A.TextContent(), "x<y>z");
  EXPECT_EQ(A.FirstChild().Kind(), TZqXmlNodeKind::Text);
  EXPECT_EQ(R.SelectNode("A[2]").TextContent(), "2");
  EXPECT_TRUE(R.SelectNode("C").IsNil());
  // A valid path without a match gives a nil node, but a path that cannot be parsed, the empty one
  // included, throws.
  EXPECT_THROW(R.SelectNode("A[["), EZqError);
  EXPECT_THROW(R.SelectNode(""), EZqError);
  EXPECT_TRUE(TZqXmlNode().ChildElement("A").IsNil());
  EXPECT_EQ(TZqXmlNode().TextContent(), "");
  // A failed load empties the document.
  EXPECT_FALSE(Doc.LoadFromString("<R>"));
  EXPECT_TRUE(Doc.DocumentElement().IsNil());
  EXPECT_FALSE(Doc.LastError().empty());
}

TEST(ZqXmlDom, LimitsAreSettings) {
  TZqXmlDocument Doc;
  TZqXmlLoadLimits Limits;
  Limits.nMaxDepth = 3;
  EXPECT_TRUE(Doc.LoadFromString("<a><b><c/></b></a>", Limits));
  EXPECT_FALSE(Doc.LoadFromString("<a><b><c><d/></c></b></a>", Limits));
  Limits.nMaxBytes = 10;
  // This is 17 bytes against a limit of 10. It has one level, so the depth limit still set above
  // cannot be the cause.
  EXPECT_FALSE(Doc.LoadFromString("<a>0123456789</a>", Limits));
  EXPECT_NE(Doc.LastError().find("te groot"), std::string::npos);
  EXPECT_THROW(Doc.LoadFromFile("/nonexistent/x.xml"), EZqError);
}

// The Inbox shows this reason below the file's name: Dutch, and without the path again.
TEST(ZqXmlDom, AFileThatCannotBeOpenedGivesADutchReasonWithoutItsPath) {
  TTempDir Dir;
  const std::string sLocked = Dir.Str() + "/locked.xml";
  std::ofstream(sLocked) << "<a/>";
  ::chmod(sLocked.c_str(), 0);
  struct {
    std::string sFile;
    const char* sReason;
  } Cases[] = {
      {Dir.Str() + "/missing.xml", "Het bestand kan niet geopend worden: het bestand bestaat niet (meer)."},
      {Dir.Str(), "Het bestand kan niet geopend worden: het is een map, geen bestand."},
      {sLocked, "Het bestand kan niet geopend worden: u heeft geen leesrechten op dit bestand."},
  };
  for (const auto& c : Cases) {
    if (c.sFile == sLocked && ::geteuid() == 0) continue;  // root reads it anyway
    TZqXmlDocument Doc;
    try {
      Doc.LoadFromFile(c.sFile);
      ADD_FAILURE() << c.sFile << " loaded";
    } catch (const EZqError& e) {
      EXPECT_STREQ(e.what(), c.sReason) << c.sFile;
    }
  }
}

// What the parser stops at is told in Dutch, with the byte it stopped at.
TEST(ZqXmlDom, AnInvalidDocumentGivesADutchReasonAndItsPosition) {
  // Positions count bytes from 0. In the unquoted attribute case 5 is the c, and in the mismatched
  // tags case 8 is the a of the end tag.
  struct {
    const char* sXml;
    const char* sReason;
  } Cases[] = {
      {"<Bericht><Header <x", "fout in een begintag bij positie 17"},
      {"<a b=c/>", "fout in een attribuut bij positie 5"},
      {"<a></a b>", "fout in een eindtag bij positie 7"},
      {"<a><b></a>", "begin- en eindtags passen niet bij elkaar bij positie 8"},
      {"<a><!-- x", "fout in een commentaar bij positie 8"},
      {"<a><![CDATA[x</a>", "fout in een CDATA-blok bij positie 12"},
      {"<?xml version", "fout in de XML-declaratie of een verwerkingsinstructie bij positie 12"},
      {"<a><!x></a>", "onbekend soort tag bij positie 5"},
  };
  for (const auto& c : Cases) {
    TZqXmlDocument Doc;
    EXPECT_FALSE(Doc.LoadFromString(c.sXml));
    EXPECT_EQ(Doc.LastError(), std::string("Het bestand bevat geen geldige XML (") + c.sReason + ").") << c.sXml;
  }
}

TEST(ZqXmlDom, WalkAndPrefixStripAtLoad) {
  TZqXmlDocument Doc;
  TZqXmlLoadLimits Limits;
  Limits.bStripNsPrefixes = true;
  ASSERT_TRUE(Doc.LoadFromString("<p:R xmlns:p=\"u\"><p:A>1<![CDATA[2]]><p:q:B/></p:A><C/></p:R>", Limits));
  std::vector<std::string> Seen;
  // Each entry reads depth:kind:name=value. Kind is 2 for an element, 3 for text and 4 for CDATA,
  // so renumbering the enum breaks the expected list.
  auto OnNode = [](void* p, const TZqXmlWalkItem& It) {
    auto& v = *static_cast<std::vector<std::string>*>(p);
    v.push_back(std::to_string(It.nDepth) + ":" + std::to_string(static_cast<int>(It.Kind)) + ":" +
                std::string(It.sName) + "=" + std::string(It.sValue));
    return v.size() < 5;
  };
  EXPECT_FALSE(ZqXmlWalk(Doc.DocumentElement(), OnNode, &Seen));
  // The start node is not reported and its children have depth 0. One prefix is stripped, so p:q:B
  // becomes q:B. C is the fifth entry, where the callback returns false, and the walk returns that
  // even with no node left.
  const std::vector<std::string> Expected = {"0:2:A=", "1:3:=1", "1:4:=2", "1:2:q:B=", "0:2:C="};
  EXPECT_EQ(Seen, Expected);
  EXPECT_EQ(Doc.DocumentElement().NodeName(), "R");
  EXPECT_TRUE(ZqXmlWalk(TZqXmlNode(), OnNode, &Seen));
  // Without the option the names stay.
  ASSERT_TRUE(Doc.LoadFromString("<p:R xmlns:p=\"u\"/>"));
  EXPECT_EQ(Doc.DocumentElement().NodeName(), "p:R");
}
