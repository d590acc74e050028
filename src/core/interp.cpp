// The interpreter core: call frames in the game-state block, the dispatch
// loop over a 65,536-entry handler array built from the opcode catalogue,
// the argument fetchers, the control-flow opcodes, click interrupts,
// unwinding, the top-level runner and the script error report.
//
// Every read of the code block is bounds-checked against the current image:
// a damaged image (an entry offset or jump target outside its code block, a
// string without its NUL) stops the script with a report instead of reading
// past the image.
#include "core/interp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bind.h"
#include "core/callbacks.h"
#include "core/catalogue.h"
#include "core/expr.h"
#include "core/expr_codes.h"
#include "core/gamestate.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace core {

namespace {

constexpr int kParamSlots = 64;
constexpr size_t kNextFileSize = 264;
constexpr uint64_t kPumpInterval = 4096;   // opcodes between idle pump steps (a power of two)

// Run state kept apart from the game-state block: frames and their pcs live there, while pending
// unwinding, the next file and the parameters live here. The one static instance starts zeroed, so
// result is null until registration, a reset or a dispatch loop points it somewhere.
struct State {
  OpHandler table[65536];
  bool text_opcode[65536];    // dispatched without the reveal flush
  bool table_built;
  uint16_t current_op;

  int callback_depth;
  int native_call;
  // Dispatch loops still to be left: op_return adds one, and the innermost loop takes it off as it
  // breaks.
  int exit_requests;
  // While set, dispatch runs op_return in place of opcodes, one frame at a time.
  int unwinding;
  int restore_pending;
  int skip_jump;
  // The file run_script_file goes on with after unwinding; an empty string ends the runner.
  char next_file[kNextFileSize];
  char skip_next_file[kNextFileSize];
  // One set shared by all frames, not saved per call: fetch_arguments clears it, so a function has
  // to copy its arguments out with PARAM before the next list is read.
  int32_t params[kParamSlots];
  int run_nesting;
  int32_t* result;            // result register of the innermost dispatch loop
  int32_t outer_result;       // used when no loop runs

