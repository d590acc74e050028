// The expression evaluator and the engine's random generator.
#pragma once

#include <cstdint>

namespace core {

// Evaluates from the current pc (just after an opcode 0x0101) to the matching
// 0x0102 and returns the value of the bottom stack entry.
int32_t evaluate();
// Calls a script function by name from inside an expression (nested dispatch).
int32_t call_script_function(const char* name);


// The engine's own generator: state = state * 22695477 + 1, returns (state >> 16) & 0x7FFF.
void engine_random_seed(uint32_t seed);
int32_t engine_random();

// Fresh evaluator state for tests (random state 0, no evaluation in progress).
void expr_reset();
// Tests: off runs every expression through the general reader instead of
// the cache of compiled expressions (both give the same results).
void expr_set_compiled(bool on);

}  // namespace core
