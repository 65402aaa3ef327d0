// The scatter pattern, modelled directly from its description.
#include "pattern_model.h"

#include <bit>
#include <cmath>
#include <cstring>

// Where a step starts.
enum ModelPlace : int32_t {
    PlaceEntry,
    PlaceScreen,
    PlaceColourA,
    PlaceColourB,
    PlaceExtentSet,
    PlaceLoopHead,
    PlaceCount,
    PlaceRestartTest,
    PlaceRaiseA,
    PlaceRaiseB,
    PlaceClearCounter,
    PlaceWrapATest,
    PlaceWrapA,
    PlaceWrapBTest,
    PlaceWrapB,
    PlaceExtentCopy,
    // Must stay last: the seven places after it have no names of their own and are reached by
    // adding 1, so a new enumerator here would collide with them.
    PlacePoint,  // + 0 to 7
};

static float ModelDraw(PatternModel* model)
{
    // The product may wrap at 32 bits without harm, because 2^24 divides 2^32 and the remainder
    // stays the same. From 0x50000 (327680) the next state is 11837123, a draw of about 0.7055. A
    // 24-bit state fits a float exactly, so the result never rounds up to 1.
    model->rndState = (model->rndState * 16598013u + 12820163u) % 16777216u;
    return static_cast<float>(static_cast<double>(model->rndState) / 16777216.0);
}

// Nearest whole number, halves to the even neighbour; only for values far
// inside the 64-bit range.
static int64_t ModelRound(double v)
{
    const double below = std::floor(v);
    const double fraction = v - below;
    int64_t whole = static_cast<int64_t>(below);
    // So 2.5 gives 2 and 3.5 gives 4. An odd negative number leaves -1 as its remainder, hence the
    // test against 0: -0.5 has floor -1 and goes up to 0.
    if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0))
        ++whole;
    return whole;
}

static void ModelPlotPoint(PatternModel* model, float colourVariable)
{
    const uint32_t colour = static_cast<uint32_t>(ModelRound(colourVariable));
    const double e = model->extent;
    // The points fill a square centred near (320, 240) whose side is extent / 156. An extent of
    // 15600 gives a spread of 100 and whole y values from 190 to 289. Up to an extent of 156 the
    // floor is 0 for every draw, and all points round to column 320, row 240.
    const double spread = e / 156.0;
    // The first draw is for y and the second for x; swapping them would leave the generator state
    // the same but move the points.
    const double r1 = ModelDraw(model);
    const float y = static_cast<float>(std::floor(r1 * spread) + (e / -312.0 + 240.0));
    const double r2 = ModelDraw(model);
    const float x = static_cast<float>(std::floor(r2 * spread) + (e / -312.0 + 320.0));
    // Recorded before rounding and clipping, so the list also holds plots that fall outside the
    // page, such as those a large extent produces.
    if (model->plots)
        model->plots->push_back({x, y, colour});
    const int64_t column = ModelRound(x);
    const int64_t row = ModelRound(y);
    if (column < 0 || column >= ModelWidth || row < 0 || row >= ModelHeight)
        return;
    model->page[row * ModelWidth + column] = static_cast<uint8_t>(colour & 15);
}

double Model_TimerSeconds(uint32_t msOfDay)
{
    // The time wraps at midnight and is rounded to a whole tick: 1000 ms is 18.2 ticks, which
    // becomes 18, or about 0.989 seconds.
    const double ticks = static_cast<double>(msOfDay % 86400000u) / 1000.0 * 18.2;
    return static_cast<float>(static_cast<double>(ModelRound(ticks)) / 18.2);
}

void Model_Start(PatternModel* model, double timerSeconds, uint32_t stateBefore)
{
    // `plots` is the one field not set here; it keeps what the caller put there and must be null
    // or valid before the first step.
    model->colourA = model->colourB = model->extent = model->counter = 0.0f;
    model->rndState = stateBefore;
    model->statement = 0;
    model->passes = 0;
    model->checks = 0;
    model->resume = PlaceEntry;
    model->timerSeconds = timerSeconds;
    std::memset(model->page, 0, sizeof model->page);
}

