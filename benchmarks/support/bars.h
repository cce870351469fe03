// A benchmark program registers its benchmarks with Google Benchmark as usual, and its main() returns runBars().
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

/// A limit on the ratio of two benchmarks of one program. A benchmark is given by its registered name and its
/// arguments, as "add/1000", without such endings as "/real_time" and "/threads:8".
struct Bar {
    /// One word, such as "call.empty".
    std::string name;
    std::string ours;
    std::string peer;
    /// The most that ours / peer may be.
    double limit;
    /// The counter to compare, such as "heap_bytes". Without one it is the real (or manual) time of an iteration.
    std::string counter = {};
};

/// Runs the benchmarks as interleaved repetitions, then prints "NAME ours peer ratio bar ok|SHORT" for each bar, from
/// the medians. Returns the exit code: 1 when a benchmark called SkipWithError() or a bar lacks a result. A bar that
/// is SHORT is no failure.
///
/// Takes Google Benchmark's options, and also:
///   --quick      runs each benchmark once and briefly, to show that it still works
///   --bars=FILE  appends the bars' lines to FILE in place of printing them
int runBars(int argc, char** argv, const std::vector<Bar>& bars);

}  // namespace bench
