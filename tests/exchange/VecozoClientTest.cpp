#include "components/ZqLogging.h"
#include "exchange/VecozoClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/FakeVecozo.h"
#include "support/TestSupport.h"
#include "support/ZqOsFakes.h"

namespace fs = std::filesystem;

namespace {

const std::string V = "11111111-2222-4333-8444-555555555555";  // our new conversation id
const std::string H = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";  // inbound conversation id
const std::string T = "99999999-8888-4777-8666-555555555555";  // inbound trace id

class VecozoClientTest : public TTvlTest {
 protected:
  TFakeVecozo Fake;
  TFakeVecozoHost Host;
  TFakePassphrase Ask;
  fs::path CertDir, Outbox;
  std::unique_ptr<TVecozoClient> Client;

  void SetUp() override {
    TTvlTest::SetUp();
    CertDir = m_TempDir.Path() / "certs";
    Outbox = m_TempDir.Path() / "Outbox";
    fs::create_directories(CertDir);
    fs::create_directories(Outbox);
    Host.sInboxDir = (m_TempDir.Path() / "Inbox").string();
    Client = std::make_unique<TVecozoClient>(Host, &Ask, Fake.ServiceConfig(CertDir.string()));
  }

  // A client certificate in the folder and its details in the settings.
  void UseCert(bool bTestCa, const std::string& sPassphrase = "", const std::string& sFile = "vecozo.pem") {
    TTestCertSpec S;
    S.sCN = "Zorg BV 12345678";
    S.nSerial = 0x4A5B6C;
    auto C = Fake.IssueClientCert(bTestCa, S);
    WriteTestPem(CertDir / sFile, C, sPassphrase);
    Host.sIssuer = bTestCa ? TFakeVecozo::TestCaName() : TFakeVecozo::ProdCaName();
    Host.sName = S.sCN;
    Host.sSerial = "4A5B6C";
  }

  std::string OutboxFile(const std::string& sName, const std::string& sText = "<Bericht/>") {
    WriteTextFile(Outbox / sName, sText);
    return (Outbox / sName).string();
  }

  size_t InboxCount() {
    if (!fs::exists(Host.sInboxDir)) return 0;
    size_t n = 0;
    for (const auto& E : fs::directory_iterator(Host.sInboxDir)) n += E.path().extension() == ".xml";
    return n;
  }

  // The user's text for the failure of a call.
  std::string UserText(const std::function<void()>& Call, bool bIsSend) {
    try {
      Call();
    } catch (const std::exception& E) {
      Client->DisplaySoapException(E.what(), bIsSend);
      return Host.Dialogs.back().second;
    }
    return "<no failure>";
  }
};

}  // namespace

