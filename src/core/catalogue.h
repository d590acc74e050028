// The opcode and built-in catalogues as data: every opcode the dispatch loop
// accepts and every built-in function expressions call, with its number,
// name, operand shape, owning subsystem and flags. The engine, the scenario
// compiler, the disassembler and the tracer all read this one compiled unit
// (it depends on nothing, so the tools link it alone), together with the
// description of each shape letter and the one codec of integer literals.
//
// Adding an opcode or built-in: one X line here, a typed function in the
// owning module, and one bind<&function>(Op::name) line in that module's
// register function (core/bind.h).
#pragma once

#include <cstddef>
#include <cstdint>

// X(number, name, shape, owner, flags), sorted by number.
//   name   the mnemonic scripts and listings use; also the constant Op::name
//   shape  one letter per operand in code order (see ShapeLetter below;
//          "|" starts the marker data of menu item markers)
//   owner  the subsystem whose module binds the handler
//   flags  none; text: text output, dispatched without the reveal flush that
//          precedes every other opcode; alias: a second number of the opcode
//          named just before it with this name (same handler, bound with it;
//          by name the lower number is found)
// An opcode without a handler consumes its operands by its shape, so titles
// keep running while features arrive.
#define MORLIN_OPCODES(X) \
  X(0x0101, EXPR,                       "e",                core,     none) \
  X(0x01E0, PARAM,                      "ls",               core,     none) \
  X(0x0301, TEXT,                       "s",                text,     text) \
  X(0x0302, TEXT_EOL,                   "",                 text,     text) \
  X(0x0303, TEXT_CTRL,                  "c",                text,     text) \
  X(0x0410, CALL,                       "sa",               core,     none) \
  X(0x0420, RETURN,                     "",                 core,     none) \
  X(0x0480, IFMENU,                     "M",                ui,       none) \
  X(0x0481, IFMENU_ITEM,                "|sio",             ui,       none) \
  X(0x0482, IFMENU_END,                 "",                 ui,       none) \
  X(0x0483, IFMENU_AREA,                "iiii",             ui,       none) \
  X(0x0484, IFMENU_CANCEL,              "i",                ui,       none) \
  X(0x0485, IFMENU_DEFAULT,             "i",                ui,       none) \
  X(0x0486, MENU_TIMEOUT,               "i",                ui,       none) \
  X(0x0487, IFMENU_HOTKEY,              "ii",               ui,       none) \
  X(0x0488, IFMENU_FIRST,               "i",                ui,       none) \
  X(0x0490, GRAMENU,                    "G",                ui,       none) \
  X(0x0491, GRAMENU_ITEM,               "|riiiiio",         ui,       none) \
  X(0x0492, GRAMENU_END,                "",                 ui,       none) \
  X(0x0494, GRAMENU_CANCEL,             "i",                ui,       none) \
  X(0x0495, GRAMENU_DEFAULT,            "i",                ui,       none) \
  X(0x0496, GRAMENU_OFFSET,             "ii",               ui,       none) \
  X(0x0497, gramenu_set_keymove,        "iiiii",            ui,       none) \
  X(0x0498, MENU_TIMEOUT,               "i",                ui,       alias) \
  X(0x049A, GRAMENU_HOTKEY,             "ii",               ui,       none) \
  X(0x049B, GRAMENU_MOUSEONLY,          "",                 ui,       none) \
  X(0x049C, GRAMENU_FIRST,              "i",                ui,       none) \
  X(0x04E0, SWITCH,                     "o",                core,     none) \
  X(0x04E1, CASE,                       "lo",               core,     none) \
  X(0x04E2, DEFAULT,                    "o",                core,     none) \
  X(0x04E3, SWITCH_END,                 "",                 core,     none) \
  X(0x04FD, JUMP_IF_FALSE,              "o",                core,     none) \
  X(0x04FE, JUMP_IF_TRUE,               "o",                core,     none) \
  X(0x04FF, JUMP,                       "o",                core,     none) \
  X(0x1001, ENGINE_RESET,               "",                 core,     none) \
  X(0x1002, CLEAR_VARIABLES,            "",                 core,     none) \
  X(0x1003, CLEAR_ALL_DATA,             "",                 persist,  none) \
  X(0x1005, SET_HERO_NAMES,             "ss",               persist,  none) \
  X(0x1006, MESSAGE_BOX,                "s",                core,     none) \
  X(0x1007, SEND_MESSAGE,               "s",                core,     none) \
  X(0x1022, dim_set,                    "iii",              core,     none) \
  X(0x1023, DIM_INIT,                   "iz",               core,     none) \
  X(0x1029, TEXT_MACRO,                 "x",                text,     none) \
  X(0x102A, CAPTURE_ENABLE,             "",                 shell,    none) \
  X(0x102B, CAPTURE_DISABLE,            "",                 shell,    none) \
  X(0x1080, SHOW_VARIABLE,              "s",                core,     none) \
  X(0x1101, GOTO_FILE,                  "sa",               core,     none) \
  X(0x1102, GOTO_FILE_ON_SKIP,          "s",                core,     none) \
  X(0x1103, CALL_FILE,                  "sa",               core,     none) \
  X(0x1104, EXIT,                       "",                 core,     none) \
  X(0x1105, CALL_FILE_RESIDENT,         "sa",               core,     none) \
  X(0x1106, RESTART,                    "",                 core,     none) \
  X(0x1107, ENTER_SKIP,                 "",                 persist,  none) \
  X(0x1108, MODES_OFF,                  "",                 persist,  none) \
  X(0x1109, FORBID_SKIP,                "",                 persist,  none) \
  X(0x110A, ALLOW_SKIP,                 "",                 persist,  none) \
  X(0x1114, RCLICK_CALLBACK,            "",                 shell,    none) \
  X(0x1115, RCLICK_DISABLE,             "",                 shell,    none) \
  X(0x1116, RCLICK_ENABLE,              "",                 shell,    none) \
  X(0x1117, RCLICK_RESET,               "",                 shell,    none) \
  X(0x111E, ON_LEFT_CLICK,              "o",                core,     none) \
  X(0x111F, ON_RIGHT_CLICK,             "o",                core,     none) \
  X(0x1120, CG_MODE,                    "S",                ui,       none) \
  X(0x1121, ENTER_AUTO,                 "",                 persist,  none) \
  X(0x1122, CALL_FILE_FUNCTION,         "ssa",              core,     none) \
  X(0x1123, FORBID_AUTO,                "",                 persist,  none) \
  X(0x1124, ALLOW_AUTO,                 "",                 persist,  none) \
  X(0x1125, FORBID_READSKIP,            "",                 persist,  none) \
  X(0x1126, ALLOW_READSKIP,             "",                 persist,  none) \
  X(0x1127, ENTER_READSKIP,             "",                 persist,  none) \
  X(0x1128, ENTER_CAPS_MODE,            "",                 persist,  none) \
  X(0x1129, TRACK_FILE,                 "s",                persist,  none) \
  X(0x112A, MODES_RESET,                "",                 persist,  none) \
  X(0x112B, READFLAGS_CLEAR,            "",                 persist,  none) \
  X(0x112C, EFFECT_SPEED_LOCK_ON,       "",                 graphics, none) \
  X(0x112D, EFFECT_SPEED_LOCK_OFF,      "",                 graphics, none) \
  X(0x1201, MSG_WINDOW,                 "iiii",             text,     none) \
  X(0x1203, MSG_CLS,                    "",                 text,     none) \
  X(0x1204, MSG_SHOW,                   "",                 text,     none) \
  X(0x1205, MSG_HIDE,                   "",                 text,     none) \
  X(0x1206, MSG_FONT,                   "iiii",             text,     none) \
  X(0x1207, MSG_COLOR,                  "ii",               text,     none) \
  X(0x1208, MSG_LOCATE,                 "ii",               text,     none) \
  X(0x1209, MSG_PUSH,                   "",                 text,     none) \
  X(0x120A, MSG_POP,                    "",                 text,     none) \
  X(0x120B, LABEL_FONT,                 "iii",              text,     none) \
  X(0x120C, LABEL_POS,                  "iii",              text,     none) \
  X(0x120D, LABEL_COLOR,                "ii",               text,     none) \
  X(0x120E, LABEL_TEXT,                 "s",                text,     none) \
  X(0x120F, LABEL_PUSH,                 "",                 text,     none) \
  X(0x1210, LABEL_POP,                  "",                 text,     none) \
  X(0x1212, MSG_REPLAY,                 "i",                text,     none) \
  X(0x1215, TEXT_LINE,                  "s",                text,     none) \
  X(0x1216, MSG_REPLAY_WAIT,            "i",                text,     none) \
  X(0x1218, LABEL_NUMBER,               "iii",              text,     none) \
  X(0x1301, PAUSE,                      "",                 text,     none) \
  X(0x1302, WAIT_CLICK,                 "",                 shell,    none) \
  X(0x1303, WAIT_RELEASE,               "",                 shell,    none) \
  X(0x1304, WAIT,                       "i",                shell,    none) \
  X(0x1305, VOICE_PLAY,                 "s",                audio,    none) \
  X(0x1306, VOICE_WAIT,                 "",                 audio,    none) \
  X(0x1307, SPEAKER_TABLE,              "p",                audio,    none) \
  X(0x1308, SE_PLAY,                    "si",               audio,    none) \
  X(0x1309, SE_STOP,                    "",                 audio,    none) \
  X(0x130A, SE_WAIT,                    "",                 audio,    none) \
  X(0x130B, BGM_PLAY,                   "s",                audio,    none) \
  X(0x130C, BGM_STOP,                   "",                 audio,    none) \
  X(0x130D, BGM_NOP,                    "",                 audio,    none) \
  X(0x130E, BGM_TABLE,                  "p",                audio,    none) \
  X(0x1311, VOICE_STOP,                 "",                 audio,    none) \
  X(0x1312, BGM_PLAY_FALLBACK,          "sN",               audio,    none) \
  X(0x1313, CD_TRACK_OFFSET,            "i",                audio,    none) \
  X(0x131A, INPUT_GUARD,                "i",                ui,       none) \
  X(0x131C, CD_IDENTIFY,                "ii",               audio,    none) \
  X(0x131D, WALLPAPER_SET,              "si",               shell,    none) \
  X(0x131E, WALLPAPER_CD,               "si",               shell,    none) \
  X(0x1321, SOUND_OFF,                  "",                 audio,    none) \
  X(0x1322, SOUND_ON,                   "",                 audio,    none) \
  X(0x1323, WALLPAPER_INSTALLED,        "si",               shell,    none) \
  X(0x1328, WAIT_TIMEOUT,               "i",                shell,    none) \
  X(0x1329, SE_PUSH,                    "",                 audio,    none) \
  X(0x132A, SE_POP,                     "",                 audio,    none) \
  X(0x132B, CD_IDENTIFY2,               "iii",              audio,    none) \
  X(0x132C, CD_TRACK_LENGTHS,           "n",                audio,    none) \
  X(0x132E, MOVIE_PLAY_SIMPLE,          "siiii",            shell,    none) \
  X(0x132F, MOVIE_PLAY,                 "siiiiii",          shell,    none) \
  X(0x1330, MOVIE_OPEN,                 "siiiiii",          shell,    none) \
  X(0x1331, MOVIE_RUN,                  "",                 shell,    none) \
  X(0x1332, MC_CURSOR,                  "i",                ui,       none) \
  X(0x1333, MC_ON,                      "",                 ui,       none) \
  X(0x1334, MC_OFF,                     "",                 ui,       none) \
  X(0x1335, MC_POLL,                    "",                 ui,       none) \
  X(0x1336, SE2_PLAY,                   "si",               audio,    none) \
  X(0x1337, SE2_STOP,                   "",                 audio,    none) \
  X(0x1338, SE2_WAIT,                   "",                 audio,    none) \
  X(0x1401, SAVE_LOCK,                  "",                 persist,  none) \
  X(0x1402, SAVE_UNLOCK,                "",                 persist,  none) \
  X(0x1403, SAVE_POINT,                 "s",                persist,  none) \
  X(0x1404, RESULT_SAVE,                "",                 persist,  none) \
  X(0x1405, MENU_LOAD,                  "",                 persist,  none) \
  X(0x1406, SAVE_SLOT,                  "i",                persist,  none) \
  X(0x1407, LOAD_SLOT,                  "i",                persist,  none) \
  X(0x1408, SET_TITLE,                  "s",                persist,  none) \
  X(0x1409, SLOT_TEXT_COLOURS,          "iiiiii",           persist,  none) \
  X(0x140A, SLOT_LAYOUT,                "iiiiii",           persist,  none) \
  X(0x140B, CAPTION_COLOURS,            "ii",               persist,  none) \
  X(0x140C, CAPTION_AREA,               "iiii",             persist,  none) \
  X(0x140D, CAPTION_FONT,               "iiii",             persist,  none) \
  X(0x140E, DELETE_SLOT,                "i",                persist,  none) \
  X(0x140F, SLOT_FONT,                  "iiii",             persist,  none) \
  X(0x1410, SAVE_NAMED,                 "si",               persist,  none) \
  X(0x1411, LOAD_NAMED,                 "si",               persist,  none) \
  X(0x1501, page_create,                "iiii",             graphics, none) \
  X(0x1502, page_release,               "i",                graphics, none) \
  X(0x1503, page_set_transparencyi,     "ii",               graphics, none) \
  X(0x1504, page_set_halftransparencyi, "iiii",             graphics, none) \
  X(0x1505, page_set_antidata,          "ii",               graphics, none) \
  X(0x1509, page_create_file,           "is",               graphics, none) \
  X(0x150B, page_create_file_contrast,  "isi",              graphics, none) \
  X(0x1601, NOP_1601,                   "",                 graphics, none) \
  X(0x1602, NOP_1602,                   "",                 graphics, none) \
  X(0x1603, sprite_off,                 "i",                graphics, none) \
  X(0x1604, sprite_on,                  "i",                graphics, none) \
  X(0x1606, sprite_create,              "iiiiii",           graphics, none) \
  X(0x1607, sprite_release,             "i",                graphics, none) \
  X(0x1608, sprite_animate_define,      "if",               graphics, none) \
  X(0x1609, sprite_sprite_move,         "iiii",             graphics, none) \
  X(0x160A, sprite_wait,                "i",                graphics, none) \
  X(0x160C, sprite_set_callback,        "is",               graphics, none) \
  X(0x160D, BUTTON_ADD,                 "iiiiiissss",       ui,       none) \
  X(0x160E, BUTTON_DELETE,              "i",                ui,       none) \
  X(0x160F, BUTTON_DISABLE,             "",                 ui,       none) \
  X(0x1610, BUTTON_ENABLE,              "",                 ui,       none) \
  X(0x1611, sprite_priority_set,        "ii",               graphics, none) \
  X(0x1612, sprite_priority_set_below,  "ii",               graphics, none) \
  X(0x1614, sprite_tl_set,              "iii",              graphics, none) \
  X(0x1615, sprite_draw_callback,       "s",                graphics, none) \
  X(0x1616, sprite_draw_callback_off,   "s",                graphics, none) \
  X(0x1617, voice_kuchipaku,            "siiii",            audio,    none) \
  X(0x1618, voice_kuchipaku_sync,       "siiiii",           audio,    none) \
  X(0x2002, grp_update_begin,           "",                 graphics, none) \
  X(0x2003, grp_update_end,             "",                 graphics, none) \
  X(0x2004, grp_update_region,          "iiiii",            graphics, none) \
  X(0x2005, grp_refresh,                "iiii",             graphics, none) \
  X(0x2007, grp_grp_point_set,          "iiii",             graphics, none) \
  X(0x2008, grpcopy,                    "iiiiiiii",         graphics, none) \
  X(0x2009, grp_swap,                   "iiiiiiii",         graphics, none) \
  X(0x200A, grp_extcopy,                "iiiiiiii",         graphics, none) \
  X(0x200B, grp_boxfill,                "iiiiii",           graphics, none) \
  X(0x200C, grp_boxfill_blend,          "iiiiiii",          graphics, none) \
  X(0x200D, grp_bg_origin,              "ii",               graphics, none) \
  X(0x200E, NOP_200E,                   "",                 graphics, none) \
  X(0x200F, pic_load,                   "isii",             graphics, none) \
  X(0x2016, pic_black_out,              "i",                graphics, none) \
  X(0x2018, pic_white_out,              "i",                graphics, none) \
  X(0x2019, pic_trans,                  "i",                graphics, none) \
  X(0x201B, pic_wipe,                   "i",                graphics, none) \
  X(0x201C, pic_top,                    "sii",              graphics, none) \
  X(0x201D, pic_back,                   "sii",              graphics, none) \
  X(0x201F, FACE,                       "s",                text,     none) \
  X(0x2022, palette_copy,               "ii",               graphics, none) \
  X(0x2023, grp_trans,                  "i",                graphics, none) \
  X(0x2024, grp_black_out,              "i",                graphics, none) \
  X(0x2025, grp_white_out,              "i",                graphics, none) \
  X(0x2026, CG_MODE,                    "S",                ui,       alias) \
  X(0x2027, sal_load,                   "isii",             graphics, none) \
  X(0x2028, grp_scroll,                 "iii",              graphics, none) \
  X(0x202A, CG_PAGE_SIZE,               "i",                ui,       none) \
  X(0x202B, grp_scroll_rect,            "iiiiii",           graphics, none) \
  X(0x202C, grp_rule_trans,             "iii",              graphics, none) \
  X(0x202D, CG_GROUP,                   "S",                ui,       none) \
  X(0x2030, grp_modify_copy,            "iiiiiiiiii",       graphics, none) \
  X(0x2031, grp_rotate_copy,            "iiiiiiiiiiiiiiii", graphics, none) \
  X(0x2032, grp_rotate_copy_center,     "iiiiiiiiiiiiii",   graphics, none) \
  X(0x2033, grp_extcopy_level,          "iiiiiiiii",        graphics, none) \
  X(0x2034, grp_gradationV,             "iiiiiii",          graphics, none) \
  X(0x2035, grp_extcopy_trans,          "iiiiiiiii",        graphics, none) \
  X(0x2036, grp_mawatte_copy,           "iiiiiiiiiiiii",    graphics, none) \
  X(0x2102, FRAME_LIMIT,                "si",               shell,    none) \
  X(0x2103, timer_callback,             "iis",              shell,    none) \
  X(0x2104, timer_callback_remove,      "s",                shell,    none) \
  X(0x2106, FLAG_2106,                  "",                 core,     none)

