// The scenario compiler: lexer, parser and code generator of the scenario
// language, and the assembler of the disassembler's assembly form.
//
// Code generation is single-pass: statements append opcodes to the code
// block, forward jumps are patched when their label is placed.
#include "morlinc/compiler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "common/hgo_format.h"
#include "core/catalogue.h"
#include "core/expr_codes.h"
#include "platform/textconv.h"

namespace morlinc {

namespace ec = core::expr_code;

namespace {

// ---------------------------------------------------------------- errors

struct Loc {
  int line = 1;
  int col = 1;
};

// Thrown by fail() and caught only in compile_source and assemble_source, which turn it into one
// "file:line:col: message" string. The first error therefore ends the whole run, and parser state
// left half changed by the throw does not matter.
struct CompileError {
  Loc loc;
  std::string message;
};

// Being noreturn, it can end functions that must return a value, such as parse_primary, without a
// dummy return after it.
[[noreturn]] void fail(Loc loc, const std::string& message) { throw CompileError{loc, message}; }

// ---------------------------------------------------------------- lexer

enum TokKind { T_EOF, T_IDENT, T_NUMBER, T_STRING, T_PUNCT, T_NEWLINE };

// Which fields are filled depends on the kind. Keywords, opcodes and operators are compared
// through `text`, while names and strings that go into the image are taken from `bytes`, so the
// UTF-8 spelling never reaches the code block.
struct Token {
  TokKind kind = T_EOF;
  std::string text;    // identifier as written (UTF-8), punctuator, or directive
  std::string bytes;   // identifier / string in Shift-JIS
  // Between 0 and 0xFFFFFFFF for source numbers, and possibly negative in the assembly form. It is
  // wider than 32 bits so that range checks can still see the value as written; it stays 0 for a
  // raw literal.
  int64_t number = 0;
  bool raw_literal = false;   // assembly "#hhhhhhhh": the 4 bytes are in `bytes`
  Loc loc;
};

// The lexer takes the first entry that matches, so an entry must stand before any shorter one that
// is its prefix. With "<" ahead of "<<=", the text "x <<= 1" would split into "<", "<" and "=".
const char* const kPuncts[] = {"<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
                               "*=",  "/=",  "%=", "&=", "|=", "^=", "++", "--", "+",  "-",  "*",  "/",
                               "%",   "<",   ">",  "=",  "!",  "~",  "&",  "|",  "^",  "(",  ")",  "{",
                               "}",   "[",   "]",  ",",  ";",  ":",  "?",  "."};

// Every byte from 0x80 up counts as a letter, so names in UTF-8 Japanese pass without being
// decoded here; to_sjis later rejects characters that cannot be converted. The argument is
// unsigned because std::isalpha is undefined for negative values.
bool ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c == '@' || c >= 0x80; }
bool ident_char(unsigned char c) { return ident_start(c) || std::isdigit(c); }

std::string to_sjis(const std::string& utf8, Loc loc) {
  std::string out;
  if (!plat::utf8_to_sjis(utf8, &out)) fail(loc, "text has a character without a Shift-JIS form");
  return out;
}

// The assembly form uses ';' for comments, keeps line ends as tokens and
// knows "#hhhhhhhh" raw literals and ".directive" words.
std::vector<Token> tokenize(const std::string& src, bool assembly) {
  std::vector<Token> toks;
  size_t i = 0;
  Loc loc;
  // All movement of `i` goes through here, which keeps `loc` in step with it. Setting `i` directly
  // would make later error positions wrong.
  auto advance = [&](size_t n) {
    for (size_t k = 0; k < n && i < src.size(); ++k, ++i) {
      unsigned char c = static_cast<unsigned char>(src[i]);
      if (c == '\n') {
        ++loc.line;
        loc.col = 1;
      } else if ((c & 0xC0) != 0x80) {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so columns count characters: a
        // three-byte character moves the column by 1, not 3.
        ++loc.col;
      }
    }
  };
  while (i < src.size()) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    if (c == '\n') {
      // This has to come before the isspace test, which would otherwise swallow the line end. The
      // assembler needs the token to know where an instruction stops.
      if (assembly) {
        Token t;
        t.kind = T_NEWLINE;
        t.loc = loc;
        toks.push_back(t);
      }
      advance(1);
      continue;
    }
    if (std::isspace(c)) {
      advance(1);
      continue;
    }
    if (assembly && c == ';') {
      while (i < src.size() && src[i] != '\n') advance(1);
      continue;
    }
    if (!assembly && c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') advance(1);
      continue;
    }
    if (!assembly && c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      // Kept so that the error for an unclosed comment points at its opening and not at the end of
      // the file.
      Loc start = loc;
      advance(2);
      while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) advance(1);
      if (i + 1 >= src.size()) fail(start, "comment is not closed");
      advance(2);
      continue;
    }
    Token t;
    t.loc = loc;
    // In assembly a '-' directly before a digit belongs to the number, so "x -1" is a variable and
    // the literal -1, while "x 1 -" is a subtraction. In the scenario language the minus is a
    // separate token and parse_unary applies it.
    if (std::isdigit(c) || (assembly && c == '-' && i + 1 < src.size() && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
      size_t j = i;
      bool negative = false;
      if (src[j] == '-') {
        negative = true;
        ++j;
      }
      int base = 10;
      if (src[j] == '0' && j + 1 < src.size() && (src[j + 1] == 'x' || src[j + 1] == 'X')) {
        base = 16;
        j += 2;
      }
      uint64_t v = 0;
      size_t digits = 0;
      while (j < src.size()) {
        int d;
        char ch = src[j];
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else break;
        v = v * uint64_t(base) + uint64_t(d);
        // Testing after each digit also keeps `v` itself from overflowing: it is at most
        // 0xFFFFFFFF before the next step, and that times 16 plus 15 fits easily in 64 bits.
        if (v > 0xFFFFFFFFull) fail(loc, "number is too large for 32 bits");
        ++j;
        ++digits;
      }
      // Reached by "0x" with nothing usable after it, as the prefix is skipped before digits are
      // counted.
      if (digits == 0) fail(loc, "malformed number");
      // Without this, "12ab" would become the number 12 followed by the identifier "ab", and the
      // mistake would show up later as a confusing syntax error.
      if (j < src.size() && ident_char(static_cast<unsigned char>(src[j]))) fail(loc, "malformed number");
      t.kind = T_NUMBER;
      t.number = negative ? -int64_t(v) : int64_t(v);
      t.text = src.substr(i, j - i);
      advance(j - i);
      toks.push_back(t);
      continue;
    }
    if (assembly && c == '#') {
      size_t j = i + 1;
      std::string raw;
      // Takes at most four pairs of digits and keeps them in written order: "#0001ABCD" gives the
      // bytes 00 01 AB CD. Digits beyond the eighth are left for the next token.
      while (j + 1 < src.size() && std::isxdigit(static_cast<unsigned char>(src[j])) &&
             std::isxdigit(static_cast<unsigned char>(src[j + 1])) && raw.size() < 4) {
        raw += char(std::stoi(src.substr(j, 2), nullptr, 16));
        j += 2;
      }
      if (raw.size() != 4) fail(loc, "a raw literal is '#' and 8 hexadecimal digits");
      t.kind = T_NUMBER;
      t.raw_literal = true;
      t.bytes = raw;
      t.text = src.substr(i, j - i);
      advance(j - i);
      toks.push_back(t);
      continue;
    }
    // Only the first character may be a dot, and only in assembly; after it the usual identifier
    // characters apply. In the scenario language a dot falls through to the punctuators.
    if (ident_start(c) || (assembly && c == '.' && i + 1 < src.size() && std::isalpha(static_cast<unsigned char>(src[i + 1])))) {
      size_t j = i + 1;
      while (j < src.size() && ident_char(static_cast<unsigned char>(src[j]))) ++j;
      t.kind = T_IDENT;
      t.text = src.substr(i, j - i);
      t.bytes = to_sjis(t.text, loc);
      advance(j - i);
      toks.push_back(t);
      continue;
    }
    if (c == '"') {
      Loc start = loc;
      advance(1);
      // Ordinary characters gather in `pending` as UTF-8 and are converted together by flush(),
      // since converting byte by byte would cut multi-byte characters apart. `bytes` holds the
      // part that is already in its final form.
      std::string bytes, pending;
      auto flush = [&]() {
        if (!pending.empty()) bytes += to_sjis(pending, start);
        pending.clear();
      };
      for (;;) {
        // A string may not run over a line end, so a forgotten quote is reported at the line where
        // the string began.
        if (i >= src.size() || src[i] == '\n') fail(start, "string is not closed");
        char ch = src[i];
        if (ch == '"') {
          advance(1);
          break;
        }
        if (ch == '\\') {
          if (i + 1 >= src.size()) fail(loc, "string is not closed");
          char e = src[i + 1];
          Loc at = loc;
          advance(2);
          switch (e) {
            case 'n': pending += '\n'; break;
            case 't': pending += '\t'; break;
            case 'r': pending += '\r'; break;
            case '\\': pending += '\\'; break;
            case '"': pending += '"'; break;
            case '\'': pending += '\''; break;
            case 'x': {
              if (i + 1 >= src.size() || !std::isxdigit(static_cast<unsigned char>(src[i])) ||
                  !std::isxdigit(static_cast<unsigned char>(src[i + 1])))
                fail(at, "\\x needs two hexadecimal digits");
              int v = std::stoi(src.substr(i, 2), nullptr, 16);
              // Only the assembly form writes zero bytes (inside function name fields).
              if (v == 0 && !assembly) fail(at, "strings cannot contain a zero byte");
              // The text before the escape must be converted and appended first, or the raw byte
              // would land ahead of it. For "A\x82\xA0B" the order is: flush "A", append 82,
              // append A0, and "B" follows with the final flush.
              flush();
              bytes += char(v);   // a raw byte, not converted
              advance(2);
              break;
            }
            default: fail(at, std::string("unknown escape \\") + e);
          }
          continue;
        }
        pending += ch;
        advance(1);
      }
      flush();
      t.kind = T_STRING;
      t.bytes = bytes;
      toks.push_back(t);
      continue;
    }
    bool matched = false;
    for (const char* p : kPuncts) {
      size_t n = std::strlen(p);
      if (src.compare(i, n, p) == 0) {
        if (assembly && n > 1 && !(std::strcmp(p, "==") == 0 || std::strcmp(p, "!=") == 0 ||
                                   std::strcmp(p, "<=") == 0 || std::strcmp(p, ">=") == 0 ||
                                   std::strcmp(p, "<<") == 0 || std::strcmp(p, ">>") == 0 ||
                                   std::strcmp(p, "&&") == 0 || std::strcmp(p, "||") == 0 ||
                                   std::strcmp(p, "++") == 0 || std::strcmp(p, "--") == 0 || p[n - 1] == '='))
          continue;
        t.kind = T_PUNCT;
        t.text = p;
        advance(n);
        toks.push_back(t);
        matched = true;
        break;
      }
    }
    if (!matched) {
      // Control characters are reported without being echoed, so they do not end up in the error
      // message.
      if (c < 0x20 || c >= 0x7F) fail(loc, "unexpected character");
      fail(loc, std::string("unexpected character '") + char(c) + "'");
    }
  }
  // The parsers rely on the last token being T_EOF: next() refuses to step past it and peek()
  // clamps to it, so neither needs an empty check.
  Token end;
  end.kind = T_EOF;
  end.loc = loc;
  toks.push_back(end);
  return toks;
}

