#pragma once
// A fresh encrypted administration database in the test's temporary directory,
// open on its own data module, which is also the global DM for the test.
#include <cstdint>
#include <memory>
#include <string>

#include "database/DataModule.h"
#include "support/TestSupport.h"

// The generators of a test administration start apart: generator n gives its first key
// at n * KEYGEN_TEST_SPACING + 1000, where a new administration starts them all at 1000.
constexpr int32_t KEYGEN_TEST_SPACING = 10000;

class TDbFixture : public TTvlTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adds the built-in product codes, as the first start does.
  void SeedProductCodes();
  std::string DbFile() const { return m_sDbFile; }
  TDbSecrets Secrets() const { return m_Secrets; }

  std::unique_ptr<TDM> m_Dm;
  std::string m_sDbFile;
  TDbSecrets m_Secrets;
};
