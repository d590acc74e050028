// The opcode and built-in catalogues, the shape letters and the literal codec
// (see catalogue.h). Pure data and lookups: the tools link this alone.
#include "core/catalogue.h"

#include <array>
#include <cstring>

namespace core {

namespace {

// Each X line becomes one row: EXPR turns into {0x0101, "EXPR", "e", Owner::core, kFlagNone}. Row
// positions matter, because kIndex and opcode_index are built on them.
constexpr CatalogueEntry kOpcodes[] = {
#define MORLIN_OPCODE_ENTRY(number, name, shape, owner, flags) \
  {number, #name, shape, Owner::owner, MORLIN_FLAG_##flags},
#define MORLIN_FLAG_none kFlagNone
#define MORLIN_FLAG_text kFlagText
#define MORLIN_FLAG_alias kFlagAlias
    MORLIN_OPCODES(MORLIN_OPCODE_ENTRY)
};

// Reuses the opcode row macro, which is why the helper macros are undefined only after this
// expansion.
constexpr CatalogueEntry kBuiltins[] = {
    MORLIN_BUILTINS(MORLIN_OPCODE_ENTRY)
#undef MORLIN_OPCODE_ENTRY
#undef MORLIN_FLAG_none
#undef MORLIN_FLAG_text
#undef MORLIN_FLAG_alias
};

constexpr int kOpcodeCount = int(sizeof kOpcodes / sizeof kOpcodes[0]);
constexpr int kBuiltinCount = int(sizeof kBuiltins / sizeof kBuiltins[0]);
// Adding or removing an opcode line means changing this number too.
static_assert(kOpcodeCount == 222, "every opcode of the catalogue");
// The index stores position + 1, so 222 rows use the values 1 to 222 and 0 stays free for "none".
static_assert(kOpcodeCount < 255, "the dense index holds positions in one byte");

// The comparison is strict, so a duplicate number fails the build just as a misplaced one does.
// find_sorted relies on this order for the built-ins.
constexpr bool sorted(const CatalogueEntry* t, int n) {
  for (int i = 1; i < n; ++i)
    if (t[i - 1].number >= t[i].number) return false;
  return true;
}
static_assert(sorted(kOpcodes, kOpcodeCount), "opcodes sorted by number");
static_assert(sorted(kBuiltins, kBuiltinCount), "built-ins sorted by number");

// Dense index: opcode number -> table position + 1 (0 = not in the catalogue),
// so that the lookup is one load.
constexpr std::array<uint8_t, 0x10000> build_index() {
  // Value-initialised to zeros, so numbers the loop does not reach read as absent.
  std::array<uint8_t, 0x10000> index{};
  for (int i = 0; i < kOpcodeCount; ++i) index[kOpcodes[i].number] = uint8_t(i + 1);
  return index;
}
constexpr std::array<uint8_t, 0x10000> kIndex = build_index();

// Binary search over inclusive bounds; an empty table starts with hi = -1 and returns nullptr at
// once.
const CatalogueEntry* find_sorted(const CatalogueEntry* t, int n, uint16_t number) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (t[mid].number == number) return &t[mid];
    if (t[mid].number < number) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// A linear scan, since the tables are ordered by number and not by name. The first match wins, so
// MENU_TIMEOUT gives 0x0486 and not its alias 0x0498.
const CatalogueEntry* find_name(const CatalogueEntry* t, int n, const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(t[i].name, name) == 0) return &t[i];
  return nullptr;
}

// List ends: the -9999 and -999999 of integer lists, the closing strings.
constexpr int32_t kEndList = -9999;
constexpr int32_t kEndTable = -999999;
constexpr const char* kEndStrings = "SYSTEMOFDOWN";
constexpr const char* kEndMacro = "[!none!]";

// Fields a kind does not use are 0, nullptr or false. 'n' and 'N' share an end value but 'N' stops
// after 12 integers; 'M' and 'G' differ only in their marker opcodes.
constexpr ShapeLetter kLetters[] = {
    {'i', ShapeKind::Int, 0, nullptr, 0, false, 0, 0, "int"},
    {'e', ShapeKind::Expr, 0, nullptr, 0, false, 0, 0, "int"},
    {'l', ShapeKind::Literal, 0, nullptr, 0, false, 0, 0, "literal"},
    {'o', ShapeKind::Offset, 0, nullptr, 0, false, 0, 0, "label"},
    {'s', ShapeKind::String, 0, nullptr, 0, false, 0, 0, "string"},
    {'r', ShapeKind::RawString, 0, nullptr, 0, false, 0, 0, "string literal"},
    {'a', ShapeKind::ArgList, 0, nullptr, 0, false, 0, 0, "int..."},
    {'c', ShapeKind::TextCtrl, 0, nullptr, 0, false, 0, 0, "control code, its operands"},
    {'z', ShapeKind::IntList, kEndTable, nullptr, 0, false, 0, 0, "int..."},
    {'n', ShapeKind::IntList, kEndList, nullptr, 0, false, 0, 0, "int..."},
    {'N', ShapeKind::IntList, kEndList, nullptr, 12, false, 0, 0, "int..."},
    {'p', ShapeKind::StringInt, kEndList, nullptr, 0, false, 0, 0, "string, int..."},
    {'f', ShapeKind::IntInt, kEndList, nullptr, 0, false, 0, 0, "int, int..."},
    {'S', ShapeKind::StringList, 0, kEndStrings, 0, false, 0, 0, "string..."},
    {'x', ShapeKind::StringList, 0, kEndMacro, 0, true, 0, 0, "string..."},
    {'M', ShapeKind::MenuBlock, 0, nullptr, 0, false, uint16_t(Op::IFMENU_ITEM), uint16_t(Op::IFMENU_END), "block"},
    {'G', ShapeKind::MenuBlock, 0, nullptr, 0, false, uint16_t(Op::GRAMENU_ITEM), uint16_t(Op::GRAMENU_END), "block"},
    {'|', ShapeKind::Marker, 0, nullptr, 0, false, 0, 0, "marker"},
};

}  // namespace

// A new Owner value needs its own case here, otherwise its name comes back empty.
const char* owner_name(Owner owner) {
  switch (owner) {
    case Owner::core: return "core";
    case Owner::data: return "data";
    case Owner::graphics: return "graphics";
    case Owner::text: return "text";
    case Owner::ui: return "ui";
    case Owner::audio: return "audio";
    case Owner::persist: return "persist";
    case Owner::shell: return "shell";
  }
  return "";
}

const OpcodeInfo* opcode_table(int* count) {
  if (count) *count = kOpcodeCount;
  return kOpcodes;
}

// Takes off the 1 that build_index added: 0x0101 is stored as 1 and yields row 0.
const OpcodeInfo* opcode_find(uint16_t number) {
  const uint8_t at = kIndex[number];
  return at ? &kOpcodes[at - 1] : nullptr;
}

const OpcodeInfo* opcode_find_name(const char* name) { return find_name(kOpcodes, kOpcodeCount, name); }

// An absent number is stored as 0 and so becomes -1 without a branch.
int opcode_index(uint16_t number) { return int(kIndex[number]) - 1; }

const BuiltinInfo* builtin_table(int* count) {
  if (count) *count = kBuiltinCount;
  return kBuiltins;
}

const BuiltinInfo* builtin_find(uint16_t number) { return find_sorted(kBuiltins, kBuiltinCount, number); }

const BuiltinInfo* builtin_find_name(const char* name) { return find_name(kBuiltins, kBuiltinCount, name); }

const ShapeLetter* shape_letter(char letter) {
  for (const ShapeLetter& l : kLetters)
    if (l.letter == letter) return &l;
  return nullptr;
}

// "iz" gives 2, while "|sio" gives 0 because the bar comes first and nothing is consumed.
size_t shape_executed_length(const char* shape) {
  const char* bar = std::strchr(shape, '|');
  return bar ? size_t(bar - shape) : std::strlen(shape);
}

// Unlisted codes, unknown ones included, give "" and so take no operands.
const char* text_ctrl_operands(int code) {
  switch (code) {
    case 0x13: case 0x1A: return "s";
    case 0x14: case 0x1E: return "si";
    case 0x17: return "i";
    case 0x18: case 0x1C: return "ii";
    case 0x1B: return "iiii";
    default: return "";
  }
}

// Sums the digits in 64 bits so that large codes cannot wrap before the range check: four FF bytes
// give 4228250624 and are refused. On failure *value is left untouched.
bool literal_decode_exact(const uint8_t* p, int32_t* value) {
  int64_t u = 0, scale = 1;
  for (int i = 0; i < 4; ++i) {
    // Digits are stored plus 1, so a zero byte cannot belong to a literal.
    if (p[i] == 0) return false;
    u += int64_t(p[i] - 1) * scale;
    scale *= 255;
  }
  // The largest code accepted is 0x7FFFFFFE, which decodes to kLiteralMax.
  if (u >= 0x7FFFFFFF) return false;
  *value = literal_decode(p);
  return true;
}

// Non-negative values take even codes and negative ones odd codes. For 300 the code is 600 = 90 +
// 2 * 255, written 5B 03 01 01; for -3 it is 5, written 06 01 01 01. The negation is done in 64
// bits because the lowest int32_t has no positive counterpart in 32.
void literal_encode(int32_t v, uint8_t out[4]) {
  uint32_t u = v >= 0 ? uint32_t(v) * 2u : uint32_t(-(int64_t(v))) * 2u - 1u;
  for (int i = 0; i < 4; ++i) {
    // The added 1 keeps each byte in 1..255, so an encoded literal contains no zero byte.
    out[i] = uint8_t(u % 255 + 1);
    u /= 255;
  }
}

}  // namespace core
