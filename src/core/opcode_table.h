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
// Irregular operands:
//   r  raw inline string, used literally (GRAMENU item tags)
//   c  TEXT_CTRL: one code byte, then by code: 0x13 s, 0x14 s i, 0x17 i,
//      0x18 i i, 0x1A s, 0x1B i i i i, 0x1C i i, 0x1E s i, others nothing
//   z  integer arguments up to and including the value -999999
//   n  integer arguments up to and including the value -9999
//   N  as n, but at most 12 integers are read
//   p  pairs (s, i) up to and including a pair whose integer is -9999
//   f  pairs (i, i) up to and including a pair whose first integer is -9999
//   S  strings up to and including "SYSTEMOFDOWN"
//   x  TEXT_MACRO: s; unless it was "[!none!]": s, then strings up to and including "[!none!]"
//   M  IFMENU block: literal (position of the first item marker), set-up code,
//      items (IFMENU_ITEM s i l body)..., IFMENU_END
//   G  GRAMENU block: literal, set-up code, items (GRAMENU_ITEM r i i i i i l body)..., GRAMENU_END
//   |  operands after the bar are marker data: a listing shows them, but
//      executing the opcode consumes nothing (IFMENU_ITEM, GRAMENU_ITEM)
// Skipping M and G consumes the whole block up to and including its end marker.
// Handlers fetch their own operands (the shape describes what they read).
#pragma once

#include <cstdint>

