/*
 * Tests loading, checking and saving the settings screen, and changing the sender role.
 * LoadSettings fills a screen from the SETTINGS row, a test edits it, and SaveSettings compares it
 * with the stored values. With its bool false it only checks and reports; with true it also
 * writes, in one transaction. A refused field arrives as ESettingsCheck naming the field, while a
 * counting write guard shows how many statements got through to the database.
 */
#include "database/DmSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/DmUsers.h"
#include "support/DbFixture.h"

namespace {

// Counts the statements that reach the executor; can fail the n-th one.
class TCountingGuard final : public IDbWriteGuard {
 public:
  int nWrites = 0;
  // 0 means no failure, because the count is already 1 at the first comparison.
  int nFailAt = 0;
  void CheckAndStampBeforeWrite_Exp(const std::string&) override {
    // Counting comes before the comparison, so nFailAt is 1-based. BEGIN and COMMIT are counted as
    // well.
    ++nWrites;
    // Tests for equality, so just one statement fails and later ones, such as a rollback, can
    // pass.
    if (nWrites == nFailAt) throw EZqError("schijf vol");
  }
};

class DmSettingsTest : public TDbFixture {
 protected:
  void SetUp() override {
    TDbFixture::SetUp();
    // The claim number is stored as year times 100000 plus the serial number: 202400007 is number
    // 7 of 2024. The invoice number has no year part.
    m_Dm->DbExecSQL("UPDATE SETTINGS SET FAANBIEDER = 12345678, FINV_NEXT_NR = 5, FDC_NEXT_YNR = 202400007");
    m_Ctx.bAllowWrite = true;
  }
  // m_Count is destroyed before the base fixture's members, so the database must let go of it
  // here. This also covers tests that leave the guard installed or stop early.
  void TearDown() override {
    m_Dm->SetWriteGuard(nullptr);
    TDbFixture::TearDown();
  }
  // Stores a sent claim: a message header, a DC row and the 303 header that links the two, all
  // under the same id. bInvoice decides whether sNbr counts as a used invoice number or a used
  // claim number.
  void AddClaim(int nId, bool bInvoice, const std::string& sNbr) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT) VALUES (%d, 303, 'x')", nId));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO DC (FID) VALUES (%d)", nId));
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND) "
                             "VALUES (%d, %d, %d, :P1, 0)",
                             nId, nId, bInvoice ? 1 : 0),
                    {sNbr});
  }
  TSettingsContext m_Ctx;
  TCountingGuard m_Count;
};

TEST_F(DmSettingsTest, LoadedScreenIsNoChangeAndWritesNothing) {
  TSettingsScreen Scr = LoadSettings(*m_Dm);
  EXPECT_EQ(Scr.sAanbieder, "12345678");
  EXPECT_EQ(Scr.nDeclNextNr, 7);
  EXPECT_EQ(Scr.nInvNextNr, 5);
  EXPECT_FALSE(Scr.bUseSoap);
  EXPECT_TRUE(Scr.bPullWmo && Scr.bPullJw);
  m_Dm->SetWriteGuard(&m_Count);
  // An unlocked but untouched certificate field is no change either.
  Scr.bCertNameUnlocked = true;
  // Check mode runs first, then a real save; neither may see a difference in a screen that was
  // just loaded.
  for (bool bSave : {false, true}) {
    const TSettingsSaveResult r = SaveSettings(*m_Dm, Scr, bSave, m_Ctx);
    EXPECT_FALSE(r.bChanged);
    EXPECT_TRUE(r.sErrorLine.empty());
  }
  // Zero also means no BEGIN: without changes no transaction is opened.
  EXPECT_EQ(m_Count.nWrites, 0);
  EXPECT_FALSE(Scr.bCertNameUnlocked);
}

TEST_F(DmSettingsTest, ClaimNumberAfterNewYearIsNoChange) {
  m_Dm->DbExecSQL("UPDATE SETTINGS SET FDC_NEXT_YNR = 202300017");
  TSettingsScreen Scr = LoadSettings(*m_Dm);
  // The screen shows just the serial part, here 17 from 202300017.
  EXPECT_EQ(Scr.nDeclNextNr, 17);
  // The stored year differs from the year a save would use, yet this is no change: writing
  // 202400017 because of the year alone would be wrong.
  EXPECT_FALSE(SaveSettings(*m_Dm, Scr, false, m_Ctx).bChanged);
  // A real change is stored with this year's number.
  Scr.nDeclNextNr = 18;
  EXPECT_TRUE(SaveSettings(*m_Dm, Scr, true, m_Ctx).bChanged);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS"), 202400018);
}

struct TCheckCase {
  const char* szName;
  // Edits a freshly loaded screen and a copy of the context, so nothing carries over to the next
  // case.
  std::function<void(TSettingsScreen&, TSettingsContext&)> Change;
  TSettingsField Field;  // sfNone: accepted
  // The opening words are enough; the rest of the message is not compared.
  const char* szMsgStart;
};

