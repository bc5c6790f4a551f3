/*
 * Pins the small conversion and display helpers of the care domain with fixed input and expected
 * output: states, AGB codes, referrer input, amounts, message names, status texts and colours. The
 * tests are plain calls without a fixture, except the one on TZorgDbTest, which inserts
 * municipalities because the wording there depends on a stored setting. Larger groups of cases
 * stand in local tables that a loop walks through. The Dutch texts are compared exactly,
 * punctuation included, so a change of wording in the helpers has to be repeated here.
 */
#include "database/ZorgClasses.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/DataModule_Units.h"
#include "support/DbFixture.h"

namespace {

TEST(ZorgStates, ConversionsFromText) {
  // 6 still maps to a state, while 7 and -1, just outside the range, become dsUnknown.
  EXPECT_EQ(IntToDeclareState(6), dsOld);
  EXPECT_EQ(IntToDeclareState(7), dsUnknown);
  EXPECT_EQ(IntToDeclareState(-1), dsUnknown);
  EXPECT_EQ(StrToDeclareState("5"), dsToPay);
  EXPECT_EQ(StrToDeclareState("x"), dsUnknown);
  EXPECT_EQ(StrToPrestatieStatus("5"), psCredit);
  EXPECT_EQ(StrToPrestatieStatus("6"), psInvalid);
  EXPECT_EQ(StrToPrestatieStatus(""), psInvalid);
  EXPECT_EQ(StrToStartStopAction("Stopdatum verwijderen"), ssaDelStop);
  EXPECT_EQ(StrToStartStopAction("start zorg"), ssaNone);
  EXPECT_TRUE(IsDeleteAction(ssaDelStartStop));
  EXPECT_FALSE(IsDeleteAction(ssaChgStart));
  // The second argument is the fallback and comes back for the empty text. "jw - PGB" is
  // recognised in lower case and with a suffix.
  EXPECT_EQ(StrToFin("jw - PGB", 9), 1);
  EXPECT_EQ(StrToFin("Wmo", 9), 0);
  EXPECT_EQ(StrToFin("WLZ", 9), 2);
  EXPECT_EQ(StrToFin("", 9), 9);
  EXPECT_EQ(RetCodeToIsOK("8001"), tsYes);
  EXPECT_EQ(RetCodeToIsOK("0200"), tsYes);
  EXPECT_EQ(RetCodeToIsOK("0001"), tsNo);
  EXPECT_EQ(RetCodeToIsOK(""), tsUnknown);
  // The flags collect results over several calls: the second call sets bSomeBad and leaves bSomeOK
  // set, which is how a mixed outcome shows.
  bool bSomeOK = false, bSomeBad = false;
  AccumulateIsOK(true, bSomeOK, bSomeBad);
  EXPECT_TRUE(bSomeOK && !bSomeBad);
  AccumulateIsOK(false, bSomeOK, bSomeBad);
  EXPECT_TRUE(bSomeOK && bSomeBad);
  EXPECT_TRUE(IsPgbStr("PGB"));
  EXPECT_FALSE(IsPgbStr("pgb"));
  EXPECT_EQ(DebetCreditStr(-1), "C");
  EXPECT_EQ(DebetCreditStr(0), "D");
  // The letter sets the sign and an incoming minus is dropped: -250 with D gives 250. A lower-case
  // c does not count as credit.
  EXPECT_EQ(SignByDebetCredit(-250, "D"), 250);
  EXPECT_EQ(SignByDebetCredit(250, "C"), -250);
  EXPECT_EQ(SignByDebetCredit(250, "c"), 250);
}

TEST(ZorgStates, AgbCodes) {
  EXPECT_TRUE(IsValidAgbCode("01234567"));
  EXPECT_TRUE(IsValidAgbCode("99999999"));
  // Eight digits alone are not enough: 00999999 is refused while 01234567 passes.
  EXPECT_FALSE(IsValidAgbCode("00999999"));
  EXPECT_FALSE(IsValidAgbCode("1234567"));
  EXPECT_FALSE(IsValidAgbCode("123456789"));
  EXPECT_FALSE(IsValidAgbCode("1234567a"));
}

TEST(ZorgStates, CheckVerwijzerMatrix) {
  struct TCase {
    int nType;
    bool bOptional;
    const char* sInput;
    bool bResult;
    const char* sMsg;
  };
  const char* kFill = "Vul verplicht alleen de AGB (voorkeur) of alleen de naam in voor de verwijzer";
  const char* kNoAgb = "AGB code NIET toegestaan voor de verwijzer! Specificeer naam of laat veld leeg";
  const char* kName = "OK. Invoer wordt beschouwd als verwijzer naam";
  // An AGB code is accepted for type 3 but refused for type 1, and digits that form no valid code,
  // such as 123, are not taken for a name. Empty input passes when the field is optional, and for
  // type 6 even when it is not.
  const std::vector<TCase> Cases = {
      {2, true, "", true, "Vul vrijblijvend alleen de AGB of alleen de naam in voor de verwijzer"},
      {5, false, "", false, kFill},
      {3, false, "01234567", true, "OK. Geldige verwijzer AGB code herkend"},
      {4, false, "Dr. Jansen", true, kName},
      {2, true, "123", false, kFill},
      {1, false, "01234567", false, kNoAgb},
      {6, false, "", true, "OK. Een naam voor deze verwijzer is niet verplicht"},
      {1, true, "Gemeente", true, kName},
      {0, false, "42", false, kNoAgb},
  };
  for (const TCase& C : Cases) {
    // The message starts filled to show that CheckVerwijzer replaces it in each case, on success
    // too.
    std::string sMsg = "stale";
    EXPECT_EQ(CheckVerwijzer(C.bOptional, C.nType, C.sInput, sMsg), C.bResult) << C.nType << " '" << C.sInput << "'";
    EXPECT_EQ(sMsg, C.sMsg) << C.nType << " '" << C.sInput << "'";
  }
  EXPECT_TRUE(IsAgbVerwijzerType(2) && IsAgbVerwijzerType(5));
  EXPECT_FALSE(IsAgbVerwijzerType(1) || IsAgbVerwijzerType(6));
}

TEST(ZorgTexts, FinancingAddressesAndAmounts) {
  EXPECT_EQ(FinToStr(1), "JW");
  EXPECT_EQ(FinToStr(0, 1), "WMO - PGB");
  EXPECT_EQ(FinToStr(2, 0), "WLZ - ZIN");
  EXPECT_EQ(FinToStr(7, 5), "??? - ??");
  EXPECT_EQ(PgbToStr(3), "??");
  EXPECT_EQ(ClientZorgStatusText(true, true), "Overleden");
  EXPECT_EQ(ClientZorgStatusText(true, false), "Momenteel bij ons in zorg");
  EXPECT_EQ(ClientZorgStatusText(false, false), "Niet meer bij ons in zorg");
  EXPECT_EQ(FormatEuro_ct(0, true), "");
  EXPECT_EQ(FormatEuro_ct(0, false), "€ 0,00");
  EXPECT_EQ(FormatEuro_ct(-12345, false), "€ -123,45");
  // The amount in cents is above 2147483647, so it has to stay 64-bit all the way through the
  // formatting.
  EXPECT_EQ(FormatEuro_ct(INT64_C(123456789012), false), "€ 1234567890,12");
  EXPECT_EQ(FormatStraatHuisnr("Dorpsstraat", 12, "a", "bis"), "Dorpsstraat 12a bis");
  EXPECT_EQ(FormatStraatHuisnr("Dorpsstraat", 0, "", ""), "Dorpsstraat");
  // House number 0 counts as absent and is left out, unless a letter follows it.
  EXPECT_EQ(FormatStraatHuisnr("Dorpsstraat", 0, "b", ""), "Dorpsstraat 0b");
  EXPECT_EQ(FormatStraatHuisnr("Dorpsstraat", 3, "", "II"), "Dorpsstraat 3 II");
  EXPECT_EQ(FormatPostcodePlaats("1234 AB", ""), "1234 AB ");
  // The visible part is the number modulo 10000, so 0042 appears as 42 without its zeros.
  EXPECT_EQ(MaskedBsnStr(123450042), "xxxxx42");
  EXPECT_EQ(MaskedBsnStr(123456782), "xxxxx6782");
}

TEST(ZorgTexts, MessageTypes) {
  EXPECT_EQ(MsgTypeText(1, 301, true), "301+302: Toewijzing JW");
  // The last argument adds the number of the answering message, which is not simply the next one:
  // 323 goes with 325.
  EXPECT_EQ(MsgTypeText(0, 323, true), "323+325: Declaratie WMO");
  EXPECT_EQ(MsgTypeText(0, 305, false), "305: START WMO");
  EXPECT_EQ(MsgTypeText(1, 319, true), "319+320: Antwoord verzoek wijziging JW");
  EXPECT_EQ(MsgTypeText(2, 999, true), "ONBEKEND Bericht WLZ");
}

TEST(ZorgTexts, AnswerSummary) {
  struct TCase {
    int64_t nOpen, nBad, nOK;
    const char* sExpected;
  };
  // The submitted amount is the sum of the three columns: 500 + 1000 + 0 cents gives € 15,00.
  // ALLES appears when the whole sum was granted or rejected; with 500 still open the text names
  // just the rejected part.
  const std::vector<TCase> Cases = {
      {0, 0, 0, ""},
      {0, 0, 10000, "€ 100,00 Ingediend, ALLES Toegekend."},
      {5000, 0, 5000, "€ 100,00 Ingediend, € 50,00 Toegekend"},
      {2500, 0, 0, "€ 25,00 Ingediend, nog geen antwoord..."},
      {0, 2500, 0, "€ 25,00 Ingediend, ALLES Afgewezen!"},
      {0, 1000, 3000, "€ 40,00 Ingediend, € 30,00 Toegekend, € 10,00 Afgewezen!"},
      {500, 1000, 0, "€ 15,00 Ingediend, € 10,00 Afgewezen!"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(DeclAnswerSummaryText(C.nOpen, C.nBad, C.nOK), C.sExpected);
}

TEST(ZorgTexts, DeclareStateTexts) {
  struct TCase {
    TDeclareState State;
    bool bInvoice;
    TContractState Cs;
    int64_t nNew, nIngediend, nToegekend;
    const char* sExpected;
  };
  // The tariff state takes precedence, so dsOld with csMissing still reports the tariff. For
  // dsToDeclare the sign of nNew picks crediting or claiming. For dsToPay a negative nIngediend
  // means paying; when it is positive the sign of nToegekend decides, and the final dot in "Te
  // betalen." tells the two routes apart.
  const std::vector<TCase> Cases = {
      {dsOld, false, csMissing, 0, 0, 0, "Géén tarief!"},
      {dsToDeclare, true, csBad, 0, 0, 0, "Ongeldig tarief!"},
      {dsUnknown, true, csValid, 0, 0, 0, "???"},
      {static_cast<TDeclareState>(9), true, csValid, 0, 0, 0, "???"},
      {dsToDeclare, true, csValid, -1, 0, 0, "Te crediteren"},
      {dsToDeclare, true, csValid, 1, 0, 0, "Te factureren"},
      {dsToDeclare, false, csValid, 1, 0, 0, "Te declareren"},
      {dsDeclared, false, csValid, 0, -1, 0, "Gecrediteerd"},
      {dsDeclared, true, csValid, 0, 1, 0, "Gefactureerd"},
      {dsDeclared, false, csValid, 0, 1, 0, "Gedeclareerd"},
      {dsAllBad, false, csValid, 0, 0, 0, "Afgewezen!"},
      {dsSomeOK, false, csValid, 0, 0, 0, "Deels OK"},
      {dsToPay, false, csValid, 0, -5, 9, "Te betalen"},
      {dsToPay, false, csValid, 0, 5, 9, "Te ontvangen"},
      {dsToPay, false, csValid, 0, 5, -9, "Te betalen."},
      {dsToPay, false, csValid, 0, 0, 0, "Verrekend"},
      {dsOld, false, csValid, 0, 0, 0, "Afgerond"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(DeclareStateTextByType(C.State, C.bInvoice, C.Cs, C.nNew, C.nIngediend, C.nToegekend), C.sExpected)
        << C.sExpected;
}

TEST(ZorgColours, StatesSignsAndImages) {
  EXPECT_EQ(PrestatieStatusColor(psAfgewezen, true), 0xFFF73434u);
  EXPECT_EQ(PrestatieStatusColor(psAfgewezen, false), 0x44F75151u);
  EXPECT_EQ(PrestatieStatusColor(psCredit, false), 0xFF999999u);
  EXPECT_EQ(PrestatieStatusColor(psNewUndeclared, false), 0x44FFFFFFu);
  EXPECT_EQ(DeclareStateColor(dsToDeclare, true, "Te factureren"), 0x448D634Cu);
  EXPECT_EQ(DeclareStateColor(dsToPay, false, "Te ontvangen"), 0x44C6FBAEu);
  // The text outweighs the state here. TARIEF in capitals shows that the match ignores case, as
  // DeclareStateTextByType writes that word in lower case.
  EXPECT_EQ(DeclareStateColor(dsOld, true, "Géén TARIEF!"), 0xFFF73434u);
  EXPECT_EQ(DeclareStateColor(dsUnknown, false, "???"), 0xFF999999u);
  EXPECT_EQ(SignColor(0xFF123456u, true, 0), 0xFF123456u);
  EXPECT_EQ(SignColor(0, false, 1), 0x4400FF00u);
  EXPECT_EQ(SignColor(0, true, -1), 0xFFF73434u);
  EXPECT_EQ(PrestatieStatusToImgIdx(psCredit), 16);
  EXPECT_EQ(PrestatieStatusToImgIdx(psInvalid), 0);
  EXPECT_EQ(StartStopActionText[ssaNone], std::string("<Kies wat u wilt melden...>"));
}

class TZorgDbTest : public TDbFixture {};

TEST_F(TZorgDbTest, DeclareStateTextAsksTheClaimForm) {
  // The two rows differ in FDECLARE_TYPE. Municipality 363 gets a claim; for 364 the fifth
  // argument decides, 73 giving an invoice and 74 a claim. The last check shows that a fourth
  // argument of true gives an invoice for 363 as well.
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (363, 'A', 1)");
  m_Dm->DbExecSQL("INSERT INTO GEMEENTEN (FCODE, FNAAM, FDECLARE_TYPE) VALUES (364, 'B', 2)");
  EXPECT_EQ(DeclareStateText(dsToDeclare, 363, 0, false, 111, true, csValid, 100, 0, 0), "Te declareren");
  EXPECT_EQ(DeclareStateText(dsToDeclare, 364, 0, false, 73, true, csValid, 100, 0, 0), "Te factureren");
  EXPECT_EQ(DeclareStateText(dsToDeclare, 364, 0, false, 74, true, csValid, 100, 0, 0), "Te declareren");
  EXPECT_EQ(DeclareStateText(dsToDeclare, 363, 0, true, 111, true, csValid, 100, 0, 0), "Te factureren");
}

TEST(ZorgTexts, CategoryAndCode) {
  // The name is fetched and not written out, so these checks cover the formatting and do not
  // depend on the wording of the category.
  const std::string sCat = CategorieNaamOfFin(0, 2, false, false);
  EXPECT_FALSE(sCat.empty());
  EXPECT_EQ(FormatCategorieAndCode(0, 2, "02A01", false, false), sCat + " [02A01]");
  EXPECT_EQ(FormatCategorieAndCode(0, 2, "", false, false), sCat);
  EXPECT_EQ(FormatCategorieAndCode(0, 2, "", false, true), sCat + " [Aspecifiek]");
  EXPECT_EQ(FormatCategorieAndCode(1, 0, "", true, true), "Generiek traject, vrij te kiezen... [Aspecifiek]");
  // With 1 and category 0 a filled code is not appended, whereas -1 yields an empty name and still
  // shows the code.
  EXPECT_EQ(FormatCategorieAndCode(1, 0, "45A01", false, true), "Generiek traject");
  EXPECT_EQ(FormatCategorieAndCode(-1, 0, "X", false, true), " [X]");
}

}  // namespace
