// The "NAME_ENTRY" dialog resource and its one showing.
#include "platform/name_entry.h"

#include "platform/dialog.h"
#include "platform/textconv.h"

namespace plat {

namespace {

// The resource as the program carries it, texts in Shift-JIS. Items are in
// tab order: the surname field has the focus first.
const DialogTemplate& name_entry_resource() {
  // Built on the first call and then shared, so callers must copy it before changing texts, as
  // name_entry does.
  static const DialogTemplate t = [] {
    auto item = [](int id, DlgKind kind, int x, int y, int w, int h, const char* utf8) {
      DialogItem it{id, kind, x, y, w, h, utf8_to_sjis(utf8)};
      // Only the edit fields get a byte limit; other kinds keep the default of DialogItem.
      if (kind == DlgKind::Edit) it.limit = NAME_ENTRY_FIELD_BYTES;
      return it;
    };
    DialogTemplate d;
    d.name = "NAME_ENTRY";
    d.title = utf8_to_sjis("名前登録");
    d.width = 209;
    d.height = 145;
    d.items = {
        item(NAME_ENTRY_SURNAME, DlgKind::Edit, 35, 80, 55, 14, ""),
        item(NAME_ENTRY_GIVEN, DlgKind::Edit, 35, 100, 55, 14, ""),
        item(IDOK, DlgKind::DefaultButton, 100, 125, 50, 14, "決定"),
        item(IDCANCEL, DlgKind::Button, 155, 125, 50, 14, "ｷｬﾝｾﾙ"),
        item(NAME_ENTRY_SURNAME_LABEL, DlgKind::TextRight, 0, 80, 34, 15, "姓"),
        item(NAME_ENTRY_GIVEN_LABEL, DlgKind::TextRight, 0, 100, 33, 15, "名"),
        item(NAME_ENTRY_INTRO, DlgKind::Text, 5, 5, 195, 30,
             "主人公の名前を登録できます。\n姓、名を編集した後、決定ボタンを押して下さい。\n（姓、名ともに全角４文字まで）"),
        item(NAME_ENTRY_NOTE, DlgKind::Text, 5, 40, 195, 30,
             "ｷｬﾝｾﾙボタンで、標準の名前で始める事が出来ます。\nまた、名前を登録されると、一部メッセージが変更されます。"),
        item(NAME_ENTRY_SURNAME_HELP, DlgKind::Text, 100, 80, 90, 15, "標準：そるべん"),
        item(NAME_ENTRY_GIVEN_HELP, DlgKind::Text, 100, 100, 95, 15, "標準：みるかた"),
    };
    return d;
  }();
  return t;
}

// Null keeps the text already in the template, while an empty string replaces it with nothing.
void put(DialogTemplate* t, int id, const char* sjis) {
  if (!sjis) return;
  for (DialogItem& it : t->items)
    if (it.id == id) it.text = sjis;
}

}  // namespace

// Both string pointers must be non-null: they supply the starting texts and receive the result.
// The replacements go into a copy of the resource, so texts passed for one showing do not leak
// into the next.
bool name_entry(const NameEntryTexts& texts, std::string* surname, std::string* given) {
  DialogTemplate t = name_entry_resource();
  put(&t, NAME_ENTRY_SURNAME_LABEL, texts.surname_label);
  put(&t, NAME_ENTRY_GIVEN_LABEL, texts.given_label);
  put(&t, NAME_ENTRY_INTRO, texts.intro);
  put(&t, NAME_ENTRY_NOTE, texts.note);
  put(&t, NAME_ENTRY_SURNAME_HELP, texts.surname_help);
  put(&t, NAME_ENTRY_GIVEN_HELP, texts.given_help);
  put(&t, NAME_ENTRY_SURNAME, surname->c_str());
  put(&t, NAME_ENTRY_GIVEN, given->c_str());

  // Kept apart from the caller's strings, which are assigned only after the dialog ended with
  // IDOK; any other ending leaves them unchanged. The procedure captures nothing and reaches this
  // struct through the user pointer, so it must outlive dialog_run.
  struct Answer { std::string surname, given; } answer;
  // The fields are read while the dialog still runs, as "決定" reads the edits.
  auto proc = [](DialogEvent ev, int id, void* user) {
    // All events but the press of IDOK are left unhandled here, Cancel included.
    if (ev != DialogEvent::Command || id != IDOK) return false;
    Answer* a = static_cast<Answer*>(user);
    a->surname = dialog_text(NAME_ENTRY_SURNAME);
    a->given = dialog_text(NAME_ENTRY_GIVEN);
    dialog_end(IDOK);
    return true;
  };
  // Any result other than IDOK counts as no answer, so the caller cannot tell a cancel from a
  // dialog that failed to show.
  if (dialog_run(t, proc, &answer) != IDOK) return false;
  *surname = answer.surname;
  *given = answer.given;
  return true;
}

}  // namespace plat
