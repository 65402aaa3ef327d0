// The timer thread: when a timer fires, the table-lock handshake, pacing and
// stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host_words.h"
#include "test_wait.h"
#include "platform_fake.h"

using namespace std::chrono_literals;

static uint8_t EventState(int32_t index)
{
    return std::atomic_ref<uint8_t>(TimerTable[index].eventState).load();
}

static TimerRecord LiveTimer(uint8_t activeState, double interval, double lastFired)
{
    TimerRecord record{};
    record.allocated = 1;
    record.handlerId = 9;
    record.activeState = activeState;
    record.interval = interval;
    record.lastFired = lastFired;
    return record;
}

class TimerTest : public ::testing::Test {
protected:
    // Record `Probe` fires at every scan once re-armed: proof that a whole
    // scan has run since.
    static constexpr int32_t Probe = 2;

    void SetUp() override
    {
        HostWords_Reset();
        FakePlat_SetTicks(0);
    }

    void TearDown() override
    {
        if (thread.joinable()) {
            TimerTableLock.store(0);
            Host_StopRequest.store(1);
            thread.join();
        }
    }

    void UseTimers(std::vector<TimerRecord> records)
    {
        HostWords_MakeTimerTable(static_cast<int32_t>(records.size()) + 1);
        for (size_t i = 0; i < records.size(); ++i)
            TimerTable[i + 1] = records[i];
    }

    void Start()
    {
        thread = std::thread([this] {
            result = Host_TimerThread(nullptr);
            ended.store(true);
        });
    }

    // Takes the table as another thread would to change it.
    void Locked(const std::function<void()>& change)
    {
        TimerTableLock.store(1);
        ASSERT_TRUE(Test_WaitFor([] { return TimerTableLock.load() == 2; }, TestWaitMs)) << "lock not granted";
        change();
        TimerTableLock.store(0);
    }

    // Sets the tick clock and waits until a scan has run at that time.
    void ScanAt(uint32_t ticksMs)
    {
        Locked([&] {
            FakePlat_SetTicks(ticksMs);
            TimerTable[Probe] = LiveTimer(2, 0.0, -1.0);
        });
        ASSERT_TRUE(Test_WaitFor([] { return EventState(Probe) == 1; }, TestWaitMs)) << "no scan ran";
    }

    TimerRecord Read(int32_t index)
    {
        TimerRecord copy{};
        Locked([&] { copy = TimerTable[index]; });
        return copy;
    }

    void StopAndExpectEnded()
    {
        Host_StopRequest.store(1, std::memory_order_release);
        ASSERT_TRUE(Test_WaitFor([this] { return ended.load(); }, TestWaitMs));
        thread.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Host_ThreadsDone.load() & 2u, 2u);
    }

    std::thread thread;
    std::atomic<bool> ended{false};
    int result = -1;
};

