// Finding a picture among the pattern model's pages (see pattern_search.h).
#include "pattern_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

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

void Search_SetTarget(PatternSearch* search, const std::vector<uint8_t>& target)
{
    search->differing = 0;
    for (size_t i = 0; i < target.size(); ++i)
        search->differing += search->mirror[i] != target[i];
}

bool Search_Run(PatternSearch* search, const std::vector<uint8_t>& target, uint64_t maxPoints)
{
    const uint64_t limit = search->points + maxPoints;
    while (search->differing != 0) {
        if (search->points >= limit)
            return false;
        Model_Step(&search->model);
        if (search->plots.empty())
            continue;
        const ModelPlot plot = search->plots.back();
        search->plots.clear();
        ++search->points;
        const double column = std::nearbyint(plot.x);
        const double row = std::nearbyint(plot.y);
        if (column < 0 || column >= ModelWidth || row < 0 || row >= ModelHeight)
            continue;
        const size_t index = static_cast<size_t>(row) * ModelWidth + static_cast<size_t>(column);
        const uint8_t now = search->model.page[index];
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
    size_t index = 0;
    bool busy = false;
};

}  // namespace

std::unique_ptr<PatternSearch> Search_FindSeed(const std::vector<double>& seeds, const std::vector<uint8_t>& target,
                                               uint64_t maxPoints, unsigned threads, size_t* seedIndex)
{
    threads = std::max(1u, threads);
    // At least four candidates side by side: the seed is usually one of the
    // first few clock steps.
    const size_t laneCount = std::min(seeds.size(), static_cast<size_t>(std::max(4u, threads)));
    std::mutex lock;
    std::vector<Lane> lanes(laneCount);
    size_t next = 0;
    for (Lane& lane : lanes)
        lane.index = next++;
    std::unique_ptr<PatternSearch> winner;

    auto work = [&] {
        for (;;) {
            Lane* lane = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (winner)
                    return;
                // The idle candidate that is furthest behind.
                bool anyLeft = false;
                for (Lane& candidate : lanes) {
                    if (candidate.index >= seeds.size())
                        continue;
                    anyLeft = true;
                    if (candidate.busy)
                        continue;
                    const uint64_t points = candidate.search ? candidate.search->points : 0;
                    if (lane == nullptr || points < (lane->search ? lane->search->points : 0))
                        lane = &candidate;
                }
                if (!anyLeft)
                    return;
                if (lane != nullptr)
                    lane->busy = true;
            }
            if (lane == nullptr) {
                // Every candidate left is being advanced by another thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (!lane->search) {
                lane->search = Search_Start(seeds[lane->index]);
                Search_SetTarget(lane->search.get(), target);
            }
            const uint64_t slice = std::min(SlicePoints, maxPoints - std::min(maxPoints, lane->search->points));
            const bool matched = Search_Run(lane->search.get(), target, slice);
            std::lock_guard<std::mutex> guard(lock);
            lane->busy = false;
            if (matched && !winner) {
                winner = std::move(lane->search);
                *seedIndex = lane->index;
            } else if (!matched && lane->search->points >= maxPoints) {
                // Given up: the next candidate takes the lane.
                lane->search.reset();
                lane->index = next < seeds.size() ? next++ : seeds.size();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();
    return winner;
}
