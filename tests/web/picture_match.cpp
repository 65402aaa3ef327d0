// The page tests' look-up of canvas pictures among the pattern model's
// pages (page_test.py runs it): which seed of those the clock can have
// given between FIRST_MS and LAST_MS (milliseconds of the day), and after
// how many points, gives the first picture; then whether each later one is
// a later page of the same run.
//   web_picture_match FIRST_MS LAST_MS SECONDS PICTURE...
// A picture is the canvas's 640 x 480 RGBA bytes. SECONDS bounds each
// search (a bound for a picture that is no page of the model, not a
// speed). Prints one line per picture; exits 0 when all matched, 1 when one
// did not, 2 on bad input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pattern_search.h"

// The default palette as the canvas shows it, in palette order.
static const uint32_t PaletteRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The picture in `path` as palette indices; false, with a message, when it
// cannot be read or a pixel is none of the sixteen colours.
static bool ReadPicture(const char* path, std::vector<uint8_t>* indices)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (rgba.size() != static_cast<size_t>(ModelWidth) * ModelHeight * 4) {
        fprintf(stderr, "%s: not a 640 x 480 RGBA picture (%zu bytes)\n", path, rgba.size());
        return false;
    }
    indices->resize(rgba.size() / 4);
    for (size_t i = 0; i < indices->size(); ++i) {
        const uint32_t rgb = static_cast<uint32_t>(rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2]);
        const uint32_t* found = std::find(PaletteRgb, PaletteRgb + 16, rgb);
        if (found == PaletteRgb + 16 || rgba[4 * i + 3] != 255) {
            fprintf(stderr, "%s: pixel %zu (%06X) is outside the default palette\n", path, i, rgb);
            return false;
        }
        (*indices)[i] = static_cast<uint8_t>(found - PaletteRgb);
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const uint32_t firstMs = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    const uint32_t lastMs = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    const double seconds = strtod(argv[3], nullptr);
    std::vector<std::vector<uint8_t>> pictures(static_cast<size_t>(argc - 4));
    for (int i = 4; i < argc; ++i)
        if (!ReadPicture(argv[i], &pictures[static_cast<size_t>(i - 4)]))
            return 2;

    std::vector<double> seeds;
    for (uint32_t ms = firstMs; ms <= lastMs; ++ms) {
        const double seed = Model_TimerSeconds(ms);
        if (seeds.empty() || seeds.back() != seed)
            seeds.push_back(seed);
    }
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    size_t seedIndex = 0;
    std::unique_ptr<PatternSearch> search =
        Search_FindSeed(seeds, pictures[0], Search_DeadlineIn(seconds), threads, &seedIndex);
    if (!search) {
        printf("picture 1: no seed of %zu gives it\n", seeds.size());
        return 1;
    }
    printf("picture 1: seed %.6f (candidate %zu of %zu) after %llu points\n", seeds[seedIndex], seedIndex + 1,
           seeds.size(), static_cast<unsigned long long>(search->points));
    for (size_t i = 1; i < pictures.size(); ++i) {
        const uint64_t before = search->points;
        Search_SetTarget(search.get(), pictures[i]);
        if (!Search_Run(search.get(), pictures[i], Search_DeadlineIn(seconds)) || search->points <= before) {
            printf("picture %zu: no later page of the same run\n", i + 1);
            return 1;
        }
        printf("picture %zu: after %llu points\n", i + 1, static_cast<unsigned long long>(search->points));
    }
    return 0;
}
