// Screen modes: the start-up text screen, the 640 by 480 page, program images
// as the screen, page switches, argument errors and the display-lock
// handshake with a thread that plays the display.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "display/display.h"
#include "graphics/graphics.h"
#include "graphics_fixture.h"
#include "host/host.h"
#include "host_words.h"
#include "test_wait.h"
#include "platform_fake.h"

namespace {

// These bits form the last argument of Gfx_Screen and tell it which of the other arguments count.
// TargetGiven | VisibleGiven is 12 and switches both pages. Without ModeGiven the mode argument is
// ignored, so the page switches below can pass 0 there without going back to text.
constexpr int32_t ModeGiven = 1;
constexpr int32_t TargetGiven = 4;
constexpr int32_t VisibleGiven = 8;

// Passes the mode alone. The zeros for the pages carry no flag and so ask for nothing.
void SelectMode(int32_t mode)
{
    Gfx_Screen(mode, 0, 0, 0, 0, ModeGiven);
}

// What a failed call must leave as it was.
struct ScreenState {
    int32_t pageCount;
    // Image numbers by page position, with 0 for a position that has no image.
    int32_t entries[8];
    PageRef visible, target, source;
    // These two counts show an image number taken or given back even when the page list itself
    // looks unchanged.
    uint32_t handedOut, freeCount;
    int32_t frameValid;

    static ScreenState Take()
    {
        // Zeroed so that positions past pageCount hold 0 in both snapshots; ExpectScreen compares
        // all eight whatever the count is.
        ScreenState s{};
        s.pageCount = PageList.pageCount;
        for (int32_t p = 0; p < 8 && p < PageList.pageCount; ++p)
            s.entries[p] = PageList.entries[p];
        s.visible = VisiblePage;
        s.target = TargetPage;
        s.source = SourcePage;
        s.handedOut = ImageHandedOut;
        s.freeCount = ImageFreeCount;
        s.frameValid = FrameValid.load();
        return s;
    }
};

// Pixels are not part of the snapshot. Tests that care about them draw a pixel beforehand and read
// it back afterwards.
void ExpectScreen(const ScreenState& now, const ScreenState& before)
{
    EXPECT_EQ(now.pageCount, before.pageCount);
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(now.entries[p], before.entries[p]) << "page " << p;
    EXPECT_EQ(now.visible.number, before.visible.number);
    EXPECT_EQ(now.visible.page, before.visible.page);
    EXPECT_EQ(now.target.number, before.target.number);
    EXPECT_EQ(now.target.page, before.target.page);
    EXPECT_EQ(now.source.number, before.source.number);
    EXPECT_EQ(now.source.page, before.source.page);
    EXPECT_EQ(now.handedOut, before.handedOut);
    EXPECT_EQ(now.freeCount, before.freeCount);
    EXPECT_EQ(now.frameValid, before.frameValid);
}

// Takes an image number, not a page position: page 0 of the start-up screen is image 2. Number 0
// means there is no current page, and the pointers must then be null.
void ExpectCurrentPages(int32_t number)
{
    for (const PageRef* ref : {&VisiblePage, &TargetPage, &SourcePage}) {
        EXPECT_EQ(ref->number, number);
        EXPECT_EQ(ref->page, number == 0 ? nullptr : &ImageTable[number]);
    }
}

// A text cell is two bytes, the character and then its attribute, hence the step of 2. Blank means
// a space (32) with attribute 7.
bool TextMemoryIsBlank()
{
    for (uint32_t i = 0; i < TextMemorySize; i += 2)
        if (TextMemory[i] != 32 || TextMemory[i + 1] != 7)
            return false;
    return true;
}

struct ScreenTest : ::testing::Test {
    FakeDisplay display;