TEST_F(DmSettingsTest, ChecksInTheirOrder) {
  // These make invoice number 9 and claim number 33 count as used, for the "used" cases below.
  AddClaim(1001, true, "20240009");
  AddClaim(1002, false, "DC202400033");
  // The "before" cases hold two faults at once and expect the one that is checked first, which
  // pins the order: provider code, VAT number, invoice number, claim number, certificate. The
  // provider code is judged as a number after trimming: " 01234567 " passes, "00123456" does not,
  // and in the short range 99950 passes while 99899 does not.
  const std::vector<TCheckCase> Cases = {
      {"no channel", [](auto& s, auto&) { s.bUseXml = false; }, TSettingsField::sfUseXML, "Minimaal één communicatie"},
      {"soap without types", [](auto& s, auto&) { s.bUseSoap = true; s.bPullWmo = s.bPullJw = false; },
       TSettingsField::sfPullWMO, "Minimaal één bericht-type"},
      {"no soap, no types", [](auto& s, auto&) { s.bPullWmo = s.bPullJw = false; }, TSettingsField::sfNone, ""},
      {"agb leading zeros", [](auto& s, auto&) { s.sAanbieder = "00123456"; }, TSettingsField::sfAanbieder,
       "Ongeldige AGB code!"},
      {"agb 7 digits", [](auto& s, auto&) { s.sAanbieder = " 01234567 "; }, TSettingsField::sfNone, ""},
      {"agb short range", [](auto& s, auto&) { s.sAanbieder = "99950"; }, TSettingsField::sfNone, ""},
      {"agb short range below", [](auto& s, auto&) { s.sAanbieder = "99899"; }, TSettingsField::sfAanbieder,
       "Ongeldige AGB code!"},
      {"agb empty", [](auto& s, auto&) { s.sAanbieder = ""; }, TSettingsField::sfAanbieder, "Ongeldige AGB code!"},
      {"agb text", [](auto& s, auto&) { s.sAanbieder = "abc"; }, TSettingsField::sfAanbieder, "Ongeldige AGB code!"},
      {"agb change under sync, before range",
       [](auto& s, auto& c) { s.sAanbieder = "1"; c.bSyncEnabled = true; }, TSettingsField::sfAanbieder,
       "Automatische Cloud-Synchronisatie"},
      {"agb unchanged under sync", [](auto&, auto& c) { c.bSyncEnabled = true; }, TSettingsField::sfNone, ""},
      {"agb before vat", [](auto& s, auto&) { s.sAanbieder = "0"; s.sVatNbr = "NL1"; }, TSettingsField::sfAanbieder,
       "Ongeldige AGB code!"},
      {"vat bad", [](auto& s, auto&) { s.sVatNbr = "NL12345678B01"; }, TSettingsField::sfMijnBTW,
       "Ongeldig BTW nummer!"},
      {"vat lower case is upper-cased", [](auto& s, auto&) { s.sVatNbr = " nl003456789b01 "; }, TSettingsField::sfNone,
       ""},
      {"vat required", [](auto& s, auto&) { s.bUseVat = true; }, TSettingsField::sfMijnBTW,
       "Vul BTW nummer in als '21% BTW factureren' aangevinkt is"},
      {"vat before invoice", [](auto& s, auto&) { s.sVatNbr = "X"; s.nInvNextNr = 0; }, TSettingsField::sfMijnBTW,
       "Ongeldig BTW nummer!"},
      {"invoice zero", [](auto& s, auto&) { s.nInvNextNr = 0; }, TSettingsField::sfInvoiceNextNbr,
       "Ongeldig eerstvolgend factuurnummer!"},
      {"invoice used", [](auto& s, auto&) { s.nInvNextNr = 9; }, TSettingsField::sfInvoiceNextNbr,
       "Eerstvolgend factuurnummer is al eerder gebruikt!"},
      {"invoice before claim", [](auto& s, auto&) { s.nInvNextNr = 9; s.nDeclNextNr = 0; },
       TSettingsField::sfInvoiceNextNbr, "Eerstvolgend factuurnummer"},
      {"claim zero", [](auto& s, auto&) { s.nDeclNextNr = 0; }, TSettingsField::sfDeclNextNbr,
       "Ongeldig eerstvolgend declaratienummer!"},
      {"claim used", [](auto& s, auto&) { s.nDeclNextNr = 33; }, TSettingsField::sfDeclNextNbr,
       "Eerstvolgend declaratienummer is al eerder gebruikt!"},
      {"serial cleaned to 32",
       [](auto& s, auto&) {
         s.bUseSoap = true;
         // An edited certificate field is taken over only when its unlock flag is set, so all
         // three are needed here.
         s.bCertIssuerUnlocked = s.bCertNameUnlocked = s.bCertSerialUnlocked = true;
         s.sCertIssuer = "VECOZO - G4";
         s.sCertName = "Zorg BV";
         // Sixteen pairs of two digits: with the spaces removed exactly 32 characters remain,
         // which is accepted.
         s.sCertSerial = " 0a 1b 2c 3d 4e 5f 6a 7b 8c 9d 0e 1f 2a 3b 4c 5d ";
       },
       TSettingsField::sfNone, ""},
      {"serial 31 after cleaning",
       [](auto& s, auto&) {
         s.bUseSoap = true;
         s.bCertIssuerUnlocked = s.bCertNameUnlocked = s.bCertSerialUnlocked = true;
         s.sCertIssuer = "VECOZO - G4";
         s.sCertName = "Zorg BV";
         // The same serial without its last digit, so 31 characters remain after cleaning.
         s.sCertSerial = "0a 1b 2c 3d 4e 5f 6a 7b 8c 9d 0e 1f 2a 3b 4c 5";
       },
       TSettingsField::sfCertSerialNum, "Ongeldig certificaat serienummer."},
      {"soap without issuer",
       [](auto& s, auto&) {
         s.bUseSoap = true;
         // Issuer and name stay locked, so the name typed below does not count. The serial is long
         // enough, and the fault is reported on the SOAP checkbox instead of on a certificate
         // field.
         s.bCertSerialUnlocked = true;
         s.sCertSerial = std::string(40, 'A');
         s.sCertName = "Zorg BV";
       },
       TSettingsField::sfUseSoap, "Ongeldige certificaat gegevens."},
      {"claim before certificate", [](auto& s, auto&) { s.bUseSoap = true; s.nDeclNextNr = 0; },
       TSettingsField::sfDeclNextNbr, "Ongeldig eerstvolgend declaratienummer!"},
      {"ledger text", [](auto& s, auto&) { s.sBhOmzet = "80a0"; }, TSettingsField::sfBhOmzetGBRekening,
       "De Grootboek-omzetrekening"},
      {"ledger zero", [](auto& s, auto&) { s.sBhDebiteur = "0"; }, TSettingsField::sfBhDebiteurenGBRekening,
       "De Grootboek-debiteurenrekening"},
      {"ledger numbers", [](auto& s, auto&) { s.sBhOmzet = "8000"; s.sBhDebiteur = " 1300 "; },
       TSettingsField::sfNone, ""},
  };
  // Installed after AddClaim, whose inserts would otherwise be counted.
  m_Dm->SetWriteGuard(&m_Count);
  for (const TCheckCase& c : Cases) {
    SCOPED_TRACE(c.szName);
    TSettingsScreen Scr = LoadSettings(*m_Dm);
    TSettingsContext Ctx = m_Ctx;
    c.Change(Scr, Ctx);
    if (c.Field == TSettingsField::sfNone) {
      // Accepted cases run in check mode, so they cannot write and the total below stays
      // meaningful.
      EXPECT_NO_THROW(SaveSettings(*m_Dm, Scr, false, Ctx));
      continue;
    }
    try {
      // Refused cases run as a real save, which proves that the checks come before the first
      // write.
      SaveSettings(*m_Dm, Scr, true, Ctx);
      ADD_FAILURE() << "accepted";
    } catch (const ESettingsCheck& e) {
      EXPECT_EQ(e.Field(), c.Field);
      // rfind with position 0 looks at the start of the text alone, so this means "begins with".
      EXPECT_EQ(std::string(e.what()).rfind(c.szMsgStart, 0), 0u) << e.what();
      EXPECT_EQ(e.HelpContext(), 0);
    }
  }
  EXPECT_EQ(m_Count.nWrites, 0);
}

