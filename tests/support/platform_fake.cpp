// Stand-in platform body for the unit tests (see platform_fake.h).
#include "platform_fake.h"

#include "test_wait.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Answers the platform calls from values a test has scripted, and records part of what the program
// asked for. The setters write the shared state below and the platform calls read it, under
// `Guard` because several threads may do so at once; the closing flag is atomic instead. Where no
// ticks, calendar, local time or executable path is scripted, the real one is used. Reads of a
// scripted calendar also drive other answers: they can move the fixed ticks and bring on the
// terminal's end.
std::mutex Guard;
bool TicksFixed = false;
uint32_t FixedTicks = 0;
std::vector<int64_t> CalendarSequence;
size_t CalendarPosition = 0;
int CalendarReadCount = 0;
uint32_t TicksPerCalendarRead = 0;
int TerminalEndAfterReads = 0;
bool LocalFixed = false;
bool LocalFails = false;
int32_t LocalHour = 0, LocalMinute = 0, LocalSecond = 0;
std::function<PlatBoxAnswer(const FakeBox&)> BoxHandler;
std::vector<FakeBox> Boxes;
uint16_t KeyStates[PlatKeyCount] = {};
bool KeyStatesKnown = true;
std::vector<uint32_t> KeyStateReads;
#ifdef _WIN32
constexpr bool BuildReportsBreakAsPause = false;
#else
constexpr bool BuildReportsBreakAsPause = true;
#endif
bool ReportsBreakAsPause = BuildReportsBreakAsPause;
// Holds only the latest 4096 delays, while `SleepCounts` keeps the full number per delay; waits
// for sleeps therefore use the counts.
std::deque<uint32_t> Sleeps;
std::map<uint32_t, uint64_t> SleepCounts;
std::string ExecutablePath;
bool BoxNeedsWindowedScreen = true;
// Set by Plat_CloseMessageBoxes; read by box handlers on other threads.
std::atomic<bool> BoxesClosing{false};
int WindowsShownMaximised = 0;

const auto StartTime = std::chrono::steady_clock::now();

}  // namespace

// Clears the switches but not every value behind them: `FixedTicks` and the local hour, minute and
// second keep old numbers, which are not handed out until a setter writes new ones.
void FakePlat_Reset()
{
    std::lock_guard<std::mutex> lock(Guard);
    TicksFixed = false;
    CalendarSequence.clear();
    CalendarPosition = 0;
    CalendarReadCount = 0;
    TicksPerCalendarRead = 0;
    TerminalEndAfterReads = 0;
    LocalFixed = false;
    LocalFails = false;
    BoxHandler = nullptr;
    Boxes.clear();
    for (uint16_t& state : KeyStates)
        state = 0;
    KeyStatesKnown = true;
    KeyStateReads.clear();
    ReportsBreakAsPause = BuildReportsBreakAsPause;
    Sleeps.clear();
    SleepCounts.clear();
    ExecutablePath.clear();
    BoxNeedsWindowedScreen = true;
    BoxesClosing.store(false);
    WindowsShownMaximised = 0;
}

// Stops the tick clock at this value. It then moves only by another call, or by reads of a
// scripted calendar when a step per read is set.
void FakePlat_SetTicks(uint32_t ticksMs)
{
    std::lock_guard<std::mutex> lock(Guard);
    TicksFixed = true;
    FixedTicks = ticksMs;
}

void FakePlat_UseRealTicks()
{
    std::lock_guard<std::mutex> lock(Guard);
    TicksFixed = false;
}

// Restarts the read count too, so a terminal end set by reads counts from here. An empty list
// brings the real calendar back.
void FakePlat_SetCalendarSequence(std::vector<int64_t> times)
{
    std::lock_guard<std::mutex> lock(Guard);
    CalendarSequence = std::move(times);
    CalendarPosition = 0;
    CalendarReadCount = 0;
}

// Takes effect only with a scripted calendar and fixed ticks: from 1000 ticks with a step of 55,
// three calendar reads leave 1165.
void FakePlat_AdvanceTicksPerCalendarRead(uint32_t stepMs)
{
    std::lock_guard<std::mutex> lock(Guard);
    TicksPerCalendarRead = stepMs;
}

int FakePlat_CalendarReads()
{
    std::lock_guard<std::mutex> lock(Guard);
    return CalendarReadCount;
}

void FakePlat_SetLocalTime(int32_t hour, int32_t minute, int32_t second, bool fails)
{
    std::lock_guard<std::mutex> lock(Guard);
    LocalFixed = true;
    LocalFails = fails;
    LocalHour = hour;
    LocalMinute = minute;
    LocalSecond = second;
}