// X(number, name, arguments, owner, flags): the built-in functions that
// expressions call with code 0x0130 and an empty name. Arguments use the
// operand letters of the opcodes. External programs: "open" uses the shell's
// open action, "start" creates a process.
#define MORLIN_BUILTINS(X) \
  X(0x1004, name_entry,             "",     text,     none) \
  X(0x1008, sound_is_directsound,   "",     audio,    none) \
  X(0x1009, sound_ready_flag,       "",     audio,    none) \
  X(0x100A, music_device,           "",     audio,    none) \
  X(0x100B, input_from_keyboard,    "",     ui,       none) \
  X(0x100C, NAME_CHANGED,           "",     text,     none) \
  X(0x100D, SURNAME_CHANGED,        "",     text,     none) \
  X(0x100E, GIVEN_NAME_CHANGED,     "",     text,     none) \
  X(0x100F, skip_state,             "",     persist,  none) \
  X(0x1010, string_length,          "i",    core,     none) \
  X(0x1011, random,                 "i",    core,     none) \
  X(0x1012, max,                    "ii",   core,     none) \
  X(0x1013, min,                    "ii",   core,     none) \
  X(0x1014, string_new,             "s",    core,     none) \
  X(0x1015, str_tbl,                "iS",   core,     none) \
  X(0x1016, string_from_int,        "i",    core,     none) \
  X(0x1017, string_from_int_wide,   "i",    core,     none) \
  X(0x1018, installed_to_disk,      "",     persist,  none) \
  X(0x1019, string_concat,          "ss",   core,     none) \
  X(0x101A, int_tbl,                "iz",   core,     none) \
  X(0x101B, string_to_int,          "s",    core,     none) \
  X(0x101C, abs,                    "i",    core,     none) \
  X(0x101D, string_mid,             "sii",  core,     none) \
  X(0x101E, string_compare,         "ss",   core,     none) \
  X(0x101F, image_exists,           "s",    graphics, none) \
  X(0x1020, array_new_15,           "",     core,     none) \
  X(0x1021, array_get,              "ii",   core,     none) \
  X(0x1024, string_icompare,        "ss",   core,     none) \
  X(0x1025, sin10000,               "i",    core,     none) \
  X(0x1026, cos10000,               "i",    core,     none) \
  X(0x1027, double_click_probe,     "",     ui,       none) \
  X(0x1028, array_new,              "i",    core,     none) \
  X(0x102C, auto_mode_state,        "",     persist,  none) \
  X(0x110A, skip_state,             "",     persist,  alias) \
  X(0x1120, save_allowed,           "",     persist,  none) \
  X(0x1211, IS_MSG_SHOWN,           "",     text,     none) \
  X(0x1213, MSG_PREV_PAGE,          "i",    text,     none) \
  X(0x1214, MSG_NEXT_PAGE,          "i",    text,     none) \
  X(0x1219, DEFAULT_FONT_FACE,      "",     text,     none) \
  X(0x130F, voice_enabled_2,        "",     audio,    none) \
  X(0x1310, voice_enabled_1,        "",     audio,    none) \
  X(0x1314, open_file,              "s",    core,     none) \
  X(0x1315, open_cd_file,           "s",    core,     none) \
  X(0x1316, start_program,          "ss",   core,     none) \
  X(0x1317, start_cd_program,       "ss",   core,     none) \
  X(0x1318, open_save_file,         "s",    core,     none) \
  X(0x1319, start_save_program,     "ss",   core,     none) \
  X(0x131B, wait_click_value,       "",     shell,    none) \
  X(0x131F, open_file_wait,         "s",    core,     none) \
  X(0x1320, open_cd_file_wait,      "s",    core,     none) \
  X(0x1324, open_save_file_wait,    "s",    core,     none) \
  X(0x1325, start_program_wait,     "ss",   core,     none) \
  X(0x1326, start_cd_program_wait,  "ss",   core,     none) \
  X(0x1327, start_save_program_wait, "ss",   core,     none) \
  X(0x132D, voice_enabled_0,        "",     audio,    none) \
  X(0x1506, page_len_x,             "i",    graphics, none) \
  X(0x1507, page_len_y,             "i",    graphics, none) \
  X(0x1508, page_free_number,       "",     graphics, none) \
  X(0x150A, page_check,             "i",    graphics, none) \
  X(0x1605, sprite_free_number,     "",     graphics, none) \
  X(0x160F, sprite_get_x,           "i",    graphics, none) \
  X(0x1610, sprite_get_y,           "i",    graphics, none) \
  X(0x1613, sprite_check,           "i",    graphics, none) \
  X(0x2001, rgb,                    "iii",  graphics, none) \
  X(0x2006, grp_point_get,          "iii",  graphics, none) \
  X(0x2010, image_len_x,            "s",    graphics, none) \
  X(0x2011, image_len_y,            "s",    graphics, none) \
  X(0x2012, image_has_antidata,     "s",    graphics, none) \
  X(0x2013, image_is_truecolor,     "s",    graphics, none) \
  X(0x2029, palette_color,          "i",    graphics, none) \
  X(0x202E, CG_GROUP_SIZE,          "s",    ui,       none) \
  X(0x202F, CG_GROUP_MEMBER,        "si",   ui,       none) \
  X(0x2101, timer_ms,               "",     shell,    none) \
  X(0x2105, date_number,            "",     core,     none) \
  X(0x2107, voice_length_ms,        "",     audio,    none) \
  X(0x2108, debug_switch,           "",     core,     none)

