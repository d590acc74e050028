// Script calls requested by the ui runtimes. See uicall.h.
#include "ui/uicall.h"

#include "core/callbacks.h"

namespace ui {

// Packs a callback's name and integers into a ScriptCall, which the two run functions hand to the
// core's callback entry points.
ScriptCall script_call(const char* name, std::initializer_list<int32_t> args) {
  ScriptCall c;
  // Stores the pointer only, so the name must outlive the call.
  c.name = name;
  for (int32_t a : args) {
    if (c.argc == SCRIPT_CALL_MAX_ARGS) break;
    c.args[c.argc++] = a;
  }
  return c;
}

int32_t script_call_run(const ScriptCall& call) {
  return core::call_script_callback(call.name, 1, call.args, call.argc);
}

int32_t script_call_run_if_exists(const ScriptCall& call) {
  return core::call_callback_if_exists(call.name, 1, call.args, call.argc);
}

}  // namespace ui
