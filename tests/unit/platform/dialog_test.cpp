// Modal dialogs in the headless backend, answered by the input script: the
// name-entry fields coming back as Shift-JIS within their byte limits, the
// ways of cancelling, the run stopping when the script has no answer, the
// message pump working on while a dialog waits, and a dialog procedure with
// check boxes, sliders and timers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/headless.h"
#include "platform/name_entry.h"
#include "platform/platform.h"
#include "platform/textconv.h"

namespace fs = std::filesystem;

namespace {

struct Dialogs : ::testing::Test {
  std::string script_path;

  // Starts the headless backend with this input script.
  void start(const std::string& script) {
    script_path = (fs::temp_directory_path() / ("morlin-dialog-" + std::to_string(::getpid()) + ".txt")).string();
    std::ofstream(script_path, std::ios::binary) << script;
    plat::Options o;
    o.input_file = script_path;
    std::string err;
    ASSERT_TRUE(plat::init(plat::headless_backend(), o, &err)) << err;
  }
  void TearDown() override {
    plat::shutdown();
    if (!script_path.empty()) fs::remove(script_path);
  }
};

std::string sjis(const char* utf8) { return plat::utf8_to_sjis(utf8); }

// Shows NAME_ENTRY with the standard names; the answer and the fields after it.
struct Entry {
  bool ok = false;
  std::string surname, given, log;
};
Entry run_name_entry(const std::string& surname = sjis("そるべん"), const std::string& given = sjis("みるかた")) {
  Entry e;
  e.surname = surname;
  e.given = given;
  testing::internal::CaptureStderr();
  e.ok = plat::name_entry(plat::NameEntryTexts{}, &e.surname, &e.given);
  e.log = testing::internal::GetCapturedStderr();
  return e;
}

TEST_F(Dialogs, NameEntryReturnsWhatWasTypedAsShiftJis) {
  // The surname field has the focus first with its text selected, so typing replaces it.
  start("10 text 山田\n20 key Tab\n30 text ｷｬﾝｾﾙ　\n40 key Enter\n");
  Entry e = run_name_entry();
  EXPECT_TRUE(e.ok) << e.log;
  EXPECT_EQ(e.surname, "\x8E\x52\x93\x63");
  EXPECT_EQ(e.given, "\xB7\xAC\xDD\xBE\xD9\x81\x40");   // half-width katakana and the full-width space
  EXPECT_NE(e.log.find("dialog: NAME_ENTRY ok 1000=\"山田\" 1001=\"ｷｬﾝｾﾙ　\"\n"), std::string::npos) << e.log;
  EXPECT_EQ(plat::headless::now_ms(), 40u);
}

TEST_F(Dialogs, FieldsHoldAtMost58BytesOfWholeCharacters) {
  const std::string a57(57, 'a');
  struct Case {
    const char* what;
    std::string typed;       // UTF-8, typed into the surname field
    std::string kept;        // Shift-JIS
  } cases[] = {
      {"30 full-width characters", std::string(30 * 3, '\0'), std::string()},
      {"57 bytes and a double-byte character", a57 + "山", a57},
      {"57 bytes and a half-width katakana", a57 + "ｱ", a57 + "\xB1"},
      {"58 bytes and more ASCII", a57 + "bcd", a57 + "b"},
  };
  // 30 times "山": 29 of them fit.
  cases[0].typed.clear();
  for (int i = 0; i < 30; ++i) cases[0].typed += "山";
  for (int i = 0; i < 29; ++i) cases[0].kept += "\x8E\x52";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start("10 text " + c.typed + "\n20 key Enter\n");
    Entry e = run_name_entry();
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.surname, c.kept);
    EXPECT_EQ(e.given, sjis("みるかた"));
    plat::shutdown();
  }
}

TEST_F(Dialogs, NamesLongerThanTheFieldAreCutOnWholeCharacters) {
  start("10 key Enter\n");
  std::string long_name = std::string(57, 'x') + "\x8E\x52";   // 59 bytes: the last character would be split
  Entry e = run_name_entry(long_name, sjis("みるかた"));
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.surname, std::string(57, 'x'));
}

