// Goal-realisation scores: the texts, the respondent list with its summaries, and the
// checked storing and deleting of one score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "care/Scores.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "support/CareFixture.h"
#include "support/TestSupport.h"

// Type 1 is CT and type 2 is GAS. For an unknown type the flag of ScoreTypeToStr decides between a
// "?" and an exception, while the person and score texts answer unknown codes with an empty
// string.
TEST(ScoresTextTest, TextsAndUnknownCodes) {
  EXPECT_EQ(ScoreTypeToStr(1, true), "CT");
  EXPECT_EQ(ScoreTypeToStr(2, false), "GAS");
  EXPECT_EQ(ScoreTypeToStr(3, false), "?");
  try {
    ScoreTypeToStr(3, true);
    ADD_FAILURE() << "no error";
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "Doelrealisatie GebruiktMeetinstrument int-code onbekend (3)");
  }
  EXPECT_EQ(ScoreStatusToStr(0), "Nee");
  EXPECT_EQ(ScoreStatusToStr(2), "Volledig");
  // The flag picks the long or the short wording. Respondents run from 1 to 10, and the values
  // just outside, 0 and 11, give an empty text.
  EXPECT_EQ(PersonTypeToStr(1, true), "01: Cliënt / Patiënt");
  EXPECT_EQ(PersonTypeToStr(1, false), "01: Cliënt");
  EXPECT_EQ(PersonTypeToStr(3, false), "03: Onafh. beoordelaar");
  EXPECT_EQ(PersonTypeToStr(10, false), "10: Anders");
  EXPECT_EQ(PersonTypeToStr(0, true), "");
  EXPECT_EQ(PersonTypeToStr(11, true), "");
  // The valid range depends on the instrument: CT runs from 0 to 10 and GAS from -1 to 2. A score
  // outside it, or any score of the unknown type 3, gives an empty text and no error.
  EXPECT_EQ(ScoreToStr(1, 0, true), "0: Uitermate ontevreden");
  EXPECT_EQ(ScoreToStr(1, 10, false), "10: Uitermate tevreden");
  EXPECT_EQ(ScoreToStr(1, 11, true), "");
  EXPECT_EQ(ScoreToStr(2, -1, true), "-1: Doel niet behaald, situatie ongunstiger dan bij start");
  EXPECT_EQ(ScoreToStr(2, -1, false), "-1: Doel niet behaald (Slechter!)");
  EXPECT_EQ(ScoreToStr(2, 0, false), "0: Doel niet behaald (Ongewijzigd)");
  EXPECT_EQ(ScoreToStr(2, 3, true), "");
  EXPECT_EQ(ScoreToStr(3, 1, true), "");

  const std::vector<std::string> Ct = ScoreItems(1), Gas = ScoreItems(2);
  // Twelve items are the eleven CT scores 0 to 10 plus the delete item at the end. GAS has four
  // scores plus the same delete item, and since its list starts at -1, a position there is not the
  // score itself.
  ASSERT_EQ(Ct.size(), 12u);
  EXPECT_EQ(Ct[4], "4: Eniszins ontevreden");
  EXPECT_EQ(Ct.back(), "Bestaande score van respondent met meetinstrument VERWIJDEREN");
  ASSERT_EQ(Gas.size(), 5u);
  EXPECT_EQ(Gas[0], "-1: Doel niet behaald, situatie ongunstiger dan bij start");
  EXPECT_EQ(Gas.back(), Ct.back());
}