namespace core {

enum class Owner : uint8_t { core, data, graphics, text, ui, audio, persist, shell };
// The subsystem's folder name ("graphics").
const char* owner_name(Owner owner);

enum CatalogueFlag : uint8_t { kFlagNone = 0, kFlagText = 1, kFlagAlias = 2 };

// Opcode numbers by name: Op::grpcopy. Aliases have no constant of their own.
#define MORLIN_OP_CONSTANT_none(number, name) name = number,
#define MORLIN_OP_CONSTANT_text(number, name) name = number,
#define MORLIN_OP_CONSTANT_alias(number, name)
enum class Op : uint16_t {
#define MORLIN_OP_CONSTANT(number, name, shape, owner, flags) MORLIN_OP_CONSTANT_##flags(number, name)
  MORLIN_OPCODES(MORLIN_OP_CONSTANT)
#undef MORLIN_OP_CONSTANT
};
// Built-in numbers by name: Bi::random.
enum class Bi : uint16_t {
#define MORLIN_BI_CONSTANT(number, name, shape, owner, flags) MORLIN_OP_CONSTANT_##flags(number, name)
  MORLIN_BUILTINS(MORLIN_BI_CONSTANT)
#undef MORLIN_BI_CONSTANT
};
#undef MORLIN_OP_CONSTANT_none
#undef MORLIN_OP_CONSTANT_text
#undef MORLIN_OP_CONSTANT_alias

// One entry of either catalogue.
struct CatalogueEntry {
  uint16_t number;
  const char* name;
  const char* shape;     // operand letters (built-ins: their arguments)
  Owner owner;
  uint8_t flags;         // CatalogueFlag bits
};
using OpcodeInfo = CatalogueEntry;
using BuiltinInfo = CatalogueEntry;

// The whole opcode catalogue, sorted by number.
const OpcodeInfo* opcode_table(int* count);
// Entry for an opcode number, or nullptr when it is not in the catalogue.
const OpcodeInfo* opcode_find(uint16_t number);
inline const OpcodeInfo* opcode_find(Op op) { return opcode_find(uint16_t(op)); }
// Entry by mnemonic (case-sensitive), or nullptr; a shared name gives the lower number.
const OpcodeInfo* opcode_find_name(const char* name);
// Position of an entry in opcode_table (for tables indexed like it), -1 when none.
int opcode_index(uint16_t number);

// The built-in catalogue, sorted by number; lookups as for opcodes.
const BuiltinInfo* builtin_table(int* count);
const BuiltinInfo* builtin_find(uint16_t number);
inline const BuiltinInfo* builtin_find(Bi b) { return builtin_find(uint16_t(b)); }
const BuiltinInfo* builtin_find_name(const char* name);

// ---- Operand shapes ----

enum class ShapeKind : uint8_t {
  Int,          // i  integer argument: 0x0101, an expression, 0x0102 (fetch_int)
  Expr,         // e  bare expression (EXPR's own operand)
  Literal,      // l  4-byte literal value (fetch_literal)
  Offset,       // o  4-byte literal that is a code offset (a jump or handler target; -1 = none)
  String,       // s  NUL-terminated string (0x01 0x20 + name = a string variable)
  RawString,    // r  NUL-terminated string used literally (GRAMENU item tags)
  ArgList,      // a  argument list: (0x01F0 integer argument)* 0x01F1 (fetch_arguments)
  TextCtrl,     // c  one code byte, then the operands text_ctrl_operands gives for it
  IntList,      // z n N  integer arguments up to and including end_int (at most max_items)
  StringInt,    // p  pairs (string, int) up to and including a pair whose int is end_int
  IntInt,       // f  pairs (int, int) up to and including a pair whose first int is end_int
  StringList,   // S x  strings up to and including end_string (x: see first_may_end)
  MenuBlock,    // M G  offset of the first item marker, set-up code, items, end marker
  Marker,       // |  the rest is marker data: listed, but executing the opcode consumes nothing
};

struct ShapeLetter {
  char letter;
  ShapeKind kind;
  int32_t end_int;          // IntList, StringInt, IntInt: the integer that ends the list
  const char* end_string;   // StringList: the string that ends the list
  int max_items;            // IntList: at most this many integers are read (0 = no limit)
  // StringList x (TEXT_MACRO): the first string alone may be end_string (an
  // empty table); otherwise a second string follows before the list.
  bool first_may_end;
  uint16_t item_opcode;     // MenuBlock: the item marker; its shape after "|" describes an item,
  uint16_t end_opcode;      // whose last operand is the offset of the next marker; the end marker
  const char* description;  // how the compiler names the operand in messages
};
// The description of a letter, or nullptr for a letter that is not one.
const ShapeLetter* shape_letter(char letter);
// The operands executing the opcode reads: its shape up to a "|".
// (Returns the length of that prefix.)
size_t shape_executed_length(const char* shape);

// Operands that follow a TEXT_CTRL code byte, as a shape ("s", "si", "i",
// "ii", "iiii" or "" for codes without operands).
const char* text_ctrl_operands(int code);

// ---- Integer literals ----
// 4 bytes, each a base-255 digit + 1, least significant first; the value is
// zig-zag coded (0 -> 01 01 01 01, 1 -> 03 01 01 01, -1 -> 02 01 01 01).
constexpr int32_t kLiteralMax = 1073741823;
constexpr int32_t kLiteralMin = -1073741823;
inline bool literal_fits(int64_t v) { return v >= kLiteralMin && v <= kLiteralMax; }
// The value as the interpreter reads it: computed in 32 bits, so codes from
// 2^31 on do not decode to what was meant.
inline int32_t literal_decode(const uint8_t* p) {
  const uint32_t u = uint32_t(p[0] - 1) + uint32_t(p[1] - 1) * 255u + uint32_t(p[2] - 1) * 65025u +
                     uint32_t(p[3] - 1) * 16581375u;
  const int32_t su = int32_t(u);
  return (su & 1) ? -int32_t((uint32_t(su) + 1u) / 2u) : su / 2;
}
// False when the bytes are not a literal the interpreter reads as written (a
// zero byte, or a code of 2^31 - 1 or more).
bool literal_decode_exact(const uint8_t* p, int32_t* value);
// Writes the 4 bytes of v (kLiteralMin..kLiteralMax).
void literal_encode(int32_t v, uint8_t out[4]);

}  // namespace core
