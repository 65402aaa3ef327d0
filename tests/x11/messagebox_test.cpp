// The X11 message box in a private X server: answers by key, mouse and
// window close, what it draws, and boxes from several threads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/messagebox_layout.h"
#include "demo_process.h"
#include "platform/platform.h"
#include "xvfb.h"
#include "xwindow.h"

namespace {

constexpr int WaitMs = 10000;

XvfbServer& Server = *new XvfbServer;

// A box shown on a thread of its own, as the program thread shows it.
struct ShownBox {
    std::string text;
    std::string caption;
    PlatBoxButtons buttons;
    std::atomic<int32_t> answer{-1};
    std::thread thread;
    unsigned long window = 0;
};

void Show(ShownBox& box, const std::string& text, const std::string& caption, PlatBoxButtons buttons)
{
    box.text = text;
    box.caption = caption;
    box.buttons = buttons;
    box.thread = std::thread([&box] {
        box.answer.store(Plat_MessageBox(box.text.c_str(), box.caption.c_str(), box.buttons));
    });
    box.window = XWin_Find(Server, caption, WaitMs);
}

// Waits for the box's answer. A box that does not answer in time is closed
// with WM_DELETE_WINDOW so that its thread ends; the result is then -1.
int32_t Finish(ShownBox& box)
{
    const auto answered = [&] { return box.answer.load() >= 0; };
    Test_WaitFor(answered, WaitMs, 10);
    int32_t answer = box.answer.load();
    while (!answered()) {
        unsigned long window = box.window != 0 ? box.window : XWin_Find(Server, box.caption, 1000);
        XWin_SendDelete(Server, window);
        Test_WaitFor(answered, 100, 10);
    }
    box.thread.join();
    return answer;
}

// Waits until the X server's keyboard focus is on `window`.
bool WaitForFocus(unsigned long window)
{
    const std::string id = std::to_string(window);
    return Test_WaitFor([&] { return Xvfb_Capture(Server, "xdotool getwindowfocus") == id; }, WaitMs, 20);
}

void ClickButton(const ShownBox& box, int32_t index)
{
    BoxLayout layout;
    Box_Layout(box.text.c_str(), box.caption.c_str(), box.buttons, &layout);
    int x, y, width, height;
    ASSERT_TRUE(XWin_Geometry(Server, box.window, &x, &y, &width, &height));
    ASSERT_EQ(width, layout.width);
    ASSERT_EQ(height, layout.height);
    const BoxRect& button = layout.buttons[index];
    int clickX = x + button.x + button.width / 2;
    int clickY = y + button.y + button.height / 2;
    Xvfb_Run(Server, "xdotool mousemove " + std::to_string(clickX) + " " + std::to_string(clickY) + " click 1");
}

struct MessageBoxTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        Plat_Init();
        if (Xvfb_Start(&Server))
            setenv("DISPLAY", Server.display.c_str(), 1);
    }
    static void TearDownTestSuite() { Xvfb_Stop(&Server); }
    void SetUp() override
    {
        ASSERT_GT(Server.pid, 0) << "Xvfb did not start";
        setenv("DISPLAY", Server.display.c_str(), 1);
        // Keep the pointer off the box: under the X server's default focus
        // (the window under the pointer) keys would reach it even if it never
        // took the focus itself.
        Xvfb_Run(Server, "xdotool mousemove 0 0");
    }
};

struct KeyCase {
    PlatBoxButtons buttons;
    const char* keys;
    PlatBoxAnswer expected;
};

TEST_F(MessageBoxTest, AnswersToKeys)
{
    const KeyCase cases[] = {
        {PlatBox_YesNo, "y", PlatBox_Yes},
        {PlatBox_YesNo, "shift+y", PlatBox_Yes},
        {PlatBox_YesNo, "n", PlatBox_No},
        {PlatBox_YesNo, "Escape", PlatBox_No},
        {PlatBox_YesNo, "Return", PlatBox_Yes},  // Yes has the focus at first
        {PlatBox_YesNo, "Tab Return", PlatBox_No},
        {PlatBox_YesNo, "Tab Tab Return", PlatBox_Yes},
        {PlatBox_YesNo, "shift+Tab Return", PlatBox_No},
        {PlatBox_YesNo, "Right space", PlatBox_No},
        {PlatBox_YesNo, "Right Left Return", PlatBox_Yes},
        {PlatBox_YesNo, "a x Return", PlatBox_Yes},  // other keys do nothing
        {PlatBox_OkOnly, "Return", PlatBox_Ok},
        {PlatBox_OkOnly, "space", PlatBox_Ok},
        {PlatBox_OkOnly, "Escape", PlatBox_Ok},
        {PlatBox_OkOnly, "n y Tab Return", PlatBox_Ok},  // Y and N are not OK's keys
    };
    int number = 0;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keys);
        ShownBox box;
        std::string caption = "Key case " + std::to_string(++number);
        Show(box, "Line:17\nIllegal function call\nContinue?", caption, c.buttons);
        ASSERT_NE(box.window, 0u) << "no box on the screen";
        // The box takes the focus itself; the pointer is elsewhere.
        EXPECT_TRUE(WaitForFocus(box.window));
        Xvfb_Run(Server, std::string("xdotool key --delay 20 ") + c.keys);
        EXPECT_EQ(Finish(box), c.expected);
    }
}

