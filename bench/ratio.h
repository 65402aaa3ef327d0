// Figures measured by the benchmarks of one run (rates or times), and the
// ratios between them printed after the run, with the figures to report.
#pragma once

#include <string>

// Records the latest figure of `name`.
void Ratio_Record(const std::string& name, double value);

// Declares a ratio to print: numerator / denominator, with a goal (`atLeast`
// true: the ratio must reach `goal`; false: it must stay at or below it).
void Ratio_Declare(const std::string& title, const std::string& numerator, const std::string& denominator,
                   double goal, bool atLeast);

// A figure to print after the ratios, with its unit ("M passes/s", "us").
void Ratio_Figure(const std::string& title, double value, const std::string& unit);
