// Runs the SDL backend alone: opens a 320x240 window titled "morlin probe",
// shows a test picture and prints every message it receives, one a line:
//   ready
//   msg 0x0201 w=0x0001 x=40 y=30
// It ends on the key Q, on WM_CLOSE, or after argv[1] milliseconds (default 10000),
// printing "ticks N" (5 ms ticks counted) and "cpu MS" (CPU time used) last.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

namespace {
std::atomic<int> g_ticks{0};
void on_tick() { ++g_ticks; }

long cpu_ms() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000L + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000L;
}
}  // namespace

int main(int argc, char** argv) {
  uint32_t run_ms = argc > 1 ? uint32_t(std::atoi(argv[1])) : 10000;
  plat::Options o;
  o.scale = 1;
  std::string err;
  if (!plat::init(plat::sdl_backend(), o, &err)) {
    std::fprintf(stderr, "sdl_probe: %s\n", err.c_str());
    return 1;
  }
  if (!plat::window_create(320, 240, "morlin probe")) return 1;
  // A picture: left half red, right half blue (24-bit BGR rows).
  std::vector<uint8_t> px(320 * 3 * 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &px[size_t(y) * 960 + size_t(x) * 3];
      p[0] = x < 160 ? 0 : 255;
      p[2] = x < 160 ? 255 : 0;
    }
  plat::Frame f;
  f.pixels = px.data();
  f.width = 320;
  f.height = 240;
  f.stride = 960;
  plat::window_show(true);
  plat::present(f, plat::Rect{0, 0, 320, 240}, 0, 0);
  plat::tick_start(5, on_tick);
  std::printf("ready\n");
  std::fflush(stdout);

  uint32_t start = plat::ticks_ms();
  bool done = false;
  while (!done && plat::ticks_ms() - start < run_ms) {
    plat::wait_message(100);
    plat::Msg m;
    while (plat::peek_message(&m, true)) {
      if (m.message == plat::WM_PAINT) {
        plat::begin_paint(nullptr);
        continue;
      }
      std::printf("msg 0x%04x w=0x%04x x=%d y=%d\n", m.message, m.wparam, plat::lparam_x(m.lparam), plat::lparam_y(m.lparam));
      std::fflush(stdout);
      if ((m.message == plat::WM_KEYDOWN && m.wparam == 'Q') || m.message == plat::WM_CLOSE || m.message == plat::WM_QUIT)
        done = true;
    }
  }
  plat::tick_stop();
  std::printf("ticks %d\ncpu %ld\n", g_ticks.load(), cpu_ms());
  plat::shutdown();
  return 0;
}
