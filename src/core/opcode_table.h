// The opcode catalogue as data: every opcode the dispatch loop accepts, with
// its name, its operand shape and its handler. The dispatcher, the
// disassembler, the scenario compiler and the tracer all read this one table.
//
// Operand shapes are strings of letters, one per operand in code order:
//   i  integer argument: 0x0101, an expression, 0x0102 (fetch_int)
//   e  bare expression (EXPR's own operand: the expression after the opcode)
//   l  literal: 4 bytes, base 255 (fetch_literal); code offsets are literals
//   s  string: NUL-terminated bytes (fetch_string; 0x01 0x20 + name = string variable)
//   a  argument list: (0x01F0 integer-argument)* 0x01F1 (fetch_arguments)
//   Other letters for irregular opcodes are documented in opcode_table.cpp.
// Handlers fetch their own operands (the shape describes what they read).
#pragma once

#include <cstdint>

using OpHandler = void (*)();

struct OpcodeInfo {
  uint16_t number;
  const char* name;       // mnemonic, e.g. "CALL", "page_create"
  const char* operands;   // shape, see above
  OpHandler handler;      // nullptr until bound: the generic handler consumes the operands and logs once
};

// The whole catalogue, sorted by number.
const OpcodeInfo* opcode_table(int* count);
// Entry for an opcode number, or nullptr when it is not in the catalogue.
const OpcodeInfo* opcode_find(uint16_t number);
// Entry by mnemonic (case-sensitive), or nullptr.
const OpcodeInfo* opcode_find_name(const char* name);
// Installs a module's handler for an opcode of the catalogue (called from the
// module's register function during engine_init). Returns false for a number
// that is not in the catalogue.
bool opcode_bind(uint16_t number, OpHandler handler);
// Consumes the operands of an opcode by its shape without acting on them
// (the behaviour of catalogue opcodes whose feature is not built yet).
void opcode_skip_operands(const OpcodeInfo& info);
