// Fuzz target: the message stream as scripts drive it. The input becomes a
// scenario: text with any bytes (through "\xNN" escapes), every TEXT_CTRL
// code with its operands, windows, fonts, colours, pen moves, the window
// ring, labels, text macros, faces, pauses, console opcodes and history
// replays; callbacks whose results come from the input too. The first byte
// picks the environment flags (NAMEPOP, SPACEINDENT, AUTOCRLF, the bracket
// removal, NOT_WARN_HAMI, the hero names and NAMECHG) and anti-aliasing.
// Afterwards the history buffer ends with the input's bytes (as a damaged
// saved game would bring it) and is replayed. Nothing may crash, loop
// forever or read outside the history or a page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine.h"
#include "fuzz_input.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "data/env.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "morlinc/compiler.h"
#include "platform/platform.h"
#include "text/font.h"
#include "text/history.h"
#include "text/message.h"
#include "ui/window.h"

namespace {

constexpr int SW = 160, SH = 96;

struct Bytes : FuzzBytes {
  int small() { return int(int8_t(u8())); }                 // -128..127
  int wide() { return small() * ((u8() & 1) ? 1 : 40); }    // sometimes far off the page
};

// A string literal of up to len bytes from the input (no zero bytes). Text
// never starts with a backslash here: that would make it a control item
// with any operands, a delay of weeks among them (the history replays below
// run such items without waiting).
std::string literal(Bytes& b, int len) {
  std::string s = "\"";
  char hex[8];
  for (int i = 0; i < len && b.n; i++) {
    uint8_t c = b.u8();
    if (c == 0 || (i == 0 && c == '\\')) c = '~';
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    s += hex;
  }
  return s + "\"";
}

std::string num(int v) { return std::to_string(v); }

std::string statement(Bytes& b) {
  switch (b.u8() % 24) {
    case 0: case 1: case 2: return "TEXT(" + literal(b, b.u8() % 140) + ");";
    case 3: return "TEXT_EOL;";
    case 4: return "TEXT_LINE(" + literal(b, b.u8() % 40) + ");";
    case 5: {
      const int code = 1 + (b.u8() & 0x3F);
      switch (code) {
        case 0x13: case 0x1A: return "TEXT_CTRL(" + num(code) + ", " + literal(b, b.u8() % 8) + ");";
        case 0x14: case 0x1E: return "TEXT_CTRL(" + num(code) + ", " + literal(b, 4) + ", " + num(b.small()) + ");";
        case 0x17: return "TEXT_CTRL(23, " + num(b.u8() % 30) + ");";
        case 0x18: return "TEXT_CTRL(24, " + num(b.small() * 1000 + b.small()) + ", 0);";
        case 0x1B: return "TEXT_CTRL(27, " + num(b.small()) + ", " + num(b.small()) + ", " + num(b.small()) + ", " +
                          num(b.small() % 8) + ");";
        case 0x1C: return "TEXT_CTRL(28, " + num(b.small() * 100000) + ", " + num(b.small()) + ");";
        default: return "TEXT_CTRL(" + num(code) + ");";
      }
    }
    case 6: return "MSG_WINDOW(" + num(b.wide()) + ", " + num(b.wide()) + ", " + num(b.wide()) + ", " +
                   num(b.wide()) + ");";
    case 7: return "MSG_FONT(" + num(b.small() % 60) + ", " + num(b.small() % 70) + ", " + num(b.small() % 30) + ", " +
                   num(b.small() % 8) + ");";
    case 8: return "MSG_COLOR(" + num(b.small() * 65793) + ", " + num(b.small()) + ");";
    case 9: return "MSG_LOCATE(" + num(b.wide()) + ", " + num(b.wide()) + ");";
    case 10: return "MSG_PUSH;";
    case 11: return "MSG_POP;";
    case 12: return "LABEL_FONT(" + num(b.small() % 50) + ", " + num(b.small() % 30) + ", " + num(b.small() % 8) + ");";
    case 13: return "LABEL_POS(" + num(b.u8() % 14) + ", " + num(b.u8() & 1 ? 60000 : b.wide()) + ", " +
                    num(b.u8() & 1 ? 60000 : b.wide()) + ");";
    case 14: return "LABEL_TEXT(" + literal(b, b.u8() % 40) + ");";
    case 15: return "LABEL_NUMBER(" + num(b.small() * 99991) + ", " + num(b.small()) + ", " + num(b.u8() & 1) + ");";
    case 16: return b.u8() & 1 ? "LABEL_PUSH;" : "LABEL_POP;";
    case 17: return "MSG_REPLAY(MSG_PREV_PAGE(" + num(b.u8() & 1 ? -1 : b.small() * 160) + "));";
    case 18: return b.u8() & 1 ? "MSG_REPLAY_WAIT(-1);" : "MSG_REPLAY_WAIT(MSG_PREV_PAGE(-1));";
    case 19: return "TEXT_MACRO(\"$v\", \"$a\", " + literal(b, 1 + b.u8() % 3) + ", " + literal(b, 1 + b.u8() % 16) + ");";
    case 20: return "FACE(" + literal(b, b.u8() % 6) + ");";
    case 21: return "PAUSE;";
    case 22: {
      const char* ops[] = {"MSG_CLS;", "MSG_SHOW;", "MSG_HIDE;"};
      return ops[b.u8() % 3];
    }
    default: return "v = MSG_NEXT_PAGE(" + num(b.small() * 160) + ");";
  }
}

bool setup() {
  std::string error;
  if (!plat::init(plat::headless_backend(), plat::Options{}, &error)) return false;
  app::engine_reset_for_tests();
  ui::window_set_geometry(SW, SH);
  plat::window_create(SW, SH, "");
  plat::set_window_proc(ui::MainWndProc);
  txt::text_init(txt::FontFiles{}, &error);   // without the fonts the paths run with no glyphs
  return true;
}

bool no_box(const char*) { return true; }
bool no_exit(int) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || size < 2) return 0;
  Bytes b{{data, size}};
  const uint8_t flags = b.u8();

  app::engine_reset_for_tests();
  core::set_debug_switch(flags & 0x80);
  core::test_seams().error_box = no_box;
  core::test_seams().exit_intercept = no_exit;
  gfx::display_set_screen_size(SW, SH);
  gfx::page_system_init();
  gfx::create_page(gfx::PAGE_MESSAGE, SW, SH, (flags & 0x40) ? 0 : 1);
  txt::text_set_antialias(flags & 0x20);
  const std::string env = std::string("NAMECHG 1\nDEF_SEI \x82\xA0\nDEF_MEI \x82\xA2\n") +
                          (flags & 1 ? "SPACEINDENT 1\n" : "") + (flags & 2 ? "AUTOCRLF 1\n" : "");
  res::env_load_bytes(env.data(), env.size(), true);
  std::memcpy(core::gs::live() + core::gs::kHeroFamily, "\x82\xA0\x82\xA0", 5);
  txt::MessageConfig cfg;
  cfg.namepop = flags & 4;
  cfg.not_warn_hami = flags & 8;
  cfg.layout.spaceindent = flags & 1;
  cfg.layout.autocrlf = flags & 2;
  cfg.layout.autodelkakko = cfg.layout.autodelkakko2 = flags & 0x10;
  txt::message_configure(cfg);

  std::string src = "function $main() {\nMSG_WINDOW(4, 4, 150, 80); MSG_FONT(16, -1, -1, 0);\n";
  for (int i = 0; i < 64 && b.n; i++) src += statement(b) + "\n";
  src += "}\n"
         "function $cb_moji_out(_x, _y, _w, _h, _d, _s) { return _w & 1; }\n"
         "function $cb_pause(_x, _y) { }\n"
         "function $cb_name_disp(_n) { }\n"
         "function $v(_i) { _s = " + literal(b, 20) + "; return _s; }\n"
         "function $a(_i, _x, _y) { MSG_LOCATE(_x, _y); }\n";
  std::vector<uint8_t> image;
  std::string error;
  if (!morlinc::compile_source("t.mrl", src, &image, &error)) {   // the generator writes valid scenarios
    std::fprintf(stderr, "%s\n%s\n", error.c_str(), src.c_str());
    __builtin_trap();
  }
  core::interp_set_step_limit(20000);
  core::script_cache_install("t.hgo", image.data(), image.size(), false);
  core::run_script_file("t", false);

  // The history as a damaged saved game would bring it (the input at its
  // end, where the newest entries are), replayed without waits.
  uint8_t* history = core::gs::live() + core::gs::kHistory;
  const size_t n = std::min(size, size_t(core::gs::kHistorySize - 1));
  std::memset(history, 0, core::gs::kHistorySize);
  std::memcpy(history + core::gs::kHistorySize - 1 - n, data + size - n, n);
  txt::history_replay(-1, false);
  txt::history_replay(txt::history_next_page(txt::HISTORY_SIZE - 1 - int(n) + int(flags) % int(n + 1)), false);
  txt::reveal_flush(false);
  return 0;
}
