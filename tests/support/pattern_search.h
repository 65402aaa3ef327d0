// Finding a picture among the pattern model's pages: which seed, and after
// how many plotted points, gives exactly a target picture of palette
// indices. Built, like the model, without sanitizer instrumentation: it only
// replays the pattern to check the program's pixels, and checks nothing of
// its own.
//
// A search is bounded by a moment on the steady clock, never by a number of
// points: how many points the program drew before its picture was taken
// depends on the machine, and the model replays them at the machine's speed
// too, so a deadline is the one bound that holds on a fast machine and a
// slow one alike. It only tells a picture that is no page of the model from
// one that is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "pattern_model.h"

using SearchDeadline = std::chrono::steady_clock::time_point;

// One candidate seed followed point by point, with the number of pixels in
// which its page differs from a target picture.
struct PatternSearch {
    PatternModel model;
    std::vector<ModelPlot> plots;
    std::vector<uint8_t> mirror;  // the page before the latest plot
    uint64_t points = 0;
    int64_t differing = 0;
};

// The moment `seconds` from now.
SearchDeadline Search_DeadlineIn(double seconds);

// A search for `seed`, run through the statement that clears the page.
std::unique_ptr<PatternSearch> Search_Start(double seed);

// Counts the pixels in which the search's page differs from `target`
// (ModelWidth x ModelHeight indices), for Search_Run to follow.
void Search_SetTarget(PatternSearch* search, const std::vector<uint8_t>& target);

// Steps the model until its page equals `target`, or until `maxPoints` more
// points have been plotted or `deadline` has passed, whichever comes first.
// Returns whether it matched.
bool Search_Run(PatternSearch* search, const std::vector<uint8_t>& target, SearchDeadline deadline,
                uint64_t maxPoints = UINT64_MAX);

// Tries `seeds` on `threads` threads until `deadline` and returns the
// search that matched `target` with the index of its seed (null when none
// did in time). The candidates advance side by side, a slice of points at a
// time, so that a match found after N points costs every other candidate
// about N points.
std::unique_ptr<PatternSearch> Search_FindSeed(const std::vector<double>& seeds, const std::vector<uint8_t>& target,
                                               SearchDeadline deadline, unsigned threads, size_t* seedIndex);
