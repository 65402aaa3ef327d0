// The pattern: points scattered over a square that grows from the centre,
// in two colours that move on by one palette entry each time it restarts.
#include "program/program.h"

#include <cmath>
#include <limits>

#include "base/compiler.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"
#include "program/pattern_arithmetic.h"

ProgramVariables ProgramVars = {nullptr, nullptr, nullptr, nullptr};

static float* Program_TakeVariable()
{
    float* variable = static_cast<float*>(Host_StaticAlloc(4));
    *variable = 0.0f;
    return variable;
}

// One point, statement by statement through the host's operations: the
// vertical draw comes first.
static SCATTER_ALWAYS_INLINE void Program_PlotPoint(float colourVariable, const ProgramSquare& square,
                                                    uint32_t& rnd)
{
    const uint32_t colour = static_cast<uint32_t>(Num_RoundSingleToInt(colourVariable));
    const float y = Program_Coordinate(Rnd_NextOn(rnd), square.spread, square.top);
    const float x = Program_Coordinate(Rnd_NextOn(rnd), square.spread, square.left);
    Gfx_PlotPoint(x, y, colour, PlotColourGiven);
}

// What the loop works on between two checks that call into the host: the
// four variables and the generator state, in registers. Every check that
// finds the event flag raised writes them back to the static pool and to
// RndState first and reads them again afterwards, so whoever holds the
// program thread in the check sees (and may change) the real ones. Between
// such checks nothing but this thread touches them.
//
// Only such a check can make a pending error or a new page matter: a
// raiser stores Host_PendingError before it raises Host_EventFlag, and
// TargetPage and its record change only on this thread (inside Gfx_Screen).
// An error raised by another thread while a statement runs is, for that
// statement, no different from one raised just after it. So the whole-pass
// form is chosen after each such check, and holds until the next one: it
// stores points straight into the pixels of an ordinary mode 12 page while
// no error is pending, and the host's own operations take every point
// otherwise.
#if SCATTER_WHOLE_PASSES
#if SCATTER_HAVE_X86_LEVELS
constexpr int ProgramBlockPasses = PassBlockPasses;
#else
constexpr int ProgramBlockPasses = 8;
#endif
#endif

struct ProgramRegisters {
    float colourA;
    float colourB;
    float extent;
    float counter;
    uint32_t rnd;
    ProgramSquare square;  // of extent, for the points drawn one at a time

    bool storesWholePasses;  // the whole-pass form may store into `pixels`
    uint8_t* pixels;    // of the target page
    uint32_t colourMask;

    // The last point the whole-pass form stored. The graphics cursor and
    // drawColour of the page take it only at the next write-back: nothing
    // but this thread reads them between two checks. Its draws are the last
    // two the generator made (state `rnd` and the one before it).
    bool cursorPending;
    float cursorExtent;
    uint32_t cursorColour;

#if SCATTER_WHOLE_PASSES
    // The points of the coming pass, computed while the stores of the
    // current one go out (its extent follows from counter alone when no
    // check runs in between), in the one of two records that the current
    // pass does not use; aheadExtent is NaN when there are none, so that no
    // extent equals it. Dropped by every check that calls the host.
    float aheadExtent;
    int aheadRecord;
    // On x86-64-v4 a block of eight passes computed together fills the
    // half that the current pass does not use; blockLast is its last record
    // while the passes ahead are a block, -1 otherwise. Elsewhere the
    // coming pass alone takes the first record of the other half.
    int blockLast;
    PassPoints records[2 * ProgramBlockPasses];
#endif
};

// Whether the target page takes whole passes: a mode 12 page of one byte a
// pixel with no coordinate mapping, in a store of its own (which has the
// spare byte that takes the points off the page). Every other page, and a pending error,
// leaves the points to Gfx_PlotPoint.
static SCATTER_ALWAYS_INLINE void Program_ChooseForm(ProgramRegisters& r)
{
    const ImagePage* page = TargetPage.page;
    r.storesWholePasses = Host_PendingError.load(std::memory_order_acquire) == 0 && page != nullptr &&
                          page->modeNumber != 0 && (page->flags & OwnsPixels) != 0 &&
                          page->graphics.mapping == MapNone && page->bytesPerPixel == 1 && page->width == 640 &&
                          page->height == 480 && page->pixels != nullptr;
    r.pixels = r.storesWholePasses ? page->pixels : nullptr;
    r.colourMask = r.storesWholePasses ? page->colourMask : 0;
}

// Gives the page the cursor and drawColour of the last point stored whole.
static SCATTER_ALWAYS_INLINE void Program_RecordCursor(ProgramRegisters& r)
{
    if (!r.cursorPending)
        return;
    r.cursorPending = false;
    ImagePage* page = TargetPage.page;
    const ProgramSquare square = Program_Square(r.cursorExtent);
    page->graphics.lastPointY = Program_Coordinate(Program_DrawOf(Rnd_Back(r.rnd)), square.spread, square.top);
    page->graphics.lastPointX = Program_Coordinate(Program_DrawOf(r.rnd), square.spread, square.left);
    page->drawColour = r.cursorColour;
}

