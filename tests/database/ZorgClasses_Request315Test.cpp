// The allocation request: rows, Outbox file, delivery and resending.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses_Request315.h"
#include "support/OutboxFixture.h"

namespace fs = std::filesystem;

namespace {

class TRequest315Test : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FACHTERNAAM = 'Vries', FVOORVOEGSEL = 'de', FVOORLETTERS = 'J.', "
                             "FGEBOORTEDATUM = %d, FGESLACHT = 1",
                             EncodeDate(2012, 6, 3)));
  }

  // A stored trajectory loaded as the trajectory screen holds it.
  TProduct Load(const TTrajSpec& Spec) {
    TProduct P;
    P.ReadFromDB(AddTrajectory(Spec));
    P.nVerwijzerType = 1;
    return P;
  }
  // Sends the request and answers the delivered document; the Outbox and the sender start empty again.
  std::string SendAndTake(TProduct& P) {
    bool bSent = false;
    P.WriteToXML315_AndSoap(bSent);
    EXPECT_FALSE(m_Sender.m_Pushes.empty());
    const std::string sXml = m_Sender.m_Pushes.empty() ? "" : m_Sender.m_Pushes.back().sContent;
    m_Sender.m_Pushes.clear();
    for (const auto& f : OutboxFiles()) fs::remove(f);
    return sXml;
  }


};

std::string FileName(const fs::path& p) { return p.filename().string(); }

}  // namespace

// A JW request to a three-digit municipality with a budget, no volume, an open
// end and a referrer by name: the whole file, its name, the rows and the delivery.
TEST_F(TRequest315Test, JwRequestWithBudgetToThreeDigitMunicipality) {
  TTrajSpec S;
  S.nFin = 1;
  S.nCat = 45;
  S.sCode = "45A14";
  S.nTwsStart = EncodeDate(2024, 4, 1);
  TProduct P = Load(S);
  P.nOmvangVolume = 0;
  P.nOrgBudget = 250000;
  P.nVerwijzerType = 3;
  P.sVerwijzerNaam = "Dr. A. van 't Hof & Partners";
  P.sRemarks = "Aanvraag na keukentafelgesprek <maart>";
  bool bSent = false;
  P.WriteToXML315_AndSoap(bSent);
  EXPECT_TRUE(bSent);

  const int32_t nMsg = m_Dm->DbGetInt("SELECT FID FROM MSG_HDR");
  const std::string sGuid = m_Dm->DbGetStr("SELECT FUUID FROM MSG_HDR");
  EXPECT_TRUE(std::regex_match(sGuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  const auto Files = OutboxFiles();
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(FileName(Files[0]), Format("2024-03-15 JW315 M%d CID-{%s}.xml", nMsg, sGuid));

  std::string sXml = ReadTextFile(Files[0]);
  EXPECT_EQ(sXml.find("GezagsdragerBekend"), std::string::npos);
  EXPECT_EQ(sXml.find("Omvang"), std::string::npos);
  EXPECT_EQ(sXml.find("ToewijzingEinddatum"), std::string::npos);
  // The golden file holds the first message key of a test administration; the rest of the
  // document is fixed.
  ASSERT_EQ(nMsg, 2 * KEYGEN_TEST_SPACING + 1000);
  EXPECT_EQ(sXml, ReadTextFile(TestDataDir() / "messages" / "request315_jw.xml"));

  EXPECT_EQ(m_Dm->DbGetStr(Format("SELECT FIDENT || '/' || FMSG_TYPE || '/' || FDATUM || '/' || FSTAD FROM MSG_HDR")),
            Format("%d/315/%d/363", nMsg, TEST_DATE));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FBSN || '/' || FREMARKS FROM MSG_CLIENT"),
            Format("%d/Verzoek-ref: %d", m_nBsn, nMsg));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FPROD || '/' || FVW_STATE FROM MSG_PROD"), Format("%d/1", P.ID()));
  EXPECT_EQ(m_Dm->DbGetInt("SELECT typeof(FID) = 'integer' AND typeof(FSTAD) = 'integer' FROM MSG_HDR"), 1);

  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  const TRecordedPush& Push = m_Sender.m_Pushes[0];
  EXPECT_EQ(Push.sFile, Files[0].string());
  EXPECT_EQ(Push.sContent, sXml);
  EXPECT_EQ(Push.nStad, 363);
  EXPECT_EQ(Push.nFin, 1);
  EXPECT_EQ(Push.nMsgType, 315);
  EXPECT_EQ(Push.sMsgRefOwnIdent, std::to_string(nMsg));
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanHeenBericht, sGuid);
  EXPECT_EQ(Push.sOrgTraceerID, sGuid);
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanOns, sGuid);
}