  bool debug;
  bool stopped;               // a damaged image stopped the script
  int64_t step_limit;
  uint64_t steps;
  uint64_t next_check;        // opcode count of the next step limit or idle pump
  TestSeams seams;
};

State S;

// Shift-JIS forms of the engine's messages (converted once).

// A message of the table with its format codes filled in, as a script error.
void report_fmt(svc::Msg id, ...) {
  va_list ap;
  va_start(ap, id);
  const std::string text = svc::vmsgf(id, ap);
  va_end(ap);
  report_script_error(text.c_str());
}

inline uint8_t* frame_bytes(int d) { return gs::frame(d); }
inline int32_t fr32(const uint8_t* f, size_t off) { return gs::rd32(f + off); }
inline void fw32(uint8_t* f, size_t off, int32_t v) { gs::wr32(f + off, v); }

// Clamps the stored depth to 0..19 because gs::frame asserts on anything else: 25 gives frame 19,
// and -1 gives frame 0.
inline int top_depth() {
  int d = gs::depth();
  return d < 0 ? 0 : d >= gs::kMaxFrames ? gs::kMaxFrames - 1 : d;
}
inline uint8_t* top() { return frame_bytes(top_depth()); }

// The size bound matters because a name that fills its field has no NUL to stop at.
std::string frame_string(const uint8_t* f, size_t off, size_t size) {
  size_t n = 0;
  while (n < size && f[off + n]) n++;
  return std::string(reinterpret_cast<const char*>(f + off), n);
}

// Stops the script at a damaged image: one report, then every fetch yields
// neutral values until the runner returns.
void code_fault(const char* what, int32_t offset) {
  if (S.stopped) return;
  const ScriptImage* img = current_script();
  const std::string file = frame_string(top(), gs::kFrameFile, gs::kFrameFileSize);
  plat::log_printf(plat::LOG_SCRIPT, "%s: %s at offset %d (code block %d bytes): script stopped",
                   plat::sjis_to_utf8(file).c_str(), what, offset, img ? img->code_size : 0);
  plat::notice_once("%s is damaged: %s at offset %d (its code block has %d bytes)", plat::sjis_to_utf8(file).c_str(),
                    what, offset, img ? img->code_size : 0);
  // Has to come before interp_stop_script, since report_script_error stays silent once S.stopped
  // is set.
  report_fmt(svc::Msg::code_damaged, file.c_str(), uint32_t(offset));
  interp_stop_script();
}

// The code block bytes [pc, pc + n) of the current image, or nullptr (fault).
inline const uint8_t* code_span(int32_t pc, int32_t n) {
  // Only checks and returns the address; moving the pc is left to the caller. The sum is taken in
  // 64 bits so that a pc near the int32 maximum cannot wrap and pass the test.
  const ScriptImage* img = current_script();
  if (!img || pc < 0 || int64_t(pc) + n > img->code_size) {
    if (!S.stopped) code_fault(img ? "read outside the code block" : "no script loaded", pc);
    return nullptr;
  }
  return img->code + pc;
}

// The pc is a field of the top frame, so pushing or popping a frame switches to another pc with no
// separate save or restore.
inline int32_t get_pc() { return fr32(top(), gs::kFramePc); }
inline void put_pc(int32_t pc) { fw32(top(), gs::kFramePc, pc); }

// Skip mode is on, or the current text is read and read-skip is effective.
bool skip_condition() { return upcalls().skip_active() || upcalls().is_read(); }
void mark_read() { upcalls().mark_read(); }

// ---- Control-flow handlers (operands read by the typed binding) ----

void op_expr(Expr e) { *S.result = e.value; }

// An index outside 0..63 assigns 0 instead of failing.
void op_param(Literal index, Name name) {
  var_set_current(name, index.value >= 0 && index.value < kParamSlots ? S.params[index.value] : 0);
}

// The operands are consumed before the handler runs, so the caller's pc already stands past the
// call. That is where execution resumes after the callee returns, or at once if the function is
// not found.
void op_call(Name name, Args) {
  FunctionRef fn;
  if (!find_function_anywhere(name, true, &fn)) {
    report_fmt(svc::Msg::function_not_found, name.text);
    return;
  }
  enter_function(fn, name, true);
}

// Serves the RETURN opcode and also each step of unwinding in dispatch. A frame flagged as
// returning to its caller is popped; otherwise the frame stays and the innermost dispatch loop is
// asked to end. Depth 0 takes the second path whatever its flag says.
void op_return() {
  uint8_t* f = top();
  if (fr32(f, gs::kFrameReturnsToCaller) != 0 && gs::depth() > 0) {
    pop_frame(true);
    // The caller may belong to another file, and its pc is meaningful only against that file's
    // code.
    make_top_current();
  } else {
    S.exit_requests++;
  }
  mark_read();
}

// Walks the chain of entries from the table offset, comparing each CASE value with the result
// register. With result 3 and the entries CASE 1, DEFAULT, CASE 3, it follows the first next link,
// notes the default position, then stops at CASE 3.
void op_switch(Offset table) {
  set_pc(table.value);
  const ScriptImage* img = current_script();
  // A table longer than the code block is damaged (each entry takes at least
  // two bytes): stop instead of circling forever.
  int64_t budget = img ? img->code_size / 2 + 1 : 0;
  bool have_default = false;
  int32_t default_pos = 0;
  while (!S.stopped) {
    // A code block of 100 bytes gives a budget of 51, so a 52nd entry is refused before it is
    // read.
    if (--budget < 0) {
      report_script_error(svc::msg(svc::Msg::switch_bad_code));
      return;
    }
    const uint16_t op = fetch_opcode();
    if (S.stopped) return;
    if (op == uint16_t(Op::CASE)) {
      const int32_t value = fetch_literal();
      const int32_t next = fetch_literal();
      // The pc now stands just after the two literals, which is the start of this case's body.
      if (value == *S.result) return;
      set_pc(next);
    } else if (op == uint16_t(Op::DEFAULT)) {
      const int32_t next = fetch_literal();
      have_default = true;
      // Only remembered here, because a matching CASE may still follow the DEFAULT entry.
      default_pos = get_pc();
      set_pc(next);
    } else if (op == uint16_t(Op::SWITCH_END)) {
      // Without a default the pc stays after SWITCH_END, so the whole switch is passed over.
      if (have_default) set_pc(default_pos);
      return;
    } else {
      report_script_error(svc::msg(svc::Msg::switch_bad_code));
      return;
    }
  }
}

// CASE and DEFAULT reached by straight-line execution: their literals are skipped.
void op_case(Literal, Offset) {}
void op_default(Offset) {}

// The condition is not an operand: it is whatever value the result register holds, for example
// from a preceding EXPR.
void op_jump_if_false(Offset target) {
  if (*S.result == 0) set_pc(target.value);
}
void op_jump_if_true(Offset target) {
  if (*S.result != 0) set_pc(target.value);
}
void op_jump(Offset target) { set_pc(target.value); }

// Only records the target. The frames unwind first, then run_script_file loads the file. The text
// and its NUL must fit in kNextFileSize bytes.
void op_goto_file(Path file, Args) {
  std::memcpy(S.next_file, file.text, std::strlen(file.text) + 1);
  S.unwinding = 1;
}

void op_goto_file_on_skip(Path file) {
  // Stored even when nothing is skipped now, so that take_skip_jump can still use this target
  // later in the same file.
  std::memcpy(S.skip_next_file, file.text, std::strlen(file.text) + 1);
  if (skip_condition()) {
    S.unwinding = 1;
    S.skip_jump = 1;
  }
  mark_read();
}

// CALL_FILE, CALL_FILE_RESIDENT, CALL_FILE_FUNCTION.
void call_file(const char* file, const char* function, bool resident) {
  const bool named = function != nullptr;
  if (!named) function = "$main";
  if (!push_frame()) return;
  uint8_t* f = top();
  // Set before the file is loaded: if loading stops the script, unwinding can still pop this frame
  // and get back to the caller.
  fw32(f, gs::kFrameReturnsToCaller, 1);
  // Must follow push_frame, as the depth now names the new frame's table and not the caller's.
  var_clear_locals(gs::depth());
  make_current(file, resident);
  if (S.stopped) return;
  frame_set_function(function);
  int32_t entry = 0;
  if (!find_function(function, &entry)) {
    // The frame stays: execution goes on at the start of that file's code.
    if (named)
      report_fmt(svc::Msg::file_function_missing, file, function);
    else
      report_fmt(svc::Msg::file_main_missing, file);
    entry = 0;
  }
  set_pc(entry);
}
void op_call_file(Name file, Args) { call_file(file, nullptr, false); }
void op_call_file_resident(Name file, Args) { call_file(file, nullptr, true); }
void op_call_file_function(Name file, Name function, Args) { call_file(file, function, false); }

void op_exit() {
  // An intercept that returns true turns the process exit into a plain script stop.
  if (S.seams.exit_intercept && S.seams.exit_intercept(0)) {
    interp_stop_script();
    return;
  }
  upcalls().before_exit(true);
  svc::system_exit(0);
}

void op_restart() {
  upcalls().console_close();
  upcalls().leave_modes();
  // With no next file, run_script_file has nothing to continue with after unwinding and returns to
  // its caller.
  S.next_file[0] = 0;
  S.unwinding = 1;
}

void op_on_left_click(Offset target) {
  uint8_t* f = top();
  // A handler field of 0 means no handler, so -1 is stored as 0. For the same reason offset 0
  // cannot serve as a handler.
  if (target.value == -1) {
    fw32(f, gs::kFrameLeftHandler, 0);
    return;
  }
  // The skip condition is tested first: marking the text read must not make
  // text read for the first time count as read.
  const bool skipping = skip_condition();
  mark_read();
  if (skipping) {
    // Skipping acts as if the click had already come: execution goes straight to the target and
    // the click is counted, but no handler is installed.
    set_pc(target.value);
    fw32(top(), gs::kFrameLeftClicks, fr32(top(), gs::kFrameLeftClicks) + 1);
  } else {
    fw32(f, gs::kFrameLeftHandler, target.value);
  }
}

void op_on_right_click(Offset target) {
  fw32(top(), gs::kFrameRightHandler, target.value == -1 ? 0 : target.value);
}

// Shows a pool handle as its quoted string and other values as a number. Without the debug switch
// nothing appears, though the name operand has been consumed by then.
void op_show_variable(Name name) {
  if (!debug_switch()) return;
  const int32_t value = var_get_current(name);
  char text[512];
  if (is_pool_handle(value))
    std::snprintf(text, sizeof text, "%s=\"%s\"", name.text, string_peek(value));
  else
    std::snprintf(text, sizeof text, "%s=%d", name.text, value);
  svc::MsgBoxInfo(text);
}

// Bound to SWITCH_END too, so that the last case body can run straight on through the end of its
// switch.
void op_nothing() {}
void op_engine_reset() { upcalls().engine_reset(); }

// Catalogue opcodes whose feature is not built yet: consume the operands.
void op_not_implemented() {
  const OpcodeInfo* info = opcode_find(S.current_op);
  if (!info) return;
  report_unhandled("opcode", *info);
  // Leaves the pc on the following opcode; otherwise the operand bytes would be executed as
  // opcodes.
  skip_operands(info->shape);
}

// An unknown number has no operand shape, so nothing is skipped and the next two bytes are taken
// as an opcode.
void op_unknown() {
  report_fmt(svc::Msg::opcode_unknown, svc::msg(svc::Msg::where_main), unsigned(S.current_op));
}

// The step limit and the idle pump share one counter test in the loop.
void schedule_step_events() {
  // Picks the next multiple of 4096, or the step limit if that comes sooner. At 5000 steps the
  // pump is due at 8192, but a limit of 6000 makes the next check 6000.
  uint64_t next = (S.steps / kPumpInterval + 1) * kPumpInterval;
  if (S.step_limit >= 0 && uint64_t(S.step_limit) > S.steps && uint64_t(S.step_limit) < next) next = uint64_t(S.step_limit);
  S.next_check = next;
}

void step_events() {
  // Equality is enough because the schedule lands exactly on a limit that lies ahead. A limit at
  // or below the current count therefore has no effect.
  if (S.step_limit >= 0 && S.steps == uint64_t(S.step_limit)) interp_stop_script();
  if (S.steps % kPumpInterval == 0) upcalls().idle_pump();
  schedule_step_events();
}


}  // namespace

