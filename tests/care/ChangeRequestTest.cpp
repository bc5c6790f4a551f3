// The change request: opening refusals, the lines of the grid, the checks before
// sending, and the stored rows, the document and its delivery.
#include "care/ChangeRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/VecozoLink.h"
#include "support/OutboxFixture.h"

namespace fs = std::filesystem;

namespace {

// Day numbers around TEST_DATE (15-03-2024), so an allocation with these bounds is running on the
// test day. Both bounds belong to the period: a line that starts on kDec2024 overlaps one that
// ends there, and kDec2024 + 1 is the first free day.
const int32_t kJan2024 = EncodeDate(2024, 1, 1);
const int32_t kDec2024 = EncodeDate(2024, 12, 31);

// The message of the refusal of F, with its help context.
template <class F>
std::pair<std::string, int> Refusal(F&& f) {
  // Just EZqError is caught. Another exception passes through and fails the test, so a crash or
  // database error can't be mistaken for a refusal.
  try {
    f();
  } catch (const EZqError& E) {
    return {E.what(), E.HelpContext()};
  }
  // An empty message with -1 means that f ended without refusing; the tables of cases use an empty
  // sExpected for this.
  return {"", -1};
}

// A line as it comes from an existing allocation. Old is a copy of New, and ChgType keeps its
// default, which the tests rely on being the unchanged state.
TVwLine Allocated(int32_t nTwsNr, int32_t nBegin = kJan2024, int32_t nEinde = kDec2024) {
  TVwLine L;
  L.nTwsNr = nTwsNr;
  // The order is category, code, begin, end, volume, unit, frequency, budget. Here that is 10
  // (volume) in unit 4 (Uur) with frequency 2 (Week) and no budget.
  L.New = {2, "02A01", nBegin, nEinde, 10, 4, 2, 0};
  L.Old = L.New;
  return L;
}

// A requested line without an allocation number. An empty sCode turns it into a budget line, as
// volume and budget exclude each other in the checks.
TVwLine NewLine(int32_t nBegin, int32_t nEinde, const std::string& sCode = "02A01") {
  TVwLine L;
  L.ChgType = ctNieuw;
  // With a code: volume 4, unit 4, frequency 2, budget 0. Without one: volume 0, unit 83 (Euro),
  // frequency 6 (Totale periode) and a budget of 50000 cents, which is 500,00 euro.
  L.New = {2, sCode, nBegin, nEinde, sCode.empty() ? 0 : 4, sCode.empty() ? 83 : 4, sCode.empty() ? 6 : 2,
           sCode.empty() ? 50000 : 0};
  L.Old = L.New;
  return L;
}

class TChangeRequestTest : public TOutboxFixture {
 protected:
  TProduct Load(int32_t nID) {
    TProduct P;
    P.ReadFromDB(nID);
    return P;
  }
  // Adds a trajectory that ends on kDec2024 and returns its FID. With nFin 1 the category and code
  // change along to 45 and 45A14, so that they fit that financing.
  int32_t AddAllocated(int32_t nTwsNr, int32_t nStad = 0, int32_t nFin = 0) {
    TTrajSpec S;
    S.nTwsNr = nTwsNr;
    S.nStad = nStad;
    S.nFin = nFin;
    if (nFin == 1) {
      S.nCat = 45;
      S.sCode = "45A14";
    }
    S.nTwsEnd = kDec2024;
    const int32_t nID = AddTrajectory(S);
    // The lines of a request take their code from FORG_CODE, as the budget trajectory in
    // LinesOfOneMunicipalityAndFinancing shows, so the original columns must be filled from the
    // current ones here.
    m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_CAT = FCATEGORIE, FORG_CODE = FCODE WHERE FID = %d", nID));
    return nID;
  }
};

}  // namespace

// ---- Opening ----------------------------------------------------------------

