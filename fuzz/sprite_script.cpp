// Sprite and animation definitions as scripts give them: the fuzz input
// becomes a scenario (sprite creation, moves, fades, priorities, animation
// lists of any length and any frames, move-end and draw callbacks whose
// bodies use sprites again, page changes, waits, data pages released under
// their sprites, update brackets), compiled by the scenario compiler and run
// through the opcodes on the headless platform. Besides surviving, the
// screen must equal the scene composed from scratch at the end, as long as
// nothing the sprites are not told about changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "fuzz_input.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/sprite.h"
#include "graphics/sprite_compose.h"
#include "morlinc/compiler.h"
#include "platform/platform.h"
#include "ui/window.h"

namespace {

constexpr int SW = 64, SH = 48;

// Operands as script text.
struct Bytes : FuzzBytes {
  std::string arg(int lo, int hi) { return "(" + std::to_string(num(lo, hi)) + ")"; }
  // Times stay bounded: a script that waits for a move of days waits that long.
  std::string time() { return "(" + std::to_string(int(u8() % 64) * 40 - 200) + ")"; }
};

struct Script {
  std::string text;
  bool exact = true;   // the screen must equal the scene from scratch at the end
  int depth = 0;       // callback bodies do not nest their own definitions
};

void statement(Bytes& b, Script* s) {
  const std::string n = b.arg(-1, 8);
  static const char* kPages[] = {"20", "21", "23", "24", "99"};
  const std::string page = kPages[b.u8() % 5];
  std::string& t = s->text;
  switch (b.u8() % 20) {
    case 0: case 1:
      t += "sprite_create(" + n + ", " + page + ", " + b.arg(-4, 30) + ", " + b.arg(-4, 30) + ", " + b.arg(-1, 40) +
           ", " + b.arg(-1, 40) + ");\n";
      break;
    case 2: t += "sprite_release(" + n + ");\n"; break;
    case 3: t += "sprite_off(" + n + ");\n"; break;
    case 4: t += "sprite_on(" + n + ");\n"; break;
    case 5: case 6:
      t += "sprite_sprite_move(" + n + ", " + b.arg(-60, 90) + ", " + b.arg(-60, 90) + ", " + b.time() + ");\n";
      break;
    case 7: t += "sprite_tl_set(" + n + ", " + b.arg(-20, 300) + ", " + b.time() + ");\n"; break;
    case 8: t += "sprite_priority_set(" + n + ", " + b.arg(-1, 8) + ");\n"; break;
    case 9: t += "sprite_priority_set_below(" + n + ", " + b.arg(-1, 8) + ");\n"; break;
    case 10: {
      t += "sprite_animate_define(" + n;
      const int pairs = b.u8() % 8 == 0 ? 130 + b.u8() % 20 : b.u8() % 6;
      for (int i = 0; i < pairs; ++i) {
        const uint8_t k = b.u8();
        const std::string frame = k < 20 ? "-9998" : k < 240 ? std::to_string(k % 9) : std::to_string(b.i32());
        t += ", " + frame + ", " + b.arg(-10, 90);
      }
      t += ");\n";
      break;
    }
    case 11: t += "sprite_set_callback(" + n + ", \"cb" + std::to_string(b.u8() % 4) + "\");\n"; break;
    case 12: t += "sprite_draw_callback(\"cb" + std::to_string(b.u8() % 4) + "\");\n"; break;
    case 13: t += "sprite_draw_callback_off(\"cb" + std::to_string(b.u8() % 4) + "\");\n"; break;
    case 14:
      t += "grp_update_region(" + b.arg(-1, 24) + ", " + b.arg(-10, 70) + ", " + b.arg(-10, 50) + ", " +
           b.arg(-5, 70) + ", " + b.arg(-5, 50) + ");\n";
      break;
    case 15: t += "WAIT(" + std::to_string(b.u8() % 120) + ");\n"; break;
    case 16: t += "sprite_wait(" + n + ");\n"; break;
    case 17:
      // A data page changes (the notice tells the sprites), or goes away under them.
      if (b.u8() % 4) {
        t += "grp_boxfill(" + page + ", " + b.arg(-5, 30) + ", " + b.arg(-5, 30) + ", 9, 7, rgb(" + b.arg(0, 255) +
             ", 1, 2));\n";
      } else {
        t += "page_release(" + page + ");\n";
        s->exact = false;
      }
      break;
    case 18: t += "v = sprite_get_x(" + n + ") + sprite_get_y(" + n + ") + sprite_check(" + n + ") + sprite_free_number();\n"; break;
    default:
      // The screen brought on by an effect (page 1 holds no sprites then).
      t += "grp_trans(" + b.arg(-300, 16) + ");\n";
      s->exact = false;
      break;
  }
}

std::string source_of(Bytes& b, Script* s) {
  std::string body;
  std::string functions;
  for (int f = 0; f < 4; ++f) {
    Script cb;
    const int k = b.u8() % 4;
    for (int i = 0; i < k; ++i) statement(b, &cb);
    functions += "function cb" + std::to_string(f) + "(_a, _b, _c) {\n" + cb.text + "}\n";
    s->exact = s->exact && cb.exact;
  }
  for (int i = 0; i < 200 && !b.empty(); ++i) statement(b, s);
  return "function $main() {\n" + s->text + "}\n" + functions;
}

bool answer_ok(const char*) { return true; }
bool no_exit(int) { return true; }


// The background and the data pages: 20 plain 24-bit, 21 with multiply
// page 22, 23 8-bit keyed, 24 8-bit plain.
void scene() {
  struct {
    int page, w, h, truecolour;
  } const kPages[] = {{gfx::PAGE_BACKGROUND, SW, SH, 1}, {20, 30, 20, 1}, {21, 24, 24, 1},
                      {22, 24, 24, 0}, {23, 20, 16, 0}, {24, 40, 10, 0}};
  for (const auto& p : kPages) {
    gfx::create_page(p.page, p.w, p.h, p.truecolour);
    fuzz_fill_page(p.page, uint32_t(p.page) * 77);
  }
  gfx::page_set_antidata(21, 22);
  gfx::page_set_transparencyi(23, 0x01000005);
  gfx::restore_background(gfx::PAGE_SCREEN, gfx::GRect{0, 0, SW, SH});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    std::string error;
    if (!plat::init(plat::headless_backend(), plat::Options{}, &error)) return false;
    ui::window_set_geometry(SW, SH);
    plat::window_create(SW, SH, "");
    return true;
  }();
  if (!ready) return 0;
  Bytes b{{data, size}};
  Script s;
  const std::string src = source_of(b, &s);
  std::vector<uint8_t> image;
  std::string error;
  if (!morlinc::compile_source("fuzz.mrl", src, &image, &error)) return 0;
  app::engine_reset_for_tests();
  plat::set_window_proc(ui::MainWndProc);
  gfx::display_set_screen_size(SW, SH);
  gfx::page_system_init();
  scene();
  core::test_seams().error_box = answer_ok;
  core::test_seams().exit_intercept = no_exit;
  core::interp_set_step_limit(20000);
  core::script_cache_install("t.hgo", image.data(), image.size(), false);
  core::run_script_file("t", false);
  if (gfx::compose_count() < 0 || gfx::compose_count() > gfx::SPRITE_MAX) __builtin_trap();
  if (s.exact) {
    gfx::compose_recompose(gfx::PAGE_TRANSITION, nullptr, true);
    gfx::VideoBuffer* a = gfx::page_buffer(gfx::PAGE_SCREEN);
    gfx::VideoBuffer* r = gfx::page_buffer(gfx::PAGE_TRANSITION);
    for (int y = 0; y < SH; ++y)
      if (std::memcmp(gfx::vb_row(a, y), gfx::vb_row(r, y), size_t(3) * SW) != 0) __builtin_trap();
  }
  return 0;
}