TEST_F(Dialogs, BackspaceDeletesWholeCharactersAndTypingAppendsAfterIt) {
  start("10 text 山田\n20 key Backspace\n30 text 中a\n40 key Backspace\n50 key Enter\n");
  Entry e = run_name_entry();
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.surname, sjis("山中"));
}

TEST_F(Dialogs, CancelLeavesTheNamesAsTheyWere) {
  struct Case { const char* what; const char* script; } cases[] = {
      {"Esc", "10 text 山田\n20 key Esc\n"},
      {"the Cancel button by Tab and Enter", "10 text 山田\n20 key Tab\n21 key Tab\n22 key Tab\n30 key Enter\n"},
      {"the Cancel button by Space", "10 key Tab\n11 key Tab\n12 key Tab\n30 key Space\n"},
      {"Alt+F4", "10 keydown Alt\n20 key F4\n"},
      {"closing the window", "10 text 山田\n20 close\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.script);
    Entry e = run_name_entry();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.surname, sjis("そるべん"));
    EXPECT_EQ(e.given, sjis("みるかた"));
    EXPECT_NE(e.log.find("dialog: NAME_ENTRY cancel"), std::string::npos) << e.log;
    EXPECT_FALSE(plat::headless::stopped());
    plat::shutdown();
  }
}

TEST_F(Dialogs, ARunWithoutAnAnswerStopsAndTheDialogCancels) {
  start("10 text 山田\n");
  Entry e = run_name_entry();
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.surname, sjis("そるべん"));
  EXPECT_TRUE(plat::headless::stopped());
  EXPECT_NE(e.log.find("headless: waiting for input at 10 ms, and the input script has no more\n"
                       "dialog: NAME_ENTRY cancel 1000=\"山田\" 1001=\"みるかた\"\n"),
            std::string::npos)
      << e.log;
  // The quit goes on to the engine's own pump.
  plat::Msg m;
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, plat::WM_QUIT);
}

// ---- The pump while a dialog runs ------------------------------------------------------------------

struct Seen {
  int timers = 0, paints = 0, input = 0, posted = 0;
  uint32_t quit_after_timers = 0;
} g_seen;

int32_t counting_proc(uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case plat::WM_TIMER:
      ++g_seen.timers;
      if (g_seen.quit_after_timers && uint32_t(g_seen.timers) == g_seen.quit_after_timers) plat::post_quit(3);
      break;
    case plat::WM_PAINT: ++g_seen.paints; break;
    case plat::WM_USER + 5: ++g_seen.posted; break;
    default:
      if ((message >= plat::WM_KEYDOWN && message <= plat::WM_SYSKEYUP) || message == plat::WM_LBUTTONDOWN ||
          message == plat::WM_COMMAND)
        ++g_seen.input;
      break;
  }
  return plat::def_window_proc(message, wparam, lparam);
}

TEST_F(Dialogs, TheGameWindowGetsTimersPaintAndPostedMessagesButNoInput) {
  start("100 click left 5 5\n200 menu 40002\n300 key A\n1050 key Enter\n");
  g_seen = Seen{};
  plat::window_create(640, 480, "");
  plat::set_window_proc(counting_proc);
  plat::set_timer(7, 100);
  plat::post_message(plat::WM_USER + 5, 0, 0);
  plat::invalidate(nullptr);
  Entry e = run_name_entry();
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(g_seen.timers, 10);          // 100, 200 ... 1000 ms
  EXPECT_EQ(g_seen.paints, 1);
  EXPECT_EQ(g_seen.posted, 1);
  EXPECT_EQ(g_seen.input, 0);
  plat::set_window_proc(nullptr);
}

TEST_F(Dialogs, AQuitWhileTheDialogRunsCancelsItAndComesBack) {
  start("5000 key Enter\n");
  g_seen = Seen{};
  g_seen.quit_after_timers = 3;
  plat::window_create(640, 480, "");
  plat::set_window_proc(counting_proc);
  plat::set_timer(7, 100);
  Entry e = run_name_entry();
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(plat::headless::now_ms(), 300u);
  plat::Msg m;
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, plat::WM_QUIT);
  EXPECT_EQ(m.wparam, 3u);
  plat::set_window_proc(nullptr);
}

// ---- A dialog procedure --------------------------------------------------------------------------

