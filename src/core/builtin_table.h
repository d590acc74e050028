// The built-in function catalogue as data: number, name, argument shape and
// owning subsystem of every built-in that expressions call with code 0x0130
// and an empty name. The evaluator binds handlers by number (builtin_bind in
// expr.h); the scenario compiler and the disassembler read names and shapes.
//
// Argument shapes use the operand letters of opcode_table.h (i, s, S, z ...).
#pragma once

#include <cstdint>

namespace core {

struct BuiltinInfo {
  uint16_t number;
  const char* name;        // as scripts write it, e.g. "random", "page_len_x"
  const char* arguments;   // shape, read by the built-in itself in this order
  const char* subsystem;   // "core", "data", "graphics", "text", "ui", "audio", "persist", "shell"
};

// The whole catalogue, sorted by number.
const BuiltinInfo* builtin_table(int* count);
// Entry for a number, or nullptr.
const BuiltinInfo* builtin_find(uint16_t number);
// First entry with that name (case-sensitive), or nullptr. Two numbers share
// the name "skip_state"; by name the lower number is found.
const BuiltinInfo* builtin_find_name(const char* name);

}  // namespace core
