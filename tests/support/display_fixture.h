// Shared set-up of the display tests: the video layer on its dummy driver
// (no X server: surfaces live in memory), and the host's words and tables
// back where start-up leaves them before the window set-up.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/app.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "host_words.h"

class DisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Through the video layer's own environment call, which is the C
        // library's putenv where there is one (there is no setenv on
        // Windows); the string must outlive the process's use of it.
        static char driver[] = "SDL_VIDEODRIVER=dummy";
        SDL_putenv(driver);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void SetUp() override
    {
        HostWords_Reset();
        Host_PrepareTables();
        SDL_Event discard;
        while (SDL_PollEvent(&discard)) {
        }
        // SDL's own key state, which tests set beside the events they push.
        int symbolCount = 0;
        Uint8* held = SDL_GetKeyState(&symbolCount);
        memset(held, 0, static_cast<size_t>(symbolCount));
        SDL_SetModState(KMOD_NONE);
    }

    // Makes the listed sizes the full-screen list.
    static void SetFullScreenModes(std::initializer_list<ScreenSize> sizes)
    {
        FullScreenModes.count = 0;
        for (const ScreenSize& size : sizes)
            FullScreenModes.sizes[FullScreenModes.count++] = size;
    }

    // Selects mode 12 (or the text screen, mode 0) as at start-up.
    static void SelectMode(int32_t mode) { Gfx_Screen(mode, 0, 0, 0, 0, 1); }

    // Makes a page of its own the visible page (for sizes no screen mode
    // builds).
    static ImagePage* ShowOwnPage(int32_t width, int32_t height)
    {
        const uint32_t n = Image_CreateOwned(width, height, 12);
        VisiblePage = {static_cast<int32_t>(n), &ImageTable[n]};
        FrameValid.store(0);
        return VisiblePage.page;
    }

    static uint32_t WindowPixel(int32_t x, int32_t y)
    {
        return RenderTarget[static_cast<size_t>(y) * WindowWidth + x];
    }

    static bool IsFullScreenSurface()
    {
        return WindowSurface != nullptr && (WindowSurface->flags & SDL_FULLSCREEN) != 0;
    }
};
