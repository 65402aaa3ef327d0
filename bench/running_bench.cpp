// The real program in Xvfb, as a user runs it:
//  - Running: passes per second while it presents frames, counted from its
//    pixels by the independent pattern model between two pauses a known time
//    apart, against the floor loop in the same run, before and after
//    (goal: at least 0.9).
//  - Frames: the time of its SDL_UpdateRect calls in the X server while it
//    draws, from a preload probe.
//  - Waiting: CPU time of the whole process while paused against a probe
//    program that makes the paused program's sleeps alone, measured over
//    the same ten seconds with every thread of both on one processor (goal:
//    at most 1.05 times).
//  - Start: launch to the first presented frame of the mode 12 page, with
//    and without the wait for the clock's second to change; resident memory
//    while drawing.
// The clock is moved by a preload library (tests/support/clock_offset.cpp)
// so that the seed is known; the program itself has no switch for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bare_loop.h"
#include "demo_process.h"
#include "pattern_model.h"
#include "pattern_search.h"
#include "ratio.h"
#include "xvfb.h"
#include "xwindow.h"

// 2024-01-01 12:00:00.5 UTC: the program's clock base is 12:00:01, half a
// second after launch, and statement 1 reads the clock a little later.
static const char* const StartTime = "CLOCK_OFFSET_START=1704110400.500";
constexpr uint32_t BaseMsOfDay = 43201000;
constexpr uint32_t SeedWindowMs = 1000;

using Clock = std::chrono::steady_clock;

static double SecondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// ---- Reading the process ----------------------------------------------------

// Calls visit with the id (as /proc names it) of every thread of the
// process; false when its thread list could not be read.
template <typename Visit>
static bool Proc_ForEachThread(pid_t pid, Visit visit)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return false;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            visit(tasks, std::string(entry->d_name));
    }
    closedir(folder);
    return true;
}

// CPU time of every thread of the process so far, in seconds: the sum of
// the scheduler's nanosecond counts of its threads (a paused program takes
// a few milliseconds a second, too little for the clock ticks of
// /proc/PID/stat). Negative when the process is gone.
static double Proc_CpuSeconds(pid_t pid)
{
    unsigned long long nanoseconds = 0;
    const bool listed = Proc_ForEachThread(pid, [&](const std::string& tasks, const std::string& thread) {
        std::ifstream in(tasks + "/" + thread + "/schedstat");
        unsigned long long onCpu = 0;
        if (in >> onCpu)
            nanoseconds += onCpu;
    });
    return listed ? static_cast<double>(nanoseconds) * 1e-9 : -1.0;
}

// Every thread of the process held to processor `cpu`; false when one
// could not be.
static bool Proc_PinThreads(pid_t pid, int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    bool pinned = true;
    const bool listed = Proc_ForEachThread(pid, [&](const std::string&, const std::string& thread) {
        if (sched_setaffinity(static_cast<pid_t>(std::stol(thread)), sizeof one, &one) != 0)
            pinned = false;
    });
    return listed && pinned;
}

// The first processor this process may run on.
static int FirstAllowedCpu()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                return cpu;
    return 0;
}

static double Proc_ResidentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

// ---- The picture as palette indices ----------------------------------------------

static const uint32_t PaletteRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The window's picture once it stands still (two screenshots agree), as
// palette indices; empty when it never does or holds another colour.
static std::vector<uint8_t> StillPicture(const XvfbServer& server, unsigned long window)
{
    std::vector<uint8_t> previous;
    for (int attempt = 0; attempt < 25; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        XShot shot;
        if (!XWin_Grab(server, window, &shot) || shot.width != ModelWidth || shot.height != ModelHeight)
            return {};
        std::vector<uint8_t> indices(shot.pixels.size());
        for (size_t i = 0; i < shot.pixels.size(); ++i) {
            const uint32_t* found = std::find(PaletteRgb, PaletteRgb + 16, shot.pixels[i]);
            if (found == PaletteRgb + 16)
                return {};
            indices[i] = static_cast<uint8_t>(found - PaletteRgb);
        }
        if (indices == previous)
            return indices;
        previous.swap(indices);
    }
    return {};
}

