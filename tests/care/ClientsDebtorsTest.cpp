/*
 * Tests how client and debtor forms are filled, checked, saved, reloaded and deleted against the
 * fixture's database. A form carries a snapshot of its stored row, and a save compares the two:
 * status 0 means nothing to save, 1 a change, 2 a refusal or a failed write. With a last argument
 * of false the save only answers, with true it also writes. The tests therefore go from form to
 * save to a direct SQL read, often followed by another save that must answer 0 because form and
 * snapshot agree again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "care/ClientsDebtors.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "support/CareFixture.h"

namespace {

// Passes the eleven test of a BSN: 9*1 + 8*1 + 7*1 + 6*2 + 5*2 + 4*2 + 3*3 + 2*3 - 1*3 = 66, which
// is 6 times 11. It must also differ from the fixture's m_nBsn, or a new client would be refused
// as already existing.
constexpr int32_t kNewBsn = 111222333;

class ClientsTest : public TCareFixture {
 protected:
  // A new client that passes every check.
  TClientForm ValidNew() {
    // NewClientForm already proposes a free debtor number, so only BSN, gender, surname and birth
    // date are filled in, the fields a new client is refused without. Tests break or add single
    // fields on top of this form.
    TClientForm F = NewClientForm(*m_Dm);
    F.sBSN = std::to_string(kNewBsn);
    F.nGender = 2;
    F.sLastname = "Jansen";
    F.sBirth = "01-02-1990";
    return F;
  }
  int32_t Int(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
  std::string Str(const std::string& sSql) { return m_Dm->DbGetStr(sSql); }
};

// The texts are compared whole, so the two blanks in the unfiltered one count: they stand where
// the other has its FAAN condition. FBSN > 0 keeps the placeholder client with BSN 0 out of both
// lists.
TEST_F(ClientsTest, ListSqlFiltersOnCare) {
  EXPECT_EQ(ClientListSql(false), "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FBSN > 0  ORDER BY FSORTNAAM");
  EXPECT_EQ(ClientListSql(true), "SELECT FDISPLAYNAAM, FBSN FROM CLIENTEN WHERE FBSN > 0 AND FAAN > 0 ORDER BY FSORTNAAM");
}

TEST_F(ClientsTest, NewClientProposesNextNumberAndEmptyFormIsNothingToSave) {
  TClientForm F = NewClientForm(*m_Dm);
  EXPECT_EQ(F.sDebNr, std::to_string(m_nBsn + 1));  // the fixture's client number is its BSN
  EXPECT_FALSE(F.IsStored());
  EXPECT_TRUE(F.bActive);
  // A first name and a town alone do not make a new client worth saving. Both modes answer 0
  // instead of refusing the missing BSN, and the single row counted below is the fixture's own
  // client.
  F.sFirstName = "Piet";
  F.sTown = "Ergens";
  EXPECT_EQ(SaveClient(*m_Dm, F, false).nStatus, 0);
  EXPECT_EQ(SaveClient(*m_Dm, F, true).nStatus, 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN > 0"), 1);
}

TEST_F(ClientsTest, NewClientIsStoredTidiedWithNames) {
  TClientForm F = ValidNew();
  // These inputs need tidying. Blanks and dots go and letters are raised, so " a. b. c " is stored
  // as ABC and " 1234 ab " as 1234 AB, while the house number " 012 " becomes the number 12.
  F.sInitials = " a. b. c ";
  F.sZipcode = " 1234 ab ";
  F.sHuisLetter = "b";
  F.sHuisNr = " 012 ";
  F.sPrefix = "van";
  F.sFirstName = "Anna";
  F.sRemarks = "eerste\nregel";
  F.nNaamgebruik = 3;  // forced to own name: no partner surname
  // The trial run reports the change without inserting anything, as the count of 0 shows. It also
  // leaves the snapshot alone, or the real save below would find nothing to do.
  EXPECT_EQ(SaveClient(*m_Dm, F, false).nStatus, 1);
  EXPECT_EQ(Int(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = %d", kNewBsn)), 0);

  const TClientSaveResult R = SaveClient(*m_Dm, F, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  EXPECT_TRUE(R.bWasNew);
  EXPECT_EQ(R.nBSN, kNewBsn);
  // The display name is the initials with one closing dot, the prefix, the surname and the first
  // name in brackets. The sort name checked further down puts the surname first, so that ordering
  // by it ignores the prefix "van".
  EXPECT_EQ(R.sDisplay, "ABC. van Jansen (Anna)");
  const std::string W = FormatUS(" FROM CLIENTEN WHERE FBSN = %d", kNewBsn);
  EXPECT_EQ(Str("SELECT FVOORLETTERS" + W), "ABC");
  EXPECT_EQ(Str("SELECT FPOSTCODE" + W), "1234 AB");
  EXPECT_EQ(Str("SELECT FHUISLETTER" + W), "B");
  EXPECT_EQ(Int("SELECT FHUISNR" + W), 12);
  EXPECT_EQ(Int("SELECT FNAAMGEBRUIK" + W), 1);
  EXPECT_EQ(Int("SELECT FGESLACHT" + W), 2);
  EXPECT_EQ(Int("SELECT FDEBITEURNR" + W), m_nBsn + 1);
  // Form dates read day-month-year: "01-02-1990" is 1 February, hence month 2 and day 1 here.
  EXPECT_EQ(Int("SELECT FGEBOORTEDATUM" + W), EncodeDate(1990, 2, 1));
  EXPECT_EQ(Str("SELECT FSORTNAAM" + W), "Jansen, van Anna (ABC)");
  EXPECT_EQ(Str("SELECT FREMARKS" + W), "eerste\nregel");

  // The snapshot now is the stored row: nothing more to save, and a reload matches it.
  EXPECT_EQ(SaveClient(*m_Dm, F, false).nStatus, 0);
  TClientForm L = LoadClientForm(*m_Dm, kNewBsn);
  EXPECT_TRUE(L.IsStored());
  EXPECT_EQ(L.sBSN, "111222333");
  EXPECT_EQ(L.sHuisNr, "12");
  EXPECT_EQ(L.sBirth, "01-02-1990");
  // The loaded form has a snapshot of its own. Stored values must turn back into the same form
  // texts, or merely opening a client and leaving it would count as a change.
  EXPECT_EQ(SaveClient(*m_Dm, L, false).nStatus, 0);
}

TEST_F(ClientsTest, RefusalsInOrderWithField) {
  struct TCase {
    const char* sName;
    // A std::function, because some cases capture this or sTomorrow, which a plain function
    // pointer cannot hold.
    std::function<void(TClientForm&)> Edit;
    TClientField Field;
    std::string sMsg;
  };
  // Taken from the current day, since the birth date is checked against today. The lambda below
  // holds this string by reference, so it has to live as long as Cases.
  const std::string sTomorrow = ZqDateToStr(ZqToday() + 1, dfDMY);
  // Each case spoils one field of an otherwise valid form, so the message and field can come only
  // from that check. For instance 123456789 gives 147 in the eleven test, which is 13 times 11
  // plus 4, and in "bsn taken" the debtor number stays the free one.
  const TCase Cases[] = {
      {"bad bsn", [](TClientForm& F) { F.sBSN = "123456789"; }, TClientField::cfBSN, "Voer eerst een geldig BSN in!"},
      {"bsn taken", [this](TClientForm& F) { F.sBSN = std::to_string(m_nBsn); }, TClientField::cfBSN,
       "Een cliënt met deze BSN bestaat al!"},
      {"no number", [](TClientForm& F) { F.sDebNr = "abc"; }, TClientField::cfDebNr,
       "Voer een geldig debiteurnummer in!"},
      {"number taken", [this](TClientForm& F) { F.sDebNr = std::to_string(m_nBsn); }, TClientField::cfDebNr,
       "Een cliënt met dit debiteurnummer bestaat al!"},
      {"no gender", [](TClientForm& F) { F.nGender = -1; }, TClientField::cfGender, "Specificeer het geslacht!"},
      {"no surname", [](TClientForm& F) { F.sLastname = "  "; }, TClientField::cfLastname,
       "Voer de eigen achternaaam in!"},
      {"no birth", [](TClientForm& F) { F.sBirth = ""; }, TClientField::cfBirth, "Voer geldige Geboortedatum in!"},
      {"tomorrow", [&](TClientForm& F) { F.sBirth = sTomorrow; }, TClientField::cfBirth,
       "Voer geldige Geboortedatum in!"},
      {"29-01-1900", [](TClientForm& F) { F.sBirth = "29-01-1900"; }, TClientField::cfBirth,
       "Voer geldige Geboortedatum in!"},
      {"house number", [](TClientForm& F) { F.sHuisNr = "12a"; }, TClientField::cfHuisNr,
       "Voer een geldig huisnummer in!"},
  };
  for (const TCase& C : Cases) {
    TClientForm F = ValidNew();
    C.Edit(F);
    // A refusal has to be the same whether the user is leaving or saving. The second round reuses
    // the form of the first, so a refused trial run must not have altered it in a way that lets it
    // pass.
    for (bool bSave : {false, true}) {
      const TClientSaveResult R = SaveClient(*m_Dm, F, bSave);
      EXPECT_EQ(R.nStatus, 2) << C.sName;
      EXPECT_EQ(R.sError, C.sMsg) << C.sName;
      // The field is compared too, since the text does not identify a case: an empty birth date,
      // tomorrow and 29-01-1900 share one message.
      EXPECT_EQ(R.Field, C.Field) << C.sName;
    }
  }
  // Half of the calls above asked for a real write. Only the fixture's client may be there
  // afterwards.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN > 0"), 1);

  // Edges that pass: born today, 30 January 1900.
  for (const std::string& s : {ZqDateToStr(ZqToday(), dfDMY), std::string("30-01-1900")}) {
    // A trial run is enough here, and it lets both dates use the same BSN: a stored first client
    // would make the second one a duplicate.
    TClientForm F = ValidNew();
    F.sBirth = s;
    EXPECT_EQ(SaveClient(*m_Dm, F, false).nStatus, 1) << s;
  }
}

TEST_F(ClientsTest, StoredClientWritesOnlyChangedColumns) {
  // Gender, surname and birth date are filled in and saved first, so that the second save starts
  // from a complete client whose snapshot was renewed by the first.
  TClientForm F = LoadClientForm(*m_Dm, m_nBsn);
  F.nGender = 1;
  F.sLastname = "Vries";
  F.sBirth = "05-05-2005";
  ASSERT_EQ(SaveClient(*m_Dm, F, true).nStatus, 1);
  // Another writer changes the town: an unchanged field must not overwrite it.
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FSTADNAAM = 'Elders', FEXT_REMARKS = 'x' WHERE FBSN = %d", m_nBsn));
  F.sStreet = "Dorpsstraat";
  // This field is not written by the save: the column keeps the 'x' that the other writer put
  // there, although the form holds a different text.
  F.sExtRemarks = "ander commentaar";
  F.sDebNr = "777";
  const TClientSaveResult R = SaveClient(*m_Dm, F, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  EXPECT_FALSE(R.bWasNew);
  const std::string W = FormatUS(" FROM CLIENTEN WHERE FBSN = %d", m_nBsn);
  // F still holds the old town, but that equals its snapshot, so the column is left out of the
  // update and the other writer's value survives.
  EXPECT_EQ(Str("SELECT FSTADNAAM" + W), "Elders");
  EXPECT_EQ(Str("SELECT FSTRAAT" + W), "Dorpsstraat");
  EXPECT_EQ(Str("SELECT FEXT_REMARKS" + W), "x");
  EXPECT_EQ(Int("SELECT FDEBITEURNR" + W), 777);
  EXPECT_EQ(Str("SELECT FDISPLAYNAAM" + W), "Vries");

  // Without changes: status 0, nothing written.
  EXPECT_EQ(SaveClient(*m_Dm, F, true).nStatus, 0);
  EXPECT_EQ(Str("SELECT FSTADNAAM" + W), "Elders");
}

// Any one field changed alone is a change: leaving asks, and Opslaan stores it.
TEST_F(ClientsTest, EachFieldChangedAloneIsStored) {
  {
    // Gives the row a complete base, so that no later case is refused for a missing field. The
    // partner surname matters for "name use": without one the value 2 would be forced back to own
    // name, as the test for a new client shows.
    TClientForm F = LoadClientForm(*m_Dm, m_nBsn);
    F.nGender = 1;
    F.sLastname = "Vries";
    F.sLastname2 = "Bakker";
    F.sBirth = "05-05-2005";
    ASSERT_EQ(SaveClient(*m_Dm, F, true).nStatus, 1);
  }
  // How a case changes its field, and how the field reads.
  using TField = std::pair<std::function<void(TClientForm&)>, std::function<std::string(const TClientForm&)>>;
  // Builds the setter and getter for a text field from a pointer to member. The lambdas outlive
  // this call, so they capture by value; sNew stays a bare pointer, which holds because the cases
  // pass string literals.
  auto S = [](std::string TClientForm::* p, const char* sNew) {
    return TField([p, sNew](TClientForm& F) { F.*p = sNew; }, [p](const TClientForm& F) { return F.*p; });
  };
  auto I = [](int32_t TClientForm::* p, int32_t nNew) {
    return TField([p, nNew](TClientForm& F) { F.*p = nNew; },
                  [p](const TClientForm& F) { return std::to_string(F.*p); });
  };
  // Turns the flag over instead of setting it, so the case is a change whatever the row holds.
  auto B = [](bool TClientForm::* p) {
    return TField([p](TClientForm& F) { F.*p = !(F.*p); },
                  [p](const TClientForm& F) { return std::string(F.*p ? "ja" : "nee"); });
  };
  // New values are given in the tidied form in which they are stored, such as "1234 AB" and "B",
  // because the stored text is compared with the form's. The apostrophe in the remarks would end
  // an SQL literal if the text were pasted in unescaped. Cases run on the same row and build on
  // each other, so a new entry must differ from what earlier ones left.
  const std::vector<std::pair<const char*, TField>> Cases = {
      {"debtor number", S(&TClientForm::sDebNr, "777")},
      {"gender", I(&TClientForm::nGender, 2)},
      {"name use", I(&TClientForm::nNaamgebruik, 2)},
      {"birth", S(&TClientForm::sBirth, "06-06-2006")},
      {"deceased", B(&TClientForm::bDead)},
      {"in care", B(&TClientForm::bActive)},
      {"first name", S(&TClientForm::sFirstName, "Jan")},
      {"initials", S(&TClientForm::sInitials, "JP")},
      {"prefix", S(&TClientForm::sPrefix, "de")},
      {"last name", S(&TClientForm::sLastname, "Visser")},
      {"partner prefix", S(&TClientForm::sPrefix2, "van")},
      {"partner name", S(&TClientForm::sLastname2, "Dijk")},
      {"town", S(&TClientForm::sTown, "Ergens")},
      {"postcode", S(&TClientForm::sZipcode, "1234 AB")},
      {"street", S(&TClientForm::sStreet, "Dorpsstraat")},
      {"house number", S(&TClientForm::sHuisNr, "12")},
      {"house letter", S(&TClientForm::sHuisLetter, "B")},
      {"house number addition", S(&TClientForm::sHuisNrExt, "bis")},
      {"remarks", S(&TClientForm::sRemarks, "belt liever 's middags")},
  };
  for (const auto& [pName, Field] : Cases) {
    SCOPED_TRACE(pName);
    const auto& [Change, Get] = Field;
    TClientForm F = LoadClientForm(*m_Dm, m_nBsn);
    // Read from a fresh load in each round, as the row carries the changes of the earlier cases.
    const std::string sBefore = Get(F);
    Change(F);
    // Asks first and saves after with the same form. If the trial run renewed the snapshot, the
    // real save would answer 0.
    EXPECT_EQ(SaveClient(*m_Dm, F, false).nStatus, 1);
    const TClientSaveResult R = SaveClient(*m_Dm, F, true);
    ASSERT_EQ(R.nStatus, 1) << R.sError;
    const TClientForm Stored = LoadClientForm(*m_Dm, m_nBsn);
    // Guards the case itself: a new value equal to the old one would prove nothing about the
    // write.
    EXPECT_NE(Get(Stored), sBefore);
    EXPECT_EQ(Get(Stored), Get(F));
  }
}

TEST_F(ClientsTest, StoredClientNumberUsedByAnother) {
  // The added client has its BSN as debtor number as well, which is why kNewBsn is a number in use
  // below. A stored client gets another message for this than a new one does.
  AddClient(kNewBsn, "Ander", "Ander");
  TClientForm F = LoadClientForm(*m_Dm, m_nBsn);
  F.nGender = 1;
  F.sLastname = "Vries";
  F.sBirth = "05-05-2005";
  F.sDebNr = std::to_string(kNewBsn);
  const TClientSaveResult R = SaveClient(*m_Dm, F, false);
  EXPECT_EQ(R.sError, "Dit debiteurnummer wordt al door een andere cliënt gebruikt!");
  EXPECT_EQ(R.Field, TClientField::cfDebNr);
  // The stored BSN counts, not a retyped one.
  F.sDebNr = std::to_string(m_nBsn);
  // 999999990 passes the eleven test (9 times 44 is 396, or 36 times 11), so the save cannot
  // succeed or fail on its validity. It succeeds and no row gets this BSN: the row to update is
  // found by the BSN of the snapshot.
  F.sBSN = "999999990";
  EXPECT_EQ(SaveClient(*m_Dm, F, true).nStatus, 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = 999999990"), 0);
}

// In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger. The new row put in
// before it disappears only if the save runs as one transaction and rolls back.
TEST_F(ClientsTest, FailedWriteLeavesNothingAndKeepsSnapshot) {
  TClientForm F = ValidNew();
  // A trigger makes the last column write of the save fail.
  m_Dm->DbExecSQL("CREATE TRIGGER T_FAIL BEFORE UPDATE OF FDISPLAYNAAM ON CLIENTEN BEGIN SELECT RAISE(ABORT, 'kapot'); END");
  const TClientSnapshot Before = F.Snap;
  const TClientSaveResult R = SaveClient(*m_Dm, F, true);
  EXPECT_EQ(R.nStatus, 2);
  EXPECT_NE(R.sError.find("kapot"), std::string::npos) << R.sError;
  // A failed insert must not be reported as a new client, or the caller would act on a row that is
  // not there.
  EXPECT_FALSE(R.bWasNew);
  EXPECT_EQ(Int(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = %d", kNewBsn)), 0);
  EXPECT_EQ(F.Snap.nBSN, Before.nBSN);
  EXPECT_FALSE(F.IsStored());
  m_Dm->DbExecSQL("DROP TRIGGER T_FAIL");
  // The untouched snapshot makes the same form usable again: it still counts as new, so the retry
  // inserts the client.
  EXPECT_EQ(SaveClient(*m_Dm, F, true).nStatus, 1);
}

// Loading a BSN without a row raises instead of returning an empty form that could be taken for a
// new client.
TEST_F(ClientsTest, LoadUnknownRaises) { EXPECT_THROW(LoadClientForm(*m_Dm, kNewBsn), std::exception); }

TEST_F(ClientsTest, DeleteTakesTrajectoriesAlongButClaimRowsRefuse) {
  AddTrajectory();
  DeleteClient(*m_Dm, 0);  // the placeholder is never deleted
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = 0"), 1);
  AddClient(kNewBsn, "Ander", "Ander");
  // This second client has a trajectory but no claim rows or remarks, so deleting it is allowed
  // and its PRODUCTEN rows go too.
  AddTrajectory({.nBsn = kNewBsn});
  DeleteClient(*m_Dm, kNewBsn);
  EXPECT_EQ(Int(FormatUS("SELECT COUNT(*) FROM PRODUCTEN WHERE FBSN = %d", kNewBsn)), 0);
  // Claim rows, or remarks of a trajectory, would go along through the stored cascades: they refuse.
  const int32_t nDc = AddClaimRow();
  // Written out instead of EXPECT_THROW because the text and help context of the exception are
  // checked. ADD_FAILURE catches a delete that returns normally.
  try {
    DeleteClient(*m_Dm, m_nBsn);
    ADD_FAILURE() << "not refused";
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), CLIENT_IN_USE_MSG);
    EXPECT_EQ(E.HelpContext(), HC_WARNING);  // shown as a rule refusal: a warning
  }
  // With the claim row gone, the next refusal can come only from the remark on the trajectory.
  m_Dm->DbExecSQL(FormatUS("DELETE FROM DC WHERE FID = %d", nDc));
  const int32_t nProd = AddTrajectory();
  m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_PERIOD_REMARKS (FPROD, FPERIOD_ID, FREMARKS) VALUES (%d, 1, 'x')", nProd));
  EXPECT_THROW(DeleteClient(*m_Dm, m_nBsn), EZqError);
  // A refusal must come before anything is removed: both the client and the remark are still
  // there.
  EXPECT_EQ(Int(FormatUS("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = %d", m_nBsn)), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM PROD_PERIOD_REMARKS"), 1);
}

TEST_F(ClientsTest, UnsavedNoticeKeepsThePreviousLine) {
  // The notice comes first and the earlier line follows after a single \r, so the user still sees
  // why the form was refused.
  EXPECT_EQ(UnsavedChangesText("Fout: Specificeer het geslacht!"),
            "Bevestig of annuleer eerst uw wijzigingen...\rFout: Specificeer het geslacht!");
}

// ---- Debtors ----

class DebtorsTest : public TCareFixture {
 protected:
  TDebtorForm NewCompany(const std::string& sName) {
    TDebtorForm F = NewDebtorForm();
    F.nType = debBedrijf;
    F.sBedrijfsNaam = sName;
    F.nDeclare = 1;  // becomes 0 for a company
    return F;
  }
  // Sets no type, so it relies on a new debtor form starting as a municipality. The key is four
  // digits with leading zeros; "0014" is stored as code 14.
  TDebtorForm NewMunicipality(const std::string& sKey) {
    TDebtorForm F = NewDebtorForm();
    F.sGemeenteKey = sKey;
    F.nDeclare = 1;
    return F;
  }
  int32_t Int(const std::string& sSql) { return m_Dm->DbGetInt(sSql); }
  std::string Str(const std::string& sSql) { return m_Dm->DbGetStr(sSql); }
};

TEST_F(DebtorsTest, NewMunicipalityWithoutChoiceIsNothingCompanyIsAChange) {
  TDebtorForm F = NewDebtorForm();
  // Without a chosen municipality there is no code to store under, so an e-mail address alone is
  // not a change.
  F.sEmail = "x@y.nl";
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).nStatus, 0);
  F.nType = debBedrijf;
  // It would get a code: it blocks leaving, refused while nameless (the placeholder's name is empty).
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).sError, "Een debiteur met dezelfde naam bestaat al!");
  F.sBedrijfsNaam = "Zorg BV";
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).nStatus, 1);
}

TEST_F(DebtorsTest, CompaniesAndPersonsGetCodesFrom10000) {
  TDebtorForm A = NewCompany("Zorg BV");
  TDebtorSaveResult R = SaveDebtor(*m_Dm, A, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  // Codes given out start at 10000, above the four-digit municipality keys, and the person saved
  // next gets 10001.
  EXPECT_EQ(R.nCode, 10000);
  EXPECT_TRUE(R.bWasNew);
  // The save corrects the form as well as the row. Otherwise the form would still say 1 and the
  // next check would report a change.
  EXPECT_EQ(A.nDeclare, 0);
  EXPECT_EQ(Int("SELECT FDECLARE_TYPE FROM GEMEENTEN WHERE FCODE = 10000"), 0);
  EXPECT_EQ(SaveDebtor(*m_Dm, A, false).nStatus, 0);

  TDebtorForm P = NewDebtorForm();
  P.nType = debPersoon;
  // A person has no name field of its own: FNAAM is put together from initials, prefix and
  // contact, here "J" + "de" + "Boer" to "J. de Boer".
  P.sInitials = "J";
  P.sPrefix = "de";
  P.sContact = "Boer";
  P.nDeclare = 2;
  P.sDebCode = "";
  R = SaveDebtor(*m_Dm, P, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  EXPECT_EQ(R.nCode, 10001);
  EXPECT_EQ(Str("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 10001"), "J. de Boer");
  EXPECT_EQ(Int("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = 10001 AND FDEB_CODE IS NULL"), 1);
}

TEST_F(DebtorsTest, MunicipalityChecks) {
  // 363 exists (fixture) under another name.
  TDebtorForm F = NewMunicipality("0363");
  TDebtorSaveResult R = SaveDebtor(*m_Dm, F, false);
  EXPECT_EQ(R.sError, "Deze gemeente bestaat al!");
  EXPECT_EQ(R.Field, TDebtorField::dfGemeente);

  // Code 14 is free, so the declaration type is what gets refused: 0, which is right for a
  // company, is not supported for a municipality, and -1 means no choice was made.
  F = NewMunicipality("0014");
  F.nDeclare = 0;
  R = SaveDebtor(*m_Dm, F, false);
  EXPECT_EQ(R.sError,
            "Declareren via handmatig versturen van een pdf factuur naar een gemeente wordt momenteel nog niet "
            "ondersteund!");
  F.nDeclare = -1;
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).sError, "Specificeer hoe we voor de WMO/JW moeten declareren!");
  F.nDeclare = 1;
  // The name is left empty on purpose: the save looks it up by the key 0014 and puts it in the
  // result, the form and the row.
  F.sGemeenteNaam = "";
  F.sPostcode = " 9711 ab";
  F.sHuisNr = "007";
  R = SaveDebtor(*m_Dm, F, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  EXPECT_EQ(R.sName, "Gemeente Groningen");
  EXPECT_EQ(F.sGemeenteNaam, "Gemeente Groningen");
  EXPECT_EQ(Str("SELECT FPOSTCODE FROM GEMEENTEN WHERE FCODE = 14"), "9711 AB");
  EXPECT_EQ(Int("SELECT FHUISNR FROM GEMEENTEN WHERE FCODE = 14"), 7);
  EXPECT_EQ(Int("SELECT FDECLARE_TYPE FROM GEMEENTEN WHERE FCODE = 14"), 1);

  TDebtorForm L = LoadDebtorForm(*m_Dm, 14);
  EXPECT_EQ(L.sGemeenteKey, "0014");
  EXPECT_EQ(L.sHuisNr, "7");
  EXPECT_EQ(SaveDebtor(*m_Dm, L, false).nStatus, 0);
  // "Instantie" does not name a municipality.
  L.sGemeenteNaam = "Iets anders";
  EXPECT_EQ(SaveDebtor(*m_Dm, L, false).nStatus, 0);
  // On a stored municipality the key is fixed, while a changed sGemeenteNaam alone, as above, is
  // not even seen as a change.
  L.sGemeenteKey = "0363";
  EXPECT_EQ(SaveDebtor(*m_Dm, L, false).sError, "De gemeentenaam kan niet gewijzigd worden!");
  // The key is put back so that the type is the only deviation when the next refusal is checked.
  L.sGemeenteKey = "0014";
  L.nType = debBedrijf;
  R = SaveDebtor(*m_Dm, L, false);
  EXPECT_EQ(R.sError, "Een gemeente kan niet omgezet worden in een ander type debiteur of andersom!");
  EXPECT_EQ(R.Field, TDebtorField::dfDebType);
}

TEST_F(DebtorsTest, CompanyBecomesPersonButNotMunicipality) {
  TDebtorForm F = NewCompany("Zorg BV");
  ASSERT_EQ(SaveDebtor(*m_Dm, F, true).nStatus, 1);
  F = LoadDebtorForm(*m_Dm, 10000);
  F.nType = debGemeente;
  // A valid, free municipality, so only the change of type can be the reason for the refusal.
  F.sGemeenteKey = "0014";
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).sError,
            "Een gemeente kan niet omgezet worden in een ander type debiteur of andersom!");
  F.nType = debPersoon;
  F.sGemeenteKey = "";
  F.sContact = "Bakker";
  F.sInitials = " k. ";  // tidied as a client's
  const TDebtorSaveResult R = SaveDebtor(*m_Dm, F, true);
  ASSERT_EQ(R.nStatus, 1) << R.sError;
  // Turning a company into a person updates the same row: the code stays 10000 while name,
  // initials and type change.
  EXPECT_EQ(R.nCode, 10000);
  EXPECT_EQ(Str("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = 10000"), "K. Bakker");
  EXPECT_EQ(Str("SELECT FINITIALS FROM GEMEENTEN WHERE FCODE = 10000"), "K");
  EXPECT_EQ(Int("SELECT FDEB_TYPE FROM GEMEENTEN WHERE FCODE = 10000"), 2);
  // Saved means saved: the renamed debtor may be left.
  EXPECT_EQ(SaveDebtor(*m_Dm, F, false).nStatus, 0);
}

TEST_F(DebtorsTest, DebtorNumberAndNameAreUniqueIgnoringCase) {
  m_Dm->DbExecSQL("UPDATE GEMEENTEN SET FDEB_CODE = 'ABC' WHERE FCODE = 363");
  TDebtorForm F = NewCompany("Zorg BV");
  F.sDebCode = "abc";
  TDebtorSaveResult R = SaveDebtor(*m_Dm, F, false);
  EXPECT_EQ(R.sError, "Een debiteur met hetzelfde debiteurnummer bestaat al!");
  EXPECT_EQ(R.Field, TDebtorField::dfDebCode);
  // The number is cleared because its check answers first; otherwise the clash of names would not
  // be reached.
  F.sDebCode = "";
  F.sBedrijfsNaam = "gemeente testdorp";
  R = SaveDebtor(*m_Dm, F, false);
  EXPECT_EQ(R.sError, "Een debiteur met dezelfde naam bestaat al!");
  EXPECT_EQ(R.Field, TDebtorField::dfBedrijfsNaam);
  // Keeping one's own name and number is fine.
  TDebtorForm G = LoadDebtorForm(*m_Dm, 363);
  EXPECT_EQ(G.sDebCode, "ABC");
  G.sEmail = "info@testdorp.nl";
  G.nDeclare = 1;
  R = SaveDebtor(*m_Dm, G, true);
  EXPECT_EQ(R.nStatus, 1) << R.sError;
  // An emptied number is stored as NULL.
  G.sDebCode = "";
  ASSERT_EQ(SaveDebtor(*m_Dm, G, true).nStatus, 1);
  // Tested with IS NULL, since an empty string stored in the column would not satisfy it.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = 363 AND FDEB_CODE IS NULL"), 1);
}

TEST_F(DebtorsTest, DeleteIsRefusedWhileTariffsExist) {
  AddTariff();
  try {
    DeleteDebtor(*m_Dm, m_nDebtor);
    ADD_FAILURE() << "not refused";
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), DEBTOR_IN_USE_MSG);
    EXPECT_EQ(E.HelpContext(), HC_WARNING);  // shown as a rule refusal: a warning
  }
  EXPECT_EQ(Int("SELECT COUNT(*) FROM CONTRACTEN"), 1);
  // A debtor without tariffs can go even though a trajectory uses it, and that trajectory is
  // deleted along with it. Only rows such as the tariff above stand in the way.
  AddDebtor(10000, "Zorg BV");
  AddTrajectory({.nStad = 10000});
  DeleteDebtor(*m_Dm, 10000);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM PRODUCTEN WHERE FSTAD = 10000"), 0);
  // Deleting the placeholder is ignored without an exception, and the row is still counted below.
  DeleteDebtor(*m_Dm, 0);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM GEMEENTEN WHERE FCODE = 0"), 1);
}

TEST_F(DebtorsTest, CopyFromClientTakesContactButNotEmail) {
  m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FVOORLETTERS = 'J', FVOORVOEGSEL = 'de', FACHTERNAAM = 'Vries', "
                           "FGESLACHT = 2, FHUISNR = 4, FPOSTCODE = '1234 AB', FSTRAAT = 'Laan' WHERE FBSN = %d",
                           m_nBsn));
  // Reads the contact data from the table, so the UPDATE has to come first. The town is not part
  // of that UPDATE and comes from the fixture's client.
  const TClientContact C = ReadClientContact(*m_Dm, m_nBsn);
  EXPECT_EQ(CopyFromClientQuestion(C),
            "Alle relevante gegevens van 'J. de Vries' worden overgenomen voor de huidige debiteur.\r\rWilt u hier mee "
            "doorgaan?");
  TDebtorForm F = NewDebtorForm();
  F.nType = debPersoon;
  F.sEmail = "mijn@mail.nl";
  ApplyClientContact(F, C);
  // The salutation takes over the client's gender value 2. The form's own e-mail address and type,
  // checked below, must survive the copy.
  EXPECT_EQ(F.nAanhef, 2);
  EXPECT_EQ(F.sContact, "Vries");
  EXPECT_EQ(F.sPlaats, "Testdorp");
  EXPECT_EQ(F.sHuisNr, "4");
  EXPECT_EQ(F.sEmail, "mijn@mail.nl");
  EXPECT_EQ(F.nType, debPersoon);
}

}  // namespace