TEST_F(TChangeRequestTest, OpeningRefusalsInTheirOrder) {
  const std::string sOpen = "Deze client heeft nog een open Verzoek om Wijziging vergelijkbaar met het geselecteerde "
                            "traject.\r\rU kunt de details daarvan inzien via de knop [Berichtenoverzicht] hierboven.";
  struct TCase {
    const char* sWhat;
    const char* sSql;  // the change of the situation; %d is the trajectory
    bool bSelected;
    std::string sExpected;
  };
  // Each case disturbs one condition of a situation that may otherwise open a request. The
  // statements run as written, without a WHERE on the trajectory, because the reset in the loop
  // leaves a single one. The BSN in the inserted requests has to equal m_nBsn, or they would not
  // count for this client. Status 2 still blocks a new request, status 3 does not, and an open
  // request blocks only within its own financing.
  const std::vector<TCase> Cases = {
      {"no row", "", false, "Selecteer eerst een zorgtraject in bovenstaande lijst."},
      {"not in care", "UPDATE CLIENTEN SET FAAN = 0", true,
       "De geselecteerde cliënt is momenteel niet bij ons in zorg.\r\rControleer dit en pas zonodig de cliënt "
       "instellingen aan."},
      {"deceased", "UPDATE CLIENTEN SET FOVERLEDEN = 1", true,
       "De geselecteerde cliënt is volgens de administratie al 'overleden'.\r\rPas dit eventueel in de cliënt "
       "instellingen aan."},
      {"pgb", "UPDATE PRODUCTEN SET FISPGB = 1", true,
       "Het geselecteerde zorgtraject is geen Zorg-In-Natura JW of WMO traject.\r\rAlleen voor deze trajecten kan een "
       "Verzoek om Wijziging worden ingediend."},
      {"wlz", "UPDATE PRODUCTEN SET FFIN = 2", true,
       "Het geselecteerde zorgtraject is geen Zorg-In-Natura JW of WMO traject.\r\rAlleen voor deze trajecten kan een "
       "Verzoek om Wijziging worden ingediend."},
      {"company debtor",
       "INSERT INTO GEMEENTEN (FCODE, FNAAM) VALUES (10001, 'Zorgbedrijf'); UPDATE PRODUCTEN SET FSTAD = 10001", true,
       "De debiteur van het geselecteerde zorgtraject is geen gemeente.\r\rAlleen trajecten met een gemeente als "
       "debiteur kan een Verzoek om Wijziging worden ingediend."},
      {"ended", "UPDATE PRODUCTEN SET FTWS_EINDDATUM = 45000", true,
       "Deze client heeft geen actieve zorgtrajecten vergelijkbaar met het geselecteerde traject.\r\rU kunt hiervoor "
       "wel een nieuw traject aanvragen met de knop [Nieuw] hierboven."},
      {"open request",
       "INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (77, 317, '77', 363); INSERT INTO MSG_HDR_317 "
       "(FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (77, 123456782, 0, 1, 2)",
       true, sOpen},
      {"partly granted request is closed",
       "INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (77, 317, '77', 363); INSERT INTO MSG_HDR_317 "
       "(FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (77, 123456782, 0, 1, 3)",
       true, ""},
      {"open request of another financing",
       "INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD) VALUES (77, 317, '77', 363); INSERT INTO MSG_HDR_317 "
       "(FMSG, FBSN, FFIN, FREDEN_VZK, FSTATUS) VALUES (77, 123456782, 1, 1, 0)",
       true, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sWhat);
    // Undo what the previous case did, so that its result can't leak into this one. Changes made
    // to PRODUCTEN vanish with the row, which is made anew below; the client row stays and has its
    // two flags put back.
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR_317");
    m_Dm->DbExecSQL("DELETE FROM MSG_HDR");
    m_Dm->DbExecSQL("DELETE FROM PRODUCTEN");
    m_Dm->DbExecSQL("UPDATE CLIENTEN SET FAAN = 1, FOVERLEDEN = 0");
    m_Dm->DbExecSQL("DELETE FROM GEMEENTEN WHERE FCODE = 10001");
    const int32_t nID = AddAllocated(5001);
    if (*C.sSql) {
      std::string sAll = C.sSql;
      // Runs the statements one by one: the part before "; " is executed, then erased with its
      // separator (p + 2), until one statement is left for the call after the loop. A text value
      // in a case must therefore not contain "; " itself.
      for (size_t p; (p = sAll.find("; ")) != std::string::npos; sAll.erase(0, p + 2))
        m_Dm->DbExecSQL(sAll.substr(0, p));
      m_Dm->DbExecSQL(sAll);
    }
    // Load after the SQL of the case. The check gets the trajectory as an object, so one read
    // earlier would still hold the old FISPGB, FFIN or FSTAD.
    const TProduct P = Load(nID);
    TVwHeader H;
    // H is filled only when nothing is refused, which is why its fields are compared in the case
    // without a message alone.
    const auto [sMsg, nHc] = Refusal([&] { H = VwCheckMayOpen(*m_Dm, P, C.bSelected); });
    EXPECT_EQ(sMsg, C.sExpected);
    if (C.sExpected.empty()) {
      EXPECT_EQ(H.nBsn, m_nBsn);
      EXPECT_EQ(H.nStad, 363);
      EXPECT_EQ(H.nFin, 0);
      EXPECT_EQ(H.sClientName, "Jan de Vries");
    } else {
      EXPECT_EQ(nHc, HC_WARNING);
    }
  }
}

// A client of two municipalities sees only the running allocations of the
// selected trajectory's municipality and financing, one per linked group.
TEST_F(TChangeRequestTest, LinesOfOneMunicipalityAndFinancing) {
  AddDebtor(344, "Gemeente Anderdorp");
  const int32_t nMain = AddAllocated(5001);
  AddAllocated(5002, 344);       // other municipality
  AddAllocated(5003, 0, 1);      // other financing
  TTrajSpec Member;
  Member.nTwsNr = 5001;
  // The same allocation number linked to nMain: the group must give one line, not two.
  Member.nOrgID = nMain;         // second member of the first group
  AddTrajectory(Member);
  TTrajSpec Future;
  Future.nTwsNr = 5004;
  Future.nTwsStart = EncodeDate(2024, 4, 1);  // not running today
  AddTrajectory(Future);
  // Becomes a budget line by the update below, which leaves the volume as it is. The line is still
  // expected with volume 0, because without a code the budget of 250000 cents counts.
  const int32_t nBudget = AddAllocated(5005);
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FORG_BUDGET = 250000, FORG_CODE = '', FEENHEID = 83, "
                           "FFREQUENTIE = 6 WHERE FID = %d",
                           nBudget));

  const std::vector<TVwLine> Lines = VwLoadLines(*m_Dm, 363, 0, m_nBsn, TEST_DATE);
  // Of the six trajectories two lines remain: 5002 falls out by municipality, 5003 by financing,
  // 5004 because it starts after TEST_DATE, and the second member of 5001 is part of its group.
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].nTwsNr, 5001);
  EXPECT_EQ(Lines[0].New, (TVwValues{2, "02A01", kJan2024, kDec2024, 10, 4, 2, 0}));
  EXPECT_EQ(Lines[1].nTwsNr, 5005);
  EXPECT_EQ(Lines[1].New, (TVwValues{2, "", kJan2024, kDec2024, 0, 83, 6, 250000}));
  // A loaded line starts unchanged with Old equal to New; Old is what later edits are measured
  // against.
  for (const TVwLine& L : Lines) {
    EXPECT_EQ(L.ChgType, ctOngewijzigd);
    EXPECT_EQ(L.New, L.Old);
  }
  EXPECT_EQ(VwGemeenteNaam(*m_Dm, 344), "Gemeente Anderdorp");
}

