// The expression evaluator: postfix code on a 32-entry value stack (one per
// evaluation, on the machine stack), operators, assignments, increments,
// script function calls, and the engine's random generator.
//
// Arithmetic is on signed 32-bit integers with wrap-around. Results the
// engine leaves undefined are fixed here so that no script can end the
// process:
//   x / 0 = 0, x % 0 = 0 (also for /= and %=);
//   INT_MIN / -1 = INT_MIN (the wrapped quotient), INT_MIN % -1 = 0.
#include "core/expr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/expr_codes.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/variables.h"
#include "persist/gamestate.h"
#include "platform/textconv.h"

namespace {

// One value-stack entry. kind is the code that produced it (0x0101 nested,
// 0x0110 literal, 0x0120 variable, 0x0130 call); name is kept for variables.
struct ExprEntry {
  int32_t value;
  int32_t kind;
  char name[kVarNameSize];
};
static_assert(sizeof(ExprEntry) == 36);

// Nested evaluations (sub-expressions, built-in arguments, function calls)
// share the machine stack; damaged code nesting deeper than any real script
// stops the script instead of overflowing it.
constexpr int kMaxNesting = 200;

struct ExprState {
  int nesting;
  uint32_t random_state;
};

ExprState g_expr;

const char* sjis(const char* utf8, std::string* cache) {
  if (cache->empty()) *cache = plat::utf8_to_sjis(utf8);
  return cache->c_str();
}

void report_bracket() {
  static std::string m;
  report_script_error(sjis("カッコスタック変", &m));
}

void report_not_variable() {
  static std::string m;
  report_script_error(sjis("変数以外に代入しようとしました", &m));
}

void report_unknown(uint16_t code) {
  static std::string fmt;
  static std::string where;
  char msg[128];
  std::snprintf(msg, sizeof msg, sjis("%s[%04X]命令コードが不明です。", &fmt), sjis("式評価", &where), code);
  report_script_error(msg);
}

inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t safe_div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
inline int32_t safe_mod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

inline int32_t binary(uint16_t code, int32_t l, int32_t r) {
  switch (code) {
    case expr_code::MUL: return wrap_mul(l, r);
    case expr_code::DIV: return safe_div(l, r);
    case expr_code::MOD: return safe_mod(l, r);
    case expr_code::ADD: return wrap_add(l, r);
    case expr_code::SUB: return wrap_sub(l, r);
    case expr_code::SHR: return l >> (r & 31);
    case expr_code::SHL: return int32_t(uint32_t(l) << (r & 31));
    case expr_code::LT: return l < r;
    case expr_code::LE: return l <= r;
    case expr_code::EQ: return l == r;
    case expr_code::NE: return l != r;
    case expr_code::GE: return l >= r;
    case expr_code::GT: return l > r;
    case expr_code::LAND: return l != 0 && r != 0;
    case expr_code::LOR: return l != 0 || r != 0;
    case expr_code::BAND: return l & r;
    case expr_code::BOR: return l | r;
    default: return l;   // 0x01D1..0x01EF: left unchanged
  }
}

inline int32_t assigned(uint16_t code, int32_t l, int32_t r) {
  switch (code) {
    case expr_code::ASSIGN: return r;
    case expr_code::ADD_ASSIGN: return wrap_add(l, r);
    case expr_code::SUB_ASSIGN: return wrap_sub(l, r);
    case expr_code::DIV_ASSIGN: return safe_div(l, r);
    case expr_code::MUL_ASSIGN: return wrap_mul(l, r);
    case expr_code::MOD_ASSIGN: return safe_mod(l, r);
    case expr_code::AND_ASSIGN: return l & r;
    case expr_code::OR_ASSIGN: return l | r;
    default: return l;   // 0x0218..0x023F: the left value is written back unchanged
  }
}

// Variable operand: the name, rewritten for picture flags, kept to 27 bytes.
inline void push_variable(ExprEntry& e) {
  char buf[64];
  fetch_string(buf, sizeof buf);
  if (buf[0] == '@' && std::strncmp(buf, "@end_cg_", 8) == 0) {
    cg_flag_name(buf, e.name);
  } else {
    size_t n = strnlen(buf, kVarNameSize - 1);
    std::memcpy(e.name, buf, n);
    e.name[n] = 0;
  }
  e.value = var_get(e.name, gs::depth());
}

inline void push_call(ExprEntry& e) {
  char name[64];
  fetch_string(name, sizeof name);
  if (name[0]) {
    e.value = call_script_function(name);
  } else {
    uint16_t number = fetch_opcode();
    e.value = call_builtin(number);
  }
}

int32_t run(ExprEntry* st) {
  // Index 32 is a scratch entry: an expression with more than 32 pending
  // operands is still read to its end (so the code stream stays in step),
  // but it is reported and its value is not to be trusted.
  constexpr int kCap = expr_code::STACK_SIZE;
  auto at = [st](int i) -> ExprEntry& { return st[i < kCap ? i : kCap]; };
  int count = 0;
  bool broken = false;
  st[0].value = 0;
  st[0].kind = 0;
  st[0].name[0] = 0;
  for (;;) {
    const uint16_t code = fetch_opcode();
    if (code >= expr_code::BINARY_FIRST && code <= expr_code::BINARY_LAST) {
      if (count < 2) {
        broken = true;
        continue;
      }
      ExprEntry& l = at(count - 2);
      l.value = binary(code, l.value, at(count - 1).value);
      --count;
      continue;
    }
    if (code >= expr_code::ASSIGN_FIRST && code <= expr_code::ASSIGN_LAST) {
      if (count < 2) {
        broken = true;
        continue;
      }
      ExprEntry& l = at(count - 2);
      l.value = assigned(code, l.value, at(count - 1).value);
      if (l.kind != expr_code::VARIABLE) report_not_variable();
      else var_set(l.name, l.value, gs::depth());
      --count;
      continue;
    }
    if (code >= expr_code::INCDEC_FIRST && code <= expr_code::INCDEC_LAST) {
      if (count < 1) {
        broken = true;
        continue;
      }
      // Post-increment: the entry keeps the value before the change.
      ExprEntry& t = at(count - 1);
      if (t.kind != expr_code::VARIABLE) report_not_variable();
      else if (code == expr_code::INC) var_set(t.name, wrap_add(t.value, 1), gs::depth());
      else if (code == expr_code::DEC) var_set(t.name, wrap_sub(t.value, 1), gs::depth());
      // 0x0242..0x024F change nothing.
      continue;
    }
    ExprEntry& e = at(count);
    switch (code) {
      case expr_code::EXPR_BEGIN:
        e.kind = code;
        e.value = evaluate();
        break;
      case expr_code::LITERAL:
        e.kind = code;
        e.value = fetch_literal();
        break;
      case expr_code::VARIABLE:
        e.kind = code;
        push_variable(e);
        break;
      case expr_code::CALL:
        e.kind = code;
        push_call(e);
        break;
      case expr_code::EXPR_END:
        if (count != 1 || broken) report_bracket();
        return st[0].value;
      default:
        report_unknown(code);
        return st[0].value;
    }
    ++count;
    if (count > kCap) broken = true;
    if (unwinding()) return st[0].value;
  }
}

// Restores the evaluation state on every way out.
struct NativeScope {
  bool saved;
  NativeScope() : saved(native_call()) {
    set_native_call(true);
    ++g_expr.nesting;
  }
  ~NativeScope() {
    --g_expr.nesting;
    set_native_call(saved);
  }
};

}  // namespace