TEST_F(VecozoClientTest, DeliveryCarriesTheHeadersAndOneEntryZip) {
  UseCert(false);
  Host.nSenderRole = 1;
  std::string sFile = OutboxFile("2024-03-15 JW305 M17.xml", "<Bericht>start</Bericht>");
  ASSERT_TRUE(Client->SoapPush(sFile, 363, 1, 305, "17", V, V, V));

  ASSERT_EQ(Fake.Deliveries().size(), 1u);
  EXPECT_TRUE(Fake.Errors().empty()) << Fake.Errors().front();
  const TFakeDelivery D = Fake.Deliveries()[0];
  EXPECT_EQ(D.HeaderOrder,
            (std::vector<std::string>{"VerwerkingscontextHeader", "ConversatieHeader", "ReferentieHeader", "RouteringHeader"}));
  EXPECT_EQ(D.sAfzenderRol, "Praktijk");
  EXPECT_EQ(D.sAfzenderCode, "12345678");
  EXPECT_EQ(D.Geadresseerden, (std::vector<std::pair<std::string, std::string>>{{"Gemeente", "0363"}}));
  EXPECT_TRUE(D.bGeadresseerdenInTypesNs);
  EXPECT_EQ(D.sBerichttype, "JW");
  EXPECT_EQ(D.sBerichtsubtype, "JW305");
  EXPECT_EQ(D.sBerichtversie, "3");
  EXPECT_EQ(D.sBerichtsubversie, "2");
  EXPECT_EQ(D.sActie, "StartJeugdhulp");
  EXPECT_EQ(D.sConversatieId, V);
  EXPECT_EQ(D.sTraceerId, V);
  EXPECT_FALSE(D.bHasAlsAntwoordOp);
  EXPECT_EQ(D.sReferentieId, "17");
  ASSERT_EQ(D.Aspects.size(), 3u);
  EXPECT_EQ(D.Aspects[0], (std::pair<std::string, std::string>{"Applicatie", "Tovenlark"}));
  EXPECT_EQ(D.Aspects[1].first, "ApplicatieVersie");
  EXPECT_EQ(D.Aspects[2], (std::pair<std::string, std::string>{"ApplicatieSubversie", "0"}));
  EXPECT_EQ(D.sZipEntryName, "2024-03-15 JW305 M17.xml");
  EXPECT_EQ(D.sZipEntryData, "<Bericht>start</Bericht>");
  // Accepted: the file went to the archive.
  EXPECT_FALSE(fs::exists(sFile));
  EXPECT_EQ(Host.Archived, std::vector<std::string>{sFile});
}

TEST_F(VecozoClientTest, ActieAndSubtypeByTypeAndFinancing) {
  UseCert(false);
  struct {
    int nType, nFin;
    const char *sActie, *sSub;
  } Cases[] = {{305, 0, "StartOndersteuning", "WMO305"}, {307, 1, "StopJeugdhulp", "JW307"},
               {315, 0, "VerzoekToewijzing", "WMO315"}, {317, 1, "VerzoekWijziging", "JW317"},
               {323, 0, "Declareren", "WMO323"},         {303, 1, "Declareren", "JW303"}};
  for (const auto& c : Cases) {
    ASSERT_TRUE(Client->SoapPush(OutboxFile("m.xml"), 14, c.nFin, c.nType, "1", V, V, V)) << c.nType;
    EXPECT_EQ(Fake.Deliveries().back().sActie, c.sActie);
    EXPECT_EQ(Fake.Deliveries().back().sBerichtsubtype, c.sSub);
    EXPECT_EQ(Fake.Deliveries().back().Geadresseerden[0].second, "0014");
  }
  try {
    Client->SoapPush(OutboxFile("x.xml"), 14, 0, 999, "1", V, V, V);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), ("SoapPush bad MsgType=999 (File=" + (Outbox / "x.xml").string() + ")").c_str());
  }
}

TEST_F(VecozoClientTest, ReplyIsAcceptedOnTheConversationItWasSentIn) {
  UseCert(false);
  std::string sFile = OutboxFile("2024-03-15 WMO320 M5.xml");
  EXPECT_TRUE(Client->SoapPush(sFile, 363, 0, 320, "REF-319", H, T, V));
  const TFakeDelivery D = Fake.Deliveries().back();
  EXPECT_EQ(D.sConversatieId, H);
  EXPECT_EQ(D.sTraceerId, V);
  EXPECT_TRUE(D.bHasAlsAntwoordOp);
  EXPECT_EQ(D.sAlsAntwoordOp, T);
  EXPECT_EQ(D.sActie, "AntwoordRetour");
  EXPECT_EQ(D.sBerichtsubtype, "WMO320");
  EXPECT_FALSE(fs::exists(sFile));
}