static SCATTER_ALWAYS_INLINE void Program_Load(ProgramRegisters& r)
{
    r.colourA = *ProgramVars.colourA;
    r.colourB = *ProgramVars.colourB;
    r.extent = *ProgramVars.extent;
    r.counter = *ProgramVars.counter;
    r.rnd = RndState;
    r.square = Program_Square(r.extent);
    r.cursorPending = false;
    Program_ChooseForm(r);
#if SCATTER_WHOLE_PASSES
    r.aheadExtent = std::numeric_limits<float>::quiet_NaN();
    r.blockLast = -1;
#endif
}

static SCATTER_ALWAYS_INLINE void Program_Store(ProgramRegisters& r)
{
    *ProgramVars.colourA = r.colourA;
    *ProgramVars.colourB = r.colourB;
    *ProgramVars.extent = r.extent;
    *ProgramVars.counter = r.counter;
    RndState = r.rnd;
    Program_RecordCursor(r);
}

// The check once the flag is seen raised: everything written back, the
// host's check, everything read again. Kept out of the loop.
static SCATTER_COLD void Program_CheckRaised(ProgramRegisters& r, int32_t statementNumber)
{
    Program_Store(r);
    Host_CheckStatement(statementNumber);
    Program_Load(r);
}

// The read of the event flag after a statement. Relaxed: when it sees the
// flag raised, the check's own exchange of the flag is what orders the
// reasons stored before the raise (and until then the loop reads nothing a
// raiser writes), so the read need not keep the compiler from holding the
// loop's values in registers across it.
static SCATTER_ALWAYS_INLINE bool Program_FlagRaised()
{
    return SCATTER_UNLIKELY(Compiler_WordIsNonZero(Host_EventFlag));
}

// The check after a statement of the loop; true when it called the host.
static SCATTER_ALWAYS_INLINE bool Program_Check(ProgramRegisters& r, int32_t statementNumber)
{
    if (!Program_FlagRaised())
        return false;
    Program_CheckRaised(r, statementNumber);
    return true;
}

// Statements 17 to 24 from point `first` on, each through the host's
// operations and followed by its check.
static SCATTER_ALWAYS_INLINE void Program_PointsOneByOne(ProgramRegisters& r, int first)
{
    // Whatever the cursor is to say before these points, the page holds it.
    Program_RecordCursor(r);
    for (int point = first; point < 8; ++point) {
        Program_PlotPoint(point % 2 == 0 ? r.colourA : r.colourB, r.square, r.rnd);
        Program_Check(r, 17 + point);
    }
}

// What statements 6 to 15 make of extent in the pass after one with this
// counter, when no check changes anything in between.
static SCATTER_ALWAYS_INLINE float Program_NextExtent(float counter)
{
    const float next = counter + 1.0f;
    return next > 100000.0f ? 0.0f : next;
}

#if SCATTER_WHOLE_PASSES
// The check after point `point` of a whole pass that began at `passRnd`,
// once the flag is seen raised: the generator and the cursor are put where
// the statements one at a time would have left them first.
static SCATTER_COLD void Program_CheckInPass(ProgramRegisters& r, uint32_t passRnd, int point, uint32_t colour)
{
    r.rnd = Rnd_Jump(passRnd, 2 * point + 2);
    r.cursorPending = true;
    r.cursorExtent = r.extent;
    r.cursorColour = colour;
    Program_CheckRaised(r, 17 + point);
}

// Statements 17 to 24 as one pass whose points were computed together. Each
// point is still stored in its own statement, and the event flag read after
// it. A check that calls the host may change anything, so the points after
// it are left to be drawn one at a time: returns the first of them, 8 when
// the pass is done.
template <bool blocks>
static SCATTER_ALWAYS_INLINE int Program_PointsWhole(ProgramRegisters& r, int record)
{
    // Copies that no other code can reach: they stay in registers, while the
    // record r may be read and written by the checks.
    const uint32_t* const index = r.records[record].index;
    uint8_t* const pixels = r.pixels;
    const uint32_t passRnd = r.rnd;
    const uint32_t nextRnd = Rnd_Jump(passRnd, 16);
    r.rnd = nextRnd;

    // The first record of the half this pass does not use.
    const int other = record < ProgramBlockPasses ? ProgramBlockPasses : 0;
    const float nextExtent = Program_NextExtent(r.counter);
    if (blocks && record < r.blockLast) {
        // The block goes on: no check has called the host since it was
        // computed, so nothing but the counter has moved.
        r.aheadExtent = nextExtent;
        r.aheadRecord = record + 1;
#if SCATTER_HAVE_X86_LEVELS
    } else if (blocks && Program_BlockFollows(r.counter, r.colourA, r.colourB)) {
        Program_ComputeBlock(nextRnd, r.counter, &r.records[other]);
        r.aheadExtent = nextExtent;
        r.aheadRecord = other;
        r.blockLast = other + ProgramBlockPasses - 1;
#endif
    } else {
        const PassSquare next = Program_PassSquare(nextExtent);
        r.aheadExtent = next.wholeOffsets ? nextExtent : std::numeric_limits<float>::quiet_NaN();
        r.aheadRecord = other;
        r.blockLast = -1;
        if (SCATTER_LIKELY(next.wholeOffsets))
            Program_ComputePass(nextRnd, next, &r.records[other]);
    }

    const uint32_t colourA = static_cast<uint32_t>(Num_RoundSingleToInt(r.colourA));
    const uint32_t colourB = static_cast<uint32_t>(Num_RoundSingleToInt(r.colourB));
    const uint8_t byteA = static_cast<uint8_t>(colourA & r.colourMask);
    const uint8_t byteB = static_cast<uint8_t>(colourB & r.colourMask);
#pragma GCC unroll 8
    for (int point = 0; point < 8; ++point) {
        Page_StoreByte(pixels, index[point], point % 2 == 0 ? byteA : byteB);
        if (Program_FlagRaised()) {
            Program_CheckInPass(r, passRnd, point, point % 2 == 0 ? colourA : colourB);
            return point + 1;
        }
    }
    r.cursorPending = true;
    r.cursorExtent = r.extent;
    r.cursorColour = colourB;
    return 8;
}
#endif

