#pragma once
// Rounds of several workloads taken in turn (A B C, B C A, C A B, ...), so that a change in the
// machine's load falls on all of them alike and none always runs first; each is reported by the
// median of its rounds with their quartiles, and ratios are taken round by round.
//
// Every round is timed twice: by the wall clock, and by the processor time it used (this
// process's threads and the child processes it waited for, such as a peer program). On a
// machine shared with other work the processor time is the fairer figure: waiting for a turn on
// a busy processor is not the workload's cost, and a peer run as a program is charged its own
// processor time just as our code is. The ratios are printed for both.
#include <sys/resource.h>
#include <time.h>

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

// The median of a set of rounds and its quartiles.
struct TSpread {
  double median = 0, low = 0, high = 0;
};

inline TSpread SpreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[size_t(q * double(v.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.25), at(0.75)};
}

struct TTiming {
  std::string name;
  double median = 0, low = 0, high = 0;  // wall clock, milliseconds; low/high: quartiles
  TSpread cpu;                           // processor time, milliseconds
  std::vector<double> wallRounds, cpuRounds;
};

// Processor time used so far by this process (all its threads) and by the children it waited
// for, in milliseconds.
inline double ProcessorMs() {
  timespec self{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return double(self.tv_sec) * 1e3 + double(self.tv_nsec) / 1e6 + ms(children.ru_utime) +
         ms(children.ru_stime);
}

inline std::vector<TTiming> RunInterleaved(const std::vector<TWorkload>& loads, int rounds) {
  std::vector<TTiming> out(loads.size());
  for (size_t i = 0; i < loads.size(); ++i) out[i].name = loads[i].name;
  for (auto& w : loads) w.run();  // warm caches and lazily made state once, untimed
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < loads.size(); ++k) {
      const size_t i = (k + size_t(r)) % loads.size();
      const double cpu0 = ProcessorMs();
      const auto t0 = std::chrono::steady_clock::now();
      loads[i].run();
      const auto t1 = std::chrono::steady_clock::now();
      const double cpu1 = ProcessorMs();
      out[i].wallRounds.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      out[i].cpuRounds.push_back(cpu1 - cpu0);
    }
  }
  for (TTiming& t : out) {
    const TSpread wall = SpreadOf(t.wallRounds);
    t.median = wall.median;
    t.low = wall.low;
    t.high = wall.high;
    t.cpu = SpreadOf(t.cpuRounds);
  }
  return out;
}

// The spread of the rounds as a share of the median: half the distance between the quartiles.
inline double SpreadPercent(const TSpread& s) {
  return s.median > 0 ? 50.0 * (s.high - s.low) / s.median : 0;
}

inline void PrintTimings(const std::vector<TTiming>& timings, const char* unit = "ms",
                         double scale = 1.0) {
  std::printf("%-14s %-36s %-36s\n", "workload", "processor time: median [quartiles]",
              "wall clock: median [quartiles]");
  for (auto& t : timings) {
    char cpu[64], wall[64];
    std::snprintf(cpu, sizeof cpu, "%.3f %s [%.3f .. %.3f] +-%.0f%%", t.cpu.median * scale, unit,
                  t.cpu.low * scale, t.cpu.high * scale, SpreadPercent(t.cpu));
    std::snprintf(wall, sizeof wall, "%.3f %s [%.3f .. %.3f] +-%.0f%%", t.median * scale, unit,
                  t.low * scale, t.high * scale, SpreadPercent({t.median, t.low, t.high}));
    std::printf("%-14s %-36s %-36s\n", t.name.c_str(), cpu, wall);
  }
}

// The ratio of a to b taken in each round (the two ran next to each other, under the same
// load), as the median of the rounds with their quartiles.
inline TSpread PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return SpreadOf(r);
}

// "a / b: processor time 0.52x (0.48 .. 0.57), wall clock 0.55x (0.47 .. 0.60)": the median of
// the rounds' ratios and their quartiles; the processor time is the figure to judge by.
inline void PrintRatio(const TTiming& a, const TTiming& b) {
  const TSpread cpu = PairedRatio(a.cpuRounds, b.cpuRounds);
  const TSpread wall = PairedRatio(a.wallRounds, b.wallRounds);
  std::printf("%s / %s: processor time %.2fx (%.2f .. %.2f), wall clock %.2fx (%.2f .. %.2f)\n",
              a.name.c_str(), b.name.c_str(), cpu.median, cpu.low, cpu.high, wall.median, wall.low,
              wall.high);
}