// ---- Fetchers ----

uint16_t fetch_opcode_slow() {
  const int32_t pc = get_pc();
  const uint8_t* p = code_span(pc, 2);
  if (!p) return 0;
  put_pc(pc + 2);
  // Opcodes are big-endian, unlike the little-endian frame fields: bytes 01 F0 give 0x01F0.
  return uint16_t(p[0] << 8 | p[1]);
}

int32_t fetch_literal_slow() {
  const int32_t pc = get_pc();
  if (!code_span(pc, 4)) return 0;
  return fetch_literal();   // cannot fail now
}

// Copies the string operand into out and returns the stored length. The pc passes the whole
// operand even if the copy is cut short.
int fetch_string(char* out, size_t cap) {
  const int32_t pc = get_pc();
  const ScriptImage* img = current_script();
  if (cap) out[0] = 0;
  if (!img || pc < 0 || pc >= img->code_size) {
    // This call is made for its fault report; the read is already known to be out of range.
    code_span(pc, 1);
    return 0;
  }
  const uint8_t* p = img->code + pc;
  const uint8_t* end = img->code + img->code_size;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
  if (!nul) {
    code_fault("string without its terminating zero", pc);
    return 0;
  }
  put_pc(int32_t(nul + 1 - img->code));
  const size_t len = size_t(nul - p);
  // The bytes 01 20 'A' 'B' 00 stand for the value of the string variable AB, not for literal
  // text.
  if (len >= 2 && p[0] == 0x01 && p[1] == 0x20) {
    // A string variable in place of the string.
    char name[kVarNameSize + 36];
    const size_t n = std::min(len - 2, sizeof name - 1);
    std::memcpy(name, p + 2, n);
    name[n] = 0;
    return var_string_value(name, gs::depth(), out, cap);
  }
  if (!cap) return 0;
  // With cap 8, a 10-byte string is stored as 7 bytes plus the NUL, and 7 is returned.
  const size_t n = std::min(len, cap - 1);
  std::memcpy(out, p, n);
  out[n] = 0;
  return int(n);
}

