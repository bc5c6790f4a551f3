/*
 * Checks a store of key and value strings addressed by a master and a detail index, and the
 * replacement of its codes in a text. Each test builds its own printer, fills positions with
 * SetItem and then compares what TranslateCodes and the lookups return, so no state passes from
 * one test to the next. Keys match whatever their case. A position past the end reads as absent,
 * while a negative index throws.
 */
#include "database/ZqReportPrinter.h"

#include <gtest/gtest.h>

#include "platform/base/ZqError.h"

namespace {

TEST(ZqReportPrinter, TranslatesOnlyKeysOfThePosition) {
  TZqReportPrinter Rp({"<Lijst>", "<Details>"});
  Rp.SetItem("<Client.Naam>", "J. de Vries", 2, 0);
  Rp.SetItem("<Fact.Nr>", "2024.0001", 0, 0);
  EXPECT_EQ(Rp.TranslateCodes("<LIJST><client.naam>", 2, 0), "J. de Vries");
  EXPECT_EQ(Rp.TranslateCodes("<Fact.Nr> <Client.Naam>", 1, 0), "<Fact.Nr> <Client.Naam>");
  EXPECT_EQ(Rp.TranslateCodes("Nr <Fact.Nr>, <Details>nog eens <fact.nr>", 0, 0), "Nr 2024.0001, nog eens 2024.0001");
  // Without "<" nothing is touched, not even an ignore code written otherwise.
  EXPECT_EQ(Rp.TranslateCodes("Lijst>", 2, 0), "Lijst>");
  // A position that does not exist only loses the ignore codes.
  EXPECT_EQ(Rp.TranslateCodes("<Details><Fact.Nr>", 9, 9), "<Fact.Nr>");
}

TEST(ZqReportPrinter, LaterKeysReplaceInEarlierValues) {
  TZqReportPrinter Rp;
  Rp.SetItem("<A>", "x<B>", 0, 0);
  // The order of storing counts: the value of <A> brings <B> into the text, and <B>, stored later,
  // is still replaced there, so <A> becomes x<B> and then xy.
  Rp.SetItem("<B>", "y", 0, 0);
  EXPECT_EQ(Rp.TranslateCodes("<A>", 0, 0), "xy");
  // A value holding its own key is not replaced again.
  Rp.SetItem("<C>", "<C><C>", 0, 1);
  EXPECT_EQ(Rp.TranslateCodes("<C>", 0, 1), "<C><C>");
}

TEST(ZqReportPrinter, EmptyValuesRemoveOrBlank) {
  TZqReportPrinter Rp;
  Rp.SetItem("<Aantal>", "3", 0, 0);
  Rp.SetItem("<AANTAL>", "4", 0, 0);
  EXPECT_EQ(Rp.GetItemDef("<aantal>", 0, 0, "-"), "4");
  // An empty value for a key that exists removes it, so its code stays in the text. For a new key,
  // as <Leeg> below, the empty value is stored and blanks the code.
  Rp.SetItem("<Aantal>", "", 0, 0);
  EXPECT_FALSE(Rp.ItemExists("<Aantal>", 0, 0));
  EXPECT_EQ(Rp.TranslateCodes("n=<Aantal>", 0, 0), "n=<Aantal>");
  Rp.SetItem("<Leeg>", "", 0, 0);
  EXPECT_TRUE(Rp.ItemExists("<Leeg>", 0, 0));
  EXPECT_EQ(Rp.TranslateCodes("[<Leeg>]", 0, 0), "[]");
}

TEST(ZqReportPrinter, LookupsAndSizes) {
  TZqReportPrinter Rp;
  EXPECT_EQ(Rp.MasterMaxIdx(), -1);
  Rp.SetItem("<Fact.Nr>", "a=b", 3, 2);
  EXPECT_EQ(Rp.MasterMaxIdx(), 3);
  EXPECT_EQ(Rp.DetailMaxIdx(3), 2);
  // Master 1 lies below the highest index but has no details, so it gives the same -1 as master 4,
  // which is past the end.
  EXPECT_EQ(Rp.DetailMaxIdx(1), -1);
  EXPECT_EQ(Rp.DetailMaxIdx(4), -1);
  EXPECT_EQ(Rp.GetItemDef("<FACT.NR>", 3, 2, "-"), "a=b");  // split at the first "="
  EXPECT_EQ(Rp.GetItemDef("<Fact.Nr>", 3, 1, "-"), "-");
  EXPECT_EQ(Rp.GetItemDef("<Fact.Nr>", 5, 0, "-"), "-");
  const TZqReportPrinter::TKeyValues* pKv = nullptr;
  EXPECT_TRUE(Rp.GetKeyValues(pKv, 3, 2));
  ASSERT_NE(pKv, nullptr);
  EXPECT_EQ(*pKv, (TZqReportPrinter::TKeyValues{"<Fact.Nr>=a=b"}));
  EXPECT_TRUE(Rp.GetKeyValues(pKv, 3, 0));  // exists, empty
  EXPECT_TRUE(pKv->empty());
  EXPECT_FALSE(Rp.GetKeyValues(pKv, 3, 3));
  EXPECT_FALSE(Rp.GetKeyValues(pKv, 4, 0));
  EXPECT_THROW(Rp.SetItem("<X>", "1", -1, 0), EZqError);
  EXPECT_THROW(Rp.GetItemDef("<X>", 0, -1, ""), EZqError);
  Rp.Clear();
  EXPECT_EQ(Rp.MasterMaxIdx(), -1);
}

}  // namespace
