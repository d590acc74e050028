// The sprite compositor fed sprite records, animation definitions and steps
// as a script would give them (any numbers, any names), on a small screen
// over data pages of every kind. Besides surviving, the screen must equal
// the scene recomposed from scratch after every tick, as long as nothing
// the compositor is not told about has changed (an open update bracket, a
// released or re-created data page, drawing without restoring).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/engine.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/sprite_compose.h"
#include "fuzz_input.h"

using namespace gfx;

namespace {

using Input = FuzzBytes;

void fill(int page, uint32_t seed) { fuzz_fill_page(page, seed); }

// Creates the eight data pages with sides of 1 to 48. The two arrays run in parallel: 20, 21 and
// 27 are true colour, the others 8-bit.
void make_pages(Input& in) {
  const int pages[] = {20, 21, 22, 23, 24, 25, 26, 27};
  const bool truecolour[] = {true, true, false, false, false, false, false, true};
  for (int i = 0; i < 8; i++) {
    page_create(pages[i], 1 + in.u8() % 48, 1 + in.u8() % 48, truecolour[i]);
    fill(pages[i], uint32_t(i) * 77 + in.u8());
  }
  // Pairs a true-colour page with 8-bit antidata, then an 8-bit page with 8-bit antidata.
  page_set_antidata(21, 22);
  page_set_antidata(24, 25);
  page_set_transparencyi(23, 0x01000000 + in.u8());
  page_set_halftransparencyi(23, 0x01000000 + in.u8(), in.i32(), in.u8() % 101);
  page_set_halftransparencyi(27, 0x102030, 0, 50);
}

// Leaves out 22 and 25, which serve as antidata. Page 99 is not made by make_pages, so it stands
// for a missing page until case 16 happens to create it.
int data_page(Input& in) {
  static const int pages[] = {20, 21, 23, 24, 26, 27, 99};
  return pages[in.u8() % 7];
}

}  // namespace

