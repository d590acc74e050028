// Script callbacks: calling a scenario function by name from the engine with
// integer arguments (call modes, argument counts, saved parameter slots,
// callback_depth), the mode-callback suspension counter, and the
// SEND_MESSAGE and MESSAGE_BOX opcodes.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace core {

// mode 0: optional (skipped while a resident script runs); n >= 1: always.
// Slots 0..count-1 are written (count = 10, or max(10, mode / 2) for mode > 1);
// arguments not given are 0. Returns the callback's result register, 0 when
// it is not found (reported) or skipped.
int32_t call_script_callback(const char* name, int mode, const int32_t* args, int nargs);
int32_t call_script_callback(const char* name, int mode, std::initializer_list<int32_t> args = {});
// -1 without a report when no such function exists.
int32_t call_callback_if_exists(const char* name, int mode, const int32_t* args, int nargs);
int32_t call_callback_if_exists(const char* name, int mode, std::initializer_list<int32_t> args = {});

// Callbacks running now, nested ones included (a wait inside one is not the
// wait of the code that called it).
int callbacks_running();

// The mode-callback suspension counter (F5/F8/F9 callbacks wait while > 0).
void mode_callbacks_suspend();
void mode_callbacks_resume();
int mode_callbacks_suspended();

// SEND_MESSAGE's work: text to $cb_message as a temporary string.
void send_message(const char* text_sjis);

void callbacks_register_opcodes();
void callbacks_reset();

}  // namespace core
