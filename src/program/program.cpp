// The pattern: points scattered over a square that grows from the centre,
// in two colours that move on by one palette entry each time it restarts.
#include "program/program.h"

#include <cmath>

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
// of 14 in double, 15 otherwise).
static void Program_PlotPoint(float colourVariable, float extent)
{
    const uint32_t colour = static_cast<uint32_t>(Num_RoundToInt(colourVariable));
    const double e = extent;
    const float r1 = Rnd_Next();
    const float y = static_cast<float>(std::floor(static_cast<double>(r1) * (e / 156.0)) + (e / -312.0 + 240.0));
    const float r2 = Rnd_Next();
    const float x = static_cast<float>(std::floor(static_cast<double>(r2) * (e / 156.0)) + (e / -312.0 + 320.0));
    Gfx_PlotPoint(x, y, colour, PlotColourGiven);
}

int Program_Main(void* /*unused*/)
{
    // Taken in this order, each cleared before the first statement.
    ProgramVars.colourA = Program_TakeVariable();
    ProgramVars.colourB = Program_TakeVariable();
    ProgramVars.extent = Program_TakeVariable();
    ProgramVars.counter = Program_TakeVariable();
    float& colourA = *ProgramVars.colourA;
    float& colourB = *ProgramVars.colourB;
    float& extent = *ProgramVars.extent;
    float& counter = *ProgramVars.counter;

    Host_ChainResume();

    // The checks sit exactly after the statements that carry them; a check
    // reports the number of the statement just finished, so moving one
    // changes what a pause or an error dialog shows.
    Rnd_Randomize(Clock_Timer());
    Host_Check(1);
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    Host_Check(2);
    colourA = 0.0f;
    Host_Check(3);
    colourB = 8.0f;
    Host_Check(3);
    extent = 100000.0f;
    Host_Check(3);

    for (;;) {
        Host_Check(5);
        counter = counter + 1.0f;
        Host_Check(6);
        if (counter > 100000.0f) {
            Host_Check(7);
            colourA = colourA + 1.0f;
            Host_Check(8);
            colourB = colourB + 1.0f;
            Host_Check(9);
            counter = 0.0f;
            Host_Check(10);
        }
        if (colourA > 15.0f) {
            Host_Check(12);
            colourA = 0.0f;
            Host_Check(12);
        }
        if (colourB > 15.0f) {
            Host_Check(13);
            colourB = 0.0f;
            Host_Check(13);
        }
        extent = counter;
        Host_Check(15);
        Program_PlotPoint(colourA, extent);
        Host_Check(17);
        Program_PlotPoint(colourB, extent);
        Host_Check(18);
        Program_PlotPoint(colourA, extent);
        Host_Check(19);
        Program_PlotPoint(colourB, extent);
        Host_Check(20);
        Program_PlotPoint(colourA, extent);
        Host_Check(21);
        Program_PlotPoint(colourB, extent);
        Host_Check(22);
        Program_PlotPoint(colourA, extent);
        Host_Check(23);
        Program_PlotPoint(colourB, extent);
        Host_Check(24);
    }
}
