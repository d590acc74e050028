// Start to first frame: the morlin command, headless, on a 640x480 title
// whose "start" draws a full-screen picture (EDT) and refreshes the screen;
// the run stops at virtual millisecond 1, just after that first frame. Each
// run is paired with `morlin --version` (loading the program and leaving),
// so the second column shows what the process start alone costs.
//
//   bench_startup [--pairs N] [--filter TEXT]
//
// Goals: start to first frame under 10 ms, peak memory under 32 MB. The
// ratio printed is the goal over the median (1 or more: the goal is met).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/morlinc/compiler.h"
#include "img_encode.h"
#include "pairs.h"

namespace fs = std::filesystem;

namespace {

constexpr double kGoalMs = 10.0;
constexpr double kGoalMb = 32.0;

bool write(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

bool compile(const fs::path& out, const std::string& source) {
  std::vector<uint8_t> image;
  std::string error;
  if (!morlinc::compile_source(out.filename().string(), source, &image, &error)) {
    std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    return false;
  }
  return write(out, image);
}

// The title: environment file, init with its font settings, start drawing BG.
bool make_title(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream(dir / "MORLIN.ENV", std::ios::binary) << "TITLEBAR startup\r\n";
  if (!compile(dir / "init.hgo", "function $main() {\n}\nfunction $cb_init() {\n  MSG_FONT(24, -1, -1, 0);\n}\n"))
    return false;
  if (!compile(dir / "start.hgo",
               "function $main() {\n  pic_load(0, \"BG\", 0, 0);\n  grp_refresh(0, 0, 640, 480);\n  WAIT(1000);\n}\n"))
    return false;
  // A photo-like picture: smooth light with grain.
  std::vector<uint8_t> bgr(size_t(640) * 480 * 3);
  uint32_t seed = 1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      for (int c = 0; c < 3; c++) {
        seed = seed * 1103515245u + 12345u;
        double v = 128 + 90 * std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.013) + int(seed >> 28) - 8;
        bgr[(size_t(y) * 640 + x) * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
  return write(dir / "BG.EDT", imgenc::edt_encode(bgr.data(), 640, 480));
}

struct Run {
  double ms = 0;
  double max_rss_mb = 0;
  int status = -1;
};

Run run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double t0 = pairs::now_s();
  pid_t pid = fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.ms = (pairs::now_s() - t0) * 1000;
  r.max_rss_mb = double(ru.ru_maxrss) / 1024;
  r.status = status;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  pairs::Options opt = pairs::parse_args(argc, argv);
  opt.min_side_ms = 0;   // one process per side of a pair
  const fs::path work = fs::temp_directory_path() / ("morlin-bench-startup-" + std::to_string(getpid()));
  const fs::path title = work / "title";
  if (!make_title(title)) return 1;
  const std::string home = (work / "home").string();
  const std::vector<std::string> title_run = {MORLIN_EXE, "--headless", "--until", "1", "--save-dir", home + "/save",
                                              "--config-dir", home + "/config", title.string()};
  const std::vector<std::string> version_run = {MORLIN_EXE, "--version"};
  Run first = run(title_run);
  if (first.status != 0) {
    std::fprintf(stderr, "bench_startup: the title run failed (status %d): %s\n", first.status,
                 (MORLIN_EXE " --headless " + title.string()).c_str());
    return 1;
  }
  std::vector<double> rss;
  pairs::Result r = pairs::measure(
      [&] {
        Run x = run(title_run);
        rss.push_back(x.max_rss_mb);
      },
      [&] { run(version_run); }, opt);
  std::sort(rss.begin(), rss.end());
  std::printf("start to first frame, morlin --headless on a 640x480 title, %d pairs\n", opt.pairs);
  pairs::print_header("title", "morlin --version");
  pairs::print_row("start to first frame", "process start alone", r);
  const double ms = r.a_us / 1000;
  std::printf("start to first frame: median %.2f ms; goal %.0f ms: goal/median = %s\n", ms, kGoalMs,
              pairs::ratio_text(kGoalMs / ms).c_str());
  std::printf("peak memory: median %.1f MB (max %.1f MB); goal %.0f MB: goal/median = %s\n", rss[rss.size() / 2],
              rss.back(), kGoalMb, pairs::ratio_text(kGoalMb / rss[rss.size() / 2]).c_str());
  std::error_code ec;
  if (!std::getenv("MORLIN_KEEP_TEMP")) fs::remove_all(work, ec);
  else std::printf("title kept in %s\n", title.c_str());
  return 0;
}