// ---------------------------------------------------------------- code buffer

void put_string(std::vector<uint8_t>& out, const std::string& bytes) {
  // Strings in the image end at their first zero byte, which is why the lexer refuses "\x00" in
  // scenario sources.
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.push_back(0);
}

// A 32-bit constant: a literal when it fits, otherwise q * 65536 + r, which
// the evaluator computes exactly with its 32-bit arithmetic.
void put_constant(std::vector<uint8_t>& out, int32_t v) {
  if (core::literal_fits(v)) {
    hgo::put_u16be(out, ec::LITERAL);
    hgo::put_literal(out, v);
    return;
  }
  // The shift rounds down, so `r` is 0..65535 for negative values too. For 0x7FFFFFFF, q is 32767
  // and r is 65535: 32767 * 65536 + 65535 = 2147483647. For -100000 the split would be q = -2 and
  // r = 31072. The postfix order is q, 65536, MUL, r, ADD, which never holds more than two values;
  // stack_need counts on that.
  int32_t q = int32_t(int64_t(v) >> 16);   // -32768..32767
  int32_t r = int32_t(v & 0xFFFF);
  hgo::put_u16be(out, ec::LITERAL);
  hgo::put_literal(out, q);
  hgo::put_u16be(out, ec::LITERAL);
  hgo::put_literal(out, 65536);
  hgo::put_u16be(out, ec::MUL);
  // A multiple of 65536 needs no second part: INT32_MIN becomes -32768 * 65536 and stops there.
  if (r != 0) {
    hgo::put_u16be(out, ec::LITERAL);
    hgo::put_literal(out, r);
    hgo::put_u16be(out, ec::ADD);
  }
}

// ---------------------------------------------------------------- expressions

enum NodeKind { N_NUM, N_VAR, N_STR, N_UNARY, N_BINARY, N_ASSIGN, N_PREINC, N_POSTINC, N_CALL, N_BUILTIN };

// Expressions are the one construct built as a tree before any code is written, because folding,
// the stack check and the choice of operand form need the whole expression. Children stand in
// source order: an assignment has its target first and its value second, and a call has its
// arguments.
struct Node {
  NodeKind kind;
  Loc loc;
  int64_t value = 0;        // N_NUM
  // For N_BUILTIN this is the catalogue name and serves only error messages; the code uses
  // `builtin`.
  std::string name;         // N_VAR, N_CALL: Shift-JIS name; N_STR: bytes
  std::string op;           // operator text
  uint16_t builtin = 0;     // N_BUILTIN
  std::vector<std::unique_ptr<Node>> kids;
};
using NodeP = std::unique_ptr<Node>;

NodeP make_node(NodeKind kind, Loc loc) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  n->loc = loc;
  return n;
}

struct BinaryOp {
  const char* text;
  int prec;
  uint16_t code;
};

// C precedence, higher binds tighter. '^' has no engine code: it is only
// accepted between constants.
const BinaryOp kBinary[] = {
    {"||", 1, ec::LOR},  {"&&", 2, ec::LAND}, {"|", 3, ec::BOR}, {"^", 4, 0},       {"&", 5, ec::BAND},
    {"==", 6, ec::EQ},   {"!=", 6, ec::NE},   {"<", 7, ec::LT},  {"<=", 7, ec::LE}, {">", 7, ec::GT},
    {">=", 7, ec::GE},   {"<<", 8, ec::SHL},  {">>", 8, ec::SHR}, {"+", 9, ec::ADD}, {"-", 9, ec::SUB},
    {"*", 10, ec::MUL},  {"/", 10, ec::DIV},  {"%", 10, ec::MOD},
};

// A null result for anything that is not a binary operator is what ends the loop in parse_binary.
const BinaryOp* find_binary(const Token& t) {
  if (t.kind != T_PUNCT) return nullptr;
  for (const BinaryOp& b : kBinary)
    if (t.text == b.text) return &b;
  return nullptr;
}

// An entry with a direct code is emitted as one operation. With only `binary` set, emit_value
// writes the target twice, so x <<= 2 becomes x = x << 2. With both at 0, as for '^=', the
// operator is recognised just to be rejected with a clear message.
struct AssignOp {
  const char* text;
  uint16_t code;       // direct assignment code, 0 = desugared
  uint16_t binary;     // for desugared forms
};

const AssignOp kAssign[] = {
    {"=", ec::ASSIGN, 0},       {"+=", ec::ADD_ASSIGN, 0}, {"-=", ec::SUB_ASSIGN, 0}, {"*=", ec::MUL_ASSIGN, 0},
    {"/=", ec::DIV_ASSIGN, 0},  {"%=", ec::MOD_ASSIGN, 0}, {"&=", ec::AND_ASSIGN, 0}, {"|=", ec::OR_ASSIGN, 0},
    {"<<=", 0, ec::SHL},        {">>=", 0, ec::SHR},       {"^=", 0, 0},
};

const AssignOp* find_assign(const Token& t) {
  if (t.kind != T_PUNCT) return nullptr;
  for (const AssignOp& a : kAssign)
    if (t.text == a.text) return &a;
  return nullptr;
}

// Folds a binary operation on constants the way the evaluator computes it;
// false when it must be left to run time (division by zero).
bool fold_binary(const std::string& op, int32_t a, int32_t b, int32_t* out) {
  // Addition, subtraction and multiplication go through unsigned values so that overflow wraps
  // instead of being undefined: 2147483647 + 1 folds to -2147483648. Shift counts are masked to
  // 0..31, so 1 << 33 folds to 2.
  uint32_t ua = uint32_t(a), ub = uint32_t(b);
  if (op == "+") *out = int32_t(ua + ub);
  else if (op == "-") *out = int32_t(ua - ub);
  else if (op == "*") *out = int32_t(ua * ub);
  else if (op == "/" || op == "%") {
    // INT32_MIN / -1 is left to run time as well, since the quotient does not fit in 32 bits and
    // computing it here would be undefined.
    if (b == 0 || (a == INT32_MIN && b == -1)) return false;
    *out = op == "/" ? a / b : a % b;
  } else if (op == "<<") *out = int32_t(ua << (ub & 31));
  else if (op == ">>") *out = a >> (b & 31);
  else if (op == "<") *out = a < b;
  else if (op == "<=") *out = a <= b;
  else if (op == ">") *out = a > b;
  else if (op == ">=") *out = a >= b;
  else if (op == "==") *out = a == b;
  else if (op == "!=") *out = a != b;
  else if (op == "&&") *out = a && b;
  else if (op == "||") *out = a || b;
  else if (op == "&") *out = a & b;
  else if (op == "|") *out = a | b;
  else if (op == "^") *out = a ^ b;
  else return false;
  return true;
}

// ---------------------------------------------------------------- compiler state

struct Label {
  // A byte offset into the code block, or -1 until place() sets it. resolve_fixups treats a
  // negative value as an undefined label.
  int32_t pos = -1;
  std::string name;   // empty for generated labels
  Loc loc;
  bool used = false;
};

// A four-byte gap in the code at offset `at` that waits for the position of `label`, an index into
// Compiler::labels.
struct Fixup {
  size_t at;
  int label;
  Loc loc;
};

// One entry per enclosing loop, switch or menu, innermost last. break and continue search this
// stack from the back.
struct LoopContext {
  int break_label;
  int continue_label;   // -1 inside a switch
  bool barrier;         // a menu body: break and continue cannot leave it
};

// The word "item" is missing on purpose of use: only menu_statement looks for it, so elsewhere it
// remains an ordinary name.
const char* const kKeywords[] = {"if",     "else",    "while", "do",   "for",    "switch",  "case",
                                 "default", "break",  "continue", "return", "goto", "function", "const",
                                 "ifmenu", "gramenu", "on_left_click", "on_right_click"};

bool is_keyword(const std::string& s) {
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

// OP_XXXX / BUILTIN_XXXX: an opcode or built-in by its number.
bool numbered_name(const std::string& s, const char* prefix, uint16_t* number) {
  // Exactly four hexadecimal digits in either case must follow the prefix, so OP_00ff matches
  // while OP_FF and OP_000FF are ordinary names.
  size_t n = std::strlen(prefix);
  if (s.size() != n + 4 || s.compare(0, n, prefix) != 0) return false;
  uint32_t v = 0;
  for (size_t i = n; i < s.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (std::tolower(s[i]) - 'a' + 10));
  }
  *number = uint16_t(v);
  return true;
}

const core::OpcodeInfo* lookup_opcode(const std::string& name) {
  uint16_t number;
  // A name in the numbered form is settled by its number alone; the table of names is not tried
  // afterwards.
  if (numbered_name(name, "OP_", &number)) return core::opcode_find(uint16_t(number));
  return core::opcode_find_name(name.c_str());
}

const core::BuiltinInfo* lookup_builtin(const std::string& name) {
  uint16_t number;
  if (numbered_name(name, "BUILTIN_", &number)) return core::builtin_find(number);
  return core::builtin_find_name(name.c_str());
}