// ---- Lines in the grid ------------------------------------------------------

TEST_F(TChangeRequestTest, GridRowsShowAndKeepTheirValues) {
  TZqGridData Grd("GrdVwProds");
  AddVwColumns(Grd);
  // The ColVw constants are used as plain column indexes, so AddVwColumns has to add the columns
  // in exactly that order. The count and the lookup by name guard this; a column added in one
  // place only would shift the cells.
  ASSERT_EQ(Grd.ColumnCount(), VW_COL_COUNT);
  EXPECT_EQ(Grd.ColumnByName("ColVwOldBudget_VAL"), ColVwOldBudget_VAL);
  Grd.SetRowCount(2);
  VwWriteLine(Grd, 0, Allocated(5001, kJan2024, VW_OPEN_END), 0);
  TVwLine Budget = Allocated(5002);
  // Old and New get the same values, so the line counts as unchanged and shows state 18 like the
  // first row.
  Budget.New = Budget.Old = {2, "", kJan2024, kDec2024, 0, 83, 6, 123456};
  VwWriteLine(Grd, 1, Budget, 0);

  std::vector<std::string> Shown0, Shown1;
  // Compares what the user sees. A volume or budget that does not apply reads "n.v.t.", an empty
  // code reads "[Aspecifiek]", and 123456 cents reads "1234,56".
  for (int c = 0; c <= VW_LAST_VISIBLE_COL; ++c) {
    Shown0.push_back(Grd.Cell(c, 0));
    Shown1.push_back(Grd.Cell(c, 1));
  }
  EXPECT_EQ(Shown0, (std::vector<std::string>{"18", "5001", "02 Begeleiding [02A01]", "01-01-2024", "Open einde", "10",
                                              "Uur", "Week", "n.v.t."}));
  EXPECT_EQ(Shown1, (std::vector<std::string>{"18", "5002", "02 Begeleiding [Aspecifiek]", "01-01-2024", "31-12-2024",
                                              "n.v.t.", "Euro", "Totale periode", "1234,56"}));
  // The values must survive the trip through the grid, since a line is read back from its cells:
  // the budget returns as 123456 cents and not as the text shown.
  EXPECT_EQ(VwReadLine(Grd, 1).New, Budget.New);

  // Changing the end marks the line changed; changing it back unchanged again.
  TVwValues V = VwReadLine(Grd, 0).New;
  // The return value tells whether the given values differ from those in the row. These were just
  // read from it, so the answer is false even with the flag for storing on.
  EXPECT_FALSE(VwStoreValuesInRow(Grd, 0, V, true, 0));
  V.nEinde = EncodeDate(2024, 6, 30);
  // With false for the flag the row is only compared: the answer is true, but the cell keeps "Open
  // einde".
  EXPECT_TRUE(VwStoreValuesInRow(Grd, 0, V, false, 0));
  EXPECT_EQ(Grd.Cell(ColVwEinde_LKPVAL, 0), "Open einde");  // only asked
  EXPECT_TRUE(VwStoreValuesInRow(Grd, 0, V, true, 0));
  EXPECT_EQ(Grd.Cell(ColVwEinde_LKPVAL, 0), "30-06-2024");
  EXPECT_EQ(VwReadLine(Grd, 0).ChgType, ctTeWijzigen);
  // The state cell follows the change type: 18 for unchanged, 16 for changed and 10 for a new
  // line.
  EXPECT_EQ(Grd.Cell(ColVwState_VAL, 0), "16");
  V.nEinde = VW_OPEN_END;
  // Two comparisons are at work here. The open end differs from the 30-06-2024 now in the row, so
  // the call returns true; it equals Old again, so the change type falls back to unchanged.
  EXPECT_TRUE(VwStoreValuesInRow(Grd, 0, V, true, 0));
  EXPECT_EQ(VwReadLine(Grd, 0).ChgType, ctOngewijzigd);
  EXPECT_EQ(VwChangeStateText(ctTeWijzigen), "Gewijzigd");
}