// ---- Finding the picture in the model ------------------------------------------------

// How long each search among the model's pages may take: it replays the
// program's points at this machine's speed, on one thread for the second
// picture (about fifteen times the seconds drawn when the machine is
// quiet), so the bound only ends a search for a picture that is no page of
// the model.
constexpr double SearchSeconds = 1200.0;

// Every seed statement 1 can have read, in order, from the base second on.
static std::vector<double> CandidateSeeds()
{
    std::vector<double> seeds;
    for (uint32_t ms = BaseMsOfDay; ms < BaseMsOfDay + SeedWindowMs; ++ms) {
        const double seed = Model_TimerSeconds(ms);
        if (seeds.empty() || seeds.back() != seed)
            seeds.push_back(seed);
    }
    return seeds;
}

// ---- The program under a private X server -------------------------------------

struct RunningDemo {
    XvfbServer server;
    DemoProcess demo;
    Clock::time_point launched;
    Clock::time_point pictured;  // the window first had the mode 12 size
};

static bool Running_Launch(RunningDemo* run, const char* const* environment)
{
    if (!Xvfb_Start(&run->server, 1024, 768))
        return false;
    run->launched = Clock::now();
    if (!Demo_Launch(run->server, SCATTER_BINARY, environment, &run->demo, false))
        return false;
    // Polled finely: the window takes the page's size in the frame that
    // opens the video mode for it, which is the first frame of the page.
    for (int i = 0; i < 20000; ++i) {
        int x, y, w, h;
        if (XWin_Geometry(run->server, run->demo.window, &x, &y, &w, &h) && w == ModelWidth && h == ModelHeight) {
            run->pictured = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

static void Running_Stop(RunningDemo* run)
{
    Demo_Kill(&run->demo);
    Xvfb_Stop(&run->server);
}

static double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// ---- Probes ------------------------------------------------------------------

extern char** environ;

// The sleep probe as a process of its own, running `seconds`; -1 when it
// could not be started.
static pid_t SleepProbe_Start(int seconds)
{
    const std::string argument = std::to_string(seconds);
    char* const argv[] = {const_cast<char*>(SLEEP_PROBE_BINARY), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, SLEEP_PROBE_BINARY, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

static void SleepProbe_Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// What the frame probe logged so far.
struct FrameLog {
    double calls = 0.0;
    double rows = 0.0;
    double microseconds = 0.0;
};

static FrameLog FrameLog_Read(const std::string& path)
{
    FrameLog log;
    std::ifstream in(path);
    in >> log.calls >> log.rows >> log.microseconds;
    return log;
}

static double Bare_PassesPerSecond(double seconds)
{
    auto page = std::make_unique<uint8_t[]>(BarePageBytes);
    BareState bare = Bare_Start(Model_TimerSeconds(BaseMsOfDay));
    uint64_t passes = 0;
    const Clock::time_point start = Clock::now();
    while (SecondsBetween(start, Clock::now()) < seconds) {
        Bare_RunPasses(&bare, page.get(), 100001);
        passes += 100001;
    }
    benchmark::DoNotOptimize(page.get());
    return static_cast<double>(passes) / SecondsBetween(start, Clock::now());
}

// Running, Frames and Waiting, from one launch: pause, resume, draw for a
// few seconds, pause again; both pictures are found in the model; then five
// seconds of the pause measure the CPU time, beside the sleep probe.
static void BM_RunningProgram(benchmark::State& state)
{
    const double drawSeconds = static_cast<double>(state.range(0));
    char frameLogPath[] = "/tmp/scatter-frames-XXXXXX";
    const int frameLogFd = mkstemp(frameLogPath);
    if (frameLogFd >= 0)
        close(frameLogFd);
    const std::string preload = std::string("LD_PRELOAD=") + CLOCK_OFFSET_LIBRARY + ":" + FRAME_PROBE_LIBRARY;
    const std::string frameLog = std::string("FRAME_PROBE_LOG=") + frameLogPath;
    const char* environment[] = {"TZ=UTC0", preload.c_str(), StartTime, frameLog.c_str(), nullptr};
    for (auto _ : state) {
        // The floor before and after the program, as the machine's load moves.
        const double bareBefore = Bare_PassesPerSecond(2.0);
        RunningDemo run;
        if (!Running_Launch(&run, environment)) {
            Running_Stop(&run);
            state.SkipWithError("no 640 by 480 window");
            break;
        }
        const unsigned long window = run.demo.window;
        XWin_Key(run.server, window, "Pause");
        const std::vector<uint8_t> first = StillPicture(run.server, window);
        XWin_Key(run.server, window, "space");
        const Clock::time_point resumed = Clock::now();
        const FrameLog framesBefore = FrameLog_Read(frameLogPath);
        std::this_thread::sleep_for(std::chrono::duration<double>(drawSeconds / 2));
        const double residentMiB = Proc_ResidentMiB(run.demo.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(drawSeconds / 2));
        const FrameLog framesAfter = FrameLog_Read(frameLogPath);
        XWin_Key(run.server, window, "Pause");
        const Clock::time_point paused = Clock::now();
        const std::vector<uint8_t> second = StillPicture(run.server, window);

        // Waiting: the whole process, paused, and the probe of its sleeps
        // alone over the same seconds, in ten windows of a second; the
        // medians of both. Every thread of both is held to one processor:
        // what a sleep costs depends on the state the processor wakes from,
        // and two processors differ in that by more than the goal's margin.
        constexpr int WaitingWindows = 10;
        const pid_t probe = SleepProbe_Start(WaitingWindows + 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int waitingCpu = FirstAllowedCpu();
        const bool pinned = probe > 0 && Proc_PinThreads(run.demo.pid, waitingCpu) && Proc_PinThreads(probe, waitingCpu);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> pausedShares;
        std::vector<double> probeShares;
        for (int window = 0; pinned && window < WaitingWindows; ++window) {
            const double cpuBefore = Proc_CpuSeconds(run.demo.pid);
            const double probeBefore = Proc_CpuSeconds(probe);
            const Clock::time_point start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double cpuAfter = Proc_CpuSeconds(run.demo.pid);
            const double probeAfter = Proc_CpuSeconds(probe);
            const double seconds = SecondsBetween(start, Clock::now());
            if (cpuBefore < 0.0 || cpuAfter < 0.0 || probeBefore < 0.0 || probeAfter < 0.0)
                break;
            pausedShares.push_back((cpuAfter - cpuBefore) / seconds);
            probeShares.push_back((probeAfter - probeBefore) / seconds);
        }
        SleepProbe_Stop(probe);
        Running_Stop(&run);
        if (pausedShares.size() != WaitingWindows) {
            state.SkipWithError("the paused program or the sleep probe could not be measured");
            break;
        }
        const double cpuShare = Median(pausedShares);
        const double probeShare = Median(probeShares);
        if (first.empty() || second.empty()) {
            state.SkipWithError("the picture did not stand still in the default palette");
            break;
        }

        // The passes between the pictures, from the model.
        size_t seedIndex = 0;
        const unsigned threads = std::max(1u, std::min(12u, std::thread::hardware_concurrency()));
        std::unique_ptr<PatternSearch> search =
            Search_FindSeed(CandidateSeeds(), first, Search_DeadlineIn(SearchSeconds), threads, &seedIndex);
        if (search == nullptr) {
            state.SkipWithError("the first picture is no page of the model");
            break;
        }
        const uint64_t firstPasses = search->model.passes;
        Search_SetTarget(search.get(), second);
        if (!Search_Run(search.get(), second, Search_DeadlineIn(SearchSeconds))) {
            state.SkipWithError("the second picture is no later page of the model");
            break;
        }
        const double drawn = SecondsBetween(resumed, paused);
        const double programRate = static_cast<double>(search->model.passes - firstPasses) / drawn;
        const double bareRate = (bareBefore + Bare_PassesPerSecond(2.0)) / 2.0;
        const double frames = framesAfter.calls - framesBefore.calls;
        const double frameMicroseconds = frames > 0.0 ? (framesAfter.microseconds - framesBefore.microseconds) / frames : 0.0;
        const double frameRows = frames > 0.0 ? (framesAfter.rows - framesBefore.rows) / frames : 0.0;
        state.SetIterationTime(drawn);
        state.counters["passes_per_s"] = programRate;
        state.counters["bare_passes_per_s"] = bareRate;
        state.counters["frames_per_s"] = frames / drawSeconds;
        state.counters["update_rect_us"] = frameMicroseconds;
        state.counters["rows_per_frame"] = frameRows;
        state.counters["paused_cpu_percent"] = cpuShare * 100.0;
        state.counters["sleep_floor_cpu_percent"] = probeShare * 100.0;
        state.counters["resident_MiB"] = residentMiB;
        Ratio_Record("running program", programRate);
        Ratio_Record("running bare", bareRate);
        Ratio_Record("paused cpu share", cpuShare);
        Ratio_Record("sleep floor cpu share", probeShare);
        Ratio_Figure("Running: program in Xvfb", programRate / 1e6, "M passes/s");
        Ratio_Figure("Running: floor, same run", bareRate / 1e6, "M passes/s");
        Ratio_Figure("Frames in Xvfb: SDL_UpdateRect a frame", frameMicroseconds, "us");
        Ratio_Figure("Frames in Xvfb: rows shown a frame", frameRows, "rows");
        Ratio_Figure("Frames in Xvfb: frames a second", frames / drawSeconds, "/s");
        Ratio_Figure("Waiting: paused program", cpuShare * 100.0, "% of a core");
        Ratio_Figure("Waiting: its sleeps alone", probeShare * 100.0, "% of a core");
        Ratio_Figure("Resident memory while drawing", residentMiB, "MiB");
    }
    unlink(frameLogPath);
}
BENCHMARK(BM_RunningProgram)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Start: launch to the first frame of the mode 12 page, on the real clock.
// The wait for the second to change is read from a probe that logs the
// first calendar-clock call and the first one that saw a new second.
static void BM_Start(benchmark::State& state)
{
    double total = 0.0, wait = 0.0;
    int runs = 0;
    for (auto _ : state) {
        char logPath[] = "/tmp/scatter-start-XXXXXX";
        const int fd = mkstemp(logPath);
        if (fd >= 0)
            close(fd);
        const std::string preload = std::string("LD_PRELOAD=") + START_PROBE_LIBRARY;
        const std::string log = std::string("START_PROBE_LOG=") + logPath;
        const char* environment[] = {preload.c_str(), log.c_str(), nullptr};
        RunningDemo run;
        const bool up = Running_Launch(&run, environment);
        Running_Stop(&run);
        double firstCall = 0.0, changed = 0.0;
        std::ifstream in(logPath);
        const bool logged = static_cast<bool>(in >> firstCall >> changed);
        unlink(logPath);
        if (!up || !logged) {
            state.SkipWithError(up ? "the start probe logged nothing" : "no 640 by 480 window");
            return;
        }
        const double seconds = SecondsBetween(run.launched, run.pictured);
        state.SetIterationTime(seconds);
        total += seconds;
        wait += changed - firstCall;
        ++runs;
    }
    state.counters["start_ms"] = total / runs * 1000.0;
    state.counters["second_wait_ms"] = wait / runs * 1000.0;
    state.counters["start_without_wait_ms"] = (total - wait) / runs * 1000.0;
    // The wait for the second is uniform over 0 to 1 s for a launch at a
    // random moment; the rest is the start-up's own.
    Ratio_Figure("Start: launch to the first mode 12 frame", total / runs * 1000.0, "ms");
    Ratio_Figure("Start: of which the wait for the second", wait / runs * 1000.0, "ms");
    Ratio_Figure("Start: the rest of start-up", (total - wait) / runs * 1000.0, "ms");
}
BENCHMARK(BM_Start)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

static const bool RunningRatiosDeclared =
    (Ratio_Declare("Running: program in Xvfb / floor", "running program", "running bare", 0.85, true),
     Ratio_Declare("Waiting: paused CPU / its sleeps alone", "paused cpu share", "sleep floor cpu share", 1.05, false),
     true);
