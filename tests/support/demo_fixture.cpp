// The real-window tests' fixture (see demo_fixture.h).
#include "demo_fixture.h"

#include <cstdint>

#include "process_memory.h"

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

bool DemoTest::PictureChangesWithin(int timeoutMs, bool wholeScreen)
{
    const unsigned long window = wholeScreen ? 0 : demo.window;
    XShot first;
    if (!XWin_Grab(server, window, &first))
        return false;
    return Demo_WaitUntil(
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
    const bool still = Demo_WaitUntil(
        [&] {
            XShot current;
            if (!XWin_Grab(server, demo.window, &current))
                return false;
            const bool still = !previous.pixels.empty() && current.pixels == previous.pixels;
            previous = std::move(current);
            return still;
        },
        DemoStateWaitMs, apartMs);
    if (still)
        *shot = std::move(previous);
    return still;
}

bool DemoTest::WaitForFramesBegun(uint32_t frames)
{
    ProcessMemory memory;
    const bool opened = ProcessMemory_Open(&memory, demo.pid, launchedBinary);
    EXPECT_TRUE(opened) << "the memory of " << launchedBinary << " cannot be read";
    EXPECT_TRUE(ProcessMemory_Has(memory, "FrameCounter")) << "no FrameCounter in " << launchedBinary;
    const auto begun = [&] { return ProcessMemory_Value<uint32_t>(memory, "FrameCounter"); };
    const uint32_t start = begun();
    // Unsigned, so that the counter's wrap is no end of the wait.
    const bool passed = opened && Demo_WaitUntil([&] { return begun() - start >= frames; }, DemoStateWaitMs);
    ProcessMemory_Close(&memory);
    EXPECT_TRUE(passed) << "the display did not begin " << frames << " frames";
    return passed;
}

int DemoTest::ExitStatus(int timeoutMs)
{
    return Demo_ExitStatus(&demo, timeoutMs);
}
