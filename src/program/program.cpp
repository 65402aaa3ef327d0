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
// four variables and the generator state, in locals of the routine whose
// address nothing takes, so that they stay in registers. Every check that
// finds the event flag raised gets them by value, writes them back to the
// static pool and to RndState first, and returns them read again
// afterwards, so whoever holds the program thread in the check sees (and
// may change) the real ones. Between such checks nothing but this thread
// touches them.
//
// Only such a check can make a new page matter: TargetPage and its record
// change only on this thread (inside Gfx_Screen). So the whole-pass form is
// chosen after each such check, and holds until the next one: it stores
// points straight into the pixels of an ordinary mode 12 page. It does not
// ask whether an error is pending: a raiser stores Host_PendingError before
// it raises Host_EventFlag, so an error that arrives after a check has read
// it is reported by the check after the next statement at the latest, and
// that statement, run whole, is what it would have been had the error come
// just after it.
#if SCATTER_WHOLE_PASSES
constexpr int ProgramBlockPasses = PassBlockPasses;
#endif

struct ProgramLoop {
    float colourA;
    float colourB;
    float extent;
    float counter;
    uint32_t rnd;
    ProgramSquare square;  // of extent, for the points drawn one at a time

    bool storesWholePasses;  // the whole-pass form may store into `pixels`
    uint8_t* pixels;         // of the target page
    uint32_t colourMask;
    // colourA and colourB rounded, and as the page's bytes: formed again
    // only when a colour changes or a check has run.
    uint32_t wholeA;
    uint32_t wholeB;
    uint8_t byteA;
    uint8_t byteB;

    // The extent of the last pass the whole-pass form stored, NaN when
    // the page's cursor is up to date. The graphics cursor and drawColour
    // of the page take its last point only at the next write-back or
    // change of colour: nothing but this thread reads them between two
    // checks. Its draws are the last two the generator made (state `rnd`
    // and the one before it), its colour colourB's.
    float cursorExtent;

#if SCATTER_WHOLE_PASSES
    // The points of the coming pass, computed while the stores of the
    // current one go out (its extent follows from counter alone when no
    // check runs in between), in the one of two halves of the records that
    // the current pass does not use; aheadExtent is NaN when there are
    // none, so that no extent equals it. Dropped by every check that calls
    // the host.
    float aheadExtent;
    int aheadRecord;
    // The counter before the block of eight passes whose points half
    // `aheadBlock` of the records holds (computed while the block before
    // went out), NaN when none. Dropped by every check that calls the host.
    float blockCounter;
    int aheadBlock;
#endif
};

// The records of the whole-pass form, beside the loop's locals: only the
// loop itself reads and writes them.
#if SCATTER_WHOLE_PASSES
struct ProgramRecords {
    PassPoints pass[2 * ProgramBlockPasses];
};
#endif

static SCATTER_ALWAYS_INLINE void Program_RoundColours(ProgramLoop& loop)
{
    loop.wholeA = static_cast<uint32_t>(Num_RoundSingleToInt(loop.colourA));
    loop.wholeB = static_cast<uint32_t>(Num_RoundSingleToInt(loop.colourB));
    loop.byteA = static_cast<uint8_t>(loop.wholeA & loop.colourMask);
    loop.byteB = static_cast<uint8_t>(loop.wholeB & loop.colourMask);
}

// Whether the target page takes whole passes: a mode 12 page of one byte a
// pixel with no coordinate mapping, in a store of its own (which has the
// spare byte that takes the points off the page). Every other page leaves
// the points to Gfx_PlotPoint.
static SCATTER_ALWAYS_INLINE void Program_ChooseForm(ProgramLoop& loop)
{
    const ImagePage* page = TargetPage.page;
    loop.storesWholePasses = page != nullptr && page->modeNumber != 0 && (page->flags & OwnsPixels) != 0 &&
                             page->graphics.mapping == MapNone && page->bytesPerPixel == 1 &&
                             page->width == 640 && page->height == 480 && page->pixels != nullptr;
    loop.pixels = loop.storesWholePasses ? page->pixels : nullptr;
    loop.colourMask = loop.storesWholePasses ? page->colourMask : 0;
}

