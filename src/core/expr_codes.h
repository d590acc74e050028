// Expression codes: the 2-byte big-endian codes of the postfix expressions
// that follow opcode 0x0101 in the code block, and the argument-list markers.
// Shared by the evaluator, the argument fetchers, the scenario compiler and
// the disassembler.
#pragma once

#include <cstdint>

namespace core {

namespace expr_code {

// Operands and brackets.
constexpr uint16_t EXPR_BEGIN = 0x0101;   // opens an expression (and nests one inside another)
constexpr uint16_t EXPR_END = 0x0102;     // closes the expression
constexpr uint16_t LITERAL = 0x0110;      // + 4-byte literal
constexpr uint16_t VARIABLE = 0x0120;     // + NUL-terminated variable name
constexpr uint16_t CALL = 0x0130;         // + name; empty name: + 2-byte built-in number; else + argument list

// Two-operand operators: left = second entry from the top, right = top.
constexpr uint16_t MUL = 0x01C0;
constexpr uint16_t DIV = 0x01C1;          // truncated toward zero
constexpr uint16_t MOD = 0x01C2;          // remainder, sign of left
constexpr uint16_t ADD = 0x01C3;
constexpr uint16_t SUB = 0x01C4;
constexpr uint16_t SHR = 0x01C5;          // arithmetic, by (right & 31)
constexpr uint16_t SHL = 0x01C6;          // by (right & 31)
constexpr uint16_t LT = 0x01C7;
constexpr uint16_t LE = 0x01C8;
constexpr uint16_t EQ = 0x01C9;
constexpr uint16_t NE = 0x01CA;
constexpr uint16_t GE = 0x01CB;
constexpr uint16_t GT = 0x01CC;
constexpr uint16_t LAND = 0x01CD;         // both operands are always evaluated
constexpr uint16_t LOR = 0x01CE;
constexpr uint16_t BAND = 0x01CF;
constexpr uint16_t BOR = 0x01D0;
constexpr uint16_t BINARY_FIRST = 0x01C0;
constexpr uint16_t BINARY_LAST = 0x01EF;  // 0x01D1..0x01EF drop the right entry, left unchanged

// Assignment operators: left must be a variable entry; the value stays on the stack.
constexpr uint16_t ASSIGN = 0x0210;
constexpr uint16_t ADD_ASSIGN = 0x0211;
constexpr uint16_t SUB_ASSIGN = 0x0212;
constexpr uint16_t DIV_ASSIGN = 0x0213;
constexpr uint16_t MUL_ASSIGN = 0x0214;
constexpr uint16_t MOD_ASSIGN = 0x0215;
constexpr uint16_t AND_ASSIGN = 0x0216;
constexpr uint16_t OR_ASSIGN = 0x0217;
constexpr uint16_t ASSIGN_FIRST = 0x0210;
constexpr uint16_t ASSIGN_LAST = 0x023F;  // 0x0218..0x023F write the left value back unchanged

// Post-increment / post-decrement of the top entry's variable (nothing popped).
constexpr uint16_t INC = 0x0240;
constexpr uint16_t DEC = 0x0241;
constexpr uint16_t INCDEC_FIRST = 0x0240;
constexpr uint16_t INCDEC_LAST = 0x024F;

// Argument lists (fetch_arguments): each argument is ARG + an integer argument.
constexpr uint16_t ARG = 0x01F0;
constexpr uint16_t ARGS_END = 0x01F1;

// String operand prefix: bytes 0x01 0x20 + a name = the string value of that variable.
constexpr uint8_t STRING_REF_0 = 0x01;
constexpr uint8_t STRING_REF_1 = 0x20;

// Value stack depth of one evaluation.
constexpr int STACK_SIZE = 32;

}  // namespace expr_code

}  // namespace core
