// Interleaved timing of our code and a peer library doing the same work.
// Every round times one run of each, the order alternating between rounds;
// the round's ratio is the peer's time over ours (above 1: we are faster).
// The median ratio is printed with the min and max, beside the median times
// and the share of a 60 fps frame (16.7 ms) our median uses.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace pairs