// A recursive-descent parser that writes code as it reads. Statements append to `code` directly,
// expressions are first built as Node trees and then emitted by emit_value, and positions not yet
// known are left as fixups that each function settles at its end.
struct Compiler {
  std::vector<Token> toks;
  size_t p = 0;
  hgo::Image image;
  // An alias of image.code, declared after `image` because it binds to it. A copied Compiler would
  // still write into the code of the original, so the object has to be used where it was created.
  std::vector<uint8_t>& code = image.code;
  // Grows over the whole program and is never cleared, so an index stays valid. Labels are
  // referred to by index because growth may move the elements.
  std::vector<Label> labels;
  std::vector<Fixup> fixups;
  std::map<std::string, int> named_labels;   // per function
  // Keyed by the UTF-8 spelling, unlike functions and labels, which are keyed by their Shift-JIS
  // bytes. It fills while parsing, so a constant is known only to the code after its definition.
  std::map<std::string, int64_t> constants;
  std::vector<LoopContext> loops;
  std::set<std::string> function_names;
  std::vector<CompileInfo::Call> calls;   // script functions called by name
  int nesting = 0;   // parser recursion, bounded so that hostile sources cannot exhaust the stack

  struct Nest {
    Compiler* c;
    // Lives as long as one statement() or parse_unary() call, and both share the same count, so
    // blocks and parentheses add up towards the limit. If the limit is hit the destructor does not
    // run and the count stays raised, which is harmless because the error abandons the
    // compilation.
    Nest(Compiler* c_, Loc loc) : c(c_) {
      if (++c->nesting > 200) fail(loc, "nesting is too deep");
    }
    ~Nest() { --c->nesting; }
  };

  // ---- tokens
  const Token& peek(size_t k = 0) const { return toks[std::min(p + k, toks.size() - 1)]; }
  // The reference points into `toks`, which does not change during parsing, so callers may keep it
  // across further calls. On the last token the position stays put and T_EOF is returned again.
  const Token& next() {
    const Token& t = toks[p];
    if (p + 1 < toks.size()) ++p;
    return t;
  }
  bool is_punct(const char* s, size_t k = 0) const { return peek(k).kind == T_PUNCT && peek(k).text == s; }
  bool is_word(const char* s, size_t k = 0) const { return peek(k).kind == T_IDENT && peek(k).text == s; }
  bool accept(const char* s) {
    if (!is_punct(s)) return false;
    next();
    return true;
  }
  void expect(const char* s) {
    if (!accept(s)) fail(peek().loc, std::string("expected '") + s + "'" + found());
  }
  std::string found() const {
    const Token& t = peek();
    switch (t.kind) {
      case T_EOF: return " before the end of the file";
      case T_STRING: return " before a string";
      case T_NUMBER: return " before '" + t.text + "'";
      default: return " before '" + t.text + "'";
    }
  }

  // ---- labels
  int new_label() {
    labels.push_back(Label{});
    return int(labels.size()) - 1;
  }
  // Positions count bytes from the start of the code block, not of the function. A label placed
  // now refers to whatever opcode is appended next.
  void place(int label) { labels[size_t(label)].pos = int32_t(code.size()); }
  // Backward jumps use this path too, although their target is already known, so resolve_fixups is
  // the single place where positions are written.
  void put_label_ref(int label, Loc loc) {
    fixups.push_back(Fixup{code.size(), label, loc});
    hgo::put_literal(code, 0);
  }
  int named_label(const std::string& name, Loc loc) {
    // Whichever comes first, the goto or the definition, creates the entry, and the other one
    // finds it again by name. This is how jumps to a label further down work.
    auto it = named_labels.find(name);
    if (it != named_labels.end()) return it->second;
    int id = new_label();
    labels[size_t(id)].name = name;
    labels[size_t(id)].loc = loc;
    named_labels[name] = id;
    return id;
  }
  // Runs at the end of each function. The code only ever grows at its end, so the recorded offsets
  // are still right. Each position is encoded into a scratch buffer and its four bytes are copied
  // over the gap.
  void resolve_fixups() {
    for (const Fixup& f : fixups) {
      const Label& l = labels[size_t(f.label)];
      if (l.pos < 0) fail(f.loc, "label '" + l.name + "' is not defined in this function");
      std::vector<uint8_t> lit;
      hgo::put_literal(lit, l.pos);
      std::memcpy(&code[f.at], lit.data(), 4);
    }
    fixups.clear();
  }

  void op(uint16_t number) { hgo::put_u16be(code, number); }
  void op(core::Op o) { op(uint16_t(o)); }

  // ---- expressions
  NodeP parse_expr() { return parse_assign(); }

  NodeP parse_assign() {
    // The left side is parsed as a full binary expression and only then required to be a variable,
    // so "a + b = 3" is refused here. A constant's name fails as well, since it has already been
    // replaced by its number.
    NodeP left = parse_binary(1);
    if (const AssignOp* a = find_assign(peek())) {
      Token t = next();
      if (left->kind != N_VAR) fail(t.loc, "'" + t.text + "' needs a variable on its left");
      // Recursing instead of looping makes assignment group to the right: a = b = 3 is a = (b =
      // 3).
      NodeP right = parse_assign();
      NodeP n = make_node(N_ASSIGN, t.loc);
      n->op = a->text;
      n->kids.push_back(std::move(left));
      n->kids.push_back(std::move(right));
      return n;
    }
    // Caught here for the sake of the message; otherwise the caller would merely complain about a
    // missing ';' or ')'.
    if (is_punct("?")) fail(peek().loc, "the engine has no conditional operator '?:'; use if/else");
    return left;
  }

  // Precedence climbing: the loop takes operators that bind at least as tightly as min_prec and
  // leaves the rest to the caller. The right operand is parsed with prec + 1, which groups equal
  // operators to the left: 10 - 4 - 3 is folded to 6 first and then to 3.
  NodeP parse_binary(int min_prec) {
    NodeP left = parse_unary();
    for (;;) {
      const BinaryOp* b = find_binary(peek());
      if (!b || b->prec < min_prec) return left;
      Token t = next();
      NodeP right = parse_binary(b->prec + 1);
      // Folding needs both sides to be constants at this point. 1 + 2 + x becomes 3 + x, but x + 1
      // + 2 keeps both additions because its left side is already x + 1. Operands that demand a
      // constant depend on this folding to accept something like 2 * 3.
      if (left->kind == N_NUM && right->kind == N_NUM) {
        int32_t v;
        if (fold_binary(b->text, int32_t(left->value), int32_t(right->value), &v)) {
          left->value = v;
          continue;
        }
      }
      // Checked only after folding, so two constants never get this far and '^' with any variable
      // part is refused before a node with code 0 can exist.
      if (b->code == 0) fail(t.loc, "the engine has no '^' operator; only constants can be combined with it");
      NodeP n = make_node(N_BINARY, t.loc);
      n->op = b->text;
      n->kids.push_back(std::move(left));
      n->kids.push_back(std::move(right));
      left = std::move(n);
    }
  }

