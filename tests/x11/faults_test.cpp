// Every failure path of the real program, forced through scatter_probe
// (tests/faults): exit statuses as a parent sees them (the low 8 bits),
// exact standard error, and the boxes the user has to answer. Each test
// starts its own Xvfb and probe and stops both by process id; every wait is
// bounded.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "demo_fixture.h"
#include "host/host.h"

namespace {

class ForcedFault : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        char path[] = "/tmp/scatter-faults-stderr-XXXXXX";
        int file = mkstemp(path);
        ASSERT_GE(file, 0);
        close(file);
        stderrPath = path;
    }

    void TearDown() override
    {
        DemoTest::TearDown();
        if (!stderrPath.empty())
            unlink(stderrPath.c_str());
    }

    // Starts the probe with SCATTER_FAULT=`faults` (none when empty), when
    // given SCATTER_FAULT_COUNT=`count`, and the `extra` entries.
    void Start(const std::string& faults, const std::string& count = std::string(),
               const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> entries = {"SCATTER_FAULT=" + faults};
        if (!count.empty())
            entries.push_back("SCATTER_FAULT_COUNT=" + count);
        entries.insert(entries.end(), extra.begin(), extra.end());
        std::vector<const char*> environment;
        for (const std::string& entry : entries)
            environment.push_back(entry.c_str());
        environment.push_back(nullptr);
        ASSERT_TRUE(Demo_Start(server, SCATTER_PROBE_BINARY, environment.data(), &demo, stderrPath));
    }

    // How the probe ended within `timeoutMs`: "exit N", "signal N", or
    // "running" (then it is killed).
    std::string Outcome(int timeoutMs = DemoExitWaitMs) { return Demo_Outcome(&demo, timeoutMs); }

    std::string StandardError()
    {
        std::ifstream file(stderrPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Waits for the box titled `caption` and answers it with `key` through
    // XTEST, as a user would.
    void Answer(const std::string& caption, const std::string& key)
    {
        unsigned long box = XWin_Find(server, caption, DemoStateWaitMs);
        ASSERT_NE(box, 0ul) << "no box titled " << caption;
        ASSERT_EQ(Key(key, box), 0);
    }

    // Standard error once `reports` whole reports follow its first `known`
    // bytes (or what it holds at the deadline).
    std::string ReportsAfter(size_t known, int reports = 1)
    {
        std::string text;
        Test_WaitFor(
            [&] {
                text = StandardError();
                int complete = 0;
                for (size_t at = text.find("Continue?\n", known); at != std::string::npos;
                     at = text.find("Continue?\n", at + 1))
                    ++complete;
                return complete >= reports;
            },
            DemoStateWaitMs, 50);
        return text;
    }

    // The program's 640 by 480 window, once it shows the picture; 0 when it
    // never did.
    unsigned long PictureWindow()
    {
        demo.window = XWin_FindSized(server, "Untitled", 640, 480, DemoStateWaitMs);
        return demo.window;
    }

    std::string stderrPath;
};

// ---- Start-up failures ------------------------------------------------------

struct StartupCase {
    const char* name;
    const char* faults;
    const char* outcome;
    const char* standardError;
};

class FailureWithoutWindow : public ForcedFault, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(FailureWithoutWindow, EndsWithItsStatusAndExactlyItsMessage)
{
    Start(GetParam().faults);
    EXPECT_EQ(Outcome(), GetParam().outcome);
    EXPECT_EQ(StandardError(), GetParam().standardError);
}

// 7000, 601 and 602 reach the parent as their low 8 bits, 88, 89 and 90; a worker
// thread not created is 101, a critical error 102, never 0. With the
// dialog failing too, the static pool's critical box writes its caption and
// text to standard error instead of waiting for an answer. A misspelt fault
// must not pass for a run without faults.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureWithoutWindow,
    ::testing::Values(
        StartupCase{"SdlInit", "sdl_init", "exit 100", "Unable to init SDL: forced by the probe\n"},
        StartupCase{"TtfInit", "ttf_init", "exit 88", ""},
        StartupCase{"ImeSurface", "ime_surface", "exit 89", ""},
        StartupCase{"InputMethod", "input_method", "exit 90", ""},
        StartupCase{"ProgramThread", "program_thread", "exit 101", "Unable to create thread: forced by the probe\n"},
        StartupCase{"TimerThread", "timer_thread", "exit 101", "Unable to create thread: forced by the probe\n"},
        StartupCase{"StaticPoolBoxText", "static_pool,dialog", "exit 102", "Critical Error #4: Out of memory\n"},
        StartupCase{"MisspeltFault", "sdl_inti", "exit 125", "scatter_probe: unknown fault \"sdl_inti\"\n"}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// ---- The static pool --------------------------------------------------------

TEST_F(ForcedFault, StaticPoolWithoutMemoryShowsCriticalErrorFourAndEndsWith102OnceAnswered)
{
    Start("static_pool");
    unsigned long box = XWin_Find(server, "Critical Error #4", DemoStateWaitMs);
    ASSERT_NE(box, 0ul) << "no critical-error box";
    // A box that did not wait for its answer would end the process as soon
    // as it was shown; the process shows nothing else that could be waited
    // for.
    constexpr int UnansweredBoxWouldHaveEndedMs = 300;
    EXPECT_TRUE(Test_HoldsFor([&] { return Running(); }, UnansweredBoxWouldHaveEndedMs * Demo_SlowFactor()))
        << "ended before the box was answered";
    ASSERT_EQ(Key("Return", box), 0);
    EXPECT_EQ(Outcome(), "exit 102");
    EXPECT_EQ(StandardError(), "");
}

// The static pool's box is the main thread's, before the video layer turns
// the terminal's signals into an end through the event loop: the signals
// once ended the process by themselves (143, 130). They close the box as
// its close button would, and its status ends the process.
TEST_F(ForcedFault, StaticPoolBoxClosedByATerminalSignalEndsWith102)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Start("static_pool");
        ASSERT_NE(XWin_Find(server, "Critical Error #4", DemoStateWaitMs), 0ul) << "no critical-error box";
        ASSERT_EQ(kill(demo.pid, signal), 0);
        EXPECT_EQ(Outcome(), "exit 102");
    }
}