void FakePlat_SetBoxHandler(std::function<PlatBoxAnswer(const FakeBox&)> handler)
{
    std::lock_guard<std::mutex> lock(Guard);
    BoxHandler = std::move(handler);
}

std::vector<FakeBox> FakePlat_Boxes()
{
    std::lock_guard<std::mutex> lock(Guard);
    return Boxes;
}

void FakePlat_SetKeyState(PlatKey key, uint16_t state)
{
    std::lock_guard<std::mutex> lock(Guard);
    KeyStates[key] = state;
}

void FakePlat_SetKeyStatesKnown(bool known)
{
    std::lock_guard<std::mutex> lock(Guard);
    KeyStatesKnown = known;
}

std::vector<uint32_t> FakePlat_KeyStateReads()
{
    std::lock_guard<std::mutex> lock(Guard);
    return KeyStateReads;
}

void FakePlat_ForgetKeyStateReads()
{
    std::lock_guard<std::mutex> lock(Guard);
    KeyStateReads.clear();
}

void FakePlat_SetReportsBreakAsPause(bool reports)
{
    std::lock_guard<std::mutex> lock(Guard);
    ReportsBreakAsPause = reports;
}

std::vector<uint32_t> FakePlat_Sleeps()
{
    std::lock_guard<std::mutex> lock(Guard);
    return std::vector<uint32_t>(Sleeps.begin(), Sleeps.end());
}

uint64_t FakePlat_SleepCount(uint32_t delayMs)
{
    std::lock_guard<std::mutex> lock(Guard);
    const auto found = SleepCounts.find(delayMs);
    return found == SleepCounts.end() ? 0 : found->second;
}

// The target is fixed on entry, so sleeps logged earlier do not count: with 3 seen and `more` 2,
// it waits for the total to reach 5. Each poll takes `Guard`, so the caller must not hold it.
bool FakePlat_WaitForSleeps(uint32_t delayMs, uint64_t more)
{
    const uint64_t target = FakePlat_SleepCount(delayMs) + more;
    return Test_WaitFor([&] { return FakePlat_SleepCount(delayMs) >= target; }, TestWaitMs);
}

void FakePlat_SetBoxNeedsWindowedScreen(bool needed)
{
    std::lock_guard<std::mutex> lock(Guard);
    BoxNeedsWindowedScreen = needed;
}

int FakePlat_WindowsShownMaximised()
{
    std::lock_guard<std::mutex> lock(Guard);
    return WindowsShownMaximised;
}

void FakePlat_SetExecutablePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Guard);
    ExecutablePath = path;
}

// ---- The platform contract -------------------------------------------------

void Plat_Init() {}

PlatBoxAnswer Plat_MessageBox(const char* text, const char* caption, PlatBoxButtons buttons)
{
    FakeBox box{text, caption, buttons};
    std::function<PlatBoxAnswer(const FakeBox&)> handler;
    {
        std::lock_guard<std::mutex> lock(Guard);
        Boxes.push_back(box);
        handler = BoxHandler;
    }
    // Called with `Guard` released, on a copy of the handler: it may call the FakePlat_ functions
    // or block until the boxes are closed, and other threads can already see the box in the list.
    if (handler)
        return handler(box);
    return buttons == PlatBox_YesNo ? PlatBox_Yes : PlatBox_Ok;
}

bool Plat_DisplayAnswers(uint32_t, std::string*)
{
    return true;
}

// Only raises the flag. A handler that keeps its box open has to look at FakePlat_BoxesClosing and
// return by itself.
void Plat_CloseMessageBoxes()
{
    BoxesClosing.store(true);
}

bool FakePlat_BoxesClosing()
{
    return BoxesClosing.load();
}

bool Plat_BoxNeedsWindowedScreen()
{
    std::lock_guard<std::mutex> lock(Guard);
    return BoxNeedsWindowedScreen;
}

bool Plat_TakeScreenLeft()
{
    return false;
}

void Plat_ShowWindowMaximised()
{
    std::lock_guard<std::mutex> lock(Guard);
    ++WindowsShownMaximised;
}

// No window stands anywhere here.
void Plat_NoteWindowPlace() {}

void Plat_RestoreWindowPlace() {}

void Plat_ReleaseTerminalSignals()
{
    // The stand-in takes no signal.
}

void Plat_WatchTerminalEnd(uint32_t, int32_t (*)())
{
    // The unit tests start no video layer through the start-up code.
}

// Only reads of a scripted calendar are counted. With the limit at 3 this is false after two reads
// and true from the third on; 0 turns it off.
bool Plat_TerminalEndRequested()
{
    std::lock_guard<std::mutex> lock(Guard);
    return TerminalEndAfterReads > 0 && CalendarReadCount >= TerminalEndAfterReads;
}

