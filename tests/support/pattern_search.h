// Finding a picture among the pattern model's pages: which seed, and after
// how many plotted points, gives exactly a target picture of palette
// indices. Built, like the model, without sanitizer instrumentation: it only
// replays the pattern to check the program's pixels, and checks nothing of
// its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pattern_model.h"

// One candidate seed followed point by point, with the number of pixels in
// which its page differs from a target picture.
struct PatternSearch {
    PatternModel model;
    std::vector<ModelPlot> plots;
    std::vector<uint8_t> mirror;  // the page before the latest plot
    uint64_t points = 0;
    int64_t differing = 0;
};

// A search for `seed`, run through the statement that clears the page.
std::unique_ptr<PatternSearch> Search_Start(double seed);

// Counts the pixels in which the search's page differs from `target`
// (ModelWidth x ModelHeight indices), for Search_Run to follow.
void Search_SetTarget(PatternSearch* search, const std::vector<uint8_t>& target);

// Steps the model until its page equals `target` or `maxPoints` more points
// have been plotted. Returns whether it matched.
bool Search_Run(PatternSearch* search, const std::vector<uint8_t>& target, uint64_t maxPoints);

// Tries `seeds` on `threads` threads, each for at most `maxPoints` points,
// and returns the search that matched `target` with the index of its seed
// (null when none did). The candidates advance side by side, a slice of
// points at a time, so that a match found after N points costs every other
// candidate about N points, not the whole bound.
std::unique_ptr<PatternSearch> Search_FindSeed(const std::vector<double>& seeds, const std::vector<uint8_t>& target,
                                               uint64_t maxPoints, unsigned threads, size_t* seedIndex);