TEST_F(MessageBoxTest, AnswersToClicksOnItsButtons)
{
    struct ClickCase {
        PlatBoxButtons buttons;
        int32_t index;
        PlatBoxAnswer expected;
    };
    const ClickCase cases[] = {
        {PlatBox_YesNo, 0, PlatBox_Yes},
        {PlatBox_YesNo, 1, PlatBox_No},
        {PlatBox_OkOnly, 0, PlatBox_Ok},
    };
    int number = 0;
    for (const ClickCase& c : cases) {
        ShownBox box;
        Show(box, "Out of memory", "Click case " + std::to_string(++number), c.buttons);
        ASSERT_NE(box.window, 0u);
        // A click outside the buttons first, which answers nothing: the box
        // reads its events in order, so had that click answered, its
        // answer would come before the button's. Yes and No each answer
        // one of the two Yes/No cases, so no answer of the click's passes
        // for both.
        int x, y, width, height;
        ASSERT_TRUE(XWin_Geometry(Server, box.window, &x, &y, &width, &height));
        Xvfb_Run(Server, "xdotool mousemove " + std::to_string(x + 4) + " " + std::to_string(y + height / 2) + " click 1");
        ClickButton(box, c.index);
        EXPECT_EQ(Finish(box), c.expected) << "button " << c.index;
        Xvfb_Run(Server, "xdotool mousemove 0 0");
    }
}

TEST_F(MessageBoxTest, ClosingTheWindowAnswersNoOrOk)
{
    const std::pair<PlatBoxButtons, PlatBoxAnswer> cases[] = {
        {PlatBox_YesNo, PlatBox_No},
        {PlatBox_OkOnly, PlatBox_Ok},
    };
    for (const auto& [buttons, expected] : cases) {
        ShownBox box;
        Show(box, "Out of stack space", buttons == PlatBox_YesNo ? "Close Yes/No" : "Close OK", buttons);
        ASSERT_NE(box.window, 0u);
        EXPECT_TRUE(XWin_SendDelete(Server, box.window));
        EXPECT_EQ(Finish(box), expected);
    }
}

TEST_F(MessageBoxTest, WithoutADisplayWritesToStandardError)
{
    const char* displays[] = {nullptr, ":63999"};  // unset, and nobody there
    for (const char* display : displays) {
        SCOPED_TRACE(display != nullptr ? display : "DISPLAY unset");
        if (display == nullptr)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display, 1);
        testing::internal::CaptureStderr();
        PlatBoxAnswer answer = Plat_MessageBox("Line:17\nIllegal function call\nContinue?", "Unhandled Error #5",
                                               PlatBox_YesNo);
        std::string written = testing::internal::GetCapturedStderr();
        setenv("DISPLAY", Server.display.c_str(), 1);
        EXPECT_EQ(answer, PlatBox_NotShown);
        EXPECT_EQ(written, "Unhandled Error #5: Line:17\nIllegal function call\nContinue?\n");
    }
}