TEST_F(VecozoClientTest, AcceptanceIsToldBeforeTheFileGoesToTheArchive) {
  UseCert(false);
  const std::string sFile = OutboxFile("2024-03-15 WMO323 DC1 CID-{x}.xml");
  EXPECT_TRUE(Client->SoapPush(sFile, 363, 0, 323, "41", V, V, V));
  ASSERT_EQ(Host.Accepted.size(), 1u);
  EXPECT_EQ(Host.Accepted[0], (std::pair<std::string, size_t>{"323 41", 0}));
  EXPECT_EQ(Host.Archived, std::vector<std::string>{sFile});
  // A failing record still archives the accepted file: sending it again is worse.
  Host.bAcceptFails = true;
  const std::string sSecond = OutboxFile("2024-03-15 WMO323 DC2 CID-{y}.xml");
  EXPECT_TRUE(Client->SoapPush(sSecond, 363, 0, 323, "42", V, V, V));
  EXPECT_EQ(Host.Archived.size(), 2u);
  // An answer for another conversation confirms nothing.
  Fake.SetAnswerConversatieId("00000000-0000-4000-8000-000000000000");
  EXPECT_THROW(Client->SoapPush(OutboxFile("m.xml"), 363, 0, 323, "43", V, V, V), EZqHttpError);
  EXPECT_EQ(Host.Accepted.size(), 2u);
}

// Only a delivery refused before it was written, or refused by the service, is known not
// to have arrived; once the whole message went out, a lost or useless answer means it may
// have. Either way the file stays and nothing is told as accepted.
TEST_F(VecozoClientTest, ADeliveryMayHaveArrivedOnlyWhenItWentOutWhole) {
  UseCert(false);
  const std::string sFile = OutboxFile("m.xml");
  const TZqHttpOptions Normal = Client->Config().Http;
  const struct {
    const char* sName;
    TFakeFault Fault;
    bool bLost;
  } Cases[] = {{"SOAP fault", TFakeFault::SoapFault, false},
               {"403", TFakeFault::Http403, false},
               {"500", TFakeFault::Http500, false},
               {"gateway's 502", TFakeFault::Gateway502, true},
               {"gateway's 504", TFakeFault::Gateway504, true},
               {"connection refused", TFakeFault::None, false},
               {"time-out after the request was read", TFakeFault::NoAnswer, true},
               {"dropped after the request was read", TFakeFault::DropAfterRead, true},
               {"empty answer", TFakeFault::EmptyBody, true},
               {"cut-off XML", TFakeFault::InvalidXml, true},
               {"no SOAP message", TFakeFault::NotSoap, true},
               {"envelope without a result", TFakeFault::NoResult, true},
               {"result for another conversation", TFakeFault::None, true}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.sName);
    Client->Config().Http = Normal;
    const bool bRefused = std::string(c.sName) == "connection refused";
    const bool bOther = std::string(c.sName) == "result for another conversation";
    if (bRefused) Client->Config().Http.ConnectTo = {std::string(TFakeVecozo::API_HOST) + ":443:127.0.0.1:1"};
    if (c.Fault == TFakeFault::NoAnswer) Client->Config().Http.nTimeout_ms = 3000;
    Fake.SetAnswerConversatieId(bOther ? "00000000-0000-4000-8000-000000000000" : "");
    Fake.SetFault(c.Fault, "IndienenBericht");
    const size_t nReadBefore = Fake.Requests().size();
    bool bLost = false, bThrown = false;
    try {
      Client->SoapPush(sFile, 363, 0, 305, "1", V, V, V);
    } catch (const std::exception& E) {
      bThrown = true;
      bLost = ZqAnswerLost(E);
    }
    EXPECT_TRUE(bThrown);
    // A loaded machine may time out before the request went out: then it is not sent.
    const bool bWantLost = c.Fault == TFakeFault::NoAnswer ? Fake.Requests().size() > nReadBefore : c.bLost;
    EXPECT_EQ(bLost, bWantLost);
    EXPECT_TRUE(fs::exists(sFile));
    EXPECT_TRUE(Host.Archived.empty());
    EXPECT_TRUE(Host.Accepted.empty());
  }
  Fake.SetFault(TFakeFault::None);
}