    void SetUp() override { Graphics_StartOver(); }
    void TearDown() override
    {
        // The display stops first, so that it is not still working with the lock when the flags
        // below are put back.
        display.Stop();
        Host_PendingError.store(0);
        HostThreadsStarted.store(0);
        // One test switches automatic display off; the next test must find it on.
        AutoDisplay.store(1);
    }
    // The start-up screen, then the threads as the host starts them, with
    // the display running.
    void StartThreads()
    {
        // Selected before the threads are marked as started, while the call needs no lock. After
        // the mark it would wait for a grant, and the display is not running yet.
        SelectMode(0);
        StartupPageUntouched.store(1);
        HostThreadsStarted.store(1);
        display.Start();
    }
};

TEST_F(ScreenTest, StartupCallBuildsEightTextPagesInTextMemory)
{
    DisplayLock.store(2);  // any lock request would change it
    SelectMode(0);
    EXPECT_EQ(Host_PendingError.load(), 0);
    EXPECT_EQ(DisplayLock.load(), 2);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_EQ(StartupPageUntouched.load(), 1);
    ASSERT_EQ(PageList.pageCount, 8);
    for (int32_t p = 0; p < 8; ++p) {
        const int32_t n = PageList.entries[p];
        // Image numbers follow the page order from 2, so page 0 is image 2 and page 7 is image 9.
        // A wrong number ends the test here, before it is used as an index.
        ASSERT_EQ(n, p + 2) << "page " << p;
        const ImagePage& page = ImageTable[n];
        // Pages start 4096 bytes apart although 80 * 25 cells of two bytes fill just 4000, which
        // leaves 96 bytes between one page's cells and the next page.
        EXPECT_EQ(page.pixels, TextMemory + p * 4096) << "page " << p;
        EXPECT_EQ(page.width, 80);
        EXPECT_EQ(page.height, 25);
        EXPECT_EQ(page.modeNumber, 0);
        EXPECT_EQ(page.fontNumber, 16);
        EXPECT_EQ(page.textBottomRow, 24);
        EXPECT_EQ(page.foreColour, 7u);
        EXPECT_EQ(page.backColour, 0u);
        // OwnsPixels is absent because the cells lie in the shared text memory, which a page must
        // not free.
        EXPECT_EQ(page.flags, OwnsPalette | ScreenPage);
        EXPECT_EQ(page.palette[7], DefaultPalette[7]);
    }
    ExpectCurrentPages(2);
    EXPECT_TRUE(TextMemoryIsBlank());
    EXPECT_EQ(TextMemory[-1], 0);  // nothing outside the text memory
    EXPECT_EQ(TextMemory[TextMemorySize], 0);
}

TEST_F(ScreenTest, ModeTwelveReplacesTheTextScreenUnderTheLock)
{
    StartThreads();
    TextMemory[10] = 'A';
    SelectMode(12);
    EXPECT_EQ(Host_PendingError.load(), 0);
    // The count comes from the display's side, so it shows that the lock was really granted and
    // not just set back to 0.
    EXPECT_GE(display.grants.load(), 1);
    EXPECT_EQ(DisplayLock.load(), 0);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_EQ(StartupPageUntouched.load(), 0);
    ASSERT_EQ(PageList.pageCount, 1);
    // The new page gets number 2, the one page 0 of the text screen had, so the old pages are
    // released before the new one is made.
    ASSERT_EQ(PageList.entries[0], 2);
    ExpectCurrentPages(2);
    const ImagePage& page = ImageTable[2];
    EXPECT_EQ(page.width, 640);
    EXPECT_EQ(page.height, 480);
    EXPECT_EQ(page.modeNumber, 12);
    EXPECT_EQ(page.flags, OwnsPalette | OwnsPixels | ScreenPage);
    EXPECT_EQ(page.foreColour, 15u);
    EXPECT_EQ(page.backColour, 0u);
    EXPECT_EQ(page.fontNumber, 16);
    EXPECT_EQ(page.textTopRow, 1);
    // 480 pixel lines in a 16-line font give 30 rows, numbered 0 to 29.
    EXPECT_EQ(page.textBottomRow, 29);
    // The last point starts at the centre: 640 / 2 and 480 / 2.
    EXPECT_EQ(page.graphics.lastPointX, 320.0f);
    EXPECT_EQ(page.graphics.lastPointY, 240.0f);
    for (size_t i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(page.pixels[i], 0) << "pixel " << i;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(page.palette[i], i < 16 ? DefaultPalette[i] : 0u) << "entry " << i;
    // Starts at 3 because number 2 is in use again for the new page.
    for (uint32_t n = 3; n <= 9; ++n)
        EXPECT_EQ(ImageTable[n].inUse, 0) << n;
    EXPECT_EQ(TextMemory[10], 'A');  // leaving text mode keeps the text memory
    // Number 2 is taken, and 9 comes next rather than 3, so this pins the order in which the text
    // pages' numbers return. The call takes a number itself and therefore stands last.
    EXPECT_EQ(Image_Allocate(), 9u);
}

// The display's side of the lock played by hand: FrameValid is cleared
// only once the lock has been granted, so a frame the display is still
// drawing cannot set it back to 1 over the new pages; when the lock is
// given back the frame is invalid.
TEST_F(ScreenTest, FrameValidIsClearedInsideTheLockedSection)
{
    SelectMode(0);
    // Marks the threads as started without starting the fake display, so the request stays open
    // until this test answers it.
    HostThreadsStarted.store(1);
    FrameValid.store(1);
    std::thread program([] { SelectMode(12); });
    // The lock goes from 0 (free) to 1 (requested by the program), 2 (granted by the display) and
    // back to 0 when the program is done.
    EXPECT_TRUE(Test_WaitFor([] { return DisplayLock.load() == 1; }, TestWaitMs)) << "no lock request";
    ASSERT_TRUE(FakePlat_WaitForSleeps(0, 100)) << "not waiting for the lock";
    EXPECT_EQ(FrameValid.load(), 1) << "cleared before the lock was granted";
    DisplayLock.store(2);
    EXPECT_TRUE(Test_WaitFor([] { return DisplayLock.load() == 0; }, TestWaitMs)) << "the lock was not given back";
    EXPECT_EQ(FrameValid.load(), 0) << "the lock was given back with the frame still valid";
    // The program thread writes the page variables, so they are read after the join.
    program.join();
    ASSERT_NE(VisiblePage.page, nullptr);
    EXPECT_EQ(VisiblePage.page->modeNumber, 12);
}

TEST_F(ScreenTest, TextModeAgainRefillsTextMemory)
{
    SelectMode(0);
    SelectMode(12);
    // Written while mode 12 is showing. Leaving text mode keeps the memory, so without this mark
    // the blank check could pass on old contents.
    TextMemory[10] = 'A';
    SelectMode(0);
    EXPECT_TRUE(TextMemoryIsBlank());
    ASSERT_EQ(PageList.pageCount, 8);
    const ImagePage& page = *VisiblePage.page;
    EXPECT_EQ(page.width, 80);  // 80 by 30 before: the plain text screen
    EXPECT_EQ(page.height, 25);
    EXPECT_EQ(page.fontNumber, 16);
    EXPECT_EQ(VisiblePage.number, 2);  // the mode 12 page's number comes back first
}

TEST_F(ScreenTest, SelectingTheCurrentModeAgainChangesNothing)
{
    StartThreads();
    SelectMode(12);
    Gfx_PutPixel(5, 7, 9);
    // The mode change left the flag at 0. Setting it to 1 makes a needless clearing visible in the
    // snapshot.
    FrameValid.store(1);
    const int32_t grants = display.grants.load();
    const ScreenState before = ScreenState::Take();
    SelectMode(12);
    // Naming target and visible page 0 explicitly must also count as no change, since both are
    // current already.
    Gfx_Screen(12, 0, 0, 0, 0, ModeGiven | TargetGiven | VisibleGiven);
    EXPECT_EQ(Host_PendingError.load(), 0);
    ExpectScreen(ScreenState::Take(), before);
    EXPECT_EQ(display.grants.load(), grants);
    EXPECT_EQ(ImageTable[2].pixels[5 + 7 * 640], 9);
}

TEST_F(ScreenTest, ProgramImageAsTheScreenThenModeTwelveAfterEightyBySixtyText)
{
    SelectMode(0);
    const uint32_t n = Image_CreateOwned(80, 60, 0);
    ASSERT_NE(n, 0u);
    // A negative mode selects a program image: -n makes image n the screen.
    SelectMode(-static_cast<int32_t>(n));
    EXPECT_EQ(Host_PendingError.load(), 0);
    EXPECT_EQ(PageList.pageCount, 1);
    EXPECT_EQ(PageList.entries[0], static_cast<int32_t>(n));
    ExpectCurrentPages(static_cast<int32_t>(n));
    EXPECT_TRUE(ImageTable[n].flags & ScreenPage);
    for (uint32_t text = 2; text <= 9; ++text)
        EXPECT_EQ(ImageTable[text].inUse, 0) << text;

    SelectMode(12);
    EXPECT_EQ(Host_PendingError.load(), 0);
    const ImagePage& page = *VisiblePage.page;
    EXPECT_EQ(page.modeNumber, 12);
    // The 60 text rows of the previous screen carry over: 480 / 60 leaves 8 lines a row, hence
    // font 8 and bottom row 59.
    EXPECT_EQ(page.fontNumber, 8);
    EXPECT_EQ(page.textBottomRow, 59);
    // The program's image stays the program's, stores and all.
    EXPECT_EQ(ImageTable[n].inUse, 1);
    EXPECT_FALSE(ImageTable[n].flags & ScreenPage);
    // The first cell still holds its space, so the image kept its contents when it stopped being
    // the screen.
    EXPECT_EQ(ImageTable[n].pixels[0], 32);
    EXPECT_NE(VisiblePage.number, static_cast<int32_t>(n));
}

struct BadMode {
    int32_t mode;
    int32_t error;
};

TEST_F(ScreenTest, BadModesRaiseTheirErrorAndLeaveTheScreenAsItWas)
{
    StartThreads();
    SelectMode(12);
    Gfx_PutPixel(1, 2, 3);
    FrameValid.store(1);
    // Three groups by expected error. Among the negative modes, -3 names a text page's image that
    // was released on entering mode 12, and INT_MIN has no positive counterpart in 32 bits, so it
    // cannot simply be negated to get an image number.
    const BadMode cases[] = {
        {3, 5}, {4, 5}, {5, 5}, {6, 5}, {14, 5}, {32, 5}, {256, 5}, {INT_MAX, 5},
        {-1, 258}, {-3, 258}, {-5000, 258}, {INT_MIN, 258},
        {1, 73}, {2, 73}, {7, 73}, {8, 73}, {9, 73}, {10, 73}, {11, 73}, {13, 73},
    };
    const ScreenState before = ScreenState::Take();
    const int32_t grants = display.grants.load();
    for (const BadMode& c : cases) {
        // A pending error blocks the next call, so each case has to start with none.
        Host_PendingError.store(0);
        SelectMode(c.mode);
        EXPECT_EQ(Host_PendingError.load(), c.error) << "mode " << c.mode;
        ExpectScreen(ScreenState::Take(), before);
    }
    // Rejected modes must be found out before the lock is requested; the display granted nothing
    // during the loop.
    EXPECT_EQ(display.grants.load(), grants);
    EXPECT_EQ(DisplayLock.load(), 0);
    EXPECT_EQ(ImageTable[2].pixels[1 + 2 * 640], 3);
}

TEST_F(ScreenTest, BadPageNumbersRaiseFiveAndLeaveTheCurrentPages)
{
    StartThreads();
    SelectMode(12);
    FrameValid.store(1);
    const ScreenState before = ScreenState::Take();
    Gfx_Screen(0, 0, -1, 0, 0, TargetGiven);
    EXPECT_EQ(Host_PendingError.load(), 5);
    ExpectScreen(ScreenState::Take(), before);
    Host_PendingError.store(0);
    Gfx_Screen(0, 0, 0, -2, 0, VisibleGiven);
    EXPECT_EQ(Host_PendingError.load(), 5);
    ExpectScreen(ScreenState::Take(), before);

    // Both numbers are checked before anything changes: a good target page
    // is not made when the visible page is bad, and the display is not
    // locked out for it.
    const int32_t grants = display.grants.load();
    for (int32_t badVisible : {-1, INT32_MAX}) {
        Host_PendingError.store(0);
        Gfx_Screen(0, 0, 1, badVisible, 0, TargetGiven | VisibleGiven);
        EXPECT_EQ(Host_PendingError.load(), 5) << badVisible;
        ExpectScreen(ScreenState::Take(), before);
    }
    EXPECT_EQ(display.grants.load(), grants);
    EXPECT_EQ(DisplayLock.load(), 0);
}

TEST_F(ScreenTest, PendingErrorBlocksTheCall)
{
    SelectMode(0);
    const ScreenState before = ScreenState::Take();
    Host_PendingError.store(6);
    SelectMode(12);
    ExpectScreen(ScreenState::Take(), before);
    // A blocked call does not even clear the start-up flag, unlike a call that runs and fails.
    EXPECT_EQ(StartupPageUntouched.load(), 1);
    EXPECT_EQ(Host_PendingError.load(), 6);
}

TEST_F(ScreenTest, StartupFlagClearsOnAnyOtherCallEvenAFailingOne)
{
    SelectMode(0);
    // Repeating mode 0 on the untouched start-up screen keeps the flag set; mode 3 below clears it
    // although it raises an error.
    SelectMode(0);
    EXPECT_EQ(StartupPageUntouched.load(), 1);
    SelectMode(3);
    EXPECT_EQ(Host_PendingError.load(), 5);
    EXPECT_EQ(StartupPageUntouched.load(), 0);
}

TEST_F(ScreenTest, PageSwitchesShareThePaletteAndHandOverTheGraphicsState)
{
    StartThreads();
    SelectMode(12);
    ImagePage* first = &ImageTable[2];
    // Differs from the 320 a new page starts with, so the value found on the second page must have
    // been handed over.
    first->graphics.lastPointX = 100.0f;
    first->graphics.mapping = MapView;
    const int32_t grants = display.grants.load();
    FrameValid.store(1);

    Gfx_Screen(0, 0, 1, 0, 0, TargetGiven);  // the visible page follows the target
    EXPECT_EQ(Host_PendingError.load(), 0);
    ASSERT_EQ(PageList.pageCount, 2);
    const int32_t second = PageList.entries[1];
    ASSERT_NE(second, 0);
    ExpectCurrentPages(second);
    // Fetched again so that the checks do not rest on a pointer taken before another image was
    // made.
    first = &ImageTable[2];
    const ImagePage& page = ImageTable[second];
    EXPECT_EQ(page.palette, first->palette);
    // Without OwnsPalette: the palette belongs to page 0 and is borrowed here, so it must be
    // released once, with page 0.
    EXPECT_EQ(page.flags, OwnsPixels | ScreenPage);
    EXPECT_EQ(page.graphics.lastPointX, 100.0f);
    EXPECT_EQ(page.graphics.mapping, MapView);
    EXPECT_EQ(page.foreColour, 15u);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_GT(display.grants.load(), grants);
    EXPECT_EQ(DisplayLock.load(), 0);

    // Target page 0 again, page 1 stays visible; page 0's colours are reset.
    first->foreColour = 3;
    // Set on the page that is the target now; switching back must carry it to page 0, where it is
    // checked below.
    ImageTable[second].graphics.lastPointY = 44.0f;
    Gfx_Screen(0, 0, 0, 1, 0, TargetGiven | VisibleGiven);
    EXPECT_EQ(TargetPage.number, 2);
    EXPECT_EQ(SourcePage.number, 2);
    EXPECT_EQ(VisiblePage.number, second);
    EXPECT_EQ(first->foreColour, 15u);
    EXPECT_EQ(first->graphics.lastPointY, 44.0f);

    // A page of the screen other than page 0 cannot become the screen.
    SelectMode(-second);
    EXPECT_EQ(Host_PendingError.load(), 5);
    Host_PendingError.store(0);

    // Both pages go; page 0's number is handed out first again.
    SelectMode(0);
    ASSERT_EQ(PageList.pageCount, 8);
    EXPECT_EQ(PageList.entries[0], 2);
    EXPECT_EQ(PageList.entries[1], second);
    EXPECT_EQ(DisplayLock.load(), 0);
}

TEST_F(ScreenTest, NoLockWithoutRunningThreadsOrWithoutAutomaticDisplay)
{
    SelectMode(0);
    HostThreadsStarted.store(1);
    AutoDisplay.store(0);
    // No display runs in this test, so the value 2 stays unless the call itself touches the lock.
    DisplayLock.store(2);
    SelectMode(12);
    EXPECT_EQ(Host_PendingError.load(), 0);
    EXPECT_EQ(VisiblePage.page->modeNumber, 12);
    EXPECT_EQ(DisplayLock.load(), 2);
}

TEST_F(ScreenTest, HandshakeWaitsForTheGrantAndFreesTheLock)
{
    SelectMode(0);
    HostThreadsStarted.store(1);
    // The display has not granted yet: the call must wait for it.
    std::atomic<bool> done{false};
    std::thread program([&done] {
        SelectMode(12);
        done.store(true);
    });
    while (DisplayLock.load() != 1)
        std::this_thread::yield();
    ASSERT_TRUE(FakePlat_WaitForSleeps(0, 100)) << "not waiting for the lock";
    // The program thread is known to be waiting at this point, so a call that went on without the
    // grant would show up here.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(DisplayLock.load(), 1);
    DisplayLock.store(2);
    program.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(DisplayLock.load(), 0);
    EXPECT_EQ(VisiblePage.page->modeNumber, 12);
}

TEST_F(ScreenTest, ModeThatCannotBeBuiltLeavesAnEmptyScreen)
{
    if (!HeapSqueezeWorks)
        GTEST_SKIP() << HeapSqueezeMissing;
    StartThreads();
    {
        // The braces end the squeeze before the checks and the later mode selection, which need
        // memory again.
        HeapSqueeze squeeze;
        SelectMode(12);
    }
    EXPECT_EQ(Host_PendingError.load(), 7);
    // The text pages are gone by the time the new page fails, so there is no old screen to return
    // to. One page position remains, with image number 0.
    EXPECT_EQ(PageList.pageCount, 1);
    EXPECT_EQ(PageList.entries[0], 0);
    ExpectCurrentPages(0);
    for (uint32_t n = 2; n <= 9; ++n)
        EXPECT_EQ(ImageTable[n].inUse, 0) << n;
    // The lock must be given back on the failing path too, or the display would stay shut out.
    EXPECT_EQ(DisplayLock.load(), 0);

    // Nothing to draw on; a later selection builds the screen.
    Host_PendingError.store(0);
    Gfx_PlotPoint(1.0f, 1.0f, 2, PlotColourGiven);
    EXPECT_EQ(Host_PendingError.load(), 5);
    Host_PendingError.store(0);
    SelectMode(12);
    EXPECT_EQ(Host_PendingError.load(), 0);
    ExpectCurrentPages(2);
}

TEST_F(ScreenTest, PageThatCannotBeMadeLeavesTheCurrentPages)
{
    if (!HeapSqueezeWorks)
        GTEST_SKIP() << HeapSqueezeMissing;
    StartThreads();
    SelectMode(12);
    {
        HeapSqueeze squeeze;
        Gfx_Screen(0, 0, 1, 0, 0, TargetGiven);
    }
    EXPECT_EQ(Host_PendingError.load(), 7);
    // Position 1 has no image. Unlike a failed mode change, a failed page switch releases nothing,
    // so page 0 stays current.
    EXPECT_EQ(PageList.entries[1], 0);
    ExpectCurrentPages(2);
    EXPECT_EQ(DisplayLock.load(), 0);
}

}  // namespace