// Returns a pointer into the code block without copying, so it is usable only as long as that
// image exists. The 01 20 prefix gets no special treatment here, in contrast to fetch_string.
const char* fetch_name_inplace(size_t* len) {
  const int32_t pc = get_pc();
  const ScriptImage* img = current_script();
  if (len) *len = 0;
  if (!img || pc < 0 || pc >= img->code_size) {
    code_span(pc, 1);
    return "";
  }
  const uint8_t* p = img->code + pc;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(img->code_size - pc)));
  if (!nul) {
    code_fault("string without its terminating zero", pc);
    return "";
  }
  put_pc(int32_t(nul + 1 - img->code));
  if (len) *len = size_t(nul - p);
  return reinterpret_cast<const char*>(p);
}

int32_t fetch_int() {
  const uint16_t op = fetch_opcode();
  if (S.stopped) return 0;
  if (op != expr_code::EXPR_BEGIN) {
    report_script_error(svc::msg(svc::Msg::no_expression));
    // Evaluate from the code after the stray opcode anyway.
  }
  return evaluate();
}

int fetch_arguments() {
  // Garbage is collected before the list and held off while it is read, so a string made for one
  // argument cannot be collected while a later one is evaluated.
  collect_garbage();
  collector_suspend();
  // Parameters the caller leaves out read as 0, not as values from an earlier call.
  std::memset(S.params, 0, sizeof S.params);
  int n = 0;
  for (;;) {
    const uint16_t op = fetch_opcode();
    if (S.stopped) return n;
    if (op == 0x01F0) {
      const int32_t v = fetch_int();
      // Arguments past the 64th are still evaluated, which keeps the pc in step and their side
      // effects intact, but their values are dropped.
      if (n < kParamSlots) S.params[n++] = v;
      if (S.stopped) return n;
    } else if (op == 0x01F1) {
      collector_resume();
      return n;
    } else {
      report_script_error(svc::msg(svc::Msg::argument_list_bad));
      return n;   // the collector stays suspended until a list completes
    }
  }
}