// Sets up the screen, background and data pages, then runs up to 300 random compositor calls.
// Input is read as the calls are made, so inserting or reordering a read changes what existing
// corpus files do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  app::engine_reset_for_tests();
  lock_updates();   // no window here: change reports go nowhere
  const int w = 16 + in.u8() % 80, h = 12 + in.u8() % 70;
  display_set_screen_size(w, h);
  page_system_init();
  sprite_compose_reset();
  create_page(PAGE_BACKGROUND, w, h, 1);
  fill(PAGE_BACKGROUND, 5);
  make_pages(in);
  // Puts the background on the screen first, so that the comparison holds even before any sprite
  // is drawn.
  restore_background(PAGE_SCREEN, GRect{0, 0, w, h});
  // May start anywhere in 32 bits, so the clock can wrap during a run.
  uint32_t now = uint32_t(in.i32());
  // Once cleared it stays false for the rest of the input; later ticks still run but are not
  // compared.
  bool exact = true;   // the screen must equal the scene from scratch
  int nesting = 0;
  TickResult res;
  for (int step = 0; step < 300 && !in.empty(); step++) {
    // Drawn on every step, before the operation is chosen, even for cases that do not use it.
    const int n = in.num(-1, 12);
    switch (in.u8() % 20) {
      case 0: case 1: compose_create(n, data_page(in), in.num(-4, 40), in.num(-4, 40), in.num(-1, 60), in.num(-1, 60)); break;
      case 2: compose_release(n); break;
      case 3: compose_off(n); break;
      case 4: compose_on(n); break;
      // The factor is 0 for about a third of the bytes, which makes the last argument 0 far more
      // often than the range alone would.
      case 5: case 6: compose_move(n, in.num(-80, 100), in.num(-80, 100), in.num(-50, 600) * (in.u8() % 3 != 0)); break;
      case 7: compose_fade(n, in.num(-30, 300), in.num(-50, 400) * (in.u8() % 3 != 0)); break;
      case 8: compose_priority_above(n, in.num(-1, 12)); break;
      case 9: compose_priority_below(n, in.num(-1, 12)); break;
      case 10: {
        AnimItem items[140];
        // At most 140, the size of the array.
        const int count = in.u8() % 141;
        for (int i = 0; i < count; i++) {
          const uint8_t k = in.u8();
          // Bytes below 20 loop, 20 to 39 give the base frame, 40 to 249 a frame from 0 to 11 (45
          // gives 9), and the rest any number cut to 16 bits.
          const int frame = k < 20 ? SPRITE_FRAME_LOOP : k < 40 ? SPRITE_FRAME_BASE : k < 250 ? k % 12 : in.i32();
          items[i] = AnimItem{int16_t(frame), in.num(-10, 200)};
        }
        // The second form also takes a start position, which may be negative or beyond count.
        if (in.u8() % 2) compose_animate(n, items, count, now);
        else compose_animate_from(n, items, count, in.num(-3, 140), in.u8() % 2, now);
        break;
      }
      case 11: compose_set_callback(n, in.name().c_str()); break;
      case 12:
        if (in.u8() % 2) compose_draw_callback_add(in.name().c_str());
        else compose_draw_callback_remove(in.name().c_str());
        break;
      case 13: {
        const int p = data_page(in);
        GRect r{in.num(-10, 50), in.num(-10, 50), in.num(-5, 60), in.num(-5, 60)};
        // A missing page has no buffer to change, but the notice below is sent all the same.
        if (page_buffer(p)) {
          // New pixels inside the page, then the notice.
          VideoBuffer* vb = page_buffer(p);
          // Clips to the page, adding in 64 bits so that a huge rectangle cannot overflow: y -10
          // with height 30 touches rows 0 to 19 of a tall enough page. A negative height touches
          // none.
          for (int y = std::max(r.y, 0); y < std::min<int64_t>(int64_t(r.y) + r.h, vb->height); y++)
            for (int x = std::max(r.x, 0); x < std::min<int64_t>(int64_t(r.x) + r.w, vb->width); x++)
              vb_row(vb, y)[x * (vb->is_8bit ? 1 : 3)] ^= 0x5A;
        }
        // Has to follow the pixel change: the notice is what lets the screen stay comparable with
        // a fresh scene.
        compose_notify_page_change(p, r);
        break;
      }
      case 14: {
        GRect r{in.num(-20, 100), in.num(-20, 100), in.num(-5, 120), in.num(-5, 120)};
        const int page = in.num(0, 2);
        const bool restore = in.u8() % 4 != 0;
        if (page == 0 && !restore) exact = false;   // draws the sprites over themselves
        // About one call in five passes no rectangle.
        compose_recompose(page, in.u8() % 5 ? &r : nullptr, restore);
        break;
      }
      case 15: {
        int levels[200];
        // At most 199, which leaves room for the closing -1 at levels[count].
        const int count = in.u8() % 200;
        for (int i = 0; i < count; i++) levels[i] = in.num(-1, 2);
        levels[count] = -1;
        AnimItem items[SPRITE_ANIM_ITEMS];
        int start = 0;
        const int f3 = in.num(-1, 11);
        const int k = compose_lipsync_items(levels, in.num(0, 11), in.num(0, 11), in.num(0, 11), f3, items, &start);
        // The items must fit the array and the start must be one of them; with no items, any start
        // from 0 up is accepted.
        if (k > SPRITE_ANIM_ITEMS || start < 0 || (k && start >= k)) __builtin_trap();
        if (k) compose_animate_from(n, items, k, start, true, now);
        break;
      }
      case 16:
        // A data page released or re-created under its sprites.
        exact = false;
        // The new page may differ in size and colour depth from the one the sprites were created
        // on.
        if (in.u8() % 2) release_page(data_page(in));
        else page_create(data_page(in), 1 + in.u8() % 40, 1 + in.u8() % 40, in.u8() % 2);
        break;
      case 17:
        // Keeps at most three brackets open and ends only those begun here. At depth three the
        // byte is not read and the step always closes one.
        if (nesting < 3 && in.u8() % 2) {
          grp_update_begin();
          nesting++;
          exact = false;
        } else if (nesting > 0) {
          grp_update_end();
          nesting--;
        }
        break;
      // Values 18 and 19: a clock tick, then the comparison.
      default: {
        // Usually moves on by a small amount; one byte in eight adds any 32-bit number, which can
        // also set the clock back.
        now += uint32_t(in.u8() % 8 == 0 ? in.i32() : in.num(0, 80));
        GRect r{in.num(-10, 100), in.num(-10, 100), in.num(0, 50), in.num(0, 50)};
        const bool marked = in.u8() % 4 == 0;
        // When this returns false there is no tick to end, but the screen is still compared below.
        if (compose_tick_begin(now, in.u8() % 3 == 0)) {
          if (in.u8() % 4 == 0) {   // a draw callback asking for a recomposition
            compose_recompose(PAGE_SCREEN, &r, true);
          }
          compose_tick_end(now, marked ? &r : nullptr, &res);
        }
        // Composes the whole scene afresh on the transition page and compares it row by row, three
        // bytes a pixel, so bytes beyond the visible width do not count.
        if (exact) {
          VideoBuffer* scr = page_buffer(PAGE_SCREEN);
          VideoBuffer* ref = page_buffer(PAGE_TRANSITION);
          compose_recompose(PAGE_TRANSITION, nullptr, true);
          for (int y = 0; y < scr->height; y++)
            if (memcmp(vb_row(scr, y), vb_row(ref, y), size_t(3) * scr->width) != 0) __builtin_trap();
        }
        break;
      }
    }
    // Checked after every operation, so a bad count is caught at the step that caused it.
    if (compose_count() < 0 || compose_count() > SPRITE_MAX) __builtin_trap();
  }
  while (nesting-- > 0) grp_update_end();
  sprite_compose_reset();
  return 0;
}
