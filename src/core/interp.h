// The interpreter core: call frames in the game-state block, the dispatch
// loop, argument fetchers, click interrupts, unwinding and the error report.
// Handlers of every module read their operands through the fetchers here.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Argument fetchers (read at the top frame's pc and advance it) ----
uint16_t fetch_opcode();                 // 2 bytes, big-endian
int32_t fetch_literal();                 // 4 bytes base 255, zig-zag
int32_t fetch_int();                     // 0x0101 + expression
// Copies a string operand (resolving a 0x01 0x20 string-variable reference)
// into out, at most cap - 1 bytes and a NUL; the whole operand is consumed.
// Returns the length stored.
int fetch_string(char* out, size_t cap);
// Argument list into the parameter slots; returns the number of arguments.
int fetch_arguments();
int32_t param_get(int index);            // parameter slot 0..63
void param_set(int index, int32_t value);
int32_t* param_slots();                  // the 64 slots (callbacks save and restore them)

// ---- Frames and position ----
void set_pc(int32_t offset);
int32_t current_pc();
const char* current_file();              // file name of the top frame
int call_depth();

// ---- Control state ----
bool unwinding();
void set_unwinding(bool on);
bool native_call();
void set_native_call(bool on);
int callback_depth();

// Reports a script-caused error (Shift-JIS message): a box with the call
// chain when the debug switch is on; Cancel ends the program with code 1.
void report_script_error(const char* message_sjis);
// The debug switch (settings store, or forced on by --debug).
bool debug_mode();
void set_debug_mode(bool on);

// Called by every waiting loop; true means stop waiting now.
bool poll_click_interrupt(bool may_stop_skip);

// Runs the dispatch loop on the top frame until a RETURN from a natively
// entered frame; returns the result register.
int32_t dispatch();
