/*
 * Packs one entry into a zip archive in memory and unpacks whole archives from memory, using
 * libzip. Packing lets libzip write into a growable buffer source and, once the archive is closed,
 * reads that source back into a string. Unpacking checks the entry count, and then for each entry
 * the name and declared size before inflating it piece by piece against the limits. Both
 * directions use the same name rule and report failure by exception, so a caller gets a complete
 * result or none.
 */
#include "platform/zip/ZqZip.h"

#include <zip.h>

#include <memory>

#include "platform/base/ZqError.h"
#include <fmt/printf.h>

namespace {

// Returns a copy, because the message belongs to the error object and is gone after
// zip_error_fini.
std::string ZipErrorText(zip_error_t* pErr) {
  const char* s = zip_error_strerror(pErr);
  return s ? s : "?";
}

struct TSourceFree {
  void operator()(zip_source_t* p) const { zip_source_free(p); }
};
// Frees the archive without writing changes, which suits both a failed packing and an archive
// opened for reading.
struct TArchiveDiscard {
  void operator()(zip_t* p) const { zip_discard(p); }
};
struct TFileClose {
  void operator()(zip_file_t* p) const { zip_fclose(p); }
};

}  // namespace

bool ZqIsPlainEntryName(std::string_view sName) {
  if (sName.empty() || sName == "." || sName == "..") return false;
  for (char c : sName) {
    // Both slashes are refused on all platforms, and the colon covers drive forms such as "C:x".
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  // Stricter than a path check needs: "a..b" is refused as well, while "a.b" passes.
  return sName.find("..") == std::string_view::npos;
}

std::string ZqZipSingleEntry(const std::string& sEntryName, std::string_view sData) {
  if (!ZqIsPlainEntryName(sEntryName)) throw EZqError(fmt::sprintf("Ongeldige naam voor zip-bestand: '%s'", sEntryName));
  zip_error_t Err;
  zip_error_init(&Err);
  // The buffer source is kept (keep-ref) so its bytes can be read back after closing.
  std::unique_ptr<zip_source_t, TSourceFree> Buf(zip_source_buffer_create(nullptr, 0, 0, &Err));
  if (!Buf) throw EZqError("zip: " + ZipErrorText(&Err));
  // On success the archive takes over one reference to the source; on failure it remains with the
  // caller, and Buf frees it.
  zip_t* pZip = zip_open_from_source(Buf.get(), ZIP_TRUNCATE, &Err);
  if (!pZip) {
    std::string s = ZipErrorText(&Err);
    zip_error_fini(&Err);
    throw EZqError("zip: " + s);
  }
  // Adds a second reference. zip_close releases the archive's own one, and without this Buf would
  // be left with a freed source to read from.
  zip_source_keep(Buf.get());
  std::unique_ptr<zip_t, TArchiveDiscard> Zip(pZip);
  // The last argument 0 leaves the bytes with the caller. libzip does not copy them and reads them
  // in zip_close, so sData must stay unchanged until then.
  zip_source_t* pData = zip_source_buffer(pZip, sData.data(), sData.size(), 0);
  if (!pData) throw EZqError(std::string("zip: ") + zip_strerror(pZip));
  zip_int64_t nIdx = zip_file_add(pZip, sEntryName.c_str(), pData, ZIP_FL_ENC_UTF_8);
  if (nIdx < 0) {
    // zip_file_add takes ownership of pData only when it succeeds.
    zip_source_free(pData);
    throw EZqError(std::string("zip: ") + zip_strerror(pZip));
  }
  if (zip_set_file_compression(pZip, static_cast<zip_uint64_t>(nIdx), ZIP_CM_DEFLATE, 0) != 0)
    throw EZqError(std::string("zip: ") + zip_strerror(pZip));
  // The compressing and writing happen here. If it fails the archive still exists and Zip discards
  // it; after success the handle is freed, so Zip must let go of it.
  if (zip_close(pZip) != 0) throw EZqError(std::string("zip: ") + zip_strerror(pZip));
  (void)Zip.release();  // closed

  std::string sOut;
  if (zip_source_open(Buf.get()) != 0) throw EZqError("zip: reading archive back failed");
  char Chunk[16384];
  for (;;) {
    // An archive of 40000 bytes arrives as 16384, 16384 and 7232 bytes, followed by a 0 that ends
    // the loop.
    zip_int64_t n = zip_source_read(Buf.get(), Chunk, sizeof(Chunk));
    if (n < 0) {
      zip_source_close(Buf.get());
      throw EZqError("zip: reading archive back failed");
    }
    if (n == 0) break;
    sOut.append(Chunk, static_cast<size_t>(n));
  }
  zip_source_close(Buf.get());
  zip_error_fini(&Err);
  return sOut;
}

std::vector<TZqZipEntry> ZqUnzipAll(std::string_view sArchive, const TZqZipLimits& Limits) {
  // libzip opens no bytes at all as an empty archive; for a payload that is a failure.
  if (sArchive.empty()) throw EZqError("Ongeldig zip-bestand: leeg");
  zip_error_t Err;
  zip_error_init(&Err);
  // The source refers to the caller's bytes without copying; they need to last until this function
  // returns, as the entries get their own copies.
  zip_source_t* pSrc = zip_source_buffer_create(sArchive.data(), sArchive.size(), 0, &Err);
  if (!pSrc) throw EZqError("Ongeldig zip-bestand: " + ZipErrorText(&Err));
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks and refuse the archive when they
  // fail.
  zip_t* pZip = zip_open_from_source(pSrc, ZIP_RDONLY | ZIP_CHECKCONS, &Err);
  if (!pZip) {
    std::string s = ZipErrorText(&Err);
    // After a failed open the source is still ours; after a successful one it goes with the
    // archive when Zip discards it.
    zip_source_free(pSrc);
    zip_error_fini(&Err);
    throw EZqError("Ongeldig zip-bestand: " + s);
  }
  zip_error_fini(&Err);
  std::unique_ptr<zip_t, TArchiveDiscard> Zip(pZip);

  zip_int64_t nCount = zip_get_num_entries(pZip, 0);
  // The negative case is tested first, as the cast would turn it into a huge count.
  if (nCount < 0 || static_cast<size_t>(nCount) > Limits.nMaxEntries)
    throw EZqError(fmt::sprintf("Ongeldig zip-bestand: %d bestanden", static_cast<int64_t>(nCount)));
  std::vector<TZqZipEntry> Entries;
  size_t nTotal = 0;
  for (zip_int64_t i = 0; i < nCount; ++i) {
    zip_stat_t St;
    zip_stat_init(&St);
    if (zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &St) != 0 || !(St.valid & ZIP_STAT_NAME))
      throw EZqError(std::string("Ongeldig zip-bestand: ") + zip_strerror(pZip));
    std::string sName = St.name;
    // One bad name fails the whole archive, and entries already unpacked are dropped. A directory
    // entry such as "dir/" is refused here too, by its slash.
    if (!ZqIsPlainEntryName(sName)) throw EZqError(fmt::sprintf("Zip-bestand bevat een ongeldige naam: '%s'", sName));
    // Turns down an entry that declares itself too large before any of it is inflated; an entry
    // without a declared size goes on to the check in the loop.
    if ((St.valid & ZIP_STAT_SIZE) && St.size > Limits.nMaxEntrySize)
      throw EZqError(fmt::sprintf("Zip-bestand '%s' is te groot", sName));
    // Declared after Zip, so it is closed before the archive is discarded, also when an exception
    // is thrown.
    std::unique_ptr<zip_file_t, TFileClose> File(zip_fopen_index(pZip, static_cast<zip_uint64_t>(i), 0));
    if (!File) throw EZqError(fmt::sprintf("Ongeldig zip-bestand (%s): %s", sName, zip_strerror(pZip)));
    TZqZipEntry Entry;
    Entry.sName = sName;
    char Chunk[16384];
    for (;;) {
      zip_int64_t n = zip_fread(File.get(), Chunk, sizeof(Chunk));
      // Damaged data shows up while reading, including a checksum mismatch, which libzip reports
      // at the end of the entry.
      if (n < 0) throw EZqError(fmt::sprintf("Ongeldig zip-bestand (%s): %s", sName, zip_file_strerror(File.get())));
      if (n == 0) break;
      Entry.sData.append(Chunk, static_cast<size_t>(n));
      // Runs on over all entries. Reaching a limit exactly is allowed: with the defaults four
      // entries of 64 MiB fill the 256 MiB total, and one more byte in a fifth raises. The test
      // follows the append, so at most one chunk is held beyond a limit.
      nTotal += static_cast<size_t>(n);
      // The declared size is not trusted: the limit holds for the bytes actually inflated.
      if (Entry.sData.size() > Limits.nMaxEntrySize || nTotal > Limits.nMaxTotalSize)
        throw EZqError(fmt::sprintf("Zip-bestand '%s' is te groot", sName));
    }
    Entries.push_back(std::move(Entry));
  }
  return Entries;
}
