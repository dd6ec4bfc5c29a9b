#pragma once
// Rounds of several workloads taken in turn (A B C A B C ...), so that a change in the
// machine's load falls on all of them alike; each is reported by its median time with the
// spread of its rounds, and ratios are taken between medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct TWorkload {
  std::string name;
  std::function<void()> run;
};

struct TTiming {
  std::string name;
  double median = 0, low = 0, high = 0;  // milliseconds; low/high: quartiles of the rounds
};

inline std::vector<TTiming> RunInterleaved(const std::vector<TWorkload>& loads, int rounds) {
  std::vector<std::vector<double>> times(loads.size());
  for (auto& w : loads) w.run();  // warm caches and lazily made state once, untimed
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < loads.size(); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      loads[i].run();
      auto t1 = std::chrono::steady_clock::now();
      times[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::vector<TTiming> out;
  for (size_t i = 0; i < loads.size(); ++i) {
    auto& t = times[i];
    std::sort(t.begin(), t.end());
    auto at = [&](double q) { return t[size_t(q * double(t.size() - 1) + 0.5)]; };
    out.push_back({loads[i].name, at(0.5), at(0.25), at(0.75)});
  }
  return out;
}

inline void PrintTimings(const std::vector<TTiming>& timings, const char* unit = "ms",
                         double scale = 1.0) {
  std::printf("%-14s %12s %24s\n", "workload", "median", "quartiles");
  for (auto& t : timings)
    std::printf("%-14s %9.3f %s  [%.3f .. %.3f]\n", t.name.c_str(), t.median * scale, unit,
                t.low * scale, t.high * scale);
}

// "a / b: 0.52x (0.48 .. 0.57)": the ratio of medians and the ratio range of the quartiles.
inline void PrintRatio(const TTiming& a, const TTiming& b) {
  std::printf("%s / %s: %.2fx  (%.2f .. %.2f)\n", a.name.c_str(), b.name.c_str(),
              a.median / b.median, a.low / b.high, a.high / b.low);
}