TEST_F(VecozoClientTest, NothingIsSentWithoutCertificateDetailsOrForWlz) {
  UseCert(false);
  EXPECT_FALSE(Client->SoapPush(OutboxFile("m.xml"), 363, 2, 305, "1", V, V, V));
  Host.sSerial.clear();
  EXPECT_FALSE(Client->SoapPush(OutboxFile("m.xml"), 363, 0, 305, "1", V, V, V));
  EXPECT_EQ(Client->SoapPull(true), 0);
  EXPECT_FALSE(Client->SoapIsAlive());
  EXPECT_TRUE(Fake.Requests().empty());
}

TEST_F(VecozoClientTest, TestAndProductionRouting) {
  UseCert(true);  // the issuer names TEST
  ASSERT_TRUE(Client->SoapPush(OutboxFile("m.xml"), 363, 0, 305, "1", V, V, V));
  Client->SoapPull(false);
  Client->SoapIsAlive();
  auto R = Fake.Requests();
  ASSERT_GE(R.size(), 3u);
  EXPECT_EQ(R[0].sHost, "tst-api.vecozo.test");
  EXPECT_EQ(R[0].sPath, "/acc/berichtenservice/ontvangst/v3/soap12");
  EXPECT_EQ(R[1].sPath, "/acc/berichtenservice/pull/v2/soap12");
  // Availability follows the test check box, not the issuer.
  EXPECT_EQ(R[2].sHost, "api.vecozo.test");
  EXPECT_EQ(R[2].sPath, "/edp/indienen/declaratie/v1/soap12");

  // A production certificate with the test box ticked.
  fs::remove_all(CertDir);
  fs::create_directories(CertDir);
  UseCert(false);
  Host.bSoapIsTest = true;
  ASSERT_TRUE(Client->SoapPush(OutboxFile("m.xml"), 363, 0, 305, "1", V, V, V));
  EXPECT_TRUE(Client->SoapIsAlive());
  R = Fake.Requests();
  ASSERT_GE(R.size(), 2u);
  EXPECT_EQ(R[R.size() - 2].sHost, "api.vecozo.test");
  EXPECT_EQ(R[R.size() - 2].sPath, "/berichtenservice/ontvangst/v3/soap12");
  EXPECT_EQ(R.back().sHost, "tst-api.vecozo.test");
  EXPECT_EQ(R.back().sPath, "/acc/edp/indienen/declaratie/v1/soap12");
  EXPECT_TRUE(Fake.Errors().empty());
}

TEST_F(VecozoClientTest, AvailabilityCheck) {
  UseCert(false);
  EXPECT_TRUE(Client->SoapIsAlive());
  Fake.SetIsAliveResult(false);
  EXPECT_FALSE(Client->SoapIsAlive());
  Fake.SetIsAliveResult(true);
  Fake.SetFault(TFakeFault::SoapFault);
  EXPECT_FALSE(Client->SoapIsAlive());  // logged, never raised
  EXPECT_TRUE(Host.Dialogs.empty());
}