TEST_F(DmSettingsTest, CheckModeWritesAndCreatesNothing) {
  // Neither "extra" nor "backup" exists yet, so any attempt to create the directory would show.
  const std::string sBak = (m_TempDir.Path() / "extra" / "backup").string();
  TSettingsScreen Scr = LoadSettings(*m_Dm);
  Scr.sCompany = "Zorg & Co";
  Scr.sBakDir = sBak;
  Scr.nInvNextNr = 6;
  Scr.bCertIssuerUnlocked = true;
  Scr.sCertIssuer = "VECOZO TEST";
  m_Dm->SetWriteGuard(&m_Count);
  const TSettingsSaveResult r = SaveSettings(*m_Dm, Scr, false, m_Ctx);
  EXPECT_TRUE(r.bChanged);
  EXPECT_EQ(r.sErrorLine, SETTINGS_UNSAVED_MSG);
  // The comparison includes the order, which is the order of writing and not that of the edits
  // above.
  EXPECT_EQ(r.ChangedColumns, (std::vector<std::string>{"FINV_NEXT_NR", "FCOMPANY", "FAUTOBAK_DIR", "FCERT_ISSUER"}));
  EXPECT_EQ(m_Count.nWrites, 0);
  EXPECT_FALSE(std::filesystem::exists(sBak));
  EXPECT_TRUE(Scr.bCertIssuerUnlocked);  // still being edited
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");
}