  NodeP parse_unary() {
    const Token& t = peek();
    Nest guard(this, t.loc);
    if (t.kind == T_PUNCT && (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~")) {
      Token u = next();
      NodeP x = parse_unary();
      if (u.text == "+") return x;
      // Signs on constants are folded at once, so -1 is a plain number and is valid as a case
      // value or a literal operand. Unsigned subtraction keeps -2147483648 defined: the digits
      // already read as INT32_MIN, and negating that wraps back to INT32_MIN.
      if (x->kind == N_NUM) {
        int32_t v = int32_t(x->value);
        x->value = u.text == "-" ? int32_t(0u - uint32_t(v)) : u.text == "!" ? !v : ~v;
        return x;
      }
      NodeP n = make_node(N_UNARY, u.loc);
      n->op = u.text;
      n->kids.push_back(std::move(x));
      return n;
    }
    // The lexer joins "--" into one token, so --5 arrives here and is refused; a double negation
    // must be written with a space or parentheses.
    if (t.kind == T_PUNCT && (t.text == "++" || t.text == "--")) {
      Token u = next();
      NodeP x = parse_unary();
      if (x->kind != N_VAR) fail(u.loc, "'" + u.text + "' needs a variable");
      NodeP n = make_node(N_PREINC, u.loc);
      n->op = u.text;
      n->kids.push_back(std::move(x));
      return n;
    }
    return parse_postfix();
  }

  NodeP parse_postfix() {
    NodeP x = parse_primary();
    // After one round the node is N_POSTINC, so a second operator, as in x++ ++, fails the
    // variable test.
    while (is_punct("++") || is_punct("--")) {
      Token u = next();
      if (x->kind != N_VAR) fail(u.loc, "'" + u.text + "' needs a variable");
      NodeP n = make_node(N_POSTINC, u.loc);
      n->op = u.text;
      n->kids.push_back(std::move(x));
      x = std::move(n);
    }
    return x;
  }

  void parse_call_args(Node* n) {
    expect("(");
    if (!accept(")")) {
      do {
        n->kids.push_back(parse_expr());
      } while (accept(","));
      expect(")");
    }
  }

  NodeP parse_primary() {
    const Token& t = peek();
    if (t.kind == T_NUMBER) {
      NodeP n = make_node(N_NUM, t.loc);
      // Values from 0x80000000 up wrap to negative numbers, so 0xFFFFFFFF is the same constant as
      // -1.
      n->value = int32_t(uint32_t(t.number));
      next();
      return n;
    }
    if (t.kind == T_STRING) {
      NodeP n = make_node(N_STR, t.loc);
      n->name = t.bytes;
      next();
      return n;
    }
    if (accept("(")) {
      NodeP n = parse_expr();
      expect(")");
      return n;
    }
    if (t.kind == T_IDENT) {
      Token id = next();
      if (is_keyword(id.text)) fail(id.loc, "'" + id.text + "' cannot be used in an expression");
      if (is_punct("(")) {
        // For a name followed by '(', opcodes are tried first, then built-ins, and what is left is
        // a script function. A script function that shares a catalogue name therefore cannot be
        // called by that name.
        if (lookup_opcode(id.text))
          fail(id.loc, "'" + id.text + "' is an opcode: it is a statement and has no value");
        if (const core::BuiltinInfo* b = lookup_builtin(id.text)) {
          NodeP n = make_node(N_BUILTIN, id.loc);
          n->builtin = b->number;
          n->name = b->name;
          parse_call_args(n.get());
          return n;
        }
        NodeP n = make_node(N_CALL, id.loc);
        n->name = id.bytes;
        check_name(n->name, hgo::kMaxFunctionName, id.loc, "function name");
        // Recorded without checking that the function exists, because it may be defined further
        // down or in another file; undefined_call_warnings judges the list once all files are
        // compiled. Calls used as statements pass through here too.
        calls.push_back(CompileInfo::Call{id.bytes, id.loc.line, id.loc.col});
        parse_call_args(n.get());
        return n;
      }
      // A constant wins over a variable of the same name. A name used above its const line is not
      // found here and silently becomes a variable.
      auto c = constants.find(id.text);
      if (c != constants.end()) {
        NodeP n = make_node(N_NUM, id.loc);
        n->value = c->second;
        return n;
      }
      NodeP n = make_node(N_VAR, id.loc);
      n->name = id.bytes;
      check_name(n->name, hgo::kMaxVariableName, id.loc, "variable name");
      return n;
    }
    fail(t.loc, "expected an expression" + found());
  }

  // The limit applies to the Shift-JIS length, so a name of two-byte characters reaches it after
  // half as many letters. The message converts the name back to UTF-8.
  static void check_name(const std::string& name, size_t max, Loc loc, const char* what) {
    if (name.size() > max)
      fail(loc, std::string(what) + " '" + plat::sjis_to_utf8(name) + "' is longer than " + std::to_string(max) +
                    " bytes");
  }

  // Postfix code of an integer expression (without the 0x0101/0x0102 brackets).
  void emit_value(const Node* n) {
    switch (n->kind) {
      case N_NUM: put_constant(code, int32_t(n->value)); return;
      case N_VAR:
        op(ec::VARIABLE);
        put_string(code, n->name);
        return;
      case N_STR:
        // A string literal as a value is a new string handle.
        op(ec::CALL);
        // A zero byte where a function name would begin, followed by a 16-bit number, marks a
        // built-in call. A script call has its zero-terminated name in this place, so the two
        // forms differ by their first byte.
        code.push_back(0);
        op(uint16_t(core::Bi::string_new));
        put_string(code, n->name);
        return;
      case N_UNARY:
        if (n->op == "-") {
          // The zero must go first, since SUB takes the operands in the order they were pushed: -x
          // is computed as 0 - x. In the same way !x becomes x == 0, and ~x for x = 5 becomes -1 -
          // 5 = -6.
          put_constant(code, 0);
          emit_value(n->kids[0].get());
          op(ec::SUB);
        } else if (n->op == "!") {
          emit_value(n->kids[0].get());
          put_constant(code, 0);
          op(ec::EQ);
        } else {   // ~x = -1 - x
          put_constant(code, -1);
          emit_value(n->kids[0].get());
          op(ec::SUB);
        }
        return;
      case N_BINARY: {
        emit_value(n->kids[0].get());
        emit_value(n->kids[1].get());
        for (const BinaryOp& b : kBinary)
          if (n->op == b.text) op(b.code);
        return;
      }
      case N_ASSIGN: {
        const AssignOp* a = nullptr;
        for (const AssignOp& x : kAssign)
          if (n->op == x.text) a = &x;
        // The target goes out as an ordinary variable entry before the value. x += 2 gives x, 2,
        // ADD_ASSIGN; the long form of x <<= 2 gives x, x, 2, SHL, ASSIGN. Writing the target
        // twice has no side effect because parse_assign guarantees it is a bare variable.
        emit_value(n->kids[0].get());
        if (a->code) {
          emit_value(n->kids[1].get());
          op(a->code);
          return;
        }
        if (a->binary == 0) fail(n->loc, "the engine has no '^' operator");
        emit_value(n->kids[0].get());
        emit_value(n->kids[1].get());
        op(a->binary);
        op(ec::ASSIGN);
        return;
      }
      case N_PREINC:
        // ++x is written as x += 1 and needs a second stack entry for the 1, while x++ has an
        // opcode of its own and needs just one.
        emit_value(n->kids[0].get());
        put_constant(code, 1);
        op(n->op == "++" ? ec::ADD_ASSIGN : ec::SUB_ASSIGN);
        return;
      case N_POSTINC:
        emit_value(n->kids[0].get());
        op(n->op == "++" ? ec::INC : ec::DEC);
        return;
      case N_CALL:
        op(ec::CALL);
        put_string(code, n->name);
        emit_arg_list(n->kids, 0, n->loc);
        return;
      case N_BUILTIN: {
        const core::BuiltinInfo* b = core::builtin_find(n->builtin);
        op(ec::CALL);
        code.push_back(0);
        op(n->builtin);
        emit_operands(b->shape, n->kids, n->name, n->loc);
        return;
      }
    }
  }

  // Value-stack entries the postfix code of n needs at most.
  static int stack_need(const Node* n) {
    // While the right operand is computed the left result still occupies an entry, hence 1 + k(1).
    // So a + (b + (c + d)) needs 4 entries but ((a + b) + c) + d only 2, and regrouping to the
    // left is the way out of the limit. Call arguments are not counted here, as emit_int_arg
    // checks each one by itself. Any change to the code emit_value writes must be mirrored here.
    auto k = [&](size_t i) { return stack_need(n->kids[i].get()); };
    switch (n->kind) {
      case N_NUM: return core::literal_fits(n->value) ? 1 : 2;
      case N_VAR: case N_STR: case N_CALL: case N_BUILTIN: case N_POSTINC: return 1;
      case N_UNARY: return n->op == "!" ? std::max(k(0), 2) : 1 + k(0);
      case N_BINARY: return std::max(k(0), 1 + k(1));
      case N_ASSIGN: return n->op == "<<=" || n->op == ">>=" ? 2 + k(1) : 1 + k(1);
      case N_PREINC: return 2;
    }
    return 1;
  }

  void check_stack(const Node* n) {
    if (stack_need(n) > ec::STACK_SIZE)
      fail(n->loc, "expression is too deeply nested for the engine's 32-entry value stack; split it up");
  }

  void emit_int_arg(const Node* n) {
    // Checked before the first byte is written, and separately for every bracketed argument,
    // nested ones included.
    check_stack(n);
    op(ec::EXPR_BEGIN);
    emit_value(n);
    op(ec::EXPR_END);
  }

  void emit_arg_list(const std::vector<NodeP>& args, size_t from, Loc loc) {
    // The subtraction is unsigned, so `from` must not exceed the size. An empty list still gets
    // its ARGS_END.
    if (args.size() - from > 64) fail(loc, "at most 64 arguments");
    for (size_t i = from; i < args.size(); ++i) {
      op(ec::ARG);
      emit_int_arg(args[i].get());
    }
    op(ec::ARGS_END);
  }

  void emit_string_operand(const Node* n, bool raw, const std::string& what) {
    if (n->kind == N_STR) {
      put_string(code, n->name);
      return;
    }
    // A variable is written as two marker bytes and its name instead of text. Raw operands have no
    // such form, so they accept literals only; other expressions, a string-returning call for
    // example, are refused in both cases.
    if (n->kind == N_VAR && !raw) {
      code.push_back(ec::STRING_REF_0);
      code.push_back(ec::STRING_REF_1);
      put_string(code, n->name);
      return;
    }
    fail(n->loc, what + ": expected a string literal" + std::string(raw ? "" : " or a string variable"));
  }

  int32_t constant_of(const Node* n, const std::string& what) {
    if (n->kind != N_NUM) fail(n->loc, what + ": expected a constant");
    return int32_t(n->value);
  }

  void emit_literal_operand(const Node* n, const std::string& what) {
    // A bare name in a literal position means a label, not the value of a variable. Constants have
    // already turned into numbers by now, so a constant hides a label of the same name. An unknown
    // name is accepted here and reported at the end of the function if no label follows.
    if (n->kind == N_VAR) {   // a label of this function
      int id = named_label(n->name, n->loc);
      labels[size_t(id)].used = true;
      put_label_ref(id, n->loc);
      return;
    }
    int32_t v = constant_of(n, what);
    // The operand is a bare four-byte literal and not an expression, so the multiply-and-add form
    // of put_constant is no way out for large values.
    if (!core::literal_fits(v)) fail(n->loc, what + ": literal " + std::to_string(v) + " is out of range");
    hgo::put_literal(code, v);
  }

  // Operands of an opcode or built-in in shape order (see core/catalogue.h).
  // Lists get their terminator appended.
  void emit_operands(const char* shape, const std::vector<NodeP>& args, const std::string& name, Loc loc) {
    // `a` is a cursor into the arguments that emit_shape moves by reference, also through its
    // recursion for text control codes. Whatever it has not consumed at the end is surplus.
    size_t a = 0;
    emit_shape(shape, args, a, name, loc);
    if (a < args.size()) fail(args[a]->loc, name + ": too many arguments (operands: " + describe(shape) + ")");
  }

  void emit_shape(const char* shape, const std::vector<NodeP>& args, size_t& a, const std::string& name, Loc loc) {
    auto take = [&](const char* kind) -> const Node* {
      if (a >= args.size())
        fail(loc, name + ": missing " + kind + " argument " + std::to_string(a + 1) + " (operands: " +
                      describe(shape) + ")");
      return args[a++].get();
    };
    auto put_int_const = [&](int32_t v) {
      op(ec::EXPR_BEGIN);
      put_constant(code, v);
      op(ec::EXPR_END);
    };
    std::string what = name;
    for (const char* s = shape; *s; ++s) {
      const core::ShapeLetter* l = core::shape_letter(*s);
      if (!l) fail(loc, name + ": unknown operand shape");
      switch (l->kind) {
        case core::ShapeKind::Int: emit_int_arg(take("integer")); break;
        case core::ShapeKind::Expr: {
          const Node* e = take("integer");
          // Same as an integer argument but without EXPR_BEGIN, so the stack check that
          // emit_int_arg would have made must be repeated here.
          check_stack(e);
          emit_value(e);
          op(ec::EXPR_END);
          break;
        }
        case core::ShapeKind::Literal:
        case core::ShapeKind::Offset: emit_literal_operand(take("literal"), what); break;
        case core::ShapeKind::String: emit_string_operand(take("string"), false, what); break;
        case core::ShapeKind::RawString: emit_string_operand(take("string"), true, what); break;
        // Takes all the remaining arguments, so a shape letter after this one would find nothing
        // left.
        case core::ShapeKind::ArgList: emit_arg_list(args, a, loc); a = args.size(); break;
        case core::ShapeKind::TextCtrl: {
          const Node* c = take("control code");
          // The code has to be a constant because its value selects the operands that follow,
          // which must be known while compiling.
          int32_t v = constant_of(c, what);
          if (v < 1 || v > 255) fail(c->loc, what + ": the control code is one byte (1..255)");
          code.push_back(uint8_t(v));
          emit_shape(core::text_ctrl_operands(v), args, a, name, loc);
          break;
        }
        case core::ShapeKind::IntList: {
          size_t count = args.size() - a;
          // The terminator counts against the limit.
          if (l->max_items && count > size_t(l->max_items - 1))
            fail(loc, name + ": at most " + std::to_string(l->max_items - 1) + " values");
          for (; a < args.size(); ++a) emit_int_arg(args[a].get());
          put_int_const(l->end_int);
          break;
        }
        case core::ShapeKind::StringInt: {
          if ((args.size() - a) % 2) fail(loc, name + ": expected pairs of a string and an integer");
          for (; a < args.size(); a += 2) {
            emit_string_operand(args[a].get(), false, what);
            emit_int_arg(args[a + 1].get());
          }
          // The closing pair mirrors the items: a zero byte as an empty string, then the end value
          // as an integer.
          code.push_back(0);
          put_int_const(l->end_int);
          break;
        }
        case core::ShapeKind::IntInt: {
          if ((args.size() - a) % 2) fail(loc, name + ": expected pairs of integers");
          for (; a < args.size(); ++a) emit_int_arg(args[a].get());
          put_int_const(l->end_int);
          put_int_const(0);
          break;
        }
        case core::ShapeKind::StringList:
          // The first string may itself be the end mark. Then the list is complete with no further
          // terminator, and any additional argument is reported as too many by emit_operands.
          // Otherwise a second string is mandatory before the optional rest.
          if (l->first_may_end) {
            const Node* first = take("string");
            emit_string_operand(first, false, what);
            if (first->kind == N_STR && first->name == l->end_string) break;
            emit_string_operand(take("string"), false, what);
          }
          for (; a < args.size(); ++a) emit_string_operand(args[a].get(), false, what);
          put_string(code, l->end_string);
          break;
        case core::ShapeKind::MenuBlock:
          fail(loc, name + " is written as an " + std::string(*s == 'M' ? "ifmenu" : "gramenu") + " { } block");
        case core::ShapeKind::Marker: fail(loc, name + " is an item marker: write it as 'item' inside a menu block");
      }
    }
  }

  static std::string describe(const char* shape) {
    // Block shapes are recognised by their first letter because they have no operand list a caller
    // could write; the user is pointed to the block syntax instead.
    if (shape[0] == '|') return "item marker: write 'item' in a menu block";
    if (shape[0] == 'M') return "written as an ifmenu { } block";
    if (shape[0] == 'G') return "written as a gramenu { } block";
    std::string out;
    for (const char* s = shape; *s; ++s) {
      if (!out.empty()) out += ", ";
      const core::ShapeLetter* l = core::shape_letter(*s);
      out += l ? l->description : "block";
    }
    return out.empty() ? "none" : out;
  }

  // ---- statements
  void expr_statement(const Node* n) {
    // The conditional jumps and SWITCH carry no expression of their own, so this is emitted
    // directly in front of them, and no other opcode may come between the two.
    check_stack(n);
    op(core::Op::EXPR);
    emit_value(n);
    op(ec::EXPR_END);
  }

  void condition(int false_label) {
    expect("(");
    NodeP c = parse_expr();
    expect(")");
    expr_statement(c.get());
    op(core::Op::JUMP_IF_FALSE);
    put_label_ref(false_label, c->loc);
  }

  void jump(int label, Loc loc) {
    op(core::Op::JUMP);
    put_label_ref(label, loc);
  }

  // Returns true when the statement was a return (no code can follow it in sequence).
  bool statement() {
    // The reference stays valid after next(), and later branches depend on that: the label branch
    // reads t.bytes after stepping over two tokens.
    const Token& t = peek();
    Loc loc = t.loc;
    Nest guard(this, loc);
    if (accept("{")) {
      // Only the last statement decides, and an `if` reports false even when both branches return.
      // A label after a final return also reports false, so function_definition still appends a
      // RETURN for the label to stand on.
      bool last_return = false;
      while (!is_punct("}")) {
        if (peek().kind == T_EOF) fail(loc, "block is not closed");
        last_return = statement();
      }
      next();
      return last_return;
    }
    if (accept(";")) return false;
    if (t.kind == T_IDENT) {
      const std::string w = t.text;
      if (w == "if") {
        next();
        // Without an else, l_end is never placed. That is fine because no fixup refers to it, and
        // resolve_fixups looks at fixups only.
        int l_else = new_label(), l_end = new_label();
        condition(l_else);
        statement();
        if (is_word("else")) {
          next();
          // This jump belongs to the end of the first branch and must be written before l_else is
          // placed; the other way round the first branch would run on into the else part.
          jump(l_end, loc);
          place(l_else);
          statement();
          place(l_end);
        } else {
          place(l_else);
        }
        return false;
      }
      if (w == "while") {
        next();
        // The condition is compiled once, at the top, so l_top serves both the closing jump and
        // continue.
        int l_top = new_label(), l_end = new_label();
        place(l_top);
        condition(l_end);
        loops.push_back({l_end, l_top, false});
        statement();
        loops.pop_back();
        jump(l_top, loc);
        place(l_end);
        return false;
      }
      if (w == "do") {
        next();
        // continue needs its own label here: it has to reach the condition after the body, not the
        // start of the body.
        int l_top = new_label(), l_cont = new_label(), l_end = new_label();
        place(l_top);
        loops.push_back({l_end, l_cont, false});
        statement();
        loops.pop_back();
        if (!is_word("while")) fail(peek().loc, "expected 'while' after the body of 'do'");
        next();
        place(l_cont);
        expect("(");
        NodeP c = parse_expr();
        expect(")");
        expect(";");
        expr_statement(c.get());
        op(core::Op::JUMP_IF_TRUE);
        put_label_ref(l_top, c->loc);
        place(l_end);
        return false;
      }
      if (w == "for") {
        next();
        expect("(");
        if (!is_punct(";")) {
          // Commas separate independent expressions, each emitted as its own EXPR; there is no
          // comma operator inside an expression.
          do {
            NodeP e = parse_expr();
            expr_statement(e.get());
          } while (accept(","));
        }
        expect(";");
        int l_top = new_label(), l_cont = new_label(), l_end = new_label();
        place(l_top);
        // An empty condition emits no test, so the loop ends only through break, goto or return.
        if (!is_punct(";")) {
          NodeP c = parse_expr();
          expr_statement(c.get());
          op(core::Op::JUMP_IF_FALSE);
          put_label_ref(l_end, c->loc);
        }
        expect(";");
        // The steps are read before the body but must run after it, so their trees are held back
        // until the body is emitted. for (i = 0; i < 3; i++) is laid out as: i = 0, top: test i <
        // 3 and leave if false, body, continue: i++, jump to top, end.
        std::vector<NodeP> steps;
        if (!is_punct(")")) {
          do {
            steps.push_back(parse_expr());
          } while (accept(","));
        }
        expect(")");
        loops.push_back({l_end, l_cont, false});
        statement();
        loops.pop_back();
        place(l_cont);
        for (const NodeP& s : steps) expr_statement(s.get());
        jump(l_top, loc);
        place(l_end);
        return false;
      }
      if (w == "switch") {
        next();
        switch_statement(loc);
        return false;
      }
      if (w == "break" || w == "continue") {
        next();
        expect(";");
        // Searches from the innermost entry outwards. A switch has no continue label, so continue
        // passes over it to the loop around it, while break stops at it. A menu barrier ends the
        // search, and the statement is then reported as misplaced.
        for (size_t i = loops.size(); i-- > 0;) {
          if (loops[i].barrier) break;
          if (w == "break") {
            jump(loops[i].break_label, loc);
            return false;
          }
          if (loops[i].continue_label >= 0) {
            jump(loops[i].continue_label, loc);
            return false;
          }
        }
        fail(loc, "'" + w + "' outside of a loop" + std::string(w == "break" ? " or switch" : ""));
      }
      if (w == "return") {
        next();
        // The value is left by an EXPR directly before the RETURN opcode, which takes no operand
        // here.
        if (!is_punct(";")) {
          NodeP e = parse_expr();
          expr_statement(e.get());
        }
        expect(";");
        op(core::Op::RETURN);
        return true;
      }
      if (w == "goto") {
        next();
        const Token& l = peek();
        if (l.kind != T_IDENT) fail(l.loc, "expected a label after 'goto'");
        next();
        int id = named_label(l.bytes, l.loc);
        labels[size_t(id)].used = true;
        expect(";");
        jump(id, l.loc);
        return false;
      }
      if (w == "on_left_click" || w == "on_right_click") {
        next();
        bool left = w == "on_left_click";
        int l_end = new_label();
        // The opcode is written twice: in front of the body with the position just past the whole
        // construct, and behind the body with the literal -1. The label is placed after the second
        // one, so the position skips both body and closing opcode.
        op(left ? core::Op::ON_LEFT_CLICK : core::Op::ON_RIGHT_CLICK);
        put_label_ref(l_end, loc);
        if (!is_punct("{")) fail(peek().loc, "expected '{' after '" + w + "'");
        statement();
        op(left ? core::Op::ON_LEFT_CLICK : core::Op::ON_RIGHT_CLICK);
        hgo::put_literal(code, -1);
        place(l_end);
        return false;
      }
      if (w == "ifmenu" || w == "gramenu") {
        next();
        menu_statement(w == "gramenu", loc);
        return false;
      }
      if (w == "case" || w == "default") fail(loc, "'" + w + "' outside of a switch");
      if (w == "else") fail(loc, "'else' without 'if'");
      if (w == "function" || w == "const") fail(loc, "'" + w + "' inside a function");
      // Tested before the opcode lookup, so a label may carry the name of an opcode. Keywords were
      // handled further up and cannot be labels.
      if (is_punct(":", 1)) {   // label
        next();
        next();
        int id = named_label(t.bytes, loc);
        if (labels[size_t(id)].pos >= 0) fail(loc, "label '" + w + "' is defined twice");
        labels[size_t(id)].loc = loc;
        place(id);
        return false;
      }
      // A statement that starts with an opcode name is read as that opcode, so a variable of the
      // same name cannot begin a statement. The parentheses may be left out when there are no
      // operands.
      if (const core::OpcodeInfo* d = lookup_opcode(w)) {
        Token name = next();
        std::vector<NodeP> args;
        if (is_punct("(")) {
          Node holder;
          parse_call_args(&holder);
          args = std::move(holder.kids);
        }
        expect(";");
        op(d->number);
        emit_operands(d->shape, args, name.text, name.loc);
        // RETURN written as an opcode counts as a return as well, so no second one is added at the
        // end of the function.
        return d->number == uint16_t(core::Op::RETURN);
      }
    }
    // The ';' is checked one token ahead, so a string that merely begins a longer expression is
    // left to the expression parser.
    if (t.kind == T_STRING && is_punct(";", 1)) {   // a line of scenario text
      Token text = next();
      next();
      op(core::Op::TEXT_LINE);
      put_string(code, text.bytes);
      return false;
    }
    NodeP e = parse_expr();
    expect(";");
    // Only a call that makes up the whole statement uses the CALL opcode. In x = f() the call
    // stays inside the expression and is emitted by emit_value.
    if (e->kind == N_CALL) {   // a script function called as a statement: CALL
      op(core::Op::CALL);
      put_string(code, e->name);
      emit_arg_list(e->kids, 0, e->loc);
      return false;
    }
    expr_statement(e.get());
    return false;
  }

  void switch_statement(Loc loc) {
    expect("(");
    NodeP e = parse_expr();
    expect(")");
    expr_statement(e.get());
    op(core::Op::SWITCH);
    // The entries form a chain inside the code: SWITCH holds the position of the first entry, and
    // each CASE or DEFAULT holds the position of the next. For cases 1 and 2 this runs from SWITCH
    // to CASE 1, to CASE 2, to SWITCH_END, with the statements in between.
    int l_table = new_label(), l_end = new_label();
    put_label_ref(l_table, loc);
    place(l_table);
    if (!accept("{")) fail(peek().loc, "expected '{' after switch (...)");
    loops.push_back({l_end, -1, false});
    size_t pending_next = SIZE_MAX;   // literal to patch with the next entry's position
    // Points the previous entry at the current end of the code, so it must run immediately before
    // the next entry's opcode is written. For the first entry there is nothing to patch.
    auto link = [&]() {
      if (pending_next != SIZE_MAX) {
        std::vector<uint8_t> lit;
        hgo::put_literal(lit, int32_t(code.size()));
        std::memcpy(&code[pending_next], lit.data(), 4);
      }
    };
    std::set<int32_t> seen;
    bool has_default = false, any_entry = false;
    while (!accept("}")) {
      const Token& t = peek();
      if (t.kind == T_EOF) fail(loc, "switch is not closed");
      if (is_word("case")) {
        next();
        NodeP v = parse_expr();
        expect(":");
        int32_t value = constant_of(v.get(), "case");
        if (!core::literal_fits(value)) fail(v->loc, "case value " + std::to_string(value) + " is out of range");
        // Values are compared after folding, so "case 2" and "case 1 + 1" collide.
        if (!seen.insert(value).second) fail(v->loc, "case " + std::to_string(value) + " appears twice");
        link();
        op(core::Op::CASE);
        hgo::put_literal(code, value);
        pending_next = code.size();
        hgo::put_literal(code, 0);
        any_entry = true;
        continue;
      }
      if (is_word("default")) {
        Token d = next();
        expect(":");
        if (has_default) fail(d.loc, "a second 'default'");
        has_default = true;
        link();
        op(core::Op::DEFAULT);
        pending_next = code.size();
        hgo::put_literal(code, 0);
        any_entry = true;
        continue;
      }
      // SWITCH points directly behind itself, where the first entry has to stand; code in between
      // would break the chain.
      if (!any_entry) fail(t.loc, "statement before the first case");
      statement();
    }
    // The last entry is linked to SWITCH_END, which closes the chain. With no entries nothing is
    // patched, and the table label already points at SWITCH_END. The break label is placed behind
    // it.
    link();
    op(core::Op::SWITCH_END);
    loops.pop_back();
    place(l_end);
  }

  void menu_statement(bool graphic, Loc loc) {
    // Both kinds share one layout: the head opcode with the position of the first item, the set-up
    // code, then for each item its string, four integers if graphic, a condition, the position of
    // the next item and the body, and at last the end opcode.
    const uint16_t head = graphic ? uint16_t(core::Op::GRAMENU) : uint16_t(core::Op::IFMENU);
    const uint16_t item_op = graphic ? uint16_t(core::Op::GRAMENU_ITEM) : uint16_t(core::Op::IFMENU_ITEM);
    const uint16_t end_op = graphic ? uint16_t(core::Op::GRAMENU_END) : uint16_t(core::Op::IFMENU_END);
    if (!accept("{")) fail(peek().loc, std::string("expected '{' after '") + (graphic ? "gramenu" : "ifmenu") + "'");
    op(head);
    size_t first_at = code.size();
    hgo::put_literal(code, 0);
    // The labels of -1 are never used, because the barrier is tested before either label is read.
    // A loop written inside an item body pushes its own entry and can be left normally.
    loops.push_back({-1, -1, true});
    // Set-up code: everything before the first item.
    while (!is_word("item") && !is_punct("}")) {
      if (peek().kind == T_EOF) fail(loc, "menu is not closed");
      statement();
    }
    auto patch = [&](size_t at) {
      std::vector<uint8_t> lit;
      hgo::put_literal(lit, int32_t(code.size()));
      std::memcpy(&code[at], lit.data(), 4);
    };
    // Only now is the length of the set-up code known. In a menu without items this position is
    // that of the end opcode.
    patch(first_at);
    size_t pending = SIZE_MAX;
    int items = 0;
    while (!accept("}")) {
      if (!is_word("item")) {
        if (peek().kind == T_EOF) fail(loc, "menu is not closed");
        fail(peek().loc, "only items can follow the first item of a menu");
      }
      Token it = next();
      if (++items > 64) fail(it.loc, "a menu has at most 64 items");
      // The previous item's gap receives the position of this item's opcode, so it must be patched
      // before that opcode is appended.
      if (pending != SIZE_MAX) patch(pending);
      op(item_op);
      // parse_primary takes just one literal or name, which leaves the '(' , 'if' or '{' behind a
      // literal for the checks below.
      NodeP text = parse_primary();
      emit_string_operand(text.get(), graphic, graphic ? "item tag" : "item text");
      if (graphic) {
        expect("(");
        for (int k = 0; k < 4; ++k) {
          if (k) expect(",");
          NodeP v = parse_expr();
          emit_int_arg(v.get());
        }
        expect(")");
      }
      if (is_word("if")) {
        next();
        expect("(");
        NodeP c = parse_expr();
        expect(")");
        emit_int_arg(c.get());
      } else {
        // An item without a condition gets the constant 1 in the same bracketed form, so the
        // operands keep one fixed layout.
        op(ec::EXPR_BEGIN);
        put_constant(code, 1);
        op(ec::EXPR_END);
      }
      pending = code.size();
      hgo::put_literal(code, 0);
      if (!is_punct("{")) fail(peek().loc, "expected '{' for the item's body");
      statement();
    }
    // The last item points at the end opcode, which closes the chain as in a switch.
    if (pending != SIZE_MAX) patch(pending);
    op(end_op);
    loops.pop_back();
  }

  void function_definition() {
    Token kw = next();   // "function"
    const Token& nt = peek();
    if (nt.kind != T_IDENT) fail(nt.loc, "expected a function name after 'function'");
    Token name = next();
    check_name(name.bytes, hgo::kMaxFunctionName, name.loc, "function name");
    if (!function_names.insert(name.bytes).second) fail(name.loc, "function '" + name.text + "' is defined twice");
    // The entry is taken before the PARAM opcodes are written, so calling the function runs them
    // first. Files may call functions that are defined later, since calls are made by name and not
    // by this position.
    image.functions.push_back(hgo::Function{name.bytes, int32_t(code.size())});
    // Cleared at each function, so two functions may use the same label name and a goto cannot
    // leave its function.
    named_labels.clear();
    expect("(");
    int index = 0;
    if (!accept(")")) {
      do {
        const Token& pt = peek();
        if (pt.kind != T_IDENT || is_keyword(pt.text)) fail(pt.loc, "expected a parameter name");
        Token param = next();
        check_name(param.bytes, hgo::kMaxVariableName, param.loc, "variable name");
        if (index >= 64) fail(param.loc, "at most 64 parameters");
        op(core::Op::PARAM);
        hgo::put_literal(code, index++);
        put_string(code, param.bytes);
      } while (accept(","));
      expect(")");
    }
    if (!is_punct("{")) fail(peek().loc, "expected '{' for the body of '" + name.text + "'");
    bool returned = statement();
    // Added unless the body visibly ends in a return, so execution cannot run on into the next
    // function's code.
    if (!returned) op(core::Op::RETURN);
    // Done before resolve_fixups so that the error points at the place where the label was first
    // mentioned.
    for (const auto& [lname, id] : named_labels)
      if (labels[size_t(id)].pos < 0) fail(labels[size_t(id)].loc, "label '" + plat::sjis_to_utf8(lname) + "' is not defined in this function");
    resolve_fixups();
    (void)kw;
  }

  void constant_definition() {
    next();   // "const"
    const Token& nt = peek();
    if (nt.kind != T_IDENT || is_keyword(nt.text)) fail(nt.loc, "expected a constant name");
    Token name = next();
    expect("=");
    // Earlier constants are replaced while parsing, so const A = 2; const B = A * 3; stores 6 for
    // B. Anything that did not fold to a number, strings included, is refused below.
    NodeP v = parse_expr();
    expect(";");
    if (v->kind != N_NUM) fail(v->loc, "the value of a constant must be computable when compiling");
    if (!constants.emplace(name.text, v->value).second) fail(name.loc, "constant '" + name.text + "' is defined twice");
  }

  void program() {
    while (peek().kind != T_EOF) {
      if (is_word("function")) function_definition();
      else if (is_word("const")) constant_definition();
      else fail(peek().loc, "expected 'function' or 'const'" + found());
    }
  }
};

std::string format_error(const std::string& file, const CompileError& e) {
  return file + ":" + std::to_string(e.loc.line) + ":" + std::to_string(e.loc.col) + ": " + e.message;
}

}  // namespace

