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

#include <cstdio>
#include <cstring>
#include <string>

#include "core/builtins.h"
#include "core/expr_codes.h"
#include "core/gamestate.h"
#include "core/interp.h"
#include "core/script_cache.h"
#include "core/upcalls.h"
#include "core/variables.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace core {

namespace {

// One value-stack entry (an evaluation's stack lives on the machine stack).
// kind is the code that produced it (0x0101 nested, 0x0110 literal, 0x0120
// variable, 0x0130 call); name is kept for variables, with its length and
// the table entry it was found in (a lookup hint).
struct ExprEntry {
  int32_t value;
  int32_t kind;
  char name[kVarNameSize];
  int32_t len;
  int32_t hint;
};

// Nested evaluations (sub-expressions, built-in arguments, function calls)
// share the machine stack; damaged code nesting deeper than any real script
// stops the script instead of overflowing it.
constexpr int kMaxNesting = 200;

// ---- Compiled expressions ----
// Most expressions are literals, variables and operators. The first time one
// runs at a code address it is translated into a compact form (literals
// decoded, names cut, lookup hints beside them, the assignment targets
// resolved) and kept by its code address and image load; a later run at
// that address of the same load runs the compact form. Each variable keeps
// the table entry it was found in and checks, at every use, that the entry
// still starts with its name (deletions move entries, clears and restores
// rewrite them) before reading or writing the value there. Everything else
// (calls, picture flags, string-variable names, malformed or oversized
// expressions) is read by run() below, which the compact form matches
// result for result.

constexpr int kCompiledSlots = 512;
constexpr int kCompiledBytes = 120;
constexpr int kCompiledOps = 40;
constexpr int kCompiledVars = 16;
constexpr int kCompiledStack = 64;
constexpr int kCompiledNesting = 8;

// Fused forms read their right operand in place of a separate push; the
// variable is still read at the same point of the sequence.
// kStore is a plain assignment whose target was never pushed (the value on
// top is stored and stays); kDrop marks such a dropped push while compiling;
// kEnd closes the sequence.
enum : uint8_t {
  kLit, kVar, kBin, kAssign, kIncDec, kBinLit, kBinVar, kAssignLit, kAssignVar, kVarIncDec, kStore, kDrop, kEnd
};
// After fusing, each two-operand operator gets its own op for each right
// operand source (stack, literal, variable), and one for a variable read
// with a literal right operand ("_i < 10"): one jump per operation.
constexpr int kOperators = 18;        // 0x01C0..0x01D0, then the no-op range
constexpr uint8_t kBinS0 = 16;
constexpr uint8_t kBinL0 = kBinS0 + kOperators;
constexpr uint8_t kBinV0 = kBinL0 + kOperators;
constexpr uint8_t kVarLit0 = kBinV0 + kOperators;

struct CompiledOp {
  uint8_t op;
  uint8_t var;      // variable operand index (kVar, kAssign, kIncDec)
  uint16_t code;    // expression code (kBin, kAssign, kIncDec)
  int32_t lit;
};

struct CompiledVar {
  char name[kVarNameSize];
  int32_t len;
  // The name and its NUL as the first bytes of a table entry, in words:
  // an entry holds the variable when (word & mask) == key for every word.
  uint64_t key[4];
  uint64_t mask[4];
  int32_t words;
  uint8_t* entry;     // cached table entry (see var_entry), or null
  uint32_t epoch;
  int32_t depth;      // depth the entry was found at (locals), else -1
  bool local;         // "_" names: the table depends on the depth
  bool keep_max;      // "@end_" names: stores go through var_set
};

struct Compiled {
  const uint8_t* at;   // first code after the opening 0x0101
  uint32_t generation; // the image load it was made from (images never change once loaded)
  int32_t nbytes;      // bytes the expression takes (0 = empty slot)
  bool ok;             // false: run() reads this expression
  uint8_t nops;
  uint8_t nvars;
  CompiledOp ops[kCompiledOps + 1];   // and kEnd
  CompiledVar vars[kCompiledVars];
};

struct State {
  int nesting;
  uint32_t random_state;
  bool compiled_off;
  Compiled compiled[kCompiledSlots];
};

State S;

void report_bracket() {
  report_script_error(svc::msg(svc::Msg::bracket_stack));
}

void report_not_variable() {
  report_script_error(svc::msg(svc::Msg::assign_to_non_variable));
}

void report_unknown(uint16_t code) {
  report_script_error(svc::msgf(svc::Msg::opcode_unknown, svc::msg(svc::Msg::where_expression), code).c_str());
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

// The code stream read in place: pc is kept here and written back to the top
// frame before anything else may look at it or move it (built-ins, function
// calls, the interpreter's own fetchers on a damaged block, the end).
struct Reader {
  const uint8_t* code;
  int32_t size;
  int32_t pc;
};

inline void reload(Reader& r) {
  const ScriptImage* img = current_script();
  r.code = img ? img->code : nullptr;
  r.size = img ? img->code_size : 0;
  r.pc = current_pc();
}

inline void sync(const Reader& r) { gs::wr32(top_frame() + gs::kFramePc, r.pc); }

inline bool has(const Reader& r, int32_t n) { return r.code && r.pc >= 0 && r.size - r.pc >= n; }

inline uint16_t read_code(Reader& r) {
  if (has(r, 2)) {
    const uint8_t* p = r.code + r.pc;
    r.pc += 2;
    return uint16_t(p[0] << 8 | p[1]);
  }
  sync(r);
  const uint16_t c = fetch_opcode();   // reports the damaged block
  reload(r);
  return c;
}

// Literal: base-255 digits + 1, decoded in 32 bits, then zig-zag.
inline int32_t read_literal(Reader& r) {
  if (!has(r, 4)) {
    sync(r);
    const int32_t v = fetch_literal();
    reload(r);
    return v;
  }
  const uint8_t* p = r.code + r.pc;
  r.pc += 4;
  const uint32_t u = uint32_t(p[0] - 1) + uint32_t(p[1] - 1) * 255u + uint32_t(p[2] - 1) * 65025u +
                     uint32_t(p[3] - 1) * 16581375u;
  const int32_t su = int32_t(u);
  return (su & 1) ? -int32_t((uint32_t(su) + 1u) / 2u) : su / 2;
}

// A string operand in place: its bytes and length, or null when the
// interpreter's fetcher must handle it (string-variable reference, damaged
// block); then buf holds the result.
inline const char* read_name(Reader& r, char* buf, size_t cap, int* len) {
  if (has(r, 1)) {
    const uint8_t* p = r.code + r.pc;
    const void* nul = std::memchr(p, 0, size_t(r.size - r.pc));
    if (nul && !(p[0] == 0x01 && p[1] == 0x20)) {
      *len = int(static_cast<const uint8_t*>(nul) - p);
      r.pc += *len + 1;
      return reinterpret_cast<const char*>(p);
    }
  }
  sync(r);
  *len = fetch_string(buf, cap);
  reload(r);
  return buf;
}

inline void push_variable(Reader& r, ExprEntry& e) {
  if (has(r, 1)) {
    const uint8_t* p = r.code + r.pc;
    const int avail = r.size - r.pc;
    const bool irregular = (p[0] == '@' && avail >= 8 && std::memcmp(p, "@end_cg_", 8) == 0) ||
                         (p[0] == 0x01 && avail >= 2 && p[1] == 0x20);
    if (!irregular) {
      int len;
      const int used = var_read_operand(p, avail, gs::depth(), e.name, &len, &e.hint, &e.value);
      if (used > 0) {
        e.len = len;
        r.pc += used;
        return;
      }
    }
  }
  char buf[64];
  int len;
  const char* name = read_name(r, buf, sizeof buf, &len);
  if (len >= 8 && std::memcmp(name, "@end_cg_", 8) == 0) {
    // Picture flags are stored under their rewritten name.
    if (name != buf) {
      const size_t n = size_t(len) < sizeof buf - 1 ? size_t(len) : sizeof buf - 1;
      std::memcpy(buf, name, n);
      buf[n] = 0;
    }
    cg_flag_name(buf, e.name);
    e.len = int32_t(std::strlen(e.name));
  } else {
    const int n = len < kVarNameSize - 1 ? len : kVarNameSize - 1;
    std::memcpy(e.name, name, size_t(n));
    e.name[n] = 0;
    e.len = n;
  }
  int hint = -1;
  e.value = var_get_hinted(e.name, e.len, gs::depth(), &hint);
  e.hint = hint;
}

int32_t run(Reader& r);

// Built-ins and script functions read the stream themselves.
inline void push_call(Reader& r, ExprEntry& e) {
  char name[64];
  int len;
  const char* p = read_name(r, name, sizeof name, &len);
  if (p != name) {
    const size_t n = size_t(len) < sizeof name - 1 ? size_t(len) : sizeof name - 1;
    std::memcpy(name, p, n);
    name[n] = 0;
  }
  if (name[0]) {
    sync(r);
    e.value = call_script_function(name);
  } else {
    const uint16_t number = read_code(r);
    sync(r);
    e.value = call_builtin(number);
  }
  reload(r);
}

inline void store(const ExprEntry& e) { var_set_hinted(e.name, e.len, e.value, gs::depth(), e.hint); }

int32_t run_nested(Reader& r);

int32_t run(Reader& r) {
  // Index 32 is a scratch entry: an expression with more than 32 pending
  // operands is still read to its end (so the code stream stays in step),
  // but it is reported and its value is not to be trusted.
  constexpr int kCap = expr_code::STACK_SIZE;
  ExprEntry st[kCap + 1];
  auto at = [&st](int i) -> ExprEntry& { return st[i < kCap ? i : kCap]; };
  int count = 0;
  bool broken = false;
  st[0].value = 0;
  st[0].kind = 0;
  for (;;) {
    const uint16_t code = read_code(r);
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
      else store(l);
      --count;
      continue;
    }
    if (code >= expr_code::INCDEC_FIRST && code <= expr_code::INCDEC_LAST) {
      if (count < 1) {
        broken = true;
        continue;
      }
      // Post-increment: the entry keeps the value before the change.
      const ExprEntry& t = at(count - 1);
      if (t.kind != expr_code::VARIABLE) {
        report_not_variable();
      } else if (code == expr_code::INC || code == expr_code::DEC) {
        ExprEntry changed = t;
        changed.value = code == expr_code::INC ? wrap_add(t.value, 1) : wrap_sub(t.value, 1);
        store(changed);
      }
      // 0x0242..0x024F change nothing.
      continue;
    }
    ExprEntry& e = at(count);
    e.kind = code;
    switch (code) {
      case expr_code::EXPR_BEGIN:
        e.value = run_nested(r);
        break;
      case expr_code::LITERAL:
        e.value = read_literal(r);
        if (++count > kCap) broken = true;
        continue;   // nothing here can start unwinding
      case expr_code::VARIABLE:
        push_variable(r, e);
        if (++count > kCap) broken = true;
        continue;
      case expr_code::CALL:
        push_call(r, e);
        break;
      case expr_code::EXPR_END:
        if (count != 1 || broken) report_bracket();
        return st[0].value;
      default:
        report_unknown(code);
        return st[0].value;
    }
    if (++count > kCap) broken = true;
    if (unwinding()) return st[0].value;
  }
}

int32_t run_nested(Reader& r) {
  if (++S.nesting > kMaxNesting) {
    --S.nesting;
    report_bracket();
    sync(r);
    interp_stop_script();
    return 0;
  }
  const int32_t v = run(r);
  --S.nesting;
  return v;
}

// ---- Compiled expressions (see the note above the types) ----

void set_key(CompiledVar& v) {
  uint8_t key[32] = {}, mask[32] = {};
  std::memcpy(key, v.name, size_t(v.len));
  std::memset(mask, 0xFF, size_t(v.len) + 1);
  std::memcpy(v.key, key, sizeof key);
  std::memcpy(v.mask, mask, sizeof mask);
  v.words = (v.len + 8) / 8;
}

// True when the entry (32 bytes) holds the variable's name: a moved, deleted
// or overwritten entry no longer does.
[[gnu::always_inline]] inline bool holds(const CompiledVar& x, const uint8_t* e) {
  uint64_t w;
  std::memcpy(&w, e, 8);
  if ((w & x.mask[0]) != x.key[0]) return false;
  for (int i = 1; i < x.words; ++i) {
    std::memcpy(&w, e + 8 * i, 8);
    if ((w & x.mask[i]) != x.key[i]) return false;
  }
  return true;
}

// depth is -1 for names outside the local tables (see refresh).
[[gnu::always_inline]] inline bool cached(const CompiledVar& x, int depth, uint32_t epoch) {
  return x.entry && x.epoch == epoch && (x.depth < 0 || x.depth == depth) && holds(x, x.entry);
}

inline void refresh(CompiledVar& x, int depth) {
  x.entry = var_entry(x.name, x.len, depth);
  x.epoch = var_epoch();
  x.depth = x.local ? depth : -1;
}

// The table lookups behind cvar_get and cvar_set, out of line: the checks
// in front of them are inlined at every op.
[[gnu::noinline]] int32_t cvar_get_slow(CompiledVar& x, int depth) {
  refresh(x, depth);
  return x.entry ? gs::rd32(x.entry + kVarNameSize) : 0;
}

[[gnu::noinline]] void cvar_set_slow(CompiledVar& x, int32_t value, int depth) {
  if (value != 0 && !x.keep_max) {
    // Targets of plain assignments are never read: find the entry here.
    refresh(x, depth);
    if (x.entry) {
      gs::wr32(x.entry + kVarNameSize, value);
      return;
    }
  }
  var_set(x.name, value, depth);
  x.entry = nullptr;
}

// Reads a compiled variable through its cached entry when that still holds it.
[[gnu::always_inline]] inline int32_t cvar_get(CompiledVar& x, int depth, uint32_t epoch) {
  if (cached(x, depth, epoch)) [[likely]]
    return gs::rd32(x.entry + kVarNameSize);
  return cvar_get_slow(x, depth);
}

[[gnu::always_inline]] inline void cvar_set(CompiledVar& x, int32_t value, int depth, uint32_t epoch) {
  if (value != 0 && !x.keep_max && cached(x, depth, epoch)) [[likely]] {
    gs::wr32(x.entry + kVarNameSize, value);
    return;
  }
  cvar_set_slow(x, value, depth);
}

inline Compiled& compiled_slot(const uint8_t* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return S.compiled[((a >> 1) ^ (a >> 10)) & (kCompiledSlots - 1)];
}

// Folds an operand push into the operator that follows it.
void fuse(Compiled& c) {
  int out = 0;
  for (int i = 0; i < c.nops; ++i)
    if (c.ops[i].op != kDrop) c.ops[out++] = c.ops[i];
  c.nops = uint8_t(out);
  out = 0;
  for (int i = 0; i < c.nops; ++i) {
    CompiledOp o = c.ops[i];
    if (i + 1 < c.nops && (o.op == kLit || o.op == kVar)) {
      const CompiledOp& n = c.ops[i + 1];
      const bool lit = o.op == kLit;
      if (n.op == kBin) {
        c.ops[out++] = CompiledOp{uint8_t(lit ? kBinLit : kBinVar), o.var, n.code, o.lit};
        ++i;
        continue;
      }
      if (n.op == kAssign) {
        c.ops[out++] = CompiledOp{uint8_t(lit ? kAssignLit : kAssignVar), n.var, n.code, lit ? o.lit : o.var};
        ++i;
        continue;
      }
      if (!lit && n.op == kIncDec && n.var == o.var) {
        c.ops[out++] = CompiledOp{kVarIncDec, o.var, n.code, 0};
        ++i;
        continue;
      }
    }
    c.ops[out++] = o;
  }
  c.nops = uint8_t(out);
  for (int i = 0; i < c.nops; ++i) {
    CompiledOp& o = c.ops[i];
    if (o.op != kBin && o.op != kBinLit && o.op != kBinVar) continue;
    const int k = o.code <= expr_code::BOR ? o.code - expr_code::MUL : kOperators - 1;
    o.op = uint8_t((o.op == kBin ? kBinS0 : o.op == kBinLit ? kBinL0 : kBinV0) + k);
  }
  out = 0;
  for (int i = 0; i < c.nops; ++i) {
    const CompiledOp& o = c.ops[i];
    if (o.op == kVar && i + 1 < c.nops && c.ops[i + 1].op >= kBinL0 && c.ops[i + 1].op < kBinL0 + kOperators) {
      const CompiledOp& n = c.ops[i + 1];
      c.ops[out++] = CompiledOp{uint8_t(kVarLit0 + (n.op - kBinL0)), o.var, n.code, n.lit};
      ++i;
      continue;
    }
    c.ops[out++] = o;
  }
  c.nops = uint8_t(out);
  c.ops[c.nops] = CompiledOp{kEnd, 0, 0, 0};
}

// Translates the expression at p; false when run() must read it. c.nbytes
// always covers the bytes the decision depended on.
bool compile(Compiled& c, const uint8_t* p, int32_t avail, uint32_t generation) {
  c.at = p;
  c.generation = generation;
  c.ok = false;
  c.nops = 0;
  c.nvars = 0;
  int32_t pos = 0;
  int sp = 0;                          // flat value stack
  int8_t var_of[kCompiledStack];       // variable behind each stack entry, -1 = none
  int8_t pusher[kCompiledStack];       // op that pushed the entry's value as a plain read, -1 = none
  bool pure[kCompiledStack];           // the entry is still just that push (no operator wrote it)
  int count[kCompiledNesting];         // entries of each open (nested) expression
  int level = 0;
  count[0] = 0;
  auto fail = [&] {
    c.nbytes = pos < kCompiledBytes ? pos : kCompiledBytes;
    return false;
  };
  auto emit = [&](uint8_t op, uint16_t code, int var, int32_t lit) {
    if (c.nops == kCompiledOps) return false;
    c.ops[c.nops++] = CompiledOp{op, uint8_t(var < 0 ? 0 : var), code, lit};
    return true;
  };
  auto push = [&](int var) {
    if (sp == kCompiledStack || count[level] == expr_code::STACK_SIZE) return false;
    pusher[sp] = int8_t(c.nops - 1);
    pure[sp] = var >= 0;
    var_of[sp++] = int8_t(var);
    ++count[level];
    return true;
  };
  for (;;) {
    if (avail - pos < 2 || pos + 2 > kCompiledBytes) return fail();
    const uint16_t code = uint16_t(p[pos] << 8 | p[pos + 1]);
    pos += 2;
    if (code >= expr_code::BINARY_FIRST && code <= expr_code::BINARY_LAST) {
      if (count[level] < 2 || !emit(kBin, code, -1, 0)) return fail();
      --sp;
      --count[level];
      pure[sp - 1] = false;
    } else if (code >= expr_code::ASSIGN_FIRST && code <= expr_code::ASSIGN_LAST) {
      if (count[level] < 2 || var_of[sp - 2] < 0) return fail();
      // A plain assignment overwrites the target's value: its read (free of
      // side effects) is not needed. When nothing else touched the target's
      // entry, the push itself goes and the value on top is stored in place.
      const bool plain = code == expr_code::ASSIGN && pusher[sp - 2] >= 0 && c.ops[pusher[sp - 2]].op == kVar;
      if (plain && pure[sp - 2]) {
        if (!emit(kStore, code, var_of[sp - 2], 0)) return fail();
        c.ops[pusher[sp - 2]].op = kDrop;
      } else {
        if (!emit(kAssign, code, var_of[sp - 2], 0)) return fail();
        if (plain) c.ops[pusher[sp - 2]] = CompiledOp{kLit, 0, expr_code::LITERAL, 0};
      }
      --sp;
      --count[level];
      pure[sp - 1] = false;
    } else if (code >= expr_code::INCDEC_FIRST && code <= expr_code::INCDEC_LAST) {
      if (count[level] < 1 || var_of[sp - 1] < 0) return fail();
      pusher[sp - 1] = -1;   // the write uses the value read
      pure[sp - 1] = false;
      if ((code == expr_code::INC || code == expr_code::DEC) && !emit(kIncDec, code, var_of[sp - 1], 0)) return fail();
    } else if (code == expr_code::LITERAL) {
      if (avail - pos < 4 || pos + 4 > kCompiledBytes) return fail();
      const uint8_t* q = p + pos;
      pos += 4;
      const uint32_t u = uint32_t(q[0] - 1) + uint32_t(q[1] - 1) * 255u + uint32_t(q[2] - 1) * 65025u +
                         uint32_t(q[3] - 1) * 16581375u;
      const int32_t su = int32_t(u);
      const int32_t v = (su & 1) ? -int32_t((uint32_t(su) + 1u) / 2u) : su / 2;
      if (!emit(kLit, code, -1, v) || !push(-1)) return fail();
    } else if (code == expr_code::VARIABLE) {
      const uint8_t* q = p + pos;
      const int32_t room = (avail < kCompiledBytes ? avail : kCompiledBytes) - pos;
      const void* nul = room > 0 ? std::memchr(q, 0, size_t(room)) : nullptr;
      if (!nul) return fail();
      const int32_t len = int32_t(static_cast<const uint8_t*>(nul) - q);
      pos += len + 1;
      const bool irregular = (len >= 8 && std::memcmp(q, "@end_cg_", 8) == 0) || (len >= 2 && q[0] == 0x01 && q[1] == 0x20);
      if (irregular || c.nvars == kCompiledVars) return fail();
      CompiledVar& v = c.vars[c.nvars];
      const int32_t n = len < kVarNameSize - 1 ? len : kVarNameSize - 1;
      std::memcpy(v.name, q, size_t(n));
      v.name[n] = 0;
      v.len = n;
      v.entry = nullptr;
      v.epoch = 0;
      v.depth = 0;
      v.local = q[0] == '_';
      v.keep_max = n >= 5 && std::memcmp(q, "@end_", 5) == 0;
      set_key(v);
      if (!emit(kVar, code, c.nvars, 0) || !push(c.nvars)) return fail();
      ++c.nvars;
    } else if (code == expr_code::EXPR_BEGIN) {
      if (level + 1 == kCompiledNesting) return fail();
      count[++level] = 0;
    } else if (code == expr_code::EXPR_END) {
      if (count[level] != 1) return fail();
      if (level == 0) break;
      // The nested value is a plain entry of the enclosing expression.
      --level;
      var_of[sp - 1] = -1;
      pusher[sp - 1] = -1;
      pure[sp - 1] = false;
      if (count[level] == expr_code::STACK_SIZE) return fail();
      ++count[level];
    } else {
      return fail();   // calls and unknown codes
    }
  }
  c.nbytes = pos;
  c.ok = true;
  fuse(c);
  return true;
}

int32_t run_compiled(Compiled& c) {
  int32_t v[kCompiledStack];
  int sp = 0;
  const int depth = gs::depth();
  const uint32_t epoch = var_epoch();
  CompiledVar* const vars = c.vars;
  for (const CompiledOp* op = c.ops;; ++op) {
    const CompiledOp& o = *op;
    switch (o.op) {
      case kEnd:
        return v[0];
      case kLit:
        v[sp++] = o.lit;
        break;
      case kVar: {
        CompiledVar& x = vars[o.var];
        v[sp++] = cvar_get(x, depth, epoch);
        break;
      }
#define MORLIN_BIN(k, expr)                                                  \
  case kBinS0 + k: {                                                         \
    const int32_t l = v[sp - 2], r = v[sp - 1];                              \
    v[sp - 2] = (expr);                                                      \
    --sp;                                                                    \
    break;                                                                   \
  }                                                                          \
  case kBinL0 + k: {                                                         \
    const int32_t l = v[sp - 1], r = o.lit;                                  \
    v[sp - 1] = (expr);                                                      \
    break;                                                                   \
  }                                                                          \
  case kBinV0 + k: {                                                         \
    const int32_t l = v[sp - 1], r = cvar_get(vars[o.var], depth, epoch);   \
    v[sp - 1] = (expr);                                                      \
    break;                                                                   \
  }                                                                          \
  case kVarLit0 + k: {                                                       \
    const int32_t l = cvar_get(vars[o.var], depth, epoch), r = o.lit;       \
    v[sp++] = (expr);                                                        \
    break;                                                                   \
  }
      MORLIN_BIN(0, wrap_mul(l, r))
      MORLIN_BIN(1, safe_div(l, r))
      MORLIN_BIN(2, safe_mod(l, r))
      MORLIN_BIN(3, wrap_add(l, r))
      MORLIN_BIN(4, wrap_sub(l, r))
      MORLIN_BIN(5, l >> (r & 31))
      MORLIN_BIN(6, int32_t(uint32_t(l) << (r & 31)))
      MORLIN_BIN(7, int32_t(l < r))
      MORLIN_BIN(8, int32_t(l <= r))
      MORLIN_BIN(9, int32_t(l == r))
      MORLIN_BIN(10, int32_t(l != r))
      MORLIN_BIN(11, int32_t(l >= r))
      MORLIN_BIN(12, int32_t(l > r))
      MORLIN_BIN(13, int32_t(l != 0 && r != 0))
      MORLIN_BIN(14, int32_t(l != 0 || r != 0))
      MORLIN_BIN(15, l & r)
      MORLIN_BIN(16, l | r)
      MORLIN_BIN(17, ((void)r, l))
#undef MORLIN_BIN
      case kBin:
        v[sp - 2] = binary(o.code, v[sp - 2], v[sp - 1]);
        --sp;
        break;
      case kAssign: {
        CompiledVar& x = vars[o.var];
        v[sp - 2] = assigned(o.code, v[sp - 2], v[sp - 1]);
        cvar_set(x, v[sp - 2], depth, epoch);
        --sp;
        break;
      }
      case kIncDec: {
        CompiledVar& x = vars[o.var];
        const int32_t nv = o.code == expr_code::INC ? wrap_add(v[sp - 1], 1) : wrap_sub(v[sp - 1], 1);
        cvar_set(x, nv, depth, epoch);
        break;
      }
      case kBinLit:
        v[sp - 1] = binary(o.code, v[sp - 1], o.lit);
        break;
      case kBinVar: {
        CompiledVar& x = vars[o.var];
        v[sp - 1] = binary(o.code, v[sp - 1], cvar_get(x, depth, epoch));
        break;
      }
      case kAssignLit: {
        CompiledVar& x = vars[o.var];
        v[sp - 1] = assigned(o.code, v[sp - 1], o.lit);
        cvar_set(x, v[sp - 1], depth, epoch);
        break;
      }
      case kAssignVar: {
        CompiledVar& x = vars[o.var];
        CompiledVar& y = vars[o.lit];
        v[sp - 1] = assigned(o.code, v[sp - 1], cvar_get(y, depth, epoch));
        cvar_set(x, v[sp - 1], depth, epoch);
        break;
      }
      case kStore:
        cvar_set(vars[o.var], v[sp - 1], depth, epoch);
        break;
      case kVarIncDec: {
        CompiledVar& x = vars[o.var];
        const int32_t old = cvar_get(x, depth, epoch);
        v[sp++] = old;
        cvar_set(x, o.code == expr_code::INC ? wrap_add(old, 1) : wrap_sub(old, 1), depth, epoch);
        break;
      }
    }
  }
}

// The compact form for the expression at p (avail bytes left) of the image
// load `generation`, or null. Keyed by address and load: a new image at the
// same address is a new load.
Compiled* find_compiled(const uint8_t* p, int32_t avail, uint32_t generation) {
  Compiled& c = compiled_slot(p);
  if (c.at == p && c.generation == generation && c.nbytes > 0 && c.nbytes <= avail) return c.ok ? &c : nullptr;
  return compile(c, p, avail, generation) ? &c : nullptr;
}

}  // namespace