int32_t evaluate() {
  NativeScope scope;
  if (g_expr.nesting > kMaxNesting) {
    report_bracket();
    interp_stop_script();
    return 0;
  }
  ExprEntry st[expr_code::STACK_SIZE + 1];
  return run(st);
}

int32_t call_script_function(const char* name) {
  fetch_arguments();
  if (unwinding()) return 0;
  FunctionRef fn;
  if (!find_function_anywhere(name, true, &fn)) {
    static std::string fmt;
    char msg[256];
    std::snprintf(msg, sizeof msg, sjis("関数[%s]が見つかりませんでした。", &fmt), name);
    report_script_error(msg);
    return 0;
  }
  if (!enter_function(fn, name, false)) return 0;
  const bool saved = native_call();
  set_native_call(true);
  const int32_t value = dispatch();
  set_native_call(saved);
  pop_frame(false);
  make_top_current();
  if (interp_hooks().mark_read) interp_hooks().mark_read();
  return value;
}

void engine_random_seed(uint32_t seed) { g_expr.random_state = seed; }

int32_t engine_random() {
  g_expr.random_state = g_expr.random_state * 22695477u + 1u;
  return int32_t((g_expr.random_state >> 16) & 0x7FFF);
}

void expr_reset() { g_expr = ExprState{}; }
