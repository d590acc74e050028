// One-line meanings of the opcodes and built-ins for the generated reference
// (docs/opcodes.md): {number, "meaning"}, in number order. Every catalogue
// entry needs one (a test says which are missing).
#pragma once

namespace docs {

// Pairs a number with a description, as constant data for two separate tables: one for opcodes,
// one for built-in functions. The two number spaces overlap, so a number means nothing until the
// table is chosen: 0x1120 is the CG gallery as an opcode but the save-lock query as a built-in,
// and 0x110A, 0x160F and 0x1610 are shared in the same way. Neither table has an end marker or a
// stored count, so a reader takes the length from the array type. The entries hold no logic and
// need no set-up before use.
struct Meaning {
  // The key of an entry, unique within its table and strictly ascending there. It cannot serve as
  // an array index, since the numbers have gaps: 0x0303 is followed directly by 0x0410. Names in
  // the trailing comments are no substitute for it, because they repeat: MENU_TIMEOUT stands at
  // both 0x0486 and 0x0498, and CG_MODE at both 0x1120 and 0x2026.
  unsigned number;
  // Points to a string literal, so it stays valid for the whole run and must not be freed. Each
  // text is a single line without a line break. Some hold characters outside ASCII, such as π or
  // Japanese text, so a byte count is not a character count. Some also contain escaped quotes, and
  // the one for 0x2029 contains a vertical bar, which matters to code that places the text in
  // Markdown table cells.
  const char* text;
};

// Many texts give the operands first, then a colon, then the effect: "int x, y: set pen" for
// 0x1208. List terminators are part of the meaning and differ: the tables at 0x1307 and 0x130E end
// at -9999, the string lists at 0x1120 and 0x202D at SYSTEMOFDOWN, but 0x1023 only at -999999. By
// that text, values 5, -9999, 7, -999999 fill elements 0 to 2, with -9999 stored as data. A new
// entry goes at its place in number order; the array bound follows from the list, and inline lets
// several source files include the header.
inline constexpr Meaning kOpcodeMeanings[] = {
    {0x0101, "expression statement; result register = value (also the integer-argument marker)"},  // EXPR
    {0x01E0, "literal index, string name: assign parameter slot to a variable"},  // PARAM
    {0x0301, "string: show window, put text item (SPACEINDENT strips leading spaces while indented)"},  // TEXT
    {0x0302, "put MC_EOL (end of script text line)"},  // TEXT_EOL
    {0x0303, "byte code 0x10-0x1F (+operands): put a message control item"},  // TEXT_CTRL
    {0x0410, "string function, argument list: push frame and call (current script, then resident scripts)"},  // CALL
    {0x0420, "return to caller frame or end the natively entered dispatch loop; marks text read"},  // RETURN
    {0x0480, "text menu block (literal, set-up code, items ... IFMENU_END); result = chosen body's result"},  // IFMENU
    {0x0481, "item marker (executed: repeat menu, end body)"},  // IFMENU_ITEM
    {0x0482, "end marker (executed: repeat menu, end body)"},  // IFMENU_END
    {0x0483, "int x,y,w,h: rectangle of the item being set up (from $im_set_tagarea)"},  // IFMENU_AREA
    {0x0484, "int item number chosen by cancel"},  // IFMENU_CANCEL
    {0x0485, "int item number taken on decide with no highlight"},  // IFMENU_DEFAULT
    {0x0486, "int ms (0=60000): menu time-out"},  // MENU_TIMEOUT
    {0x0487, "int key, item number: hot key"},  // IFMENU_HOTKEY
    {0x0488, "int item number highlighted first"},  // IFMENU_FIRST
    {0x0490, "graphic menu block (literal, set-up code, items with rect ... GRAMENU_END); result = chosen body's result"},  // GRAMENU
    {0x0491, "item marker (executed: repeat menu, end body)"},  // GRAMENU_ITEM
    {0x0492, "end marker (executed: repeat menu, end body)"},  // GRAMENU_END
    {0x0494, "int item number chosen by cancel"},  // GRAMENU_CANCEL
    {0x0495, "int item number taken on decide with no highlight"},  // GRAMENU_DEFAULT
    {0x0496, "int dx, dy added to item rectangles"},  // GRAMENU_OFFSET
    {0x0497, "int tag, up, down, left, right (64 entries max)"},  // gramenu_set_keymove
    {0x0498, "int ms (0=60000): menu time-out (same handler as 0x0486)"},  // MENU_TIMEOUT
    {0x049A, "int key, item number: hot key"},  // GRAMENU_HOTKEY
    {0x049B, "force mouse mode for next menu run"},  // GRAMENU_MOUSEONLY
    {0x049C, "int item number highlighted first"},  // GRAMENU_FIRST
    {0x04E0, "literal table: walk CASE/DEFAULT chain against the result register"},  // SWITCH
    {0x04E1, "literal value, literal next: skipped in straight-line execution"},  // CASE
    {0x04E2, "literal next: skipped in straight-line execution"},  // DEFAULT
    {0x04E3, "no operation (end of a SWITCH chain)"},  // SWITCH_END
    {0x04FD, "literal target: jump when the result register is 0"},  // JUMP_IF_FALSE
    {0x04FE, "literal target: jump when the result register is not 0"},  // JUMP_IF_TRUE
    {0x04FF, "literal target: jump"},  // JUMP
    {0x1001, "run engine_reset (every module reset, $cb_init)"},  // ENGINE_RESET
    {0x1002, "zero variables, free the string pool"},  // CLEAR_VARIABLES
    {0x1003, "clear variables, system variables and names; write the system data file"},  // CLEAR_ALL_DATA
    {0x1005, "string family, string given: set hero names in game state and system data"},  // SET_HERO_NAMES
    {0x1006, "string text: information box"},  // MESSAGE_BOX
    {0x1007, "string text: call $cb_message with the text as a string handle"},  // SEND_MESSAGE
    {0x1022, "int array, int index, int value: set an array element"},  // dim_set
    {0x1023, "int array, ints up to -999999: set elements 0.. in order"},  // DIM_INIT
    {0x1029, "strings: value callback, action callback, keywords... \"[!none!]\""},  // TEXT_MACRO
    {0x102A, "allows video/sound capture"},  // CAPTURE_ENABLE
    {0x102B, "disallows and stops capture"},  // CAPTURE_DISABLE
    {0x1080, "string name: debug-mode information box with the variable's value"},  // SHOW_VARIABLE
    {0x1101, "string file, argument list: unwind and start $main of the file"},  // GOTO_FILE
    {0x1102, "string file: arm a file jump taken on click or when skipping"},  // GOTO_FILE_ON_SKIP
    {0x1103, "string file, argument list: call $main of another file"},  // CALL_FILE
    {0x1104, "write system data and read flags, record normal end, exit 0"},  // EXIT
    {0x1105, "as CALL_FILE, script loaded resident"},  // CALL_FILE_RESIDENT
    {0x1106, "unwind and end the current run of start"},  // RESTART
    {0x1107, "enter F9 skip mode"},  // ENTER_SKIP
    {0x1108, "clear mode requests, deliver callbacks, update screen"},  // MODES_OFF
    {0x1109, "forbid F9"},  // FORBID_SKIP
    {0x110A, "allow F9"},  // ALLOW_SKIP
    {0x1114, "calls $cb_rclick now"},  // RCLICK_CALLBACK
    {0x1115, "disables the right-click callback"},  // RCLICK_DISABLE
    {0x1116, "enables the right-click callback"},  // RCLICK_ENABLE
    {0x1117, "clears the right-click callback switches"},  // RCLICK_RESET
    {0x111E, "literal target: set left-click handler (immediate jump when skipping)"},  // ON_LEFT_CLICK
    {0x111F, "literal target: set right-click handler"},  // ON_RIGHT_CLICK
    {0x1120, "strings up to SYSTEMOFDOWN: CG gallery ($cb_cg_mode_prepare, $cb_cg_mode pages)"},  // CG_MODE
    {0x1121, "enter F8 auto mode"},  // ENTER_AUTO
    {0x1122, "string file, string function, argument list: call a named function of another file"},  // CALL_FILE_FUNCTION
    {0x1123, "forbid F8"},  // FORBID_AUTO
    {0x1124, "allow F8"},  // ALLOW_AUTO
    {0x1125, "forbid F5"},  // FORBID_READSKIP
    {0x1126, "allow F5"},  // ALLOW_READSKIP
    {0x1127, "enter F5 read-skip mode"},  // ENTER_READSKIP
    {0x1128, "enter the mode given by Caps Lock / the Caps-Lock setting"},  // ENTER_CAPS_MODE
    {0x1129, "string file: add to the read-tracking list"},  // TRACK_FILE
    {0x112A, "clear requests, release Caps Lock and input, deliver, update screen"},  // MODES_RESET
    {0x112B, "discard all read flags"},  // READFLAGS_CLEAR
    {0x112C, "effect-speed lock on (effect speed reads 100)"},  // EFFECT_SPEED_LOCK_ON
    {0x112D, "effect-speed lock off"},  // EFFECT_SPEED_LOCK_OFF
    {0x1201, "int left, top, width, height: message window rectangle, pen reset"},  // MSG_WINDOW
    {0x1203, "clear message window ($cb_console_cls)"},  // MSG_CLS
    {0x1204, "show message window ($cb_console_make/on)"},  // MSG_SHOW
    {0x1205, "hide message window ($cb_console_off)"},  // MSG_HIDE
    {0x1206, "int height, line pitch(-1=5/4h), char pitch(-1=h/2), face: put MC_FONT"},  // MSG_FONT
    {0x1207, "int text colour, shadow colour: put MC_COLOR"},  // MSG_COLOR
    {0x1208, "int x, y: set pen"},  // MSG_LOCATE
    {0x1209, "push font block + pen (16-entry ring)"},  // MSG_PUSH
    {0x120A, "pop font block + pen"},  // MSG_POP
    {0x120B, "int height, pitch(-1=h/2), face: label font"},  // LABEL_FONT
    {0x120C, "int page, x, y (60000 = centred): label target"},  // LABEL_POS
    {0x120D, "int colour, shadow: label colours"},  // LABEL_COLOR
    {0x120E, "string: draw label"},  // LABEL_TEXT
    {0x120F, "push label state"},  // LABEL_PUSH
    {0x1210, "pop label state"},  // LABEL_POP
    {0x1212, "int position (-1 = last page): redraw a history page instantly"},  // MSG_REPLAY
    {0x1215, "string: show window, put text + MC_EOL"},  // TEXT_LINE
    {0x1216, "int position (-1 = last page): redraw a history page with waits"},  // MSG_REPLAY_WAIT
    {0x1218, "int value, digits, zero_pad: draw number label"},  // LABEL_NUMBER
    {0x1301, "places a click-wait code into the message text"},  // PAUSE
    {0x1302, "waits for a click (auto mode: auto pacing); optional timeout from WAIT_TIMEOUT"},  // WAIT_CLICK
    {0x1303, "starts pending voice, waits until no input is held"},  // WAIT_RELEASE
    {0x1304, "int ms: timed wait (starts pending voice)"},  // WAIT
    {0x1305, "string name: queues a voice code (name with extension WAV) into the message text"},  // VOICE_PLAY
    {0x1306, "queues a code that waits for the voice to end"},  // VOICE_WAIT
    {0x1307, "pairs (string name, int category) until -9999: speaker table for voice categories"},  // SPEAKER_TABLE
    {0x1308, "string name, int loop: queues a primary-effect play code"},  // SE_PLAY
    {0x1309, "stops the primary effect channel"},  // SE_STOP
    {0x130A, "queues a code that waits for the primary effect to end"},  // SE_WAIT
    {0x130B, "string name: play BGM on the user's music device; name saved in game state"},  // BGM_PLAY
    {0x130C, "stop BGM (remembered for \"*\")"},  // BGM_STOP
    {0x130D, "no operation"},  // BGM_NOP
    {0x130E, "pairs (string, int loop flag) until -9999: BGM table (order = CD track index)"},  // BGM_TABLE
    {0x1311, "stops the voice"},  // VOICE_STOP
    {0x1312, "string name + device-type ints until -9999 (max 12): play on first device that works"},  // BGM_PLAY_FALLBACK
    {0x1313, "int: CD track offset added to BGM table index"},  // CD_TRACK_OFFSET
    {0x131A, "int mask: arm keyboard and mouse input guards (swallow quick repeated presses, 280 ms, at most 4)"},  // INPUT_GUARD
    {0x131C, "int track, int seconds: music-CD identification"},  // CD_IDENTIFY
    {0x131D, "string path, int tile: installs a desktop wallpaper"},  // WALLPAPER_SET
    {0x131E, "string name, int tile: wallpaper from the installation CD folder"},  // WALLPAPER_CD
    {0x1321, "closes the sound output (DirectSound or waveOut)"},  // SOUND_OFF
    {0x1322, "opens the sound output and applies stored volumes when USEVOLUME"},  // SOUND_ON
    {0x1323, "string name, int tile: wallpaper from the installation folder"},  // WALLPAPER_INSTALLED
    {0x1328, "int ms: timeout for the next WAIT_CLICK (expiry unwinds the script stack)"},  // WAIT_TIMEOUT
    {0x1329, "pushes the primary-effect history (8 entries)"},  // SE_PUSH
    {0x132A, "pops the primary-effect history, restoring its looping effect"},  // SE_POP
    {0x132B, "int track, int seconds, int alternate seconds: music-CD identification with alternate pressing"},  // CD_IDENTIFY2
    {0x132C, "ints until -9999: alternate CD track lengths (seconds)"},  // CD_TRACK_LENGTHS
    {0x132E, "string name, int x, y, w, h: movie, sound closed, skippable"},  // MOVIE_PLAY_SIMPLE
    {0x132F, "string name, int x, y, w, h, close_sound, skippable: plays a movie and waits"},  // MOVIE_PLAY
    {0x1330, "same args: prepares a movie window"},  // MOVIE_OPEN
    {0x1331, "plays the prepared movie and waits"},  // MOVIE_RUN
    {0x1332, "int show: show (non-zero) or hide (NONE_CURSOR) the cursor; cancels gestures"},  // MC_CURSOR
    {0x1333, "mouse-callback mode on (install gesture hook)"},  // MC_ON
    {0x1334, "mouse-callback mode off (remove hook, release capture, arm input guards 7)"},  // MC_OFF
    {0x1335, "poll gestures, call $mc_on_* callbacks"},  // MC_POLL
    {0x1336, "string name, int loop: queues a secondary-effect play code"},  // SE2_PLAY
    {0x1337, "stops the secondary effect channel"},  // SE2_STOP
    {0x1338, "queues a code that waits for the secondary effect to end"},  // SE2_WAIT
    {0x1401, "set the save lock (no save points, no automatic save, menu save disabled)"},  // SAVE_LOCK
    {0x1402, "clear the save lock"},  // SAVE_UNLOCK
    {0x1403, "string title: store title, take snapshot, automatic save to slot 98"},  // SAVE_POINT
    {0x1404, "run the menu save now; result in @@@result_save"},  // RESULT_SAVE
    {0x1405, "run the menu load now"},  // MENU_LOAD
    {0x1406, "int slot: write the snapshot to the slot file"},  // SAVE_SLOT
    {0x1407, "int slot: load the slot file and restore"},  // LOAD_SLOT
    {0x1408, "string title: set the save title (restarts video capture naming)"},  // SET_TITLE
    {0x1409, "6 ints: slot screen text colours/font parameters"},  // SLOT_TEXT_COLOURS
    {0x140A, "6 ints: slot screen geometry"},  // SLOT_LAYOUT
    {0x140B, "2 ints: caption colours"},  // CAPTION_COLOURS
    {0x140C, "4 ints: caption rectangle"},  // CAPTION_AREA
    {0x140D, "4 ints: caption font"},  // CAPTION_FONT
    {0x140E, "int slot: delete the slot file"},  // DELETE_SLOT
    {0x140F, "4 ints: slot text font"},  // SLOT_FONT
    {0x1410, "string name, int notify: save to name.SAV"},  // SAVE_NAMED
    {0x1411, "string name, int notify: load name.SAV and restore"},  // LOAD_NAMED
    {0x1501, "create a page (page, width, height, truecolour flag); 0 size or page 0 is an error"},  // page_create
    {0x1502, "release a page; page 0 is an error, pages 1-9 stay"},  // page_release
    {0x1503, "set the transparent colour of an 8-bit page"},  // page_set_transparencyi
    {0x1504, "set half-transparency key colour, tint colour and percent of a page"},  // page_set_halftransparencyi
    {0x1505, "attach an 8-bit multiply page (AntiPage) to a page"},  // page_set_antidata
    {0x1509, "create a page sized to an image file and draw the image into it"},  // page_create_file
    {0x150B, "as page_create_file, then apply a contrast curve to an 8-bit image"},  // page_create_file_contrast
    {0x1601, "no operation"},  // (none)
    {0x1602, "no operation"},  // (none)
    {0x1603, "hide a sprite (decrement its on-count); -1 = all"},  // sprite_off
    {0x1604, "show a sprite (increment its on-count); -1 = all"},  // sprite_on
    {0x1606, "create or redefine a sprite from a data page rectangle"},  // sprite_create
    {0x1607, "erase and delete a sprite"},  // sprite_release
    {0x1608, "define and start a looping frame animation (frame, ms pairs, -9999 end)"},  // sprite_animate_define
    {0x1609, "move a sprite to (x, y) over a time (scaled by effect speed)"},  // sprite_sprite_move
    {0x160A, "wait until a sprite (or any) stops moving"},  // sprite_wait
    {0x160C, "set the script function called when the sprite's move ends"},  // sprite_set_callback
    {0x160D, "int sprite,bx,by,bw,bh,key; string on_click,on_enter,on_leave,on_press: script button (64 max)"},  // BUTTON_ADD
    {0x160E, "int sprite (-1 all): free its buttons"},  // BUTTON_DELETE
    {0x160F, "leave the hovered button, disable all script buttons (the built-in function with the same number is sprite_get_x)"},  // BUTTON_DISABLE
    {0x1610, "leave the hovered button, enable all script buttons (the built-in function with the same number is sprite_get_y)"},  // BUTTON_ENABLE
    {0x1611, "draw a sprite just above another (-1 = top)"},  // sprite_priority_set
    {0x1612, "draw a sprite just below another (-1 = bottom)"},  // sprite_priority_set_below
    {0x1614, "set or fade a sprite's translucency level"},  // sprite_tl_set
    {0x1615, "register a script function called every sprite tick"},  // sprite_draw_callback
    {0x1616, "unregister a draw callback"},  // sprite_draw_callback_off
    {0x1617, "play a voice and animate a sprite's mouth from its loudness at once"},  // voice_kuchipaku
    {0x1618, "play a voice; mouth animation starts when the voice starts"},  // voice_kuchipaku_sync
    {0x2002, "flush the window when IS_UPDATE (default 1) and nesting is 0, then take the update lock"},  // grp_update_begin
    {0x2003, "release the update lock (no repaint)"},  // grp_update_end
    {0x2004, "recompose/notify a page rectangle or force a sprite tick"},  // grp_update_region
    {0x2005, "report the rectangle (x, y, w, h) as changed and repaint at once"},  // grp_refresh
    {0x2007, "set one pixel of a page"},  // grp_grp_point_set
    {0x2008, "copy a rectangle between pages (and between their multiply pages)"},  // grpcopy
    {0x2009, "swap two rectangles between pages"},  // grp_swap
    {0x200A, "copy a rectangle honouring the source page's transparency attributes"},  // grp_extcopy
    {0x200B, "fill a rectangle with a colour"},  // grp_boxfill
    {0x200C, "fill a rectangle mixing a colour in by percent"},  // grp_boxfill_blend
    {0x200D, "set the origin of background page 11"},  // grp_bg_origin
    {0x200E, "no operation"},  // (none)
    {0x200F, "draw an image file into a page at (x, y), with its companion multiply file if one exists"},  // pic_load
    {0x2016, "call $cb_black_out(speed) (-255 when skipping)"},  // pic_black_out
    {0x2018, "call $cb_white_out(speed) (-255 when skipping)"},  // pic_white_out
    {0x2019, "call $cb_trans(speed) (-255 when skipping or effect speed 0), set picture-shown flag"},  // pic_trans
    {0x201B, "call $cb_pic_wipe(speed), set picture-shown flag"},  // pic_wipe
    {0x201C, "call $cb_pic_top(name, x, y), gallery bookkeeping"},  // pic_top
    {0x201D, "automatic picture-change save (SAVEONPICBACK), call $cb_pic_back(name, x, y)"},  // pic_back
    {0x201F, "string name: put a face item into the message stream (face callback)"},  // FACE
    {0x2022, "copy palette and transparency attributes between 8-bit pages"},  // palette_copy
    {0x2023, "pattern transition (type >= 0) or crossfade (type < 0) from page 1 to page 0"},  // grp_trans
    {0x2024, "black out pages 11/12, then transition or fade to black"},  // grp_black_out
    {0x2025, "white out pages 11/12, then transition or fade to white"},  // grp_white_out
    {0x2026, "same handler as 0x1120"},  // CG_MODE
    {0x2027, "draw the .sal (ED8-format) file of a name into a page at (x, y)"},  // sal_load
    {0x2028, "scroll a page (0 = screen with sprites, -1 = display offset)"},  // grp_scroll
    {0x202A, "int: gallery page size (reset to 10 after each gallery)"},  // CG_PAGE_SIZE
    {0x202B, "move a rectangle of the screen page and recompose the uncovered strips"},  // grp_scroll_rect
    {0x202C, "mask-page driven transition from page 1 to page 0"},  // grp_rule_trans
    {0x202D, "strings head, members... SYSTEMOFDOWN: CG group"},  // CG_GROUP
    {0x2030, "scaled rectangle copy"},  // grp_modify_copy
    {0x2031, "rotated and scaled copy around given centres"},  // grp_rotate_copy
    {0x2032, "grp_rotate_copy with the destination centre at the rectangle centre"},  // grp_rotate_copy_center
    {0x2033, "grp_extcopy with a level (opacity for plain pages, extra transparency through multiply pages)"},  // grp_extcopy_level
    {0x2034, "vertical two-colour gradient fill"},  // grp_gradationV
    {0x2035, "grp_extcopy with a transparency level"},  // grp_extcopy_trans
    {0x2036, "copy as slanted stripes split in opposite directions"},  // grp_mawatte_copy
    {0x2102, "string variable, int ms: frame-rate limiter"},  // FRAME_LIMIT
    {0x2103, "int base, int interval, string function: one-shot script timer"},  // timer_callback
    {0x2104, "string function: removes a script timer"},  // timer_callback_remove
    {0x2106, "no arguments; accepted and without effect"},  // FLAG_2106
};

// These texts describe the value handed back. Some lean on their neighbours: 0x100C speaks of the
// two results below it and 0x100E of the same as 0x100D, so those three stay together. The
// formulas can be checked by hand. For 0x2105, 14:00 UTC on 5 March 2024 gives 14 + 500 + 30000 +
// 24000000 = 24030514. For 0x2107, 88200 bytes at 22050 Hz give 88200000 / 44100 = 2000 ms. For
// 0x1025, angle 300 (30 degrees) gives 4999 and not 5000, because the shortened π puts the product
// just under 5000 and the fraction is cut off.
inline constexpr Meaning kBuiltinMeanings[] = {
    {0x1004, "runs the hero-name entry dialog; 1 when names were confirmed, 0 when cancelled"},  // name_entry
    {0x1008, "1 when DirectSound is the sound output"},  // sound_is_directsound
    {0x1009, "always 1"},  // sound_ready_flag
    {0x100A, "current music device type"},  // music_device
    {0x100B, "1 when the last input event came from a tracked key (the input source flag of is 0), else 0"},  // input_from_keyboard
    {0x100C, "bitwise or of the two results below"},  // NAME_CHANGED
    {0x100D, "0 when the environment flag NAMECHG is 0; otherwise the byte comparison of the hero's family name with its default: 0 equal, −1 or 1"},  // SURNAME_CHANGED
    {0x100E, "the same for the hero's given name"},  // GIVEN_NAME_CHANGED
    {0x100F, "1 when skip mode is on; else 2 when no $cb_moji_out reveal is running and the effect speed is 0; else 3 when the current text was already read, 0 when not (the text is marked read in both cases); defines the conditions"},  // skip_state
    {0x1010, "length in bytes of the string (handle outside the pool counts as slot 0)"},  // string_length
    {0x1011, "next value of the engine random generator modulo n"},  // random
    {0x1012, "larger of a and b"},  // max
    {0x1013, "smaller of a and b"},  // min
    {0x1014, "new string handle holding s"},  // string_new
    {0x1015, "new string handle of the string at position index (0-based); index outside: report \"str_tbl : テーブル範囲外！\", result 0x7FFF0000"},  // str_tbl
    {0x1016, "new string handle of n in decimal"},  // string_from_int
    {0x1017, "new string handle of n in full-width digits \"０\"..\"９\" with \"－\" for negative, without leading spaces, for −99999..99999"},  // string_from_int_wide
    {0x1018, "1 when an archive was found in the save folder"},  // installed_to_disk
    {0x1019, "new string handle of a followed by b"},  // string_concat
    {0x101A, "the argument at position index; index outside: report \"int_tbl : テーブル範囲外！\", result 0"},  // int_tbl
    {0x101B, "decimal value of s (optional leading white space and sign, then decimal digits up to the first other character; no digits gives 0)"},  // string_to_int
    {0x101C, "absolute value"},  // abs
    {0x101D, "new string handle of count characters of s from character start (0-based); a double-byte Shift-JIS character counts as one; at most 127 bytes"},  // string_mid
    {0x101E, "−1, 0 or 1 by byte comparison"},  // string_compare
    {0x101F, "1 when name.EDT, name.ED8 or name.JPG (tried in this order) can be opened through the file layer"},  // image_exists
    {0x1020, "new array of 15 elements (one block)"},  // array_new_15
    {0x1021, "element value; see for errors"},  // array_get
    {0x1024, "case-insensitive comparison, negative, 0 or positive"},  // string_icompare
    {0x1025, "sin(angle × π / 1800) × 10000, truncated toward zero: angle in tenths of a degree, π taken as 3.1415926535, computed in double precision"},  // sin10000
    {0x1026, "cos(angle × π / 1800) × 10000, truncated toward zero"},  // cos10000
    {0x1027, "waits until no input is held and resets the virtual buttons (WaitInputRelease); then, for at most 300 ms and only while the double-click candidate of stays set, runs non-hot-key frame steps and reads the mouse state; as soon as the left button is held it returns the system millisecond time (timeGetTime) of the press that set the candidate; otherwise 0"},  // double_click_probe
    {0x1028, "new array of n elements"},  // array_new
    {0x102C, "auto_active of (the auto-mode request after the Caps-Lock sync); 0 while F8 is forbidden"},  // auto_mode_state
    {0x110A, "1 when skip mode is on; else 2 when no $cb_moji_out reveal is running and the effect speed is 0; else 3 when the current text was already read, 0 when not (the text is marked read in both cases); defines the conditions"},  // skip_state
    {0x1120, "1 when the save lock of is clear, else 0"},  // save_allowed
    {0x1211, "1 while the message window is shown"},  // IS_MSG_SHOWN
    {0x1213, "the history position of the page before position (-1: before the last page)"},  // MSG_PREV_PAGE
    {0x1214, "the history position of the page after position (-1: the last page)"},  // MSG_NEXT_PAGE
    {0x1219, "the current Font setting, which is the default message face"},  // DEFAULT_FONT_FACE
    {0x130F, "1 when voices of category 2 play with the current Voice setting"},  // voice_enabled_2
    {0x1310, "1 when voices of category 1 play with the current Voice setting"},  // voice_enabled_1
    {0x1314, "opens a file with the program the desktop uses for it; 1 on success"},  // open_file
    {0x1315, "opens a file of the installation CD's folder (CDROM setting); 1 on success"},  // open_cd_file
    {0x1316, "starts a program in a folder; 1 on success"},  // start_program
    {0x1317, "starts a program in a folder of the installation CD; 1 on success"},  // start_cd_program
    {0x1318, "opens a file of the save folder; 1 on success"},  // open_save_file
    {0x1319, "starts a program in a folder of the save folder; 1 on success"},  // start_save_program
    {0x131B, "wait_click of: 0 none, 1 left, 2 right"},  // wait_click_value
    {0x131F, "the same, and waits until that program has ended"},  // open_file_wait
    {0x1320, "the same, and waits until the program has ended"},  // open_cd_file_wait
    {0x1324, "the same, and waits until the program has ended"},  // open_save_file_wait
    {0x1325, "the same, and waits until it has ended"},  // start_program_wait
    {0x1326, "the same, and waits until it has ended"},  // start_cd_program_wait
    {0x1327, "the same, and waits until it has ended"},  // start_save_program_wait
    {0x132D, "1 when voices of category 0 play with the current Voice setting"},  // voice_enabled_0
    {0x1506, "width of a page in pixels"},  // page_len_x
    {0x1507, "height of a page in pixels"},  // page_len_y
    {0x1508, "a number n such that pages n to n+15 are all free"},  // page_free_number
    {0x150A, "0 no such page, 1 a 24-bit page, 2 an 8-bit page"},  // page_check
    {0x1605, "a number n such that sprites n to n+15 do not exist"},  // sprite_free_number
    {0x160F, "x position of a sprite"},  // sprite_get_x
    {0x1610, "y position of a sprite"},  // sprite_get_y
    {0x1613, "whether a sprite exists"},  // sprite_check
    {0x2001, "the colour value of red, green and blue (0-255 each)"},  // rgb
    {0x2006, "colour of a page's pixel (an 8-bit page: of its palette entry); -1 outside the page"},  // grp_point_get
    {0x2010, "width of a picture file in pixels"},  // image_len_x
    {0x2011, "height of a picture file in pixels"},  // image_len_y
    {0x2012, "nonzero when the picture has a transparent index or a companion multiply file"},  // image_has_antidata
    {0x2013, "1 for a JPEG or EDT picture, 0 for an ED8"},  // image_is_truecolor
    {0x2029, "the colour value of a palette index (index | 0x01000000)"},  // palette_color
    {0x202E, "number of entries of the CG group of a name (1 when it is in none)"},  // CG_GROUP_SIZE
    {0x202F, "a new string: the name k entries after the head of the name's CG group"},  // CG_GROUP_MEMBER
    {0x2101, "engine_clock of (milliseconds; the virtual clock during video capture)"},  // timer_ms
    {0x2105, "hour + day × 100 + month × 10000 + (year mod 100) × 1000000, from the system clock in UTC"},  // date_number
    {0x2107, "length in milliseconds of the voice last analysed for lip-sync: its PCM byte count × 1000 / (2 × its sample rate), integer division"},  // voice_length_ms
    {0x2108, "value of the debug switch"},  // debug_switch
};

}  // namespace docs