namespace {

// Gives each test one trajectory, a direct way to put scores in the table, a readable dump of
// them, and a recorded answer to the overwrite question.
class TScoresTest : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_nProd = AddTrajectory();
  }
  // Writes the row directly, past the checks of SaveTargetResult. The arguments start with the
  // respondent while the columns start with the instrument, so mind the order. An nProd of 0 means
  // the fixture's own trajectory.
  void AddScore(int32_t nPerson, int32_t nType, int32_t nScore, int32_t nStatus, int32_t nProd = 0) {
    m_Dm->DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FSCORE_TYPE, FPERSON_TYPE, FSCORE, FDATE, FSTATUS) "
                             "VALUES (%d, %d, %d, %d, %d, %d)",
                             nProd ? nProd : m_nProd, nType, nPerson, nScore, TEST_DATE - 10, nStatus));
  }
  // One row reads as respondent/instrument:score@date, then s and the status, so "2/1:7@...s0" is
  // respondent 2 with a CT score of 7 that is not final. The inner SELECT sorts the rows before
  // they are joined. Without rows GROUP_CONCAT gives NULL, which becomes the empty default.
  std::string Rows() {
    return m_Dm->DbGetStrDef(FormatUS("SELECT GROUP_CONCAT(FPERSON_TYPE || '/' || FSCORE_TYPE || ':' || FSCORE || '@' "
                                      "|| FDATE || 's' || FSTATUS, ',') FROM (SELECT * FROM PROD_SCORES WHERE FPROD "
                                      "= %d ORDER BY FPERSON_TYPE, FSCORE_TYPE)",
                                      m_nProd),
                             "");
  }
  // An empty sItem stands for no score chosen. bComplete keeps its default, which stores the score
  // as final (status 1); a test that wants a non-final score has to clear it.
  TTargetResultInput Input(int32_t nPerson, int32_t nType, const std::string& sItem) {
    TTargetResultInput In;
    In.nProdID = m_nProd;
    In.nPersonType = nPerson;
    In.nScoreType = nType;
    In.bScoreSelected = !sItem.empty();
    In.sScoreItem = sItem;
    In.nDate = TEST_DATE;
    return In;
  }
  // Saves and answers the notice, '' when none.
  std::string Refusal(const TTargetResultInput& In) {
    try {
      SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm);
    } catch (const EZqError& E) {
      // Every refusal caught here must carry help context 100. Other exception types are not
      // caught and fail the test.
      EXPECT_EQ(E.HelpContext(), 100);
      return E.what();
    }
    return "";
  }
  std::vector<std::string> Asked;
  bool bConfirm = true;
  // Stands in for the user: it records the question and answers with bConfirm, so a test can check
  // both the wording and how often was asked.
  std::function<bool(const std::string&)> Confirm = [this](const std::string& s) {
    Asked.push_back(s);
    return bConfirm;
  };
};

}  // namespace

TEST_F(TScoresTest, RespondentItemsAndSummaries) {
  const std::vector<std::string> Empty = PersonTypeItems(*m_Dm, m_nProd);
  ASSERT_EQ(Empty.size(), 10u);
  // Position i holds respondent i + 1. With no scores the items are the plain long texts, without
  // brackets.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Empty[i], PersonTypeToStr(i + 1, true));

  // Only respondent 3, and scores of another trajectory that must not show.
  AddScore(3, 1, 8, 1);
  AddScore(3, 2, 2, 0);
  AddScore(1, 1, 5, 1, AddTrajectory(TTrajSpec{.nTwsNr = 5002}));
  std::vector<std::string> Items = PersonTypeItems(*m_Dm, m_nProd);
  // "=" marks a final score and "~" one that is not: CT was added with status 1, GAS with status
  // 0.
  EXPECT_EQ(Items[2], "03: Onafhankelijk beoordelaar  -  [CT=8, GAS~2]");
  for (int i = 0; i < 10; ++i) {
    if (i != 2) {
      EXPECT_EQ(Items[i], PersonTypeToStr(i + 1, true));
    }
  }

  // One instrument alone, and a GAS score of -1 next to a CT score keeps its sign.
  AddScore(1, 2, -1, 1);
  AddScore(10, 1, 0, 0);
  AddScore(5, 1, 4, 1);
  AddScore(5, 2, -1, 0);
  Items = PersonTypeItems(*m_Dm, m_nProd);
  EXPECT_EQ(Items[0], "01: Cliënt / Patiënt  -  [GAS=-1]");
  EXPECT_EQ(Items[4], "05: Moeder  -  [CT=4, GAS~-1]");
  // A score of 0 is a real score and is shown, not taken for a missing one.
  EXPECT_EQ(Items[9], "10: Anders  -  [CT~0]");
  EXPECT_EQ(Items[1], "02: Behandelaar / Begeleider");
}

TEST_F(TScoresTest, StoreOverwriteAndDelete) {
  // Insert a non-final score, overwrite it without a question.
  TTargetResultInput In = Input(2, 1, "7: Redelijk tevreden");
  // Leaves the score open (status 0), which is why the second save below may replace it without a
  // question.
  In.bComplete = false;
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troStored);
  EXPECT_EQ(Rows(), Format("2/1:7@%ds0", TEST_DATE));
  In = Input(2, 1, "10: Uitermate tevreden");
  In.nDate = TEST_DATE - 3;
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troStored);
  EXPECT_TRUE(Asked.empty());
  // The overwrite replaces score, date and status in the same row: 7 becomes 10, the date moves
  // three days back and s0 becomes s1.
  EXPECT_EQ(Rows(), Format("2/1:10@%ds1", TEST_DATE - 3));

  // Over a final one it asks; Cancel writes nothing.
  bConfirm = false;
  // The row now holds a final 10, so this save has to ask first. The question names that existing
  // score, not the new 3.
  In = Input(2, 1, "3: Redelijk ontevreden");
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troCancelled);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0],
            "Hiervoor bestaat al een eerdere volledig afgesloten meting met score 10. Als u doorgaat word deze "
            "overschreven.\r\rWeet u zeker dat u hiermee door wilt gaan?");
  EXPECT_EQ(Rows(), Format("2/1:10@%ds1", TEST_DATE - 3));
  bConfirm = true;
  // The same input is sent again and now confirmed. It puts a second entry in Asked, which the
  // count at the end relies on.
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troStored);
  EXPECT_EQ(Rows(), Format("2/1:3@%ds1", TEST_DATE));

  // GAS of the same respondent is its own row; a negative score is read with its sign.
  In = Input(2, 2, "-1: Doel niet behaald, situatie ongunstiger dan bij start");
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troStored);
  EXPECT_EQ(Rows(), Format("2/1:3@%ds1,2/2:-1@%ds1", TEST_DATE, TEST_DATE));

  // Deleting needs no date and asks nothing, also over a final score.
  In = Input(2, 1, SCORE_DELETE_ITEM);
  In.nDate = 0;
  EXPECT_EQ(SaveTargetResult(*m_Dm, In, TEST_DATE, Confirm), troDeleted);
  // Still the two questions of the overwrites, the cancelled and the confirmed one; deleting the
  // final 3 added none.
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Rows(), Format("2/2:-1@%ds1", TEST_DATE));
}