// Returns false and fills *error at the first error, leaving *image and *info untouched, because
// both are written only after the whole program has compiled. `info` may be null; the other two
// pointers may not.
bool compile_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* image,
                    std::string* error, CompileInfo* info) {
  try {
    Compiler c;
    c.toks = tokenize(source, false);
    c.program();
    *image = hgo::write_image(c.image);
    if (info) {
      info->functions.clear();
      for (const hgo::Function& f : c.image.functions) info->functions.push_back(f.name);
      info->calls = c.calls;
    }
    return true;
  } catch (const CompileError& e) {
    *error = format_error(file_name, e);
    return false;
  }
}

}  // namespace morlinc

// ---------------------------------------------------------------- assembler

namespace morlinc {

namespace {

// Translates one written instruction into its bytes and adds nothing: unlike the Compiler, it
// appends no list terminators and no final RETURN. Labels hold for the whole file, not per
// function, and positions are filled in after the last line.
struct Assembler {
  std::vector<Token> toks;
  size_t p = 0;
  hgo::Image image;
  std::vector<uint8_t>& code = image.code;
  std::map<std::string, int32_t> labels;
  struct Ref {
    size_t at;
    std::string name;
    Loc loc;
  };
  std::vector<Ref> refs;
  std::vector<std::pair<size_t, Ref>> entry_refs;   // function index, label
  // After .image the output consists of the .byte values alone, gathered in `raw` and returned
  // without passing through hgo::write_image.
  bool raw_image = false;
  std::vector<uint8_t> raw;

