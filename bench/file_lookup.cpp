// Loose file lookups through the data-file layer (data_file_exists, what
// every picture, sound and script candidate costs) in title folders of 10,
// 1,000, 10,000 and 30,000 files, beside the kernel answering the same
// question for a case-sensitive engine: stat() of the exact-case path.
//
// The names asked for need case folding (the files are lower case, titles
// ask in upper case), so ours goes through the folder index while the peer
// is handed the spelling on disk; misses ask for names that are not there.
// stat() of the exact path is the floor of any lookup on this system (one
// hashed directory-entry lookup in the kernel), so a ratio near 1 means the
// case folding, the confinement checks and the engine's own bookkeeping cost
// little beside it. The goal is absolute: under 2 us per lookup at 30,000
// files, hits and misses alike, and no growth with the folder.
//
// Each pair times 1,000 lookups of ours and 1,000 of the peer's, in turns
// (which side goes first alternates); the ratio is peer time / our time
// (above 1: we are faster). Printed: median, min and max over the pairs, our
// median time per lookup, and the one-time cost of listing the folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/archive.h"
#include "data/datafile.h"
#include "platform/fs.h"

namespace {

constexpr int kSizes[] = {10, 1000, 10000, 30000};
constexpr int kBatch = 1000;
constexpr int kPairs = 41;

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Folders {
  std::string root;
  std::map<int, std::string> dir;
  Folders() {
    char tmpl[] = "/tmp/morlin-bench-lookup-XXXXXX";
    root = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    for (int n : kSizes) {
      std::string d = root + "/title" + std::to_string(n);
      std::filesystem::create_directories(d);
      for (int i = 0; i < n; ++i) std::ofstream(d + "/" + disk_name(i)) << "x";
      dir[n] = d;
    }
    // A real title folder has not changed for a while; one changed this very
    // moment is listed again until its change is safely in the past.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static std::string disk_name(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "cg%05d.ed8", i);
    return b;
  }
  static std::string asked_name(int i) {   // as a script spells it
    char b[32];
    std::snprintf(b, sizeof b, "CG%05d.ED8", i);
    return b;
  }
  static std::string missing_name(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "CG%05dX.ED8", i);
    return b;
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

struct Result {
  double median = 0, min = 0, max = 0, ours_ns = 0, listing_ms = 0;
};
std::map<std::string, Result> g_results;

void run(benchmark::State& state, bool hits) {
  const int n = int(state.range(0));
  const std::string dir = folders().dir[n];
  std::filesystem::current_path(dir);
  res::datafile_reset();
  res::archive_reset();
  plat::fs_reset();
  std::vector<std::string> ours, peer;
  std::mt19937 rng(12345);
  for (int k = 0; k < kBatch; ++k) {
    int i = int(rng() % uint32_t(n));
    ours.push_back(hits ? Folders::asked_name(i) : Folders::missing_name(i));
    peer.push_back(dir + "/" + (hits ? Folders::disk_name(i) : Folders::missing_name(i)));
  }
  // The first lookup lists the folder; it is reported, not paired.
  auto t0 = Clock::now();
  res::data_file_exists(ours[0].c_str());
  const double listing_ms = seconds(Clock::now() - t0) * 1e3;

  auto time_ours = [&] {
    int found = 0;
    auto a = Clock::now();
    for (const std::string& s : ours) found += res::data_file_exists(s.c_str());
    double t = seconds(Clock::now() - a);
    benchmark::DoNotOptimize(found);
    if (found != (hits ? kBatch : 0)) state.SkipWithError("ours answered wrongly");
    return t;
  };
  auto time_peer = [&] {
    int found = 0;
    auto a = Clock::now();
    for (const std::string& s : peer) {
      struct stat st;
      found += ::stat(s.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    double t = seconds(Clock::now() - a);
    benchmark::DoNotOptimize(found);
    if (found != (hits ? kBatch : 0)) state.SkipWithError("the peer answered wrongly");
    return t;
  };
  time_ours();
  time_peer();
  std::vector<double> ratios, our_times;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      double o, q;
      if (p % 2 == 0) {
        o = time_ours();
        q = time_peer();
      } else {
        q = time_peer();
        o = time_ours();
      }
      ratios.push_back(q / o);
      our_times.push_back(o);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(our_times.begin(), our_times.end());
  Result r;
  r.median = ratios[ratios.size() / 2];
  r.min = ratios.front();
  r.max = ratios.back();
  r.ours_ns = our_times[our_times.size() / 2] / kBatch * 1e9;
  r.listing_ms = listing_ms;
  state.counters["ratio_median"] = r.median;
  state.counters["ratio_min"] = r.min;
  state.counters["ratio_max"] = r.max;
  state.counters["ours_ns"] = r.ours_ns;
  state.counters["listing_ms"] = r.listing_ms;
  char key[64];
  std::snprintf(key, sizeof key, "%s %6d files", hits ? "hit " : "miss", n);
  g_results[key] = r;
}

void BM_FoldedHit(benchmark::State& s) { run(s, true); }
void BM_Miss(benchmark::State& s) { run(s, false); }

BENCHMARK(BM_FoldedHit)->Arg(10)->Arg(1000)->Arg(10000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss)->Arg(10)->Arg(1000)->Arg(10000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  folders();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nfile lookup, data_file_exists vs stat() of the exact path (ratio = peer time / ours, %d pairs of %d):\n",
              kPairs, kBatch);
  for (const auto& [name, r] : g_results)
    std::printf("  %s: ratio median %.2f (min %.2f, max %.2f), ours %.0f ns per lookup%s, folder listed once in %.2f ms\n",
                name.c_str(), r.median, r.min, r.max, r.ours_ns, r.ours_ns < 2000 ? "" : " (goal < 2000 ns)",
                r.listing_ms);
  benchmark::Shutdown();
  return 0;
}
