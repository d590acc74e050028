// The report of an interleaved benchmark: the ratios of the peer's time to
// ours, one per pair of runs, printed as their median, minimum and maximum.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline void print_ratios(const char* what, const char* peer, std::vector<double> r, const char* extra = "") {
  if (r.empty()) return;
  std::sort(r.begin(), r.end());
  std::printf("%s: %s time / ours: median %.2f (min %.2f, max %.2f, %zu pairs)%s\n", what, peer, r[r.size() / 2],
              r.front(), r.back(), r.size(), extra);
}

// Runs the registered benchmarks; false when the command line was bad.
inline bool run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
