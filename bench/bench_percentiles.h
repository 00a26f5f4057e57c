// Wall-clock samples a benchmark collects by hand (one per join, upload, page...), reported as
// p50_<unit> and p99_<unit> counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

inline void Percentiles(benchmark::State& state, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  state.counters[std::string("p50_") + unit] = v[v.size() / 2];
  state.counters[std::string("p99_") + unit] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}