TEST_F(TChangeRequestTest, AddAndRemoveNewLines) {
  TZqGridData Grd("GrdVwProds");
  AddVwColumns(Grd);
  Grd.SetRowCount(1);
  VwWriteLine(Grd, 0, Allocated(5001), 0);
  // The new row is appended, its index is returned and it becomes the selected row.
  EXPECT_EQ(VwAddNewRow(Grd, 0, TEST_DATE), 1);
  EXPECT_EQ(Grd.Selected(), 1);
  EXPECT_EQ(Grd.Cell(ColVwState_VAL, 1), "10");
  EXPECT_EQ(Grd.Cell(ColVwToewijzing_VAL, 1), "");
  EXPECT_EQ(Grd.Cell(ColVwCat_TXT, 1), "Nieuw traject...");
  EXPECT_EQ(Grd.Cell(ColVwBegin_LKPVAL, 1), "15-03-2024");
  EXPECT_EQ(Grd.Cell(ColVwEinde_LKPVAL, 1), "Open einde");
  // Volume and budget stay blank rather than "n.v.t.", as long as neither a category nor a code
  // has been chosen.
  EXPECT_EQ(Grd.Cell(ColVwVolume_LKPVAL, 1), "");
  EXPECT_EQ(Grd.Cell(ColVwBudget_LKPVAL, 1), "");
  const TVwLine L = VwReadLine(Grd, 1);
  // A new line starts on the given day with an open end. CheckVerzoekWijziging refuses a new line
  // that begins today, so the user still has to choose a later day before sending.
  EXPECT_EQ(L.New, (TVwValues{0, "", TEST_DATE, VW_OPEN_END, 0, 0, 0, 0}));
  EXPECT_EQ(L.Old, L.New);
  EXPECT_EQ(L.ChgType, ctNieuw);

  VwAddNewRow(Grd, 0, TEST_DATE);
  TVwValues V = L.New;
  // The code marks the last of the three rows, so that it can be recognised after the removal
  // moves it.
  V.sCode = "LAST";
  VwStoreValuesInRow(Grd, 2, V, true, 0);
  // A row with an allocation can't be removed: the call returns false and leaves the row count at
  // 3.
  EXPECT_FALSE(VwRemoveRow(Grd, 0));  // allocated
  EXPECT_EQ(Grd.RowCount(), 3);
  // Removal does not keep the order of the rows: row 2 moves to index 1. An index kept from before
  // the call may therefore point to another line.
  EXPECT_TRUE(VwRemoveRow(Grd, 1));   // the last row takes its place
  ASSERT_EQ(Grd.RowCount(), 2);
  EXPECT_EQ(Grd.Cell(ColVwCode_STR, 1), "LAST");
  EXPECT_TRUE(VwRemoveRow(Grd, 1));
  EXPECT_EQ(Grd.RowCount(), 1);
  EXPECT_EQ(Grd.Cell(ColVwToewijzing_VAL, 0), "5001");
}

