// The expression evaluator and the built-in function table.
#pragma once

#include <cstdint>

namespace core {

// Evaluates from the current pc (just after an opcode 0x0101) to the matching
// 0x0102 and returns the value of the bottom stack entry.
int32_t evaluate();
// Calls a script function by name from inside an expression (nested dispatch).
int32_t call_script_function(const char* name);

// Built-ins read their own arguments with fetch_int / fetch_string.
using BuiltinFn = int32_t (*)();
// Installs a module's built-in (called from the module's register function).
bool builtin_bind(uint16_t number, BuiltinFn fn);
int32_t call_builtin(uint16_t number);

// The engine's own generator: state = state * 22695477 + 1, returns (state >> 16) & 0x7FFF.
void engine_random_seed(uint32_t seed);
int32_t engine_random();

// Fresh evaluator state for tests (random state 0, no evaluation in progress).
void expr_reset();
// Tests: off runs every expression through the general reader instead of
// the cache of compiled expressions (both give the same results).
void expr_set_compiled(bool on);

}  // namespace core