// A settings dialog: a slider, a check box that enables it, a reset button;
// OK is refused while the box is off.
struct Settings {
  std::vector<std::string> events;
  int timer_events = 0;
  int nested = 0;
};

plat::DialogTemplate settings_dialog() {
  plat::DialogTemplate t;
  t.name = "TEST_SET";
  t.title = sjis("設定");
  t.width = 150;
  t.height = 80;
  auto add = [&](int id, plat::DlgKind kind, const char* text) {
    plat::DialogItem it;
    it.id = id;
    it.kind = kind;
    it.text = sjis(text);
    it.w = 50;
    it.h = 14;
    if (kind == plat::DlgKind::Slider) {
      it.max = 200;
      it.value = 50;
    }
    t.items.push_back(it);
  };
  add(1009, plat::DlgKind::Slider, "");
  add(1015, plat::DlgKind::Check, "使う");
  add(1012, plat::DlgKind::Button, "初期化");
  add(plat::IDOK, plat::DlgKind::DefaultButton, "OK");
  add(plat::IDCANCEL, plat::DlgKind::Button, "キャンセル");
  add(1020, plat::DlgKind::Text, "");
  return t;
}

bool settings_proc(plat::DialogEvent ev, int id, void* user) {
  Settings* s = static_cast<Settings*>(user);
  switch (ev) {
    case plat::DialogEvent::Init:
      plat::dialog_set_text(1020, sjis("説明").c_str());
      plat::dialog_enable(1009, false);
      plat::dialog_set_value(1009, -5);      // below the range: 0
      plat::dialog_set_timer(65538, 20);
      s->nested = plat::dialog_run(settings_dialog(), nullptr, nullptr);
      return true;
    case plat::DialogEvent::Timer:
      if (id == 65538) ++s->timer_events;
      return true;
    case plat::DialogEvent::Changed:
      s->events.push_back("changed " + std::to_string(id) + " " + std::to_string(plat::dialog_value(id)));
      return true;
    case plat::DialogEvent::Command:
      s->events.push_back("command " + std::to_string(id) + " " + std::to_string(plat::dialog_value(id)));
      if (id == 1015) plat::dialog_enable(1009, plat::dialog_value(1015) != 0);
      if (id == 1012) plat::dialog_set_value(1009, 100);
      if (id == plat::IDOK && !plat::dialog_value(1015)) return true;   // refused
      return false;
  }
  return false;
}

TEST_F(Dialogs, AProcedureSeesChecksSlidersButtonsAndItsTimers) {
  // The slider is disabled at first, so Tab starts at the check box.
  start(
      "10 key Enter\n"          // OK refused: the box is off
      "20 key Right\n"          // the check box has the focus: nothing moves
      "30 key Space\n"          // box on, slider enabled
      "40 key Tab\n"            // 1012
      "41 key Tab\n"            // OK
      "42 key Tab\n"            // Cancel
      "43 key Tab\n"            // the slider again
      "50 key Right\n"
      "60 key PageDown\n"
      "70 key End\n"
      "80 key Right\n"          // at the end already
      "90 key Tab\n"            // the box
      "91 key Tab\n"            // 1012
      "100 key Space\n"         // reset: the procedure puts the slider at 100
      "200 key Tab\n"           // OK
      "210 key Enter\n");       // the focused button, accepted now
  Settings s;
  testing::internal::CaptureStderr();
  int r = plat::dialog_run(settings_dialog(), settings_proc, &s);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, plat::IDOK) << log;
  EXPECT_EQ(s.nested, plat::IDCANCEL);   // dialogs do not nest
  EXPECT_EQ(s.events, (std::vector<std::string>{"command 1 0", "command 1015 1", "changed 1009 1",
                                                "changed 1009 41", "changed 1009 200", "command 1012 0",
                                                "command 1 0"}));
  EXPECT_EQ(s.timer_events, 10);         // every 20 ms until it was answered at 210 ms
  // Its timer went with it.
  plat::sleep_ms(100);
  plat::Msg m;
  while (plat::peek_message(&m, true)) EXPECT_NE(m.message, plat::WM_TIMER);
  EXPECT_NE(log.find("dialog: TEST_SET ok 1009=100 1015=1\n"), std::string::npos) << log;
}

}  // namespace