// A WMO request with volume and end date; the referrer goes by AGB code, by name or not at all.
TEST_F(TRequest315Test, WmoRequestWithVolumeAndEachKindOfReferrer) {
  struct TCase {
    std::string sVerwijzer, sExpected;
  };
  const std::vector<TCase> Cases = {
      {"01012345", "<wmo315:Verwijzer>\r\n\t\t\t\t\t<iwmo:Type>02</iwmo:Type>\r\n\t\t\t\t\t"
                   "<iwmo:ZorgverlenerCode>01012345</iwmo:ZorgverlenerCode>\r\n\t\t\t\t</wmo315:Verwijzer>"},
      {"Huisartsenpraktijk Zuid", "<wmo315:Verwijzer>\r\n\t\t\t\t\t<iwmo:Type>02</iwmo:Type>\r\n\t\t\t\t\t"
                                  "<iwmo:Naam>Huisartsenpraktijk Zuid</iwmo:Naam>\r\n\t\t\t\t</wmo315:Verwijzer>"},
      {"", "<wmo315:Verwijzer>\r\n\t\t\t\t\t<iwmo:Type>02</iwmo:Type>\r\n\t\t\t\t</wmo315:Verwijzer>"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sVerwijzer);
    TTrajSpec S;
    S.nTwsEnd = EncodeDate(2024, 12, 31);
    TProduct P = Load(S);
    P.nOmvangVolume = 4;
    P.nOmvangEenheid = 4;
    P.nFrequentie = 2;
    P.nVerwijzerType = 2;
    P.sVerwijzerNaam = C.sVerwijzer;
    P.bRaamcontract = true;
    const std::string sXml = SendAndTake(P);

    EXPECT_NE(sXml.find("<wmo315:BerichtCode>444</wmo315:BerichtCode>"), std::string::npos);
    EXPECT_NE(sXml.find("<wmo315:Ontvanger>0363</wmo315:Ontvanger>"), std::string::npos);
    EXPECT_NE(sXml.find("<wmo315:ToewijzingEinddatum>2024-12-31</wmo315:ToewijzingEinddatum>"), std::string::npos);
    EXPECT_NE(sXml.find("<wmo315:Omvang>\r\n\t\t\t\t\t<iwmo:Volume>4</iwmo:Volume>\r\n\t\t\t\t\t<iwmo:Eenheid>"
                        "04</iwmo:Eenheid>\r\n\t\t\t\t\t<iwmo:Frequentie>2</iwmo:Frequentie>"),
              std::string::npos);
    EXPECT_EQ(sXml.find("Budget"), std::string::npos);
    EXPECT_NE(sXml.find(C.sExpected + "\r\n\t\t\t\t<wmo315:Raamcontract>1</wmo315:Raamcontract>"), std::string::npos)
        << sXml;
  }
}

// Stored initials go out together, without dots or blanks; nothing left means no element.
TEST_F(TRequest315Test, InitialsGoOutWithoutDotsOrBlanks) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"J.M.", "<iwmo:Voorletters>JM</iwmo:Voorletters>"},
      {"A. B", "<iwmo:Voorletters>AB</iwmo:Voorletters>"},
      {" . ", ""},
  };
  for (const auto& [sStored, sExpected] : Cases) {
    SCOPED_TRACE(sStored);
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FVOORLETTERS = '%s'", sStored));
    TProduct P = Load(TTrajSpec{});
    const std::string sXml = SendAndTake(P);
    if (sExpected.empty()) EXPECT_EQ(sXml.find("Voorletters"), std::string::npos) << sXml;
    else EXPECT_NE(sXml.find(sExpected), std::string::npos) << sXml;
  }
}

// A sender that answers False or raises: the rows and the file stay, nothing is reported as sent.
TEST_F(TRequest315Test, FailedDeliveryKeepsRowsAndFile) {
  for (bool bThrow : {false, true}) {
    SCOPED_TRACE(bThrow);
    m_Sender.m_bAnswer = false;
    m_Sender.m_bThrow = bThrow;
    TProduct P = Load({});
    bool bSent = true;
    if (bThrow)
      EXPECT_THROW(P.WriteToXML315_AndSoap(bSent), EZqError);
    else
      P.WriteToXML315_AndSoap(bSent);
    EXPECT_FALSE(bSent);
  }
  EXPECT_EQ(Count("MSG_HDR"), 2);
  EXPECT_EQ(Count("MSG_CLIENT"), 2);
  EXPECT_EQ(Count("MSG_PROD"), 2);
  EXPECT_EQ(OutboxFiles().size(), 2u);
}

