// Script callbacks: the engine calls a scenario function by name, in a nested
// dispatch loop one frame above the caller, with its integer arguments in the
// parameter slots (saved and restored around the call).
#include "core/callbacks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bind.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/strpool.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"

namespace core {


namespace {

// Two separate counts: mode_suspend holds back mode-change delivery, while running follows the
// nested dispatches.
struct State {
  int mode_suspend;
  int running;      // callbacks in progress, every one counted (callbacks_running)
};

State S;

// Length of the save buffer, and so also the upper limit on how many slots a call may write.
constexpr int kSlots = 64;


}  // namespace

int32_t call_script_callback(const char* name, int mode, const int32_t* args, int nargs) {
  if (mode == 0 && top_frame()[gs::kFrameResident] != 0) return 0;
  // Mode 1 gives 10 slots, mode 30 gives 15 and mode 200 is cut from 100 to 64; arguments past
  // count are dropped.
  const int count = mode > 1 ? (mode / 2 > 10 ? (mode / 2 > kSlots ? kSlots : mode / 2) : 10) : 10;

  FunctionRef fn;
  // Looked up before any state is touched, so this early return has nothing to restore.
  if (!find_function_anywhere(name, mode != 0, &fn)) {
    report_script_error(svc::msgf(svc::Msg::callback_missing, name).c_str());
    return 0;
  }

  const bool saved_native = native_call();
  set_native_call(true);
  // $cb_cg_mode leaves the callback depth alone, yet S.running below still counts it.
  const bool counted = std::strcmp(name, "$cb_cg_mode") != 0;
  if (counted) callback_depth_add(1);

  int32_t saved_params[kSlots];
  // The whole array is kept, not just the count slots written next, so that changes the callback
  // makes to later slots are undone too.
  std::memcpy(saved_params, param_slots(), sizeof saved_params);
  for (int i = 0; i < count; i++) param_set(i, i < nargs && args ? args[i] : 0);

  int32_t result = 0;
  // If entering fails, the result stays 0 and the restoring steps below still run.
  if (enter_function(fn, name, false)) {
    // The save/load commands and the right-click callback are off while it runs.
    const uint32_t commands = upcalls().callback_enter();
    ++S.running;
    result = dispatch();
    --S.running;
    upcalls().callback_leave(commands);
    pop_frame(true);
    make_top_current();
  }

  if (counted) callback_depth_add(-1);
  // Comes before the slots are restored, so slot changes made during delivery are undone as well.
  if (S.mode_suspend == 0) upcalls().deliver_mode_changes();

  std::memcpy(param_slots(), saved_params, sizeof saved_params);
  set_native_call(saved_native);
  return result;
}

int32_t call_script_callback(const char* name, int mode, std::initializer_list<int32_t> args) {
  return call_script_callback(name, mode, args.begin(), int(args.size()));
}

// A callback may itself return -1, so that value alone does not prove the function is absent.
int32_t call_callback_if_exists(const char* name, int mode, const int32_t* args, int nargs) {
  if (!function_exists(name, true)) return -1;
  return call_script_callback(name, mode, args, nargs);
}

int32_t call_callback_if_exists(const char* name, int mode, std::initializer_list<int32_t> args) {
  return call_callback_if_exists(name, mode, args.begin(), int(args.size()));
}

void mode_callbacks_suspend() { S.mode_suspend++; }
// A resume without a matching suspend is ignored, which keeps the counter from going negative.
void mode_callbacks_resume() {
  if (S.mode_suspend > 0) S.mode_suspend--;
}
int mode_callbacks_suspended() { return S.mode_suspend; }

// The temporary string is released as soon as the callback returns, so its handle is good only
// during the call.
void send_message(const char* text_sjis) {
  const int number = temp_string_register(text_sjis);
  call_script_callback("$cb_message", 1, {temp_string_handle(number)});
  temp_string_release(number);
}

void callbacks_register_opcodes() {
  bind<&svc::MsgBoxInfo>(Op::MESSAGE_BOX);
  bind<&send_message>(Op::SEND_MESSAGE);
}

int callbacks_running() { return S.running; }

void callbacks_reset() { S = State{}; }

}  // namespace core
