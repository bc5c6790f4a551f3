/*
 * Sets up a database fixture with message directories in the temporary directory and offers
 * helpers to fill and inspect them. SetUp hooks the scripted host and product shell into the data
 * module, and TearDown unhooks them. Tests place message files with PutInInbox, seed sent messages
 * and trajectories as rows the imports can match, and then check the outcome with FilesIn, Count
 * and Str.
 */
#include "support/InboxFixture.h"

#include <algorithm>
#include <filesystem>

#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "exchange/VecozoClient.h"

namespace fs = std::filesystem;

void TInboxFixture::SetUp() {
  TDbFixture::SetUp();
  SeedProductCodes();
  m_Host.m_sInbox = (m_TempDir.Path() / "Inbox").string();
  m_Host.m_sOutbox = (m_TempDir.Path() / "Outbox").string();
  m_Host.m_sTrash = (m_TempDir.Path() / "Trash").string();
  fs::create_directories(m_Host.m_sInbox);
  fs::create_directories(m_Host.m_sOutbox);
  m_Dm->SetInboxHost(&m_Host);
  m_Dm->SetProductShell(&m_ProductShell);
  // This is the municipality that AddSentMsg takes by default and AddClientAndTrajectory writes
  // into each trajectory.
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FINSTANTIE) VALUES (363, 'Gemeente Amsterdam', 'x')");
}

void TInboxFixture::TearDown() {
  // Both objects are members of the fixture, so the data module lets go of them before the base
  // class tears down.
  m_Dm->SetInboxHost(nullptr);
  m_Dm->SetProductShell(nullptr);
  TDbFixture::TearDown();
}

// The file number goes up once per call and feeds both the time in the name and the default trace
// id. The first file gets 09:15:02.001 on 1 March 2024, the second 09:15:02.002.
std::string TInboxFixture::PutInInbox(const std::string& sDataFile, const std::map<std::string, std::string>& Vars,
                                      const std::string& sConvID, const std::optional<std::string>& sTraceID) {
  std::string s = ReadTextFile(TestDataDir() / "exchange" / "import" / sDataFile);
  // The search resumes at the start of the replacement, so a value must not contain its own
  // placeholder. Keys go in sorted order, so a value may hold the placeholder of a later key.
  for (const auto& [k, v] : Vars)
    for (size_t p = s.find("{" + k + "}"); p != std::string::npos; p = s.find("{" + k + "}", p)) s.replace(p, k.size() + 2, v);
  // Collected names differ by their millisecond so listing order does not matter.
  const double dt = EncodeDate(2024, 3, 1) + (9 * 3600 + 15 * 60 + 2 + (++m_nFileNr) / 1000.0) / 86400.0;
  const std::string sNr = std::to_string(m_nFileNr);
  // Zeros pad the last group to 12 characters: file 12 gets ten zeros and then "12". Passing the
  // same sTraceID twice gives two files one trace id.
  const std::string sTid =
      sTraceID ? *sTraceID : "7ace0000-0000-4000-8000-" + std::string(12 - std::min<size_t>(12, sNr.size()), '0') + sNr;
  const fs::path Path = fs::path(m_Host.m_sInbox) / VecozoInboxFileName(dt, sConvID, sTid);
  WriteTextFile(Path, s);
  return Path.string();
}

std::vector<std::string> TInboxFixture::FilesIn(const std::string& sDir) const {
  std::vector<std::string> v;
  // The error code overloads turn a directory that does not exist into an empty list instead of an
  // exception, which matters for Trash, as SetUp does not create it.
  std::error_code ec;
  for (fs::directory_iterator it(sDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) v.push_back(it->path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The default of -1 cannot be a real count, so it stands apart from a genuine 0.
int TInboxFixture::Count(const std::string& sSql, const TSqlParams& Params) {
  return m_Dm->DbGetIntFmtDef(sSql, Params, -1);
}

std::string TInboxFixture::Str(const std::string& sSql, const TSqlParams& Params) {
  return m_Dm->DbGetStrFmtDef(sSql, Params, "<none>");
}

// The new id is bound as :P1 for both FID and FIDENT, so the returned number is also the
// identification an answer message can refer to.
int32_t TInboxFixture::AddSentMsg(int nType, int32_t nProd, int nStad, int32_t nBsn) {
  const int32_t nID = GetNewMsgID();
  const std::string sID = std::to_string(nID);
  m_Dm->DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) VALUES (:P1, :P2, :P1, :P3, :P4)",
                  {sID, std::to_string(nType), std::to_string(TEST_DATE - 20), std::to_string(nStad)});
  m_Dm->DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN) VALUES (:P1, :P2)", {sID, std::to_string(nBsn)});
  m_Dm->DbExecSQL("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (:P1, :P2, 1)", {sID, std::to_string(nProd)});
  return nID;
}

int32_t TInboxFixture::AddClientAndTrajectory(int32_t nBsn, int nFin, int32_t nTwsNr, int nCat,
                                              const std::string& sCode) {
  const std::string sBsn = std::to_string(nBsn);
  // The client row is added just once, so repeated calls with one nBsn give a client several
  // trajectories.
  if (Count("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = :P1", {sBsn}) == 0)
    m_Dm->DbExecSQL("INSERT INTO CLIENTEN (FBSN, FDEBITEURNR) VALUES (:P1, :P2)",
                    {sBsn, std::to_string(m_Dm->GetNextDebiteurNr())});
  const int32_t nID = m_Dm->KeyGen(1);
  // :P1, :P5 and :P6 are bound twice, so the FORG_ columns repeat the row's own id, category and
  // code.
  m_Dm->DbExecSQL("INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FFIN, FTWS_NR, FCATEGORIE, FCODE, FORG_ID, FORG_CAT, "
                  "FORG_CODE, FTWS_INGANGSDATUM, FEENHEID, FVOLUME, FFREQUENTIE) "
                  "VALUES (:P1, :P2, 363, :P3, :P4, :P5, :P6, :P1, :P5, :P6, :P7, 4, 4, 2)",
                  {std::to_string(nID), sBsn, std::to_string(nFin), std::to_string(nTwsNr), std::to_string(nCat), sCode,
                   std::to_string(EncodeDate(2024, 3, 1))});
  return nID;
}

int32_t TInboxFixture::AddTrajectoryThatFailsTheSecondProduct() {
  const int32_t nProd = AddClientAndTrajectory(999990019, 0, 5002);
  // The helper above starts the trajectory on 1 March 2024; moving that to 1 February puts the
  // hours of 10 February inside it.
  m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = :P1 WHERE FID = :P2",
                  {std::to_string(EncodeDate(2024, 2, 1)), std::to_string(nProd)});
  m_Dm->DbExecSQL("INSERT INTO DC (FID) VALUES (1)");
  m_Dm->DbExecSQL("INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (:P1, :P2, 1, 2)",
                  {std::to_string(nProd), std::to_string(EncodeDate(2024, 2, 10))});
  return nProd;
}
