/*
 * Stores small XML messages in the database and checks how they come back as a grid with the
 * element name in column 0 and its value in column 1. A document goes through a file and the
 * reader into the database under a new message, and LoadMsgXmlGridFromDB then builds one row per
 * element, indented four spaces per level, with known codes followed by their text in brackets.
 * The tests address cells as (column, row), so their fixed row numbers depend on the order of
 * elements in the stored document. They also cover unknown codes, a message without XML, a missing
 * path row and the width toggle of the value column.
 */
#include <gtest/gtest.h>

#include "care/MsgHistory.h"
#include "care/MsgHistoryXml.h"
#include "components/VecozoLists.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "components/ZqVecozoXmlParser.h"
#include "support/MsgHistoryFixture.h"
#include "support/TestSupport.h"

namespace {

class MsgHistoryXmlTest : public TMsgHistoryFixture {
 protected:
  void SetUp() override {
    TMsgHistoryFixture::SetUp();
    SeedProductCodes();
  }
  // Stores a received document under a new message, as the Inbox import does.
  int32_t Store(const std::string& sXml) {
    // The message row gets type 301 whatever the document says, so a difference between two
    // documents with the same body comes from the BerichtCode inside them.
    const int32_t nMsg = AddMsg({.nType = 301});
    // The message number in the name keeps several documents stored by one test apart.
    const std::string sFile = (m_TempDir.Path() / ("in" + std::to_string(nMsg) + ".xml")).string();
    WriteTextFile(sFile, sXml);
    TZqVecozoReader rd;
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed read the
    // helper still goes on to store.
    EXPECT_TRUE(rd.LoadFromFile(sFile));
    m_Dm->StoreReceivedXmlInDB(nMsg, rd);
    return nMsg;
  }
  TZqGridData Load(int32_t nMsg) {
    TZqGridData G("GrdMsDetails");
    for (const TMsGridColumnDef& C : MsDetailsColumns) G.AddColumn(C.sName, C.dWidth, C.nTag);
    LoadMsgXmlGridFromDB(*m_Dm, nMsg, G);
    return G;
  }
  // The fixed head takes rows 0 to 6: Bericht, Header, BerichtCode, BerichtVersie,
  // BerichtSubversie, Afzender, Ontvanger. The first element of sBody is therefore row 7 and its
  // first child row 8, which the row numbers in the tests rely on.
  static std::string Doc(const std::string& sCode, const std::string& sBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Bericht><Header><BerichtCode>" + sCode +
           "</BerichtCode><BerichtVersie>3</BerichtVersie><BerichtSubversie>2</BerichtSubversie>"
           "<Afzender>12345678</Afzender><Ontvanger>0363</Ontvanger></Header>" +
           sBody + "</Bericht>";
  }
};

TEST_F(MsgHistoryXmlTest, ReceivedAllocationShowsIndentedElementsWithTheirCodeTexts) {
  const int32_t nMsg = Store(ReadTextFile(TestDataDir() / "exchange" / "import" / "wmo301_two_products.xml"));
  const TZqGridData G = Load(nMsg);
  ASSERT_GT(G.RowCount(), 10);
  EXPECT_EQ(G.Cell(0, 0), "Bericht");
  EXPECT_EQ(G.Cell(1, 0), "");
  EXPECT_EQ(G.Cell(0, 1), "    Header");
  EXPECT_EQ(G.Cell(0, 2), "        BerichtCode");
  EXPECT_EQ(G.Cell(1, 2), "414  (WMO 301)");
  EXPECT_EQ(G.Cell(1, 5), "0363  (Gemeente Amsterdam)");
  EXPECT_EQ(G.Cell(1, 6), "12345678  (AGB Zorgaanbieder)");
  // Matches the whole cell, indentation included, so the same element name at another depth is not
  // found. Gives -1 when there is no such row from nFrom on.
  auto Find = [&](const std::string& sCode, int nFrom = 0) {
    for (int r = nFrom; r < G.RowCount(); ++r)
      if (G.Cell(0, r) == sCode) return r;
    return -1;
  };
  const int nProd = Find(std::string(16, ' ') + "Product");
  ASSERT_GE(nProd, 0);
  EXPECT_EQ(G.Cell(1, nProd + 1), "02  (" + VecozoIntToText(vlALL_ProdCat, 2, true) + ")");
  EXPECT_EQ(G.Cell(1, nProd + 2), "02A01  (" + ProdCodeNaam("02A01", true, "?") + ")");
  // Repeated elements: the name once per occurrence, without index.
  EXPECT_GT(Find(std::string(12, ' ') + "ToegewezenProduct", nProd), nProd);
  EXPECT_EQ(G.Cell(1, Find(std::string(8, ' ') + "Geslacht")), "2  (Vrouw)");
  EXPECT_EQ(G.Cell(1, Find(std::string(12, ' ') + "NaamGebruik")), "1  (Eigen achternaam)");
}

TEST_F(MsgHistoryXmlTest, DisplayRules) {
  // An unknown code does not read the same everywhere: Geslacht 7 gives empty brackets, a
  // municipality or product gives ONBEKEND and a RetourCode gives its own notice. nRow is 7 for an
  // element directly under Bericht and 8 for its first child.
  const struct {
    std::string sCode, sBody;
    int nRow;
    std::string sValue;
  } Cases[] = {
      {"414", "<Client><Geslacht>1</Geslacht></Client>", 8, "1  (Man)"},
      {"414", "<Client><Geslacht>0</Geslacht></Client>", 8, "0  (Onbekend)"},
      {"414", "<Client><Geslacht>7</Geslacht></Client>", 8, "7  ()"},
      {"414", "<Client><Gemeente>9998</Gemeente></Client>", 8, "9998  (Gemeente ONBEKEND)"},
      {"414", "<RetourCode>0001</RetourCode>", 7, "0001  (0001 Bericht afgekeurd om technische redenen.)"},
      {"414", "<RetourCode>7777</RetourCode>", 7, "7777  (Onbekende code!)"},
      // The empty Code keeps its own row, before the category.
      {"414", "<Product><Code></Code><Categorie>77</Categorie></Product>", 9, "77  (ONBEKEND)"},
      {"414", "<Product><Code>99Z99</Code></Product>", 8, "99Z99  (ONBEKEND)"},
      // The same end reason reads from the list of the message's own standard.
      {"414", "<RedenBeeindiging>31</RedenBeeindiging>", 7, "31  (Verhuizing naar andere gemeente)"},
      {"436", "<RedenBeeindiging>31</RedenBeeindiging>", 7, "31  (Levering volgens plan beëindigd)"},
      {"414", "<Omvang><Eenheid>04</Eenheid></Omvang>", 8, "04  (" + VecozoIntToText(vlWJ756_Eh_Full, 4, false) + ")"},
      // Only under its own parent: a Soort elsewhere keeps its plain value.
      {"414", "<Iets><Soort>01</Soort></Iets>", 8, "01"},
      {"414", "<Iets><Eenheid>04</Eenheid></Iets>", 8, "04"},
      {"414", "<Header2><Afzender>9998</Afzender></Header2>", 8, "9998  (Gemeente ONBEKEND)"},
  };
  for (const auto& C : Cases) {
    const TZqGridData G = Load(Store(Doc(C.sCode, C.sBody)));
    ASSERT_GT(G.RowCount(), C.nRow) << C.sBody;
    EXPECT_EQ(G.Cell(1, C.nRow), C.sValue) << C.sBody;
  }
}

TEST_F(MsgHistoryXmlTest, UnknownCodeOfAListWithoutDefaultStopsTheListing) {
  const int32_t nMsg = Store(Doc("414", "<Client><NaamGebruik>9</NaamGebruik><Bsn>1</Bsn></Client>"));
  // The grid is built here and not through Load, because the exception would take Load's grid with
  // it and the partly filled rows are what is checked.
  TZqGridData G("GrdMsDetails");
  for (const TMsGridColumnDef& C : MsDetailsColumns) G.AddColumn(C.sName, C.dWidth, C.nTag);
  EXPECT_THROW(LoadMsgXmlGridFromDB(*m_Dm, nMsg, G), std::exception);
  ASSERT_EQ(G.RowCount(), 10);
  // Row 9 comes after the failing row 8 and still has its name, so the names are in place for all
  // ten rows before the values stop.
  EXPECT_EQ(G.Cell(0, 9), "        Bsn");
  EXPECT_EQ(G.Cell(1, 2), "414  (WMO 301)") << "the values before the failing one are shown";
  EXPECT_EQ(G.Cell(1, 8), "");
}

TEST_F(MsgHistoryXmlTest, NoStoredXmlGivesNoRowsAndDamagedPathsRaise) {
  const int32_t nMsg = Store(Doc("414", ""));
  TZqGridData G = Load(nMsg);
  const int nRows = G.RowCount();
  EXPECT_GT(nRows, 0);
  // The grid still holds the rows of the previous message, so a count of 0 also shows that they
  // are cleared.
  LoadMsgXmlGridFromDB(*m_Dm, AddMsg({.nType = 315}), G);
  EXPECT_EQ(G.RowCount(), 0);
  // A gap in the path indexes refuses only a message that uses a missing path; the others
  // keep the names of their paths, also those after the gap.
  const int32_t nBsn = Store(Doc("414", "<Client><Bsn>1</Bsn></Client>"));
  const int32_t nAfter = Store(Doc("414", "<Client><Geslacht>2</Geslacht></Client>"));
  const int32_t nBsnIdx = m_Dm->DbGetInt("SELECT FIDX FROM XML_PATHS WHERE FPATH = 'Bericht/Client/Bsn'");
  // The gap must lie between existing indexes. Were Bsn the highest one, deleting it would leave
  // no path after the gap to check.
  ASSERT_LT(nBsnIdx, m_Dm->DbGetInt("SELECT MAX(FIDX) FROM XML_PATHS"));
  m_Dm->DbExecSQL("PRAGMA foreign_keys = OFF");
  m_Dm->DbExecSQL(FormatUS("DELETE FROM XML_PATHS WHERE FIDX = %d", nBsnIdx));
  m_Dm->DbExecSQL("PRAGMA foreign_keys = ON");
  EXPECT_EQ(ErrorOf([&] { Load(nBsn); }), FormatUS("Tree path not found: %d", nBsnIdx));
  EXPECT_EQ(Load(nMsg).RowCount(), nRows);
  const TZqGridData After = Load(nAfter);
  ASSERT_GT(After.RowCount(), 0);
  EXPECT_EQ(After.Cell(0, After.RowCount() - 1), "        Geslacht");
  EXPECT_EQ(After.Cell(1, After.RowCount() - 1), "2  (Vrouw)");
  TZqGridData One("One");
  One.AddColumn("A");
  // A grid with a single column has no place for the values and is refused.
  EXPECT_THROW(LoadMsgXmlGridFromDB(*m_Dm, 1, One), std::exception);
}

TEST_F(MsgHistoryXmlTest, DoubleClickTogglesAWideValueColumn) {
  TZqGridData G("GrdMsDetails");
  for (const TMsGridColumnDef& C : MsDetailsColumns) G.AddColumn(C.sName, C.dWidth, C.nTag);
  G.SetWidth(600);
  auto Fit = [&] {
    G.Column(0).dWidth = 260;
    G.Column(1).dWidth = 300;
  };
  Fit();
  ToggleMsgXmlValueWidth(G, Fit);
  EXPECT_EQ(G.Column(1).dWidth, 1300);
  ToggleMsgXmlValueWidth(G, Fit);
  // Fit alone would leave 300, so the 314 is the toggle's own result when it narrows a widened
  // column.
  EXPECT_EQ(G.Column(1).dWidth, 314);
}

}  // namespace
