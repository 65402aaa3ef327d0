// Finding a picture among the pattern model's pages (see pattern_search.h).
#include "pattern_search.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <thread>

// Replays the pattern model one point at a time and keeps a running count of the pixels that
// differ from a target, so a match shows as soon as the count reaches zero. A search is started,
// given its target, then run; a run that stops early can be continued by the next. The seed search
// does this for many candidates, its threads sharing them and the winner under one mutex.
SearchDeadline Search_DeadlineIn(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The model keeps a pointer to this object's own `plots`, so the object must stay at one address;
// only the unique_ptr may move.
std::unique_ptr<PatternSearch> Search_Start(double seed)
{
    auto search = std::make_unique<PatternSearch>();
    Model_Start(&search->model, seed);
    search->model.plots = &search->plots;
    // Through statement 2, which clears the page.
    while (Model_Step(&search->model) != 2) {
    }
    search->mirror.assign(search->model.page, search->model.page + ModelWidth * ModelHeight);
    return search;
}

// The one full comparison; Search_Run only adjusts its result. Call it before the first run and
// whenever the target changes, with a target no larger than the page.
void Search_SetTarget(PatternSearch* search, const std::vector<uint8_t>& target)
{
    search->differing = 0;
    for (size_t i = 0; i < target.size(); ++i)
        search->differing += search->mirror[i] != target[i];
}

// Points plotted between two looks at the clock: well under a millisecond
// of model time.
static constexpr uint64_t ClockEveryPoints = 1 << 16;

bool Search_Run(PatternSearch* search, const std::vector<uint8_t>& target, SearchDeadline deadline,
                uint64_t maxPoints)
{
    // Held at the maximum instead of wrapping: with 5 points done and UINT64_MAX more allowed, the
    // plain sum would be 4 and the run would end at once.
    const uint64_t limit = maxPoints > UINT64_MAX - search->points ? UINT64_MAX : search->points + maxPoints;
    uint64_t nextLook = search->points;
    while (search->differing != 0) {
        if (search->points >= limit)
            return false;
        if (search->points >= nextLook) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            nextLook = search->points + ClockEveryPoints;
        }
        Model_Step(&search->model);
        if (search->plots.empty())
            continue;
        const ModelPlot plot = search->plots.back();
        // Emptied after each plot, so that a non-empty list means the latest step plotted and the
        // list does not grow over millions of points.
        search->plots.clear();
        ++search->points;
        const double column = std::nearbyint(plot.x);
        const double row = std::nearbyint(plot.y);
        if (column < 0 || column >= ModelWidth || row < 0 || row >= ModelHeight)
            continue;
        const size_t index = static_cast<size_t>(row) * ModelWidth + static_cast<size_t>(column);
        const uint8_t now = search->model.page[index];
        // Wrong to right adds 0 - 1 = -1, right to wrong adds 1 - 0 = 1, otherwise 0. `mirror`
        // must still hold the old index here.
        search->differing += (now != target[index]) - (search->mirror[index] != target[index]);
        search->mirror[index] = now;
    }
    return true;
}

namespace {

// Points a candidate advances before the next one takes its turn: a few
// milliseconds of model time.
constexpr uint64_t SlicePoints = 1 << 20;

struct Lane {
    std::unique_ptr<PatternSearch> search;
    bool busy = false;
};

}  // namespace

std::unique_ptr<PatternSearch> Search_FindSeed(const std::vector<double>& seeds, const std::vector<uint8_t>& target,
                                               SearchDeadline deadline, unsigned threads, size_t* seedIndex)
{
    // With no lanes the threads would find nothing to pick and sleep until the deadline.
    if (seeds.empty())
        return nullptr;
    std::mutex lock;
    std::vector<Lane> lanes(seeds.size());
    std::unique_ptr<PatternSearch> winner;

    auto work = [&] {
        for (;;) {
            size_t index = lanes.size();
            {
                std::lock_guard<std::mutex> guard(lock);
                if (winner || std::chrono::steady_clock::now() >= deadline)
                    return;
                // The idle candidate that is furthest behind.
                uint64_t fewest = UINT64_MAX;
                for (size_t i = 0; i < lanes.size(); ++i) {
                    const uint64_t points = lanes[i].search ? lanes[i].search->points : 0;
                    if (!lanes[i].busy && points < fewest) {
                        fewest = points;
                        index = i;
                    }
                }
                // Claimed under the lock, so that no two threads advance the same candidate.
                if (index < lanes.size())
                    lanes[index].busy = true;
            }
            if (index == lanes.size()) {
                // Every candidate left is being advanced by another thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            Lane& lane = lanes[index];
            if (!lane.search) {
                lane.search = Search_Start(seeds[index]);
                Search_SetTarget(lane.search.get(), target);
            }
            const bool matched = Search_Run(lane.search.get(), target, deadline, SlicePoints);
            std::lock_guard<std::mutex> guard(lock);
            lane.busy = false;
            // The first match to get the lock wins and later ones are dropped. The move empties
            // the lane, but each thread checks `winner` before it picks again.
            if (matched && !winner) {
                winner = std::move(lane.search);
                *seedIndex = index;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();
    return winner;
}
