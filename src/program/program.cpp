// The pattern: points scattered over a square that grows from the centre,
// in two colours that move on by one palette entry each time it restarts.
#include "program/program.h"

#include <cmath>

#include "base/compiler.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"

ProgramVariables ProgramVars = {nullptr, nullptr, nullptr, nullptr};

static float* Program_TakeVariable()
{
    float* variable = static_cast<float*>(Host_StaticAlloc(4));
    *variable = 0.0f;
    return variable;
}

// One point at a random place of the current square. The vertical draw
// comes first. Every step is a double operation in exactly this order, and
// only the final sum is rounded to single: single or exact arithmetic moves
// some points by a pixel (extent 2880 with a draw of 0.8125 gives an offset
// of 14 in double, 15 otherwise). The quotients of extent come from
// Program_Square, formed once for all points of the same extent.
struct ProgramSquare {
    double spread;  // extent / 156
    double top;     // extent / -312 + 240
    double left;    // extent / -312 + 320
};

static SCATTER_ALWAYS_INLINE ProgramSquare Program_Square(float extent)
{
    const double e = extent;
    return ProgramSquare{e / 156.0, e / -312.0 + 240.0, e / -312.0 + 320.0};
}

static SCATTER_ALWAYS_INLINE void Program_PlotPoint(float colourVariable, const ProgramSquare& square,
                                                                    uint32_t& rnd)
{
    const uint32_t colour = static_cast<uint32_t>(Num_RoundSingleToInt(colourVariable));
    const float r1 = Rnd_NextOn(rnd);
    const float y = static_cast<float>(std::floor(static_cast<double>(r1) * square.spread) + square.top);
    const float r2 = Rnd_NextOn(rnd);
    const float x = static_cast<float>(std::floor(static_cast<double>(r2) * square.spread) + square.left);
    Gfx_PlotPoint(x, y, colour, PlotColourGiven);
}

// What the loop works on between two checks that call into the host: the
// four variables and the generator state, in registers. Every check that
// finds the event flag raised writes them back to the static pool and to
// RndState first and reads them again afterwards, so whoever holds the
// program thread in the check sees (and may change) the real ones. Between
// such checks nothing but this thread touches them.
struct ProgramRegisters {
    float colourA;
    float colourB;
    float extent;
    float counter;
    uint32_t rnd;
    ProgramSquare square;  // of extent
};

static SCATTER_ALWAYS_INLINE void Program_Load(ProgramRegisters& r)
{
    r.colourA = *ProgramVars.colourA;
    r.colourB = *ProgramVars.colourB;
    r.extent = *ProgramVars.extent;
    r.counter = *ProgramVars.counter;
    r.rnd = RndState;
    r.square = Program_Square(r.extent);
}

static SCATTER_ALWAYS_INLINE void Program_Store(const ProgramRegisters& r)
{
    *ProgramVars.colourA = r.colourA;
    *ProgramVars.colourB = r.colourB;
    *ProgramVars.extent = r.extent;
    *ProgramVars.counter = r.counter;
    RndState = r.rnd;
}

// The check after a statement of the loop.
static SCATTER_ALWAYS_INLINE void Program_Check(ProgramRegisters& r, int32_t statementNumber)
{
    if (SCATTER_UNLIKELY(Host_EventFlag.load(std::memory_order_acquire) != 0)) {
        Program_Store(r);
        Host_CheckStatement(statementNumber);
        Program_Load(r);
    }
}

// The routine itself, built twice below: once for any x86-64 processor and
// once for x86-64-v2, where floor and the rounding to even are single
// instructions instead of calls. Both builds do the same IEEE operations in
// the same order, so they draw the same pages.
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
        r.square = Program_Square(r.extent);
        Program_Check(r, 15);
        Program_PlotPoint(r.colourA, r.square, r.rnd);
        Program_Check(r, 17);
        Program_PlotPoint(r.colourB, r.square, r.rnd);
        Program_Check(r, 18);
        Program_PlotPoint(r.colourA, r.square, r.rnd);
        Program_Check(r, 19);
        Program_PlotPoint(r.colourB, r.square, r.rnd);
        Program_Check(r, 20);
        Program_PlotPoint(r.colourA, r.square, r.rnd);
        Program_Check(r, 21);
        Program_PlotPoint(r.colourB, r.square, r.rnd);
        Program_Check(r, 22);
        Program_PlotPoint(r.colourA, r.square, r.rnd);
        Program_Check(r, 23);
        Program_PlotPoint(r.colourB, r.square, r.rnd);
        Program_Check(r, 24);
    }
}

int Program_MainPlain(void* /*unused*/)
{
    return Program_Run();
}

#if SCATTER_HAVE_X86_LEVELS
SCATTER_TARGET_X86_64_V2 int Program_MainFast(void* /*unused*/)
{
    return Program_Run();
}

int Program_Main(void* argument)
{
    return Compiler_CpuHasX86_64V2() ? Program_MainFast(argument) : Program_MainPlain(argument);
}
#else
int Program_MainFast(void* argument)
{
    return Program_MainPlain(argument);
}

int Program_Main(void* argument)
{
    return Program_MainPlain(argument);
}
#endif
