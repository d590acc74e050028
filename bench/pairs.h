// Interleaved pairs: the measuring core the benches of this folder share.
//
// Our code and the peer's run in alternation, A then B, then B then A, and so
// on, so that a busy machine slows both sides of a pair alike; a pair's ratio
// is the peer's time over ours (above 1: we are faster). A bench prints the
// median of the pair ratios with their min and max (a fastest-of-N figure
// may stand beside it, never instead). Two forms:
//
// - run(): one step of each side per round, the medians with the share of a
//   60 fps frame (16.7 ms) our median uses (transitions, sprites, sound);
// - measure(): each side of a pair runs a batch of calls sized so that it
//   takes about min_side_ms, for steps of a few microseconds (kernels,
//   interpreter, presentation, start-up).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pairs {

inline double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds from "--rounds N" on the command line, else the default.
inline int rounds_from_args(int argc, char** argv, int fallback) {
  for (int i = 1; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "--rounds") == 0) return std::max(1, std::atoi(argv[i + 1]));
  return fallback;
}

inline void print_header() {
  std::printf("%-34s %9s %9s %9s %10s %10s %8s\n", "bench", "median", "min", "max", "ours_us", "peer_us", "frame%");
}

// ours(round) and peer(round) each do one step of the work.
template <class Ours, class Peer>
double run(const char* name, int rounds, Ours ours, Peer peer) {
  std::vector<double> ratio, t_ours, t_peer;
  const int warm = std::max(2, rounds / 20);
  for (int r = 0; r < rounds + warm; r++) {
    // Times f then g; returns the two durations.
    auto in_turn = [](auto& f, auto& g, int round, double* tf, double* tg) {
      const double t0 = now_s();
      f(round);
      const double t1 = now_s();
      g(round);
      *tf = t1 - t0;
      *tg = now_s() - t1;
    };
    double a, b;
    if (r % 2 == 0) in_turn(ours, peer, r, &a, &b);
    else in_turn(peer, ours, r, &b, &a);
    if (r < warm) continue;
    ratio.push_back(b / a);
    t_ours.push_back(a);
    t_peer.push_back(b);
  }
  const double med = median(ratio), ours_med = median(t_ours);
  std::printf("%-34s %8.2fx %8.2fx %8.2fx %10.1f %10.1f %7.2f%%\n", name, med,
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
              ours_med * 1e6, median(t_peer) * 1e6, ours_med / (1.0 / 60) * 100);
  return med;
}


// ---- Batches of calls per side --------------------------------------------


struct Options {
  int pairs = 21;            // odd, so the median is one pair's ratio
  double min_side_ms = 2.0;  // each side of a pair runs at least this long
  std::string filter;        // only cases whose name contains it
  double (*clock)() = now_s; // seconds; the wall clock unless a bench counts processor time
  std::vector<std::string> flags;   // the bench's own flags given (see parse_args)
};

inline bool has_flag(const Options& o, const std::string& flag) {
  return std::find(o.flags.begin(), o.flags.end(), flag) != o.flags.end();
}

struct Result {
  double median = 0, min = 0, max = 0;  // ratios B time / A time
  double best = 0;                      // fastest B over fastest A
  double a_us = 0, b_us = 0;            // median time of one call, microseconds
  int pairs = 0;
};

// --pairs N, --min-ms X, --filter TEXT, and the bench's own flags (without
// values); anything else: a usage message and exit 2.
inline Options parse_args(int argc, char** argv, const std::vector<std::string>& own_flags = {}) {
  Options o;
  std::string usage_extra;
  for (const std::string& f : own_flags) usage_extra += " [" + f + "]";
  for (int i = 1; i < argc; i++) {
    if (std::find(own_flags.begin(), own_flags.end(), argv[i]) != own_flags.end()) {
      o.flags.push_back(argv[i]);
      continue;
    }
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (!std::strcmp(argv[i], "--pairs")) o.pairs = std::max(1, std::atoi(next("--pairs")));
    else if (!std::strcmp(argv[i], "--min-ms")) o.min_side_ms = std::max(0.01, std::atof(next("--min-ms")));
    else if (!std::strcmp(argv[i], "--filter")) o.filter = next("--filter");
    else {
      std::fprintf(stderr, "usage: %s%s [--pairs N] [--min-ms MS] [--filter TEXT]\n", argv[0], usage_extra.c_str());
      std::exit(2);
    }
  }
  return o;
}

inline bool selected(const Options& o, const std::string& name) {
  return o.filter.empty() || name.find(o.filter) != std::string::npos;
}

// Times `batch` calls of f.
inline double timed(const std::function<void()>& f, long batch, double (*clock)() = now_s) {
  const double t0 = clock();
  for (long i = 0; i < batch; i++) f();
  return clock() - t0;
}

inline Result measure(const std::function<void()>& a, const std::function<void()>& b, const Options& o) {
  // Warm both sides (tables, caches, lazily built state), then size the batch
  // on the slower one so that neither side is timed in a few microseconds.
  a();
  b();
  long probe = 1;
  double per = 0;
  for (;;) {
    const double t = std::max(timed(a, probe, o.clock), timed(b, probe, o.clock));
    if (t >= 2e-4 || probe >= (1L << 30)) {
      per = t / double(probe);
      break;
    }
    probe *= 4;
  }
  const long batch = std::max(1L, long(o.min_side_ms / 1000 / std::max(per, 1e-12)));
  std::vector<double> ratios, ta, tb;
  for (int i = 0; i < o.pairs; i++) {
    double x, y;
    if (i % 2 == 0) {
      x = timed(a, batch, o.clock);
      y = timed(b, batch, o.clock);
    } else {
      y = timed(b, batch, o.clock);
      x = timed(a, batch, o.clock);
    }
    ta.push_back(x / double(batch));
    tb.push_back(y / double(batch));
    ratios.push_back(y / x);
  }
  Result r;
  r.pairs = o.pairs;
  r.median = median(ratios);
  r.min = *std::min_element(ratios.begin(), ratios.end());
  r.max = *std::max_element(ratios.begin(), ratios.end());
  r.best = *std::min_element(tb.begin(), tb.end()) / *std::min_element(ta.begin(), ta.end());
  r.a_us = median(ta) * 1e6;
  r.b_us = median(tb) * 1e6;
  return r;
}

// One table row: case name, our time, the peer's name and time, the ratios.
inline void print_header(const char* a_label, const char* b_label) {
  std::printf("%-34s %12s  %-24s %12s  %-26s %s\n", "case", (std::string(a_label) + " us").c_str(), b_label,
              (std::string(b_label) + " us").c_str(), "ratio median (min-max)", "best-of-N");
}

// Two decimals, three significant digits below 0.1.
inline std::string ratio_text(double v) {
  char b[32];
  std::snprintf(b, sizeof b, v < 0.1 ? "%.3f" : "%.2f", v);
  return b;
}

inline void print_row(const std::string& name, const std::string& peer, const Result& r) {
  const std::string ratio = ratio_text(r.median) + " (" + ratio_text(r.min) + "-" + ratio_text(r.max) + ")";
  std::printf("%-34s %12.2f  %-24s %12.2f  %-26s %s\n", name.c_str(), r.a_us, peer.c_str(), r.b_us, ratio.c_str(),
              ratio_text(r.best).c_str());
  std::fflush(stdout);
}

}  // namespace pairs
