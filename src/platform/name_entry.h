// The hero's name-entry dialog "NAME_ENTRY" (caption "名前登録"): two edit
// fields, surname (1000) and given name (1001), their labels (1007, 1008),
// two lines of explanation (1005, 1006), the standard names beside the
// fields (1003, 1004), and the buttons "決定" (1, default) and "ｷｬﾝｾﾙ" (2).
//
// The engine checks the names, asks for confirmation and shows the dialog
// again as it needs; this only shows it once and hands the fields back.
#pragma once

#include <string>

namespace plat {

// Control ids of NAME_ENTRY.
enum : int {
  NAME_ENTRY_SURNAME = 1000,
  NAME_ENTRY_GIVEN = 1001,
  NAME_ENTRY_SURNAME_HELP = 1003,
  NAME_ENTRY_GIVEN_HELP = 1004,
  NAME_ENTRY_INTRO = 1005,
  NAME_ENTRY_NOTE = 1006,
  NAME_ENTRY_SURNAME_LABEL = 1007,
  NAME_ENTRY_GIVEN_LABEL = 1008,
};

// The most bytes of Shift-JIS each field holds (and "決定" reads back).
constexpr int NAME_ENTRY_FIELD_BYTES = 58;

// Texts that replace the resource's own (Shift-JIS; null keeps the resource
// text, which is given after each field).
struct NameEntryTexts {
  const char* surname_label = nullptr;   // "姓"
  const char* given_label = nullptr;     // "名"
  const char* intro = nullptr;           // "主人公の名前を登録できます。\n姓、名を編集した後、決定ボタンを押して下さい。\n（姓、名ともに全角４文字まで）"
  const char* note = nullptr;            // "ｷｬﾝｾﾙボタンで、標準の名前で始める事が出来ます。\nまた、名前を登録されると、一部メッセージが変更されます。"
  const char* surname_help = nullptr;    // "標準：そるべん"
  const char* given_help = nullptr;      // "標準：みるかた"
};

// Shows NAME_ENTRY with the fields filled from *surname and *given
// (Shift-JIS, cut to NAME_ENTRY_FIELD_BYTES on whole characters). "決定":
// both fields are copied back and true is returned. "ｷｬﾝｾﾙ", Esc, closing
// the window, a quit or a dialog that cannot be shown: false, and the
// strings are left as they were.
bool name_entry(const NameEntryTexts& texts, std::string* surname, std::string* given);

}  // namespace plat