int32_t Model_Step(PatternModel* model)
{
    // Each case does one statement's work and either stops at its check
    // (setting where to resume) or falls through to the next statement.
    int32_t number = 0;
    // A test that is not taken leaves the number at 0 and the loop goes on. With counter 5 and
    // colours 0 and 8, the step after statement 6 passes all three tests and stops at 15.
    while (number == 0) {
        switch (model->resume) {
        case PlaceEntry: {
            // Folds the upper half of the double into 16 bits and puts them above the state's low
            // byte, which is kept. For 1.0 the upper half is 0x3FF00000, so a state of 0x50000
            // becomes 0x3FF000.
            const uint64_t bits = std::bit_cast<uint64_t>(model->timerSeconds);
            const uint32_t high = static_cast<uint32_t>(bits >> 32);
            const uint32_t middle = (high & 0xFFFF) ^ (high >> 16);
            model->rndState = (model->rndState & 0xFF) | (middle << 8);
            number = 1;
            model->resume = PlaceScreen;
            break;
        }
        case PlaceScreen:
            std::memset(model->page, 0, sizeof model->page);
            number = 2;
            model->resume = PlaceColourA;
            break;
        // This and the next two assignments each stop with number 3, so only the variables tell
        // those checks apart.
        case PlaceColourA:
            model->colourA = 0.0f;
            number = 3;
            model->resume = PlaceColourB;
            break;
        case PlaceColourB:
            model->colourB = 8.0f;
            number = 3;
            model->resume = PlaceExtentSet;
            break;
        case PlaceExtentSet:
            model->extent = 100000.0f;
            number = 3;
            model->resume = PlaceLoopHead;
            break;
        case PlaceLoopHead:
            number = 5;
            model->resume = PlaceCount;
            break;
        case PlaceCount:
            model->counter += 1.0f;
            number = 6;
            model->resume = PlaceRestartTest;
            break;
        case PlaceRestartTest:
            // First true at 100001. The counter is then cleared before it is copied to the extent,
            // so that pass draws its eight points at the centre.
            if (model->counter > 100000.0f) {
                number = 7;
                model->resume = PlaceRaiseA;
            } else {
                model->resume = PlaceWrapATest;
            }
            break;
        case PlaceRaiseA:
            model->colourA += 1.0f;
            number = 8;
            model->resume = PlaceRaiseB;
            break;
        case PlaceRaiseB:
            model->colourB += 1.0f;
            number = 9;
            model->resume = PlaceClearCounter;
            break;
        case PlaceClearCounter:
            model->counter = 0.0f;
            number = 10;
            model->resume = PlaceWrapATest;
            break;
        case PlaceWrapATest:
            // A taken test and its assignment are two checks with the same number, here 12 and
            // below 13.
            if (model->colourA > 15.0f) {
                number = 12;
                model->resume = PlaceWrapA;
            } else {
                model->resume = PlaceWrapBTest;
            }
            break;
        case PlaceWrapA:
            model->colourA = 0.0f;
            number = 12;
            model->resume = PlaceWrapBTest;
            break;
        case PlaceWrapBTest:
            if (model->colourB > 15.0f) {
                number = 13;
                model->resume = PlaceWrapB;
            } else {
                model->resume = PlaceExtentCopy;
            }
            break;
        case PlaceWrapB:
            model->colourB = 0.0f;
            number = 13;
            model->resume = PlaceExtentCopy;
            break;
        case PlaceExtentCopy:
            // Replaces the 100000 from the set-up before any point is drawn; the first pass
            // therefore draws with extent 1.
            model->extent = model->counter;
            number = 15;
            model->resume = PlacePoint;
            break;
        default: {
            // Points 0 to 7 are statements 17 to 24: colourA on the even
            // ones, colourB on the odd ones.
            const int32_t point = model->resume - PlacePoint;
            ModelPlotPoint(model, point % 2 == 0 ? model->colourA : model->colourB);
            number = 17 + point;
            // The pass is counted in the same step as statement 24, which lets Model_RunPasses
            // stop exactly there.
            model->resume = point == 7 ? PlaceLoopHead : model->resume + 1;
            if (point == 7)
                ++model->passes;
            break;
        }
        }
    }
    model->statement = number;
    ++model->checks;
    return number;
}

void Model_RunPasses(PatternModel* model, uint64_t passes)
{
    // Relative to the passes already done; asking for 0 runs nothing, not even the set-up.
    const uint64_t target = model->passes + passes;
    while (model->passes < target)
        Model_Step(model);
}

bool Model_RunUntil(PatternModel* model, int32_t statement, uint32_t rndState, const float* variables,
                    uint64_t maxChecks)
{
    for (uint64_t i = 0; i < maxChecks; ++i) {
        // Steps before comparing, so the position the model already stands at is not considered.
        // On a match the model stays there and can be stepped on in line with the program; on
        // failure it has moved on by `maxChecks` checks.
        if (Model_Step(model) != statement || model->rndState != rndState)
            continue;
        // Exact comparison works because these variables only ever hold whole numbers small enough
        // for a float.
        if (!variables || (variables[0] == model->colourA && variables[1] == model->colourB &&
                           variables[2] == model->extent && variables[3] == model->counter))
            return true;
    }
    return false;
}