int32_t param_get(int index) { return index >= 0 && index < kParamSlots ? S.params[index] : 0; }
void param_set(int index, int32_t value) {
  if (index >= 0 && index < kParamSlots) S.params[index] = value;
}
int32_t* param_slots() { return S.params; }

// ---- Frames ----

void set_pc(int32_t offset) {
  // Checks against the current image, so the right file must be made current first. On a fault the
  // old pc is kept. An offset equal to code_size is refused, since no opcode can start there.
  const ScriptImage* img = current_script();
  if (!img || offset < 0 || offset >= img->code_size) {
    code_fault("jump target outside the code block", offset);
    return;
  }
  put_pc(offset);
}

int32_t current_pc() { return get_pc(); }
// Points at the frame that is on top now and does not follow later pushes or pops.
const char* current_file() { return reinterpret_cast<const char*>(top() + gs::kFrameFile); }
int call_depth() { return gs::depth(); }
uint8_t* top_frame() { return top(); }

void frame_set_function(const char* name) {
  uint8_t* f = top();
  // Clearing the field first guarantees the NUL and leaves no remains of a longer name in the
  // saved block. A 30-byte name is cut to 27.
  std::memset(f + gs::kFrameFunction, 0, gs::kFrameFunctionSize);
  std::memcpy(f + gs::kFrameFunction, name, strnlen(name, gs::kFrameFunctionSize - 1));
}

// Adds a zeroed frame that inherits the file name and resident flag of the one below. Its pc is 0
// and the current image is unchanged, so the caller has to set up both. On overflow the depth
// stays as it was.
bool push_frame() {
  const int32_t d = gs::depth() + 1;
  if (d >= gs::kMaxFrames) {
    char text[64];
    std::snprintf(text, sizeof text, "FatalError : Stack OverFlow(+%d)", d - (gs::kMaxFrames - 1));
    report_script_error(text);
    return false;   // a 21st frame has no place in the game state
  }
  const uint8_t* below = frame_bytes(d - 1);
  uint8_t* f = frame_bytes(d);
  std::memset(f, 0, gs::kFrameSize);
  std::memcpy(f + gs::kFrameFile, below + gs::kFrameFile, gs::kFrameFileSize);
  f[gs::kFrameResident] = below[gs::kFrameResident];
  gs::set_depth(d);
  return true;
}

// With propagate, clicks counted in the callee are added to the caller's counts, and a handler set
// there becomes its next pc. This is how a click during a call interrupts the calling code.
void pop_frame(bool propagate) {
  const int32_t d = gs::depth();
  if (d <= 0) {
    gs::set_depth(0);
    return;
  }
  if (propagate) {
    const uint8_t* f = frame_bytes(d);
    uint8_t* caller = frame_bytes(d - 1);
    const int32_t lc = fr32(f, gs::kFrameLeftClicks);
    if (lc) {
      fw32(caller, gs::kFrameLeftClicks, fr32(caller, gs::kFrameLeftClicks) + lc);
      // Written straight into the caller's frame, because set_pc would change the callee's frame
      // and check against the callee's image.
      if (const int32_t h = fr32(caller, gs::kFrameLeftHandler)) fw32(caller, gs::kFramePc, h);
    }
    const int32_t rc = fr32(f, gs::kFrameRightClicks);
    if (rc) {
      fw32(caller, gs::kFrameRightClicks, fr32(caller, gs::kFrameRightClicks) + rc);
      // Comes after the left click, so the right handler wins when both were clicked and both are
      // set.
      if (const int32_t h = fr32(caller, gs::kFrameRightHandler)) fw32(caller, gs::kFramePc, h);
    }
  }
  gs::set_depth(d - 1);
}