TEST_F(DmSettingsTest, SaveWritesChangesInOneTransaction) {
  const std::string sBak = (m_TempDir.Path() / "extra").string();
  TSettingsScreen Scr = LoadSettings(*m_Dm);
  Scr.sCompany = " Zorg & Co ";
  Scr.sBakDir = sBak;
  Scr.nInvNextNr = 6;
  Scr.nDeclNextNr = 40;
  Scr.bCertSerialUnlocked = true;
  // Far shorter than 32 characters, yet accepted because SOAP is off. It is still cleaned, to
  // "ABCD".
  Scr.sCertSerial = "ab cd";
  Scr.sCertName = "not unlocked, not stored";
  m_Dm->SetWriteGuard(&m_Count);
  EXPECT_TRUE(SaveSettings(*m_Dm, Scr, true, m_Ctx).bChanged);
  // The five are the invoice number, claim number, company, backup directory and certificate
  // serial.
  EXPECT_EQ(m_Count.nWrites, 2 + 5);  // BEGIN, five columns, COMMIT
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "Zorg & Co");
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS"), 6);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS"), 202400040);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCERT_SERIALNUM FROM SETTINGS"), "ABCD");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCERT_NAME FROM SETTINGS"), "");
  EXPECT_TRUE(std::filesystem::is_directory(sBak));
  EXPECT_FALSE(Scr.bCertSerialUnlocked);

  // A failure in the middle leaves every column as it was.
  Scr = LoadSettings(*m_Dm);
  Scr.nInvNextNr = 7;
  Scr.sCompany = "Ander";
  // The count still holds the 7 of the first save, and nFailAt counts from zero.
  m_Count.nWrites = 0;
  m_Count.nFailAt = 3;  // BEGIN, FINV_NEXT_NR, then FCOMPANY fails
  // FINV_NEXT_NR had already been set to 7 inside the transaction; the rollback brings it back to
  // 6.
  EXPECT_THROW(SaveSettings(*m_Dm, Scr, true, m_Ctx), EZqError);
  m_Dm->SetWriteGuard(nullptr);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS"), 6);
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "Zorg & Co");
}

TEST_F(DmSettingsTest, ViewerCannotSaveOrChangeTheSenderRole) {
  TSettingsScreen Scr = LoadSettings(*m_Dm);
  Scr.sCompany = "Zorg";
  // No write guard is installed in this test, so the refusal comes from SaveSettings itself,
  // through the context.
  m_Ctx.bAllowWrite = false;
  EXPECT_THROW(SaveSettings(*m_Dm, Scr, true, m_Ctx), EZqError);
  EXPECT_TRUE(SaveSettings(*m_Dm, Scr, false, m_Ctx).bChanged);  // check mode still reports
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FCOMPANY FROM SETTINGS"), "");

  int nAsked = 0;
  auto Yes = [&](const std::string&) { ++nAsked; return true; };
  // The bool is the write right. Without it the call throws before asking, as nAsked shows further
  // down.
  EXPECT_THROW(ChangeSenderRole(*m_Dm, "Praktijk", false, Yes), EZqError);
  EXPECT_FALSE(ChangeSenderRole(*m_Dm, "praktijk", true, Yes));      // only the exact word
  EXPECT_FALSE(ChangeSenderRole(*m_Dm, "Zorgverlener", true, Yes));  // the current role
  EXPECT_EQ(nAsked, 0);
  // A valid new role that the user declines is no error: the call returns false.
  EXPECT_FALSE(ChangeSenderRole(*m_Dm, "Instelling", true, [](const std::string&) { return false; }));
  EXPECT_TRUE(ChangeSenderRole(*m_Dm, "Praktijk", true, Yes));
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FSOAP_SND_ROL FROM SETTINGS"), 1);
  EXPECT_EQ(LoadSettings(*m_Dm).nSenderRole, 1);
}

TEST(DmSettingsHelpers, SerialCleaningAndTestIssuer) {
  // Spaces go, inner and double ones too, and letters become upper case.
  EXPECT_EQ(CleanCertSerial(" 0a 1B  2c "), "0A1B2C");
  EXPECT_TRUE(SoapIsTestIssuer("VECOZO Test G4"));
  EXPECT_FALSE(SoapIsTestIssuer("VECOZO - G4"));
  // 7 gives the same name as the role a new database starts with.
  EXPECT_EQ(SenderRoleName(7), "Zorgverlener");
}

}  // namespace
