/*
 * Checks the exact texts, image numbers and yes or no answers that small helper functions return,
 * and the steps of a download progress bar. Except for the progress test, the tests call functions
 * with plain values and share no state, so each can be read and changed alone. The expected Dutch
 * strings are compared whole, down to double spaces, so a change of wording in a helper must be
 * made here too. The progress test drives a TDM with a fake window that records the positions it
 * is given, and there the order of calls matters.
 */
#include "database/DataModule_Texts.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/ZqError.h"
#include "database/DataModule.h"
#include "support/FakeDmShell.h"
#include "support/TestSupport.h"

namespace {

// One row of the name table. Rows are filled by position, with code and sort flag first, while the
// call takes them last.
struct TNameCase {
  int nCode;
  bool bSort;
  const char *sF, *sI, *sP1, *sS1, *sP2, *sS2;
  const char* sExpected;
};

// Code 3 puts the second prefix and surname before the first, code 4 the reverse. Code 0 gives the
// unknown text whatever the parts hold, while 5 and the unlisted 9 give the same result as 1.
TEST(FormatClientnaam, CodesWithFullAndEmptyParts) {
  const std::vector<TNameCase> Cases = {
      {0, false, "Jan", "J", "de", "Vries", "van", "Dijk", "Onbekend"},
      {0, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Onbekend"},
      {1, false, "Jan", "J", "de", "Vries", "van", "Dijk", "J. de Vries (Jan)"},
      {2, false, "Jan", "J", "de", "Vries", "van", "Dijk", "J. van Dijk (Jan)"},
      {3, false, "Jan", "J", "de", "Vries", "van", "Dijk", "J. van Dijk - de Vries (Jan)"},
      {4, false, "Jan", "J", "de", "Vries", "van", "Dijk", "J. de Vries - van Dijk (Jan)"},
      {5, false, "Jan", "J", "de", "Vries", "van", "Dijk", "J. de Vries (Jan)"},
      {1, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Vries, de Jan (J)"},
      {2, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Dijk, van Jan (J)"},
      {3, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Dijk, van - Vries, de Jan (J)"},
      {4, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Vries, de - Dijk, van Jan (J)"},
      {5, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Vries, de Jan (J)"},
      {9, true, "Jan", "J", "de", "Vries", "van", "Dijk", "Vries, de Jan (J)"},
      // Empty parts write nothing, not even their separators.
      {1, false, "", "J", "", "Vries", "", "", "J. Vries"},
      {1, false, "", "", "", "Vries", "", "", "Vries"},
      {3, false, "Jan", "J", "de", "Vries", "", "", "J. de Vries (Jan)"},
      {1, true, "Jan", "J", "", "Vries", "", "", "Vries Jan (J)"},
      {4, true, "", "", "", "Vries", "", "Dijk", "Vries - Dijk"},
      {2, false, "", "", "", "", "", "", ""},
      // Parts are used as they are.
      {1, false, " Jan", "J.", "", "Vries ", "", "", "J.. Vries  ( Jan)"},
  };
  for (const TNameCase& C : Cases)
    EXPECT_EQ(FormatClientnaam(C.sF, C.sI, C.sP1, C.sS1, C.sP2, C.sS2, C.nCode, C.bSort), C.sExpected)
        << "code " << C.nCode << (C.bSort ? " sort" : " display");
}

// A start of zero or below counts as undefined, whatever the end is. Only ZQ_OPEN_END_DATE gives
// the open form: an end of 0 still prints the closed form, with nothing after "t/m".
TEST(PeriodFromToText, UndefinedOpenAndClosed) {
  const int32_t nStart = EncodeDate(2024, 3, 1), nStop = EncodeDate(2024, 3, 31);
  EXPECT_EQ(PeriodFromToText(0, nStop), "Niet gedefiniëerd");
  EXPECT_EQ(PeriodFromToText(-3, nStop), "Niet gedefiniëerd");
  EXPECT_EQ(PeriodFromToText(nStart, ZQ_OPEN_END_DATE), "Vanaf  01-03-2024");
  EXPECT_EQ(PeriodFromToText(nStart, nStop), "01-03-2024  t/m  31-03-2024");
  EXPECT_EQ(PeriodFromToText(nStart, 0), "01-03-2024  t/m  ");
}

// Both bounds are inclusive, and an end of 0 means no upper limit. A start of 0 matches nothing,
// so 5 falls outside 0 to 10.
TEST(IsDateInRange, OpenEndAndNoStart) {
  EXPECT_TRUE(IsDateInRange(100, 100, 0));
  EXPECT_TRUE(IsDateInRange(99999, 100, 0));
  EXPECT_FALSE(IsDateInRange(99, 100, 0));
  EXPECT_TRUE(IsDateInRange(200, 100, 200));
  EXPECT_FALSE(IsDateInRange(201, 100, 200));
  EXPECT_FALSE(IsDateInRange(5, 0, 0));
  EXPECT_FALSE(IsDateInRange(5, 0, 10));
}

// The last argument still passes at 9999 and fails at 10000.
TEST(UsesMsgExchange, FinancingPgbAndDebtor) {
  EXPECT_TRUE(UsesMsgExchange(0, false, 0));
  EXPECT_TRUE(UsesMsgExchange(1, false, 9999));
  EXPECT_FALSE(UsesMsgExchange(2, false, 363));
  EXPECT_FALSE(UsesMsgExchange(0, true, 363));
  EXPECT_FALSE(UsesMsgExchange(0, false, 10000));
}

TEST(MsgViewState, ImageIndexes) {
  EXPECT_EQ(MsgViewStateToImgIdx(mvsNewReceived), "13");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsReplyRcv), "13");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsNewSent), "21");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsRead), "19");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsFollowUp), "20");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsReply302Sent), "10");
  EXPECT_EQ(MsgViewStateToImgIdx(mvsArchived), "1");
  EXPECT_EQ(MsgViewStateToImgIdx(7), "99");
  EXPECT_EQ(MsgViewStateToImgIdx(3), "19");
  // The whole number must be tested, not its low byte: 0x103 cut to a byte is 3, which would give
  // "19".
  for (int32_t n : {-1, 256, 0x103}) EXPECT_EQ(MsgViewStateToImgIdx(n), "99") << n;  // not a state
}

