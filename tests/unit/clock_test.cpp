// The time-of-day clock: its base, its steps and its rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/host.h"
#include "numeric/numeric.h"
#include "platform_fake.h"

struct ClockTest : ::testing::Test {
    void SetUp() override
    {
        FakePlat_Reset();
        Host_PendingError.store(0);
        Host_EventFlag.store(0);
        // Midnight at tick 1000.
        ClockBaseTicks.store(1000);
        ClockBaseMilliseconds.store(0);
    }
    void TearDown() override
    {
        Host_PendingError.store(0);
        Host_EventFlag.store(0);
        FakePlat_Reset();
    }
    static void At(uint32_t hour, uint32_t minute, uint32_t second, uint32_t ms)
    {
        FakePlat_SetTicks(1000 + ((hour * 60 + minute) * 60 + second) * 1000 + ms);
    }
};

TEST_F(ClockTest, TimerMovesInStepsOfOneEighteenPointTwoth)
{
    struct Case {
        uint32_t hour, minute, second, ms;
        double seconds;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0},
        {0, 0, 0, 27, 0.0},
        {0, 0, 0, 28, static_cast<double>(0.054945055f)},
        {0, 0, 0, 55, static_cast<double>(0.054945055f)},
        {0, 0, 1, 0, static_cast<double>(0.98901099f)},
        {3, 25, 45, 678, 12345.6591796875},
        {12, 0, 0, 0, 43200.0},
        {23, 59, 59, 999, 86400.0},  // the last step rounds up to a full day
        {24, 0, 0, 0, 0.0},          // one millisecond later: midnight again
    };
    for (const Case& c : cases) {
        At(c.hour, c.minute, c.second, c.ms);
        const double seconds = Clock_Timer();
        EXPECT_EQ(seconds, c.seconds) << c.hour << ':' << c.minute << ':' << c.second << '.' << c.ms;
        EXPECT_EQ(seconds, static_cast<double>(static_cast<float>(seconds))) << "single precision";
    }
}

