// The window and its video mode: the start-up set-up, the icon and pointer,
// the search of full-screen sizes, the full-screen cycle and reopening the
// video mode, on the video layer's dummy driver.
#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"

// The refused-mode tests need a size that the video layer will not open.
// A size too large for memory is no such thing: the classic library's
// dummy driver refused 65535 by 65535 at once (its size arithmetic
// overflows and the allocation fails), but the compatibility library over
// SDL2 allocates it (24 GB resident). So the program's calls of
// SDL_SetVideoMode come here first (the link's --wrap, tests/CMakeLists.txt),
// and a size the test names, or any size above 4096 by 4096, is refused
// without reaching the library: a refusal that costs nothing with either
// library, and no test of this file can open a surface above 64 MiB.
// The same seam records the full-screen request word as each mode is
// being opened: what a requester on another thread sees at that moment.
extern "C" SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
static ScreenSize RefusedSize{0, 0};
static uint32_t RefusedCount = 0;
static int32_t RequestWhileOpening = -2;
extern "C" SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    RequestWhileOpening = FullScreenRequest.load();
    const bool named = width == RefusedSize.width && height == RefusedSize.height;
    if (named || width > 4096 || height > 4096) {
        ++RefusedCount;
        SDL_SetError("the test refuses %d by %d", width, height);
        return nullptr;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}

class VideoTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        RefusedSize = {0, 0};
        RefusedCount = 0;
    }
};

TEST_F(VideoTest, SetupPreparesCaptionKeyboardAndPointer)
{
    Video_Setup();

    char* title = nullptr;
    char* iconTitle = nullptr;
    SDL_WM_GetCaption(&title, &iconTitle);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Untitled");
    EXPECT_EQ(iconTitle, nullptr);

    int delayMs = 0;
    int intervalMs = 0;
    SDL_GetKeyRepeat(&delayMs, &intervalMs);
    EXPECT_EQ(delayMs, 500);
    EXPECT_EQ(intervalMs, 30);
    EXPECT_TRUE(KeyRepeatOn);
    EXPECT_EQ(SDL_EnableUNICODE(-1), 1);

    // The dummy driver accepts any size (-1): no full-screen list.
    EXPECT_EQ(FullScreenModes.count, 0);
    ASSERT_NE(ArrowCursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), ArrowCursor);
    EXPECT_EQ(MouseQueue.head, 0u);
    EXPECT_EQ(MouseQueue.tail, 0u);

    Video_ReleaseCursor();
    EXPECT_EQ(ArrowCursor, nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SDL_ShowCursor(SDL_ENABLE);
}

TEST_F(VideoTest, BuiltInIconIsA32By32EightBitBitmap)
{
    SDL_Surface* icon = SDL_LoadBMP_RW(SDL_RWFromConstMem(IconBitmap, IconBitmapSize), 1);
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 32);
    EXPECT_EQ(icon->h, 32);
    EXPECT_EQ(icon->format->BitsPerPixel, 8);
    ASSERT_NE(icon->format->palette, nullptr);
    // Some of the picture is lit: not all pixels are black index 0.
    const uint8_t* pixels = static_cast<const uint8_t*>(icon->pixels);
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            lit += pixels[y * icon->pitch + x] != 0;
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, 1024);
    SDL_FreeSurface(icon);
}

