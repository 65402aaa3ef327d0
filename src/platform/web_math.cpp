// The roundeven functions Emscripten's C library lacks. rint rounds in the
// current rounding mode, which nothing in this program changes from the
// default, round to nearest with ties to even; WebAssembly's nearest
// instruction is exactly that.
#include <cmath>

#include "platform/web/web_compat.h"

float roundevenf(float x)
{
    return rintf(x);
}

double roundeven(double x)
{
    return rint(x);
}

long double roundevenl(long double x)
{
    return rintl(x);
}