void FakePlat_SetTerminalEndAfterCalendarReads(int reads)
{
    std::lock_guard<std::mutex> lock(Guard);
    TerminalEndAfterReads = reads;
}

void Plat_QuitVideoLayer()
{
    // The unit tests start no video layer through the start-up code.
}

void Plat_DeliverWindowInput(PlatPump /*pump*/)
{
    // The dummy video driver of the tests throws no events away; its pump
    // runs in SDL_PollEvent.
}

void Plat_Sleep(uint32_t delayMs)
{
    {
        // Logged before the real sleep, so a waiting test sees the sleep as it begins, and the
        // lock is gone before the thread rests.
        std::lock_guard<std::mutex> lock(Guard);
        Sleeps.push_back(delayMs);
        ++SleepCounts[delayMs];
        if (Sleeps.size() > 4096)
            Sleeps.pop_front();
    }
    if (delayMs == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

uint32_t Plat_Ticks()
{
    {
        std::lock_guard<std::mutex> lock(Guard);
        if (TicksFixed)
            return FixedTicks;
    }
    auto elapsed = std::chrono::steady_clock::now() - StartTime;
    // The count starts when the process loads this code, not at a reset, and wraps to 0 after 2^32
    // ms, about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The fixed ticks stand for this clock too, so that a test moves both.
uint32_t Plat_SteadyMs()
{
    return Plat_Ticks();
}

int64_t Plat_CalendarTime()
{
    {
        std::lock_guard<std::mutex> lock(Guard);
        if (!CalendarSequence.empty()) {
            ++CalendarReadCount;
            FixedTicks += TicksPerCalendarRead;
            int64_t value = CalendarSequence[CalendarPosition];
            // The last value repeats: a script of 10, 20 gives 10, 20, 20 and so on.
            if (CalendarPosition + 1 < CalendarSequence.size())
                ++CalendarPosition;
            return value;
        }
    }
    return static_cast<int64_t>(time(nullptr));
}

bool Plat_LocalTimeOfDay(int64_t calendarTime, int32_t* hour, int32_t* minute, int32_t* second)
{
    {
        std::lock_guard<std::mutex> lock(Guard);
        if (LocalFixed) {
            // A scripted failure leaves the three outputs untouched. A scripted time is given
            // whatever `calendarTime` is.
            if (LocalFails)
                return false;
            *hour = LocalHour;
            *minute = LocalMinute;
            *second = LocalSecond;
            return true;
        }
    }
    time_t t = static_cast<time_t>(calendarTime);
    struct tm local;
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0)
        return false;
#else
    if (localtime_r(&t, &local) == nullptr)
        return false;
#endif
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

bool Plat_ReadKeyStates(uint32_t wanted, PlatKeyStates* states)
{
    std::lock_guard<std::mutex> lock(Guard);
    KeyStateReads.push_back(wanted);
    if (KeyStateReads.size() > 4096)
        KeyStateReads.erase(KeyStateReads.begin());
    // Only the kinds of state asked for get through: a key set as both held and on shows just its
    // held bit when `wanted` has PlatRead_Held alone.
    const uint16_t bits = static_cast<uint16_t>(((wanted & PlatRead_Held) != 0 ? PlatKeyHeld : 0) |
                                                ((wanted & PlatRead_Locks) != 0 ? PlatKeyOn : 0));
    // The array is filled even when the states are unknown, with zeros, so a caller that ignores
    // the result sees no key down.
    for (int key = 0; key < PlatKeyCount; ++key)
        states->keys[key] = KeyStatesKnown ? static_cast<uint16_t>(KeyStates[key] & bits) : 0;
    return KeyStatesKnown;
}

bool Plat_ReportsBreakAsPause()
{
    std::lock_guard<std::mutex> lock(Guard);
    return ReportsBreakAsPause;
}

std::string Plat_ExecutablePath()
{
    {
        std::lock_guard<std::mutex> lock(Guard);
        if (!ExecutablePath.empty())
            return ExecutablePath;
    }
    char buffer[65536];
#ifdef _WIN32
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length equal to the buffer's size means that the path was cut off, so it counts as a
    // failure.
    if (length == 0 || length >= sizeof buffer)
        return std::string();
#else
    // readlink writes no terminating null, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
#endif
    return std::string(buffer, static_cast<size_t>(length));
}

// Moves the whole process, and FakePlat_Reset does not move it back, so relative paths in later
// tests are affected too.
bool Plat_ChangeDirectory(const char* path)
{
    return chdir(path) == 0;
}

void Plat_DetachConsole() {}