void make_top_current() {
  const uint8_t* f = top();
  // A frame without a file name has no script to run, so the current image is dropped instead of
  // kept from another frame.
  if (!f[gs::kFrameFile]) {
    forget_current_script();
    return;
  }
  char file[gs::kFrameFileSize + 1];
  std::memcpy(file, f + gs::kFrameFile, gs::kFrameFileSize);
  file[gs::kFrameFileSize] = 0;
  make_current(file, f[gs::kFrameResident] != 0);
}

// Pushes a frame for the function and points it at the entry offset. With returns_to_caller false,
// the function's RETURN ends the dispatch loop instead of resuming the frame below. A false result
// means no frame was added.
bool enter_function(const FunctionRef& fn, const char* name, bool returns_to_caller) {
  if (!push_frame()) return false;
  uint8_t* f = top();
  std::memcpy(f + gs::kFrameFile, fn.file, gs::kFrameFileSize);
  f[gs::kFrameFile + gs::kFrameFileSize - 1] = 0;
  f[gs::kFrameResident] = fn.resident ? 1 : 0;
  frame_set_function(name);
  fw32(f, gs::kFrameReturnsToCaller, returns_to_caller ? 1 : 0);
  var_clear_locals(gs::depth());
  // Has to precede set_pc, which validates the entry against the current image.
  make_current(fn.file, fn.resident);
  if (!S.stopped) set_pc(fn.entry);
  if (!S.stopped) return true;
  // A damaged entry offset: the script is stopped; the caller keeps its frame.
  pop_frame(false);
  make_top_current();
  return false;
}

// ---- Result register and control state ----

int32_t result_register() { return S.result ? *S.result : S.outer_result; }
void set_result_register(int32_t value) { *(S.result ? S.result : &S.outer_result) = value; }

bool unwinding() { return S.unwinding != 0; }
void set_unwinding(bool on) { S.unwinding = on; }
bool native_call() { return S.native_call != 0; }
void set_native_call(bool on) { S.native_call = on; }
int callback_depth() { return S.callback_depth; }
void callback_depth_add(int delta) { S.callback_depth += delta; }
bool restore_pending() { return S.restore_pending != 0; }
void set_restore_pending(bool on) { S.restore_pending = on; }
bool script_running() { return S.run_nesting != 0; }
int run_nesting() { return S.run_nesting; }
const char* skip_next_file() { return S.skip_next_file; }
// Leaves the current file for the one last named by GOTO_FILE_ON_SKIP; the runner makes the switch
// after unwinding.
void take_skip_jump() {
  S.unwinding = 1;
  S.skip_jump = 1;
}
bool top_left_handler() { return fr32(top(), gs::kFrameLeftHandler) != 0; }
bool top_right_handler() { return fr32(top(), gs::kFrameRightHandler) != 0; }

void reset_control_state() {
  S.callback_depth = 0;
  S.native_call = 0;
  S.exit_requests = 0;
  // If the runner's set_pc has just failed, starting in the unwinding state makes dispatch finish
  // without running an opcode.
  S.unwinding = S.stopped ? 1 : 0;
  S.restore_pending = 0;
  S.skip_jump = 0;
  S.next_file[0] = 0;
  S.skip_next_file[0] = 0;
  var_clear_locals(gs::depth());
}

// Cancels the pending file change, skip jump and restore as well, since the runner would otherwise
// carry on with one of them. The stop lasts until run_script_file or interp_reset clears it.
void interp_stop_script() {
  S.stopped = true;
  S.unwinding = 1;
  S.next_file[0] = 0;
  S.skip_jump = 0;
  S.restore_pending = 0;
}

bool debug_switch() { return S.debug; }
void set_debug_switch(bool on) { S.debug = on; }

