// The opcode catalogue with its handlers, the lookups by number and name,
// and the operand skipper used for opcodes whose feature is not built yet.
#include "core/opcode_table.h"

#include <array>
#include <cstring>

#include "core/expr.h"
#include "core/interp.h"
#include "platform/log.h"

namespace core {

namespace {

OpcodeInfo g_opcodes[] = {
#define MORLIN_OPCODE_ENTRY(number, name, shape) {number, name, shape, nullptr},
    MORLIN_OPCODES(MORLIN_OPCODE_ENTRY)
#undef MORLIN_OPCODE_ENTRY
};

constexpr int kOpcodeCount = int(sizeof g_opcodes / sizeof g_opcodes[0]);

// Dense index: opcode number -> table position + 1 (0 = not in the catalogue),
// so that the dispatch lookup is one load.
constexpr std::array<uint8_t, 0x10000> build_index() {
  std::array<uint8_t, 0x10000> index{};
  const uint16_t numbers[] = {
#define MORLIN_OPCODE_NUMBER(number, name, shape) number,
      MORLIN_OPCODES(MORLIN_OPCODE_NUMBER)
#undef MORLIN_OPCODE_NUMBER
  };
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) index[numbers[i]] = uint8_t(i + 1);
  return index;
}

static_assert(kOpcodeCount == 222, "every opcode of the catalogue");
static_assert(kOpcodeCount < 255, "the dense index holds positions in one byte");
constexpr std::array<uint8_t, 0x10000> kIndex = build_index();

// Operand lists without a count end at their terminator; a damaged image
// without one must not loop forever, so lists stop when the position no
// longer advances, when unwinding starts, or after this many items.
constexpr int kMaxListItems = 65536;

// Item markers of menu blocks are read forward only: a next-marker literal
// that does not move past the marker stops the walk.
void skip_menu_block(bool graphic) {
  const uint16_t item = graphic ? op::GRAMENU_ITEM : op::IFMENU_ITEM;
  char text[512];
  set_pc(fetch_literal());
  for (int n = 0; n < kMaxListItems && !unwinding(); ++n) {
    int32_t marker = current_pc();
    uint16_t code = fetch_opcode();
    if (code != item) return;   // the end marker (now consumed) or a damaged block
    fetch_string(text, sizeof text);
    fetch_int();
    if (graphic) {
      for (int k = 0; k < 4; ++k) fetch_int();
    }
    int32_t next = fetch_literal();
    if (next <= marker) return;
    set_pc(next);
  }
}

bool advanced(int32_t* last) {
  int32_t pc = current_pc();
  if (pc <= *last || unwinding()) return false;
  *last = pc;
  return true;
}

void skip_ints_until(int32_t terminator, int max_count) {
  int32_t last = current_pc();
  for (int n = 0; n < max_count; ++n) {
    if (fetch_int() == terminator) return;
    if (!advanced(&last)) return;
  }
}

void skip_strings_until(const char* terminator) {
  char text[512];
  int32_t last = current_pc();
  for (int n = 0; n < kMaxListItems; ++n) {
    fetch_string(text, sizeof text);
    if (std::strcmp(text, terminator) == 0) return;
    if (!advanced(&last)) return;
  }
}

void skip_text_ctrl() {
  char text[512];
  // The code is one byte: read two and step back over the second (only
  // when two were read: at the end of a damaged code block nothing moves).
  int32_t before = current_pc();
  int code = fetch_opcode() >> 8;
  if (current_pc() != before + 2) return;
  set_pc(current_pc() - 1);
  for (const char* k = text_ctrl_operands(code); *k; ++k) {
    if (*k == 's') fetch_string(text, sizeof text);
    else fetch_int();
  }
}

}  // namespace

const OpcodeInfo* opcode_table(int* count) {
  if (count) *count = kOpcodeCount;
  return g_opcodes;
}

const OpcodeInfo* opcode_find(uint16_t number) {
  uint8_t at = kIndex[number];
  return at ? &g_opcodes[at - 1] : nullptr;
}

const OpcodeInfo* opcode_find_name(const char* name) {
  if (!name) return nullptr;
  for (const OpcodeInfo& info : g_opcodes)
    if (std::strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

bool opcode_bind(uint16_t number, OpHandler handler) {
  uint8_t at = kIndex[number];
  if (!at) return false;
  g_opcodes[at - 1].handler = handler;
  return true;
}

void opcode_table_reset() {
  for (OpcodeInfo& info : g_opcodes) info.handler = nullptr;
}

void opcode_skip_operands(const OpcodeInfo& info) {
  char text[512];
  for (const char* p = info.operands; *p; ++p) {
    if (unwinding()) return;
    switch (*p) {
      case 'i': fetch_int(); break;
      case 'e': evaluate(); break;
      case 'l': fetch_literal(); break;
      case 's': case 'r': fetch_string(text, sizeof text); break;
      case 'a': fetch_arguments(); break;
      case 'c': skip_text_ctrl(); break;
      case 'z': skip_ints_until(-999999, kMaxListItems); break;
      case 'n': skip_ints_until(-9999, kMaxListItems); break;
      case 'N': skip_ints_until(-9999, 12); break;
      case 'p': {
        int32_t last = current_pc();
        for (int n = 0; n < kMaxListItems; ++n) {
          fetch_string(text, sizeof text);
          if (fetch_int() == -9999 || !advanced(&last)) break;
        }
        break;
      }
      case 'f': {
        int32_t last = current_pc();
        for (int n = 0; n < kMaxListItems; ++n) {
          int32_t frame = fetch_int();
          fetch_int();
          if (frame == -9999 || !advanced(&last)) break;
        }
        break;
      }
      case 'S': skip_strings_until("SYSTEMOFDOWN"); break;
      case 'x':
        fetch_string(text, sizeof text);
        if (std::strcmp(text, "[!none!]") != 0) {
          fetch_string(text, sizeof text);
          skip_strings_until("[!none!]");
        }
        break;
      case 'M': skip_menu_block(false); break;
      case 'G': skip_menu_block(true); break;
      case '|': return;   // marker data: not consumed by execution
      default: return;
    }
  }
}

void opcode_unimplemented(const OpcodeInfo& info) {
  plat::log_once(plat::LOG_SCRIPT, 0x4F500000u | info.number, "opcode %04X %s is not implemented yet",
                 info.number, info.name);
  opcode_skip_operands(info);
}

}  // namespace core