TEST_F(MessageBoxTest, DrawsCaptionTextAndButtonsWithTheBuiltInGlyphs)
{
    ShownBox box;
    Show(box, "Line:17\nIllegal function call\nContinue?", "Unhandled Error #5", PlatBox_YesNo);
    ASSERT_NE(box.window, 0u);
    ASSERT_TRUE(WaitForFocus(box.window));
    int boxX, boxY, boxWidth, boxHeight;
    ASSERT_TRUE(XWin_Geometry(Server, box.window, &boxX, &boxY, &boxWidth, &boxHeight));
    // Centred on the 1024 by 768 screen.
    EXPECT_NEAR(boxX + boxWidth / 2, 512, 1);
    EXPECT_NEAR(boxY + boxHeight / 2, 384, 1);

    XShot shot;
    ASSERT_TRUE(XWin_Grab(Server, 0, &shot));
    struct Expected {
        const char* text;
        int x = -1;
        int y = -1;
    };
    Expected found[] = {{"Unhandled Error #5"}, {"Line:17"}, {"Illegal function call"}, {"Continue?"}, {"Yes"}, {"No"}};
    for (Expected& e : found) {
        EXPECT_TRUE(XShot_FindText(shot, e.text, &e.x, &e.y)) << e.text;
        EXPECT_TRUE(e.x >= boxX && e.y >= boxY && e.x < boxX + boxWidth && e.y < boxY + boxHeight)
            << e.text << " at " << e.x << "," << e.y;
    }
    // Caption at the top, then the three lines one under the other, the
    // buttons side by side below them.
    EXPECT_LT(found[0].y, found[1].y);
    EXPECT_EQ(found[2].x, found[1].x);
    EXPECT_EQ(found[2].y, found[1].y + 16);
    EXPECT_EQ(found[3].y, found[2].y + 16);
    EXPECT_GT(found[4].y, found[3].y);
    EXPECT_LT(found[4].x, found[5].x);

    // Tab moves the focus mark from Yes to No: both buttons look different.
    BoxLayout layout;
    Box_Layout(box.text.c_str(), box.caption.c_str(), box.buttons, &layout);
    Xvfb_Run(Server, "xdotool key Tab");
    // Pixels of button `i` that differ from the shot before Tab.
    XShot after;
    const auto changed = [&](int32_t i) {
        const BoxRect& r = layout.buttons[i];
        int count = 0;
        if (after.pixels.size() != shot.pixels.size())
            return count;
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                size_t at = static_cast<size_t>(boxY + y) * shot.width + boxX + x;
                count += shot.pixels[at] != after.pixels[at];
            }
        }
        return count;
    };
    // The box redraws once it has read the key.
    EXPECT_TRUE(Test_WaitFor(
        [&] { return XWin_Grab(Server, 0, &after) && changed(0) > 0 && changed(1) > 0; }, DemoStateWaitMs, 50))
        << "the focus mark did not move: " << changed(0) << " and " << changed(1) << " pixels changed";
    Xvfb_Run(Server, "xdotool key Return");
    EXPECT_EQ(Finish(box), PlatBox_No);
}

TEST_F(MessageBoxTest, BoxesFromTwoThreadsOneAfterTheOtherAndAtOnce)
{
    // One after the other, each on a new thread.
    const char* keys[] = {"y", "n"};
    const PlatBoxAnswer answers[] = {PlatBox_Yes, PlatBox_No};
    for (int i = 0; i < 2; ++i) {
        ShownBox box;
        Show(box, "Overflow", "Sequential " + std::to_string(i), PlatBox_YesNo);
        ASSERT_NE(box.window, 0u);
        ASSERT_TRUE(WaitForFocus(box.window));
        Xvfb_Run(Server, std::string("xdotool key ") + keys[i]);
        EXPECT_EQ(Finish(box), answers[i]);
    }

    // A second box (a critical error) while the first is still open: it
    // takes the keyboard, and the first stays open until answered itself.
    ShownBox first;
    Show(first, "Line:3\nOverflow\nContinue?", "First box", PlatBox_YesNo);
    ASSERT_NE(first.window, 0u);
    ASSERT_TRUE(WaitForFocus(first.window));
    ShownBox second;
    Show(second, "Out of memory", "Critical Error #4", PlatBox_OkOnly);
    ASSERT_NE(second.window, 0u);
    EXPECT_TRUE(WaitForFocus(second.window));
    Xvfb_Run(Server, "xdotool key Return");
    EXPECT_EQ(Finish(second), PlatBox_Ok);
    EXPECT_EQ(first.answer.load(), -1);
    ClickButton(first, 1);
    EXPECT_EQ(Finish(first), PlatBox_No);
}

TEST_F(MessageBoxTest, RaisesItselfAboveAWindowThatCoversIt)
{
    ShownBox box;
    Show(box, "Stay on top", "On top", PlatBox_OkOnly);
    ASSERT_NE(box.window, 0u);
    // Holding the keyboard, the box raises itself only when it is covered.
    ASSERT_TRUE(WaitForFocus(box.window));

    Display* display = XOpenDisplay(Server.display.c_str());
    ASSERT_NE(display, nullptr);
    Window root = DefaultRootWindow(display);
    Window cover = XCreateSimpleWindow(display, root, 0, 0, 1024, 768, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);

    // Stacking order of the root's children, bottom first.
    auto boxIsAbove = [&] {
        Window rootOut, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        int boxIndex = -1, coverIndex = -1;
        if (XQueryTree(display, root, &rootOut, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                if (children[i] == box.window)
                    boxIndex = static_cast<int>(i);
                if (children[i] == cover)
                    coverIndex = static_cast<int>(i);
            }
            XFree(children);
        }
        return boxIndex > coverIndex && coverIndex >= 0;
    };
    EXPECT_TRUE(Test_WaitFor(boxIsAbove, WaitMs, 20));
    XDestroyWindow(display, cover);
    XCloseDisplay(display);
    XWin_SendDelete(Server, box.window);
    EXPECT_EQ(Finish(box), PlatBox_Ok);
}

}  // namespace
