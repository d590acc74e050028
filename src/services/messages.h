// The engine's own message texts, in one table: every box and script-error
// report the engine shows is written once here (UTF-8, exactly as the
// player sees it) and handed out in Shift-JIS, the engine's text encoding,
// converted on first use. Add a message as one X line; name it after the
// situation, not the words.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// X(id, text): text is UTF-8; format codes (%s, %d, %04X) take Shift-JIS
// strings and integers.
#define MORLIN_MESSAGES(X)                                                                                  \
  /* start-up and shutdown */                                                                               \
  X(system_end_overflow, "AddSystemEnd OverFlow!!")                                                         \
  X(window_hook_overflow, "AddWndPorc OverFlow!!!")                                                         \
  X(idle_proc_overflow, "AddIdolPorc OverFlow!!!")                                                          \
  X(window_create_failed, "window creation failed")                                                         \
  X(open_retry, "ファイル[%s]が開けません\nリトライしますか？")                                             \
  X(open_retry_cd, "ファイル[%s]が開けません\n製品CD-ROMの起動スクリーンから実行してください\nリトライしますか？") \
  X(env_missing, "環境設定ファイル[morlin.env]が見つかりません！\n製品CD-ROMから起動してください")           \
  X(sources_overflow, "圧縮ファイルの登録数が多すぎます")                                                   \
  X(script_damaged_stop, "スクリプトファイル[%s]が壊れているため続行できません")                             \
  X(no_font_in_cb_init, "$cb_init関数でフォントの設定がされていません")                                     \
  X(timer_failed, "タイマーの所得に失敗しました")                                                           \
  X(tick_callback_overflow, "CreateVCallBack OverFlow!!")                                                   \
  X(write_failed, "データの書き込みに失敗しました")                                                         \
  /* settings store */                                                                                      \
  X(crash_guard_caption, "異常終了の検出")                                                                  \
  X(crash_guard_question, "前回起動時に正常に終了できませんでした。安全性確保のため\nDirectXを使用しない設定に変更されています。\n\nDirectXを使用する設定に戻しますか？\n") \
  X(directdraw_next_start, "DirectDraw関係の設定が変更されました。\nこの設定は次回起動時から有効になります。") \
  X(directsound_next_start, "DirectSound関係の設定が変更されました。\nこの設定は次回起動時から有効になります。") \
  /* interpreter */                                                                                         \
  X(error_source, "\nエラー発生ソース : ")                                                                  \
  X(code_damaged, "ファイル[%s]のコードが壊れています(%08X)")                                                \
  X(function_not_found, "関数[%s]が見つかりませんでした。")                                                 \
  X(switch_bad_code, "SWITCH文で不正なコード")                                                              \
  X(file_function_missing, "ファイル[%s]に関数[%s]が見当たりません")                                         \
  X(file_main_missing, "ファイル[%s]に$main関数が見当たりません")                                            \
  X(opcode_unknown, "%s[%04X]命令コードが不明です。")                                                       \
  X(where_main, "メイン")                                                                                   \
  X(where_expression, "式評価")                                                                             \
  X(no_expression, "式が有りませんでした")                                                                  \
  X(argument_list_bad, "関数のパラメータ定義でコードミス")                                                  \
  X(stack_overflow, "FatalError : Stack OverFlow(+%d)")                                                     \
  X(depth_not_zero, "なんだかスタックポインタが区切り良くない")                                             \
  X(callback_missing, "[%s]コールバック関数が発見できませんでした")                                         \
  X(script_cache_overflow, "スクリプトキャッシュが溢れました")                                               \
  /* expressions and built-ins */                                                                           \
  X(bracket_stack, "カッコスタック変")                                                                      \
  X(assign_to_non_variable, "変数以外に代入しようとしました")                                               \
  X(int_tbl_range, "int_tbl : テーブル範囲外！")                                                            \
  X(str_tbl_range, "str_tbl : テーブル範囲外！")                                                            \
  X(builtin_undefined, "未定義の内部関数")                                                                  \
  /* variables, strings and arrays */                                                                       \
  X(string_param_bad, "文字列の代わりの変数パラメータの失格です！")                                         \
  X(array_id_bad, "配列ＩＤの失格です！")                                                                   \
  X(array_element_bad, "配列要素の失格です！")                                                              \
  X(string_pool_full, "文字列領域オーバー : 文字列の使用が多すぎます")                                       \
  X(array_pool_full, "配列領域登録エラー : %d*15のまとまった配列が取れません")                               \
  X(variable_name_long, "変数[%s]変数名が長すぎです。\nこの変数は正しくアクセスできません。")                \
  X(variable_table_full, "変数バッファが溢れました")                                                        \
  X(dim_set_negative, "dim_set()マイナスの値が指定されています。")                                          \
  /* timers */                                                                                              \
  X(script_timer_overflow, "timer_callback : コールバックの使用数が多すぎます。")                           \
  /* menus */                                                                                               \
  X(ifmenu_marker_bad, "IFMENUで実行エラー")                                                                \
  X(gramenu_marker_bad, "GRAMENUで実行エラー")                                                              \
  X(ifmenu_items_overflow, "IFMENU: 項目数が多すぎ")                                                        \
  X(gramenu_items_overflow, "GRAMENU: 項目数が多すぎ")                                                      \
  X(ifmenu_hotkeys_overflow, "IFMENU_HOTKEY: 設定数が多すぎ")                                               \
  X(gramenu_hotkeys_overflow, "GRAMENU_HOTKEY: 設定数が多すぎ")                                             \
  X(keymove_overflow, "gramenu_set_keymove: 設定数が多すぎ")                                                \
  X(menu_nesting_deep, "IGMENU: メニューの入れ子が深すぎ")                                                  \
  /* text */                                                                                                \
  X(text_empty, "内部エラー？メッセージ無し！")                                                             \
  X(text_ctrl_unknown, "そのコントロールまだ出来ていませン！(^^;")                                          \
  X(text_overflow, "メッセージが画面をはみ出しました!")                                                     \
  X(font_missing, "フォントが見つかりません\n%s")                                                           \
  X(name_too_long, "指定された[%s]は、文字数をオーバーしています。\n全角で４文字以内で指定して下さい")      \
  X(name_bad_char, "指定された[%s]には、使用できない文字が含まれています")                                  \
  X(name_confirm, "[%s %s]で登録します。よろしいですか？")                                                  \
  X(name_confirm_default, "標準の名前 [%s %s]で開始します。よろしいですか？")                               \
  /* graphics */                                                                                            \
  X(colour_depth, "256色以上を表示できる環境で実行してください")                                           \
  X(video_buffer_overflow, "CreateVideoBuffer : MAX_VIDEO_BUFFER足りん！")                                  \
  X(page_table_full, "CreateVIDPAGE: バッファオーバーフロー")                                               \
  X(page_create_zero, "page_create:ページ０を作成してます！")                                               \
  X(page_create_empty, "page_create : 大きさが０のページは作成出来ません！")                               \
  X(page_release_zero, "page_release:ページ０を開放してます！")                                             \
  X(transparency_no_page, "page_set_transparencyi:存在しないページが指定されました")                        \
  X(halftransparency_no_page, "page_set_halftransparencyi:存在しないページが指定されました")                \
  X(antidata_no_base, "page_set_antidata : 存在しないページが指定されました(基本データ)")                   \
  X(antidata_no_multiply, "page_set_antidata : 存在しないページが指定されました(乗算データ)")               \
  X(antidata_not_8bit, "page_set_antidata : 乗算データが８Bitでは有りません！")                             \
  X(page_create_file_zero, "page_create_file:ページ０を作成してます！")                                     \
  X(page_len_x_no_page, "page_len_x:存在しないページが指定されました")                                      \
  X(page_len_y_no_page, "page_len_y:存在しないページが指定されました")                                      \
  X(picture_no_page, "Page[%d]が存在しません")                                                              \
  X(point_set_no_page, "grp_grp_point_set:存在しないページが指定されました")                                \
  X(boxfill_no_page, "grp_boxfill:存在しないページが指定されました")                                        \
  X(grpcopy_no_page, "grpcopy(%d->%d) : %dのページが存在しません")                                          \
  X(grpcopy_24_to_8,                                                                                        \
    "grpcopy(%d->%d) : 24Bit->8Bitのコピーです\nFAQ : 乗算データ(???_.ed8)と同名のedtデータが存在するかも！") \
  X(swap_no_page, "grp_swap:ページが見つかりません")                                                        \
  X(extcopy_no_page, "grp_extcopy:存在しないページが指定されました")                                        \
  X(extcopy_24_to_8, "grp_extcopy:24->8Bitのコピーで半透明が指定されました")                                \
  X(bg_origin_no_page, "ページ１１が存在しませン！")                                                        \
  X(palette_copy_no_page, "palette_copyで存在しないページが指定されました")                                 \
  X(gradation_no_page, "grp_gradationV(%d) : %dのページが存在しません")                                     \
  X(modify_copy_no_page, "grp_modify_copy(%d->%d) : %dのページが存在しません")                              \
  X(modify_copy_24_to_8, "grp_modify_copy(%d->%d) : 24Bit->8Bitのコピーです")                               \
  X(rotate_copy_no_page, "grp_rotate_copy(%d->%d) : %dのページが存在しません")                              \
  X(rotate_copy_24_to_8, "grp_rotate_copy(%d->%d) : 24Bit->8Bitのコピーです")                               \
  X(mawatte_no_page, "grp_mawatte_copy:存在しないページが指定されました")                                   \
  X(mawatte_8bit, "grp_mawatte_copy:8Bitには対応していません")                                              \
  X(scroll_no_page, "grp_scrollで存在しないページが指定されました")                                         \
  /* sprites */ \
  X(sprite_get_pos_no_page, "sprite_get_pos: データのページが有りません") \
  X(sprite_data_page_gone, "SPRITE : データページが存在しません\n\t\t\t\t\tスプライトより先にページを開放していませんか？") \
  X(sprite_create_no_page, "sprite_create : データのページが有りません") \
  X(sprite_create_zero, "sprite_create:ページ０を作成してます！") \
  X(sprite_create_empty, "sprite_create : 大きさが０のスプライトは作成できません") \
  X(sprite_table_full, "sprite_create : スプライトエリアに空きが有りません") \
  X(sprite_release_zero, "sprite_release:ページ０を開放してます！") \
  X(sprite_off_bad_number, "sprite_off : 不正な番号") \
  X(sprite_on_bad_number, "sprite_on : 不正な番号") \
  X(sprite_move_no_page, "sprite_sprite_move : データのページが有りません") \
  X(sprite_tl_no_page, "sprite_tl_set : データのページが有りません") \
  X(sprite_tl_bad_page, "sprite_tl_set : AntiPage付きか、透明色無しのページしか指定出来ません") \
  X(sprite_priority_no_sprite, "sprite_priority_set: スプライトが有りません") \
  X(sprite_callback_no_sprite, "sprite_set_callback(%d):スプライトが有りません") \
  X(sprite_animate_no_page, "sprite_animate_define : データのページが有りません") \
  X(sprite_draw_callback_overflow, "sprite_draw_callback : コールバックの使用数が多すぎます。") \
  /* sound */ \
  X(sound_not_found, "sound : [%s]が発見できません。") \
  X(ds_switched_off, "DirectSoundを使用しない設定に変更しました。") \
  X(ds_init_failed, "DirectSound の ｲﾆｼｬﾗｲｽﾞ に失敗しました\n以後、音の出力を ｷｬﾝｾﾙ します\n\n他の ﾌﾟﾛｸﾞﾗﾑ が ｻｳﾝﾄﾞ を使用している場合は\nその ﾌﾟﾛｸﾞﾗﾑ を終了した後、再度実行して下さい") \
  X(ds_setting_changed, "DirectSound関係の設定が変更されました。\nこの設定は次回起動時から有効になります。") \
  X(cd_wrong_disc, "間違った音楽CDが挿入されています。\n正しい音楽CDを挿入してください。") \
  X(cd_play_failed, "CD音声が再生できませんでした\nCDを挿入するか、他のｵｰﾃﾞｨｵを選択してください") \
  X(voice_not_found, "voice : ファイル%sが見つかりません！") \
  X(voice_kuchipaku_no_page, "voice_kuchipaku : データのページが有りません") \
  /* the default hero names */                                                                              \
  X(default_family_name, "そるべん")                                                                        \
  X(default_given_name, "みるかた")

