// The error dialog of the running program in a real window: what it says,
// what each answer does, answering it by key and by mouse while the window
// was in full screen, the critical box, and the boxes closed by a request
// to end or by another client while they wait. The errors come from scatter_probe (SIGUSR1: run-time error 5,
// SIGUSR2: critical error 504), which is the real program otherwise.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "process_memory.h"
#include "platform/messagebox_layout.h"

namespace {

constexpr const char* ErrorCaption = "Unhandled Error #5";

// The statement numbers a report can name.
constexpr int StatementNumbers[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24};

class ErrorDialog : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        ASSERT_TRUE(Launch(SCATTER_PROBE_BINARY)) << "no 640 by 480 window";
    }

    // Raises the signal and waits for the box titled `caption`.
    unsigned long RaiseAndWait(int signal, const char* caption)
    {
        EXPECT_EQ(kill(demo.pid, signal), 0);
        unsigned long box = XWin_Find(server, caption, DemoStateWaitMs);
        EXPECT_NE(box, 0ul) << "no box titled " << caption;
        return box;
    }

    // Whether the box shows every one of `texts` within the state wait (it
    // is drawn once it is mapped); the last screenshot goes to `shot`.
    bool ShowsAll(unsigned long box, const std::vector<std::string>& texts, XShot* shot)
    {
        return Test_WaitFor(
            [&] {
                *shot = XShot();
                if (!XWin_Grab(server, box, shot))
                    return false;
                for (const std::string& text : texts) {
                    if (!Shows(*shot, text))
                        return false;
                }
                return true;
            },
            DemoStateWaitMs, 100);
    }

    static bool Shows(const XShot& shot, const std::string& text)
    {
        int x, y;
        return XShot_FindText(shot, text, &x, &y);
    }

    // Clicks button `index` of a box laid out for `text` and `caption`.
    void Click(unsigned long box, const char* text, const char* caption, PlatBoxButtons buttons, int index)
    {
        BoxLayout layout;
        Box_Layout(text, caption, buttons, &layout);
        int x, y, width, height;
        ASSERT_TRUE(XWin_Geometry(server, box, &x, &y, &width, &height));
        ASSERT_EQ(width, layout.width);
        const BoxRect& button = layout.buttons[index];
        Xvfb_Run(server, "xdotool mousemove " + std::to_string(x + button.x + button.width / 2) + " " +
                             std::to_string(y + button.y + button.height / 2) + " click 1");
    }

};

TEST_F(ErrorDialog, ShowsLineMessageAndQuestionHoldsTheDrawingAndYesGoesOn)
{
    unsigned long box = RaiseAndWait(SIGUSR1, ErrorCaption);
    ASSERT_NE(box, 0ul);
    XShot shot;
    EXPECT_TRUE(ShowsAll(box, {ErrorCaption, "Illegal function call", "Continue?"}, &shot))
        << "the box does not show the caption, the message and the question";
    // "Line:1" is also the start of "Line:17": of the numbers found, the
    // one meant is the one that no other found number extends.
    std::vector<std::string> found;
    for (int number : StatementNumbers) {
        if (Shows(shot, "Line:" + std::to_string(number)))
            found.push_back(std::to_string(number));
    }
    int lines = 0;
    for (const std::string& number : found) {
        bool extended = false;
        for (const std::string& other : found)
            extended = extended || (other != number && other.starts_with(number));
        lines += extended ? 0 : 1;
    }
    EXPECT_EQ(lines, 1) << "not exactly one statement number after Line:";

    // The program thread waits in the dialog; the window stays live. Once
    // the frames on their way are presented, the picture holds through
    // half a second's frames, in which a drawing program would show its
    // points.
    XShot held;
    EXPECT_TRUE(WaitForStillPicture(&held)) << "drawing went on while the dialog waited";
    ASSERT_TRUE(WaitForFramesBegun(16));
    EXPECT_EQ(held.pixels, Grab(demo.window).pixels) << "drawing went on while the dialog waited";
    EXPECT_TRUE(Running());

    ASSERT_EQ(Key("y", box), 0);
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after Yes";
    EXPECT_TRUE(Running());
    // A later error is reported again.
    EXPECT_NE(RaiseAndWait(SIGUSR1, ErrorCaption), 0ul);
}

