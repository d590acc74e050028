// Typed binding (see bind.h): the checks against the catalogue's shapes, the
// table of bound opcode handlers, and the operand skipper that runs for
// catalogue entries whose feature is not built yet.
#include "core/bind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builtins.h"
#include "platform/log.h"
#include "platform/textconv.h"

namespace core {

namespace {

// Operand lists without a count end at their terminator; a damaged image
// without one must not loop forever, so lists stop when the position no
// longer advances, when unwinding starts, or after this many items.
constexpr int kMaxListItems = 65536;
// Letters a typed function can read (everything else is a list or a block).
constexpr const char* kTypedLetters = "ielosra";

struct State {
  OpHandler handlers[256];
  bool reported[2][0x10000];   // unhandled opcodes [0] and built-ins [1] already reported
};
State S;

[[noreturn]] void refuse(const char* kind, unsigned number, const char* why) {
  // A programmer's fault: the binding does not fit the catalogue.
  std::fprintf(stderr, "morlin: cannot bind %s %04X: %s\n", kind, number, why);
  std::abort();
}

void check_letters(const char* kind, const CatalogueEntry* e, unsigned number, const char* letters) {
  if (!e) refuse(kind, number, "not in the catalogue");
  const size_t n = shape_executed_length(e->shape);
  if (std::strlen(letters) != n || std::strncmp(letters, e->shape, n) != 0) {
    char why[160];
    std::snprintf(why, sizeof why, "%s reads operands \"%s\", its shape is \"%.*s\"", e->name, letters, int(n),
                  e->shape);
    refuse(kind, number, why);
  }
}

void check_raw(const char* kind, const CatalogueEntry* e, unsigned number) {
  if (!e) refuse(kind, number, "not in the catalogue");
  const size_t n = shape_executed_length(e->shape);
  if (std::strspn(e->shape, kTypedLetters) >= n) {
    char why[128];
    std::snprintf(why, sizeof why, "%s has the shape \"%s\": bind a typed function", e->name, e->shape);
    refuse(kind, number, why);
  }
}

// The entry and every alias of its name.
void set_handler(const OpcodeInfo* e, OpHandler handler) {
  int count = 0;
  const OpcodeInfo* t = opcode_table(&count);
  for (int i = 0; i < count; ++i)
    if (&t[i] == e || ((t[i].flags & kFlagAlias) && std::strcmp(t[i].name, e->name) == 0)) S.handlers[i] = handler;
}

bool advanced(int32_t* last) {
  const int32_t pc = current_pc();
  if (pc <= *last || unwinding()) return false;
  *last = pc;
  return true;
}

void skip_int_list(const ShapeLetter& l) {
  int32_t last = current_pc();
  const int max = l.max_items ? l.max_items : kMaxListItems;
  for (int n = 0; n < max; ++n) {
    if (fetch_int() == l.end_int) return;
    if (!advanced(&last)) return;
  }
}

void skip_pairs(const ShapeLetter& l, bool string_first) {
  char text[512];
  int32_t last = current_pc();
  for (int n = 0; n < kMaxListItems; ++n) {
    int32_t first = 0;
    if (string_first) fetch_string(text, sizeof text);
    else first = fetch_int();
    const int32_t second = fetch_int();
    if ((string_first ? second : first) == l.end_int || !advanced(&last)) return;
  }
}

void skip_string_list(const ShapeLetter& l) {
  char text[512];
  if (l.first_may_end) {
    fetch_string(text, sizeof text);
    if (std::strcmp(text, l.end_string) == 0) return;
    fetch_string(text, sizeof text);   // the second string never ends the list
  }
  int32_t last = current_pc();
  for (int n = 0; n < kMaxListItems; ++n) {
    fetch_string(text, sizeof text);
    if (std::strcmp(text, l.end_string) == 0) return;
    if (!advanced(&last)) return;
  }
}

void skip_text_ctrl() {
  // The code is one byte: read two and step back over the second (only
  // when two were read: at the end of a damaged code block nothing moves).
  const int32_t before = current_pc();
  const int code = fetch_opcode() >> 8;
  if (current_pc() != before + 2) return;
  set_pc(current_pc() - 1);
  skip_operands(text_ctrl_operands(code));
}

// Item markers of menu blocks are read forward only: a next-marker offset
// that does not move past the marker stops the walk.
void skip_menu_block(const ShapeLetter& l) {
  const OpcodeInfo* item = opcode_find(l.item_opcode);
  const char* item_shape = std::strchr(item->shape, '|') + 1;
  const size_t before_next = std::strlen(item_shape) - 1;   // the last operand is the next marker
  set_pc(fetch_literal());
  for (int n = 0; n < kMaxListItems && !unwinding(); ++n) {
    const int32_t marker = current_pc();
    if (fetch_opcode() != l.item_opcode) return;   // the end marker (now consumed) or a damaged block
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.*s", int(before_next), item_shape);
    skip_operands(prefix);
    const int32_t next = fetch_literal();
    if (next <= marker) return;
    set_pc(next);
  }
}

}  // namespace

namespace bind_detail {

void bind_checked(Op op, OpHandler handler, const char* letters) {
  const OpcodeInfo* e = opcode_find(op);
  check_letters("opcode", e, unsigned(op), letters);
  set_handler(e, handler);
}

void bind_builtin_checked(Bi b, BuiltinFn fn, const char* letters) {
  check_letters("built-in", builtin_find(b), unsigned(b), letters);
  builtin_install(uint16_t(b), fn);
}

}  // namespace bind_detail

void bind_raw(Op op, OpHandler handler) {
  const OpcodeInfo* e = opcode_find(op);
  check_raw("opcode", e, unsigned(op));
  set_handler(e, handler);
}

void bind_builtin_raw(Bi b, BuiltinFn fn) {
  check_raw("built-in", builtin_find(b), unsigned(b));
  builtin_install(uint16_t(b), fn);
}

OpHandler bound_handler(int index) { return index >= 0 && index < 256 ? S.handlers[index] : nullptr; }

void unbind(uint16_t number) {
  const int i = opcode_index(number);
  if (i >= 0) S.handlers[i] = nullptr;
}

void bind_reset() { std::memset(&S, 0, sizeof S); }

void report_unhandled(const char* kind, const CatalogueEntry& e) {
  MORLIN_LOG(plat::LOG_SCRIPT, "%s %04X %s is not handled yet: skipped at %s+%d", kind, e.number, e.name,
             plat::sjis_to_utf8(current_file()).c_str(), current_pc());
  bool& seen = S.reported[kind[0] == 'b'][e.number];
  if (seen || !debug_switch()) return;
  seen = true;
  std::fprintf(stderr, "morlin: %s %04X %s is not handled yet; its operands are skipped\n", kind, e.number, e.name);
}

void skip_operands(const char* shape) {
  char text[512];
  for (const char* p = shape; *p; ++p) {
    if (unwinding()) return;
    const ShapeLetter* l = shape_letter(*p);
    if (!l) return;
    switch (l->kind) {
      case ShapeKind::Int: fetch_int(); break;
      case ShapeKind::Expr: evaluate(); break;
      case ShapeKind::Literal:
      case ShapeKind::Offset: fetch_literal(); break;
      case ShapeKind::String:
      case ShapeKind::RawString: fetch_string(text, sizeof text); break;
      case ShapeKind::ArgList: fetch_arguments(); break;
      case ShapeKind::TextCtrl: skip_text_ctrl(); break;
      case ShapeKind::IntList: skip_int_list(*l); break;
      case ShapeKind::StringInt: skip_pairs(*l, true); break;
      case ShapeKind::IntInt: skip_pairs(*l, false); break;
      case ShapeKind::StringList: skip_string_list(*l); break;
      case ShapeKind::MenuBlock: skip_menu_block(*l); break;
      case ShapeKind::Marker: return;   // marker data: not consumed by execution
    }
  }
}

}  // namespace core
