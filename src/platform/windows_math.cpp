// The C library functions that mingw-w64's runtime lacks and GCC calls for
// its roundeven builtins where it cannot inline them (single and double
// precision without SSE4.1). Each widens to the x87 extended format, where
// GCC rounds inline with the rounding control forced to nearest-even, so the
// result does not depend on the current rounding mode; the rounded value is
// an integer of the argument's own magnitude, so narrowing it back is exact.
extern "C" float roundevenf(float x)
{
    return static_cast<float>(__builtin_roundevenl(static_cast<long double>(x)));
}

extern "C" double roundeven(double x)
{
    return static_cast<double>(__builtin_roundevenl(static_cast<long double>(x)));
}
