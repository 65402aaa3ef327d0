// Ending never hangs: many launches of the real program, each ended at a
// random moment by one of the ways a user or the system ends it, in one of
// the phases it can be in. Every launch must exit with status 0 and leave
// nothing running, within five seconds of the request: a bound that tells a
// hang from a slow or loaded machine, in every build. How fast it ends is a
// figure, not a verdict: the slowest ending is printed against the goal of
// half a second (scripts/bench.sh runs this test alone for it).
//
// SCATTER_ENDING_LAUNCHES sets the number of launches (default 100),
// SCATTER_ENDING_SEED the random seed (default: from the clock; printed, so
// that a failing plan can be run again).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_process.h"
#include "process_memory.h"
#include "sdl_library.h"
#include "xvfb.h"
#include "xwindow.h"

namespace {

constexpr int WaitMs = DemoStateWaitMs;

constexpr int EndLimitMs = 5000;
// The normal build's goal, printed beside the slowest ending.
constexpr int EndGoalMs = 500;

enum Ending : int { CloseMessage, BreakKey, CtrlBreak, Terminate, DialogNo, EndingCount };
enum Phase { WindowExists, Drawing, Paused, FullScreen, PhaseCount };

const char* const EndingNames[EndingCount] = {"close message", "Break", "Ctrl+Break", "SIGTERM", "dialog No"};
const char* const PhaseNames[PhaseCount] = {"window just there", "drawing", "paused", "full screen"};

struct Launch {
    Ending ending;
    Phase phase;
    int delayMs;  // how long the phase lasts before the request
};

struct Outcome {
    Launch launch;
    int status = -1;
    double endMs = 0;  // from the request to the process being gone
    std::string failure;
};

unsigned EnvironmentNumber(const char* name, unsigned fallback)
{
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(strtoul(text, nullptr, 10)) : fallback;
}

// The processes whose parent is `pid` (the program starts none, so any here
// would be left behind by an end that forgot them).
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (struct dirent* entry = readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(atoi(entry->d_name));
        if (candidate <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm may hold blanks, so read after ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid)
            children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

bool Gone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits up to `timeoutMs` for the server to have destroyed the window (it
// does so once the client's connection has closed).
bool WindowGone(const XvfbServer& server, unsigned long window, int timeoutMs)
{
    return Test_WaitFor(
        [&] {
            int x, y, width, height;
            return !XWin_Geometry(server, window, &x, &y, &width, &height);
        },
        timeoutMs, 10);
}

// Runs one launch on `server` and says how it ended.
Outcome RunLaunch(const XvfbServer& server, const Launch& launch)
{
    Outcome outcome;
    outcome.launch = launch;
    const bool probe = launch.ending == DialogNo;
    // ThreadSanitizer's runtime sleeps a second in exit while another thread
    // lives (the probe's signal thread does); that pause is its own, not the
    // program's.
    const char* environment[] = {"TSAN_OPTIONS=atexit_sleep_ms=0", nullptr};
    DemoProcess demo;
    if (!Demo_Launch(server, probe ? SCATTER_PROBE_BINARY : SCATTER_BINARY, environment, &demo,
                     launch.phase != WindowExists, WaitMs)) {
        outcome.failure = "no window";
        return outcome;
    }
    const unsigned long window = demo.window;
    // The pointer goes into the window first, so that key events reach it
    // and the request below is only the key itself.
    Xvfb_Run(server, "xdotool mousemove --window " + std::to_string(window) + " 20 20");
    switch (launch.phase) {
    case WindowExists:
        break;
    case Drawing:
        Demo_SleepMs(launch.delayMs);
        break;
    case Paused: {
        // The pause holds once the event pass that reads the key has come
        // (the program's PauseFlags show it), and the phase starts then.
        Xvfb_Run(server, "xdotool key Pause");
        ProcessMemory memory;
        const bool paused =
            ProcessMemory_Open(&memory, demo.pid, probe ? SCATTER_PROBE_BINARY : SCATTER_BINARY) &&
            Test_WaitFor([&] { return (ProcessMemory_Value<uint8_t>(memory, "PauseFlags") & 1) != 0; }, WaitMs, 2);
        ProcessMemory_Close(&memory);
        if (!paused)
            outcome.failure = "no pause";
        Demo_SleepMs(launch.delayMs);
        break;
    }
    case FullScreen: {
        // The window's size in full screen depends on the library: with the
        // compatibility library it keeps its size on this server, which has
        // no window manager (sdl_library.h).
        int fullWidth = 0;
        int fullHeight = 0;
        SdlLibrary_FullScreenWindowSize(1024, 768, &fullWidth, &fullHeight);
        Xvfb_Run(server, "xdotool key alt+Return");
        if (!XWin_WaitForSize(server, demo.window, fullWidth, fullHeight, WaitMs))
            outcome.failure = "no full screen";
        Demo_SleepMs(launch.delayMs);
        break;
    }
    default:
        break;
    }

    unsigned long box = 0;
    if (launch.ending == DialogNo) {
        kill(demo.pid, SIGUSR1);
        // A paused program reports the error once the pause ends.
        if (launch.phase == Paused)
            Xvfb_Run(server, "xdotool key space");
        box = XWin_Find(server, "Unhandled Error #5", WaitMs);
        if (box == 0 && outcome.failure.empty())
            outcome.failure = "no dialog";
        // From full screen the box comes up while the main thread is still
        // leaving it, and until then the full-screen window holds the
        // keyboard; the answer goes to the box once the window is back.
        if (launch.phase == FullScreen && !XWin_WaitForSize(server, window, 640, 480, WaitMs) &&
            outcome.failure.empty())
            outcome.failure = "still in full screen under the dialog";
        Xvfb_Run(server, "xdotool mousemove --window " + std::to_string(box) + " 5 5");
    }
    const std::vector<pid_t> children = ChildrenOf(demo.pid);
    const pid_t pid = demo.pid;

    const auto requested = std::chrono::steady_clock::now();
    switch (launch.ending) {
    case CloseMessage:
        XWin_SendDelete(server, demo.window);
        break;
    case BreakKey:
        Xvfb_Run(server, "xdotool key Break");
        break;
    case CtrlBreak:
        Xvfb_Run(server, "xdotool key ctrl+Pause");
        break;
    case Terminate:
        kill(demo.pid, SIGTERM);
        break;
    case DialogNo:
        Xvfb_Run(server, "xdotool key n");
        break;
    default:
        break;
    }
    outcome.status = Demo_ExitStatus(&demo, WaitMs);
    outcome.endMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requested).count();
    if (outcome.status == -2) {
        Demo_Kill(&demo);
        WindowGone(server, window, 2000);
        if (outcome.failure.empty())
            outcome.failure = "still running after " + std::to_string(WaitMs) + " ms";
        return outcome;
    }
    if (outcome.failure.empty() && outcome.status != 0)
        outcome.failure = "status " + std::to_string(outcome.status);
    if (outcome.failure.empty() && outcome.endMs > EndLimitMs)
        outcome.failure = "took " + std::to_string(static_cast<int>(outcome.endMs)) + " ms";
    if (outcome.failure.empty() && !Gone(pid))
        outcome.failure = "process still there";
    for (pid_t child : children) {
        if (outcome.failure.empty() && !Gone(child))
            outcome.failure = "child " + std::to_string(child) + " left running";
    }
    // Also so that the next launch on this server cannot find this window.
    if (!WindowGone(server, window, 2000) || (box != 0 && !WindowGone(server, box, 2000))) {
        if (outcome.failure.empty())
            outcome.failure = "a window stayed on the server";
    }
    return outcome;
}

TEST(Ending, EveryLaunchEndsWithStatusZeroInTimeAndLeavesNothingRunning)
{
    const unsigned launches = EnvironmentNumber("SCATTER_ENDING_LAUNCHES", 100);
    const unsigned seed = EnvironmentNumber(
        "SCATTER_ENDING_SEED", static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    printf("%u launches, each to end within %d ms, SCATTER_ENDING_SEED=%u\n", launches, EndLimitMs, seed);

    // Every ending in every phase equally often, in a random order, each at a
    // random moment of its phase.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 400);
    std::vector<Launch> plan;
    for (unsigned i = 0; i < launches; ++i) {
        const unsigned combination = i % static_cast<unsigned>(int{EndingCount} * int{PhaseCount});
        plan.push_back(Launch{static_cast<Ending>(combination % EndingCount),
                              static_cast<Phase>(combination / EndingCount), delay(random)});
    }
    std::shuffle(plan.begin(), plan.end(), random);

    // A few launches at a time, each worker on its own server. Each program
    // keeps two threads busy (the pattern never waits, the timer thread only
    // yields), so a worker takes about two processors: as many workers as
    // half the processors this test may run on. A sanitizer build, bounded
    // only against hangs, runs at least two, as most of a launch is spent
    // waiting (for the clock's second, for the phase to come).
    const unsigned minimum = Demo_Sanitized() ? 2u : 1u;
    const unsigned workers = std::min(launches, std::max(minimum, Demo_Processors() / 2));
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::vector<Outcome> outcomes;
    auto work = [&] {
        XvfbServer server;
        if (!Xvfb_Start(&server, 1024, 768)) {
            std::lock_guard<std::mutex> guard(lock);
            ADD_FAILURE() << "Xvfb did not start";
            return;
        }
        for (size_t index = next++; index < plan.size(); index = next++) {
            Outcome outcome = RunLaunch(server, plan[index]);
            std::lock_guard<std::mutex> guard(lock);
            outcomes.push_back(outcome);
        }
        Xvfb_Stop(&server);
    };
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(outcomes.size(), plan.size());
    const Outcome* slowest = nullptr;
    double slowestByEnding[EndingCount] = {};
    for (const Outcome& outcome : outcomes) {
        EXPECT_TRUE(outcome.failure.empty()) << EndingNames[outcome.launch.ending] << " while "
                                             << PhaseNames[outcome.launch.phase] << " after "
                                             << outcome.launch.delayMs << " ms: " << outcome.failure;
        if (outcome.status == 0 && (slowest == nullptr || outcome.endMs > slowest->endMs))
            slowest = &outcome;
        slowestByEnding[outcome.launch.ending] = std::max(slowestByEnding[outcome.launch.ending], outcome.endMs);
    }
    printf("%zu launches on %u servers in %.1f s\n", outcomes.size(), workers,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    for (int ending = 0; ending < EndingCount; ++ending)
        printf("  slowest end by %-13s %6.1f ms\n", EndingNames[ending], slowestByEnding[ending]);
    if (slowest != nullptr)
        printf("slowest ending: %.1f ms (goal %d ms%s), %s while %s after %d ms\n", slowest->endMs, EndGoalMs,
               Demo_Sanitized() ? ", for the normal build" : slowest->endMs <= EndGoalMs ? ", met" : ", NOT MET",
               EndingNames[slowest->launch.ending], PhaseNames[slowest->launch.phase], slowest->launch.delayMs);
}

}  // namespace
