#include "platform/workbook/ZqXlsLegacyReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/base/ZqError.h"
#include "support/TestSupport.h"
#include "support/WorkbookFixture.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& sName) { return (TestDataDir() / "workbooks" / sName).string(); }

// An office suite's .xls gives every cell as its .xlsx twin does: kind, value, whether it is
// a date or time, text; shared strings, dates, times and date-times among them.
TEST(ZqXlsLegacyReader, OfficeSuiteXlsReadsAsItsXlsxTwin) {
  for (const char* pName : {"MextraExport", "Export CS april"}) {
    SCOPED_TRACE(pName);
    const std::string sXls = Fixture(std::string(pName) + ".xls");
    ASSERT_TRUE(ZqIsLegacyXlsFile(sXls));
    EXPECT_FALSE(ZqIsLegacyXlsFile(Fixture(std::string(pName) + ".xlsx")));
    TZqXlsFile Xls, Xlsx;
    Xls.Open(sXls);
    Xlsx.Open(Fixture(std::string(pName) + ".xlsx"));
    ASSERT_EQ(Xls.RowCount(), Xlsx.RowCount());
    ASSERT_EQ(Xls.ColCount(), Xlsx.ColCount());
    EXPECT_EQ(Xls.SheetName(1), Xlsx.SheetName(1));
    for (int r = 1; r <= Xlsx.RowCount(); ++r)
      for (int c = 1; c <= Xlsx.ColCount(); ++c) {
        const TZqCellValue a = Xls.GetCellValue(r, c), b = Xlsx.GetCellValue(r, c);
        SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.bDateFormat, b.bDateFormat);
        EXPECT_NEAR(a.dNumber, b.dNumber, 0.5 / 86400);
        EXPECT_EQ(a.sText, b.sText);
      }
  }
  TZqXlsFile Xls;
  Xls.Open(Fixture("MextraExport.xls"));
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(2, 1).dNumber, 45301);  // 10-01-2024
  EXPECT_NEAR(Xls.GetCellValue(2, 3).dNumber, 0.03125, 1e-9);  // 0:45
  EXPECT_EQ(Xls.GetCellValue(4, 1).sText, "11-01-2024");
}

TEST(ZqXlsLegacyReader, WholeWorkbookIntoTheModel) {
  TZqWorkbook Book;
  ZqLoadXlsx(Fixture("Export CS april.xls"), Book);
  ASSERT_EQ(Book.SheetCount(), 1);
  const TZqSheet& S = Book.Sheet(1);
  EXPECT_EQ(S.Cell(1, 9)->sText, "Uren / aantal");
  EXPECT_DOUBLE_EQ(S.Cell(2, 9)->dNumber, 1.5);
  EXPECT_TRUE(Book.IsDateFormat(S.Cell(2, 1)->nFormat));
  EXPECT_FALSE(Book.IsDateFormat(S.Cell(2, 9)->nFormat));
}

// The sheet's DIMENSION record (BIFF8) declaring 65536 rows of 256 columns.
std::string DeclaringFullSheet(std::string sXls) {
  const size_t n = sXls.find(std::string("\x00\x02\x0e\x00", 4));
  EXPECT_NE(n, std::string::npos);
  sXls.replace(n + 8, 4, std::string("\x00\x00\x01\x00", 4));
  sXls.replace(n + 14, 2, std::string("\x00\x01", 2));
  return sXls;
}

// A damaged or oversized file fails with a message naming it; nothing is read.
TEST(ZqXlsLegacyReader, HostileFilesFailWithTheirName) {
  TTempDir Dir;
  const std::string sGood = ReadTextFile(Fixture("Export CS april.xls"));
  // Its workbook stream is too long for the mini stream that holds the small one's.
  const std::string sLong = ReadTextFile(Fixture("Export CS mei.xls"));
  constexpr size_t kMax = 128u << 20;
  struct TCase {
    const char* pWhat;
    std::string sContent;
    size_t nMaxSize, nMaxTotal;
    const char* pExpect;
  } Cases[] = {
      {"truncated", sGood.substr(0, sGood.size() / 2), kMax, kMax, "beschadigd"},
      {"header only", sGood.substr(0, 512), kMax, kMax, "kan niet gelezen worden"},
      {"signature and noise", sGood.substr(0, 8) + std::string(4096, '\x7f'), kMax, kMax, "kan niet gelezen worden"},
      {"larger than the limit", sGood, 4096, kMax, "te groot"},
      // FreeXL would set aside memory for every declared cell.
      {"a small file declaring a full sheet", DeclaringFullSheet(sGood), kMax, 64u << 20, "werkbladen zijn te groot"},
      {"a long file declaring a full sheet", DeclaringFullSheet(sLong), kMax, 64u << 20, "werkbladen zijn te groot"},
      {"more cells than the limit", sGood, kMax, 1000, "werkbladen zijn te groot"},
      {"a long file with more cells than the limit", sLong, kMax, 1000, "werkbladen zijn te groot"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.pWhat);
    const std::string sPath = (Dir.Path() / "Export CS.xls").string();
    WriteTextFile(sPath, C.sContent);
    TZqXlsLimits Limits;
    Limits.nMaxPartSize = C.nMaxSize;
    Limits.nMaxTotalSize = C.nMaxTotal;
    ExpectOpenFails(sPath, C.pExpect, Limits);
  }
}

TEST(ZqXlsLegacyReader, SheetsWithinTheLimitsOpen) {
  TZqXlsLimits Limits;
  Limits.nMaxTotalSize = 64u << 20;
  for (const char* pName : {"MextraExport.xls", "Export CS april.xls", "Export CS mei.xls"}) {
    TZqXlsFile Xls;
    EXPECT_NO_THROW(Xls.Open(Fixture(pName), Limits)) << pName;
    EXPECT_EQ(Xls.ColCount(), std::string(pName) == "MextraExport.xls" ? 6 : 36) << pName;
  }
  TZqXlsFile Xls;
  Xls.Open(Fixture("Export CS mei.xls"), Limits);
  EXPECT_EQ(Xls.RowCount(), 156);
  EXPECT_DOUBLE_EQ(Xls.GetCellValue(156, 1).dNumber, 45443);  // 31-05-2024
}

}  // namespace