// The routine itself, built four times below: for any processor of the
// family and for x86-64-v2, v3 and v4, from the same source (the
// whole-pass form compiles to each level's instructions). All of them draw
// the same pages.
template <bool blocks>
static SCATTER_ALWAYS_INLINE int Program_Run()
{
    // Taken in this order, each cleared before the first statement.
    ProgramVars.colourA = Program_TakeVariable();
    ProgramVars.colourB = Program_TakeVariable();
    ProgramVars.extent = Program_TakeVariable();
    ProgramVars.counter = Program_TakeVariable();

    Host_ChainResume();

    // The checks sit exactly after the statements that carry them; a check
    // reports the number of the statement just finished, so moving one
    // changes what a pause or an error dialog shows.
    Rnd_Randomize(Clock_Timer());
    Host_Check(1);
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    Host_Check(2);
    *ProgramVars.colourA = 0.0f;
    Host_Check(3);
    *ProgramVars.colourB = 8.0f;
    Host_Check(3);
    *ProgramVars.extent = 100000.0f;
    Host_Check(3);

    ProgramRegisters r;
    Program_Load(r);
    for (;;) {
        Program_Check(r, 5);
        r.counter = r.counter + 1.0f;
        Program_Check(r, 6);
        if (r.counter > 100000.0f) {
            Program_Check(r, 7);
            r.colourA = r.colourA + 1.0f;
            Program_Check(r, 8);
            r.colourB = r.colourB + 1.0f;
            Program_Check(r, 9);
            r.counter = 0.0f;
            Program_Check(r, 10);
        }
        if (r.colourA > 15.0f) {
            Program_Check(r, 12);
            r.colourA = 0.0f;
            Program_Check(r, 12);
        }
        if (r.colourB > 15.0f) {
            Program_Check(r, 13);
            r.colourB = 0.0f;
            Program_Check(r, 13);
        }
        r.extent = r.counter;
        Program_Check(r, 15);
        int firstAlone = 0;
#if SCATTER_WHOLE_PASSES
        if (SCATTER_LIKELY(r.storesWholePasses)) {
            if (SCATTER_LIKELY(r.aheadExtent == r.extent)) {
                firstAlone = Program_PointsWhole<blocks>(r, r.aheadRecord);
            } else {
                const PassSquare square = Program_PassSquare(r.extent);
                if (square.wholeOffsets) {
                    Program_ComputePass(r.rnd, square, &r.records[0]);
                    r.blockLast = -1;
                    firstAlone = Program_PointsWhole<blocks>(r, 0);
                }
            }
        }
        if (firstAlone == 8)
            continue;
        if (firstAlone == 0) {
            r.aheadExtent = std::numeric_limits<float>::quiet_NaN();
            r.square = Program_Square(r.extent);
        }
#else
        r.square = Program_Square(r.extent);
#endif
        Program_PointsOneByOne(r, firstAlone);
    }
}

int Program_MainPlain(void* /*unused*/)
{
    return Program_Run<false>();
}

#if SCATTER_HAVE_X86_LEVELS
SCATTER_TARGET_X86_64_V2 int Program_MainV2(void* /*unused*/)
{
    return Program_Run<false>();
}

SCATTER_TARGET_X86_64_V3 int Program_MainV3(void* /*unused*/)
{
    return Program_Run<false>();
}

// With blocks of eight passes computed together in AVX-512.
SCATTER_AVX512_BEGIN
SCATTER_TARGET_X86_64_V4 int Program_MainV4(void* /*unused*/)
{
    return Program_Run<true>();
}
SCATTER_AVX512_END
#else
int Program_MainV2(void* argument)
{
    return Program_MainPlain(argument);
}

int Program_MainV3(void* argument)
{
    return Program_MainPlain(argument);
}

int Program_MainV4(void* argument)
{
    return Program_MainPlain(argument);
}
#endif

int Program_Main(void* argument)
{
    static int (*const builds[])(void*) = {Program_MainPlain, Program_MainV2, Program_MainV3, Program_MainV4};
    return builds[Compiler_CpuLevel()](argument);
}