TEST_F(VecozoClientTest, CollectionCountsAndMailboxWarnings) {
  UseCert(false);
  struct {
    int nWaiting;
    bool bWarn;
    TVecozoDialogKind Kind;
  } Cases[] = {{0, false, {}}, {2, false, {}}, {69, false, {}}, {70, true, TVecozoDialogKind::Information},
               {100, true, TVecozoDialogKind::Warning}};
  for (const auto& c : Cases) {
    TFakeVecozo F;
    TFakeVecozoHost Hs = Host;
    Hs.sInboxDir = (m_TempDir.Path() / ("Inbox" + std::to_string(c.nWaiting))).string();
    TVecozoClient Cl(Hs, &Ask, F.ServiceConfig(CertDir.string()));
    // Certificates of this server's CA.
    fs::path Dir = m_TempDir.Path() / ("certs" + std::to_string(c.nWaiting));
    fs::create_directories(Dir);
    TTestCertSpec S;
    S.sCN = Host.sName;
    WriteTestPem(Dir / "c.pem", F.IssueClientCert(false, S), "");
    Cl.Config().sCertDir = Dir.string();
    F.AddMessages("WMO", c.nWaiting);
    F.AddMessages("JW", 1);  // not asked for: JW is unticked
    EXPECT_EQ(Cl.SoapPull(false), c.nWaiting);
    size_t nFiles = 0;
    if (fs::exists(Hs.sInboxDir))
      for ([[maybe_unused]] const auto& E : fs::directory_iterator(Hs.sInboxDir)) ++nFiles;
    EXPECT_EQ(nFiles, static_cast<size_t>(c.nWaiting));
    EXPECT_TRUE(F.Receipts().empty());
    ASSERT_EQ(Hs.Dialogs.size(), c.bWarn ? 1u : 0u) << c.nWaiting;
    if (c.bWarn) {
      EXPECT_EQ(Hs.Dialogs[0].first, c.Kind);
      EXPECT_EQ(Hs.Dialogs[0].second, VecozoMailboxWarningText(static_cast<size_t>(c.nWaiting)));
    }
    if (c.nWaiting == 70) {
      // With automatic receipt there is no warning, and every message is confirmed.
      Hs.Dialogs.clear();
      EXPECT_EQ(Cl.SoapPull(true), 70);
      EXPECT_TRUE(Hs.Dialogs.empty());
      EXPECT_EQ(F.Receipts().size(), 70u);
      EXPECT_EQ(F.MailboxSize(), 1u);  // the JW one
    }
    EXPECT_TRUE(F.Errors().empty());
  }
}

TEST_F(VecozoClientTest, TwoEntryPayloadGivesTwoInboxFilesAndReceipts) {
  UseCert(false);
  Host.bPullJW = true;
  TFakeMailMessage M;
  M.sBerichttype = "JW";
  M.sConversatieId = H;
  M.sTraceerId = T;
  M.Entries = {{"a.xml", "<Bericht>een</Bericht>"}, {"b.xml", "<Bericht>twee</Bericht>"}};
  Fake.AddMessage(M);
  EXPECT_EQ(Client->SoapPull(true), 1);
  EXPECT_EQ(Fake.Receipts(), std::vector<std::string>{T});
  std::vector<fs::path> Files;
  for (const auto& E : fs::directory_iterator(Host.sInboxDir)) Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  ASSERT_EQ(Files.size(), 2u);
  const std::string sTail = " CID-{" + H + "} TID-{" + T + "}.xml";
  for (const auto& P : Files) {
    std::string sName = P.filename().string();
    EXPECT_EQ(sName.size(), 23 + sTail.size());
    EXPECT_EQ(sName.substr(23), sTail);
  }
  EXPECT_NE(Files[0].filename(), Files[1].filename());
  EXPECT_EQ(ReadTextFile(Files[0]), "<Bericht>een</Bericht>");
  EXPECT_EQ(ReadTextFile(Files[1]), "<Bericht>twee</Bericht>");
}

TEST_F(VecozoClientTest, AReceiptIsConfirmedOnlyOnceItsFilesAreOnDisk) {
  UseCert(false);
  Host.bPullJW = true;
  TFakeMailMessage M;
  M.sBerichttype = "JW";
  M.sConversatieId = H;
  M.sTraceerId = T;
  M.Entries = {{"a.xml", "<Bericht>een</Bericht>"}, {"b.xml", "<Bericht>twee</Bericht>"}};
  Fake.AddMessage(M);
  M.sTraceerId = "t-second";
  M.Entries = {{"c.xml", "<Bericht>drie</Bericht>"}};
  Fake.AddMessage(M);
  // Each step keeps how many receipts VECOZO had seen by then.
  TDiskStepLog Log([&] { return static_cast<int>(Fake.Receipts().size()); });
  EXPECT_EQ(Client->SoapPull(true), 2);
  const std::vector<std::string> Receipts = Fake.Receipts();
  ASSERT_EQ(Receipts, (std::vector<std::string>{T, "t-second"}));
  size_t nFiles = 0;
  for (const auto& E : fs::directory_iterator(Host.sInboxDir)) {
    const std::string sFile = E.path().string();
    SCOPED_TRACE(sFile);
    ++nFiles;
    const size_t nReceipt = sFile.find(T) != std::string::npos ? 0 : 1;
    EXPECT_TRUE(Log.FlushedBeforeRename(sFile));
    const size_t nSynced = Log.FolderSyncedAfterRename(sFile);
    ASSERT_NE(nSynced, TDiskStepLog::npos);
    EXPECT_EQ(Log.Steps()[nSynced].nProbe, static_cast<int>(nReceipt));  // its own receipt still to come
  }
  EXPECT_EQ(nFiles, 3u);
}