  const Token& peek(size_t k = 0) const { return toks[std::min(p + k, toks.size() - 1)]; }
  const Token& next() {
    const Token& t = toks[p];
    if (p + 1 < toks.size()) ++p;
    return t;
  }
  bool is_punct(const char* s) const { return peek().kind == T_PUNCT && peek().text == s; }
  void expect(const char* s) {
    if (!is_punct(s)) fail(peek().loc, std::string("expected '") + s + "'");
    next();
  }
  void op(uint16_t v) { hgo::put_u16be(code, v); }

  int64_t number(const char* what) {
    const Token& t = peek();
    // A raw literal is refused because its value lives in `bytes` and its number field is just 0.
    if (t.kind != T_NUMBER || t.raw_literal) fail(t.loc, std::string("expected ") + what);
    next();
    return t.number;
  }

  void literal_value(const Token& t) {
    // The four bytes are copied unchanged, which allows literals that put_literal would not
    // produce from a number.
    if (t.raw_literal) {
      code.insert(code.end(), t.bytes.begin(), t.bytes.end());
      return;
    }
    if (!core::literal_fits(t.number)) fail(t.loc, "literal " + t.text + " is out of range (use #hhhhhhhh)");
    hgo::put_literal(code, int32_t(t.number));
  }

  void literal_operand() {
    const Token& t = peek();
    if (t.kind == T_NUMBER) {
      next();
      literal_value(t);
      return;
    }
    if (t.kind == T_IDENT) {
      next();
      // The gap is recorded before its placeholder is written, so `at` is the offset of its first
      // byte. The name may be a label defined further down.
      refs.push_back(Ref{code.size(), t.bytes, t.loc});
      hgo::put_literal(code, 0);
      return;
    }
    fail(t.loc, "expected a literal or a label");
  }