// Two spaces separate entries, an empty label drops the colon too, and an empty text adds nothing
// even when it has a label.
TEST(AddToRemarks, LabelsAndSeparators) {
  std::string s;
  AddToRemarks(s, "T", "L");
  EXPECT_EQ(s, "L: T");
  AddToRemarks(s, "U", "");
  EXPECT_EQ(s, "L: T  U");
  AddToRemarks(s, "", "X");
  EXPECT_EQ(s, "L: T  U");
}

TEST(ChangeState, TextsImagesAndRefusals) {
  EXPECT_EQ(ChangeStateToText(chgOriginal, "Ongewijzigd", "Gewijzigd", "Nieuw"), "Ongewijzigd");
  EXPECT_EQ(ChangeStateToText(chgNew, "Ongewijzigd", "Gewijzigd", "Nieuw"), "Nieuw");
  EXPECT_EQ(ChangeStateToImgIdx(chgChanged, 18, 16, 10), 16);
  EXPECT_EQ(ImgIdxToChangeState(10, 18, 16, 10), chgNew);
  EXPECT_EQ(ImgIdxToChangeState(18, 18, 18, 10), chgOriginal);  // first equal wins
  try {
    // The call must throw before FAIL is reached. Catching it by hand lets the message and help
    // context be checked as well.
    ChangeStateToText(static_cast<TChangeState>(3), "a", "b", "c");
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "ChangeStateToText called with invalid ChgSt 3");
    EXPECT_EQ(E.HelpContext(), 0);
  }
  EXPECT_THROW(ChangeStateToImgIdx(static_cast<TChangeState>(-1), 1, 2, 3), EZqError);
  try {
    ImgIdxToChangeState(7, 18, 16, 10);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "ImgIdxToChangeState called with invalid ImgIdx 7");
  }
}

TEST(State317ToText, KnownAndUnknown) {
  EXPECT_EQ(State317ToText(st317Verstuurd), "Verzoek verstuurd, nog geen ontvangstbevestiging ontvangen.");
  EXPECT_EQ(State317ToText(st317GemeenteOntv), "Gemeente heeft ontvangst van het verzoek bevestig");
  EXPECT_EQ(State317ToText(st317Afgewezen), "Alle verzoeken zijn AFGEWEZEN");
  // An unknown state yields a text with its number here, where ChangeStateToText throws.
  EXPECT_EQ(State317ToText(static_cast<TState317>(6)), "TState317 6 ONBEKEND");
}

TEST(ReceiveHttpDataHandler, MovesOncePerStep) {
  TDM Dm;
  TFakeDmWindow Shell;
  bool bAbort = false;
  Dm.InitHttpDataHandler(20, 60);
  Dm.ReceiveHttpDataHandler(nullptr, 10, 5, bAbort);  // no main window yet
  EXPECT_TRUE(Shell.Values.empty());
  Dm.SetShell(&Shell);
  // Starting again clears the step, so the earlier call cannot hide a move.
  Dm.InitHttpDataHandler(20, 60);
  Dm.ReceiveHttpDataHandler(nullptr, 0, 5, bAbort);  // size unknown
  Dm.ReceiveHttpDataHandler(nullptr, 10, 5, bAbort);
  // 55 of 100 is step 5 after rounding down, the same as 5 of 10 before it, so the bar stays at 20
  // + 40 * 5 / 10 = 40.
  Dm.ReceiveHttpDataHandler(nullptr, 100, 55, bAbort);
  Dm.ReceiveHttpDataHandler(nullptr, 10, 10, bAbort);
  EXPECT_EQ(Shell.Values, (std::vector<int32_t>{40, 60}));
  EXPECT_FALSE(bAbort);
  // A bar whose end is not above its start is left alone, but the step still counts.
  Dm.InitHttpDataHandler(60, 60);
  Dm.ReceiveHttpDataHandler(nullptr, 10, 3, bAbort);
  EXPECT_EQ(Shell.Values.size(), 2u);
  EXPECT_EQ(Dm.m_nReceiveStep0To10, 3);
  // Eleven moves at most over a whole download.
  Shell.Values.clear();
  Dm.InitHttpDataHandler(0, 100);
  // Steps 0 to 10 each move the bar once. The call with zero bytes counts too, so the step set by
  // InitHttpDataHandler must differ from 0.
  for (int64_t n = 0; n <= 1000; ++n) Dm.ReceiveHttpDataHandler(nullptr, 1000, n, bAbort);
  ASSERT_EQ(Shell.Values.size(), 11u);
  EXPECT_EQ(Shell.Values.back(), 100);
}

}  // namespace