// ---- The C++ heap at start-up ------------------------------------------------

// Each call of the C++ heap that start-up makes fails in turn (a preload
// library throws std::bad_alloc from the Nth operator new): the executable's
// path, its folder, the command line, the keyboard's tables. Each ends with
// 103 and its line, never with abort (134) or a crash (139), until a run
// whose failing call lies beyond start-up opens the window.
TEST_F(ForcedFault, EveryStartupAllocationOfTheCppHeapEndsWith103)
{
    if (Demo_Sanitized())
        GTEST_SKIP() << "the sanitizer runtimes bring their own operator new";
    const std::string preload = std::string("LD_PRELOAD=") + NEW_FAILURE_LIBRARY;
    constexpr int MaxCalls = 200;
    int failed = 0;
    bool opened = false;
    for (int call = 1; call <= MaxCalls && !opened; ++call) {
        SCOPED_TRACE("operator new call " + std::to_string(call));
        ASSERT_NO_FATAL_FAILURE(Start("", "", {preload, "FAIL_NEW_AT=" + std::to_string(call)}));
        int status = -2;
        opened = Test_WaitFor(
            [&] {
                status = Demo_ExitStatus(&demo, 0);
                return status != -2 || XWin_FindSized(server, "Untitled", 640, 480, 100) != 0;
            },
            DemoStateWaitMs, 20) &&
                 status == -2;
        if (opened) {
            kill(demo.pid, SIGTERM);
            EXPECT_EQ(Outcome(), "exit 0");
        } else {
            EXPECT_EQ(status, ExitStatusOutOfMemory);
            EXPECT_EQ(StandardError(), "Unable to allocate memory\n");
            ++failed;
        }
    }
    EXPECT_TRUE(opened) << "no run got past start-up";
    EXPECT_GT(failed, 0) << "no start-up allocation failed";
}

// ---- Page stores ------------------------------------------------------------

TEST_F(ForcedFault, PageStoreWithoutMemoryIsErrorSevenAfterTheModeStatement)
{
    Start("page_store,dialog");
    // The first report and the first of the next statements'.
    ReportsAfter(0, 2);
    ASSERT_TRUE(Running());
    kill(demo.pid, SIGTERM);
    EXPECT_EQ(Outcome(), "exit 0");
    const std::string text = StandardError();
    const std::string first = "Unhandled Error #7: Line:2\nOut of memory\nContinue?\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    // Going on as after Yes, the program plots on no page at all: error 5
    // at each plotting statement, never a crash.
    const std::string second = text.substr(first.size(), text.find("Continue?\n", first.size()) + 10 - first.size());
    EXPECT_TRUE(std::regex_match(second, std::regex("Unhandled Error #5: Line:(1[7-9]|2[0-4])\nIllegal function call\nContinue\\?\n")))
        << second;
}

