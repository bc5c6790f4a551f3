#pragma once
// The parsers under test read files, as the Inbox hands them files: each input is written
// to one temporary file of this process (under TMPDIR), removed when the process ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "components/ZqLogging.h"

class TFuzzInputFile {
 public:
  explicit TFuzzInputFile(const std::string& sName)
      : m_Path(std::filesystem::temp_directory_path() / ("tvl-fuzz-" + std::to_string(getpid()) + "-" + sName)) {
    // A refused input logs why; a million of those lines would only slow the run.
    zqDefaultLogger()->setCurrentLevel(ZQLL_FATAL);
  }
  ~TFuzzInputFile() {
    std::error_code ec;
    std::filesystem::remove(m_Path, ec);
  }
  // The file holding exactly these bytes.
  std::string Write(const uint8_t* pData, size_t nSize) {
    std::ofstream Out(m_Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    return m_Path.string();
  }
  std::string Path() const { return m_Path.string(); }

 private:
  std::filesystem::path m_Path;
};
