// Text drawing: a 25-character full-width line with a drop shadow drawn into
// a 640x480 page, anti-aliasing off and on, beside SDL_ttf rendering the same
// line in the same font file and size into a 640x480 surface (solid and
// blended mode), in the same run. Each sample times ours and SDL_ttf on the
// same lines one after the other (the order alternates between samples); the
// ratio of a sample is SDL_ttf's time over ours (above 1: we are faster), and
// the median, minimum and maximum of the ratios are printed.
//
// "repeat" draws one line again and again (what the glyph cache and the
// anti-aliasing mask cache are for: a page redrawn, a line revealed in
// several runs); "varied" cycles through eight different lines, so every
// anti-aliased run renders and filters its mask afresh (glyphs of both sides
// stay cached, as in a scene).
//
// Goals: ahead of SDL_ttf on repeated text, and one line in anti-aliased mode
// in under 1/10 of a 60 fps frame (1.667 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/page.h"
#include "platform/font.h"
#include "platform/textconv.h"
#include "text/font.h"

#if HAVE_SDL_TTF
#include "peer/sdl_ttf.h"
#endif

namespace {

constexpr int W = 640, H = 480;
constexpr int PAGE = 20;
constexpr int PIXELS = 24, LINE_PITCH = 30, CHAR_PITCH = 12;   // the common message font
constexpr int LINES_PER_SAMPLE = 8;
constexpr uint32_t TEXT_RGB = 0xFFFFFF, SHADOW_RGB = 0x000000;

const char* const kLines[] = {
    "吾輩は猫である。名前はまだ無い。どこで生れたかとん",
    "と見当がつかぬ。何でも薄暗いじめじめした所でニャー",
    "ニャー泣いていた事だけは記憶している。吾輩はここで",
    "始めて人間というものを見た。しかもあとで聞くとそれ",
    "は書生という人間中で一番獰悪な種族であったそうだ。",
    "この書生というのは時々我々を捕えて煮て食うという話",
    "である。しかしその当時は何という考もなかったから別",
    "段恐しいとも思わなかった。ただ彼の掌に載せられてス",
};
constexpr int kLineCount = 8;

struct Lines {
  std::vector<std::string> sjis, utf8;
};

const Lines& lines() {
  static const Lines l = [] {
    Lines r;
    for (const char* s : kLines) {
      r.utf8.emplace_back(s);
      r.sjis.push_back(plat::utf8_to_sjis(s));
    }
    return r;
  }();
  return l;
}

std::string g_font_path;
bool g_peer = false;

bool setup(std::string* why) {
  static bool done = false, ok = false;
  static std::string error;
  if (done) {
    *why = error;
    return ok;
  }
  done = true;
  gfx::page_reset();
  gfx::display_set_screen_size(W, H);
  gfx::lock_updates();   // change reports go nowhere while benchmarking
  gfx::create_page(PAGE, W, H, 1);
  txt::font_reset();
  if (!txt::text_init(txt::FontFiles{}, &error) ||
      !plat::font_find(plat::FontFamily::Gothic, "", &g_font_path, &error)) {
    *why = error;
    return false;
  }
  for (const std::string& l : lines().sjis)
    if (l.size() != 50) {
      error = "a benchmark line is not 25 full-width characters";
      *why = error;
      return false;
    }
#if HAVE_SDL_TTF
  std::string peer_error;
  g_peer = ttf_peer::open(g_font_path, PIXELS, W, H, &peer_error);
  if (!g_peer) std::fprintf(stderr, "text_draw: SDL_ttf unavailable: %s\n", peer_error.c_str());
#endif
  ok = true;
  return true;
}

void ours(int line) {
  const std::string& text = lines().sjis[size_t(line)];
  const int y = 40 + (line % 12) * LINE_PITCH;
  txt::draw_message_run(PAGE, text, 20, y, int(text.size()) * CHAR_PITCH, LINE_PITCH, int32_t(TEXT_RGB),
                        int32_t(SHADOW_RGB));
}

void peer([[maybe_unused]] bool aa, [[maybe_unused]] int line) {
#if HAVE_SDL_TTF
  const int y = 40 + (line % 12) * LINE_PITCH;
  ttf_peer::draw_line(lines().utf8[size_t(line)].c_str(), 20, y, aa, TEXT_RGB, SHADOW_RGB, LINE_PITCH / 9,
                      LINE_PITCH / 14);
#endif
}

void use_font(bool aa) {
  txt::text_set_antialias(aa);
  const int k = aa ? 4 : 1;   // the message window asks for four times the size when anti-aliasing
  txt::set_message_font(4, k * PIXELS, 0, k * LINE_PITCH, k * CHAR_PITCH);
}

using Clock = std::chrono::steady_clock;

struct Result {
  std::string name;
  double ours_us = 0, peer_us = 0;   // median per line
  double median = 0, lo = 0, hi = 0;
};
std::vector<Result> g_results;

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void run(benchmark::State& state, const char* name, bool aa, bool varied) {
  std::string why;
  if (!setup(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  use_font(aa);
  // Warm both sides' glyph caches with every line.
  for (int i = 0; i < kLineCount; i++) {
    ours(i);
    if (g_peer) peer(aa, i);
  }
  std::vector<double> t_ours, t_peer, ratios;
  int sample = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    for (int side = 0; side < 2; side++) {
      const bool ours_now = (side == 0) == (sample % 2 == 0);
      if (!ours_now && !g_peer) continue;
      const auto t0 = Clock::now();
      for (int i = 0; i < LINES_PER_SAMPLE; i++) {
        const int line = varied ? (sample * LINES_PER_SAMPLE + i) % kLineCount : 0;
        ours_now ? ours(line) : peer(aa, line);
      }
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / LINES_PER_SAMPLE;
      (ours_now ? a : b) = us;
    }
    t_ours.push_back(a);
    if (g_peer) {
      t_peer.push_back(b);
      ratios.push_back(b / a);
    }
    sample++;
  }
  Result r;
  r.name = name;
  r.ours_us = median_of(t_ours);
  state.counters["ours_us_per_line"] = r.ours_us;
  if (g_peer) {
    r.peer_us = median_of(t_peer);
    r.median = median_of(ratios);
    r.lo = *std::min_element(ratios.begin(), ratios.end());
    r.hi = *std::max_element(ratios.begin(), ratios.end());
    state.counters["sdl_ttf_us_per_line"] = r.peer_us;
    state.counters["ratio_median"] = r.median;
  }
  g_results.push_back(r);
}

void BM_aa_off_repeat(benchmark::State& s) { run(s, "aa off, repeat", false, false); }
void BM_aa_off_varied(benchmark::State& s) { run(s, "aa off, varied", false, true); }
void BM_aa_on_repeat(benchmark::State& s) { run(s, "aa on, repeat", true, false); }
void BM_aa_on_varied(benchmark::State& s) { run(s, "aa on, varied", true, true); }

BENCHMARK(BM_aa_off_repeat)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aa_off_varied)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aa_on_repeat)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aa_on_varied)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\ntext_draw: 25 full-width characters, %d px IPA Gothic, shadow, into %dx%d; font %s\n", PIXELS, W, H,
              g_font_path.c_str());
  std::printf("%-16s %12s %14s %8s %8s %8s\n", "case", "ours us", "SDL_ttf us", "median", "min", "max");
  for (const Result& r : g_results) {
    if (g_peer)
      std::printf("%-16s %12.1f %14.1f %7.2fx %7.2fx %7.2fx\n", r.name.c_str(), r.ours_us, r.peer_us, r.median, r.lo,
                  r.hi);
    else
      std::printf("%-16s %12.1f %14s\n", r.name.c_str(), r.ours_us, "-");
  }
  for (const Result& r : g_results)
    if (r.name.rfind("aa on", 0) == 0)
      std::printf("goal %s: one line in %.1f us, under 1667 us (1/10 of a 60 fps frame): %s\n", r.name.c_str(),
                  r.ours_us, r.ours_us < 1666.7 ? "yes" : "NO");
  for (const Result& r : g_results)
    if (g_peer && r.name.find("repeat") != std::string::npos)
      std::printf("goal %s: ahead of SDL_ttf (median ratio above 1): %s\n", r.name.c_str(), r.median > 1 ? "yes" : "NO");
  benchmark::Shutdown();
  return 0;
}
