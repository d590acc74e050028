// A script callback that a ui runtime asks its caller to make: the fixed name
// and the integer arguments in slot order. The runtimes (selection, gestures)
// decide what to call; the opcode layer runs the calls between their steps, so
// that script code never runs while a runtime is half-way through a change.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace ui {

enum { SCRIPT_CALL_MAX_ARGS = 7 };

struct ScriptCall {
  const char* name = nullptr;   // "$im_write_tag_on", "$mc_on_move" ...
  int argc = 0;
  int32_t args[SCRIPT_CALL_MAX_ARGS] = {};
};

// Builds a call; at most SCRIPT_CALL_MAX_ARGS arguments are kept.
ScriptCall script_call(const char* name, std::initializer_list<int32_t> args);
// Runs it with call mode 1 (a missing function is reported in debug mode).
int32_t script_call_run(const ScriptCall& call);
// Runs it only when the scenario defines the function; -1 otherwise.
int32_t script_call_run_if_exists(const ScriptCall& call);

}  // namespace ui