TEST_F(ErrorDialog, NoEndsWithStatusZero)
{
    unsigned long box = RaiseAndWait(SIGUSR1, ErrorCaption);
    ASSERT_NE(box, 0ul);
    ASSERT_EQ(Key("n", box), 0);
    EXPECT_EQ(ExitStatus(), 0);
}

// The two boxes of the program thread and what closing each gives: the
// dialog's No ends with 0, the critical box's OK with 102.
struct BoxKind {
    const char* name;
    int signal;
    const char* caption;
    const char* answerKey;
    int status;
};
constexpr BoxKind ErrorBox{"ErrorDialog", SIGUSR1, ErrorCaption, "n", 0};
constexpr BoxKind CriticalBox{"CriticalBox", SIGUSR2, "Critical Error #4", "Return", 102};

// How long a request to end may take with a box open before it counts as
// a hang: the box sees it within 50 ms, a sanitizer build only has to end.
static int EndingWaitMs()
{
    return Demo_Sanitized() ? DemoExitWaitMs : 2000;
}

// A request to end while a box waits: nobody may be there to answer it (a
// box hidden by another client, a screen the user has left), so the
// request closes it, and the process ends with the status the box's close
// gives.
struct EndingCase {
    const char* name;
    BoxKind box;
    int signal;          // 0: the window manager's close of the program's window
    bool serverStopped;  // the X server stopped (SIGSTOP) before the request
};

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndWithABoxOpen : public ErrorDialog, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndWithABoxOpen, ClosesTheBoxAndEndsWithItsStatus)
{
    unsigned long box = RaiseAndWait(GetParam().box.signal, GetParam().box.caption);
    ASSERT_NE(box, 0ul);
    XvfbHeld held;
    if (GetParam().serverStopped) {
        ASSERT_TRUE(Xvfb_Hold(server, &held));
    }
    if (GetParam().signal == 0) {
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
    } else {
        ASSERT_EQ(kill(demo.pid, GetParam().signal), 0);
    }
    EXPECT_EQ(ExitStatus(EndingWaitMs()), GetParam().box.status);
}