// The editors: dates, the euro quantity in cents, and volume or budget by the code.
TEST_F(TChangeRequestTest, ValuesFromTheEditors) {
  struct TCase {
    TVwEditorInput In;
    TVwValues Expected;
  };
  // An empty begin becomes 0, an empty or unreadable end becomes VW_OPEN_END. In euros (83) the
  // quantity is turned into cents: "12,34" gives 1234, and "0.005" is half a cent and rounds up to
  // 1. A negative quantity gives 0. "30000000" euro would be 3000000000 cents, beyond 32 bits, and
  // stops at 2147483647. The code decides where the number goes: with one it is the volume, even
  // in euros, without one the budget.
  const std::vector<TCase> Cases = {
      {{2, "02A01", 4, 2, "01-04-2024", "", "6"}, {2, "02A01", EncodeDate(2024, 4, 1), VW_OPEN_END, 6, 4, 2, 0}},
      {{2, "", 83, 6, "1-4-24", "31-12-2024", "12,34"},
       {2, "", EncodeDate(2024, 4, 1), kDec2024, 0, 83, 6, 1234}},
      {{0, "", 83, 6, "", "onzin", "0.005"}, {0, "", 0, VW_OPEN_END, 0, 83, 6, 1}},
      {{2, "02A01", 4, 2, "1-4-2024", "1-5-2024", "-3"}, {2, "02A01", EncodeDate(2024, 4, 1), EncodeDate(2024, 5, 1), 0, 4, 2, 0}},
      {{2, "02A01", 83, 4, "1-4-2024", "", "30000000"},
       {2, "02A01", EncodeDate(2024, 4, 1), VW_OPEN_END, 2147483647, 83, 4, 0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.In.sQuantity);
    const TVwValues Got = VwValuesFromEditors(C.In);
    // Volume and budget are compared on their own first, so that a failure names the field that is
    // off.
    EXPECT_EQ(Got.nVolume, C.Expected.nVolume);
    EXPECT_EQ(Got.nBudget, C.Expected.nBudget);
    EXPECT_EQ(VwValuesFromEditors(C.In), C.Expected);
  }
  // The way back from number to text: just unit 83 is read as cents, another unit shows the number
  // as it is.
  EXPECT_EQ(VwQuantityText(1234, 83), "12,34");
  EXPECT_EQ(VwQuantityText(1234, 4), "1234");
}

// ---- Checks before sending --------------------------------------------------

TEST_F(TChangeRequestTest, ChecksBeforeSending) {
  const int32_t nFuture = EncodeDate(2024, 4, 1);
  // L is taken by value, so A stays unchanged for the other cases. Old keeps the original values,
  // which the checks on a moved begin need, and the change type is set by hand since no grid
  // compares the two here.
  auto Changed = [](TVwLine L, auto&& Edit) {
    Edit(L.New);
    L.ChgType = ctTeWijzigen;
    return L;
  };
  struct TCase {
    const char* sWhat;
    std::vector<TVwLine> Lines;
    int32_t nReden;
    std::string sExpected;
  };
  const TVwLine A = Allocated(5001);
  // Each refused case breaks one rule in an otherwise acceptable list, so that its own message
  // comes first. The row number in a message counts from 1 over the whole list, unchanged lines
  // included: with A in front, the faulty line is "regel 2".
  const std::vector<TCase> Cases = {
      {"no reason", {NewLine(nFuture, kDec2024)}, 0, "Vul eerst nog de reden voor dit verzoek in."},
      {"only unchanged", {A}, 1, "Voeg eerst één of meerdere verzoeken toe aan de lijst alvorens deze in te dienen."},
      {"no code no budget", {A, Changed(A, [](TVwValues& v) { v.sCode = ""; v.nVolume = 0; })}, 1,
       "Op regel 2: Voor een traject zonder Categorie of Code moet een budget gespecificeerd worden."},
      {"volume and budget", {Changed(A, [](TVwValues& v) { v.nBudget = 100; })}, 1,
       "Op regel 1: Omvang en Budget kunnen niet beide ingevuld worden. Gebruik Budget alleen voor "
       "aspecifieke/generieke trajecten zonder Categorie of Code."},
      {"no volume", {Changed(A, [](TVwValues& v) { v.nVolume = 0; })}, 1,
       "Op regel 1: De Omvang van het traject ontbreekt."},
      {"no unit", {Changed(A, [](TVwValues& v) { v.nEenheid = 0; })}, 1,
       "Op regel 1: De Eenheid van het traject ontbreekt."},
      {"no frequency", {Changed(A, [](TVwValues& v) { v.nFreq = 0; })}, 1,
       "Op regel 1: De Frequentie van het traject ontbreekt."},
      {"no begin", {Changed(A, [](TVwValues& v) { v.nBegin = 0; })}, 1,
       "Op regel 1: De gewenste Ingangsdatum van het traject ontbreekt."},
      {"new line today", {NewLine(TEST_DATE, kDec2024)}, 1,
       "Op regel 1: De gewenste Ingangsdatum moet in de toekomst liggen."},
      {"end before begin", {NewLine(nFuture, nFuture - 1)}, 1,
       "Op regel 1: De gewenste Ingangsdatum ligt na de Einddatum."},
      {"budget without end", {NewLine(nFuture, VW_OPEN_END, "")}, 1,
       "Op regel 1: De Einddatum ontbreekt. Deze is verplicht bij trajecten met een budget."},
      {"per week without end", {NewLine(nFuture, VW_OPEN_END)}, 1,
       "Op regel 1: De Einddatum ontbreekt. Deze is verplicht bij trajecten met frequentie per week en per gehele "
       "periode."},
      {"whole period begin moved", {Changed(A, [&](TVwValues& v) { v.nFreq = 6; v.nBegin = nFuture; })}, 1,
       "Op regel 1: De gewenste Ingangsdatum moet ongewijzigd blijven (01-01-2024), omdat het hier een wijziging over "
       "de gehele periode betreft."},
      {"begin moved into the past", {Changed(Allocated(5001, kJan2024, VW_OPEN_END), [](TVwValues& v) {
         // 1 February lies before TEST_DATE and is not the original begin either, so it fails both
         // allowed choices. Frequency 4 keeps the case away from the messages for per week (2) and
         // whole period (6).
         v.nBegin = EncodeDate(2024, 2, 1);
         v.nFreq = 4;
       })},
       1,
       "Op regel 1: De gewenste Ingangsdatum moet ongewijzigd blijven (01-01-2024) of in de toekomst liggen, maar "
       "binnen de periode van de orginele toewijzing (Open einde)."},
      {"budget begin moved", {Changed(A, [&](TVwValues& v) {
         // A valid budget line apart from its begin. Frequency 4 instead of 6 makes the budget the
         // reason for the refusal; with 6 the rule for the whole period would apply as well.
         v.sCode = "";
         v.nVolume = 0;
         v.nBudget = 5000;
         v.nFreq = 4;
         v.nBegin = nFuture;
       })},
       1,
       "Op regel 1: De gewenste Ingangsdatum moet ongewijzigd blijven (01-01-2024), omdat het hier een "
       "aspecifiek/generiek traject op basis van een budget betreft."},
      {"periods touch on one day", {A, NewLine(kDec2024, EncodeDate(2025, 3, 31))}, 1,
       "Op regel 2: Dit traject overlapt het traject voor dezelfde zorg op regel 1."},
      {"next day is fine", {A, NewLine(kDec2024 + 1, EncodeDate(2025, 3, 31))}, 1, ""},
      {"other code is fine", {A, NewLine(nFuture, kDec2024, "02A02")}, 1, ""},
      {"end moved later", {Changed(A, [](TVwValues& v) { v.nEinde = EncodeDate(2025, 6, 30); })}, 1, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.sWhat);
    const auto [sMsg, nHc] = Refusal([&] { CheckVerzoekWijziging(C.Lines, C.nReden, TEST_DATE); });
    EXPECT_EQ(sMsg, C.sExpected);
    if (!C.sExpected.empty()) {
      // These refusals carry HC_INFORMATION, while those at opening carry HC_WARNING.
      EXPECT_EQ(nHc, HC_INFORMATION);
    }
  }
}

// ---- Storage, document and delivery -----------------------------------------

// Two unchanged lines, one changed budget line with an open end... as the grid
// orders them: the document still lists unchanged, changed, then new.
TEST_F(TChangeRequestTest, StoresRowsWritesDocumentAndDelivers) {
  AddDebtor(344, "Gemeente Anderdorp");
  const int32_t nA = AddAllocated(5001);
  const int32_t nB = AddAllocated(5002);
  TTrajSpec Member;
  Member.nTwsNr = 5002;
  Member.nOrgID = nB;
  // A second trajectory under allocation 5002. The request has one line for it, but both
  // trajectories must get a row in MSG_PROD.
  const int32_t nB2 = AddTrajectory(Member);
  AddAllocated(5001, 344);  // the same number at another municipality

  TVwRequest R;
  R.nBsn = m_nBsn;
  R.nStad = 363;
  R.nFin = 0;
  R.nReden = 2;
  TVwLine New = NewLine(EncodeDate(2024, 4, 1), kDec2024, "");
  // Category 0 with an empty code is the most general request; it decides that the document gets
  // no Product element.
  New.New.nCat = 0;
  TVwLine Changed = Allocated(5002);
  Changed.ChgType = ctTeWijzigen;
  // The end opens and the volume goes from 10 to 12, while Old keeps kDec2024 and 10, so the
  // stored row must show both sides.
  Changed.New.nEinde = VW_OPEN_END;
  Changed.New.nVolume = 12;
  R.Lines = {New, Allocated(5001), Changed};

  bool bSoapOK = false;
  const int32_t nMsg = WriteToXML317(*m_Dm, R, bSoapOK);
  EXPECT_TRUE(bSoapOK);
  ASSERT_EQ(nMsg, 2 * KEYGEN_TEST_SPACING + 1000);  // the golden file holds the first message key

  const std::string sGuid = m_Dm->DbGetStr("SELECT FUUID FROM MSG_HDR");
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FID || '/' || FMSG_TYPE || '/' || FIDENT || '/' || FDATUM || '/' || FSTAD FROM "
                           "MSG_HDR"),
            Format("%d/317/%d/%d/363", nMsg, nMsg, TEST_DATE));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FBSN || '/' || FFIN || '/' || FREDEN_VZK || '/' || FREDEN_AFW || '/' || "
                           "FDATUM_319_IO || '/' || IFNULL(FUSE_OTHER_TOWN, 'NULL') || '/' || FSTATUS FROM MSG_HDR_317"),
            Format("%d/0/2/0/0/NULL/0", m_nBsn));
  EXPECT_EQ(m_Dm->DbGetStr("SELECT FBSN || '/' || FREMARKS FROM MSG_CLIENT"), Format("%d/Verzoek-ref: %d", m_nBsn, nMsg));
  std::string sProds;
  m_Dm->DbGetSeparatedStrings("SELECT FPROD || ':' || FVW_STATE FROM MSG_PROD ORDER BY FPROD", sProds, ",",
                              stExcludeStartEndSep);
  // Three rows for two allocation numbers. The trajectory of municipality 344 is absent although
  // it also has number 5001, so the number alone does not identify an allocation.
  EXPECT_EQ(sProds, Format("%d:1,%d:1,%d:1", nA, nB, nB2));
  std::string sLines;
  // IFNULL writes '-' for a missing value, which keeps it apart from a stored 0. It is also needed
  // because || with a NULL makes the whole line NULL.
  m_Dm->DbGetSeparatedStrings(
      "SELECT FTWS_NR || ' ' || FCHG_TYPE || ' ' || FNEW_PRODCAT || ' [' || FNEW_PRODCODE || '] ' || FNEW_BEGIN || "
      "' ' || IFNULL(FNEW_EINDE, '-') || ' ' || IFNULL(FNEW_VOLUME, '-') || ' ' || IFNULL(FNEW_EENHEID, '-') || ' ' "
      "|| IFNULL(FNEW_FREQ, '-') || ' ' || IFNULL(FNEW_BUDGET, '-') || ' | ' || IFNULL(FOLD_BEGIN, '-') || ' ' || "
      "IFNULL(FOLD_EINDE, '-') || ' ' || IFNULL(FOLD_VOLUME, '-') || ' ' || IFNULL(FOLD_EENHEID, '-') || ' ' || "
      "IFNULL(FOLD_FREQ, '-') || ' ' || IFNULL(FOLD_BUDGET, '-') || ' ' || FANTWOORD || FDATUM_ANTW FROM "
      "MSG_PROD_317_LINE ORDER BY FTWS_NR",
      sLines, "\n", stExcludeStartEndSep);
  // A new line (type 2) has number 0 and no old values. An unchanged one (type 0) stores its
  // values on the old side only, with 0 or nothing on the new side. A changed one (type 1) has
  // both, its open end stored as 2147483647. The closing "00" is the answer and its date, both
  // still 0.
  EXPECT_EQ(sLines, Format("0 2 0 [] %d %d 0 83 6 50000 | - - - - - - 00\n"
                           "5001 0 0 [] 0 - - - - - | %d %d 10 4 2 0 00\n"
                           "5002 1 2 [02A01] %d 2147483647 12 4 2 0 | %d %d 10 4 2 0 00",
                           EncodeDate(2024, 4, 1), kDec2024, kJan2024, kDec2024, kJan2024, kJan2024, kDec2024));

  const auto Files = OutboxFiles();
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files[0].filename().string(), Format("2024-03-15 WMO317 CID-{%s}.xml", sGuid));
  const std::string sXml = ReadTextFile(Files[0]);
  const fs::path Golden = TestDataDir() / "messages" / "request317_wmo.xml";
  // With TVL_REGEN_GOLDEN=1 the expected file is overwritten by the present output. The comparison
  // after it then can't fail, so the added failure keeps such a run from passing as a real check.
  if (const char* p = std::getenv("TVL_REGEN_GOLDEN"); p && std::string(p) == "1") {
    WriteTextFile(Golden, sXml);
    ADD_FAILURE() << "regenerated " << Golden;
  }
  EXPECT_EQ(sXml, ReadTextFile(Golden));
  EXPECT_EQ(sXml.find("<wmo317:Product>"), std::string::npos);  // category 0: no Product at all
  ASSERT_EQ(m_Sender.m_Pushes.size(), 1u);
  const TRecordedPush& Push = m_Sender.m_Pushes[0];
  EXPECT_EQ(Push.sFile, Files[0].string());
  // What is delivered has to be the very content of the Outbox file.
  EXPECT_EQ(Push.sContent, sXml);
  EXPECT_EQ(Push.nStad, 363);
  EXPECT_EQ(Push.nFin, 0);
  EXPECT_EQ(Push.nMsgType, 317);
  EXPECT_EQ(Push.sMsgRefOwnIdent, std::to_string(nMsg));
  // The three references all hold the UUID stored in MSG_HDR, which is also the one in the file
  // name.
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanHeenBericht, sGuid);
  EXPECT_EQ(Push.sOrgTraceerID, sGuid);
  EXPECT_EQ(Push.sMsgRefGlobalUUID_VanOns, sGuid);
}