// Answers given in turn to the boxes named: No ends at once; Yes goes on to
// the next statements, which plot with no screen and so raise error 5.
struct AnswerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> boxesAndKeys;
};

class PageStoreDialog : public ForcedFault, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PageStoreDialog, AnswersLeadToStatusZero)
{
    Start("page_store");
    for (const auto& [caption, key] : GetParam().boxesAndKeys)
        Answer(caption, key);
    EXPECT_EQ(Outcome(), "exit 0");
    EXPECT_EQ(StandardError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PageStoreDialog,
    ::testing::Values(AnswerCase{"No", {{"Unhandled Error #7", "n"}}},
                      AnswerCase{"YesThenNo", {{"Unhandled Error #7", "y"}, {"Unhandled Error #5", "n"}}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// ---- The video mode ---------------------------------------------------------

TEST_F(ForcedFault, NoVideoModeKeepsRunningWithoutAWindowAndEndsWithZeroOnSigterm)
{
    Start("video_mode");
    EXPECT_EQ(XWin_Find(server, "Untitled", 2000), 0ul) << "a window was shown without a video mode";
    ASSERT_TRUE(Running()) << "ended without a video mode: " << Outcome(0);
    kill(demo.pid, SIGTERM);
    EXPECT_EQ(Outcome(), "exit 0");
    EXPECT_EQ(StandardError(), "");
}

TEST_F(ForcedFault, VideoModeIsRetriedUntilItOpens)
{
    // Sixty refusals take about two seconds of frame passes.
    Start("video_mode", "60");
    unsigned long window = PictureWindow();
    ASSERT_NE(window, 0ul) << "the window never opened after the video mode came back";
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs));
    ASSERT_TRUE(XWin_SendDelete(server, window));
    EXPECT_EQ(Outcome(), "exit 0");
}

// ---- The dialog, and errors raised while the program runs --------------------

TEST_F(ForcedFault, DialogThatCannotBeShownWritesTheReportAndGoesOnAsAfterYes)
{
    Start("dialog");
    unsigned long window = PictureWindow();
    ASSERT_NE(window, 0ul);
    ASSERT_EQ(kill(demo.pid, SIGUSR1), 0);
    const std::string text = ReportsAfter(0);
    EXPECT_TRUE(std::regex_match(text, std::regex("Unhandled Error #5: Line:([1-9]|1[0-9]|2[0-4])\nIllegal function call\nContinue\\?\n")))
        << text;
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after the report";
    // The error was dropped: a second one is reported again.
    ASSERT_EQ(kill(demo.pid, SIGUSR1), 0);
    EXPECT_EQ(ReportsAfter(text.size()).substr(0, text.size() + 25), text + "Unhandled Error #5: Line:")
        << "the second error was not reported";
    ASSERT_TRUE(XWin_SendDelete(server, window));
    EXPECT_EQ(Outcome(), "exit 0");
}

TEST_F(ForcedFault, CriticalErrorFromAnotherThreadWhileDrawingEndsWith102OnceAnswered)
{
    Start("");
    unsigned long window = PictureWindow();
    ASSERT_NE(window, 0ul);
    ASSERT_EQ(kill(demo.pid, SIGUSR2), 0);
    unsigned long box = XWin_Find(server, "Critical Error #4", DemoStateWaitMs);
    ASSERT_NE(box, 0ul);
    // The main thread keeps the window live while the box waits.
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs));
    EXPECT_TRUE(Running());
    ASSERT_EQ(Key("Return", box), 0);
    EXPECT_EQ(Outcome(), "exit 102");
    EXPECT_EQ(StandardError(), "");
}

// ---- The X server going away ------------------------------------------------

// Each server death below must end the process exactly once, with Xlib's
// status 1, and never crash. Twenty runs each, a new server for each; with
// a box open, eight in the sanitizer builds, which look along the same path
// for memory errors and races while the normal builds count the endings.
class ServerDeath : public ForcedFault {
protected:
    static constexpr int Runs = 20;
    static int BoxRuns() { return Demo_Sanitized() ? 8 : Runs; }