INSTANTIATE_TEST_SUITE_P(Requests, EndWithABoxOpen,
                         ::testing::Values(EndingCase{"CloseOverDialog", ErrorBox, 0, false},
                                           EndingCase{"SigtermOverDialog", ErrorBox, SIGTERM, false},
                                           EndingCase{"SigintOverDialog", ErrorBox, SIGINT, false},
                                           EndingCase{"SighupOverDialog", ErrorBox, SIGHUP, false},
                                           EndingCase{"CloseOverCriticalBox", CriticalBox, 0, false},
                                           EndingCase{"SigtermOverCriticalBox", CriticalBox, SIGTERM, false},
                                           EndingCase{"SigtermOverDialogServerStopped", ErrorBox, SIGTERM, true},
                                           EndingCase{"SigtermOverCriticalBoxServerStopped", CriticalBox, SIGTERM,
                                                      true}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// Another client hides or ends the box. Hidden (unmapped, withdrawn), it
// shows itself again and still takes its answer; destroyed, or its
// connection killed while the server stays, it counts as closed. Either
// way the process never waits for an answer nobody can give.
struct InterferenceCase {
    const char* name;
    BoxKind box;
    XWinInterference what;
    bool comesBack;
};

void PrintTo(const InterferenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class BoxInterference : public ErrorDialog, public ::testing::WithParamInterface<InterferenceCase> {};

TEST_P(BoxInterference, NeverLeavesTheProgramWaiting)
{
    const BoxKind& kind = GetParam().box;
    unsigned long box = RaiseAndWait(kind.signal, kind.caption);
    ASSERT_NE(box, 0ul);
    ASSERT_TRUE(XWin_Interfere(server, box, GetParam().what));
    if (GetParam().comesBack) {
        ASSERT_EQ(XWin_Find(server, kind.caption, DemoStateWaitMs), box) << "the box did not show itself again";
        ASSERT_EQ(Key(kind.answerKey, box), 0);
    }
    EXPECT_EQ(ExitStatus(), kind.status);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, BoxInterference,
    ::testing::Values(InterferenceCase{"DialogUnmapped", ErrorBox, XWinInterference::Unmap, true},
                      InterferenceCase{"DialogWithdrawn", ErrorBox, XWinInterference::Withdraw, true},
                      InterferenceCase{"DialogDestroyed", ErrorBox, XWinInterference::Destroy, false},
                      InterferenceCase{"DialogConnectionKilled", ErrorBox, XWinInterference::KillClient, false},
                      InterferenceCase{"CriticalBoxUnmapped", CriticalBox, XWinInterference::Unmap, true},
                      InterferenceCase{"CriticalBoxWithdrawn", CriticalBox, XWinInterference::Withdraw, true},
                      InterferenceCase{"CriticalBoxDestroyed", CriticalBox, XWinInterference::Destroy, false},
                      InterferenceCase{"CriticalBoxConnectionKilled", CriticalBox, XWinInterference::KillClient,
                                       false}),
    [](const ::testing::TestParamInfo<InterferenceCase>& info) { return std::string(info.param.name); });

// Under a layout of another script alone (Russian), the keys that carry the
// Latin Y and N on the keyboard's legends answer Yes and No; Return works
// under any layout. The box once read only a key's first symbol, which
// such a layout makes a Cyrillic letter.
class OtherScriptLayout : public ErrorDialog, public ::testing::WithParamInterface<bool> {};

TEST_P(OtherScriptLayout, TheKeysOfTheLatinYAndNAnswer)
{
    ASSERT_EQ(Xvfb_Run(server, "setxkbmap ru"), 0);
    unsigned long box = RaiseAndWait(SIGUSR1, ErrorCaption);
    ASSERT_NE(box, 0ul);
    // Н and Т lie on the keys of Y and N.
    ASSERT_EQ(Key(GetParam() ? "Cyrillic_en" : "Cyrillic_te", box), 0);
    if (!GetParam()) {
        EXPECT_EQ(ExitStatus(), 0);
        return;
    }
    EXPECT_TRUE(Test_WaitFor([&] { return XWin_Find(server, ErrorCaption, 0) == 0; }, DemoStateWaitMs, 20))
        << "Yes did not close the box";
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after Yes";
    EXPECT_TRUE(Running());
}

INSTANTIATE_TEST_SUITE_P(Russian, OtherScriptLayout, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Yes" : "No");
                         });

// In full screen the dialog is answered over the window: the main thread
// leaves full screen while the box is open and takes it up again after Yes.
struct FullScreenAnswer {
    const char* name;
    bool byMouse;
    bool yes;
};

class DialogInFullScreen : public ErrorDialog, public ::testing::WithParamInterface<FullScreenAnswer> {};

TEST_P(DialogInFullScreen, LeavesFullScreenForTheBoxThenYesTakesItUpAgainAndNoEnds)
{
    // The program's own full-screen state and its count of video modes
    // say when it has entered and left full screen. The window's size says
    // so too with the classic library; with the compatibility library the
    // window keeps its size in full screen on this server, which has no
    // window manager (sdl_library.h), and SDL2 holds the pointer while its
    // window is in full screen, so a click is only answered once the
    // program has left it.
    ProcessMemory memory;
    struct Closer {
        ProcessMemory* memory;
        ~Closer() { ProcessMemory_Close(memory); }
    } closer{&memory};
    ASSERT_TRUE(ProcessMemory_Open(&memory, demo.pid, SCATTER_PROBE_BINARY));
    ASSERT_TRUE(ProcessMemory_Has(memory, "FullScreenMode"));
    ASSERT_TRUE(ProcessMemory_Has(memory, "VideoModesOpened"));
    const auto opened = [&] { return ProcessMemory_Value<uint32_t>(memory, "VideoModesOpened"); };
    // Whether the program is (or is not) in full screen, in a mode opened
    // after `before` modes.
    const auto reached = [&](bool full, uint32_t before) {
        return Test_WaitFor(
            [&] { return (ProcessMemory_Value<int32_t>(memory, "FullScreenMode") != 0) == full && opened() > before; },
            DemoStateWaitMs, 20);
    };
    int fullWidth = 0;
    int fullHeight = 0;
    SdlLibrary_FullScreenWindowSize(1024, 768, &fullWidth, &fullHeight);

    uint32_t before = opened();
    ASSERT_EQ(Key("alt+Return"), 0);
    ASSERT_TRUE(reached(true, before)) << "no full screen";
    ASSERT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs)) << "no full screen";
    ASSERT_TRUE(WaitForSize(fullWidth, fullHeight)) << SdlLibrary_Running().name;

    before = opened();
    unsigned long box = RaiseAndWait(SIGUSR1, ErrorCaption);
    ASSERT_NE(box, 0ul);
    EXPECT_TRUE(reached(false, before)) << "still in full screen under the box";
    EXPECT_TRUE(WaitForSize(640, 480)) << "still in full screen under the box";

    before = opened();
    if (GetParam().byMouse && SdlLibrary_Running().compatibility) {
        // SDL2 raises the program's window above the box as it leaves full
        // screen, and on this server no window manager puts the box back
        // on top (on a desktop the window manager keeps a dialog above its
        // window): the box is raised as a window manager would, so that
        // the click reaches it.
        Xvfb_Run(server, "xdotool windowraise " + std::to_string(box));
    }
    if (GetParam().byMouse) {
        // The box's own text, as the report builds it, gives its layout; the
        // line number changes only the text's width, not the buttons' row,
        // and the box is at least as wide as the widest line.
        Click(box, "Line:17\nIllegal function call\nContinue?", ErrorCaption, PlatBox_YesNo, GetParam().yes ? 0 : 1);
    } else {
        ASSERT_EQ(Key(GetParam().yes ? "y" : "n", box), 0);
    }

    if (!GetParam().yes) {
        EXPECT_EQ(ExitStatus(), 0);
        return;
    }
    EXPECT_TRUE(reached(true, before)) << "full screen not taken up again";
    EXPECT_TRUE(WaitForSize(fullWidth, fullHeight)) << "full screen not taken up again";
    EXPECT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs));
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs, true)) << "not drawing after Yes";
    EXPECT_TRUE(Running());
}