// Delivery switched off, or no sender plugged in: the file waits in the Outbox.
TEST_F(TRequest315Test, DeliveryOffLeavesFileInOutbox) {
  m_Setting.bOn = false;
  TProduct P = Load({});
  bool bSent = true;
  P.WriteToXML315_AndSoap(bSent);
  EXPECT_FALSE(bSent);
  EXPECT_TRUE(m_Sender.m_Pushes.empty());

  m_Setting.bOn = true;
  m_Dm->SetMessageSender(nullptr);
  bSent = true;
  P.WriteToXML315_AndSoap(bSent);
  EXPECT_FALSE(bSent);

  const auto Files = OutboxFiles();
  ASSERT_EQ(Files.size(), 2u);
  // The first two message keys of the administration.
  const int32_t nFirst = 2 * KEYGEN_TEST_SPACING + 1000;
  const std::regex Name(Format("2024-03-15 WMO315 M(%d|%d) CID-\\{[0-9a-f-]{36}\\}\\.xml", nFirst, nFirst + 1));
  for (const auto& f : Files) EXPECT_TRUE(std::regex_match(FileName(f), Name)) << FileName(f);
  EXPECT_EQ(Count("MSG_PROD"), 2);
}

// Any failing insert rolls the request back and leaves no file behind.
TEST_F(TRequest315Test, FailingInsertLeavesNoFileAndNoRows) {
  m_Dm->DbExecSQL("CREATE TRIGGER T_FAIL BEFORE INSERT ON MSG_PROD BEGIN SELECT RAISE(ABORT, 'geweigerd'); END");
  TProduct P = Load({});
  bool bSent = true;
  EXPECT_THROW(P.WriteToXML315_AndSoap(bSent), EZqError);
  EXPECT_FALSE(bSent);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_EQ(Count("MSG_HDR"), 0);
  EXPECT_EQ(Count("MSG_CLIENT"), 0);
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}

// A document the municipality would reject (no birth date) stops the request before anything is stored.
TEST_F(TRequest315Test, RefusedDocumentStoresNothing) {
  m_Dm->DbExecSQL("UPDATE CLIENTEN SET FGEBOORTEDATUM = 0");
  TProduct P = Load({});
  bool bSent = true;
  try {
    P.WriteToXML315_AndSoap(bSent);
    ADD_FAILURE() << "no refusal";
  } catch (const EZqError& E) {
    EXPECT_NE(std::string(E.what()).find("geboortedatum"), std::string::npos) << E.what();
  }
  EXPECT_EQ(Count("MSG_HDR"), 0);
  EXPECT_TRUE(OutboxFiles().empty());
}

// PGB and private debtors are recorded without a file; WLZ is refused before any row.
TEST_F(TRequest315Test, NoMessageExchangeAndWrongFinancing) {
  TProduct Pgb = Load({});
  Pgb.nIsPgb = 1;
  bool bSent = true;
  Pgb.WriteToXML315_AndSoap(bSent);
  EXPECT_FALSE(bSent);
  AddDebtor(10001, "Particulier");
  TTrajSpec S;
  S.nStad = 10001;
  TProduct Private = Load(S);
  Private.WriteToXML315_AndSoap(bSent);
  EXPECT_EQ(Count("MSG_PROD"), 2);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());

  TProduct Wlz = Load({});
  Wlz.nFin = 2;
  try {
    Wlz.WriteToXML315_AndSoap(bSent);
    ADD_FAILURE() << "no refusal";
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "Bug: TProduct.WriteToXML315 called while Fin not WMO/JW (2)");
  }
  EXPECT_EQ(Count("MSG_HDR"), 2);

  TProduct New;
  EXPECT_THROW(New.WriteToXML315_AndSoap(bSent), EZqError);
  EXPECT_EQ(Count("MSG_HDR"), 2);
}

// A resend keeps number and date, carries the header's current GUID and the
// trajectory's current data, and writes no rows.
TEST_F(TRequest315Test, ResendKeepsNumberAndDate) {
  TProduct P = Load({});
  P.nVerwijzerType = 0;  // as stored, so that only the changed code differs
  bool bSent = false;
  P.WriteToXML315_AndSoap(bSent);
  const int32_t nMsg = m_Dm->DbGetInt("SELECT FID FROM MSG_HDR");
  const std::string sFirst = m_Sender.m_Pushes.at(0).sContent;
  const std::string sNewGuid = "0f8e2d4c-1b3a-4c5d-8e9f-a0b1c2d3e4f5";
  m_Dm->DbExecSQL("UPDATE MSG_HDR SET FUUID = :P1", {sNewGuid});
  m_Dm->DbExecSQL(Format("UPDATE PRODUCTEN SET FCODE = '02A09' WHERE FID = %d", P.ID()));
  SetTestDate(EncodeDate(2024, 5, 2));

  const std::string sFile = ResendXML315_AndSoap(nMsg, bSent);
  EXPECT_TRUE(bSent);
  EXPECT_EQ(FileName(sFile), Format("2024-03-15 WMO315 M%d CID-{%s}-RESENT.xml", nMsg, sNewGuid));
  const std::string sXml = ReadTextFile(sFile);
  EXPECT_NE(sXml.find(Format("<iwmo:Identificatie>%d</iwmo:Identificatie>", nMsg)), std::string::npos);
  EXPECT_NE(sXml.find("<iwmo:Dagtekening>2024-03-15</iwmo:Dagtekening>"), std::string::npos);
  EXPECT_NE(sXml.find("<iwmo:Code>02A09</iwmo:Code>"), std::string::npos);
  std::string sExpected = sFirst;
  sExpected.replace(sExpected.find("02A01"), 5, "02A09");
  EXPECT_EQ(sXml, sExpected);
  ASSERT_EQ(m_Sender.m_Pushes.size(), 2u);
  EXPECT_EQ(m_Sender.m_Pushes[1].sMsgRefOwnIdent, std::to_string(nMsg));
  EXPECT_EQ(m_Sender.m_Pushes[1].sMsgRefGlobalUUID_VanOns, sNewGuid);
  EXPECT_EQ(Count("MSG_HDR"), 1);
  EXPECT_EQ(Count("MSG_PROD"), 1);
}