  void string_operand(bool raw) {
    const Token& t = peek();
    if (t.kind == T_STRING) {
      next();
      put_string(code, t.bytes);
      return;
    }
    if (!raw && is_punct("&")) {
      next();
      const Token& n = peek();
      // A quoted name is allowed too, for variables whose names are not valid identifiers.
      if (n.kind != T_STRING && n.kind != T_IDENT) fail(n.loc, "expected a variable name after '&'");
      next();
      code.push_back(ec::STRING_REF_0);
      code.push_back(ec::STRING_REF_1);
      put_string(code, n.bytes);
      return;
    }
    fail(t.loc, raw ? "expected a string" : "expected a string or &variable");
  }

  void int_arg() {
    if (!is_punct("[")) fail(peek().loc, "expected '[' (an integer argument)");
    next();
    op(ec::EXPR_BEGIN);
    expression_body();
  }

  // Postfix codes up to and including the closing ']' (written as 0x0102).
  void expression_body() {
    // Tokens are translated in the order written, since the text is already postfix: [x 1 +]
    // becomes EXPR_BEGIN, VARIABLE x, LITERAL 1, ADD, EXPR_END. A nested '[' recurses and consumes
    // its own ']'. A line end matches none of the cases, so an expression must close on its own
    // line.
    for (;;) {
      const Token& t = peek();
      if (t.kind == T_PUNCT && t.text == "]") {
        next();
        op(ec::EXPR_END);
        return;
      }
      if (t.kind == T_NUMBER) {
        next();
        op(ec::LITERAL);
        literal_value(t);
        continue;
      }
      if (t.kind == T_PUNCT && t.text == "[") {
        next();
        op(ec::EXPR_BEGIN);
        expression_body();
        continue;
      }
      if (t.kind == T_IDENT) {
        Token w = next();
        // The words var, op, builtin and call are reserved here. A variable with such a name has
        // to be written as var "call"; any other bare word is taken as a variable.
        if (w.text == "var") {
          const Token& n = peek();
          if (n.kind != T_STRING) fail(n.loc, "expected a quoted name after 'var'");
          next();
          op(ec::VARIABLE);
          put_string(code, n.bytes);
        } else if (w.text == "op") {
          op(uint16_t(number("an expression code")));
        } else if (w.text == "builtin") {
          const Token& n = peek();
          const core::BuiltinInfo* b = nullptr;
          uint16_t number_value;
          // A number with no catalogue entry is still written, but without operands, as their
          // shape is unknown. An unknown name is an error, because there is no number to write.
          if (n.kind == T_NUMBER && !n.raw_literal) {
            number_value = uint16_t(n.number);
            b = core::builtin_find(number_value);
          } else if (n.kind == T_IDENT) {
            b = lookup_builtin(n.text);
            if (!b) fail(n.loc, "unknown built-in '" + n.text + "'");
            number_value = b->number;
          } else {
            fail(n.loc, "expected a built-in name or number");
          }
          next();
          op(ec::CALL);
          code.push_back(0);
          op(number_value);
          if (b) operands(b->shape);
        } else if (w.text == "call") {
          const Token& n = peek();
          if (n.kind != T_STRING) fail(n.loc, "expected a quoted function name after 'call'");
          next();
          op(ec::CALL);
          put_string(code, n.bytes);
          arg_list();
        } else {
          op(ec::VARIABLE);
          put_string(code, w.bytes);
        }
        continue;
      }
      if (t.kind == T_PUNCT) {
        static const struct {
          const char* text;
          uint16_t code;
        } kCodes[] = {{"*", ec::MUL},  {"/", ec::DIV},  {"%", ec::MOD},   {"+", ec::ADD},   {"-", ec::SUB},
                      {">>", ec::SHR}, {"<<", ec::SHL}, {"<", ec::LT},    {"<=", ec::LE},   {"==", ec::EQ},
                      {"!=", ec::NE},  {">=", ec::GE},  {">", ec::GT},    {"&&", ec::LAND}, {"||", ec::LOR},
                      {"&", ec::BAND}, {"|", ec::BOR},  {"=", ec::ASSIGN}, {"+=", ec::ADD_ASSIGN},
                      {"-=", ec::SUB_ASSIGN}, {"/=", ec::DIV_ASSIGN}, {"*=", ec::MUL_ASSIGN},
                      {"%=", ec::MOD_ASSIGN}, {"&=", ec::AND_ASSIGN}, {"|=", ec::OR_ASSIGN},
                      {"++", ec::INC}, {"--", ec::DEC}};
        bool found = false;
        for (const auto& c : kCodes)
          if (t.text == c.text) {
            op(c.code);
            found = true;
          }
        if (!found) fail(t.loc, "'" + t.text + "' is not an expression code");
        next();
        continue;
      }
      fail(t.loc, "expression is not closed with ']'");
    }
  }

  void arg_list() {
    expect("(");
    // Arguments stand next to each other without commas, as in ([a] [b 1 +]). A missing ')' is
    // caught by int_arg, which does not accept a line end.
    while (!is_punct(")")) {
      op(ec::ARG);
      int_arg();
    }
    next();
    op(ec::ARGS_END);
  }

  void operands(const char* shape) {
    // Follows the shape letter by letter like Compiler::emit_shape, but reads tokens instead of
    // finished trees. Menus are flat here: their opcodes take a plain position or label where the
    // compiler demands a block.
    for (const char* s = shape; *s; ++s) {
      const core::ShapeLetter* l = core::shape_letter(*s);
      if (!l) fail(peek().loc, "unknown operand shape");
      switch (l->kind) {
        case core::ShapeKind::Marker: break;
        case core::ShapeKind::Int: int_arg(); break;
        case core::ShapeKind::Expr:
          if (!is_punct("[")) fail(peek().loc, "expected '[' (the expression)");
          next();
          expression_body();
          break;
        case core::ShapeKind::Literal:
        case core::ShapeKind::Offset:
        case core::ShapeKind::MenuBlock: literal_operand(); break;
        case core::ShapeKind::String: string_operand(false); break;
        case core::ShapeKind::RawString: string_operand(true); break;
        case core::ShapeKind::ArgList: arg_list(); break;
        case core::ShapeKind::TextCtrl: {
          int64_t v = number("a control code byte");
          if (v < 0 || v > 255) fail(peek().loc, "a control code is one byte");
          code.push_back(uint8_t(v));
          operands(core::text_ctrl_operands(int(v)));
          break;
        }
        // No end value is appended: the terminator has to be written inside the braces, so a list
        // is reproduced exactly as it stands.
        case core::ShapeKind::IntList:
        case core::ShapeKind::IntInt:
          expect("{");
          while (!is_punct("}")) int_arg();
          next();
          break;
        case core::ShapeKind::StringInt:
          expect("{");
          while (!is_punct("}")) {
            string_operand(false);
            int_arg();
          }
          next();
          break;
        case core::ShapeKind::StringList:
          expect("{");
          while (!is_punct("}")) string_operand(false);
          next();
          break;
      }
    }
  }

  void end_of_line() {
    const Token& t = peek();
    // Holds each instruction to one line, so forgotten or surplus operands are reported where they
    // occur instead of being read as the next instruction.
    if (t.kind != T_NEWLINE && t.kind != T_EOF) fail(t.loc, "unexpected '" + (t.kind == T_STRING ? std::string("string") : t.text) + "' at the end of the instruction");
    if (t.kind == T_NEWLINE) next();
  }

  void bytes_directive(std::vector<uint8_t>& out) {
    while (peek().kind == T_NUMBER) {
      const Token& t = next();
      if (t.raw_literal || t.number < 0 || t.number > 255) fail(t.loc, ".byte values are 0..255");
      out.push_back(uint8_t(t.number));
    }
  }