TestSeams& test_seams() { return S.seams; }

// The limit is a total compared with the opcode count since the last reset, not a number of
// further steps. A negative value means no limit.
void interp_set_step_limit(int64_t steps) {
  S.step_limit = steps;
  schedule_step_events();
}
uint64_t interp_opcode_count() { return S.steps; }

void interp_reset() {
  const bool built = S.table_built;
  const bool debug = S.debug;
  const TestSeams seams = S.seams;
  // The handler array survives: it describes the linked modules, not a run.
  S.callback_depth = S.native_call = S.exit_requests = S.unwinding = S.restore_pending = S.skip_jump = 0;
  S.next_file[0] = S.skip_next_file[0] = 0;
  std::memset(S.params, 0, sizeof S.params);
  S.run_nesting = 0;
  S.outer_result = 0;
  // Drops a pointer that may still refer to the local result of a dispatch loop.
  S.result = &S.outer_result;
  S.stopped = false;
  S.step_limit = -1;
  S.steps = 0;
  // Needs the new count and limit in place, because the next check is computed from both.
  schedule_step_events();
  S.table_built = built;
  S.debug = debug;
  S.seams = seams;
}

// ---- Error report ----

void report_script_error(const char* message_sjis) {
  if (!S.debug) return;
  // After a stop the unwinding handlers may raise follow-up errors: only the
  // report of the fault itself is shown.
  if (S.stopped) return;
  const int d = top_depth();
  auto src = [](int i) {
    const uint8_t* f = frame_bytes(i);
    return frame_string(f, gs::kFrameFile, gs::kFrameFileSize) + "(" +
           frame_string(f, gs::kFrameFunction, gs::kFrameFunctionSize) + ")";
  };
  std::string text = message_sjis ? message_sjis : "";
  text += svc::msg(svc::Msg::error_source);
  if (d == 0) {
    text += src(0);
  } else {
    // Lists at most five frames, innermost first: depth 7 shows frames 7 down to 3.
    const int last = d >= 4 ? d - 4 : 0;
    for (int i = d; i >= last; i--) {
      text += '\n';
      text += src(i);
    }
  }
  plat::log_printf(plat::LOG_SCRIPT, "error: %s", plat::sjis_to_utf8(text).c_str());
  if (svc::msgbox_hidden_repeat(text.c_str())) return;   // a "start" that keeps ending: shown once
  const bool ok = S.seams.error_box ? S.seams.error_box(text.c_str()) : svc::MsgBoxOkCancel(text.c_str());
  // Cancel ends the process, unless the intercept accepts and only the script is stopped.
  if (!ok) {
    if (S.seams.exit_intercept && S.seams.exit_intercept(1)) {
      interp_stop_script();
      return;
    }
    upcalls().before_exit(false);
    svc::system_exit(1);
  }
}

// ---- Dispatch ----

void interp_build_dispatch() {
  // Filling the whole array lets dispatch index it with a 16-bit opcode without a range or null
  // test.
  for (OpHandler& h : S.table) h = op_unknown;
  int count = 0;
  const OpcodeInfo* t = opcode_table(&count);
  for (int i = 0; i < count; i++) {
    // Dispatch builds the array only once, so modules have to bind their opcodes before the first
    // loop runs; a later binding needs another build.
    const OpHandler h = bound_handler(i);
    S.table[t[i].number] = h ? h : op_not_implemented;
    S.text_opcode[t[i].number] = (t[i].flags & kFlagText) != 0;
  }
  S.table_built = true;
}

void core_register_opcodes() {
  bind<&op_expr>(Op::EXPR);
  bind<&op_param>(Op::PARAM);
  bind<&op_call>(Op::CALL);
  bind<&op_return>(Op::RETURN);
  bind<&op_switch>(Op::SWITCH);
  bind<&op_case>(Op::CASE);
  bind<&op_default>(Op::DEFAULT);
  bind<&op_nothing>(Op::SWITCH_END);
  bind<&op_jump_if_false>(Op::JUMP_IF_FALSE);
  bind<&op_jump_if_true>(Op::JUMP_IF_TRUE);
  bind<&op_jump>(Op::JUMP);
  bind<&op_goto_file>(Op::GOTO_FILE);
  bind<&op_goto_file_on_skip>(Op::GOTO_FILE_ON_SKIP);
  bind<&op_call_file>(Op::CALL_FILE);
  bind<&op_exit>(Op::EXIT);
  bind<&op_call_file_resident>(Op::CALL_FILE_RESIDENT);
  bind<&op_restart>(Op::RESTART);
  bind<&op_on_left_click>(Op::ON_LEFT_CLICK);
  bind<&op_on_right_click>(Op::ON_RIGHT_CLICK);
  bind<&op_call_file_function>(Op::CALL_FILE_FUNCTION);
  bind<&op_show_variable>(Op::SHOW_VARIABLE);
  bind<&op_nothing>(Op::FLAG_2106);
  bind<&op_engine_reset>(Op::ENGINE_RESET);
  bind<&clear_script_variables>(Op::CLEAR_VARIABLES);
  if (!S.result) S.result = &S.outer_result;
}