// VECOZO refused the request and accepts it resent: neither file waits any longer.
TEST_F(TRequest315Test, AnAcceptedResendLeavesNoCopyWaiting) {
  m_Sender.m_bAnswer = false;
  TProduct P = Load({});
  bool bSent = true;
  P.WriteToXML315_AndSoap(bSent);
  ASSERT_FALSE(bSent);
  const int32_t nMsg = m_Dm->DbGetInt("SELECT FID FROM MSG_HDR");
  ASSERT_EQ(m_Dm->WaitingOutboxFiles(315, nMsg).size(), 1u);

  m_Sender.m_bAnswer = true;
  ResendXML315_AndSoap(nMsg, bSent);
  EXPECT_TRUE(bSent);
  EXPECT_TRUE(m_Dm->WaitingOutboxFiles(315, nMsg).empty());
  EXPECT_TRUE(m_Dm->WaitingOutboxNames().empty());
}

TEST_F(TRequest315Test, ResendRefusesWhatIsNoStoredRequest) {
  TProduct P = Load({});
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (2000, 305, '2000', %d)",
                           m_nDebtor));
  m_Dm->DbExecSQL(Format("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (2000, %d, 1)", P.ID()));
  for (int32_t nMsg : {0, 2000, 4711}) {
    SCOPED_TRACE(nMsg);
    bool bSent = true;
    try {
      ResendXML315_AndSoap(nMsg, bSent);
      ADD_FAILURE() << "no refusal";
    } catch (const EZqError& E) {
      EXPECT_STREQ(E.what(), "Het traject uit dit bericht kon niet gevonden worden in de database.\rHet bericht kan "
                             "niet opnieuw verstuurd worden.");
    }
    EXPECT_FALSE(bSent);
  }
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}

// A remark of blanks and line ends is no remark: the request goes without a comment.
TEST_F(TRequest315Test, ARemarkOfBlanksIsLeftOut) {
  TTrajSpec S;
  S.nTwsStart = EncodeDate(2024, 4, 1);
  TProduct P = Load(S);
  P.sRemarks = " \r\n  ";
  const std::string sXml = SendAndTake(P);
  EXPECT_NE(sXml.find("AangevraagdProduct"), std::string::npos);
  EXPECT_EQ(sXml.find("Commentaar"), std::string::npos) << sXml;
}

// A request the rule check refuses (a referrer named by blanks gives an empty element, RS033):
// nothing is stored, written or sent, and the user reads the rule, the line and what to do.
TEST_F(TRequest315Test, ARequestThatBreaksARuleStoresWritesAndSendsNothing) {
  TTrajSpec S;
  S.nTwsStart = EncodeDate(2024, 4, 1);
  TProduct P = Load(S);
  P.sVerwijzerNaam = "  ";
  bool bSent = true;
  try {
    P.WriteToXML315_AndSoap(bSent);
    FAIL() << "written";
  } catch (const EZqError& E) {
    const std::string s = E.what();
    EXPECT_NE(s.find("Het bericht is niet opgeslagen en niet verstuurd"), std::string::npos) << s;
    EXPECT_NE(s.find("Regel RS033: Het bericht bevat een leeg gegeven."), std::string::npos) << s;
    EXPECT_NE(s.find(Format("Bij: gegeven Naam, cliënt %s", BsnToStr(m_nBsn))), std::string::npos) << s;
    EXPECT_NE(s.find("Vul het ontbrekende gegeven in bij de cliënt of het traject."), std::string::npos) << s;
  }
  EXPECT_FALSE(bSent);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_HDR"), 0);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM MSG_PROD"), 0);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM OUTBOX_FILE"), 0);
  EXPECT_TRUE(OutboxFiles().empty());
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
}