  void program() {
    while (peek().kind != T_EOF) {
      const Token& t = peek();
      if (t.kind == T_NEWLINE) {
        next();
        continue;
      }
      if (t.kind != T_IDENT) fail(t.loc, "expected an instruction, a label or a directive");
      Token w = next();
      if (is_punct(":")) {
        next();
        if (raw_image) fail(w.loc, "labels cannot follow .image");
        if (!labels.emplace(w.bytes, int32_t(code.size())).second) fail(w.loc, "label '" + w.text + "' is defined twice");
        // Skips the line-end check, so an instruction may follow its label on the same line.
        continue;
      }
      if (w.text == ".image") {
        // Refused once code or functions exist, since these would be missing from the raw output.
        if (!image.functions.empty() || !code.empty()) fail(w.loc, ".image must come first");
        raw_image = true;
      } else if (w.text == ".byte") {
        bytes_directive(raw_image ? raw : code);
      } else if (raw_image) {
        fail(w.loc, "only .byte can follow .image");
      } else if (w.text == ".word") {
        int64_t v = number("a 16-bit value");
        if (v < 0 || v > 0xFFFF) fail(w.loc, ".word values are 0..0xFFFF");
        op(uint16_t(v));
      } else if (w.text == ".function") {
        const Token& n = peek();
        if (n.kind != T_STRING) fail(n.loc, "expected the quoted function name");
        next();
        // Here the entire field may be filled, and the name may contain zero bytes through "\x00",
        // so a stored field can be written back byte for byte.
        if (n.bytes.size() > hgo::kFunctionNameField) fail(n.loc, "a function name field is 32 bytes");
        hgo::Function f{n.bytes, 0};
        const Token& e = peek();
        // A numeric entry is stored as given, without a check that it lies inside the code.
        if (e.kind == T_NUMBER && !e.raw_literal) {
          f.entry = int32_t(e.number);
        } else if (e.kind == T_IDENT) {
          // The function is appended a few lines below, so the current size is the index it is
          // about to get.
          entry_refs.push_back({image.functions.size(), Ref{0, e.bytes, e.loc}});
        } else {
          fail(e.loc, "expected the entry label or offset");
        }
        next();
        image.functions.push_back(f);
      } else if (const core::OpcodeInfo* d = lookup_opcode(w.text)) {
        op(d->number);
        operands(d->shape);
      } else {
        fail(w.loc, "unknown instruction '" + w.text + "'");
      }
      end_of_line();
    }
    // Has to wait until every line is read, because a label may be defined after its use. Entry
    // labels are settled below in the same way, but go into the function table instead of the
    // code.
    for (const Ref& r : refs) {
      auto it = labels.find(r.name);
      if (it == labels.end()) fail(r.loc, "label '" + plat::sjis_to_utf8(r.name) + "' is not defined");
      std::vector<uint8_t> lit;
      hgo::put_literal(lit, it->second);
      std::memcpy(&code[r.at], lit.data(), 4);
    }
    for (const auto& [index, r] : entry_refs) {
      auto it = labels.find(r.name);
      if (it == labels.end()) fail(r.loc, "label '" + plat::sjis_to_utf8(r.name) + "' is not defined");
      image.functions[index].entry = it->second;
    }
  }
};

}  // namespace

namespace {

// The functions the engine calls by name.
const char* const kEngineCallbacks[] = {
    "$main", "$cb_init", "$cb_black_out", "$cb_white_out", "$cb_cg_mode_prepare", "$cb_cg_mode",
    "$cb_console_break", "$cb_console_cls", "$cb_console_make", "$cb_console_off", "$cb_console_on",
    "$cb_f5mode_enter", "$cb_f5mode_leave", "$cb_f8mode_enter", "$cb_f8mode_leave", "$cb_f9mode_enter",
    "$cb_f9mode_leave", "$cb_face_disp", "$cb_face_erase", "$cb_message", "$cb_moji_out", "$cb_name_disp",
    "$cb_pause", "$cb_pic_back", "$cb_pic_top", "$cb_pic_wipe", "$cb_prepare_restore", "$cb_rclick", "$cb_trans",
    "$gm_break_gramenu", "$gm_make_gramenu_end", "$gm_make_gramenu_start", "$gm_write_tag_off", "$gm_write_tag_on",
    "$gm_write_tag_selecting", "$hook_restore", "$im_break_ifmenu", "$im_make_ifmenu_end", "$im_make_ifmenu_start",
    "$im_set_tagarea", "$im_write_tag_off", "$im_write_tag_on", "$mc_on_canceled", "$mc_on_everytime",
    "$mc_on_lclickstart", "$mc_on_ldoubleclicked", "$mc_on_ldragged", "$mc_on_ldragging", "$mc_on_ldragstart",
    "$mc_on_lsingleclicked", "$mc_on_rclickstart", "$mc_on_rdoubleclicked", "$mc_on_rdragged", "$mc_on_rdragging",
    "$mc_on_rdragstart", "$mc_on_real_lclicked", "$mc_on_rsingleclicked",
};

// Edit distance, case-insensitive, cut off above limit.
size_t distance(const std::string& a, const std::string& b, size_t limit) {
  auto low = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // The difference in length is the least number of edits needed, so a hopeless pair is dropped
  // without filling the table. This is the only cut-off: other results may exceed the limit too,
  // and the caller has to compare.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  // A single row stands in for the full table: after step i, row[j] is the distance between the
  // first i bytes of `a` and the first j of `b`.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the upper-left neighbour, which would otherwise be lost when row[j - 1] is
    // overwritten.
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (low(a[i - 1]) == low(b[j - 1]) ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The nearest known name: an opcode, a built-in or a function of the files.
std::string suggestion(const std::string& name, const std::set<std::string>& functions) {
  std::string best, what;
  // Names of up to four bytes may differ by one edit, longer ones by two; otherwise short names
  // would match almost anything. Lengths are UTF-8 bytes, so one changed Japanese character can
  // cost several edits.
  size_t best_d = name.size() <= 4 ? 1 : 2;
  auto consider = [&](const std::string& n, const char* kind) {
    size_t d = distance(name, n, best_d);
    // The first candidate may lie exactly on the limit, later ones must be strictly closer. On a
    // tie the earlier group wins: opcodes, built-ins, functions, then callbacks.
    if (d < best_d || (d == best_d && best.empty())) {
      best_d = d;
      best = n;
      what = kind;
    }
  };
  int count = 0;
  const core::OpcodeInfo* ops = core::opcode_table(&count);
  for (int i = 0; i < count; ++i) consider(ops[i].name, "the opcode ");
  const core::BuiltinInfo* b = core::builtin_table(&count);
  for (int i = 0; i < count; ++i) consider(b[i].name, "the built-in ");
  for (const std::string& f : functions) consider(plat::sjis_to_utf8(f), "the function ");
  for (const char* c : kEngineCallbacks) consider(c, "the callback ");
  return best.empty() ? std::string() : " (did you mean " + what + best + "?)";
}

}  // namespace

bool is_engine_callback(const std::string& name) {
  // Expects the Shift-JIS name; the comparison is exact and respects case, unlike the one behind
  // the suggestions.
  for (const char* c : kEngineCallbacks)
    if (name == c) return true;
  return false;
}

std::vector<std::string> undefined_call_warnings(const std::vector<CompiledFile>& files) {
  std::set<std::string> defined;
  // All definitions are collected before any call is judged, so the order of the files does not
  // matter and a function may be defined in a later one.
  for (const CompiledFile& f : files) defined.insert(f.info.functions.begin(), f.info.functions.end());
  std::vector<std::string> out;
  std::set<std::string> reported;   // each name once per file
  for (const CompiledFile& f : files) {
    reported.clear();
    for (const CompileInfo::Call& c : f.info.calls) {
      // The insert stands last so that it runs only for names that are really unresolved; a
      // repeated name fails it and is skipped.
      if (defined.count(c.name) || is_engine_callback(c.name) || !reported.insert(c.name).second) continue;
      const std::string name = plat::sjis_to_utf8(c.name);
      out.push_back(f.file_name + ":" + std::to_string(c.line) + ":" + std::to_string(c.col) + ": warning: " + name +
                    "() is called, but " + (files.size() > 1 ? "none of the files compiled together defines"
                                                               : "this file does not define") +
                    " a function of that name" + suggestion(name, defined));
    }
  }
  return out;
}

std::string describe_operands(const char* shape) { return Compiler::describe(shape); }

std::string catalogue_text() {
  std::string out = "Opcodes (statements):\n";
  int count = 0;
  const core::OpcodeInfo* ops = core::opcode_table(&count);
  char buf[160];
  for (int i = 0; i < count; ++i) {
    std::string name = ops[i].name;
    // If looking up the name leads to a different entry, the name would not select this one in a
    // source. The numbered form is shown instead, which lookup_opcode resolves by number.
    if (core::opcode_find_name(name.c_str()) != &ops[i]) {
      std::snprintf(buf, sizeof buf, "OP_%04X", ops[i].number);
      name = buf;
    }
    std::snprintf(buf, sizeof buf, "  0x%04X  %-28s %s\n", ops[i].number, name.c_str(), Compiler::describe(ops[i].shape).c_str());
    out += buf;
  }
  out += "Built-ins (values):\n";
  const core::BuiltinInfo* b = core::builtin_table(&count);
  for (int i = 0; i < count; ++i) {
    std::string name = b[i].name;
    // Same test as for opcodes, with the BUILTIN_ form that lookup_builtin accepts.
    if (core::builtin_find_name(b[i].name) != &b[i]) {
      std::snprintf(buf, sizeof buf, "BUILTIN_%04X", b[i].number);
      name = buf;
    }
    std::snprintf(buf, sizeof buf, "  0x%04X  %-28s %-30s %s\n", b[i].number, name.c_str(),
                  Compiler::describe(b[i].shape).c_str(), core::owner_name(b[i].owner));
    out += buf;
  }
  return out;
}

bool assemble_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* out,
                     std::string* error) {
  // As in compile_source, *out is assigned only when the whole text was accepted, and *error is
  // set only on failure.
  try {
    Assembler a;
    a.toks = tokenize(source, true);
    a.program();
    *out = a.raw_image ? a.raw : hgo::write_image(a.image);
    return true;
  } catch (const CompileError& e) {
    *error = format_error(file_name, e);
    return false;
  }
}

}  // namespace morlinc
