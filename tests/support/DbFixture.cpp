#include "support/DbFixture.h"

#include "database/ProdCodes.h"

void TDbFixture::SetUp() {
  TTvlTest::SetUp();
  m_Secrets = DefaultDbSecrets();
  m_sDbFile = (m_TempDir.Path() / DB_FILE_NAME).string();
  m_Dm = std::make_unique<TDM>();
  m_Dm->CreateNewDatabaseFile(m_sDbFile, m_Secrets);
  m_Dm->OpenDatabase(m_sDbFile, m_Secrets);
  DM = m_Dm.get();
}

void TDbFixture::TearDown() {
  if (DM == m_Dm.get()) DM = nullptr;
  m_Dm.reset();
  TTvlTest::TearDown();
}

void TDbFixture::SeedProductCodes() {
  TSqlTransaction Tx = m_Dm->StartTransaction();
  SeedProdCodesWmo(*m_Dm);
  SeedProdCodesJw(*m_Dm);
  SeedProdCodesWlz(*m_Dm);
  Tx.Commit();
}