// A JW new line with a code but a budget, and a changed line with an end date.
TEST_F(TChangeRequestTest, JwDocumentElements) {
  TVwRequest R;
  R.nBsn = m_nBsn;
  R.nStad = 363;
  R.nFin = 1;
  R.nReden = 1;
  // No trajectory 7001 is added in this test: the document is written from the lines of the
  // request, not from PRODUCTEN.
  TVwLine Changed = Allocated(7001);
  Changed.ChgType = ctTeWijzigen;
  Changed.New.nCat = 45;
  Changed.New.sCode = "45A14";
  Changed.New.nEinde = EncodeDate(2024, 9, 30);
  TVwLine New = NewLine(EncodeDate(2024, 4, 1), kDec2024, "45A15");
  // NewLine fills in category 2, which does not belong to code 45A15.
  New.New.nCat = 45;
  R.Lines = {New, Changed};
  bool bSoapOK = true;
  // With the setting off the file is still written but nothing is pushed. bSoapOK starts as true
  // to prove that the call itself sets it to false.
  m_Setting.bOn = false;
  WriteToXML317(*m_Dm, R, bSoapOK);
  EXPECT_FALSE(bSoapOK);
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  const auto Files = OutboxFiles();
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_TRUE(std::regex_match(Files[0].filename().string(),
                               std::regex("2024-03-15 JW317 CID-\\{[0-9a-f-]{36}\\}\\.xml")));
  const std::string sXml = ReadTextFile(Files[0]);
  for (const char* s : {"<jw317:BerichtCode>486</jw317:BerichtCode>", "<jw317:RedenVerzoek>1</jw317:RedenVerzoek>",
                        "<jw317:Bsn>123456782</jw317:Bsn>",
                        "<jw317:TeWijzigenProduct>\r\n\t\t\t\t\t<jw317:ToewijzingNummer>7001</jw317:ToewijzingNummer>"
                        "\r\n\t\t\t\t\t<jw317:GewensteIngangsdatum>2024-01-01</jw317:GewensteIngangsdatum>\r\n\t\t\t\t\t"
                        "<jw317:Einddatum>2024-09-30</jw317:Einddatum>",
                        "<ijw:Categorie>45</ijw:Categorie>\r\n\t\t\t\t\t\t<ijw:Code>45A15</ijw:Code>"})
    EXPECT_NE(sXml.find(s), std::string::npos) << s << "\n" << sXml;
  EXPECT_EQ(sXml.find("OngewijzigdeProducten"), std::string::npos);
  // The request holds the new line first; the document puts the changed lines before the new ones
  // whatever the order in the list.
  EXPECT_LT(sXml.find("TeWijzigenProducten"), sXml.find("NieuweProducten"));
}

