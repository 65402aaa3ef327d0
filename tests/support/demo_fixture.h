// The fixture of the real-window tests: a private Xvfb of 1024 by 768 for
// each test and at most one program on it, both stopped by process id when
// the test ends, whatever it asserted. Derived fixtures launch the program
// in their SetUp (or the test does) and use the waits below, each a poll
// with a deadline (demo_process.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "demo_process.h"
#include "sdl_library.h"
#include "xvfb.h"
#include "xwindow.h"

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts `binary` and waits for its window to show the 640 by 480
    // picture (or only for the window). False, the process killed, when it
    // never did.
    bool Launch(const char* binary, const char* const* extraEnvironment = nullptr, bool waitForPicture = true);

    // Types an xdotool key sequence into `target` (the program's window when
    // 0). Returns xdotool's status.
    int Key(const std::string& keys, unsigned long target = 0);

    // A screenshot of `target` (the whole screen for 0); an empty one and a
    // test failure when it could not be taken.
    XShot Grab(unsigned long target);

    // Whether the program's window is `width` by `height` within `timeoutMs`.
    bool WaitForSize(int width, int height, int timeoutMs = DemoStateWaitMs);

    // Whether the program's window (or, with `wholeScreen`, the screen)
    // shows a changed picture within `timeoutMs`.
    bool PictureChangesWithin(int timeoutMs, bool wholeScreen = false);

    // Waits until the program's window shows the same picture in two
    // screenshots a while apart (the frames that were on their way have been
    // presented) and puts that picture in `shot`. False when it never held
    // still within DemoStateWaitMs.
    bool WaitForStillPicture(XShot* shot);

    // Polls the program's global `symbol`, `size` bytes (at most 8) read
    // from its memory as the low bytes of a word, until `ready` holds for
    // it. False, with a test failure, when it could not be read or never
    // held within DemoStateWaitMs.
    bool WaitForGlobal(const char* symbol, size_t size, const std::function<bool(uint64_t)>& ready);

    // Waits until the program's display has begun `frames` more frames
    // than when called (its FrameCounter, read from its memory): a page
    // change or a key that came before the call has then had its frame,
    // so a picture that stayed the same shows that nothing was drawn.
    // False, with a test failure, when the counter could not be read or did
    // not move on within DemoStateWaitMs.
    bool WaitForFramesBegun(uint32_t frames);

    // The program's exit status within `timeoutMs`, -1 when it did not exit
    // normally, -2 when it is still running.
    int ExitStatus(int timeoutMs = DemoExitWaitMs);

    bool Running() { return Demo_Running(&demo); }

    XvfbServer server;
    DemoProcess demo;
    // The executable Launch last started, whose symbols WaitForFramesBegun
    // reads.
    std::string launchedBinary;
};
