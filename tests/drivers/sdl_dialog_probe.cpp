// Runs the SDL backend alone with the name-entry dialog: opens a 640x480
// window titled "morlin dialog probe" at scale 1, shows a test picture
// (colour bars), starts a 100 ms window timer and shows NAME_ENTRY with the
// standard names. When the dialog is answered it prints
//   answer ok SURNAME GIVEN      (UTF-8; "cancel" when cancelled)
//   sjis HEX HEX                 (the Shift-JIS bytes handed back)
//   timers N                     (WM_TIMER messages the window got meanwhile)
//   input N                      (keyboard and mouse messages it got: none)
// and ends. Arguments: "twice" shows the dialog a second time after the
// first answer; a second argument is the window scale (default 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/name_entry.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/textconv.h"

namespace {

int g_timers = 0, g_input = 0;

int32_t probe_proc(uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == plat::WM_TIMER) ++g_timers;
  if ((message >= plat::WM_KEYDOWN && message <= plat::WM_SYSKEYUP) ||
      (message >= plat::WM_MOUSEMOVE && message <= plat::WM_MOUSEWHEEL))
    ++g_input;
  return plat::def_window_proc(message, wparam, lparam);
}

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

int main(int argc, char** argv) {
  bool twice = argc > 1 && std::strcmp(argv[1], "twice") == 0;
  plat::Options o;
  o.scale = argc > 2 ? std::atoi(argv[2]) : 1;
  std::string err;
  if (!plat::init(plat::sdl_backend(), o, &err)) {
    std::fprintf(stderr, "sdl_dialog_probe: %s\n", err.c_str());
    return 1;
  }
  const int w = 640, h = 480;
  if (!plat::window_create(w, h, "morlin dialog probe")) return 1;
  // Eight vertical colour bars over a dark-to-light ramp (24-bit BGR rows).
  static const uint32_t kBars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x202020};
  std::vector<uint8_t> px(size_t(w) * 3 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = kBars[x * 8 / w];
      int k = 128 + y * 127 / h;
      uint8_t* p = &px[size_t(y) * w * 3 + size_t(x) * 3];
      p[0] = uint8_t((c & 0xFF) * k / 255);
      p[1] = uint8_t(((c >> 8) & 0xFF) * k / 255);
      p[2] = uint8_t(((c >> 16) & 0xFF) * k / 255);
    }
  plat::Frame f;
  f.pixels = px.data();
  f.width = w;
  f.height = h;
  f.stride = w * 3;
  plat::set_window_proc(probe_proc);
  plat::window_show(true);
  plat::present(f, plat::Rect{0, 0, w, h}, 0, 0);
  plat::set_timer(1, 100);

  std::string surname = plat::utf8_to_sjis("そるべん"), given = plat::utf8_to_sjis("みるかた");
  for (int round = 0; round < (twice ? 2 : 1); ++round) {
    bool ok = plat::name_entry(plat::NameEntryTexts{}, &surname, &given);
    std::printf("answer %s %s %s\nsjis %s %s\n", ok ? "ok" : "cancel", plat::sjis_to_utf8(surname).c_str(),
                plat::sjis_to_utf8(given).c_str(), hex(surname).c_str(), hex(given).c_str());
  }
  std::printf("timers %d\ninput %d\n", g_timers, g_input);
  std::fflush(stdout);
  plat::shutdown();
  return 0;
}
