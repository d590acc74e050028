// Built-in functions: the number-indexed handler table behind call_builtin
// (filled through bind_builtin, core/bind.h) and the built-ins of the core
// itself: arithmetic helpers, random, strings, arrays, tables, date, the
// debug switch, external programs. Built-ins of the catalogue whose feature
// is not bound yet consume their arguments and return 0.
#pragma once

#include <cstdint>

namespace core {

// A built-in reads its own arguments (the typed adapter of bind.h does it for it).
using BuiltinFn = int32_t (*)();
// Calls a built-in by number (the evaluator's code 0x0130 with an empty name).
int32_t call_builtin(uint16_t number);
// Installs a handler (bind_builtin checks it against the catalogue first).
void builtin_install(uint16_t number, BuiltinFn fn);
// The handler bound to a built-in, nullptr when none.
BuiltinFn builtin_handler(uint16_t number);

// Binds the core built-ins.
void builtins_register_opcodes();
// Unbinds every built-in (tests start fresh).
void builtins_reset();

}  // namespace core
