// The real program's picture, pixel for pixel, against the independent
// pattern model. The clock is moved by a preload library so that the time of
// day, and with it the seed, lies within a few steps of a known second; the
// test pauses the drawing, takes a screenshot of the window and finds the
// seed and the number of points after which the model's page is the same
// picture. Then it resumes and pauses again, and once more across a round
// trip through full screen: each later picture must be the model's page at
// a later point count, so nothing was lost or drawn twice on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "demo_fixture.h"
#include "pattern_search.h"

// The default palette as the window shows it, in palette order.
static const uint32_t PaletteRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// 2024-01-01 12:00:00.800 UTC: 0.2 s before a whole second, so that the
// start-up's wait for the next second ends at 12:00:01 and statement 1 reads
// the clock a few 1/18.2 s steps after it.
static const char* const StartTime = "1704110400.800";
static constexpr uint32_t StartMsOfDay = 43200800;
static constexpr uint32_t BaseMsOfDay = 43201000;
// How long the three searches for a picture among the model's pages may
// take together: well inside the test's timeout. The model replays the
// points the program drew at this machine's speed, so a fast machine and a
// slow one search about as long; the deadline only ends the search for a
// picture that is no page of the model.
static constexpr double SearchSeconds = 900.0;

static double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A screenshot turned into palette indices; false when a pixel is not one
// of the sixteen colours.
static bool ToIndices(const XShot& shot, std::vector<uint8_t>* indices)
{
    indices->resize(shot.pixels.size());
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        int found = -1;
        for (int c = 0; c < 16 && found < 0; ++c)
            if (PaletteRgb[c] == shot.pixels[i])
                found = c;
        if (found < 0)
            return false;
        (*indices)[i] = static_cast<uint8_t>(found);
    }
    return true;
}

class PictureTest : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        const std::string preload = std::string("LD_PRELOAD=") + CLOCK_OFFSET_LIBRARY;
        const std::string start = std::string("CLOCK_OFFSET_START=") + StartTime;
        // The sanitizer runtimes want to come first; the preload only wraps
        // three clock calls, which they do not mind.
        const char* environment[] = {"TZ=UTC0", "ASAN_OPTIONS=verify_asan_link_order=0", preload.c_str(),
                                     start.c_str(), nullptr};
        started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Launch(SCATTER_BINARY, environment)) << "no 640 by 480 window";
        pictureMs = static_cast<uint32_t>(SecondsSince(started) * 1000) + 1;
    }

    // The picture once the drawing has stood still (the frame after the
    // pause has been presented), as palette indices.
    std::vector<uint8_t> StillPicture()
    {
        XShot shot;
        std::vector<uint8_t> indices;
        if (!WaitForStillPicture(&shot)) {
            ADD_FAILURE() << "the picture never stood still";
            return {};
        }
        if (shot.width != ModelWidth || shot.height != ModelHeight) {
            ADD_FAILURE() << "no 640 by 480 screenshot";
            return {};
        }
        if (!ToIndices(shot, &indices)) {
            ADD_FAILURE() << "a pixel outside the default palette";
            return {};
        }
        return indices;
    }

    std::chrono::steady_clock::time_point started;
    uint32_t pictureMs = 0;  // from the launch to the 640 by 480 picture
};

// Every clock value statement 1 can have read, in order: from the base
// second on, and no later than the moment the window showed the 640 by 480
// picture, which statement 2 selects (the moved clock started after the
// launch, so its time then was at most `pictureMs` past the start time).
// One clock step more allows for rounding.
static std::vector<double> CandidateSeeds(uint32_t pictureMs)
{
    std::vector<double> seeds;
    const uint32_t lastMs = std::max(BaseMsOfDay, StartMsOfDay + pictureMs + 55);
    for (uint32_t ms = BaseMsOfDay; ms <= lastMs; ++ms) {
        const double seed = Model_TimerSeconds(ms);
        if (seeds.empty() || seeds.back() != seed)
            seeds.push_back(seed);
    }
    return seeds;
}

TEST_F(PictureTest, EveryPixelIsTheModelsPageAcrossPausesAndFullScreen)
{
    // Hold it once it has drawn.
    ASSERT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "nothing drawn";
    ASSERT_EQ(Key("Pause"), 0);
    const std::vector<uint8_t> first = StillPicture();
    ASSERT_FALSE(first.empty());
    size_t coloured = 0;
    for (uint8_t index : first)
        coloured += index != 0;
    ASSERT_GT(coloured, 0u) << "nothing drawn yet";

    const std::vector<double> seeds = CandidateSeeds(pictureMs);
    const SearchDeadline deadline = Search_DeadlineIn(SearchSeconds);
    size_t seedIndex = 0;
    auto searchStart = std::chrono::steady_clock::now();
    std::unique_ptr<PatternSearch> search =
        Search_FindSeed(seeds, first, deadline, std::min(12u, Demo_Processors()), &seedIndex);
    ASSERT_TRUE(search) << "no seed of " << seeds.size() << " gives this picture within " << SearchSeconds
                        << " s of searching";
    const uint64_t firstPoints = search->points;
    printf("seed %.6f (candidate %zu of %zu, found in %.1f s): first picture after %llu points\n",
           seeds[seedIndex], seedIndex + 1, seeds.size(), SecondsSince(searchStart),
           static_cast<unsigned long long>(firstPoints));

    // Resume with an ordinary key and pause again.
    ASSERT_EQ(Key("space"), 0);
    auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after the resume";
    ASSERT_EQ(Key("Pause"), 0);
    const double drawingSeconds = SecondsSince(resumed);
    const std::vector<uint8_t> second = StillPicture();
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first) << "nothing drawn between the pauses";
    Search_SetTarget(search.get(), second);
    ASSERT_TRUE(Search_Run(search.get(), second, deadline))
        << "the picture after resuming is no later page of the same run";
    const uint64_t secondPoints = search->points;
    ASSERT_GT(secondPoints, firstPoints);
    printf("second picture after %llu points: %llu passes in about %.2f s of drawing, %.3g passes per second\n",
           static_cast<unsigned long long>(secondPoints),
           static_cast<unsigned long long>((secondPoints - firstPoints) / 8), drawingSeconds,
           static_cast<double>(secondPoints - firstPoints) / 8.0 / drawingSeconds);

    // Alt ends the pause and Alt+Enter enters full screen; the second
    // Alt+Enter goes back to the window (the server lists one size).
    ASSERT_EQ(Key("alt+Return"), 0);
    ASSERT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs)) << "no full-screen picture";
    ASSERT_EQ(Key("alt+Return"), 0);
    ASSERT_TRUE(WaitForSize(640, 480));
    ASSERT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after leaving full screen";
    ASSERT_EQ(Key("Pause"), 0);
    const std::vector<uint8_t> third = StillPicture();
    ASSERT_FALSE(third.empty());
    ASSERT_NE(third, second);
    Search_SetTarget(search.get(), third);
    ASSERT_TRUE(Search_Run(search.get(), third, deadline))
        << "the picture after full screen is no later page of the same run";
    printf("third picture, across full screen and back, after %llu points\n",
           static_cast<unsigned long long>(search->points));

    ASSERT_TRUE(XWin_SendDelete(server, demo.window));
    EXPECT_EQ(ExitStatus(), 0);
}