// A refused delivery is not success; a raising one comes with the request stored.
TEST_F(TChangeRequestTest, FailedDeliveryKeepsRequestAndFile) {
  TVwRequest R{m_nBsn, 363, 0, 1, {NewLine(EncodeDate(2024, 4, 1), kDec2024)}};
  // The sender answers no without raising, so the call returns normally and bSoapOK is the only
  // sign of the failure.
  m_Sender.m_bAnswer = false;
  bool bSoapOK = true;
  WriteToXML317(*m_Dm, R, bSoapOK);
  EXPECT_FALSE(bSoapOK);

  m_Sender.m_bThrow = true;
  bSoapOK = true;
  EXPECT_THROW(WriteToXML317(*m_Dm, R, bSoapOK), EVwDeliveryFailed);
  // The flag must be false before the exception leaves the function, or the caller would keep the
  // true it passed in.
  EXPECT_FALSE(bSoapOK);
  // Both requests count, the refused and the raising one, each with its line and its file: storing
  // comes before delivery and is not undone by it.
  EXPECT_EQ(Count("MSG_HDR_317"), 2);
  EXPECT_EQ(Count("MSG_PROD_317_LINE"), 2);
  EXPECT_EQ(OutboxFiles().size(), 2u);
}

// Against the VECOZO stand-in: a request that went out whole and lost its answer is told as
// maybe received (a warning, not a failure), and the Outbox notice says so of its file;
// one refused before it went out, or by VECOZO, is a failed delivery.
TEST_F(TChangeRequestTest, ARequestWhoseAnswerIsLostIsToldMaybeReceived) {
  TVecozoLink Link(*m_Dm, m_TempDir.Path());
  int nMonth = 3;
  for (const TDeliveryEndCase& C : kDeliveryEnds) {
    SCOPED_TRACE(C.sName);
    // Gives each round another begin month within 1 to 12: nMonth goes from 3 to 4 in the first
    // round, and 4 % 12 + 1 makes it May; at 12 it wraps to January.
    TVwRequest R{m_nBsn, 363, 0, 1, {NewLine(EncodeDate(2024, ++nMonth % 12 + 1, 1), kDec2024)}};
    PrepareDeliveryEnd(Link, C.End);
    bool bSoapOK = true;
    std::optional<EVwDeliveryFailed> Failed;
    try {
      WriteToXML317(*m_Dm, R, bSoapOK);
    } catch (const EVwDeliveryFailed& E) {
      // Copied, because the caught exception is gone after the handler while its text and help
      // context are checked further on.
      Failed = E;
    }
    const bool bMaybe = C.End == TDeliveryEnd::TimedOut ? DeliveryWasRead(Link) : C.bMayHaveArrived;
    ResetDeliveryEnd(Link);
    EXPECT_FALSE(bSoapOK);
    ASSERT_TRUE(Failed.has_value());
    EXPECT_EQ(Failed->MaybeSent(), bMaybe);
    const std::string sTold = Failed->what();
    EXPECT_EQ(sTold.find("mogelijk al ontvangen") != std::string::npos, bMaybe) << sTold;
    EXPECT_EQ(Failed->HelpContext() == HC_WARNING, bMaybe);
    // The requests of earlier rounds stay stored, so the highest key is taken as the one just
    // made.
    const int32_t nMsg = m_Dm->DbGetInt("SELECT MAX(FMSG) FROM MSG_HDR_317");
    EXPECT_EQ(m_Dm->MessageMaybeSent(nMsg), bMaybe);
    const std::string sUuid = m_Dm->DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsg));
    const TMaybeSentFiles Maybe = m_Dm->MaybeSentOutboxFiles();
    bool bFound = false;
    // The Outbox also keeps the files of earlier rounds; the UUID in the name picks the one of
    // this round. bFound makes sure the check inside the loop was reached at all.
    for (const auto& P : OutboxFiles())
      if (P.filename().string().find(sUuid) != std::string::npos) {
        bFound = true;
        EXPECT_EQ(Maybe.Holds(P.filename().string()), bMaybe);
      }
    EXPECT_TRUE(bFound);
  }
}