namespace svc {

// The enumerators count up from 0 in table order: system_end_overflow is 0, window_hook_overflow
// 1, idle_proc_overflow 2. Inserting or moving a message renumbers those after it, which is
// harmless inside one build because the text array is generated from the same list, but it means
// the numbers must not be saved or written as literals. The enum is scoped, so plain names such as
// text_empty stay out of the namespace, and using an id as an index takes an explicit cast, as
// msg() does.
enum class Msg : int {
// Keeps the id and drops the text; the comma left after the last enumerator is allowed. Using an
// id twice fails to compile as a repeated enumerator, while repeating a text is fine:
// directsound_next_start and ds_setting_changed have the same wording but are two ids with two
// table slots.
#define MORLIN_MESSAGE_ID(id, text) id,
  MORLIN_MESSAGES(MORLIN_MESSAGE_ID)
#undef MORLIN_MESSAGE_ID
};

// The message in Shift-JIS (valid for the whole run).
const char* msg(Msg id);
// The message as written, UTF-8 (for logs).
const char* msg_utf8(Msg id);
// The message with its format codes filled in (Shift-JIS template, so
// Shift-JIS string arguments stay intact).
std::string msgf(Msg id, ...);
// For callers that already hold a va_list; msgf is a thin wrapper around it. The arguments must
// match the text's format codes in number, order and type, and the compiler cannot check this
// because the template is looked up at run time. For example opcode_unknown, "%s[%04X]...", takes
// a char pointer and then an integer, and 0x12 prints as [0012]; grpcopy_no_page takes three
// integers. The caller keeps the duty of calling va_end and must not read more arguments from the
// list afterwards. The returned string is a separate copy, so it does not depend on the cached
// template.
std::string vmsgf(Msg id, va_list args);

}  // namespace svc