namespace {

// The general reader, out of line so the compiled path stays small.
[[gnu::noinline]] int32_t evaluate_read() {
  const bool saved = native_call();
  set_native_call(true);
  Reader r;
  reload(r);
  const int32_t v = run_nested(r);
  sync(r);
  set_native_call(saved);
  return v;
}

}  // namespace

int32_t evaluate() {
  // A compiled expression calls nothing that could look at native_call or
  // the pc, so it runs without touching either until it is done.
  const ScriptImage* img = current_script();
  const int32_t d = gs::depth();
  if (img && !S.compiled_off && d >= 0 && d < gs::kMaxFrames && !unwinding()) [[likely]] {
    uint8_t* f = gs::frame(d);
    const int32_t pc = gs::rd32(f + gs::kFramePc);
    if (pc >= 0 && img->code_size - pc >= 2) [[likely]] {
      if (Compiled* c = find_compiled(img->code + pc, img->code_size - pc, img->generation)) [[likely]] {
        const int32_t v = run_compiled(*c);
        gs::wr32(f + gs::kFramePc, pc + c->nbytes);
        return v;
      }
    }
  }
  return evaluate_read();
}

void expr_set_compiled(bool on) {
  S.compiled_off = !on;
  std::memset(S.compiled, 0, sizeof S.compiled);
}

int32_t call_script_function(const char* name) {
  fetch_arguments();
  if (unwinding()) return 0;
  FunctionRef fn;
  if (!find_function_anywhere(name, true, &fn)) {
    report_script_error(svc::msgf(svc::Msg::function_not_found, name).c_str());
    return 0;
  }
  if (!enter_function(fn, name, false)) return 0;
  const bool saved = native_call();
  set_native_call(true);
  const int32_t value = dispatch();
  set_native_call(saved);
  pop_frame(false);
  make_top_current();
  upcalls().mark_read();
  return value;
}

void engine_random_seed(uint32_t seed) { S.random_state = seed; }

int32_t engine_random() {
  S.random_state = S.random_state * 22695477u + 1u;
  return int32_t((S.random_state >> 16) & 0x7FFF);
}

void expr_reset() {
  S.nesting = 0;
  S.random_state = 0;
  expr_set_compiled(true);
}

}  // namespace core
