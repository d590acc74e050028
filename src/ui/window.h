// The main window: creation and screen geometry, the window procedure with
// its chain of message hooks, the idle procedures, the message pump, the
// update region (one dirty rectangle merged with a slack) and the paint hook.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ui {

// A window-message hook: non-zero return claims the message. Every hook sees
// every message, in registration order.
using WndHook = int32_t (*)(uint32_t message, uint32_t wparam, int32_t lparam);
using IdleProc = void (*)();

enum { WND_HOOK_SLOTS = 80, IDLE_PROC_SLOTS = 80 };

// ---- Start-up --------------------------------------------------------------
// Screen size from SCREEN_WIDTH / SCREEN_HEIGHT, window creation, the mouse
// hook, the arrow cursor, the keyboard hook (Caps Lock forced off) and the
// paint module (merge slack 2000, empty region, paint hook, flush as pre-pump
// procedure). Gives the window procedure to the platform.
void window_startup();
// Later in start-up: IME detached, input source := mouse, the title replaced
// by the TITLEBAR environment string when it exists.
void window_apply_titlebar();
// Clears every table and flag (tests start fresh).
void window_reset();

// ---- Geometry ----------------------------------------------------------------
int ScreenWidth();
int ScreenHeight();
int EffectiveHeight();     // full screen: max(ScreenHeight, 480), else ScreenHeight
int LetterboxOffset();     // full screen: (480 - ScreenHeight) >> 1, else 0
bool ShortScreen();        // ScreenHeight below 480
bool FullScreenFlag();
void SetFullScreenFlag(bool on);
void ShowMenuBar(bool on);
bool MenuBarShown();
void SetMenuHeight(int h);
int MenuOffset();
// The mouse hook's full-screen menu-bar procedure (may raise *y by the menu height).
void FullScreenMenuMouse(int* y);
// Sets the geometry directly (tests and tools without an environment file).
void window_set_geometry(int width, int height);

// ---- Hooks and pump --------------------------------------------------------------
int AddWndPorc(WndHook hook);    // 0 added, 1 already there or table full ("AddWndPorc OverFlow!!!")
int DelWndPorc(WndHook hook);    // 0 removed (table compacted), 1 not found
int AddIdolPorc(IdleProc proc);  // same contract; "AddIdolPorc OverFlow!!!"
int DelIdolPorc(IdleProc proc);  // clears the slot (no compaction)
void RunIdleProcs();
void SetWndResult(int32_t value);
void SetPrePumpProc(IdleProc proc);  // nullptr removes it
int IdleCounter();
// The window procedure given to the platform: offers the message to every hook.
int32_t MainWndProc(uint32_t message, uint32_t wparam, int32_t lparam);
// One non-blocking pump step. A quit message ends the program (system_exit).
void PumpMessages();
// Blocking variant: pre-pump procedure, wait for one message, dispatch it.
void PumpOneMessage();
// Pre-pump procedure, then waits up to timeout_ms (0 = not at all) for one
// message and dispatches it; false when none came.
bool PumpOneMessageWithin(uint32_t timeout_ms);
// Dispatches one message already removed from the queue (quit ends the program).
void DispatchOneMessage(const plat::Msg& m);
// True once a quit message has started the shutdown path.
bool QuitInProgress();
// Title cache (Shift-JIS, at most 127 bytes).
const char* WindowTitle();

// ---- Update region -----------------------------------------------------------------
void MarkDirty(const plat::Rect* r);   // nullptr = the whole screen
void FlushDirty();
void UpdateNow();
int MergeSlack();
void SetMergeSlack(int slack);
// The pending region and its area (tests); false when empty.
bool DirtyRegion(plat::Rect* r, int* area);

}  // namespace ui