TEST_F(VideoTest, PointerPictureBecomesDataAndMaskBitsMostSignificantFirst)
{
    uint8_t data[128];
    uint8_t mask[128];
    int hotX = -1;
    int hotY = -1;
    Video_PointerBits(ArrowPicture, data, mask, &hotX, &hotY);
    EXPECT_EQ(hotX, 0);
    EXPECT_EQ(hotY, 0);
    struct Row {
        int row;
        uint8_t data[4];
        uint8_t mask[4];
    };
    const Row rows[] = {
        {0, {0x80, 0, 0, 0}, {0x80, 0, 0, 0}},        // "X"
        {2, {0xA0, 0, 0, 0}, {0xE0, 0, 0, 0}},        // "X.X"
        {11, {0x81, 0xF0, 0, 0}, {0xFF, 0xF0, 0, 0}}, // "X......XXXXX"
        {14, {0xA4, 0x80, 0, 0}, {0xE7, 0x80, 0, 0}}, // "X.X  X..X"
        {20, {0x00, 0xC0, 0, 0}, {0x00, 0xC0, 0, 0}}, // "        XX"
        {21, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {31, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(data[r.row * 4 + i], r.data[i]) << "row " << r.row << " byte " << i;
            EXPECT_EQ(mask[r.row * 4 + i], r.mask[i]) << "row " << r.row << " byte " << i;
        }
    }

    // The hot spot is read from the line after the rows.
    std::vector<const char*> moved(ArrowPicture, ArrowPicture + 37);
    moved[36] = "5,7";
    Video_PointerBits(moved.data(), data, mask, &hotX, &hotY);
    EXPECT_EQ(hotX, 5);
    EXPECT_EQ(hotY, 7);
}

TEST_F(VideoTest, CandidateSearch)
{
    struct Case {
        const char* name;
        std::vector<ScreenSize> list;
        int32_t pageWidth, pageHeight;
        int32_t closest, closest43;
    };
    const Case cases[] = {
        {"exact fit is closest and 4:3", {{1024, 768}, {800, 600}, {640, 480}}, 640, 480, 2, 2},
        {"small page searched doubled", {{640, 480}, {640, 400}}, 320, 200, 1, 0},
        {"equal excess: the later entry", {{800, 600}, {700, 700}, {720, 680}}, 640, 480, 2, 0},
        {"equal 4:3 excess: the later entry", {{800, 600}, {640, 480}, {640, 480}}, 640, 480, 2, 2},
        {"narrower than 640 never", {{320, 240}, {512, 384}, {600, 800}}, 100, 100, -1, -1},
        {"too small for the page", {{640, 480}}, 640, 481, -1, -1},
        {"4:3 by whole quarters and thirds", {{643, 482}}, 640, 480, 0, 0},
        {"not 4:3", {{1280, 1024}, {1920, 1080}}, 640, 480, 0, -1},
        {"empty list", {}, 640, 480, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullScreenModes.count = 0;
        for (const ScreenSize& size : c.list)
            FullScreenModes.sizes[FullScreenModes.count++] = size;
        const ModeCandidates found = Video_FindCandidates(c.pageWidth, c.pageHeight);
        EXPECT_EQ(found.closest, c.closest);
        EXPECT_EQ(found.closest43, c.closest43);
    }
}

TEST_F(VideoTest, Mode12InAWindowOpensOne640By480ModeOnce)
{
    SelectMode(12);
    Display_Update();
    EXPECT_EQ(VideoModesOpened, 1u);
    ASSERT_NE(WindowSurface, nullptr);
    EXPECT_EQ(WindowSurface->w, 640);
    EXPECT_EQ(WindowSurface->h, 480);
    EXPECT_FALSE(IsFullScreenSurface());
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(WindowHeight, 480);
    EXPECT_EQ(ContentOffsetX, 0);
    EXPECT_EQ(ContentOffsetY, 0);
    EXPECT_EQ(ContentScaleX, 1);
    EXPECT_EQ(ContentScaleY, 1);
    EXPECT_FALSE(ConvertNeeded);
    EXPECT_EQ(MotionSuppress.load(), 4);

    for (int i = 0; i < 5; ++i)
        Display_Update();
    EXPECT_EQ(VideoModesOpened, 1u);
}

TEST_F(VideoTest, StartupTextScreenOpens640By400)
{
    SelectMode(0);
    Display_Update();
    ASSERT_NE(WindowSurface, nullptr);
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(WindowHeight, 400);
    // Then mode 12: a second mode, 640 by 480.
    SelectMode(12);
    Display_Update();
    EXPECT_EQ(VideoModesOpened, 2u);
    EXPECT_EQ(WindowHeight, 480);
}

TEST_F(VideoTest, AltEnterCyclesFullScreenAndBackWhenThe43EntryIsTheSame)
{
    SetFullScreenModes({{1024, 768}, {800, 600}, {640, 480}});
    SelectMode(12);
    Display_Update();
    ASSERT_FALSE(IsFullScreenSurface());

    FullScreenToggles.store(1);
    FrameValid.store(1);
    Video_SyncMode();
    EXPECT_EQ(FullScreenToggles.load(), 0);
    EXPECT_EQ(FullScreenMode.load(), 1);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_TRUE(IsFullScreenSurface());
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(WindowHeight, 480);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    // The closest 4:3 entry is the closest entry: straight back to a window.
    FullScreenToggles.store(1);
    FrameValid.store(1);
    Video_SyncMode();
    EXPECT_EQ(FullScreenMode.load(), 0);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_FALSE(IsFullScreenSurface());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(VideoModesOpened, 3u);
    EXPECT_EQ(FullScreenRequest.load(), -1);
}

TEST_F(VideoTest, SmallPageIsDoubledThenCentredIn43ThenWindowed)
{
    SetFullScreenModes({{640, 480}, {640, 400}});
    ImagePage* page = ShowOwnPage(320, 200);
    page->pixels[0] = 15;  // top-left pixel white
    Display_Update();
    EXPECT_EQ(WindowWidth, 320);
    EXPECT_EQ(WindowHeight, 200);

    struct Step {
        int32_t mode, width, height, offsetY, scale;
    };
    const Step steps[] = {
        {1, 640, 400, 0, 2},
        {2, 640, 480, 40, 2},
        {0, 320, 200, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        FullScreenToggles.fetch_add(1);
        Display_Update();
        EXPECT_EQ(FullScreenMode.load(), step.mode);
        ASSERT_EQ(WindowWidth, step.width);
        ASSERT_EQ(WindowHeight, step.height);
        EXPECT_EQ(ContentOffsetX, 0);
        EXPECT_EQ(ContentOffsetY, step.offsetY);
        EXPECT_EQ(ContentScaleX, step.scale);
        EXPECT_EQ(ContentScaleY, step.scale);
        EXPECT_EQ(IsFullScreenSurface(), step.mode != 0);
        // The page's top-left pixel covers scale x scale window pixels at the
        // content offset; the border above it stays black.
        const uint32_t white = DefaultPalette[15];
        for (int32_t dy = 0; dy < step.scale; ++dy)
            for (int32_t dx = 0; dx < step.scale; ++dx)
                EXPECT_EQ(WindowPixel(dx, step.offsetY + dy), white);
        EXPECT_NE(WindowPixel(step.scale, step.offsetY), white);
        if (step.offsetY > 0) {
            EXPECT_EQ(WindowPixel(0, step.offsetY - 1), 0u);
        }
    }
}

TEST_F(VideoTest, RequestsAreActedOnAndAnswered)
{
    SetFullScreenModes({{800, 600}, {700, 480}});
    SelectMode(12);
    Display_Update();
    const uint32_t opened = VideoModesOpened;

    // Leaving full screen while windowed still reopens the mode.
    FullScreenRequest.store(0);
    FrameValid.store(1);
    Video_SyncMode();
    EXPECT_EQ(VideoModesOpened, opened + 1);
    EXPECT_EQ(FrameValid.load(), 0);
    EXPECT_EQ(FullScreenRequest.load(), -1);

    // A request is not a toggle press: pending presses wait.
    FullScreenToggles.store(1);
    FullScreenRequest.store(2);
    Video_SyncMode();
    EXPECT_EQ(FullScreenMode.load(), 2);
    EXPECT_EQ(FullScreenToggles.load(), 1);
    EXPECT_EQ(FullScreenRequest.load(), -1);
    EXPECT_EQ(WindowWidth, 800);
    EXPECT_EQ(WindowHeight, 600);
    EXPECT_EQ(ContentOffsetX, 80);
    EXPECT_EQ(ContentOffsetY, 60);

    // The pending press then moves on from 2: back to a window.
    Video_SyncMode();
    EXPECT_EQ(FullScreenMode.load(), 0);
    EXPECT_EQ(FullScreenToggles.load(), 0);
    EXPECT_EQ(WindowWidth, 640);
}

// The request word as the mode was being opened is recorded by
// __wrap_SDL_SetVideoMode (above). (An event filter run by the key-ups that
// the classic library sends at the start of a mode change saw it too, but
// the compatibility library sends them only in some states.)
TEST_F(VideoTest, RequestIsAnsweredOnlyOnceItsModeIsOpen)
{
    SetFullScreenModes({{800, 600}});
    SelectMode(12);
    Display_Update();
    for (int32_t request : {1, 0}) {
        SCOPED_TRACE(request);
        RequestWhileOpening = -2;
        FullScreenRequest.store(request);
        Video_SyncMode();
        EXPECT_EQ(RequestWhileOpening, request) << "answered before the mode was opened";
        EXPECT_EQ(FullScreenRequest.load(), -1);
        EXPECT_EQ(FullScreenMode.load(), request);
        EXPECT_EQ(IsFullScreenSurface(), request == 1);
    }
}

// A full-screen size the video layer lists but will not open: the window
// comes back at the page's size and the drawing goes on there, instead of
// a full-screen state with no surface retried on every frame.
TEST_F(VideoTest, FullScreenTheLayerRefusesGoesBackToTheWindow)
{
    // A size the layer lists and refuses (see __wrap_SDL_SetVideoMode).
    SetFullScreenModes({{1600, 1200}});
    RefusedSize = {1600, 1200};
    SelectMode(12);
    Display_Update();
    ASSERT_NE(WindowSurface, nullptr);
    const uint32_t presented = PresentCount;

    FullScreenToggles.store(1);
    VisiblePage.page->pixels[0] = 15;  // something new to present
    Display_Update();
    EXPECT_EQ(RefusedCount, 1u) << "the full-screen size was asked for once";
    EXPECT_EQ(FullScreenToggles.load(), 0);
    EXPECT_EQ(FullScreenMode.load(), 0);
    ASSERT_NE(WindowSurface, nullptr);
    EXPECT_FALSE(IsFullScreenSurface());
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(WindowHeight, 480);
    EXPECT_EQ(ContentOffsetX, 0);
    EXPECT_EQ(ContentScaleX, 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(PresentCount, presented + 1);
    EXPECT_EQ(WindowPixel(0, 0), DefaultPalette[15]);

    // The window stays: no mode is opened again on the next frames.
    const uint32_t opened = VideoModesOpened;
    VisiblePage.page->pixels[1] = 15;
    Display_Update();
    Display_Update();
    EXPECT_EQ(VideoModesOpened, opened);
    EXPECT_EQ(PresentCount, presented + 2);
}

TEST_F(VideoTest, WithoutCandidatesTheToggleDoesNothing)
{
    SetFullScreenModes({{320, 240}});
    SelectMode(12);
    Display_Update();
    const uint32_t opened = VideoModesOpened;
    FullScreenToggles.store(1);
    FullScreenRequest.store(1);
    Video_SyncMode();
    FullScreenRequest.store(-1);
    Video_SyncMode();
    EXPECT_EQ(FullScreenMode.load(), 0);
    EXPECT_EQ(FullScreenToggles.load(), 0);
    EXPECT_EQ(VideoModesOpened, opened);
    EXPECT_EQ(FullScreenRequest.load(), -1);
}

TEST_F(VideoTest, PageOutgrowingEveryListedSizeLeavesFullScreen)
{
    SetFullScreenModes({{640, 480}});
    ShowOwnPage(640, 480);
    FullScreenToggles.store(1);
    Display_Update();
    ASSERT_EQ(FullScreenMode.load(), 1);

    ShowOwnPage(800, 600);
    Display_Update();
    EXPECT_EQ(FullScreenMode.load(), 0);
    EXPECT_EQ(WindowWidth, 800);
    EXPECT_EQ(WindowHeight, 600);
    EXPECT_FALSE(IsFullScreenSurface());
}

TEST_F(VideoTest, FailedVideoModeLeavesNoSurfaceAndIsRetried)
{
    // A page of a size the layer refuses (see __wrap_SDL_SetVideoMode);
    // the page needs no pixel store of its own for that.
    const uint32_t refused = Image_Create(nullptr, 65535, 65535, 12);
    ASSERT_NE(refused, 0u);
    RefusedSize = {65535, 65535};
    VisiblePage = {static_cast<int32_t>(refused), &ImageTable[refused]};
    Display_Update();
    EXPECT_EQ(RefusedCount, 1u);
    EXPECT_EQ(WindowSurface, nullptr);
    EXPECT_EQ(RenderTarget, nullptr);
    EXPECT_EQ(WindowWidth, 0);
    EXPECT_EQ(WindowHeight, 0);
    EXPECT_EQ(PresentCount, 0u);

    // The next frame tries again, and a page that fits gets its window.
    ShowOwnPage(640, 480);
    Display_Update();
    ASSERT_NE(WindowSurface, nullptr);
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(PresentCount, 1u);
}

TEST_F(VideoTest, NewModeResetsTheMouseRingToThePointer)
{
    for (int i = 0; i < 3; ++i)
        Mouse_Append({int16_t(i), 0, 4u, 3, 3});
    SelectMode(12);
    Display_Update();
    // One record at (head + 1), holding the buttons of the old newest
    // record; nothing older is left unread.
    EXPECT_EQ(MouseQueue.head, 4u);
    EXPECT_EQ(MouseQueue.tail, 4u);
    EXPECT_EQ(MouseQueue.records[4].buttons, 4u);
    EXPECT_EQ(MouseQueue.records[4].relativeX, 0);
}

TEST_F(VideoTest, PixelFormat32HasTheFourMasks)
{
    Video_TakePixelFormat();
    EXPECT_EQ(PixelFormat32.BitsPerPixel, 32);
    EXPECT_EQ(PixelFormat32.Rmask, 0xFF0000u);
    EXPECT_EQ(PixelFormat32.Gmask, 0xFF00u);
    EXPECT_EQ(PixelFormat32.Bmask, 0xFFu);
    EXPECT_EQ(PixelFormat32.Amask, 0xFF000000u);

    ASSERT_TRUE(Video_CreateImeOverlay());
    EXPECT_EQ(ImeOverlay->w, 2048);
    EXPECT_EQ(ImeOverlay->h, 32);
    EXPECT_EQ(ImeOverlay->format->BitsPerPixel, 32);
}