INSTANTIATE_TEST_SUITE_P(Answers, DialogInFullScreen,
                         ::testing::Values(FullScreenAnswer{"KeyYes", false, true},
                                           FullScreenAnswer{"MouseYes", true, true},
                                           FullScreenAnswer{"KeyNo", false, false},
                                           FullScreenAnswer{"MouseNo", true, false}),
                         [](const ::testing::TestParamInfo<FullScreenAnswer>& info) {
                             return std::string(info.param.name);
                         });

// A critical error from another thread while the pattern draws: the box
// says "Out of memory" under "Critical Error #4", drawing and presenting go
// on beneath it, and OK ends the process with status 102, never 0: a parent
// must not take a critical error for success.
TEST_F(ErrorDialog, CriticalBoxKeepsTheWindowLiveAndOkEndsWithStatus102)
{
    unsigned long box = RaiseAndWait(SIGUSR2, "Critical Error #4");
    ASSERT_NE(box, 0ul);
    XShot shot;
    EXPECT_TRUE(ShowsAll(box, {"Out of memory", "Critical Error #4"}, &shot)) << "the box does not show its text";
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "the window is not presented while the box waits";
    EXPECT_TRUE(Running());
    Click(box, "Out of memory", "Critical Error #4", PlatBox_OkOnly, 0);
    EXPECT_EQ(ExitStatus(), 102);
}

}  // namespace
