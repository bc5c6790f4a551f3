/*
 * Packs and unpacks zip archives in memory and checks names, order, sizes and damage.
 * ZqZipSingleEntry makes the ordinary archives, and RawZip uses libzip directly for entry names
 * that ZqZipSingleEntry refuses. Both feed ZqUnzipAll, which throws EZqError for input it does not
 * accept.
 */
#include "platform/zip/ZqZip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "platform/base/ZqError.h"

namespace {

// An archive with entries named as given (no name checks), as a sender could make it.
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& Entries) {
  zip_error_t Err;
  zip_error_init(&Err);
  zip_source_t* pBuf = zip_source_buffer_create(nullptr, 0, 0, &Err);
  zip_t* pZip = zip_open_from_source(pBuf, ZIP_TRUNCATE, &Err);
  // The archive takes over the source and zip_close drops that reference; this extra one keeps the
  // buffer alive for reading back.
  zip_source_keep(pBuf);
  // The last 0 tells libzip not to free the data. It reads the strings at zip_close, so Entries
  // must live until then.
  for (const auto& [n, d] : Entries) zip_file_add(pZip, n.c_str(), zip_source_buffer(pZip, d.data(), d.size(), 0), 0);
  zip_close(pZip);
  std::string s;
  zip_source_open(pBuf);
  char b[4096];
  for (zip_int64_t n; (n = zip_source_read(pBuf, b, sizeof(b))) > 0;) s.append(b, static_cast<size_t>(n));
  zip_source_close(pBuf);
  zip_source_free(pBuf);
  return s;
}

}  // namespace

TEST(ZqZip, SingleEntryRoundTripIsDeflated) {
  std::string sData(20000, 'a');
  std::string sZip = ZqZipSingleEntry("2024-03-15 WMO305 M12.xml", sData);
  EXPECT_LT(sZip.size(), sData.size() / 10);  // deflate, not stored
  auto Entries = ZqUnzipAll(sZip);
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].sName, "2024-03-15 WMO305 M12.xml");
  EXPECT_EQ(Entries[0].sData, sData);
}

TEST(ZqZip, EntriesComeInArchiveOrder) {
  auto Entries = ZqUnzipAll(RawZip({{"b.xml", "B"}, {"a.xml", "A"}, {"c.xml", ""}}));
  ASSERT_EQ(Entries.size(), 3u);
  EXPECT_EQ(Entries[0].sName, "b.xml");
  EXPECT_EQ(Entries[1].sData, "A");
  EXPECT_EQ(Entries[2].sData, "");
}

TEST(ZqZip, EntryNamesWithPathPartsAreRefused) {
  for (const char* sName : {"../evil.xml", "sub/a.xml", "/etc/passwd", "a\\b.xml", "C:x.xml", "..", "dir/"}) {
    // One bad name refuses the whole archive, even with a good entry before it.
    EXPECT_THROW(ZqUnzipAll(RawZip({{"ok.xml", "x"}, {sName, "y"}})), EZqError) << sName;
    EXPECT_THROW(ZqZipSingleEntry(sName, "x"), EZqError) << sName;
  }
}

TEST(ZqZip, CorruptOrOversizedArchivesRaise) {
  EXPECT_THROW(ZqUnzipAll(""), EZqError);
  EXPECT_THROW(ZqUnzipAll("PK\x03\x04 not really a zip"), EZqError);
  std::string sZip = ZqZipSingleEntry("a.xml", std::string(5000, 'x'));
  // The end record of a zip takes 22 bytes, so cutting 30 removes it and part of the directory.
  std::string sCut = sZip.substr(0, sZip.size() - 30);
  EXPECT_THROW(ZqUnzipAll(sCut), EZqError);
  TZqZipLimits Small;
  // The limit applies to the unpacked size: 5000 bytes against 1000, though the archive itself is
  // far smaller.
  Small.nMaxEntrySize = 1000;
  EXPECT_THROW(ZqUnzipAll(sZip, Small), EZqError);
}
