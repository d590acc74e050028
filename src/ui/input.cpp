// The input layer: keyboard and mouse hooks, virtual buttons, input guards,
// joystick polling and the IME switch. See input.h.
#include "ui/input.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/bind.h"
#include "core/expr.h"
#include "core/interp.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "services/shutdown.h"
#include "services/tick.h"
#include "ui/upcalls.h"
#include "ui/window.h"

namespace ui {

namespace {

// Attribute bits: 1 tracked in the key-down array, 2 left button, 4 right button.
struct KeyTables {
  uint8_t attr[128] = {};
  uint8_t alias[128] = {};
  // Both tables start from defaults, attribute 0 and alias equal to the code itself, and the lines
  // below fill in the exceptions. A code that stays at attribute 0 is still posted by KeyboardHook
  // but never enters the key-down array.
  constexpr KeyTables() {
    for (int i = 0; i < 128; ++i) alias[i] = uint8_t(i);
    // 3 is 1 + 2: tracked, and pressing the left virtual button. The next line uses 5, which is 1
    // + 4: tracked, and pressing the right one.
    for (int k : {13, 32, 88}) attr[k] = 3;
    for (int k : {27, 35, 45, 46, 90, 96}) attr[k] = 5;
    for (int k : {5, 9, 12, 33, 34, 36, 37, 38, 39, 40, 47, 64, 89}) attr[k] = 1;
    for (int k = 48; k <= 56; ++k) attr[k] = 1;
    // The range stops at 87 because 88 and 90 got button bits above; running on to 90 would
    // overwrite them with a plain 1. The range below starts at 97 for the same reason, since 96
    // holds 5.
    for (int k = 65; k <= 87; ++k) attr[k] = 1;
    for (int k = 97; k <= 111; ++k) attr[k] = 1;
    // Aliases affect only the messages KeyboardHook posts. The key-down array is indexed by the
    // raw code, so KeyBitsNow has to name each aliased key itself.
    alias[32] = 13; alias[88] = 13;
    alias[45] = 27; alias[90] = 27; alias[96] = 27;
    alias[98] = 40; alias[100] = 37; alias[102] = 39; alias[104] = 38;
  }
};
constexpr KeyTables kKeys;

struct LiveMouse {
  int x = 0, y = 0;
  int left = 0, right = 0, middle = 0;
  // Presses since the last snapshot, counted apart from the held state so that a click pressed and
  // released between two reads is not lost.
  int left_presses = 0, right_presses = 0, middle_presses = 0;
};

// An atomic that the state struct can hold and still be reset by assignment
// (each field is stored atomically; the joystick poll reads them on the tick thread).
template <typename T>
struct Shared : std::atomic<T> {
  Shared(T v = T()) : std::atomic<T>(v) {}
  // std::atomic deletes its copy operations; without these two, State could not be assigned as a
  // whole and input_reset would not compile.
  Shared(const Shared& o) : std::atomic<T>(o.load()) {}
  Shared& operator=(const Shared& o) {
    this->store(o.load());
    return *this;
  }
  using std::atomic<T>::operator=;
};

struct State {
  uint8_t key_down[128] = {};
  LiveMouse live;
  MouseState snap;
  int source = 1;
  // Position and time of the last WM_LBUTTONDOWN; dbl_flag stays set until the pointer moves away
  // from that position.
  int dbl_x = 0, dbl_y = 0;
  uint32_t dbl_time = 0;
  bool dbl_flag = false;
  int cursor = -1;          // plat::Cursor, -1 = none set
  VButton vb[VBUTTON_SLOTS];
  // Presses not yet seen by the waits / by the interpreter's click interrupt.
  bool wait_pending[VBUTTON_SLOTS] = {};
  // Runs parallel to vb and wait_pending by slot index, so a slot must be freed through vb_free to
  // keep the three in step.
  bool interrupt_pending[VBUTTON_SLOTS] = {};
  VButtonPressHook press_hooks[VBUTTON_HOOK_SLOTS] = {};
  VButtonReleaseHook release_hooks[VBUTTON_HOOK_SLOTS] = {};
  InputGuard key_guard, mouse_guard;
  bool companion_installed = false;
  bool ime_detached = false;
  bool ime_saved_on = false;
  bool ime_open = false;
  int ime_mode = 0;
  // The joystick poll runs on the tick thread.
  Shared<int> joy_selected{-1};
  // The KEY_ bits of the previous poll; JoystickPoll compares against them so that only changes
  // become key events.
  Shared<int> joy_bits{0};
  Shared<bool> joy_suspended{false};
};

State S;

uint32_t now_ms() { return plat::ticks_ms(); }

// Since id 0 marks a free slot, vb_find(0) returns the first free one, or -1 when the table is
// full.
int vb_find(int id) {
  for (int i = 0; i < VBUTTON_SLOTS; ++i)
    if (S.vb[i].id == id) return i;
  return -1;
}

// press_time keeps its old value; VButtonPress writes it again whenever it claims a slot.
void vb_free(int i) {
  S.vb[i].id = 0;
  S.vb[i].source = 0;
  S.vb[i].press_count = 0;
  S.vb[i].down = 0;
  S.wait_pending[i] = false;
  S.interrupt_pending[i] = false;
}

// Swallows an event only if its bit is armed, it is at most the fourth counted since arming, and
// no more than 280 ms passed since the previous tested event. The first event let through clears
// the whole mask, even one of another kind. With mask 1 and last_time 1000, events at 1200 and
// 1400 are swallowed and one at 1700 passes, being 300 ms after its predecessor.
bool guard_test(InputGuard& gd, int bit) {
  uint32_t now = now_ms();
  bool swallowed = false;
  if (gd.mask & bit) {
    ++gd.count;
    if (gd.count < 5 && now - gd.last_time <= 280) swallowed = true;
  }
  // Updated for swallowed events too, so the 280 ms run from event to event and not from the
  // arming. The unsigned difference also holds when the clock wraps.
  gd.last_time = now;
  if (!swallowed) gd.mask = 0;
  return swallowed;
}

void current_pointer(int* x, int* y) {
  if (!plat::cursor_pos(x, y)) {
    *x = S.live.x;
    *y = S.live.y;
  }
}

void caps_off_at_exit() { SetCapsLock(false); }

// Keeps the joystick quiet while the window lacks focus or a menu is open.
int32_t JoystickCompanionHook(uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case plat::WM_KILLFOCUS: S.joy_suspended = true; break;
    case plat::WM_SETFOCUS: S.joy_suspended = false; break;
    case plat::WM_MENUSELECT:
      // High word 0xFFFF with a zero lparam is how WM_MENUSELECT reports that the menu has closed;
      // any other combination means one is open.
      S.joy_suspended = !((wparam >> 16) == 0xFFFF && lparam == 0);
      break;
    default: break;
  }
  return 0;
}

void joystick_at_exit() { SelectJoystick(-1); }

// Built-in 0x100B: 1 when the last input came from a tracked key.
int32_t builtin_input_from_keyboard() { return S.source == 0 ? 1 : 0; }

// Built-in 0x1027: waits for the release, then for up to 300 ms while the
// double-click candidate holds; the press time when the left button is held again.
int32_t builtin_double_click_probe() {
  // The first click must be over before the wait starts, or the button still held from it would
  // count as the second press.
  WaitInputRelease();
  uint32_t start = now_ms();
  while (now_ms() - start < 300 && DoubleClickPending()) {
    upcalls().frame_step(false);
    MouseState m = ReadMouse();
    // dbl_time belongs to the latest WM_LBUTTONDOWN; a second press that arrives as
    // WM_LBUTTONDBLCLK leaves the first press's time in place.
    if (m.left) return int32_t(S.dbl_time);
    if (core::unwinding()) break;
  }
  return 0;
}


}  // namespace