TEST_F(VecozoClientTest, ADownloadTheDiskRefusesIsNotConfirmed) {
  UseCert(false);
  Fake.AddMessages("WMO", 2);
  TZqWriteFaultScope Full({Host.sInboxDir + "/", ENOSPC, 0});
  EXPECT_EQ(Client->SoapPull(true), 0);
  EXPECT_TRUE(Fake.Receipts().empty());
  EXPECT_EQ(InboxCount(), 0u);
}

TEST_F(VecozoClientTest, BadPayloadsAreNotConfirmed) {
  UseCert(false);
  TFakeMailMessage M;
  M.sConversatieId = H;
  M.sTraceerId = T;
  M.Entries = {{"../evil.xml", "x"}};
  Fake.AddMessage(M);
  TFakeMailMessage Away = M;
  Away.sTraceerId = "t-away";
  Away.Entries = {{"a.xml", "x"}};
  Away.sUrlOverride = "https://elsewhere.test/payload/0";  // never contacted
  Fake.AddMessage(Away);
  TFakeMailMessage Plain = Away;
  Plain.sTraceerId = "t-plain";
  Plain.sUrlOverride = "http://api.vecozo.test/payload/0";
  Fake.AddMessage(Plain);
  EXPECT_EQ(Client->SoapPull(true), 0);
  EXPECT_TRUE(Fake.Receipts().empty());
  EXPECT_EQ(InboxCount(), 0u);

  Fake.SetFault(TFakeFault::CorruptZip, "Payload");
  EXPECT_FALSE(Client->SoapGetPayload(H, T, "https://api.vecozo.test/payload/1"));
  EXPECT_EQ(InboxCount(), 0u);
  for (const auto& R : Fake.Requests()) EXPECT_NE(R.sHost, "elsewhere.test");
}

TEST_F(VecozoClientTest, FailedReceiptIsOnlyLogged) {
  UseCert(false);
  Fake.AddMessages("WMO", 2);
  Fake.SetFault(TFakeFault::Http500, "BevestigOntvangstBericht");
  EXPECT_EQ(Client->SoapPull(true), 2);
  EXPECT_EQ(InboxCount(), 2u);
}