TEST_F(TScoresTest, ChecksRefuseAndWriteNothing) {
  // Respondent 4 has a GAS score but no CT score, so the last case shows that deletion needs the
  // exact combination and not just a respondent with some score.
  AddScore(4, 2, 1, 0);
  const std::string sBefore = Rows();
  struct TCase {
    int32_t nPerson;
    int32_t nType;
    std::string sItem;
    int32_t nDate;
    std::string sRefusal;
  };
  // Each refusal has its own text. A missing respondent is also refused when the delete item is
  // chosen, and the date may be today at the latest: TEST_DATE + 1 is the first refused day.
  const std::vector<TCase> Cases = {
      {0, 1, "5: Neutraal", TEST_DATE, "Specificeer eerst nog de respondent!"},
      {0, 1, SCORE_DELETE_ITEM, TEST_DATE, "Specificeer eerst nog de respondent!"},
      {1, 1, "", TEST_DATE, "Specificeer eerst nog de score!"},
      {1, 1, "5: Neutraal", 0, "Voer een geldige datum voor de meting in!"},
      {1, 1, "5: Neutraal", TEST_DATE + 1, "De datum van de meting mag niet in de toekomst liggen!"},
      {4, 1, SCORE_DELETE_ITEM, TEST_DATE,
       "Voor deze combinatie van respondent en meetinstrument is nog geen score ingevuld.\r\rAchter iedere "
       "respondent staat tussen haken welke scores al bestaan."},
  };
  for (const TCase& C : Cases) {
    TTargetResultInput In = Input(C.nPerson, C.nType, C.sItem);
    In.nDate = C.nDate;
    EXPECT_EQ(Refusal(In), C.sRefusal) << C.nPerson << " " << C.sItem << " " << C.nDate;
  }
  // The dump covers score, date and status, so a refused save that changed any of these would show
  // here. No refusal may come after a question either.
  EXPECT_EQ(Rows(), sBefore);
  EXPECT_TRUE(Asked.empty());
}

TEST_F(TScoresTest, ClientAndProductNames) {
  // The trajectory's product code has no row in PRODCODES yet, so the name is empty until the next
  // statement adds it.
  EXPECT_EQ(TargetResultProductName(*m_Dm, m_nProd), "");
  m_Dm->DbExecSQL("INSERT OR REPLACE INTO PRODCODES (FCODE, FCAT, FNAME) VALUES ('02A01', 2, 'Begeleiding')");
  EXPECT_EQ(TargetResultClientName(*m_Dm, m_nProd), "Jan de Vries");
  EXPECT_EQ(TargetResultProductName(*m_Dm, m_nProd), "Begeleiding");
  // An id without a trajectory gives empty names and no error.
  EXPECT_EQ(TargetResultClientName(*m_Dm, m_nProd + 100), "");
  EXPECT_EQ(TargetResultProductName(*m_Dm, m_nProd + 100), "");
}

TEST_F(TScoresTest, ScoresGoWithTheirTrajectory) {
  const int32_t nOther = AddTrajectory(TTrajSpec{.nTwsNr = 5002});
  AddScore(1, 1, 8, 1);
  // A score on a second trajectory shows that the deletion takes away the scores of the deleted
  // one and no others.
  AddScore(1, 1, 6, 0, nOther);
  m_Dm->Product.TryDeleteFromDB(m_nProd);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM PROD_SCORES"), 1);
  EXPECT_EQ(m_Dm->DbGetInt("SELECT FPROD FROM PROD_SCORES"), nOther);
}
