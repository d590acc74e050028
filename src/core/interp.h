// The interpreter core: call frames in the game-state block, the dispatch
// loop, argument fetchers, click interrupts, unwinding and the error report.
// Handlers of every module read their operands through the fetchers here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/gamestate.h"
#include "core/script_cache.h"

namespace core {

// ---- Argument fetchers (read at the top frame's pc and advance it) ----
// The opcode and literal fetchers are inline (the evaluator's hot path); a
// read outside the code block takes the out-of-line path, which stops the
// script and yields 0.
uint16_t fetch_opcode_slow();
int32_t fetch_literal_slow();
inline uint8_t* interp_top_frame_fast() {
  int32_t d = gs::depth();
  if (uint32_t(d) >= uint32_t(gs::kMaxFrames)) d = d < 0 ? 0 : gs::kMaxFrames - 1;
  return gs::frame(d);
}
inline uint16_t fetch_opcode() {   // 2 bytes, big-endian
  uint8_t* f = interp_top_frame_fast();
  const int32_t pc = gs::rd32(f + gs::kFramePc);
  const ScriptImage* img = current_script();
  if (img && pc >= 0 && pc <= img->code_size - 2) [[likely]] {
    gs::wr32(f + gs::kFramePc, pc + 2);
    return uint16_t(img->code[pc] << 8 | img->code[pc + 1]);
  }
  return fetch_opcode_slow();
}
inline int32_t fetch_literal() {   // 4 bytes base 255 (digit + 1), zig-zag
  uint8_t* f = interp_top_frame_fast();
  const int32_t pc = gs::rd32(f + gs::kFramePc);
  const ScriptImage* img = current_script();
  if (img && pc >= 0 && pc <= img->code_size - 4) [[likely]] {
    gs::wr32(f + gs::kFramePc, pc + 4);
    const uint8_t* p = img->code + pc;
    // Computed in 32 bits as the engine does: values from 2^31 on do not decode.
    const uint32_t u = uint32_t(p[0] - 1) + uint32_t(p[1] - 1) * 255u + uint32_t(p[2] - 1) * 65025u +
                       uint32_t(p[3] - 1) * 16581375u;
    const int32_t su = int32_t(u);
    return (su & 1) ? -int32_t((uint32_t(su) + 1u) / 2u) : su / 2;
  }
  return fetch_literal_slow();
}
int32_t fetch_int();                     // 0x0101 + expression
// Copies a string operand (resolving a 0x01 0x20 string-variable reference)
// into out, at most cap - 1 bytes and a NUL; the whole operand is consumed.
// Returns the length stored.
int fetch_string(char* out, size_t cap);
// A name operand (variable or function name) read in place, without the
// string-variable rule: its NUL-terminated bytes inside the code block, valid
// while the current script stays current; "" after a fault.
const char* fetch_name_inplace(size_t* len = nullptr);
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
bool debug_switch();
void set_debug_switch(bool on);

// Runs the dispatch loop on the top frame until a RETURN from a natively
// entered frame; returns the result register.
int32_t dispatch();

// ---- Call frames (game-state block, 20 frames of 113 bytes) ----
// depth + 1, zero the new frame, copy file and resident from the frame below.
// Refuses the push (returns false) after reporting a stack overflow.
bool push_frame();
// propagate: pass click counters up to the caller (and jump to its handlers).
void pop_frame(bool propagate);
uint8_t* top_frame();                    // bytes of frame `depth` (see gamestate.h offsets)
void frame_set_function(const char* name);
// Pushes a frame for a found function (file, name, resident, pc = entry,
// returns_to_caller), zeroes the new depth's locals and makes its script
// current. False when the push was refused or the entry lies outside the code.
bool enter_function(const FunctionRef& fn, const char* name, bool returns_to_caller);
// Makes the top frame's own file current again (after a pop).
void make_top_current();
// RETURN as the opcode performs it, for the top frame: a frame entered by a
// statement is popped (execution goes on in the caller), a natively entered
// one ends its dispatch loop. Menus end the function that contains them this
// way, and item markers end the body that ran into them.
void return_from_frame();

// ---- Result register of the innermost dispatch loop (EXPR, IFMENU, GRAMENU) ----
int32_t result_register();
void set_result_register(int32_t value);

// ---- Control state ----
void reset_control_state();
bool restore_pending();
void set_restore_pending(bool on);       // a load: set together with unwinding
void callback_depth_add(int delta);
bool script_running();                   // run-nesting counter non-zero
int run_nesting();
// Skip-jump support (GOTO_FILE_ON_SKIP): armed file name, empty = none.
const char* skip_next_file();
// The armed skip jump is taken: unwind, and the runner starts that file.
void take_skip_jump();
// The top frame has a left / right click handler.
bool top_left_handler();
bool top_right_handler();

// Stops every script after a fault the code cannot continue from (a damaged
// image): unwinds to the runner, which returns without starting another file.
void interp_stop_script();
bool interp_stopped();                   // the last run was stopped that way

// ---- Top-level runner ----
int32_t run_script_file(const char* name, bool resident);
// run_script_file (name, 0), then forces depth 0 (reporting a bad depth in debug mode).
int32_t run_start(const char* name);

// Binds the interpreter's opcodes (control flow, ENGINE_RESET, CLEAR_VARIABLES).
void core_register_opcodes();
// Builds the 65,536-entry handler array from the catalogue; call after every
// module has bound its handlers (dispatch builds it once if nobody did).
void interp_build_dispatch();
// Fresh interpreter state (tests).
void interp_reset();
// Fuzzing and tools: stop every script after this many opcodes (<0 = no limit).
void interp_set_step_limit(int64_t steps);
uint64_t interp_opcode_count();          // opcodes dispatched since interp_reset

// ---- Test seams ----
// The only replaceable parts of the core, for tests, tools and fuzzing.
struct TestSeams {
  // Shows a script error report instead of the OK/Cancel box; true for OK.
  bool (*error_box)(const char* text_sjis) = nullptr;
  // True turns an ending of the program by a script (EXIT, Cancel in the
  // error report) into a stop of the script.
  bool (*exit_intercept)(int code) = nullptr;
  // Where script images come from instead of the data files (false gives an
  // image without functions).
  ScriptReader script_reader = nullptr;
};
TestSeams& test_seams();

}  // namespace core
