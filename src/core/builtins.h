// Built-in functions: the number-indexed handler table behind call_builtin
// (builtin_bind / call_builtin are declared in expr.h) and the built-ins of
// the core itself: arithmetic helpers, random, strings, arrays, tables, date,
// external programs. Built-ins of the catalogue whose feature is not bound yet
// consume their arguments, return 0 and log once on the script channel.
#pragma once

namespace core {

// Binds the core built-ins (call during start-up, before scripts run).
void builtins_register();
// Unbinds every built-in (tests start fresh).
void builtins_reset();

}  // namespace core
