// Script image disassembler (see disasm.h).
//
// Instructions are decoded by the operand shapes of the opcode catalogue.
// Whatever does not decode (unknown expression codes, truncated operands,
// a malformed argument list) is printed as raw bytes, so the assembly form
// always reproduces the image byte for byte.
#include "morlin-disasm/disasm.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "common/hgo_format.h"
#include "core/catalogue.h"
#include "core/expr_codes.h"

namespace disasm {

namespace {

namespace ec = core::expr_code;

// Turns a script image into assembly text or a readable listing. disassemble reads the function
// table, decode_code sweeps the code block with a Decoder that follows each opcode's operand
// shape, and structure_menus adds indentation and notes to intact menu blocks. Operands carry both
// text forms from decoding on, so the choice between assembly and listing is made only while
// printing. Labels are collected between decoding and printing, because a reference may point
// forwards and may name only the start of a decoded instruction.
constexpr int kMaxNesting = 48;   // nested expressions and built-in arguments

// A cursor over bytes it does not own. A read that lacks data returns false and leaves pos where
// it was. Earlier reads of the same instruction have already moved it, so rewinding after a
// failure is left to decode_code.
struct Reader {
  const uint8_t* d;
  size_t size;
  size_t pos;

  bool u8(uint8_t* v) {
    if (pos >= size) return false;
    *v = d[pos++];
    return true;
  }
  // Sixteen-bit codes are stored high byte first: 12 34 reads as 0x1234.
  bool u16(uint16_t* v) {
    if (size - pos < 2 || pos > size) return false;
    *v = uint16_t(d[pos] << 8 | d[pos + 1]);
    pos += 2;
    return true;
  }
  bool peek16(uint16_t* v) const {
    if (pos > size || size - pos < 2) return false;
    *v = uint16_t(d[pos] << 8 | d[pos + 1]);
    return true;
  }
  // Requires the terminating zero inside the data; text that runs to the end without one fails. On
  // success pos is past the zero, which is not part of the result.
  bool str(std::string* s) {
    size_t end = pos;
    while (end < size && d[end] != 0) ++end;
    if (end >= size) return false;
    s->assign(reinterpret_cast<const char*>(d + pos), end - pos);
    pos = end + 1;
    return true;
  }
  // Hands out a pointer into the data instead of a number, so that literal_text can still show the
  // four original bytes when they do not decode exactly.
  bool literal(const uint8_t** bytes) {
    if (pos > size || size - pos < 4) return false;
    *bytes = d + pos;
    pos += 4;
    return true;
  }
};

// Four digits is a minimum: 0x12345 prints in full.
std::string hex4(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

// Decimal is used only when the decoding is exact. Other bytes are kept as they are, for example
// #01020304, so nothing is lost in the assembly form.
std::string literal_text(const uint8_t* b) {
  int32_t v;
  if (core::literal_decode_exact(b, &v)) return std::to_string(v);
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
  return buf;
}

// Bytes from 0x80 up are accepted so that names with UTF-8 characters can stand without quotes.
bool ident_start(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c == '@' || c >= 0x80; }

// Words the assembler reads specially inside expressions.
bool reserved(const std::string& s) { return s == "var" || s == "call" || s == "builtin" || s == "op"; }

// A name as an assembly identifier when it reads back as the same bytes,
// else as a quoted string (prefix says which form the assembler expects).
std::string name_text(const std::string& sjis, bool* quoted) {
  std::string q = hgo::quote_sjis(sjis);
  // The emptiness test must come before q[0] is read. A backslash means quote_sjis had to escape
  // something, which an unquoted name cannot express. A variable called "call" is quoted as well,
  // because the bare word has its own meaning.
  bool plain = !sjis.empty() && q.find('\\') == std::string::npos && ident_start(static_cast<unsigned char>(q[0])) &&
               !reserved(q);
  for (unsigned char c : q)
    if (!(ident_start(c) || std::isdigit(c))) plain = false;
  *quoted = !plain;
  return plain ? q : "\"" + q + "\"";
}

// value is meaningful only when target is set. For a literal that does not decode, and for
// operands that are not literals, it stays 0.
struct Operand {
  std::string asm_text;   // exact form
  std::string lst_text;   // readable form
  bool target = false;    // a code offset: printed as a label when it lands on an instruction
  int32_t value = 0;
};

// One step of the sweep, covering the offsets from start up to but not including end. Instructions
// follow one another without gaps, so printing them in order covers the whole code block. A raw
// entry may span many bytes and has no operands.
struct Insn {
  size_t start = 0, end = 0;
  bool raw = false;       // not decodable: print bytes
  bool unknown = false;   // opcode not in the catalogue
  uint16_t number = 0;
  const core::OpcodeInfo* def = nullptr;
  std::vector<Operand> ops;
  int depth = 0;          // menu blocks around it: set-up code and bodies are indented
  std::string note;       // what it is in its menu block
};

// A piece of infix text with the precedence of its outermost operator, from which the enclosing
// operator decides whether it needs parentheses.
struct Item {
  std::string text;
  int prec;
};

// Recursive decoder working on one shared Reader. A false from any method travels up and makes the
// whole instruction undecodable; there is no partial result to keep.
struct Decoder {
  Reader r;

  bool int_arg(Operand* out, int depth);
  bool expression(std::string* post, std::string* infix, bool* infix_ok, int depth);
  bool operands(const char* shape, std::vector<Operand>* out, int depth, bool markers);
  bool arg_list(std::string* post, std::string* lst, int depth);
  bool string_operand(Operand* out, bool raw);
  // The constant value of an integer argument, when it is one literal
  // (that is how lists write their terminators).
  bool const_value(const Operand& o, int32_t* v) const;
};

bool Decoder::string_operand(Operand* out, bool raw) {
  std::string s;
  if (!r.str(&s)) return false;
  // Two leading marker bytes turn the string into a reference, shown as & and the name after them.
  // Raw strings skip this test, so the same bytes stay plain text there.
  if (!raw && s.size() >= 2 && uint8_t(s[0]) == ec::STRING_REF_0 && uint8_t(s[1]) == ec::STRING_REF_1) {
    bool quoted;
    std::string name = s.substr(2);
    out->asm_text = "&" + name_text(name, &quoted);
    out->lst_text = "&" + hgo::quote_sjis(name);
    out->value = 0;
    return true;
  }
  out->asm_text = "\"" + hgo::quote_sjis(s) + "\"";
  out->lst_text = out->asm_text;
  return true;
}

// Works on the text, not the bytes. "[ 5 ]" has the minimum length of 5 and yields "5"; "[ 1 2 +
// ]" is refused for its inner spaces, a literal starting with # because it has no exact value, and
// a variable name because strtoll does not reach its end.
bool Decoder::const_value(const Operand& o, int32_t* v) const {
  // asm_text is "[ N ]" for a single literal.
  const std::string& t = o.asm_text;
  if (t.size() < 5 || t.front() != '[' || t.back() != ']') return false;
  std::string in = t.substr(2, t.size() - 4);
  if (in.empty() || in.find(' ') != std::string::npos || in[0] == '#') return false;
  char* end = nullptr;
  long long x = std::strtoll(in.c_str(), &end, 10);
  if (!end || *end) return false;
  *v = int32_t(x);
  return true;
}

// Consumes the opening code itself and leaves the closing one to expression. When no infix form
// could be built, the listing shows the postfix text in brackets.
bool Decoder::int_arg(Operand* out, int depth) {
  uint16_t code;
  if (!r.u16(&code) || code != ec::EXPR_BEGIN) return false;
  std::string post, infix;
  bool ok = true;
  if (!expression(&post, &infix, &ok, depth + 1)) return false;
  out->asm_text = post.empty() ? "[ ]" : "[ " + post + " ]";
  out->lst_text = ok ? infix : "[" + post + "]";
  return true;
}

// Each argument is introduced by ARG, and ARGS_END closes the list. Any other code is an error. An
// empty list gives "( )" in assembly and "()" in the listing.
bool Decoder::arg_list(std::string* post, std::string* lst, int depth) {
  std::string p = "(", l = "(";
  for (int n = 0;; ++n) {
    uint16_t code;
    if (!r.u16(&code)) return false;
    if (code == ec::ARGS_END) break;
    if (code != ec::ARG) return false;
    Operand a;
    if (!int_arg(&a, depth)) return false;
    p += " " + a.asm_text;
    if (n) l += ", ";
    l += a.lst_text;
  }
  *post = p + " )";
  *lst = l + ")";
  return true;
}

struct OpSpelling {
  uint16_t code;
  const char* text;
  int prec;   // infix precedence of the result
};

// A larger number binds tighter. Precedence 0 marks the assignments, which expression handles in a
// branch of their own.
const OpSpelling kOps[] = {
    {ec::MUL, "*", 10},   {ec::DIV, "/", 10},   {ec::MOD, "%", 10},       {ec::ADD, "+", 9},
    {ec::SUB, "-", 9},    {ec::SHR, ">>", 8},   {ec::SHL, "<<", 8},       {ec::LT, "<", 7},
    {ec::LE, "<=", 7},    {ec::EQ, "==", 6},    {ec::NE, "!=", 6},        {ec::GE, ">=", 7},
    {ec::GT, ">", 7},     {ec::LAND, "&&", 2},  {ec::LOR, "||", 1},       {ec::BAND, "&", 5},
    {ec::BOR, "|", 3},    {ec::ASSIGN, "=", 0}, {ec::ADD_ASSIGN, "+=", 0}, {ec::SUB_ASSIGN, "-=", 0},
    {ec::DIV_ASSIGN, "/=", 0}, {ec::MUL_ASSIGN, "*=", 0}, {ec::MOD_ASSIGN, "%=", 0}, {ec::AND_ASSIGN, "&=", 0},
    {ec::OR_ASSIGN, "|=", 0},
};

// Null for a code without an entry; expression then prints the number instead of a symbol.
const OpSpelling* spelling(uint16_t code) {
  for (const OpSpelling& s : kOps)
    if (s.code == code) return &s;
  return nullptr;
}

// Builds two texts in one pass. The postfix text repeats the codes in stream order and is the
// exact form, while the infix text is assembled on a stack: "1 2 + 3 *" becomes "(1 + 2) * 3". A
// stack that does not work out only clears infix_ok, since the postfix text is still right;
// missing data or an unknown code fails the decoding.
bool Decoder::expression(std::string* post, std::string* infix, bool* infix_ok, int depth) {
  // Bounds the recursion, so deeply nested or damaged data ends as raw bytes instead of exhausting
  // the call stack.
  if (depth > kMaxNesting) return false;
  std::vector<Item> stack;
  std::string p;
  auto emit = [&](const std::string& t) {
    if (!p.empty()) p += " ";
    p += t;
  };
  for (;;) {
    uint16_t code;
    if (!r.u16(&code)) return false;
    if (code == ec::EXPR_END) break;
    if (code == ec::EXPR_BEGIN) {
      std::string sp, si;
      bool ok = true;
      if (!expression(&sp, &si, &ok, depth + 1)) return false;
      emit(sp.empty() ? "[ ]" : "[ " + sp + " ]");
      stack.push_back({"(" + si + ")", 12});
      // An inner expression without a usable infix form spoils the outer one too, because its text
      // is already embedded there.
      if (!ok) *infix_ok = false;
    } else if (code == ec::LITERAL) {
      const uint8_t* b;
      if (!r.literal(&b)) return false;
      std::string t = literal_text(b);
      emit(t);
      stack.push_back({t, t[0] == '-' ? 11 : 12});
    } else if (code == ec::VARIABLE) {
      std::string name;
      if (!r.str(&name)) return false;
      bool quoted;
      std::string t = name_text(name, &quoted);
      emit(quoted ? "var " + t : t);
      stack.push_back({hgo::quote_sjis(name), 12});
    } else if (code == ec::CALL) {
      std::string name;
      if (!r.str(&name)) return false;
      // An empty name marks a built-in: a 16-bit number follows, and the arguments take the form
      // of that built-in's shape instead of an ARG list.
      if (name.empty()) {
        uint16_t number;
        if (!r.u16(&number)) return false;
        const core::BuiltinInfo* b = core::builtin_find(number);
        if (!b) {   // the evaluator reads no arguments for an unknown built-in
          emit("builtin " + hex4(number));
          stack.push_back({"BUILTIN_" + hex4(number).substr(2) + "()", 12});
          continue;
        }
        // The name is printed only if looking it up leads back to this same entry. Otherwise it
        // would assemble to a different number, so the number is shown.
        const core::BuiltinInfo* by_name = core::builtin_find_name(b->name);
        std::string shown = by_name == b ? std::string(b->name) : "BUILTIN_" + hex4(number).substr(2);
        std::vector<Operand> args;
        if (!operands(b->shape, &args, depth + 1, false)) return false;
        std::string a = "builtin " + (by_name == b ? std::string(b->name) : hex4(number));
        std::string l = shown + "(";
        for (size_t i = 0; i < args.size(); ++i) {
          a += " " + args[i].asm_text;
          if (i) l += ", ";
          l += args[i].lst_text;
        }
        emit(a);
        stack.push_back({l + ")", 12});
      } else {
        std::string ap, al;
        if (!arg_list(&ap, &al, depth + 1)) return false;
        emit("call \"" + hgo::quote_sjis(name) + "\" " + ap);
        stack.push_back({hgo::quote_sjis(name) + al, 12});
      }
    } else if (code >= ec::BINARY_FIRST && code <= ec::ASSIGN_LAST && (code <= ec::BINARY_LAST || code >= ec::ASSIGN_FIRST)) {
      const OpSpelling* s = spelling(code);
      emit(s ? s->text : "op " + hex4(code));
      // The operator is already in the postfix text. The placeholder gives later operators
      // something to work on while the infix form is given up.
      if (stack.size() < 2) {
        *infix_ok = false;
        stack.clear();
        stack.push_back({"?", 12});
        continue;
      }
      // The right operand was pushed last, so it comes off first: "a b -" is a - b.
      Item right = stack.back();
      stack.pop_back();
      Item left = stack.back();
      stack.pop_back();
      if (!s) {
        stack.push_back({"op_" + hex4(code).substr(2) + "(" + left.text + ", " + right.text + ")", 12});
      } else if (s->prec == 0) {
        // The result has precedence 0, so any non-assignment operator in the table that uses it
        // will wrap it in parentheses.
        stack.push_back({left.text + " " + s->text + " " + right.text, 0});
      } else {
        std::string lt = left.prec < s->prec ? "(" + left.text + ")" : left.text;
        // The right side is wrapped at equal precedence as well, because operators group from the
        // left. "1 2 3 - -" gives "1 - (2 - 3)", while "1 2 - 3 -" gives "1 - 2 - 3".
        std::string rt = right.prec <= s->prec ? "(" + right.text + ")" : right.text;
        stack.push_back({lt + " " + s->text + " " + rt, s->prec});
      }
    } else if (code >= ec::INCDEC_FIRST && code <= ec::INCDEC_LAST) {
      emit(code == ec::INC ? "++" : code == ec::DEC ? "--" : "op " + hex4(code));
      if (stack.empty()) {
        *infix_ok = false;
        stack.push_back({"?", 12});
        continue;
      }
      Item& top = stack.back();
      top.text = code == ec::INC ? top.text + "++" : code == ec::DEC ? top.text + "--"
                                                                       : "op_" + hex4(code).substr(2) + "(" + top.text + ")";
      top.prec = 12;
    } else {
      return false;   // the evaluator stops here: not representable, print raw
    }
  }
  // A well-formed expression leaves one value. An empty one, or one that leaves several, has no
  // infix reading.
  if (stack.size() != 1) *infix_ok = false;
  *post = p;
  std::string in;
  for (size_t i = 0; i < stack.size(); ++i) in += (i ? " ; " : "") + stack[i].text;
  *infix = in;
  return true;
}

// Walks the shape one letter at a time, reading the bytes each letter calls for. A letter normally
// adds one operand; a marker adds none, and a text control code adds itself and then its own
// operands.
bool Decoder::operands(const char* shape, std::vector<Operand>* out, int depth, bool markers) {
  if (depth > kMaxNesting) return false;
  for (const char* s = shape; *s; ++s) {
    const core::ShapeLetter* l = core::shape_letter(*s);
    if (!l) return false;
    Operand o;
    switch (l->kind) {
      case core::ShapeKind::Marker:
        // Built-in arguments are decoded with markers off, and for them a marker ends the shape.
        // With markers on it is stepped over and reads nothing.
        if (!markers) return true;
        continue;
      case core::ShapeKind::Int:
        if (!int_arg(&o, depth)) return false;
        break;
      case core::ShapeKind::Expr: {
        std::string post, infix;
        bool ok = true;
        if (!expression(&post, &infix, &ok, depth + 1)) return false;
        o.asm_text = post.empty() ? "[ ]" : "[ " + post + " ]";
        o.lst_text = ok ? infix : "[" + post + "]";
        break;
      }
      case core::ShapeKind::Literal:
      case core::ShapeKind::Offset:
      case core::ShapeKind::MenuBlock: {
        const uint8_t* b;
        if (!r.literal(&b)) return false;
        o.asm_text = o.lst_text = literal_text(b);
        int32_t v;
        const bool exact = core::literal_decode_exact(b, &v);
        if (exact) o.value = v;
        // A code offset is shown as a label; -1 (no handler) and undecodable bytes are not offsets.
        o.target = l->kind != core::ShapeKind::Literal && exact && v != -1;
        break;
      }
      case core::ShapeKind::String:
      case core::ShapeKind::RawString:
        if (!string_operand(&o, l->kind == core::ShapeKind::RawString)) return false;
        break;
      case core::ShapeKind::ArgList:
        if (!arg_list(&o.asm_text, &o.lst_text, depth)) return false;
        break;
      case core::ShapeKind::TextCtrl: {
        uint8_t code;
        if (!r.u8(&code)) return false;
        // Cuts the four-digit form down to two digits: 0x0005 becomes 0x05.
        o.asm_text = o.lst_text = hex4(code).substr(0, 2) + hex4(code).substr(4);
        out->push_back(o);
        // The control code just read selects the shape of what follows. The operand is already in
        // the list, hence the continue instead of the common push below.
        if (!operands(core::text_ctrl_operands(code), out, depth, markers)) return false;
        continue;
      }
      case core::ShapeKind::IntList:
      case core::ShapeKind::StringInt:
      case core::ShapeKind::IntInt:
      case core::ShapeKind::StringList: {
        std::string a = "{", t = "{";
        auto add = [&](const Operand& e) {
          a += " " + e.asm_text;
          t += (t.size() > 1 ? ", " : "") + e.lst_text;
        };
        int32_t x;
        if (l->kind == core::ShapeKind::StringList) {
          for (int n = 0;; ++n) {
            // Remembers where the string starts so that the end test compares the stored bytes,
            // not the converted display text. string_operand has by then proved that a terminating
            // zero exists.
            size_t at = r.pos;
            Operand e;
            if (!string_operand(&e, false)) return false;
            add(e);
            // The second string of TEXT_MACRO never ends the list.
            if (std::string(reinterpret_cast<const char*>(r.d + at)) == l->end_string && !(l->first_may_end && n == 1))
              break;
          }
        } else if (l->kind == core::ShapeKind::StringInt) {
          for (;;) {
            Operand e, v;
            if (!string_operand(&e, false) || !int_arg(&v, depth)) return false;
            add(e);
            add(v);
            // The second value of the pair ends this kind of list; in the integer pairs below it
            // is the first. The closing pair is added before the test, so it appears in the text
            // and is assembled again.
            if (const_value(v, &x) && x == l->end_int) break;
          }
        } else if (l->kind == core::ShapeKind::IntInt) {
          for (;;) {
            Operand e, v;
            if (!int_arg(&e, depth) || !int_arg(&v, depth)) return false;
            add(e);
            add(v);
            if (const_value(e, &x) && x == l->end_int) break;
          }
        } else {
          // max_items of 0 means no limit. With a limit, the list may also end by reaching it,
          // without a terminator.
          for (int n = 0; l->max_items == 0 || n < l->max_items; ++n) {
            Operand e;
            if (!int_arg(&e, depth)) return false;
            add(e);
            if (const_value(e, &x) && x == l->end_int) break;
          }
        }
        o.asm_text = a + " }";
        o.lst_text = t + "}";
        break;
      }
    }
    out->push_back(o);
  }
  return true;
}

// A linear sweep from offset 0 that consumes at least one byte each round, so it ends for any
// input. An unknown opcode takes up its two bytes.
std::vector<Insn> decode_code(const std::vector<uint8_t>& code) {
  std::vector<Insn> out;
  Decoder dec{Reader{code.data(), code.size(), 0}};
  while (dec.r.pos < code.size()) {
    Insn in;
    in.start = dec.r.pos;
    uint16_t number;
    // Fails here only when a single byte is left, too short for an opcode. It becomes a raw entry
    // of its own.
    if (!dec.r.u16(&number)) {
      in.raw = true;
      in.end = code.size();
      dec.r.pos = code.size();
      out.push_back(in);
      break;
    }
    in.number = number;
    in.def = core::opcode_find(number);
    if (!in.def) {
      in.unknown = true;
    } else if (!dec.operands(in.def->shape, &in.ops, 0, true)) {
      // Undecodable operands: emit the first byte raw and resynchronise after it.
      in.raw = true;
      // Operands read before the failure are dropped; otherwise their offsets could create labels
      // for an instruction that is printed as bytes.
      in.ops.clear();
      dec.r.pos = in.start + 1;
    }
    in.end = dec.r.pos;
    if (in.raw && !out.empty() && out.back().raw) {
      out.back().end = in.end;   // one run of raw bytes
      continue;
    }
    out.push_back(in);
  }
  return out;
}

// ---- Menu blocks ----
// A block whose markers chain up from its first item to its end marker is
// shown as a block: the opcode with its item count, set-up code and bodies
// indented under it, each marker named as the item it starts. A block whose
// chain breaks (a damaged image) stays a plain run of instructions.

bool exact_target(const Insn& in, size_t op, int32_t* v) {
  // The size test also covers an empty operand list: a caller asking for ops.size() - 1 then
  // passes the largest size_t, which is refused here.
  if (in.raw || in.unknown || op >= in.ops.size() || !in.ops[op].target) return false;
  *v = in.ops[op].value;
  return true;
}

// Looks instructions up by their start offset and follows each menu head's chain of item markers.
// Depths and notes are changed only once the end marker has been reached.
void structure_menus(std::vector<Insn>& insns) {
  std::vector<int> index_of;   // instruction index by start offset, -1 inside one
  size_t size = insns.empty() ? 0 : insns.back().end;
  index_of.assign(size + 1, -1);
  for (size_t i = 0; i < insns.size(); ++i) index_of[insns[i].start] = int(i);
  auto at = [&](int32_t pos) { return pos >= 0 && size_t(pos) < size ? index_of[size_t(pos)] : -1; };
  const uint16_t kHeads[2] = {uint16_t(core::Op::IFMENU), uint16_t(core::Op::GRAMENU)};
  const uint16_t kItems[2] = {uint16_t(core::Op::IFMENU_ITEM), uint16_t(core::Op::GRAMENU_ITEM)};
  const uint16_t kEnds[2] = {uint16_t(core::Op::IFMENU_END), uint16_t(core::Op::GRAMENU_END)};
  for (size_t h = 0; h < insns.size(); ++h) {
    const int kind = insns[h].number == kHeads[0] ? 0 : insns[h].number == kHeads[1] ? 1 : -1;
    int32_t first;
    if (kind < 0 || !exact_target(insns[h], 0, &first)) continue;
    int k = at(first);
    // The first item must come after the head. Together with the same rule for each next marker
    // below, this makes the chain run strictly forwards, so it cannot loop.
    if (k <= int(h)) continue;
    std::vector<std::pair<int, int>> items;   // marker, next marker
    bool whole = false;
    while (k >= 0 && items.size() < insns.size()) {
      const Insn& m = insns[size_t(k)];
      // The end marker has to be of the same kind as the head. One that belongs to the other kind
      // breaks the chain.
      if (!m.raw && m.number == kEnds[kind]) {
        whole = true;
        break;
      }
      int32_t next;
      if (m.raw || m.number != kItems[kind] || !exact_target(m, m.ops.size() - 1, &next)) break;
      const int n = at(next);
      if (n <= k) break;
      items.push_back({k, n});
      k = n;
    }
    if (!whole) continue;
    const size_t first_index = size_t(at(first));
    // Depth is raised, not set, so nested blocks add up: code in the body of a menu inside another
    // menu's body ends at depth 2.
    for (size_t i = h + 1; i < first_index; ++i) ++insns[i].depth;
    for (size_t n = 0; n < items.size(); ++n) {
      Insn& m = insns[size_t(items[n].first)];
      // The positions used below must match the catalogue's shapes: text and condition for one
      // kind; tag, four coordinates and condition for the other. The last operand is the offset of
      // the next marker.
      const std::vector<Operand>& o = m.ops;
      std::string note = "item " + std::to_string(n) + ": ";
      if (kind == 0) {
        note += "text " + o[0].lst_text + ", condition " + o[1].lst_text;
      } else {
        note += "tag " + o[0].lst_text + " at (" + o[1].lst_text + ", " + o[2].lst_text + ", " + o[3].lst_text +
                ", " + o[4].lst_text + "), condition " + o[5].lst_text;
      }
      m.note = note;
      for (int i = items[n].first + 1; i < items[n].second; ++i) ++insns[size_t(i)].depth;
    }
    insns[h].note = (kind == 0 ? "interface menu, " : "graphic menu, ") + std::to_string(items.size()) +
                    (items.size() == 1 ? " item" : " items") + (first_index > h + 1 ? "; set-up code:" : "");
    insns[size_t(k)].note = "end of the menu";
  }
}

// Pads line to the comment column and adds "; note".
void add_note(std::string* line, const std::string& note) {
  if (note.empty()) return;
  size_t pad = line->size() < 56 ? 56 - line->size() : 1;
  *line += std::string(pad, ' ') + "; " + note;
}

// Writes at most 16 bytes per line, so 33 bytes take three lines of 16, 16 and 1.
void append_bytes(std::string* t, const uint8_t* b, size_t n, const char* indent) {
  for (size_t i = 0; i < n; i += 16) {
    *t += indent;
    *t += ".byte";
    for (size_t k = i; k < n && k < i + 16; ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02X", b[k]);
      *t += buf;
    }
    *t += "\n";
  }
}

// The name depends on the offset alone, so a reference and the definition agree without a table of
// names.
std::string label_name(size_t pos) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "L%04zX", pos);
  return buf;
}

}  // namespace