TEST_F(ClockTest, TimerWithAnAccuracy)
{
    At(3, 25, 45, 678);
    EXPECT_EQ(Clock_Timer(0.001), 12345.678);
    EXPECT_EQ(Clock_Timer(1.0), 12346.0);
    EXPECT_EQ(Clock_Timer(0.5), 12345.5);
    EXPECT_EQ(Clock_Timer(60.0), 12360.0);
    At(23, 59, 59, 999);
    EXPECT_EQ(Clock_Timer(0.001), 86399.999);
    // An accuracy so coarse that every time of day rounds to no step.
    EXPECT_EQ(Clock_Timer(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(Host_PendingError.load(), 0);
}

// An accuracy too fine to count in 64 bits gives the time as it is, never
// the negative time that INT64_MIN steps would make (1e-15 at noon: about
// -9223.37). The finest accuracy that still counts quantises as usual.
TEST_F(ClockTest, TimerWithAnAccuracyBeyondTheStepCountIsUnquantised)
{
    struct Case {
        uint32_t hour, minute, second, ms;
        double accuracy, seconds;
    };
    const Case cases[] = {
        {12, 0, 0, 0, 1e-15, 43200.0},
        {23, 59, 59, 999, 1e-15, 86399.999},
        {3, 25, 45, 678, 1e-300, 12345.678},
        {3, 25, 45, 678, std::numeric_limits<double>::denorm_min(), 12345.678},  // a scale of infinity
        {0, 0, 0, 0, std::numeric_limits<double>::denorm_min(), 0.0},           // 0 steps times infinity
        {12, 0, 0, 0, 1e-14, 43200.0},  // 4.32e18 steps: still counted
    };
    for (const Case& c : cases) {
        At(c.hour, c.minute, c.second, c.ms);
        EXPECT_EQ(Clock_Timer(c.accuracy), c.seconds) << c.accuracy << " at " << c.hour << ':' << c.minute;
        EXPECT_EQ(Host_PendingError.load(), 0);
    }
}

TEST_F(ClockTest, BadAccuracyRaisesIllegalFunctionCall)
{
    const double accuracies[] = {0.0, -0.0, -1.0, -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
    At(3, 25, 45, 678);
    for (double accuracy : accuracies) {
        EXPECT_EQ(Clock_Timer(accuracy), 0.0) << accuracy;
        EXPECT_EQ(Host_PendingError.load(), 5) << accuracy;
        EXPECT_EQ(Host_EventFlag.load(), 1) << accuracy;
        Host_PendingError.store(0);
        Host_EventFlag.store(0);
    }
}

TEST_F(ClockTest, TimerReturnsZeroWhileAnErrorIsPending)
{
    At(3, 25, 45, 678);
    Host_PendingError.store(7);
    EXPECT_EQ(Clock_Timer(), 0.0);
    EXPECT_EQ(Clock_Timer(0.001), 0.0);
    EXPECT_EQ(Clock_Timer(-1.0), 0.0);
    EXPECT_EQ(Host_PendingError.load(), 7);
    Host_PendingError.store(0);
    EXPECT_EQ(Clock_Timer(0.001), 12345.678);
}

TEST_F(ClockTest, MillisecondsOfDayWrapAroundTheTickCounter)
{
    ClockBaseTicks.store(0xFFFFFF00u);
    ClockBaseMilliseconds.store(86399000);
    FakePlat_SetTicks(0x100);  // 512 ms after the base
    EXPECT_EQ(Clock_MillisecondsOfDay(), 86399512u);
    FakePlat_SetTicks(0x100 + 488);
    EXPECT_EQ(Clock_MillisecondsOfDay(), 0u);
    FakePlat_SetTicks(0x100 + 488 + 86400000 + 5);
    EXPECT_EQ(Clock_MillisecondsOfDay(), 5u);
}

TEST_F(ClockTest, InitWaitsForTheSecondToChange)
{
    FakePlat_SetCalendarSequence({5000, 5000, 5000, 5001, 5002});
    FakePlat_SetLocalTime(3, 25, 45);
    FakePlat_SetTicks(777);
    Clock_Init();
    EXPECT_EQ(FakePlat_CalendarReads(), 4);
    EXPECT_EQ(ClockBaseTicks.load(), 777u);
    EXPECT_EQ(ClockBaseMilliseconds.load(), 12345000);
    FakePlat_SetTicks(777 + 678);
    EXPECT_EQ(Clock_Timer(0.001), 12345.678);
}

// The base tick is the tick at the change of the second, taken after the
// wait: the counter moves on while the calendar is read again and again,
// and a base taken before the wait would put the clock up to a second late.
TEST_F(ClockTest, InitTakesItsBaseTickOnceTheSecondHasChanged)
{
    FakePlat_SetCalendarSequence({5000, 5000, 5000, 5001, 5002});
    FakePlat_SetLocalTime(3, 25, 45);
    FakePlat_SetTicks(777);
    FakePlat_AdvanceTicksPerCalendarRead(250);
    Clock_Init();
    ASSERT_EQ(FakePlat_CalendarReads(), 4);
    EXPECT_EQ(ClockBaseTicks.load(), 777u + 4 * 250);
}

// A calendar that never moves: the wait ends by the steady clock (which the
// fake's ticks stand for), two seconds on, and the base is that moment of the second it shows.
TEST_F(ClockTest, InitStopsWaitingForAFrozenCalendarAfterTwoSeconds)
{
    FakePlat_SetCalendarSequence({5000});
    FakePlat_SetLocalTime(3, 25, 45);
    FakePlat_SetTicks(777);
    FakePlat_AdvanceTicksPerCalendarRead(10);
    Clock_Init();
    EXPECT_EQ(FakePlat_CalendarReads(), 201);
    EXPECT_EQ(ClockBaseTicks.load(), 777u + 201 * 10);
    EXPECT_EQ(ClockBaseMilliseconds.load(), 12345000);
}

// A request to end from the terminal during the wait (a frozen calendar
// here, so the wait would otherwise run to its bound) stops it at once: the
// quit event that ends the program waits behind start-up.
TEST_F(ClockTest, InitStopsWaitingOnARequestToEnd)
{
    FakePlat_SetCalendarSequence({5000});
    FakePlat_SetLocalTime(3, 25, 45);
    FakePlat_SetTicks(777);
    FakePlat_AdvanceTicksPerCalendarRead(10);
    FakePlat_SetTerminalEndAfterCalendarReads(3);
    Clock_Init();
    EXPECT_EQ(FakePlat_CalendarReads(), 3);
    EXPECT_EQ(ClockBaseMilliseconds.load(), 12345000);
}

TEST_F(ClockTest, InitWithoutACalendarDoesNotWait)
{
    FakePlat_SetCalendarSequence({-1, 7, 8});
    FakePlat_SetLocalTime(1, 0, 0);
    FakePlat_SetTicks(50);
    Clock_Init();
    EXPECT_EQ(FakePlat_CalendarReads(), 1);
    EXPECT_EQ(ClockBaseTicks.load(), 50u);
    EXPECT_EQ(ClockBaseMilliseconds.load(), 3600000);
}

TEST_F(ClockTest, InitWithAFailedLocalTimeStartsAtMidnight)
{
    ClockBaseMilliseconds.store(1234000);
    FakePlat_SetCalendarSequence({10, 11});
    FakePlat_SetLocalTime(3, 25, 45, true);
    FakePlat_SetTicks(90);
    Clock_Init();
    EXPECT_EQ(FakePlat_CalendarReads(), 2);
    EXPECT_EQ(ClockBaseTicks.load(), 90u);
    EXPECT_EQ(ClockBaseMilliseconds.load(), 0);
    EXPECT_EQ(Clock_MillisecondsOfDay(), 0u);
}
