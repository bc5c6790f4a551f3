#include "support/DbFixture.h"

#include <unistd.h>

#include <filesystem>

#include "components/ZqFormat.h"
#include "database/ProdCodes.h"

namespace fs = std::filesystem;

namespace {

// Every test runs in a process of its own: a new database is made once per test
// program and build, beside the program, and copied for each test.
fs::path TemplateFile() {
  std::error_code ec;
  const fs::path Exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto nBuilt = fs::last_write_time(Exe, ec).time_since_epoch().count();
  if (ec) return {};
  return Exe.parent_path() / (Exe.filename().string() + "-template-" + std::to_string(static_cast<unsigned long long>(nBuilt)) + ".sdb");
}

// A new administration whose key generators each start in a range of their own: a key of
// one table taken for another's (a trajectory's for its active period's) then never matches
// by chance. Closed again, so the test's own data module holds no lock it did not take.
void CreateTestDatabase(TDM& Dm, const std::string& sFile, const TDbSecrets& Secrets) {
  Dm.CreateNewDatabaseFile(sFile, Secrets);
  Dm.OpenDatabase(sFile, Secrets);
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = FGEN * %d + 999", KEYGEN_TEST_SPACING));
  Dm.CloseDatabase();
}

}  // namespace

void TDbFixture::SetUp() {
  TTvlTest::SetUp();
  m_Secrets = DefaultDbSecrets();
  m_sDbFile = (m_TempDir.Path() / DB_FILE_NAME).string();
  m_Dm = std::make_unique<TDM>();
  // A window's start stores the user name in the ini file: in the test's own folder,
  // never in the working directory.
  m_Dm->m_sIniDir = m_TempDir.Str();
  const fs::path Template = TemplateFile();
  std::error_code ec;
  if (!Template.empty() && !fs::exists(Template, ec)) {
    // Made under a name of its own, then renamed: programs running side by side
    // never see half a file.
    const std::string sOwn = (m_TempDir.Path() / "template.sdb").string();
    CreateTestDatabase(*m_Dm, sOwn, m_Secrets);
    const fs::path Part = Template.string() + "." + std::to_string(::getpid()) + ".part";
    fs::copy_file(sOwn, Part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(Part, Template, ec);
    if (ec) fs::remove(Part, ec);
    fs::remove(sOwn, ec);
  }
  ec.clear();
  if (Template.empty() || !fs::copy_file(Template, m_sDbFile, ec) || ec) {
    fs::remove(m_sDbFile, ec);
    CreateTestDatabase(*m_Dm, m_sDbFile, m_Secrets);
  }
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
