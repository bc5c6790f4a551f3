#pragma once
// Zip archives in memory (deflate), for message payloads.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TZqZipEntry {
  std::string sName;
  std::string sData;
};

// Limits for archives that come from outside.
struct TZqZipLimits {
  size_t nMaxEntries = 1000;
  size_t nMaxEntrySize = 64u * 1024 * 1024;
  size_t nMaxTotalSize = 256u * 1024 * 1024;
};

// One archive with one deflated entry. The name must be a plain file name.
std::string ZqZipSingleEntry(const std::string& sEntryName, std::string_view sData);

// Every entry in archive order. Raises EZqError on a corrupt archive, an entry name
// with path parts ("/", "\", ".." or a drive), or an archive beyond the limits.
std::vector<TZqZipEntry> ZqUnzipAll(std::string_view sArchive, const TZqZipLimits& Limits = {});

// True for a name without directory parts that is safe to use as a file name.
bool ZqIsPlainEntryName(std::string_view sName);