// Gives the page the cursor and drawColour of a point drawn at `extent`
// in `colour` whose two draws left the generator at `rnd`.
static SCATTER_ALWAYS_INLINE void Program_WriteCursor(uint32_t rnd, float extent, uint32_t colour)
{
    ImagePage* page = TargetPage.page;
    const ProgramSquare square = Program_Square(extent);
    page->graphics.lastPointY = Program_Coordinate(Program_DrawOf(Rnd_Back(rnd)), square.spread, square.top);
    page->graphics.lastPointX = Program_Coordinate(Program_DrawOf(rnd), square.spread, square.left);
    page->drawColour = colour;
}

// Gives the page the cursor of the last point stored whole, if it lacks it.
static SCATTER_ALWAYS_INLINE void Program_RecordCursor(ProgramLoop& loop)
{
    if (std::isnan(loop.cursorExtent))
        return;
    Program_WriteCursor(loop.rnd, loop.cursorExtent, loop.wholeB);
    loop.cursorExtent = std::numeric_limits<float>::quiet_NaN();
}

// After a statement that changed a colour: the cursor of the last pass
// stored whole takes the colour it was drawn in first.
static SCATTER_ALWAYS_INLINE void Program_ColoursChanged(ProgramLoop& loop)
{
    Program_RecordCursor(loop);
    Program_RoundColours(loop);
}

static SCATTER_ALWAYS_INLINE ProgramLoop Program_Load()
{
    ProgramLoop loop;
    loop.colourA = *ProgramVars.colourA;
    loop.colourB = *ProgramVars.colourB;
    loop.extent = *ProgramVars.extent;
    loop.counter = *ProgramVars.counter;
    loop.rnd = RndState;
    loop.square = Program_Square(loop.extent);
    loop.cursorExtent = std::numeric_limits<float>::quiet_NaN();
    Program_ChooseForm(loop);
    Program_RoundColours(loop);
#if SCATTER_WHOLE_PASSES
    loop.aheadExtent = std::numeric_limits<float>::quiet_NaN();
    loop.aheadRecord = 0;
    loop.blockCounter = std::numeric_limits<float>::quiet_NaN();
    loop.aheadBlock = 0;
#endif
    return loop;
}

static SCATTER_ALWAYS_INLINE void Program_Store(ProgramLoop& loop)
{
    *ProgramVars.colourA = loop.colourA;
    *ProgramVars.colourB = loop.colourB;
    *ProgramVars.extent = loop.extent;
    *ProgramVars.counter = loop.counter;
    RndState = loop.rnd;
    Program_RecordCursor(loop);
}