TEST_F(TimerTest, ReservedRecordNeverFiresAndScansYieldThreeTimesThenSleepOneMillisecond)
{
    TimerTable[0].interval = 0.001;  // due, but it has no handler
    TimerTable[0].activeState = 1;
    FakePlat_SetTicks(5000);
    Start();
    // Two rounds of four scans, however slowly the thread is scheduled.
    ASSERT_TRUE(Test_WaitFor([] { return FakePlat_Sleeps().size() >= 8; }, TestWaitMs));
    EXPECT_EQ(Host_EventFlag.load(), 0);
    StopAndExpectEnded();
    EXPECT_EQ(EventState(0), 0);

    std::vector<uint32_t> sleeps = FakePlat_Sleeps();
    ASSERT_GE(sleeps.size(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin(), sleeps.begin() + 8),
              (std::vector<uint32_t>{0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(TimerTest, MissedPeriodsAreDroppedAndTheNextFiringComesOnePeriodLater)
{
    UseTimers({LiveTimer(1, 1.0, 0.0), TimerRecord{}});
    Start();
    ScanAt(5300);
    TimerRecord fired = Read(1);
    EXPECT_EQ(fired.eventState, 1);
    EXPECT_EQ(fired.lastFired, 5300 * 0.001);
    EXPECT_EQ(Host_EventFlag.load(), 1);

    // Dispatched: idle again. Not due before 6.3 s, due after it.
    Host_EventFlag.store(0);
    Host_DispatchEvents();
    ASSERT_EQ(EventState(1), 0);
    ScanAt(6299);
    EXPECT_EQ(EventState(1), 0);
    ScanAt(6301);
    fired = Read(1);
    EXPECT_EQ(fired.eventState, 1);
    EXPECT_EQ(fired.lastFired, 5300 * 0.001 + 1.0);
    StopAndExpectEnded();
}

TEST_F(TimerTest, ExactlyOnePeriodLaterIsNotYetDueButExactlyOneMissedPeriodIsDropped)
{
    // Record 3: 2 s after lastFired 3 s with a 1 s period; the catch-up
    // test is inclusive, so lastFired becomes now, not 4 s.
    UseTimers({LiveTimer(1, 1.0, 4.0), TimerRecord{}, LiveTimer(1, 1.0, 3.0)});
    Start();
    ScanAt(5000);
    EXPECT_EQ(EventState(1), 0);
    TimerRecord caughtUp = Read(3);
    EXPECT_EQ(caughtUp.eventState, 1);
    EXPECT_EQ(caughtUp.lastFired, 5.0);
    ScanAt(5001);
    TimerRecord fired = Read(1);
    EXPECT_EQ(fired.eventState, 1);
    EXPECT_EQ(fired.lastFired, 5.0) << "a period not missed is not caught up";
    StopAndExpectEnded();
}

TEST_F(TimerTest, StoppedTimerBecomesPendingIsNotDispatchedAndDoesNotFireAgain)
{
    UseTimers({LiveTimer(2, 1.0, 0.0), TimerRecord{}});
    Start();
    ScanAt(2500);
    EXPECT_EQ(EventState(1), 1);
    Host_DispatchEvents();
    EXPECT_EQ(EventState(1), 1);
    ScanAt(9000);
    TimerRecord pending = Read(1);
    EXPECT_EQ(pending.eventState, 1);
    EXPECT_EQ(pending.lastFired, 2500 * 0.001);
    StopAndExpectEnded();
}

TEST_F(TimerTest, LockRequestIsGrantedWithinTheScanAndTheNextScanStartsAfresh)
{
    // A table long enough that the request lands while a scan is under way.
    const int32_t count = 400000;
    HostWords_MakeTimerTable(count);
    for (int32_t i = 1; i < count; ++i)
        TimerTable[i] = LiveTimer(2, 1.0, 0.0);
    FakePlat_SetTicks(5000);
    Start();
    ASSERT_TRUE(Test_WaitFor([] { return EventState(1) == 1; }, TestWaitMs));
    TimerTableLock.store(1);
    ASSERT_TRUE(Test_WaitFor([] { return TimerTableLock.load() == 2; }, TestWaitMs));

    // What the interrupted scan fired is a run from record 1, and nothing
    // moves while the lock is held.
    int32_t firedBeforeGrant = 0;
    while (firedBeforeGrant + 1 < count && TimerTable[firedBeforeGrant + 1].eventState == 1)
        ++firedBeforeGrant;
    for (int32_t i = firedBeforeGrant + 1; i < count; ++i)
        ASSERT_EQ(TimerTable[i].eventState, 0) << "record " << i << " fired out of order";
    ASSERT_TRUE(FakePlat_WaitForSleeps(0, 100)) << "the timer thread is not waiting for the lock";
    for (int32_t i = firedBeforeGrant + 1; i < count; ++i)
        ASSERT_EQ(TimerTable[i].eventState, 0) << "record " << i << " touched under the lock";

    // The scan after the release reads the clock afresh.
    FakePlat_SetTicks(9000);
    TimerTableLock.store(0);
    ASSERT_TRUE(Test_WaitFor([&] { return EventState(count - 1) == 1; }, TestWaitMs));
    StopAndExpectEnded();
    for (int32_t i = 1; i < count; ++i) {
        double expected = i <= firedBeforeGrant ? 5.0 : 9.0;
        ASSERT_EQ(TimerTable[i].lastFired, expected) << "record " << i;
    }
    RecordProperty("firedBeforeGrant", firedBeforeGrant);
}

TEST_F(TimerTest, StopRequestEndsTheThreadWhileAnotherThreadHoldsTheLock)
{
    Start();
    TimerTableLock.store(1);
    ASSERT_TRUE(Test_WaitFor([] { return TimerTableLock.load() == 2; }, TestWaitMs));
    StopAndExpectEnded();
    EXPECT_EQ(TimerTableLock.load(), 2);
}