    // Starts run `run`: its server (a new one after the first), then, with
    // `watcher`, a connection of the test's own told of every window mapped
    // on it, then the probe.
    void StartRun(int run, Display** watcher = nullptr)
    {
        if (run > 0) {
            ASSERT_TRUE(Xvfb_Start(&server, 1024, 768)) << "Xvfb did not start";
        }
        if (watcher != nullptr) {
            *watcher = XOpenDisplay(server.display.c_str());
            ASSERT_NE(*watcher, nullptr) << "run " << run;
            XSelectInput(*watcher, DefaultRootWindow(*watcher), SubstructureNotifyMask);
            XSync(*watcher, False);
        }
        // Xlib ends the process from inside its I/O error handler: the
        // video layer's blocks stay allocated with their server gone, so a
        // sanitizer build looks for memory errors here, not for leaks.
        Start("", "", {"ASAN_OPTIONS=detect_leaks=0"});
    }

    // Kills the server and counts how the probe ended: an exit with status
    // 1 in `ones`, anything else in `others`, under `label`.
    void KillServerAndCount(const std::string& label)
    {
        kill(server.pid, SIGKILL);
        int status = 0;
        Xvfb_WaitProcess(server.pid, DemoExitWaitMs, &status);
        server.pid = -1;
        const std::string outcome = Outcome();
        if (outcome == "exit 1")
            ++ones;
        else
            others += label + ": " + outcome + "\n" + StandardError();
    }

    int ones = 0;
    std::string others;
};

// The box has an Xlib connection of its own beside the video layer's: when
// the server dies, both see it. Neither two threads in exit at once nor the
// video layer's own I/O-error handler run for the box's connection.
struct ServerDeathCase {
    const char* name;
    int signal;           // what the probe raises: SIGUSR1 the dialog, SIGUSR2 a critical error
    const char* caption;  // of the box that is open when the server dies
};

class ServerDiesWithABoxOpen : public ServerDeath, public ::testing::WithParamInterface<ServerDeathCase> {};

TEST_P(ServerDiesWithABoxOpen, EndsOnceWithStatusOne)
{
    for (int run = 0; run < BoxRuns(); ++run) {
        ASSERT_NO_FATAL_FAILURE(StartRun(run));
        ASSERT_NE(PictureWindow(), 0ul) << "run " << run;
        ASSERT_EQ(kill(demo.pid, GetParam().signal), 0);
        ASSERT_NE(XWin_Find(server, GetParam().caption, DemoStateWaitMs), 0ul) << "run " << run << ": no box";
        KillServerAndCount("run " + std::to_string(run));
    }
    EXPECT_EQ(ones, BoxRuns()) << others;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ServerDiesWithABoxOpen,
    ::testing::Values(ServerDeathCase{"ErrorDialog", SIGUSR1, "Unhandled Error #5"},
                      ServerDeathCase{"CriticalBox", SIGUSR2, "Critical Error #4"}),
    [](const ::testing::TestParamInfo<ServerDeathCase>& info) { return std::string(info.param.name); });

// Waits up to `timeoutMs` on `display` (which watches the root window's
// children) for a window to be mapped. Returns false when none was.
bool WaitForMap(Display* display, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

// The server dies at moments from the window's first appearance on, while
// the video mode may still be being opened: the compatibility library over
// SDL2 maps a plain window first and only then sets up its renderer, which
// with OpenGL loaded the GL driver, and a server lost while that loaded
// crashed the process. Twenty moments, 5 ms apart.
TEST_F(ServerDeath, AsTheWindowOpensEndsOnceWithStatusOne)
{
    constexpr int StepMs = 5;
    for (int run = 0; run < Runs; ++run) {
        Display* watcher = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartRun(run, &watcher));
        const bool mapped = WaitForMap(watcher, DemoStateWaitMs);
        // Closed before the server goes: this process must not see it die.
        XCloseDisplay(watcher);
        ASSERT_TRUE(mapped) << "run " << run << ": no window";
        Demo_SleepMs(run * StepMs);
        KillServerAndCount("run " + std::to_string(run) + " (" + std::to_string(run * StepMs) + " ms)");
    }
    EXPECT_EQ(ones, Runs) << others;
}

}  // namespace