namespace core {

using OpHandler = void (*)();

struct OpcodeInfo {
  uint16_t number;
  const char* name;       // mnemonic, e.g. "CALL", "page_create"
  const char* operands;   // shape, see above
  OpHandler handler;      // nullptr until bound: the generic handler consumes the operands and logs once
};

// The catalogue as an X-macro list (number, mnemonic, shape), sorted by
// number, so that tools that do not link the engine read the same data.
// Two numbers share a handler and a name in two places (MENU_TIMEOUT,
// CG_MODE); by name the lower number is found.
#define MORLIN_OPCODES(X) \
  X(0x0101, "EXPR", "e") \
  X(0x01E0, "PARAM", "ls") \
  X(0x0301, "TEXT", "s") \
  X(0x0302, "TEXT_EOL", "") \
  X(0x0303, "TEXT_CTRL", "c") \
  X(0x0410, "CALL", "sa") \
  X(0x0420, "RETURN", "") \
  X(0x0480, "IFMENU", "M") \
  X(0x0481, "IFMENU_ITEM", "|sil") \
  X(0x0482, "IFMENU_END", "") \
  X(0x0483, "IFMENU_AREA", "iiii") \
  X(0x0484, "IFMENU_CANCEL", "i") \
  X(0x0485, "IFMENU_DEFAULT", "i") \
  X(0x0486, "MENU_TIMEOUT", "i") \
  X(0x0487, "IFMENU_HOTKEY", "ii") \
  X(0x0488, "IFMENU_FIRST", "i") \
  X(0x0490, "GRAMENU", "G") \
  X(0x0491, "GRAMENU_ITEM", "|riiiiil") \
  X(0x0492, "GRAMENU_END", "") \
  X(0x0494, "GRAMENU_CANCEL", "i") \
  X(0x0495, "GRAMENU_DEFAULT", "i") \
  X(0x0496, "GRAMENU_OFFSET", "ii") \
  X(0x0497, "gramenu_set_keymove", "iiiii") \
  X(0x0498, "MENU_TIMEOUT", "i") \
  X(0x049A, "GRAMENU_HOTKEY", "ii") \
  X(0x049B, "GRAMENU_MOUSEONLY", "") \
  X(0x049C, "GRAMENU_FIRST", "i") \
  X(0x04E0, "SWITCH", "l") \
  X(0x04E1, "CASE", "ll") \
  X(0x04E2, "DEFAULT", "l") \
  X(0x04E3, "SWITCH_END", "") \
  X(0x04FD, "JUMP_IF_FALSE", "l") \
  X(0x04FE, "JUMP_IF_TRUE", "l") \
  X(0x04FF, "JUMP", "l") \
  X(0x1001, "ENGINE_RESET", "") \
  X(0x1002, "CLEAR_VARIABLES", "") \
  X(0x1003, "CLEAR_ALL_DATA", "") \
  X(0x1005, "SET_HERO_NAMES", "ss") \
  X(0x1006, "MESSAGE_BOX", "s") \
  X(0x1007, "SEND_MESSAGE", "s") \
  X(0x1022, "dim_set", "iii") \
  X(0x1023, "DIM_INIT", "iz") \
  X(0x1029, "TEXT_MACRO", "x") \
  X(0x102A, "CAPTURE_ENABLE", "") \
  X(0x102B, "CAPTURE_DISABLE", "") \
  X(0x1080, "SHOW_VARIABLE", "s") \
  X(0x1101, "GOTO_FILE", "sa") \
  X(0x1102, "GOTO_FILE_ON_SKIP", "s") \
  X(0x1103, "CALL_FILE", "sa") \
  X(0x1104, "EXIT", "") \
  X(0x1105, "CALL_FILE_RESIDENT", "sa") \
  X(0x1106, "RESTART", "") \
  X(0x1107, "ENTER_SKIP", "") \
  X(0x1108, "MODES_OFF", "") \
  X(0x1109, "FORBID_SKIP", "") \
  X(0x110A, "ALLOW_SKIP", "") \
  X(0x1114, "RCLICK_CALLBACK", "") \
  X(0x1115, "RCLICK_DISABLE", "") \
  X(0x1116, "RCLICK_ENABLE", "") \
  X(0x1117, "RCLICK_RESET", "") \
  X(0x111E, "ON_LEFT_CLICK", "l") \
  X(0x111F, "ON_RIGHT_CLICK", "l") \
  X(0x1120, "CG_MODE", "S") \
  X(0x1121, "ENTER_AUTO", "") \
  X(0x1122, "CALL_FILE_FUNCTION", "ssa") \
  X(0x1123, "FORBID_AUTO", "") \
  X(0x1124, "ALLOW_AUTO", "") \
  X(0x1125, "FORBID_READSKIP", "") \
  X(0x1126, "ALLOW_READSKIP", "") \
  X(0x1127, "ENTER_READSKIP", "") \
  X(0x1128, "ENTER_CAPS_MODE", "") \
  X(0x1129, "TRACK_FILE", "s") \
  X(0x112A, "MODES_RESET", "") \
  X(0x112B, "READFLAGS_CLEAR", "") \
  X(0x112C, "EFFECT_SPEED_LOCK_ON", "") \
  X(0x112D, "EFFECT_SPEED_LOCK_OFF", "") \
  X(0x1201, "MSG_WINDOW", "iiii") \
  X(0x1203, "MSG_CLS", "") \
  X(0x1204, "MSG_SHOW", "") \
  X(0x1205, "MSG_HIDE", "") \
  X(0x1206, "MSG_FONT", "iiii") \
  X(0x1207, "MSG_COLOR", "ii") \
  X(0x1208, "MSG_LOCATE", "ii") \
  X(0x1209, "MSG_PUSH", "") \
  X(0x120A, "MSG_POP", "") \
  X(0x120B, "LABEL_FONT", "iii") \
  X(0x120C, "LABEL_POS", "iii") \
  X(0x120D, "LABEL_COLOR", "ii") \
  X(0x120E, "LABEL_TEXT", "s") \
  X(0x120F, "LABEL_PUSH", "") \
  X(0x1210, "LABEL_POP", "") \
  X(0x1212, "MSG_REPLAY", "i") \
  X(0x1215, "TEXT_LINE", "s") \
  X(0x1216, "MSG_REPLAY_WAIT", "i") \
  X(0x1218, "LABEL_NUMBER", "iii") \
  X(0x1301, "PAUSE", "") \
  X(0x1302, "WAIT_CLICK", "") \
  X(0x1303, "WAIT_RELEASE", "") \
  X(0x1304, "WAIT", "i") \
  X(0x1305, "VOICE_PLAY", "s") \
  X(0x1306, "VOICE_WAIT", "") \
  X(0x1307, "SPEAKER_TABLE", "p") \
  X(0x1308, "SE_PLAY", "si") \
  X(0x1309, "SE_STOP", "") \
  X(0x130A, "SE_WAIT", "") \
  X(0x130B, "BGM_PLAY", "s") \
  X(0x130C, "BGM_STOP", "") \
  X(0x130D, "BGM_NOP", "") \
  X(0x130E, "BGM_TABLE", "p") \
  X(0x1311, "VOICE_STOP", "") \
  X(0x1312, "BGM_PLAY_FALLBACK", "sN") \
  X(0x1313, "CD_TRACK_OFFSET", "i") \
  X(0x131A, "INPUT_GUARD", "i") \
  X(0x131C, "CD_IDENTIFY", "ii") \
  X(0x131D, "WALLPAPER_SET", "si") \
  X(0x131E, "WALLPAPER_CD", "si") \
  X(0x1321, "SOUND_OFF", "") \
  X(0x1322, "SOUND_ON", "") \
  X(0x1323, "WALLPAPER_INSTALLED", "si") \
  X(0x1328, "WAIT_TIMEOUT", "i") \
  X(0x1329, "SE_PUSH", "") \
  X(0x132A, "SE_POP", "") \
  X(0x132B, "CD_IDENTIFY2", "iii") \
  X(0x132C, "CD_TRACK_LENGTHS", "n") \
  X(0x132E, "MOVIE_PLAY_SIMPLE", "siiii") \
  X(0x132F, "MOVIE_PLAY", "siiiiii") \
  X(0x1330, "MOVIE_OPEN", "siiiiii") \
  X(0x1331, "MOVIE_RUN", "") \
  X(0x1332, "MC_CURSOR", "i") \
  X(0x1333, "MC_ON", "") \
  X(0x1334, "MC_OFF", "") \
  X(0x1335, "MC_POLL", "") \
  X(0x1336, "SE2_PLAY", "si") \
  X(0x1337, "SE2_STOP", "") \
  X(0x1338, "SE2_WAIT", "") \
  X(0x1401, "SAVE_LOCK", "") \
  X(0x1402, "SAVE_UNLOCK", "") \
  X(0x1403, "SAVE_POINT", "s") \
  X(0x1404, "RESULT_SAVE", "") \
  X(0x1405, "MENU_LOAD", "") \
  X(0x1406, "SAVE_SLOT", "i") \
  X(0x1407, "LOAD_SLOT", "i") \
  X(0x1408, "SET_TITLE", "s") \
  X(0x1409, "SLOT_TEXT_COLOURS", "iiiiii") \
  X(0x140A, "SLOT_LAYOUT", "iiiiii") \
  X(0x140B, "CAPTION_COLOURS", "ii") \
  X(0x140C, "CAPTION_AREA", "iiii") \
  X(0x140D, "CAPTION_FONT", "iiii") \
  X(0x140E, "DELETE_SLOT", "i") \
  X(0x140F, "SLOT_FONT", "iiii") \
  X(0x1410, "SAVE_NAMED", "si") \
  X(0x1411, "LOAD_NAMED", "si") \
  X(0x1501, "page_create", "iiii") \
  X(0x1502, "page_release", "i") \
  X(0x1503, "page_set_transparencyi", "ii") \
  X(0x1504, "page_set_halftransparencyi", "iiii") \
  X(0x1505, "page_set_antidata", "ii") \
  X(0x1509, "page_create_file", "is") \
  X(0x150B, "page_create_file_contrast", "isi") \
  X(0x1601, "NOP_1601", "") \
  X(0x1602, "NOP_1602", "") \
  X(0x1603, "sprite_off", "i") \
  X(0x1604, "sprite_on", "i") \
  X(0x1606, "sprite_create", "iiiiii") \
  X(0x1607, "sprite_release", "i") \
  X(0x1608, "sprite_animate_define", "if") \
  X(0x1609, "sprite_sprite_move", "iiii") \
  X(0x160A, "sprite_wait", "i") \
  X(0x160C, "sprite_set_callback", "is") \
  X(0x160D, "BUTTON_ADD", "iiiiiissss") \
  X(0x160E, "BUTTON_DELETE", "i") \
  X(0x160F, "BUTTON_DISABLE", "") \
  X(0x1610, "BUTTON_ENABLE", "") \
  X(0x1611, "sprite_priority_set", "ii") \
  X(0x1612, "sprite_priority_set_below", "ii") \
  X(0x1614, "sprite_tl_set", "iii") \
  X(0x1615, "sprite_draw_callback", "s") \
  X(0x1616, "sprite_draw_callback_off", "s") \
  X(0x1617, "voice_kuchipaku", "siiii") \
  X(0x1618, "voice_kuchipaku_sync", "siiiii") \
  X(0x2002, "grp_update_begin", "") \
  X(0x2003, "grp_update_end", "") \
  X(0x2004, "grp_update_region", "iiiii") \
  X(0x2005, "grp_refresh", "iiii") \
  X(0x2007, "grp_grp_point_set", "iiii") \
  X(0x2008, "grpcopy", "iiiiiiii") \
  X(0x2009, "grp_swap", "iiiiiiii") \
  X(0x200A, "grp_extcopy", "iiiiiiii") \
  X(0x200B, "grp_boxfill", "iiiiii") \
  X(0x200C, "grp_boxfill_blend", "iiiiiii") \
  X(0x200D, "grp_bg_origin", "ii") \
  X(0x200E, "NOP_200E", "") \
  X(0x200F, "pic_load", "isii") \
  X(0x2016, "pic_black_out", "i") \
  X(0x2018, "pic_white_out", "i") \
  X(0x2019, "pic_trans", "i") \
  X(0x201B, "pic_wipe", "i") \
  X(0x201C, "pic_top", "sii") \
  X(0x201D, "pic_back", "sii") \
  X(0x201F, "FACE", "s") \
  X(0x2022, "palette_copy", "ii") \
  X(0x2023, "grp_trans", "i") \
  X(0x2024, "grp_black_out", "i") \
  X(0x2025, "grp_white_out", "i") \
  X(0x2026, "CG_MODE", "S") \
  X(0x2027, "sal_load", "isii") \
  X(0x2028, "grp_scroll", "iii") \
  X(0x202A, "CG_PAGE_SIZE", "i") \
  X(0x202B, "grp_scroll_rect", "iiiiii") \
  X(0x202C, "grp_rule_trans", "iii") \
  X(0x202D, "CG_GROUP", "S") \
  X(0x2030, "grp_modify_copy", "iiiiiiiiii") \
  X(0x2031, "grp_rotate_copy", "iiiiiiiiiiiiiiii") \
  X(0x2032, "grp_rotate_copy_center", "iiiiiiiiiiiiii") \
  X(0x2033, "grp_extcopy_level", "iiiiiiiii") \
  X(0x2034, "grp_gradationV", "iiiiiii") \
  X(0x2035, "grp_extcopy_trans", "iiiiiiiii") \
  X(0x2036, "grp_mawatte_copy", "iiiiiiiiiiiii") \
  X(0x2102, "FRAME_LIMIT", "si") \
  X(0x2103, "timer_callback", "iis") \
  X(0x2104, "timer_callback_remove", "s") \
  X(0x2106, "FLAG_2106", "")

// Numbers of the opcodes other modules name directly.
namespace op {
constexpr uint16_t EXPR = 0x0101;
constexpr uint16_t PARAM = 0x01E0;
constexpr uint16_t TEXT = 0x0301;
constexpr uint16_t TEXT_EOL = 0x0302;
constexpr uint16_t TEXT_CTRL = 0x0303;
constexpr uint16_t CALL = 0x0410;
constexpr uint16_t RETURN = 0x0420;
constexpr uint16_t IFMENU = 0x0480;
constexpr uint16_t IFMENU_ITEM = 0x0481;
constexpr uint16_t IFMENU_END = 0x0482;
constexpr uint16_t GRAMENU = 0x0490;
constexpr uint16_t GRAMENU_ITEM = 0x0491;
constexpr uint16_t GRAMENU_END = 0x0492;
constexpr uint16_t SWITCH = 0x04E0;
constexpr uint16_t CASE = 0x04E1;
constexpr uint16_t DEFAULT = 0x04E2;
constexpr uint16_t SWITCH_END = 0x04E3;
constexpr uint16_t JUMP_IF_FALSE = 0x04FD;
constexpr uint16_t JUMP_IF_TRUE = 0x04FE;
constexpr uint16_t JUMP = 0x04FF;
constexpr uint16_t GOTO_FILE = 0x1101;
constexpr uint16_t CALL_FILE = 0x1103;
constexpr uint16_t EXIT = 0x1104;
constexpr uint16_t CALL_FILE_RESIDENT = 0x1105;
constexpr uint16_t RESTART = 0x1106;
constexpr uint16_t ON_LEFT_CLICK = 0x111E;
constexpr uint16_t ON_RIGHT_CLICK = 0x111F;
constexpr uint16_t CALL_FILE_FUNCTION = 0x1122;
}  // namespace op

// The whole catalogue, sorted by number.
const OpcodeInfo* opcode_table(int* count);
// Entry for an opcode number, or nullptr when it is not in the catalogue.
// Operands that follow a TEXT_CTRL code byte, as a shape ("s", "si", "i",
// "ii", "iiii" or "" for codes without operands).
inline const char* text_ctrl_operands(int code) {
  switch (code) {
    case 0x13: case 0x1A: return "s";
    case 0x14: case 0x1E: return "si";
    case 0x17: return "i";
    case 0x18: case 0x1C: return "ii";
    case 0x1B: return "iiii";
    default: return "";
  }
}

const OpcodeInfo* opcode_find(uint16_t number);
// Entry by mnemonic (case-sensitive), or nullptr.
const OpcodeInfo* opcode_find_name(const char* name);
// Installs a module's handler for an opcode of the catalogue (called from the
// module's register function during engine_init). Returns false for a number
// that is not in the catalogue.
bool opcode_bind(uint16_t number, OpHandler handler);
// Consumes the operands of an opcode by its shape without acting on them
// (the behaviour of catalogue opcodes whose feature is not built yet).
// Integer arguments are evaluated, as the real handler would evaluate them.
void opcode_skip_operands(const OpcodeInfo& info);
// The generic handler of an unbound opcode: logs once on the script channel
// that it is not implemented yet, then skips its operands.
void opcode_unimplemented(const OpcodeInfo& info);
// Clears every bound handler (tests start fresh).
void opcode_table_reset();

}  // namespace core
