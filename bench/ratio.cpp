// The benchmarks' main: runs the selected benchmarks, then prints every
// declared ratio whose two rates were measured in this run.
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

// A comparison held by the names of its two rates, not their values, so it can be declared before
// either is measured. `goal` is a lower bound when `atLeast` is true, otherwise an upper bound.
struct RatioLine {
    std::string title;
    std::string numerator;
    std::string denominator;
    double goal;
    bool atLeast;
};

// Reached through functions: benchmark files declare ratios while static
// objects are being built, in no fixed order.
static std::map<std::string, double>& Rates()
{
    // Built on the first call and never deleted, so the reference stays valid even while other
    // static objects are being destroyed.
    static std::map<std::string, double>& rates = *new std::map<std::string, double>;
    return rates;
}

struct FigureLine {
    std::string title;
    double value;
    std::string unit;
};

static std::vector<FigureLine>& Figures()
{
    static std::vector<FigureLine>& figures = *new std::vector<FigureLine>;
    return figures;
}

static std::vector<RatioLine>& Ratios()
{
    static std::vector<RatioLine>& ratios = *new std::vector<RatioLine>;
    return ratios;
}

void Ratio_Record(const std::string& name, double value)
{
    // Assignment, not insertion: when the library runs a benchmark function again to settle its
    // iteration count, the last run's value stands.
    Rates()[name] = value;
}

void Ratio_Figure(const std::string& title, double value, const std::string& unit)
{
    Figures().push_back({title, value, unit});
}

void Ratio_Declare(const std::string& title, const std::string& numerator, const std::string& denominator,
                   double goal, bool atLeast)
{
    Ratios().push_back({title, numerator, denominator, goal, atLeast});
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the library's own flags from argv, so anything left over ends
    // the run before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool printedHeader = false;
    for (const RatioLine& line : Ratios()) {
        const auto n = Rates().find(line.numerator);
        const auto d = Rates().find(line.denominator);
        // A benchmark that was filtered out or skipped before recording leaves its name absent; a
        // zero denominator would make the quotient meaningless.
        if (n == Rates().end() || d == Rates().end() || d->second == 0.0)
            continue;
        if (!printedHeader) {
            std::printf("\n%-40s %10s %8s %s\n", "ratio", "value", "goal", "");
            printedHeader = true;
        }
        const double value = n->second / d->second;
        // Equality counts as met. With goal 0.95 and `atLeast` true, 96 / 100 = 0.96 is met; with
        // goal 1.5 and `atLeast` false, 1.6 is not.
        const bool met = line.atLeast ? value >= line.goal : value <= line.goal;
        std::printf("%-40s %10.3f %s%-6.2f %s\n", line.title.c_str(), value, line.atLeast ? ">=" : "<=",
                    line.goal, met ? "met" : "NOT MET");
    }
    if (!Figures().empty())
        std::printf("\n%-40s %10s %s\n", "figure", "value", "unit");
    for (const FigureLine& line : Figures())
        std::printf("%-40s %10.3f %s\n", line.title.c_str(), line.value, line.unit.c_str());
    // A missed goal shows only in the printed table, not in the exit status.
    return 0;
}