// A failing insert or an Outbox that cannot be written leaves nothing stored
// and nothing delivered.
TEST_F(TChangeRequestTest, FailureBeforeTheFileLeavesNothing) {
  TVwRequest R{m_nBsn, 363, 0, 1, {Allocated(5001), NewLine(EncodeDate(2024, 4, 1), kDec2024)}};
  // The allocation has to exist, because a row in MSG_PROD is made for a trajectory found in the
  // database. Without it the trigger below would have nothing to stop.
  AddAllocated(5001);
  m_Dm->DbExecSQL("CREATE TRIGGER T_FAIL BEFORE INSERT ON MSG_PROD BEGIN SELECT RAISE(ABORT, 'geweigerd'); END");
  bool bSoapOK = true;
  EXPECT_THROW(WriteToXML317(*m_Dm, R, bSoapOK), std::exception);
  m_Dm->DbExecSQL("DROP TRIGGER T_FAIL");
  EXPECT_TRUE(OutboxFiles().empty());

  // The second failure comes from the file instead of the database: the inserts can succeed now,
  // but must still be undone when the document can't be written.
  fs::remove_all(m_Dm->OutboxDir());
  EXPECT_THROW(WriteToXML317(*m_Dm, R, bSoapOK), std::exception);
  EXPECT_FALSE(bSoapOK);
  // Counted after both failures, so a row left by either of them shows up here.
  for (const char* s : {"MSG_HDR", "MSG_HDR_317", "MSG_CLIENT", "MSG_PROD", "MSG_PROD_317_LINE"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Count(s), 0);
  }
  EXPECT_TRUE(m_Sender.m_Pushes.empty());
  // The request can then be made again.
  fs::create_directories(m_Dm->OutboxDir());
  WriteToXML317(*m_Dm, R, bSoapOK);
  EXPECT_TRUE(bSoapOK);
  // One row, for trajectory 5001: the new line has no trajectory, and the failed attempts have
  // left nothing that doubles it.
  EXPECT_EQ(Count("MSG_PROD"), 1);
}

// Financing 2 is refused before anything is stored. The message carries the value, and it comes as
// an EZqError, or Refusal would not have caught it.
TEST_F(TChangeRequestTest, OtherFinancingIsABug) {
  TVwRequest R{m_nBsn, 363, 2, 1, {NewLine(EncodeDate(2024, 4, 1), kDec2024)}};
  bool bSoapOK = true;
  const auto [sMsg, nHc] = Refusal([&] { WriteToXML317(*m_Dm, R, bSoapOK); });
  EXPECT_EQ(sMsg, "Bug: WriteToXML317 called while Fin not WMO/JW (2)");
  EXPECT_EQ(Count("MSG_HDR"), 0);
}
