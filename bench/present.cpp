// Presentation: what a change of the displayed page costs from its report to
// the window showing it (report_change, the flush, the paint through the
// window's hook, the backend's present), for a 16x16 change beside a change
// of the whole 640x480 frame, interleaved in pairs. The pixels themselves are
// drawn once, outside the timing: only presentation is measured.
//
//   bench_present [--sdl] [--pairs N] [--min-ms MS] [--filter TEXT]
//
// --sdl runs the SDL backend (on $DISPLAY, or SDL_VIDEODRIVER=dummy);
// bench/present_sdl.sh starts an Xvfb for it. Ratio = the full frame's time
// over the small change's (goal: 20 or more), in wall time and in this
// process's processor time (which leaves out waiting for the display
// server). It also counts the heap allocations of a paint (goal: none).
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "graphics/display.h"
#include "graphics/page.h"
#include "pairs.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "ui/window.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// Replacement allocation functions that count: GCC takes the free() in
// them for a mismatch with the new they pair with.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int W = 640, H = 480;

int g_step = 0;

// A change at a moving place, as a sprite makes.
void change(int size) {
  const int x = (g_step * 7) % (W - size), y = (g_step * 5) % (H - size);
  ++g_step;
  gfx::GRect r{x, y, size, size};
  gfx::report_change(gfx::display_buffer(), &r);
  gfx::flush_display();
}

void full_frame() {
  gfx::report_change(gfx::display_buffer(), nullptr);
  gfx::flush_display();
}

long allocations_of(void (*f)(), int times) {
  const long before = g_allocations.load();
  for (int i = 0; i < times; i++) f();
  return g_allocations.load() - before;
}

double process_cpu_s() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const pairs::Options opt = pairs::parse_args(argc, argv, {"--sdl"});
  const bool sdl = pairs::has_flag(opt, "--sdl");

  plat::Options po;
  po.scale = 1;
  std::string error;
  if (!plat::init(sdl ? plat::sdl_backend() : plat::headless_backend(), po, &error)) {
    std::fprintf(stderr, "bench_present: %s\n", error.c_str());
    return 1;
  }
  ui::window_reset();
  ui::window_set_geometry(W, H);
  ui::window_startup();
  plat::window_show(true);
  gfx::page_reset();
  gfx::display_set_screen_size(W, H);
  gfx::page_system_init();
  gfx::VideoBuffer* vb = gfx::display_buffer();
  std::mt19937 rng(5);
  for (int i = 0; i < vb->stride * vb->height; i++) vb->pixels[i] = uint8_t(rng());
  full_frame();

  const char* driver = std::getenv("SDL_VIDEODRIVER");
  std::printf("presentation, %s backend%s%s, %dx%d, %d pairs; ratio = full frame time / change time\n",
              sdl ? "SDL" : "headless", sdl ? " on " : "",
              sdl ? (driver && *driver ? driver : std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?") : "", W, H,
              opt.pairs);
  pairs::print_header("change", "full frame");
  struct Case {
    const char* name;
    void (*f)();
  } cases[] = {
      {"16x16 change", [] { change(16); }},
      {"64x64 change", [] { change(64); }},
  };
  pairs::Options cpu = opt;
  cpu.clock = process_cpu_s;
  for (const Case& c : cases) {
    if (!pairs::selected(opt, c.name)) continue;
    pairs::print_row(std::string(c.name) + " (wall)", "full 640x480", pairs::measure(c.f, full_frame, opt));
    pairs::print_row(std::string(c.name) + " (process CPU)", "full 640x480", pairs::measure(c.f, full_frame, cpu));
  }
  std::printf("heap allocations per paint: 16x16 change %.2f, full frame %.2f\n",
              double(allocations_of([] { change(16); }, 200)) / 200, double(allocations_of(full_frame, 200)) / 200);
  plat::shutdown();
  return 0;
}