TEST_F(VecozoClientTest, EveryFaultReachesTheUserInDutch) {
  UseCert(false);
  // Only the case without an answer may time out; the others keep the guard's minutes.
  const long nGenerous_ms = Client->Config().Http.nTimeout_ms;
  ASSERT_GE(nGenerous_ms, std::chrono::milliseconds(kHangGuard).count());
  const std::string sSendPlain = "Bericht kon niet verstuurd worden.\r\rDetail foutmelding:\r";
  const std::string sSend403 =
      "Bericht kon niet verstuurd worden doordat er geen geldig certificaat geïnstalleerd is.\r\rDetail foutmelding:\r";
  struct {
    TFakeFault Fault;
    const std::string& sStart;
    const char* sDetail;
  } Cases[] = {{TFakeFault::SoapFault, sSendPlain, "De berichtenservice kon het verzoek niet verwerken: Interne fout E-1023"},
               {TFakeFault::Http403, sSend403, "(403)"},
               {TFakeFault::Http500, sSendPlain, "(500)"},
               {TFakeFault::NoAnswer, sSendPlain, "Time-out"},
               {TFakeFault::EmptyBody, sSendPlain, "Leeg antwoord"}};
  std::string sFile = OutboxFile("m.xml");
  for (const auto& c : Cases) {
    Client->Config().Http.nTimeout_ms = c.Fault == TFakeFault::NoAnswer ? 400 : nGenerous_ms;
    Fake.SetFault(c.Fault, "IndienenBericht");
    std::string s = UserText([&] { Client->SoapPush(sFile, 363, 0, 305, "1", V, V, V); }, true);
    EXPECT_EQ(s.substr(0, c.sStart.size()), c.sStart) << s;
    EXPECT_NE(s.find(c.sDetail), std::string::npos) << s;
    EXPECT_TRUE(fs::exists(sFile));
  }
  Fake.SetFault(TFakeFault::Http403, "OphalenLijstBerichten");
  std::string s = UserText([&] { Client->SoapPull(false); }, false);
  EXPECT_EQ(s.rfind("Bericht kon niet opgehaald worden doordat er geen geldig certificaat geïnstalleerd is.", 0), 0u) << s;
  EXPECT_EQ(Host.Dialogs.back().first, TVecozoDialogKind::Error);
}

TEST_F(VecozoClientTest, NoMatchingCertificateIsRefusedAs403) {
  UseCert(false);
  Host.sName = "Iemand Anders";
  std::string s = UserText([&] { Client->SoapPush(OutboxFile("m.xml"), 363, 0, 305, "1", V, V, V); }, true);
  EXPECT_EQ(s.rfind("Bericht kon niet verstuurd worden doordat er geen geldig certificaat", 0), 0u) << s;
  ASSERT_FALSE(Fake.Requests().empty());
  EXPECT_EQ(Fake.Requests().back().sClientSubject, "");
}

TEST_F(VecozoClientTest, PassphraseIsAskedOnceForAnEncryptedKey) {
  UseCert(false, "wachtwoord-1");
  Ask.sAnswer = "wachtwoord-1";
  EXPECT_TRUE(Client->SoapIsAlive());
  EXPECT_TRUE(Client->SoapIsAlive());
  EXPECT_EQ(Ask.nAsked, 1);
  EXPECT_EQ(Fake.Requests().back().sClientSubject, "NL;Tovenlark Test;Zorg BV 12345678");
}

TEST_F(VecozoClientTest, WrongServerCertificateIsRefused) {
  UseCert(false);
  TTestCert Other = MakeTestCa("Onbekende Root");
  TTestCertSpec S;
  S.sCN = TFakeVecozo::API_HOST;
  S.bServer = true;
  S.DnsNames = {TFakeVecozo::API_HOST};
  Fake.UseServerCert(IssueTestCert(Other, S));
  std::string sFile = OutboxFile("m.xml");
  EXPECT_THROW(Client->SoapPush(sFile, 363, 0, 305, "1", V, V, V), EZqHttpError);
  EXPECT_FALSE(Client->SoapIsAlive());
  EXPECT_TRUE(Fake.Requests().empty());
  EXPECT_TRUE(fs::exists(sFile));
}

