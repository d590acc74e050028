// Built-in function catalogue (see builtin_table.h).
#include "core/builtin_table.h"

#include <cstring>

namespace core {

namespace {

// Sorted by number.
const BuiltinInfo kBuiltins[] = {
    {0x1004, "name_entry", "", "text"},
    {0x1008, "sound_is_directsound", "", "audio"},
    {0x1009, "sound_ready_flag", "", "audio"},
    {0x100A, "music_device", "", "audio"},
    {0x100B, "input_from_keyboard", "", "ui"},
    {0x100C, "NAME_CHANGED", "", "text"},
    {0x100D, "SURNAME_CHANGED", "", "text"},
    {0x100E, "GIVEN_NAME_CHANGED", "", "text"},
    {0x100F, "skip_state", "", "persist"},
    {0x1010, "string_length", "i", "core"},
    {0x1011, "random", "i", "core"},
    {0x1012, "max", "ii", "core"},
    {0x1013, "min", "ii", "core"},
    {0x1014, "string_new", "s", "core"},
    {0x1015, "str_tbl", "iS", "core"},
    {0x1016, "string_from_int", "i", "core"},
    {0x1017, "string_from_int_wide", "i", "core"},
    {0x1018, "installed_to_disk", "", "data"},
    {0x1019, "string_concat", "ss", "core"},
    {0x101A, "int_tbl", "iz", "core"},
    {0x101B, "string_to_int", "s", "core"},
    {0x101C, "abs", "i", "core"},
    {0x101D, "string_mid", "sii", "core"},
    {0x101E, "string_compare", "ss", "core"},
    {0x101F, "image_exists", "s", "graphics"},
    {0x1020, "array_new_15", "", "core"},
    {0x1021, "array_get", "ii", "core"},
    {0x1024, "string_icompare", "ss", "core"},
    {0x1025, "sin10000", "i", "core"},
    {0x1026, "cos10000", "i", "core"},
    {0x1027, "double_click_probe", "", "ui"},
    {0x1028, "array_new", "i", "core"},
    {0x102C, "auto_mode_state", "", "persist"},
    {0x110A, "skip_state", "", "persist"},
    {0x1120, "save_allowed", "", "persist"},
    {0x1211, "IS_MSG_SHOWN", "", "text"},
    {0x1213, "MSG_PREV_PAGE", "i", "text"},
    {0x1214, "MSG_NEXT_PAGE", "i", "text"},
    {0x1219, "DEFAULT_FONT_FACE", "", "text"},
    {0x130F, "voice_enabled_2", "", "audio"},
    {0x1310, "voice_enabled_1", "", "audio"},
    // External programs: "open" uses the shell's open action, "start" creates a process.
    {0x1314, "open_file", "s", "core"},
    {0x1315, "open_cd_file", "s", "core"},
    {0x1316, "start_program", "ss", "core"},
    {0x1317, "start_cd_program", "ss", "core"},
    {0x1318, "open_save_file", "s", "core"},
    {0x1319, "start_save_program", "ss", "core"},
    {0x131B, "wait_click_value", "", "shell"},
    {0x131F, "open_file_wait", "s", "core"},
    {0x1320, "open_cd_file_wait", "s", "core"},
    {0x1324, "open_save_file_wait", "s", "core"},
    {0x1325, "start_program_wait", "ss", "core"},
    {0x1326, "start_cd_program_wait", "ss", "core"},
    {0x1327, "start_save_program_wait", "ss", "core"},
    {0x132D, "voice_enabled_0", "", "audio"},
    {0x1506, "page_len_x", "i", "graphics"},
    {0x1507, "page_len_y", "i", "graphics"},
    {0x1508, "page_free_number", "", "graphics"},
    {0x150A, "page_check", "i", "graphics"},
    {0x1605, "sprite_free_number", "", "graphics"},
    {0x160F, "sprite_get_x", "i", "graphics"},
    {0x1610, "sprite_get_y", "i", "graphics"},
    {0x1613, "sprite_check", "i", "graphics"},
    {0x2001, "rgb", "iii", "graphics"},
    {0x2006, "grp_point_get", "iii", "graphics"},
    {0x2010, "image_len_x", "s", "graphics"},
    {0x2011, "image_len_y", "s", "graphics"},
    {0x2012, "image_has_antidata", "s", "graphics"},
    {0x2013, "image_is_truecolor", "s", "graphics"},
    {0x2029, "palette_color", "i", "graphics"},
    {0x202E, "CG_GROUP_SIZE", "s", "ui"},
    {0x202F, "CG_GROUP_MEMBER", "si", "ui"},
    {0x2101, "timer_ms", "", "shell"},
    {0x2105, "date_number", "", "core"},
    {0x2107, "voice_length_ms", "", "graphics"},
    {0x2108, "debug_switch", "", "shell"},
};

// Taken from the array itself, so a new row needs no second edit. The type is int because
// builtin_find lets its upper index fall to -1.
constexpr int kCount = int(sizeof kBuiltins / sizeof kBuiltins[0]);

}  // namespace

// Hands out the static table itself: the pointer stays valid for the whole run and must not be
// freed. The table has no end row, so a caller that walks it needs the count; one that passes null
// gets only the pointer.
const BuiltinInfo* builtin_table(int* count) {
  if (count) *count = kCount;
  return kBuiltins;
}

// Binary search over the inclusive range lo..hi. It relies on rows in strictly ascending number
// order, which nothing here checks: a row put in the wrong place makes lookups miss without any
// error. With the present 76 rows, 0x1019 is found on the second probe: index 37 holds 0x1214, so
// hi becomes 36, and index 18 is the match.
const BuiltinInfo* builtin_find(uint16_t number) {
  int lo = 0, hi = kCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (kBuiltins[mid].number == number) return &kBuiltins[mid];
    // Both branches leave mid out of the next range, so the range shrinks on every pass and the
    // loop must end.
    if (kBuiltins[mid].number < number) lo = mid + 1;
    else hi = mid - 1;
  }
  // The numbers have gaps, so a miss is an ordinary result: 0x1022 ends here with lo 27 (0x1024)
  // above hi 26 (0x1021).
  return nullptr;
}

// Scans from the front because the rows are ordered by number, not by name. That order also
// settles duplicates: "skip_state" gives 0x100F, so going from number 0x110A to its name and back
// does not return 0x110A.
const BuiltinInfo* builtin_find_name(const char* name) {
  // strcmp must not be given a null pointer. An empty name needs no check, since no row has one.
  if (!name) return nullptr;
  for (const BuiltinInfo& b : kBuiltins)
    if (std::strcmp(b.name, name) == 0) return &b;
  return nullptr;
}

}  // namespace core
