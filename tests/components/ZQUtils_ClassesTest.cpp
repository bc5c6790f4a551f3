#include "components/ZQUtils_Classes.h"

#include <chrono>
#include <thread>

#include "support/TestSupport.h"
#include "support/ZqOsFakes.h"

namespace {

using namespace std::chrono_literals;

// Runs the fake main-thread queue until the condition holds (false only on a hang: a slow
// machine only makes the test slower, never red).
template <typename F>
bool PumpUntil(TFakeMainThreadQueue& Queue, F Cond) {
  const auto End = std::chrono::steady_clock::now() + kHangGuard;
  while (!Cond()) {
    if (std::chrono::steady_clock::now() > End) return false;
    if (Queue.RunPending() == 0) std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

class CalCsvTest : public TTvlTest {};

TEST_F(CalCsvTest, SaveWritesHeaderAndQuotedFields) {
  TCalCsvGenerator Gen;
  const std::string sFile = m_TempDir.Str() + "/agenda.csv";
  Gen.Save(sFile);
  EXPECT_EQ(ReadTextFile(sFile),
            "Subject,Start Date,Start Time,End Date,End Time,All day event,Description,Location,Private\r\n");

  const int32_t d = EncodeDate(2024, 3, 5);
  Gen.AddEvent("Overleg", "Intake", "Kamer 1", d, d, 570, 600);
  Gen.AddEvent("Vrij", "", "", d, EncodeDate(2024, 12, 31), 0, 0);
  Gen.AddEvent("Team, groot", "Zeg \"hoi\"\nregel 2", "A\rB", d, d, 720, 13 * 60 + 5);
  Gen.Save(sFile);
  Gen.Save(sFile);  // repeatable: the header is not kept in the list
  EXPECT_EQ(Gen.Count(), 3);
  EXPECT_EQ(ReadTextFile(sFile),
            "Subject,Start Date,Start Time,End Date,End Time,All day event,Description,Location,Private\r\n"
            "Overleg,3/5/2024,9:30 AM,3/5/2024,10:00 AM,FALSE,Intake,Kamer 1,FALSE\r\n"
            "Vrij,3/5/2024,12:00 AM,12/31/2024,12:00 AM,TRUE,,,FALSE\r\n"
            "\"Team, groot\",3/5/2024,12:00 PM,3/5/2024,1:05 PM,FALSE,\"Zeg \"\"hoi\"\"\nregel 2\",\"A\rB\",FALSE\r\n");
  Gen.Clear();
  EXPECT_EQ(Gen.Count(), 0);
  EXPECT_THROW(Gen.Save(m_TempDir.Str() + "/no/such/dir/x.csv"), EZqError);
}

TEST(GuiTimerTest, ClampsIntervalAndSleep) {
  TFakeMainThreadQueue Queue;
  struct {
    int32_t nInterval, nMaxSleep, nExpInterval, nExpMaxSleep;
  } Cases[] = {{1000, 5000, 1000, 1000}, {1000, 3, 1000, 10}, {50, 100, 50, 50},
               {5000, 2000, 5000, 1000}, {-5, 100, 0, 0},      {0, 0, 0, 0}};
  for (const auto& c : Cases) {
    TZqGuiTimer Timer([] {}, c.nInterval, false, c.nMaxSleep, &Queue);
    EXPECT_EQ(Timer.Interval(), c.nExpInterval) << c.nInterval << "/" << c.nMaxSleep;
    EXPECT_EQ(Timer.MaxSleepPeriod(), c.nExpMaxSleep) << c.nInterval << "/" << c.nMaxSleep;
    EXPECT_TRUE(Timer.UseSynchronise());
  }
}

TEST(GuiTimerTest, CreateRefusesMissingHandlerOrQueue) {
  TFakeMainThreadQueue Queue;
  try {
    TZqGuiTimer Timer(nullptr, 100, true, 100, &Queue);
    FAIL();
  } catch (const EZqError& E) {
    EXPECT_STREQ(E.what(), "TZqGuiTimer.Create called with OnTimer nil");
  }
  ASSERT_EQ(CurrentMainThreadQueue(), nullptr);
  EXPECT_THROW(TZqGuiTimer([] {}, 100, true, 100), EZqError);
  IZqMainThreadQueue* pOld = SetMainThreadQueue(&Queue);
  EXPECT_NO_THROW(TZqGuiTimer([] {}, 100, false, 100));
  SetMainThreadQueue(pOld);
}

TEST(GuiTimerTest, HandlerRunsOnTheMainThreadAndErrorsAreCounted) {
  TFakeMainThreadQueue Queue;
  std::atomic<int> nCalls{0};
  std::thread::id CalledOn;
  TZqGuiTimer Timer(
      [&] {
        CalledOn = std::this_thread::get_id();
        if (++nCalls % 2 == 0) throw EZqError("handler fault");
      },
      5, true, 5, &Queue);
  ASSERT_TRUE(PumpUntil(Queue, [&] { return nCalls >= 4; }));
  EXPECT_EQ(CalledOn, std::this_thread::get_id());
  EXPECT_GE(Timer.OnTimerExceptionsCnt(), 2);
  Timer.SetOnTimerExceptionsCnt(0);
  EXPECT_EQ(Timer.OnTimerExceptionsCnt(), 0);
  // Only one call is ever outstanding: the timer thread waits for it.
  EXPECT_LE(Queue.PendingCount(), 1u);
}

TEST(GuiTimerTest, DisabledTimerCallsNothingUntilEnabled) {
  TFakeMainThreadQueue Queue;
  std::atomic<int> nCalls{0};
  TZqGuiTimer Timer([&] { ++nCalls; }, 0, false, 10, &Queue);
  std::this_thread::sleep_for(50ms);
  Queue.RunPending();
  EXPECT_EQ(nCalls, 0);
  Timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil(Queue, [&] { return nCalls >= 3; }));
}

TEST(GuiTimerTest, OnTimerThreadWhenNotSynchronised) {
  TFakeMainThreadQueue Queue;
  std::atomic<int> nCalls{0};
  std::atomic<bool> bOtherThread{false};
  const auto MainId = std::this_thread::get_id();
  TZqGuiTimer Timer(
      [&] {
        bOtherThread = std::this_thread::get_id() != MainId;
        ++nCalls;
      },
      5, false, 5, &Queue);
  Timer.SetUseSynchronise(false);
  Timer.SetEnabled(true);
  const auto End = std::chrono::steady_clock::now() + kHangGuard;
  while (nCalls < 2 && std::chrono::steady_clock::now() < End) std::this_thread::sleep_for(1ms);
  EXPECT_GE(nCalls, 2);
  EXPECT_TRUE(bOtherThread);
  EXPECT_EQ(Queue.PendingCount(), 0u);
}

TEST(GuiTimerTest, DestroyWhileACallWaitsDropsIt) {
  TFakeMainThreadQueue Queue;
  int nCalls = 0;
  {
    TZqGuiTimer Timer([&] { ++nCalls; }, 0, true, 1000, &Queue);
    const auto End = std::chrono::steady_clock::now() + kHangGuard;
    while (Queue.PendingCount() == 0 && std::chrono::steady_clock::now() < End) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(Queue.PendingCount(), 1u);
  }  // the timer thread is blocked on the queued call: destruction must still end
  EXPECT_EQ(Queue.RunPending(), 1);
  EXPECT_EQ(nCalls, 0);
}

TEST(TTHTest, RoundTrips) {
  TTH Store;
  for (uint8_t nSlot = 0; nSlot < TTH::SLOTS; ++nSlot) EXPECT_EQ(Store.Getit(nSlot), "");

  const std::string sUser = "tvl_gebruiker";
  for (size_t i = 0; i < sUser.size(); ++i)
    Store.Setc(0, static_cast<uint8_t>(i), static_cast<uint8_t>(sUser[i] - 3), 3);
  // Every byte value, written out of order and with additions that wrap both ways.
  for (int i = 0; i < TTH::SLOT_LEN; ++i) {
    int nPos = TTH::SLOT_LEN - 1 - i;
    Store.Setc(4, static_cast<uint8_t>(nPos), static_cast<uint8_t>(nPos * 5), i % 2 ? 300 : -300);
  }
  for (uint8_t c = 0; c < 4; ++c) Store.Setc(2, c, static_cast<uint8_t>('a' + c), 0);

  EXPECT_EQ(Store.Getit(0), sUser);
  EXPECT_EQ(Store.Getit(1), "");
  EXPECT_EQ(Store.Getit(2), "abcd");
  std::string sAll = Store.Getit(4);
  ASSERT_EQ(sAll.size(), 50u);
  for (int i = 0; i < TTH::SLOT_LEN; ++i) {
    int nAdd = (TTH::SLOT_LEN - 1 - i) % 2 ? 300 : -300;
    EXPECT_EQ(static_cast<uint8_t>(sAll[static_cast<size_t>(i)]), static_cast<uint8_t>((i * 5 + nAdd) & 0xFF)) << i;
  }
  // A later position leaves a gap of noise but sets the length.
  Store.Setc(3, 5, 'z', 0);
  ASSERT_EQ(Store.Getit(3).size(), 6u);
  EXPECT_EQ(Store.Getit(3).back(), 'z');
  EXPECT_THROW(Store.Setc(5, 0, 'x', 0), EZqAssertionFailed);
  EXPECT_THROW(Store.Setc(0, 50, 'x', 0), EZqAssertionFailed);
}

TEST(TIdTest, KeepsTheId) {
  TId Id(-42);
  EXPECT_EQ(Id.Id(), -42);
  EXPECT_EQ(Id.m_nId, -42);
}