TEST_F(VecozoClientTest, ChoiceIsLoggedAndOnlyExpiredIsWarned) {
  TTestCertSpec S;
  S.sCN = "Zorg BV 12345678";
  S.nSerial = 0x10;
  S.nValidFromDays = -400;
  S.nValidToDays = -10;
  WriteTestPem(CertDir / "old.pem", Fake.IssueClientCert(false, S), "");
  S.nSerial = 0x11;
  S.nValidFromDays = -1;
  S.nValidToDays = 300;
  WriteTestPem(CertDir / "renewed.pem", Fake.IssueClientCert(false, S), "");
  Host.sIssuer = TFakeVecozo::ProdCaName();
  Host.sName = S.sCN;
  Host.sSerial = "10";  // still the serial of the expired one

  // Before InitLog the default logger writes to standard error; let debug lines through.
  const TZqLoggerLevel OldLevel = zqDefaultLogger()->CurrentLevel();
  zqDefaultLogger()->setCurrentLevel(ZQLL_DEBUG);
  struct TRestore {
    TZqLoggerLevel L;
    ~TRestore() { zqDefaultLogger()->setCurrentLevel(L); }
  } Restore{OldLevel};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Client->SoapIsAlive());
  std::string sLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(sLog.find("RioIsAlive.NeedCert: 2 listed, need Zorg BV 12345678"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("serial 11, file renewed.pem"), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("Only expired"), std::string::npos) << sLog;

  fs::remove(CertDir / "renewed.pem");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Client->SoapIsAlive());  // the service refuses the expired certificate
  sLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(sLog.find("serial 10, file old.pem"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("Only expired certificates match Zorg BV 12345678"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("(403)"), std::string::npos) << sLog;
}

// An answer that is no XML, or XML but no SOAP message, is told in Dutch with what it
// means: a delivery not confirmed (the file stays), a list not read (nothing fetched).
TEST_F(VecozoClientTest, AnUnreadableAnswerReachesTheUserInDutchWithWhatItMeans) {
  UseCert(false);
  const std::string sStart = "Ongeldig antwoord van de Vecozo service: het antwoord is ";
  const struct {
    TFakeFault Fault;
    std::string sWhat;
  } Cases[] = {{TFakeFault::InvalidXml, "geen geldige XML (begin- en eindtags passen niet bij elkaar bij positie 80)"},
               {TFakeFault::NotSoap, "geen SOAP-bericht"}};
  const std::string sFile = OutboxFile("m.xml");
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.sWhat);
    Fake.SetFault(c.Fault, "IndienenBericht");
    EXPECT_EQ(UserText([&] { Client->SoapPush(sFile, 363, 0, 305, "1", V, V, V); }, true),
              "Bericht kon niet verstuurd worden.\r\rDetail foutmelding:\r" + sStart + c.sWhat +
                  ". Vecozo heeft de ontvangst van het bericht daarmee niet bevestigd.");
    EXPECT_TRUE(fs::exists(sFile));
    EXPECT_TRUE(Host.Accepted.empty());
    EXPECT_TRUE(Host.Archived.empty());

    Fake.AddMessages("WMO", 1);
    Fake.SetFault(c.Fault, "OphalenLijstBerichten");
    EXPECT_EQ(UserText([&] { Client->SoapPull(false); }, false),
              "Bericht kon niet opgehaald worden.\r\rDetail foutmelding:\r" + sStart + c.sWhat +
                  ". De lijst met WMO-berichten kon niet gelezen worden: er zijn geen WMO-berichten opgehaald.");
    EXPECT_EQ(InboxCount(), 0u);
    EXPECT_EQ(Host.Dialogs.back().first, TVecozoDialogKind::Error);
  }
}

TEST_F(VecozoClientTest, DeepOrHugeAnswersFailTheCallInDutch) {
  UseCert(false);
  const struct {
    TFakeFault Fault;
    const char* pDetail;
  } Cases[] = {{TFakeFault::DeepAnswer, "dieper genest dan 256 niveaus"}, {TFakeFault::HugeAnswer, "te groot"}};
  for (const auto& c : Cases) {
    Fake.SetFault(c.Fault, "OphalenLijstBerichten");
    const std::string s = UserText([&] { Client->SoapPull(false); }, false);
    EXPECT_EQ(s.rfind("Bericht kon niet opgehaald worden", 0), 0u) << s;
    EXPECT_NE(s.find(c.pDetail), std::string::npos) << s;
  }
}
