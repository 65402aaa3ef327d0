// The real-window tests' fixture (see demo_fixture.h).
#include "demo_fixture.h"

#include "process_memory.h"

// Runs one program on a private X server per test and turns questions about it into polls with a
// deadline. SetUp starts the server, Launch fills in the process and window that the other helpers
// work on, and TearDown stops the program before the server it draws on. Screen checks compare
// screenshots, while WaitForGlobal reads the program's memory, using the binary path that Launch
// stored to find symbols.
void DemoTest::SetUp()
{
    ASSERT_TRUE(Xvfb_Start(&server, 1024, 768)) << "Xvfb did not start";
}

void DemoTest::TearDown()
{
    Demo_Kill(&demo);
    Xvfb_Stop(&server);
}

bool DemoTest::Launch(const char* binary, const char* const* extraEnvironment, bool waitForPicture)
{
    launchedBinary = binary;
    return Demo_Launch(server, binary, extraEnvironment, &demo, waitForPicture);
}

int DemoTest::Key(const std::string& keys, unsigned long target)
{
    return XWin_Key(server, target != 0 ? target : demo.window, keys);
}

XShot DemoTest::Grab(unsigned long target)
{
    XShot shot;
    EXPECT_TRUE(XWin_Grab(server, target, &shot)) << "no screenshot of window " << target;
    return shot;
}

bool DemoTest::WaitForSize(int width, int height, int timeoutMs)
{
    return XWin_WaitForSize(server, demo.window, width, height, timeoutMs);
}

// The first screenshot is the baseline, so a change that came before the call does not count, nor
// does one that is undone between two polls.
bool DemoTest::PictureChangesWithin(int timeoutMs, bool wholeScreen)
{
    const unsigned long window = wholeScreen ? 0 : demo.window;
    XShot first;
    if (!XWin_Grab(server, window, &first))
        return false;
    return Test_WaitFor(
        [&] {
            XShot next;
            return XWin_Grab(server, window, &next) && next.pixels != first.pixels;
        },
        timeoutMs, 100);
}

bool DemoTest::WaitForStillPicture(XShot* shot)
{
    // A drawing program presents a changed frame every 32 ms pass pair; two
    // screenshots this far apart that agree show a picture that stopped. A
    // slower build presents less often, so it is given longer.
    const int apartMs = 250 * Demo_SlowFactor();
    XShot previous;
    const bool still = Test_WaitFor(
        [&] {
            XShot current;
            if (!XWin_Grab(server, demo.window, &current))
                return false;
            // The first screenshot has nothing to match, so success takes at least two. A failed
            // grab keeps the last good one for the next comparison.
            const bool still = !previous.pixels.empty() && current.pixels == previous.pixels;
            previous = std::move(current);
            return still;
        },
        DemoStateWaitMs, apartMs);
    if (still)
        *shot = std::move(previous);
    return still;
}

bool DemoTest::WaitForGlobal(const char* symbol, size_t size, const std::function<bool(uint64_t)>& ready)
{
    ProcessMemory memory;
    const bool opened = ProcessMemory_Open(&memory, demo.pid, launchedBinary);
    EXPECT_TRUE(opened) << "the memory of " << launchedBinary << " cannot be read";
    EXPECT_TRUE(ProcessMemory_Has(memory, symbol)) << "no " << symbol << " in " << launchedBinary;
    const auto value = [&] {
        // Starts at zero because a smaller global fills only some of the bytes: a 4-byte counter
        // leaves the other four zero.
        uint64_t word = 0;
        ProcessMemory_Read(memory, symbol, 0, &word, size < sizeof word ? size : sizeof word);
        return word;
    };
    const bool held = opened && Test_WaitFor([&] { return ready(value()); }, DemoStateWaitMs, 20);
    ProcessMemory_Close(&memory);
    EXPECT_TRUE(held) << symbol << " never reached the value waited for";
    return held;
}

bool DemoTest::WaitForFramesBegun(uint32_t frames)
{
    uint32_t start = 0;
    // The first value read becomes the baseline, so the count starts at the first poll.
    bool started = false;
    // Unsigned, so that the counter's wrap is no end of the wait.
    return WaitForGlobal("FrameCounter", sizeof(uint32_t), [&](uint64_t word) {
        const uint32_t begun = static_cast<uint32_t>(word);
        if (!started) {
            start = begun;
            started = true;
        }
        // With a start of 4294967295 and a counter now at 2, the difference is 3.
        return begun - start >= frames;
    });
}

int DemoTest::ExitStatus(int timeoutMs)
{
    return Demo_ExitStatus(&demo, timeoutMs);
}
