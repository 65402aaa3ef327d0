// Raising run-time errors, their dialog texts, and critical errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

#include "host/host.h"
#include "host_words.h"
#include "platform_fake.h"

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override { HostWords_Reset(); }
};

TEST_F(ErrorsTest, FirstErrorWinsAndNumbersBelowOneBecomeFive)
{
    struct Case {
        std::vector<int32_t> raised;
        int32_t pending;
    };
    // In the last row 73 stays pending: the later 0, which would count as 5 if raised first, does
    // not replace it.
    const Case cases[] = {
        {{0}, 5},
        {{-7}, 5},
        {{5, 6}, 5},
        {{73, 0, 11}, 73},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so without this reset the first row's error would
        // still be pending and win in every later row.
        HostWords_Reset();
        for (int32_t n : c.raised)
            Host_RaiseError(n);
        EXPECT_EQ(Host_PendingError.load(), c.pending) << "first raised " << c.raised[0];
        // The flag is set, not counted: three raises still leave 1.
        EXPECT_EQ(Host_EventFlag.load(), 1);
    }
}

TEST_F(ErrorsTest, DialogTextsNameTheLineTheMessageAndTheNumber)
{
    struct Case {
        int32_t n;
        uint32_t line;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {5, 17, "Line:17\nIllegal function call\nContinue?", "Unhandled Error #5"},
        {15, 3, "Line:3\nUnprintable error\nContinue?", "Unhandled Error #15"},
        {1000, 0, "Line:0\nUnprintable error\nContinue?", "Unhandled Error #1000"},
        {258, 4294967295u, "Line:4294967295\nInvalid handle\nContinue?", "Unhandled Error #258"},
        {76, 9, "Line:9\nPath not found\nContinue?", "Unhandled Error #76"},
    };
    for (const Case& c : cases) {
        HostWords_Reset();
        Host_RaiseError(c.n);
        Host_ErrorLine.store(c.line);
        Host_ReportError();
        std::vector<FakeBox> boxes = FakePlat_Boxes();
        // An assertion that stops the test, because the checks below index the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].buttons, PlatBox_YesNo);
        EXPECT_EQ(Host_PendingError.load(), 0);
    }
}

TEST_F(ErrorsTest, MessageTableHasGapsAndCriticalNumbersAreNotPlainErrors)
{
    EXPECT_STREQ(Host_ErrorMessage(6), "Overflow");
    EXPECT_STREQ(Host_ErrorMessage(21), "Unprintable error");
    EXPECT_STREQ(Host_ErrorMessage(60), "Unprintable error");
    EXPECT_STREQ(Host_ErrorMessage(0), "Unprintable error");
    EXPECT_TRUE(Host_IsCriticalError(502));
    EXPECT_TRUE(Host_IsCriticalError(517));
    // 258 has a message but is not critical, although the death tests below show 256 and 260
    // ending the process, so the critical numbers are not one unbroken range.
    EXPECT_FALSE(Host_IsCriticalError(258));
    EXPECT_FALSE(Host_IsCriticalError(501));
    EXPECT_FALSE(Host_IsCriticalError(518));
}

// Death tests: the child's box answers by writing caption and text to
// standard error, which the parent matches.
static void BoxesToStandardError()
{
    FakePlat_SetBoxHandler([](const FakeBox& box) {
        fprintf(stderr, "[%s|%s|%d]\n", box.caption.c_str(), box.text.c_str(), box.buttons);
        return PlatBox_Ok;
    });
}

class CriticalErrorTest : public ErrorsTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so the reset has to be called explicitly.
        ErrorsTest::SetUp();
        // This style runs the test binary afresh for each child instead of continuing from a bare
        // fork, which matters once threads exist.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(CriticalErrorTest, CriticalErrorShowsItsBoxAndExitsWithItsStatusEvenWithAnErrorPending)
{
    struct Case {
        int32_t n;
        const char* expected;
    };
    // The expected texts are regular expressions, hence the escaped brackets and bars. Captions
    // show the number less 500, so 504 gives #4, while 256 and 260 show none.
    const Case cases[] = {
        {504, "\\[Critical Error #4\\|Out of memory\\|0\\]"},
        {256, "\\[Critical Error\\|Out of stack space\\|0\\]"},
        {502, "\\[Critical Error #2\\|Out of memory\\|0\\]"},
        {260, "\\[Critical Error\\|Sub/Function does not exist in dynamic library\\|0\\]"},
    };
    for (const Case& c : cases) {
        // Error 5 is pending first, so the critical one must get past the first-error-wins rule.
        EXPECT_EXIT(
            {
                BoxesToStandardError();
                Host_RaiseError(5);
                Host_RaiseError(c.n);
            },
            ::testing::ExitedWithCode(ExitStatusCriticalError), c.expected)
            << c.n;
    }
}

// A box whose X server went away while it was open ends the process with
// the status Xlib gives a lost server, the critical box as the error
// dialog: the box's own answer no longer counts, and the dialog's program
// does not go on.
TEST_F(CriticalErrorTest, ABoxWhoseServerWentAwayEndsWithTheLostServersStatus)
{
    for (int32_t n : {504, 5}) {
        EXPECT_EXIT(
            {
                FakePlat_SetBoxHandler([](const FakeBox&) { return PlatBox_DisplayLost; });
                Host_RaiseError(n);
                Host_ReportError();
                fprintf(stderr, "went on\n");
            },
            ::testing::ExitedWithCode(ExitStatusDisplayLost), "^$")
            << n;
    }
}

TEST_F(CriticalErrorTest, OffTheMainThreadTheMainThreadDoesTheExit)
{
    // If the poll returned, the child would end with status 3 and fail the match.
    EXPECT_EXIT(
        {
            // The worker goes on sleeping in the stand-in platform, whose
            // static objects must outlive it: end in the first exit handler,
            // which also shows that the exit is the normal one, with the
            // status the worker asked for.
            atexit([] {
                fprintf(stderr, "exit handlers run\n");
                _exit(Host_ExitRequest.load());
            });
            Host_MarkMainThread();
            FakePlat_SetBoxHandler([](const FakeBox& box) {
                // The flag is printed here and again after the exit request, to show it is 1
                // during the box and 0 afterwards.
                fprintf(stderr, "[%s dialog=%d]\n", box.caption.c_str(), Host_DialogOpen.load());
                return PlatBox_Ok;
            });
            std::thread worker([] { Host_RaiseError(503); });
            worker.detach();
            // The worker never exits itself: it hands the exit to this
            // thread, whose loops poll the request.
            while (Host_ExitRequest.load() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fprintf(stderr, "main thread exits dialog=%d\n", Host_DialogOpen.load());
            Host_PollExitRequest();
            fprintf(stderr, "still running\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(ExitStatusCriticalError),
        "\\[Critical Error #3 dialog=1\\]\nmain thread exits dialog=0\nexit handlers run");
}