void input_reset() {
  S = State();
}

void input_install_hooks() {
  AddWndPorc(MouseHook);
  SetCursorShape(int(plat::Cursor::Arrow));
  AddWndPorc(KeyboardHook);
  SetCapsLock(false);
  svc::AddSystemEnd(caps_off_at_exit);
}

void input_register_opcodes() {
  core::bind<&ArmInputGuard>(core::Op::INPUT_GUARD);
  core::bind_builtin<&builtin_input_from_keyboard>(core::Bi::input_from_keyboard);
  core::bind_builtin<&builtin_double_click_probe>(core::Bi::double_click_probe);
}

// ---- Keyboard -------------------------------------------------------------------

int KeyAttribute(int vk) { return vk >= 0 && vk < 128 ? kKeys.attr[vk] : 0; }
// Codes outside the table come back unchanged, while KeyAttribute gives 0 for them: 98 becomes 40,
// but 200 stays 200.
int KeyAlias(int vk) { return vk >= 0 && vk < 128 ? kKeys.alias[vk] : vk; }

// Folds the raw key-down array into bits, several keys to a bit: either 38 or 104 gives KEY_UP. A
// key added to the alias table must be added here as well to act the same way.
KeyBits KeyBitsNow() {
  const uint8_t* k = S.key_down;
  KeyBits b = 0;
  if (k[27] || k[96] || k[45] || k[46] || k[35] || k[90]) b |= KEY_CANCEL;
  if (k[32] || k[13] || k[88]) b |= KEY_DECIDE;
  if (k[39] || k[102]) b |= KEY_RIGHT;
  if (k[37] || k[100]) b |= KEY_LEFT;
  if (k[40] || k[98]) b |= KEY_DOWN;
  if (k[38] || k[104]) b |= KEY_UP;
  if (k[9]) b |= KEY_TAB;
  if (k[VK_SHIFT_TAB]) b |= KEY_BACKTAB;
  return b;
}

