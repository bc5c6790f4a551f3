#include <gtest/gtest.h>

#include "components/ZqError.h"
#include "platform/xml/ZqXmlDom.h"

TEST(ZqXmlDom, NodesTextAndXPath) {
  TZqXmlDocument Doc;
  ASSERT_TRUE(Doc.LoadFromString("<p:R xmlns:p=\"u\"><A>x<!--c--><![CDATA[<y>]]><B>z</B></A><A>2</A></p:R>"));
  TZqXmlNode R = Doc.DocumentElement();
  EXPECT_EQ(R.NodeName(), "p:R");
  EXPECT_EQ(R.LocalName(), "R");
  TZqXmlNode A = R.ChildElement("A");
  EXPECT_EQ(A.TextContent(), "x<y>z");
  EXPECT_EQ(A.FirstChild().Kind(), TZqXmlNodeKind::Text);
  EXPECT_EQ(R.SelectNode("A[2]").TextContent(), "2");
  EXPECT_TRUE(R.SelectNode("C").IsNil());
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
  EXPECT_FALSE(Doc.LoadFromString("<a>0123456789</a>", Limits));
  EXPECT_NE(Doc.LastError().find("te groot"), std::string::npos);
  EXPECT_THROW(Doc.LoadFromFile("/nonexistent/x.xml"), EZqError);
}
