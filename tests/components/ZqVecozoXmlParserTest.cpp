/*
 * Loads Vecozo XML files through TZqVecozoReader and TZqTree and checks the type, code, release,
 * ids and content they report. A reader is loaded first and then questioned, or passed to a tree;
 * a tree can also load a file directly, and both ways must give the same nodes. Content that
 * cannot be used makes a load return false with a reason in LastError, while a missing file
 * throws. The last part writes malformed or oversized files to a temporary directory and expects
 * both classes to refuse them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqXmlUtils.h"
#include "components/ZqVecozoXmlParser.h"
#include "support/TestSupport.h"

namespace {

std::string DataFile(const std::string& sName) { return (TestDataDir() / "exchange" / sName).string(); }

struct TFileCase {
  const char* pFile;
  bool bParses;
  TVecozoXmlType Type;
  int nBerichtCode;  // 0: not read
  TJWMOBerichtVersie Versie;
  const char* pCID;
  const char* pTID;
};

}  // namespace

TEST(ZqVecozoReader, TableOfReceivedFiles) {
  const TFileCase aCases[] = {
      {"wmo301_CID-{abc}_TID-{def}.xml", true, vxtWMOBericht, 414, vxv32, "abc", "def"},
      {"jw325_repeated.xml", true, vxtJWBericht, 491, vxv31, "", ""},
      {"foutbericht.xml", true, vxtFoutbericht, 0, vxvUnknown, "", ""},
      {"envelope_CID={env1}.xml", true, vxtWMOBericht, 414, vxv32, "env1", ""},
      {"envelope_lenient.xml", true, vxtWMOBericht, 414, vxv32, "", ""},
      {"wmo301_v25_CID-{abc.xml", true, vxtWMOBericht, 414, vxvUnknown, "", ""},
      {"unparsable.xml", false, vxtUnknown, 0, vxvUnknown, "", ""},
  };
  TZqVecozoReader rd;  // one reader for all files, as the Inbox does
  EXPECT_FALSE(rd.HasRoot());
  // Because the reader is reused, the order of the rows matters: files without ids follow one that
  // has them, so ids left over from an earlier load would show. The row with "CID-{abc.xml" lacks
  // its closing brace and must give no id.
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pFile);
    EXPECT_EQ(rd.LoadFromFile(DataFile(c.pFile)), c.bParses);
    EXPECT_EQ(rd.HasRoot(), c.bParses);
    EXPECT_EQ(rd.LastError().empty(), c.bParses);
    EXPECT_EQ(rd.VecozoXmlType(), c.Type);
    if (c.nBerichtCode) {
      EXPECT_EQ(rd.WMOJW_BerichtCode(), c.nBerichtCode);
    }
    EXPECT_EQ(rd.WMOJW_BerichtVersie(), c.Versie);
    EXPECT_EQ(rd.ConversationIDDef(""), c.pCID);
    EXPECT_EQ(rd.TraceerIDDef(""), c.pTID);
    // Holds for the foutbericht too: its results are filled by FoutBericht_GetResults, not by the
    // load.
    EXPECT_TRUE(rd.Results().empty());
  }
}

TEST(ZqVecozoReader, PrefixedMessageReadsByPlainPaths) {
  TZqVecozoReader rd(DataFile("wmo301_CID-{abc}_TID-{def}.xml"));
  ASSERT_TRUE(rd.HasRoot());
  EXPECT_EQ(rd.Root().NodeName(), "Bericht");
  // The path starts below the root and leaves out namespace prefixes. The value comes back with
  // its entity decoded to a plain ampersand.
  EXPECT_EQ(GetXPathValue(rd.Root(), {"Client", "Naam", "Geslachtsnaam"}), "Jansen & Zn");
  EXPECT_EQ(GetXPathDateValDef(rd.Root(), {"Header", "BerichtIdentificatie", "Dagtekening"}, 0),
            EncodeDate(2024, 1, 31));
  rd.WMOJW_AssertBerichtVersieSupported();
  EXPECT_EQ(rd.ConversationIDDef("dflt"), "abc");

  TZqTree Tree;
  ASSERT_TRUE(Tree.LoadFromVecozoReader(rd));
  EXPECT_EQ(Tree.VecozoXmlType(), vxtWMOBericht);
  EXPECT_EQ(TZqNode::Value(Tree.Root()->ChildByName("Client", 0)->ChildByName("Bsn", 0)), "999990019");
}

TEST(ZqVecozoReader, TreeFromFileEqualsTreeFromReader) {
  // The file load builds while the reader checks; an envelope's tree is its message's.
  for (const char* pFile : {"envelope_CID={env1}.xml", "jw325_repeated.xml", "foutbericht.xml"}) {
    SCOPED_TRACE(pFile);
    TZqVecozoReader rd(DataFile(pFile));
    TZqTree FromReader, FromFile;
    ASSERT_TRUE(FromReader.LoadFromVecozoReader(rd));
    ASSERT_TRUE(FromFile.LoadFromVecozoXmlFile(DataFile(pFile)));
    TStringList slReader, slFile;
    // No option to skip empty values is passed here, so nodes without a value are compared as
    // well.
    const TXPathOptions O = xpoParents | xpoName | xpoArrayIdx | xpoValue;
    TZqNode::ListNodes(FromReader.Root(), slReader, O, 0, true);
    TZqNode::ListNodes(FromFile.Root(), slFile, O, 0, true);
    EXPECT_EQ(slFile, slReader);
    EXPECT_EQ(FromFile.VecozoXmlType(), FromReader.VecozoXmlType());
    EXPECT_NE(FromFile.Root()->Name(), "envelopHeenbericht-ggk_Di01");
  }
}

TEST(ZqVecozoReader, RepeatedElementsInTheTree) {
  TZqTree Tree;
  ASSERT_TRUE(Tree.LoadFromVecozoXmlFile(DataFile("jw325_repeated.xml")));
  TStringList sl;
  TZqNode::ListNodes(Tree.Root(), sl, xpoParents | xpoName | xpoArrayIdx | xpoValue, tloSkipEmptyValues, true);
  // Three values come first, then three clients with one Bsn and two Prestaties of two values
  // each: 3 + 3 * 5 = 18. The second Prestatie of the first client therefore starts at 3 + 1 + 2 =
  // 6. Indexes count from 0 and the first element shows none, so Client#2 is the third client.
  ASSERT_EQ(sl.size(), 3u + 3u * (1 + 2 * 2));
  EXPECT_EQ(sl[3], "Bericht/Clienten/Client/Bsn=999990000");
  EXPECT_EQ(sl[6], "Bericht/Clienten/Client/Prestaties/Prestatie#1/ProductReferentie=R0-1");
  EXPECT_EQ(sl.back(), "Bericht/Clienten/Client#2/Prestaties/Prestatie#1/RetourCode=0200");
}

TEST(ZqVecozoReader, ErrorCollectionResults) {
  TZqVecozoReader rd(DataFile("foutbericht.xml"));
  ASSERT_TRUE(rd.FoutBericht_GetResults());
  const TZqVecozoReader::TResults Expected = {{"V001", "Bestand niet verwerkt"}, {"V002", "Onbekende ontvanger"}};
  EXPECT_EQ(rd.Results(), Expected);
  // Loading the next file forgets the results and the ids.
  rd.LoadFromFile(DataFile("wmo301_CID-{abc}_TID-{def}.xml"));
  EXPECT_TRUE(rd.Results().empty());
  rd.LoadFromFile(DataFile("unparsable.xml"));
  // The file before this one had the id abc; a load that fails must clear it too.
  EXPECT_EQ(rd.ConversationIDDef(""), "");
  EXPECT_FALSE(rd.FoutBericht_GetResults());
}

TEST(ZqVecozoReader, RefusedReleaseAndFailures) {
  TZqVecozoReader rd(DataFile("wmo301_v25_CID-{abc.xml"));
  try {
    rd.WMOJW_AssertBerichtVersieSupported();
    FAIL();
  } catch (const EZqError& e) {
    EXPECT_EQ(std::string(e.what()), "Bericht versie v2.5 wordt NIET ondersteund!");
  }
  // An id missing from the file name gives the caller's default.
  EXPECT_EQ(rd.TraceerIDDef("t-dflt"), "t-dflt");
  // A file that is not there throws, unlike one with bad content, which returns false.
  EXPECT_THROW(rd.LoadFromFile(DataFile("does-not-exist.xml")), EZqError);
  // An empty name gives an empty reader without an exception; asking it for a code does throw.
  TZqVecozoReader Empty("");
  EXPECT_TRUE(Empty.IsEmpty());
  EXPECT_EQ(Empty.VecozoXmlType(), vxtUnknown);
  EXPECT_THROW(Empty.WMOJW_BerichtCode(), EZqError);
}

// ---- hostile input ------------------------------------------------------------------

namespace {

class THostileFiles : public TTvlTest {
 protected:
  std::string Write(const std::string& sName, const std::string& sContent) {
    auto Path = m_TempDir.Path() / sName;
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(Path, std::ios::binary) << sContent;
    return Path.string();
  }
  // Every hostile file must end in False with a reason, and the tree must stay empty.
  void ExpectRefused(const std::string& sFile, const std::string& sReasonPart) {
    SCOPED_TRACE(sFile);
    TZqVecozoReader rd;
    EXPECT_FALSE(rd.LoadFromFile(sFile));
    EXPECT_FALSE(rd.HasRoot());
    EXPECT_EQ(rd.VecozoXmlType(), vxtUnknown);
    EXPECT_NE(rd.LastError().find(sReasonPart), std::string::npos) << rd.LastError();
    TZqTree Tree;
    EXPECT_FALSE(Tree.LoadFromVecozoXmlFile(sFile));
    EXPECT_FALSE(Tree.HasRoot());
  }
};

}  // namespace

TEST_F(THostileFiles, EachEndsInAClearError) {
  // Each entity repeats the one before ten times, so &lol3; would grow to 1000 copies of "lol".
  // The refusal names the DTD itself, whatever it would expand to.
  const std::string sLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n]>\n<Bericht>&lol3;</Bericht>\n";
  ExpectRefused(Write("laughs.xml", sLaughs), "DTD");
  ExpectRefused(Write("external.xml", "<!DOCTYPE b [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><b>&x;</b>"), "DTD");
  ExpectRefused(Write("truncated.xml", "<Bericht><Header><BerichtCode>41"), "geen geldige XML");
  ExpectRefused(Write("empty.xml", ""), "is leeg (0 bytes)");
  ExpectRefused(Write("two.xml", "<Bericht><A>1</A></Bericht><Bericht><A>2</A></Bericht>"), "meer dan één hoofdelement");
  std::string sBinary;
  // 7919 is odd, so each run of 256 steps gives every byte value once, and the file holds each
  // value 16 times.
  for (int i = 0; i < 4096; ++i) sBinary += static_cast<char>((i * 7919) % 256);
  ExpectRefused(Write("binary.xml", sBinary), "geen geldige XML");
  // In UTF-8 the byte E9 opens a sequence of three, so the "<" after it makes the text invalid.
  ExpectRefused(Write("latin.xml", "<Bericht><Naam>Andr\xE9</Naam></Bericht>"), "UTF-8");
  // All 100000 elements are closed properly, so the depth alone is the reason for the refusal.
  std::string sDeep;
  for (int i = 0; i < 100000; ++i) sDeep += "<a>";
  for (int i = 0; i < 100000; ++i) sDeep += "</a>";
  ExpectRefused(Write("deep.xml", sDeep), "te diep genest");
  // An envelope whose content is not a message.
  ExpectRefused(Write("badenvelope.xml",
                      "<envelopHeenbericht-ggk_Di01><parameters><bericht><xmlBestand>!!!!</xmlBestand></bericht>"
                      "</parameters></envelopHeenbericht-ggk_Di01>"),
                "envelop");

  // Too large: the limit is a setting.
  std::string sBig = "<Bericht>" + std::string(2 * 1024 * 1024, 'x') + "</Bericht>";
  std::string sBigFile = Write("big.xml", sBig);
  TZqVecozoReader::SetMaxFileSize(1024 * 1024);
  ExpectRefused(sBigFile, "te groot");
  // The limit is static and applies to every reader, so it must be raised again here or later
  // loads would keep the limit of 1 MB. The same file of just over 2 MB now loads, though its type
  // stays unknown.
  TZqVecozoReader::SetMaxFileSize(50u * 1024u * 1024u);
  TZqVecozoReader rd;
  EXPECT_TRUE(rd.LoadFromFile(sBigFile));
  EXPECT_EQ(rd.VecozoXmlType(), vxtUnknown);

  // A declared Latin-1 file is converted, not refused.
  TZqVecozoReader rdLatin;
  EXPECT_TRUE(rdLatin.LoadFromFile(
      Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Bericht><Naam>Andr\xE9</Naam></Bericht>")));
  // The single byte E9 has become the UTF-8 pair C3 A9, thanks to the declared encoding; the same
  // byte without a declaration was refused above.
  EXPECT_EQ(GetXPathValue(rdLatin.Root(), {"Naam"}), "Andr\xC3\xA9");
}