// Runs opcodes until an exit request arrives. A loop may start inside another one, for a script
// call within an expression, so it keeps its own result register and puts the outer one back at
// the end.
int32_t dispatch() {
  if (!S.table_built) interp_build_dispatch();
  int32_t result = 0;
  int32_t* const saved = S.result;
  S.result = &result;
  for (;;) {
    // From depth 2 with both upper frames returning to their callers, two passes pop them and the
    // third, at depth 0, requests the exit. The flag stays set, so an enclosing loop goes on
    // unwinding too.
    if (S.unwinding) op_return();
    if (S.exit_requests) {
      S.exit_requests--;
      break;
    }
    if (S.unwinding) continue;
    const uint16_t op = fetch_opcode();
    if (S.stopped) {
      S.unwinding = 1;   // whoever cleared it, a stopped script only unwinds
      continue;
    }
    // Pending text is flushed before the handler runs, except for opcodes the catalogue marks as
    // text.
    if (!S.text_opcode[op]) upcalls().reveal_flush(true);
    S.current_op = op;
    S.table[op]();
    if (++S.steps >= S.next_check) [[unlikely]] step_events();
  }
  S.result = saved ? saved : &S.outer_result;
  return result;
}

// ---- Top-level runner ----

int32_t run_script_file(const char* name, bool resident) {
  // Runs the file's $main, then the files it passes control to, one per round of the loop. The
  // count must come back down on both ways out, as script_running depends on it.
  S.run_nesting++;
  S.stopped = false;
  char file[kNextFileSize];
  std::snprintf(file, sizeof file, "%s", name);
  make_current(file, resident);
  int32_t result = 0;
  for (;;) {
    int32_t entry = 0;
    // A stop while loading has been reported already, so only a missing $main is reported here.
    if (S.stopped || !find_function("$main", &entry)) {
      if (!S.stopped) {
        const ScriptImage* img = current_script();
        if (img) plat::notice_once("%s has no $main function", plat::sjis_to_utf8(img->file_name).c_str());
        report_fmt(svc::Msg::file_main_missing, file);
      }
      S.run_nesting--;
      return 0;
    }
    frame_set_function("$main");
    // Done before reset_control_state, which turns a fault raised here into unwinding.
    set_pc(entry);
    reset_control_state();
    result = dispatch();
    // A loop and not a single test, because the restored game may itself ask for another restore.
    // It ends once the pending flag is cleared or the script stops.
    while (S.restore_pending && !S.stopped) {
      upcalls().restore_game();
      result = dispatch();
    }
    if (S.stopped) break;
    if (S.skip_jump) {
      S.unwinding = 0;
      S.skip_jump = 0;
      // A skip jump takes precedence over a target left by GOTO_FILE.
      std::memcpy(S.next_file, S.skip_next_file, sizeof S.next_file);
    }
    if (!S.next_file[0]) break;
    // Copied out because reset_control_state empties next_file before the new file runs.
    std::memcpy(file, S.next_file, sizeof file);
    make_current(file, false);
  }
  S.run_nesting--;
  return result;
}

bool interp_stopped() { return S.stopped; }

int32_t run_start(const char* name) {
  const int32_t result = run_script_file(name, false);
  // A finished run should be back on frame 0. Resetting the depth keeps leftover frames out of the
  // next start, and the message appears only with the debug switch on.
  if (gs::depth() != 0) {
    if (debug_switch()) svc::MsgBoxError(svc::msg(svc::Msg::depth_not_zero));
    gs::set_depth(0);
  }
  return result;
}

}  // namespace core