// The check once the flag is seen raised: everything written back, the
// host's check, everything read again. Kept out of the loop; the loop's
// state goes in and comes out by value, so that the loop never gives its
// address away.
static SCATTER_COLD ProgramLoop Program_CheckRaised(ProgramLoop loop, int32_t statementNumber)
{
    Program_Store(loop);
    Host_CheckStatement(statementNumber);
    return Program_Load();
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
static SCATTER_ALWAYS_INLINE bool Program_Check(ProgramLoop& loop, int32_t statementNumber)
{
    if (!Program_FlagRaised())
        return false;
    loop = Program_CheckRaised(loop, statementNumber);
    return true;
}

// Statements 17 to 24 from point `first` on, each through the host's
// operations and followed by its check.
static SCATTER_ALWAYS_INLINE void Program_PointsOneByOne(ProgramLoop& loop, int first)
{
    // Whatever the cursor is to say before these points, the page holds it.
    Program_RecordCursor(loop);
    for (int point = first; point < 8; ++point) {
        Program_PlotPoint(point % 2 == 0 ? loop.colourA : loop.colourB, loop.square, loop.rnd);
        Program_Check(loop, 17 + point);
    }
}

#if SCATTER_WHOLE_PASSES
// The check after point `point` of a whole pass that began at `passRnd`,
// once the flag is seen raised: the generator and the cursor are put where
// the statements one at a time would have left them first.
static SCATTER_COLD ProgramLoop Program_CheckInPass(ProgramLoop loop, uint32_t passRnd, int point)
{
    loop.rnd = Rnd_Jump(passRnd, 2 * point + 2);
    Program_WriteCursor(loop.rnd, loop.extent, point % 2 == 0 ? loop.wholeA : loop.wholeB);
    loop.cursorExtent = std::numeric_limits<float>::quiet_NaN();
    return Program_CheckRaised(loop, 17 + point);
}

// Statements 17 to 24 as one pass whose points were computed together. Each
// point is still stored in its own statement, and the event flag read after
// it. A check that calls the host may change anything, so the points after
// it are left to be drawn one at a time: returns the first of them, 8 when
// the pass is done.
static SCATTER_ALWAYS_INLINE int Program_PointsWhole(ProgramLoop& loop, ProgramRecords& records, int record)
{
    const uint32_t* const index = records.pass[record].index;
    const uint32_t passRnd = loop.rnd;
    const uint32_t nextRnd = Rnd_Jump(passRnd, 16);
    loop.rnd = nextRnd;

    // What statements 6 to 15 make of extent in the next pass when no check
    // runs in between, but for the first pass of a cycle: the loop compares
    // it with the real extent before it takes the points, so that pass is
    // computed when it comes, as after a check.
    const float nextExtent = loop.counter + 1.0f;
    const PassSquare next = Program_PassSquare(nextExtent);
    loop.aheadExtent = next.wholeOffsets ? nextExtent : std::numeric_limits<float>::quiet_NaN();
    loop.aheadRecord = record ^ 1;
    if (SCATTER_LIKELY(next.wholeOffsets))
        Program_ComputePass(nextRnd, next, &records.pass[record ^ 1]);

    uint8_t* const pixels = loop.pixels;
#pragma GCC unroll 8
    for (int point = 0; point < 8; ++point) {
        Page_StoreByte(pixels, index[point], point % 2 == 0 ? loop.byteA : loop.byteB);
        if (Program_FlagRaised()) {
            loop = Program_CheckInPass(loop, passRnd, point);
            return point + 1;
        }
    }
    loop.cursorExtent = loop.extent;
    return 8;
}

// The check after statement `statementNumber` of pass `pass` of a block
// that began with counter `counter` and generator state `rnd`, once the
// flag is seen raised: the variables, the generator and the cursor put
// where the passes one at a time would have left them. Statements 5 and 6
// keep the extent the block began with in its first pass; statements 17 to
// 24 are the pass's points.
static SCATTER_COLD ProgramLoop Program_CheckInBlock(ProgramLoop loop, float counter, uint32_t rnd, int pass,
                                                     int32_t statementNumber)
{
    const int point = statementNumber >= 17 ? statementNumber - 17 : -1;
    const float before = counter + static_cast<float>(pass);
    const float after = before + 1.0f;
    const uint32_t passRnd = Rnd_JumpAhead(rnd, 16u * static_cast<uint32_t>(pass));
    loop.counter = statementNumber == 5 ? before : after;
    if (pass > 0)
        loop.extent = before;
    if (statementNumber == 15 || point >= 0)
        loop.extent = after;
    loop.rnd = passRnd;
    if (pass > 0)
        loop.cursorExtent = before;
    if (point >= 0)
        return Program_CheckInPass(loop, passRnd, point);
    return Program_CheckRaised(loop, statementNumber);
}

// Eight passes whose points computeBlock gave into half `half` of the
// records, where Program_BlockFollows holds for the counter: statements 5
// to 24 of each, every check after its statement, with nothing left to
// compute. The counter's test and the colours' fail in every pass of a
// block, so none of statements 7 to 13 runs; the counter, extent and
// generator of a pass follow from the block's first, and are formed only
// for a check that calls the host. The points of the block after this one,
// if one follows, are computed into the other half: by computeBlock before
// the first pass, or, where the form has halves (computeFirstHalf and
// computeSecondHalf, not null), the first half before the first pass and
// the second before the pass halfway. (With AVX2 and AVX-512 the stores
// overlap the next block's arithmetic better in two parts.) Returns
// 0 when the block ran whole, else the number of the statement whose check
// called the host: the rest of that pass, and the passes after it, are the
// loop's again.
template <PassBlockCompute computeBlock, PassBlockCompute computeFirstHalf, PassBlockCompute computeSecondHalf>
static SCATTER_ALWAYS_INLINE int Program_RunBlock(ProgramLoop& loop, ProgramRecords& records, int half)
{
    const float counter = loop.counter;
    const uint32_t rnd = loop.rnd;
    const float nextCounter = counter + static_cast<float>(ProgramBlockPasses);
    const uint32_t nextRnd = Program_AfterBlock(rnd);
    const int other = half ^ 1;
    const bool follows = Program_BlockFollows(nextCounter, loop.colourA, loop.colourB);
    const PassPoints* const block = &records.pass[half * ProgramBlockPasses];
    PassPoints* const nextBlock = &records.pass[other * ProgramBlockPasses];
    constexpr bool halves = PassBlockGiven<computeFirstHalf> && PassBlockGiven<computeSecondHalf>;
    if (follows) {
        if constexpr (halves)
            computeFirstHalf(nextRnd, nextCounter, nextBlock);
        else
            computeBlock(nextRnd, nextCounter, nextBlock);
    }
    uint8_t* const pixels = loop.pixels;
    const uint8_t byteA = loop.byteA;
    const uint8_t byteB = loop.byteB;
    // Unrolled: every point of the block is then addressed from the
    // records' base, and no pass waits on a loop counter.
#pragma GCC unroll 8
    for (int pass = 0; pass < ProgramBlockPasses; ++pass) {
        if (Program_FlagRaised()) {
            loop = Program_CheckInBlock(loop, counter, rnd, pass, 5);
            return 5;
        }
        // Statement 6: the counter moves on.
        if (Program_FlagRaised()) {
            loop = Program_CheckInBlock(loop, counter, rnd, pass, 6);
            return 6;
        }
        // Statement 15: the extent takes the counter.
        if (Program_FlagRaised()) {
            loop = Program_CheckInBlock(loop, counter, rnd, pass, 15);
            return 15;
        }
        if constexpr (halves)
            if (pass == ProgramBlockPasses / 2 && follows)
                computeSecondHalf(nextRnd, nextCounter, nextBlock);
#pragma GCC unroll 8
        for (int point = 0; point < 8; ++point) {
            Page_StoreByte(pixels, Program_BlockIndex<computeBlock>(block, pass, point),
                           point % 2 == 0 ? byteA : byteB);
            if (Program_FlagRaised()) {
                loop = Program_CheckInBlock(loop, counter, rnd, pass, 17 + point);
                return 17 + point;
            }
        }
    }
    loop.counter = nextCounter;
    loop.extent = nextCounter;
    loop.rnd = nextRnd;
    loop.cursorExtent = nextCounter;
    loop.aheadExtent = std::numeric_limits<float>::quiet_NaN();
    loop.blockCounter = follows ? nextCounter : std::numeric_limits<float>::quiet_NaN();
    loop.aheadBlock = other;
    return 0;
}
#endif

// The routine itself, built four times below: for any processor of the
// family and for x86-64-v2, v3 and v4, from the same source (the
// whole-pass form compiles to each level's instructions), each with its
// level's form of the blocks of eight passes (computeBlock, and its halves
// where they run faster; none in a build without the whole-pass form). All
// of them draw the same pages.
#if SCATTER_WHOLE_PASSES
typedef PassBlockCompute ProgramBlockCompute;
#else
typedef void (*ProgramBlockCompute)();
#endif

template <ProgramBlockCompute computeBlock, ProgramBlockCompute computeFirstHalf = nullptr,
          ProgramBlockCompute computeSecondHalf = nullptr>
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

    ProgramLoop loop = Program_Load();
#if SCATTER_WHOLE_PASSES
    ProgramRecords records;
#endif
    for (;;) {
        // The statement whose check a block of passes stopped at: the pass
        // goes on after it.
        int resumeAfter = 0;
#if SCATTER_WHOLE_PASSES
        if (loop.storesWholePasses &&
            Program_BlockFollows(loop.counter, loop.colourA, loop.colourB)) {
            if (!(loop.blockCounter == loop.counter)) {
                computeBlock(loop.rnd, loop.counter, &records.pass[0]);
                loop.aheadBlock = 0;
            }
            resumeAfter =
                Program_RunBlock<computeBlock, computeFirstHalf, computeSecondHalf>(loop, records, loop.aheadBlock);
            if (resumeAfter == 0)
                continue;
            if (resumeAfter >= 17) {
                Program_PointsOneByOne(loop, resumeAfter - 16);
                continue;
            }
        }
#endif
        if (resumeAfter < 5)
            Program_Check(loop, 5);
        if (resumeAfter < 6) {
            loop.counter = loop.counter + 1.0f;
            Program_Check(loop, 6);
        }
        if (resumeAfter < 15) {
            if (loop.counter > 100000.0f) {
                Program_Check(loop, 7);
                loop.colourA = loop.colourA + 1.0f;
                Program_Check(loop, 8);
                loop.colourB = loop.colourB + 1.0f;
                Program_Check(loop, 9);
                loop.counter = 0.0f;
                Program_Check(loop, 10);
                Program_ColoursChanged(loop);
            }
            if (loop.colourA > 15.0f) {
                Program_Check(loop, 12);
                loop.colourA = 0.0f;
                Program_Check(loop, 12);
                Program_ColoursChanged(loop);
            }
            if (loop.colourB > 15.0f) {
                Program_Check(loop, 13);
                loop.colourB = 0.0f;
                Program_Check(loop, 13);
                Program_ColoursChanged(loop);
            }
            loop.extent = loop.counter;
            Program_Check(loop, 15);
        }
        int firstAlone = 0;
#if SCATTER_WHOLE_PASSES
        // Points are computed ahead only in the whole-pass form.
        if (SCATTER_LIKELY(loop.aheadExtent == loop.extent)) {
            firstAlone = Program_PointsWhole(loop, records, loop.aheadRecord);
        } else if (loop.storesWholePasses) {
            const PassSquare square = Program_PassSquare(loop.extent);
            if (square.wholeOffsets) {
                Program_ComputePass(loop.rnd, square, &records.pass[0]);
                firstAlone = Program_PointsWhole(loop, records, 0);
            }
        }
        if (firstAlone == 8)
            continue;
        if (firstAlone == 0) {
            loop.aheadExtent = std::numeric_limits<float>::quiet_NaN();
            loop.square = Program_Square(loop.extent);
        }
#else
        loop.square = Program_Square(loop.extent);
#endif
        Program_PointsOneByOne(loop, firstAlone);
    }
}

#if SCATTER_WHOLE_PASSES
// With blocks of eight passes computed together in SSE2.
int Program_MainPlain(void* /*unused*/)
{
    return Program_Run<Program_ComputeBlockPlain>();
}
#else
int Program_MainPlain(void* /*unused*/)
{
    return Program_Run<nullptr>();
}
#endif

#if SCATTER_HAVE_X86_LEVELS
// With blocks of eight passes computed together in SSE2, built for
// x86-64-v2.
SCATTER_TARGET_X86_64_V2 int Program_MainV2(void* /*unused*/)
{
    return Program_Run<Program_ComputeBlockV2>();
}

// With blocks of eight passes computed together in AVX2.
SCATTER_TARGET_X86_64_V3 int Program_MainV3(void* /*unused*/)
{
    return Program_Run<Program_ComputeBlockV3, Program_ComputeBlockV3FirstHalf, Program_ComputeBlockV3SecondHalf>();
}

// With blocks of eight passes computed together in AVX-512.
SCATTER_AVX512_BEGIN
SCATTER_TARGET_X86_64_V4 int Program_MainV4(void* /*unused*/)
{
    return Program_Run<Program_ComputeBlock, Program_ComputeBlockFirstHalf, Program_ComputeBlockSecondHalf>();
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