// False means the function table did not fit, but *text is filled even then: with all bytes as
// .byte lines in assembly form, or with just the error in the listing.
bool disassemble(const uint8_t* data, size_t size, bool assembly, std::string* text, std::string* error) {
  text->clear();
  hgo::Image image;
  if (!hgo::read_image(data, size, &image, error)) {
    if (assembly) {
      *text += "; damaged image (" + *error + "): raw bytes\n.image\n";
      append_bytes(text, data, size, "");
    } else {
      *text += "; damaged image: " + *error + "\n";
    }
    return false;
  }
  std::vector<Insn> insns = decode_code(image.code);
  structure_menus(insns);
  std::set<size_t> starts;
  for (const Insn& in : insns) starts.insert(in.start);
  // The end of the block counts as a start, so an offset just behind the last instruction can have
  // a label too.
  starts.insert(image.code.size());
  std::set<size_t> labels;
  // The wide signed parameter lets negative offsets be rejected before the cast. An offset into
  // the middle of an instruction gets no label and stays a number, since there is no line to put a
  // label on.
  auto is_label = [&](int64_t v) { return v >= 0 && starts.count(size_t(v)) > 0; };
  for (const hgo::Function& f : image.functions)
    if (is_label(f.entry)) labels.insert(size_t(f.entry));
  for (const Insn& in : insns)
    for (const Operand& o : in.ops)
      if (o.target && is_label(o.value)) labels.insert(size_t(o.value));

  // Function names by entry, for the listing.
  std::vector<std::pair<size_t, std::string>> entries;
  for (const hgo::Function& f : image.functions)
    if (f.entry >= 0) entries.push_back({size_t(f.entry), hgo::quote_sjis(f.name)});

  char buf[128];
  if (assembly) {
    *text += "; morlin assembly: morlinc --asm reproduces the image byte for byte\n";
  } else {
    std::snprintf(buf, sizeof buf, "; %zu functions, code block of %zu bytes\n", image.functions.size(),
                  image.code.size());
    *text += buf;
  }
  for (const hgo::Function& f : image.functions) {
    std::string where = is_label(f.entry) ? label_name(size_t(f.entry)) : std::to_string(f.entry);
    if (assembly) {
      *text += ".function \"" + hgo::quote_sjis(f.name) + "\" " + where + "\n";
    } else {
      std::snprintf(buf, sizeof buf, "function %-28s entry %s%s\n", hgo::quote_sjis(f.name).c_str(),
                    hex4(uint32_t(f.entry)).c_str(),
                    f.entry < 0 || size_t(f.entry) >= image.code.size() ? "  (outside the code block)" : "");
      *text += buf;
    }
  }
  for (const Insn& in : insns) {
    if (!assembly) {
      // Several functions may share an entry, and each then gets its own heading. Entries that
      // fall inside an instruction get none.
      for (const auto& e : entries)
        if (e.first == in.start) *text += "\n" + e.second + ":\n";
    } else if (in.start == 0) {
      *text += "\n";
    }
    if (assembly && labels.count(in.start)) *text += label_name(in.start) + ":\n";
    if (in.raw) {
      if (assembly) {
        append_bytes(text, image.code.data() + in.start, in.end - in.start, "    ");
      } else {
        std::snprintf(buf, sizeof buf, "  %04zX  ", in.start);
        std::string line = buf;
        for (size_t k = in.start; k < in.end; ++k) {
          std::snprintf(buf, sizeof buf, "%02X ", image.code[k]);
          line += buf;
        }
        *text += line + "  ; undecodable\n";
      }
      continue;
    }
    std::string ops_asm, ops_lst;
    for (const Operand& o : in.ops) {
      std::string a = o.asm_text, l = o.lst_text;
      if (o.target) {
        // Assembly uses the label where one exists and otherwise keeps the literal. The listing
        // shows the offset in hexadecimal in both cases, matching the offsets at the start of its
        // lines.
        a = is_label(o.value) ? label_name(size_t(o.value)) : a;
        l = hex4(uint32_t(o.value));
      }
      ops_asm += " " + a;
      ops_lst += (ops_lst.empty() ? "" : ", ") + l;
    }
    std::string name = in.unknown ? "" : in.def->name;
    // As with built-ins, a name that does not lead back to this entry is replaced by the opcode
    // number, for example OP_0123.
    if (!in.unknown && core::opcode_find_name(name.c_str()) != in.def) name = "OP_" + hex4(in.number).substr(2);
    const std::string indent(size_t(2 * in.depth), ' ');
    if (assembly) {
      std::string line = in.unknown ? "    " + indent + ".word " + hex4(in.number) : "    " + indent + name + ops_asm;
      if (!in.unknown && in.number == 0x0101 && !in.ops.empty()) {
        // The listing form of the first operand follows as a comment from column 48, or after one
        // space when the line is already that long.
        size_t pad = line.size() < 48 ? 48 - line.size() : 1;
        line += std::string(pad, ' ') + "; " + in.ops[0].lst_text;
      }
      add_note(&line, in.note);
      *text += line + "\n";
    } else {
      std::snprintf(buf, sizeof buf, "  %04zX  ", in.start);
      std::string line = buf + indent;
      if (in.unknown) {
        line += "??? " + hex4(in.number) + "  ; not in the catalogue";
      } else {
        std::snprintf(buf, sizeof buf, "%-19s ", name.c_str());
        line += buf;
        line += ops_lst;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      add_note(&line, in.note);
      *text += line + "\n";
    }
  }
  // No instruction starts at the end of the block, so the loop above cannot print this label.
  if (assembly && labels.count(image.code.size())) *text += label_name(image.code.size()) + ":\n";
  return true;
}

}  // namespace disasm
