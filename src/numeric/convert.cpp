// Conversions from floating point to whole numbers.
#include "numeric/numeric.h"

#include <cmath>

int64_t Num_RoundToInt(long double x)
{
    // roundeven does not depend on the current rounding mode, so a caller
    // that changed it cannot move a tie.
    const long double rounded = Compiler_RoundEvenL(x);
    // The range test comes before the cast: converting a value the target
    // cannot hold is undefined, whatever the processor happens to return.
    // NaN fails both comparisons and lands here too.
    constexpr long double lowest = -0x1p63L;
    constexpr long double beyond = 0x1p63L;
    if (!(rounded >= lowest && rounded < beyond))
        return INT64_MIN;
    return static_cast<int64_t>(rounded);
}
