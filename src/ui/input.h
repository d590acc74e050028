// The input layer: key-down array with the key attribute and alias tables,
// KeyBits, the live mouse record and its snapshot, the virtual-button table
// with its press/release hooks, the two input guards, the double-click
// candidate, joystick polling from the 5 ms tick, IME detach/attach and the
// Caps Lock state. The mouse and keyboard hooks are window hooks installed
// by window_startup.
#pragma once

#include <cstdint>

namespace ui {

using KeyBits = uint8_t;
enum : uint8_t {
  KEY_CANCEL = 0x01, KEY_DECIDE = 0x02, KEY_RIGHT = 0x04, KEY_LEFT = 0x08,
  KEY_DOWN = 0x10, KEY_UP = 0x20, KEY_TAB = 0x40, KEY_BACKTAB = 0x80,
};
// Pseudo key code under which Tab with Shift is tracked.
enum { VK_SHIFT_TAB = 5 };

enum : int { VBUTTON_LEFT = 0x20001, VBUTTON_RIGHT = 0x20002, VBUTTON_MIDDLE = 0x20003 };
enum { VBUTTON_SLOTS = 10, VBUTTON_HOOK_SLOTS = 10 };
// Private messages re-posted by the keyboard hook (wparam = the aliased key).
enum : uint32_t { MSG_KEY_UP = 0x1404, MSG_KEY_DOWN = 0x1405 };

struct MouseState {
  int x = 0, y = 0;
  int left = 0, right = 0, middle = 0;
  int left_click = 0, right_click = 0, middle_click = 0;
};

struct VButton {
  int id = 0;          // 0 = free
  int press_time = 0;  // ms, platform clock
  int source = 0;      // 1 = mouse, 0 = keyboard
  int press_count = 0;
  int down = 0;
};

// Clears all input state (tests start fresh). Does not touch the window.
void input_reset();
// Installs the mouse and keyboard hooks and forces Caps Lock off (start-up).
void input_install_hooks();
// Binds INPUT_GUARD and the input built-ins.
void input_register_opcodes();

// ---- Keyboard ----
int KeyAttribute(int vk);       // 1 tracked, 2 left button, 4 right button
int KeyAlias(int vk);
KeyBits ReadKeys();             // pump step, then the bits of the key-down array
KeyBits KeyBitsNow();           // the bits without pumping
bool AnyKeyDown();              // pump step, then any tracked key held
bool KeyHeld(int vk);           // key-down array entry (0..127)
void SetCapsLock(bool on);
bool CapsLockState();
// The keyboard and mouse hooks (window hooks; public for tests).
int32_t KeyboardHook(uint32_t message, uint32_t wparam, int32_t lparam);
int32_t MouseHook(uint32_t message, uint32_t wparam, int32_t lparam);

// ---- Mouse ----
MouseState ReadMouse();          // pump step; presses since the last snapshot are consumed
MouseState ReadMouseNoPump();
bool PointerOutside();
void PostButtons(int flags);     // 1 left down, 2 right down, 4 middle down; others up
bool DoubleClickPending();
uint32_t DoubleClickTime();      // press time of the current candidate
void SetCursorShape(int cursor); // plat::Cursor as int
int CurrentCursorShape();
int InputSource();               // 1 mouse, 0 keyboard
void SetInputSource(int source);
// Live mouse position (client coordinates, clamped 0..9999).
void MouseLivePos(int* x, int* y);

// ---- Combined ----
bool AnyInputHeld();
void WaitInputRelease();
int ReadDecideCancel();          // 1 decide, 2 cancel, 0 none
int ClickedButtons(int flags);   // source | 0x80000000 of the first recent press, else 0
void AfterDialog();              // posts the three button-ups when the mouse was the last source

// ---- Virtual buttons ----
using VButtonPressHook = int (*)(int id, int source);
using VButtonReleaseHook = int (*)(int id);
void VButtonPress(int id, int source);
void VButtonRelease(int id);
bool VButtonDown(int id);
int VButtonHeldMs(int id);
int VButtonSource(int id);
int VButtonPressCount(int id);
// A press not yet seen by the waits; true consumes it. The click interrupt of
// the interpreter has its own consumption (VButtonTakeInterrupt) so that a
// press is seen once by each.
bool VButtonClicked(int id);
bool VButtonTakeInterrupt(int id);
bool VButtonClickPending(int id); // the waits' unseen press, without consuming
bool VButtonPending(int id);     // either kind of unseen press, without consuming
const VButton* VButtonTable();   // VBUTTON_SLOTS records
void AddVButtonPressHook(VButtonPressHook hook);
void DelVButtonPressHook(VButtonPressHook hook);
void AddVButtonReleaseHook(VButtonReleaseHook hook);
void DelVButtonReleaseHook(VButtonReleaseHook hook);
void ResetVButtons();            // the three mouse-button records
void VButtonsFreeAll();          // all ten records

// ---- Input guards ----
struct InputGuard { int mask = 0; int count = 0; uint32_t last_time = 0; };
void ArmInputGuard(int mask);
// The guard test for one event of kind bit (1 decide/left, 2 cancel/right, 4 middle); true = swallowed.
bool KeyGuardSwallows(int bit);
bool MouseGuardSwallows(int bit);
const InputGuard& KeyGuard();
const InputGuard& MouseGuard();

// ---- Joystick ----
void SelectJoystick(int mode);   // 0 joystick 1, 1 joystick 2, else none
int SelectedJoystick();          // -1 none
void JoystickPoll();             // the 5 ms tick procedure (public for tests)
bool JoystickSuspended();

// ---- Input method ----
void ImeDetach();
void ImeReattach();
void ImeOpen();
void ImeClose();
bool ImeIsOpen();
int ImeGetMode();
void ImeSetMode(int bits);

}  // namespace ui