KeyBits ReadKeys() {
  PumpMessages();
  return KeyBitsNow();
}

// Sees only keys with attribute bit 1, because KeyboardHook stores no others; holding an untracked
// key does not delay WaitInputRelease.
bool AnyKeyDown() {
  PumpMessages();
  for (uint8_t v : S.key_down)
    if (v) return true;
  return false;
}

bool KeyHeld(int vk) { return vk >= 0 && vk < 128 && S.key_down[vk]; }

void SetCapsLock(bool on) {
  // The key toggles, so sending it when the state already matches would switch Caps Lock the wrong
  // way.
  if (plat::caps_lock_on() == on) return;
  plat::synth_key(plat::VK_CAPITAL, true);
  plat::synth_key(plat::VK_CAPITAL, false);
}

bool CapsLockState() { return plat::caps_lock_on(); }

int32_t KeyboardHook(uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case plat::WM_SETFOCUS:
    case plat::WM_KILLFOCUS:
      // The release of a key held during a focus change may go to another window; without the
      // clear that key would stay down here.
      std::memset(S.key_down, 0, sizeof S.key_down);
      return 0;
    case plat::WM_KEYDOWN: {
      int vk = int(wparam);
      // Posted before the guard and the range check, so swallowed and untracked keys are announced
      // too. Space (32) goes out as 13, and Shift+Tab as plain 9 because the pseudo code is chosen
      // only afterwards.
      plat::post_message(MSG_KEY_DOWN, uint32_t(KeyAlias(vk)), lparam);
      if (vk == plat::VK_TAB) vk = plat::key_down(plat::VK_SHIFT) ? int(VK_SHIFT_TAB) : int(plat::VK_TAB);
      if (vk < 0 || vk >= 128) return 1;
      int attr = kKeys.attr[vk];
      if (attr & 2) {
        // Returning here also skips the key-down entry and the source change below, so a swallowed
        // key leaves no trace in the state.
        if (KeyGuardSwallows(1)) return 1;
        VButtonPress(VBUTTON_LEFT, 0);
      }
      if (attr & 4) {
        if (KeyGuardSwallows(2)) return 1;
        VButtonPress(VBUTTON_RIGHT, 0);
      }
      if (attr & 1) {
        S.key_down[vk] = 1;
        S.source = 0;
      }
      return 0;
    }
    case plat::WM_KEYUP: {
      int vk = int(wparam);
      plat::post_message(MSG_KEY_UP, uint32_t(KeyAlias(vk)), lparam);
      // Shift may have been let go before Tab, so the slot used at the press is unknown and both
      // are cleared.
      if (vk == plat::VK_TAB) {
        S.key_down[plat::VK_TAB] = 0;
        S.key_down[VK_SHIFT_TAB] = 0;
        return 1;
      }
      if (vk < 0 || vk >= 128) return 1;
      S.key_down[vk] = 0;
      int attr = kKeys.attr[vk];
      if (attr & 2) VButtonRelease(VBUTTON_LEFT);
      if (attr & 4) VButtonRelease(VBUTTON_RIGHT);
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Mouse -------------------------------------------------------------------------

int32_t MouseHook(uint32_t message, uint32_t /*wparam*/, int32_t lparam) {
  // Relies on the button messages being numbered without gaps from WM_MOUSEMOVE to
  // WM_MBUTTONDBLCLK. Anything outside, such as the wheel, changes neither the position nor the
  // input source.
  if (message < plat::WM_MOUSEMOVE || message > plat::WM_MBUTTONDBLCLK) return 0;
  switch (message) {
    case plat::WM_MOUSEMOVE:
      if (S.cursor >= 0) plat::cursor_set(plat::Cursor(S.cursor));
      break;
    // Windows sends the double-click message in place of the second button-down, so both must
    // count as a press or every second fast click would be lost.
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      if (!MouseGuardSwallows(1)) {
        ++S.live.left_presses;
        S.live.left = 1;
        VButtonPress(VBUTTON_LEFT, 1);
      }
      break;
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONDBLCLK:
      if (!MouseGuardSwallows(2)) {
        ++S.live.right_presses;
        S.live.right = 1;
        VButtonPress(VBUTTON_RIGHT, 1);
      }
      break;
    case plat::WM_MBUTTONDOWN:
    case plat::WM_MBUTTONDBLCLK:
      if (!MouseGuardSwallows(4)) {
        ++S.live.middle_presses;
        S.live.middle = 1;
        VButtonPress(VBUTTON_MIDDLE, 1);
      }
      break;
    case plat::WM_LBUTTONUP: S.live.left = 0; VButtonRelease(VBUTTON_LEFT); break;
    case plat::WM_RBUTTONUP: S.live.right = 0; VButtonRelease(VBUTTON_RIGHT); break;
    case plat::WM_MBUTTONUP: S.live.middle = 0; VButtonRelease(VBUTTON_MIDDLE); break;
    default: break;
  }
  // Reached by moves and by swallowed presses as well, so merely moving the mouse makes it the
  // current source.
  S.source = 1;
  // Unsigned 16 bits: a captured pointer left of the window reads 65535 and is stored as 9999.
  int x = plat::lparam_x(lparam), y = plat::lparam_y(lparam);
  S.live.x = x > 9999 ? 9999 : x;
  S.live.y = y > 9999 ? 9999 : y;
  // The candidate survives a drift of one pixel on each axis: pressed at (100, 50), it holds at
  // (101, 51) and ends at (102, 50). The test comes before the block below, which may start a new
  // candidate.
  if (S.dbl_flag && (std::abs(S.live.x - S.dbl_x) >= 2 || std::abs(S.live.y - S.dbl_y) >= 2)) S.dbl_flag = false;
  if (message == plat::WM_LBUTTONDOWN) {
    S.dbl_x = S.live.x;
    S.dbl_y = S.live.y;
    S.dbl_time = now_ms();
    S.dbl_flag = true;
  }
  // Comes last so that the double-click comparison works on the plain client y on both sides.
  FullScreenMenuMouse(&S.live.y);
  return 0;
}

MouseState ReadMouseNoPump() {
  // With the pointer outside, the snapshot keeps its last position and reports no buttons; the
  // presses counted so far are still discarded below.
  if (PointerOutside()) {
    S.snap.left = S.snap.right = S.snap.middle = 0;
    S.snap.left_click = S.snap.right_click = S.snap.middle_click = 0;
  } else {
    S.snap.x = S.live.x;
    // Only the snapshot has the letterbox offset removed; S.live.y and MouseLivePos stay in client
    // coordinates.
    S.snap.y = S.live.y - LetterboxOffset();
    S.snap.left = S.live.left;
    S.snap.right = S.live.right;
    S.snap.middle = S.live.middle;
    // The larger of held state and press count: two quick clicks already released give 0 and 2, so
    // 2; a button held since an earlier read gives 1 and 0, so 1. A click value therefore stays
    // nonzero for as long as the button is held.
    S.snap.left_click = S.live.left > S.live.left_presses ? S.live.left : S.live.left_presses;
    S.snap.right_click = S.live.right > S.live.right_presses ? S.live.right : S.live.right_presses;
    S.snap.middle_click = S.live.middle > S.live.middle_presses ? S.live.middle : S.live.middle_presses;
  }
  S.live.left_presses = S.live.right_presses = S.live.middle_presses = 0;
  return S.snap;
}

MouseState ReadMouse() {
  PumpMessages();
  return ReadMouseNoPump();
}

bool PointerOutside() {
  int x = 0, y = 0, w = 0, h = 0;
  // If the position or the window size is unavailable the pointer counts as inside, so the buttons
  // keep working.
  if (!plat::cursor_pos(&x, &y)) return false;
  plat::window_client_size(&w, &h);
  if (w <= 0 || h <= 0) return false;
  return x < 0 || y < 0 || x >= w || y >= h;
}

// Sends one message per button, and a clear bit means up: PostButtons(1) posts left down, right up
// and middle up. Being posted, they take effect only once messages are pumped.
void PostButtons(int flags) {
  int x = 0, y = 0;
  current_pointer(&x, &y);
  int32_t lp = plat::make_lparam(x, y);
  plat::post_message((flags & 1) ? plat::WM_LBUTTONDOWN : plat::WM_LBUTTONUP, 0, lp);
  plat::post_message((flags & 2) ? plat::WM_RBUTTONDOWN : plat::WM_RBUTTONUP, 0, lp);
  plat::post_message((flags & 4) ? plat::WM_MBUTTONDOWN : plat::WM_MBUTTONUP, 0, lp);
}

bool DoubleClickPending() { return S.dbl_flag; }
uint32_t DoubleClickTime() { return S.dbl_time; }

void SetCursorShape(int cursor) {
  // Remembered because MouseHook sets the shape again on each move; a negative value stops that
  // and leaves the platform's cursor alone.
  S.cursor = cursor;
  if (cursor >= 0) plat::cursor_set(plat::Cursor(cursor));
}

int CurrentCursorShape() { return S.cursor; }
int InputSource() { return S.source; }
void SetInputSource(int source) { S.source = source; }

void MouseLivePos(int* x, int* y) {
  *x = S.live.x;
  *y = S.live.y;
}

// ---- Combined --------------------------------------------------------------------------

bool AnyInputHeld() {
  MouseState m = ReadMouse();
  if (m.left || m.right || m.middle) return true;
  return AnyKeyDown();
}

void WaitInputRelease() {
  PlayerWaitScope waiting;   // only the player lets go of a held key or button
  while (AnyInputHeld()) upcalls().tick_sleep(100);
  // Drops the mouse-button records with their unseen presses, so the press just waited out is not
  // taken for a new click.
  ResetVButtons();
}

int ReadDecideCancel() {
  // Held state, not clicks, decides here. The mouse goes before the keys and left or middle before
  // right, so left and right held together give 1.
  MouseState m = ReadMouse();
  if (m.left || m.middle) return 1;
  if (m.right) return 2;
  KeyBits k = ReadKeys();
  if (k & KEY_DECIDE) return 1;
  if (k & KEY_CANCEL) return 2;
  return 0;
}

int ClickedButtons(int flags) {
  PumpMessages();
  static const int ids[3] = {VBUTTON_LEFT, VBUTTON_RIGHT, VBUTTON_MIDDLE};
  uint32_t now = now_ms();
  for (int b = 0; b < 3; ++b) {
    if (!(flags & (1 << b))) continue;
    int i = vb_find(ids[b]);
    // Needs the button still down and pressed within the last 400 ms; nothing is consumed. The top
    // bit tells a keyboard press (0x80000000) from no press (0), which makes the result negative
    // as an int: test it against 0, not for being positive.
    if (i >= 0 && S.vb[i].down && now - uint32_t(S.vb[i].press_time) <= 400)
      return int(uint32_t(S.vb[i].source) | 0x80000000u);
  }
  return 0;
}

void AfterDialog() {
  // A button let go over a dialog may never report its release to this window, which would leave
  // it held in the live record.
  if (S.source == 1) PostButtons(0);
}

// ---- Virtual buttons ----------------------------------------------------------------------

void VButtonPress(int id, int source) {
  // The first hook to return nonzero takes the press: later hooks are not called and the table
  // stays untouched.
  for (VButtonPressHook h : S.press_hooks)
    if (h && h(id, source)) return;
  int i = vb_find(id);
  if (i >= 0) {
    S.vb[i].press_time = int(now_ms());
    ++S.vb[i].press_count;
  } else {
    i = vb_find(0);
    // With all slots taken, slot 0 is reused and the button recorded there is forgotten.
    if (i < 0) i = 0;
    S.vb[i].id = id;
    S.vb[i].press_time = int(now_ms());
    S.vb[i].press_count = 1;
  }
  S.vb[i].source = source;
  S.vb[i].down = 1;
  // Both flags are raised so that each consumer sees the press once. Being flags, they merge
  // several presses before a read into one; press_count keeps the number.
  S.wait_pending[i] = true;
  S.interrupt_pending[i] = true;
  MORLIN_LOG(plat::LOG_INPUT, "vbutton press %#x source %d", id, source);
}

void VButtonRelease(int id) {
  int i = vb_find(id);
  // A button without a record, for instance after ResetVButtons, is ignored before the release
  // hooks get to run.
  if (i < 0) return;
  for (VButtonReleaseHook h : S.release_hooks)
    if (h && h(id)) return;
  // The pending flags are left set, so a short click is still seen after its release. A hook
  // returning nonzero keeps the button down.
  S.vb[i].down = 0;
}

bool VButtonDown(int id) {
  int i = vb_find(id);
  return i >= 0 && S.vb[i].down;
}

// Measures from the latest press and does not check down, so the value goes on growing after the
// release.
int VButtonHeldMs(int id) {
  int i = vb_find(id);
  return i < 0 ? 0 : int(now_ms() - uint32_t(S.vb[i].press_time));
}

int VButtonSource(int id) {
  int i = vb_find(id);
  // An unknown button also gives 0, the same value as a keyboard press; VButtonDown or
  // VButtonPending tells whether a record matters.
  return i < 0 ? 0 : S.vb[i].source;
}

int VButtonPressCount(int id) {
  int i = vb_find(id);
  return i < 0 ? 0 : S.vb[i].press_count;
}

bool VButtonClicked(int id) {
  int i = vb_find(id);
  if (i < 0 || !S.wait_pending[i]) return false;
  S.wait_pending[i] = false;
  return true;
}

bool VButtonTakeInterrupt(int id) {
  int i = vb_find(id);
  if (i < 0 || !S.interrupt_pending[i]) return false;
  S.interrupt_pending[i] = false;
  return true;
}

bool VButtonClickPending(int id) {
  int i = vb_find(id);
  return i >= 0 && S.wait_pending[i];
}

bool VButtonPending(int id) {
  int i = vb_find(id);
  return i >= 0 && (S.wait_pending[i] || S.interrupt_pending[i]);
}

const VButton* VButtonTable() { return S.vb; }

// Adding a hook twice has no effect, and with all slots in use the new hook is silently not added.
// The release hooks work the same way.
void AddVButtonPressHook(VButtonPressHook hook) {
  for (VButtonPressHook& h : S.press_hooks)
    if (h == hook) return;
  for (VButtonPressHook& h : S.press_hooks)
    if (!h) { h = hook; return; }
}

// Leaves a gap that the next added hook fills, so the calling order is by slot and not by time of
// registration.
void DelVButtonPressHook(VButtonPressHook hook) {
  for (VButtonPressHook& h : S.press_hooks)
    if (h == hook) h = nullptr;
}

void AddVButtonReleaseHook(VButtonReleaseHook hook) {
  for (VButtonReleaseHook& h : S.release_hooks)
    if (h == hook) return;
  for (VButtonReleaseHook& h : S.release_hooks)
    if (!h) { h = hook; return; }
}

void DelVButtonReleaseHook(VButtonReleaseHook hook) {
  for (VButtonReleaseHook& h : S.release_hooks)
    if (h == hook) h = nullptr;
}

// Frees only the three mouse-button ids; records pressed under other ids survive, unlike in
// VButtonsFreeAll.
void ResetVButtons() {
  for (int i = 0; i < VBUTTON_SLOTS; ++i) {
    int id = S.vb[i].id;
    if (id == VBUTTON_LEFT || id == VBUTTON_RIGHT || id == VBUTTON_MIDDLE) vb_free(i);
  }
}

void VButtonsFreeAll() {
  for (int i = 0; i < VBUTTON_SLOTS; ++i) vb_free(i);
}

// ---- Input guards --------------------------------------------------------------------------

void ArmInputGuard(int mask) {
  S.key_guard.mask = mask;
  S.key_guard.count = 0;
  S.mouse_guard.mask = mask;
  S.mouse_guard.count = 0;
  // Only the mouse guard starts its 280 ms at the arming. The key guard keeps the time of its last
  // tested key, so it catches keys that follow closely on earlier ones, such as a repeating key.
  S.mouse_guard.last_time = now_ms();
}

bool KeyGuardSwallows(int bit) { return guard_test(S.key_guard, bit); }
bool MouseGuardSwallows(int bit) { return guard_test(S.mouse_guard, bit); }
const InputGuard& KeyGuard() { return S.key_guard; }
const InputGuard& MouseGuard() { return S.mouse_guard; }

// ---- Joystick ---------------------------------------------------------------------------------

void JoystickPoll() {
  int sel = S.joy_selected;
  // Runs on the tick thread and touches only the Shared fields of the state; key changes reach the
  // key-down array as synthesised key events.
  if (sel < 0) return;
  plat::JoyState js;
  if (!plat::joystick_read(sel, &js)) {
    // A joystick that stops answering is dropped quietly.
    S.joy_selected = -1;
    S.joy_bits = 0;
    svc::timer_remove(JoystickPoll);
    return;
  }
  int bits = 0;
  // Values from 10922 to 54612 are the dead zone on both axes; for whole numbers, >= 54613 and >
  // 54612 are the same limit.
  if (js.x < 10922) bits |= KEY_LEFT;
  if (js.x >= 54613) bits |= KEY_RIGHT;
  if (js.y < 10922) bits |= KEY_UP;
  if (js.y > 54612) bits |= KEY_DOWN;
  // Buttons with bit 0 or 2 decide, those with bit 1 or 3 cancel.
  if (js.buttons & 0x5) bits |= KEY_DECIDE;
  if (js.buttons & 0xA) bits |= KEY_CANCEL;
  int last = S.joy_bits.exchange(bits);
  if (bits == last) return;
  static const struct { int bit, vk; } order[6] = {
      {KEY_DECIDE, plat::VK_RETURN}, {KEY_CANCEL, plat::VK_ESCAPE}, {KEY_UP, plat::VK_UP},
      {KEY_DOWN, plat::VK_DOWN},     {KEY_LEFT, plat::VK_LEFT},     {KEY_RIGHT, plat::VK_RIGHT}};
  // One bit per changed direction or button: going from left (0x08) to up (0x20) gives 0x28, which
  // sends up pressed and then left released, in the order of the table.
  int changed = bits ^ last;
  // The new bits are already stored at this point, so changes made while suspended are not
  // replayed afterwards.
  if (S.joy_suspended) return;
  for (const auto& o : order)
    if (changed & o.bit) plat::synth_key(o.vk, (bits & o.bit) != 0);
}

void SelectJoystick(int mode) {
  int sel = mode == 0 ? 0 : mode == 1 ? 1 : -1;
  // The second test matters after JoystickPoll has dropped a silent joystick: the selection is
  // then -1 but the companion hook is still in, and selecting none must go on to remove it.
  if (sel == S.joy_selected && (sel >= 0) == S.companion_installed) return;
  // Stop polling before the bits and the selection change, so the new joystick starts with nothing
  // held.
  svc::timer_remove(JoystickPoll);
  S.joy_bits = 0;
  S.joy_selected = sel;
  if (sel < 0) {
    if (S.companion_installed) DelWndPorc(JoystickCompanionHook);
    S.companion_installed = false;
    return;
  }
  if (!S.companion_installed) {
    AddWndPorc(JoystickCompanionHook);
    svc::AddSystemEnd(joystick_at_exit);
    S.companion_installed = true;
  }
  plat::JoyState js;
  // The read is a probe; polling starts only if the joystick answers now.
  if (plat::joystick_read(sel, &js)) svc::CreateVCallBack(JoystickPoll);
}

int SelectedJoystick() { return S.joy_selected; }
bool JoystickSuspended() { return S.joy_suspended; }

// ---- Input method -----------------------------------------------------------------------------

void ImeDetach() {
  // A second detach does nothing. While detached the open state and mode keep their stored values
  // but read as closed and 0.
  if (S.ime_detached) return;
  S.ime_saved_on = plat::text_input_on();
  plat::text_input(false);
  S.ime_detached = true;
}

void ImeReattach() {
  if (!S.ime_detached) return;
  plat::text_input(true);
  S.ime_detached = false;
}

// Without an attached context the IME calls do nothing.
void ImeOpen() { if (!S.ime_detached) S.ime_open = true; }
void ImeClose() { if (!S.ime_detached) S.ime_open = false; }
bool ImeIsOpen() { return !S.ime_detached && S.ime_open; }
int ImeGetMode() { return S.ime_detached ? 0 : (S.ime_mode & 0x0B); }
void ImeSetMode(int bits) {
  if (S.ime_detached) return;
  // Only the bits of 0x0B can be changed: a request for 0x0F stores 0x0B, and the remaining bits
  // of ime_mode stay as they were.
  S.ime_mode = (S.ime_mode & ~0x0B) | (bits & 0x0B);
}

}  // namespace ui
