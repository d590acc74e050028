// Key tables, key bits, the mouse record, virtual buttons and input guards.
#include <gtest/gtest.h>

#include "services/tick.h"
#include "window_fixture.h"

namespace {

using InputTest = WindowFixture;

// The two tables are independent: 13, 32 and 88 share attribute 3 and the alias 13, while 35 and
// 46 have attribute 5 like Esc but keep their own codes as aliases. The numpad codes 98, 100, 102
// and 104 map to the arrow codes 40, 37, 39 and 38.
TEST_F(InputTest, KeyTables) {
  struct Case { int vk, attr, alias; };
  for (Case c : {Case{13, 3, 13}, Case{32, 3, 13}, Case{88, 3, 13}, Case{27, 5, 27}, Case{45, 5, 27},
                 Case{90, 5, 27}, Case{96, 5, 27}, Case{35, 5, 35}, Case{46, 5, 46}, Case{9, 1, 9},
                 Case{5, 1, 5}, Case{98, 1, 40}, Case{100, 1, 37}, Case{102, 1, 39}, Case{104, 1, 38},
                 Case{57, 0, 57}, Case{89, 1, 89}, Case{112, 0, 112}, Case{200, 0, 200}}) {
    EXPECT_EQ(ui::KeyAttribute(c.vk), c.attr) << c.vk;
    EXPECT_EQ(ui::KeyAlias(c.vk), c.alias) << c.vk;
  }
}

// Each key is released before the next case, because the bits of keys held together would add up.
// 65 has no bit and covers the keys that the mask ignores.
TEST_F(InputTest, KeyBitsFollowTheKeyDownArray) {
  struct Case { int vk; ui::KeyBits bits; };
  for (Case c : {Case{13, ui::KEY_DECIDE}, Case{32, ui::KEY_DECIDE}, Case{88, ui::KEY_DECIDE}, Case{27, ui::KEY_CANCEL},
                 Case{96, ui::KEY_CANCEL}, Case{35, ui::KEY_CANCEL}, Case{90, ui::KEY_CANCEL}, Case{39, ui::KEY_RIGHT},
                 Case{102, ui::KEY_RIGHT}, Case{37, ui::KEY_LEFT}, Case{40, ui::KEY_DOWN}, Case{98, ui::KEY_DOWN},
                 Case{38, ui::KEY_UP}, Case{104, ui::KEY_UP}, Case{9, ui::KEY_TAB}, Case{65, 0}}) {
    key_down(c.vk);
    EXPECT_EQ(ui::KeyBitsNow(), c.bits) << c.vk;
    key_up(c.vk);
    EXPECT_EQ(ui::KeyBitsNow(), 0) << c.vk;
  }
}

// The direction of Tab is fixed when it goes down, not when the bits are read. The second press
// comes after Shift is up and without a Tab release, so it adds KEY_TAB to the KEY_BACKTAB still
// set; one release then has to drop both.
TEST_F(InputTest, ShiftTabSetsBacktabOnlyAndTabUpClearsBoth) {
  plat::synth_key(plat::VK_SHIFT, true);
  key_down(plat::VK_TAB);
  EXPECT_EQ(ui::KeyBitsNow(), ui::KEY_BACKTAB);
  plat::synth_key(plat::VK_SHIFT, false);
  key_down(plat::VK_TAB);
  EXPECT_EQ(ui::KeyBitsNow(), ui::KEY_TAB | ui::KEY_BACKTAB);
  key_up(plat::VK_TAB);
  EXPECT_EQ(ui::KeyBitsNow(), 0);
}

TEST_F(InputTest, DecideKeysPressTheLeftButtonFromTheKeyboard) {
  for (int vk : {13, 32, 88}) {
    // Frees the record of the previous key, so that the press seen below can only come from this
    // one.
    ui::VButtonsFreeAll();
    key_down(vk);
    EXPECT_TRUE(VButtonDown(ui::VBUTTON_LEFT)) << vk;
    EXPECT_EQ(VButtonSource(ui::VBUTTON_LEFT), 0);
    EXPECT_EQ(ui::InputSource(), 0);
    key_up(vk);
    EXPECT_FALSE(VButtonDown(ui::VBUTTON_LEFT));
  }
  // Esc goes to the right button and stays down here. The mouse press that follows must still
  // change the input source from 0 (keyboard) to 1 (mouse).
  key_down(27);
  EXPECT_TRUE(VButtonDown(ui::VBUTTON_RIGHT));
  send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::make_lparam(5, 6));
  EXPECT_EQ(VButtonSource(ui::VBUTTON_LEFT), 1);
  EXPECT_EQ(ui::InputSource(), 1);
}

TEST_F(InputTest, KeysArePostedAgainUnderTheirAlias) {
  plat::Msg m;
  // Empties the queue first, so that the next message peeked is the one posted for the key and not
  // a leftover from the window's start.
  while (plat::peek_message(&m, true)) {}
  key_down(32);
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, ui::MSG_KEY_DOWN);
  EXPECT_EQ(m.wparam, 13u);
  key_up(90);
  ASSERT_TRUE(plat::peek_message(&m, true));
  EXPECT_EQ(m.message, ui::MSG_KEY_UP);
  EXPECT_EQ(m.wparam, 27u);
}

// An x of 65535 is cut to 9999 while the y of 20 passes unchanged.
TEST_F(InputTest, MousePositionIsClampedAndClicksCountUntilTheSnapshot) {
  send(plat::WM_MOUSEMOVE, 0, plat::make_lparam(65535, 20));
  int x, y;
  ui::MouseLivePos(&x, &y);
  EXPECT_EQ(x, 9999);
  EXPECT_EQ(y, 20);
  // The platform's cursor and the message coordinates are kept equal, so x must read 100 from
  // either one.
  plat::cursor_move(100, 100);
  send(plat::WM_LBUTTONDOWN, 0, plat::make_lparam(100, 100));
  send(plat::WM_LBUTTONUP, 0, plat::make_lparam(100, 100));
  send(plat::WM_LBUTTONDOWN, 0, plat::make_lparam(100, 100));
  send(plat::WM_LBUTTONUP, 0, plat::make_lparam(100, 100));
  // Two full clicks lie between the snapshots: the button is up again (left is 0) but left_click
  // has counted 2. Reading takes the count, so the second snapshot gets 0.
  ui::MouseState m = ui::ReadMouseNoPump();
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.left_click, 2);
  EXPECT_EQ(m.x, 100);
  m = ui::ReadMouseNoPump();
  EXPECT_EQ(m.left_click, 0);
}

// The distance is measured from the press at (50, 50), not from the previous move: (52, 50) is one
// pixel from (51, 51) but two from the press, and that ends the candidate.
TEST_F(InputTest, DoubleClickCandidateDropsOnATwoPixelMove) {
  send(plat::WM_LBUTTONDOWN, 0, plat::make_lparam(50, 50));
  EXPECT_TRUE(ui::DoubleClickPending());
  send(plat::WM_MOUSEMOVE, 0, plat::make_lparam(51, 51));
  EXPECT_TRUE(ui::DoubleClickPending());
  send(plat::WM_MOUSEMOVE, 0, plat::make_lparam(52, 50));
  EXPECT_FALSE(ui::DoubleClickPending());
}

int g_claims = 0;
// A press hook that returns non-zero claims the press, and the button is then not marked as down.
// Other ids get 0 and go on as usual.
int claim_press(int id, int) { return id == ui::VBUTTON_MIDDLE ? (++g_claims, 1) : 0; }

TEST_F(InputTest, VirtualButtonTable) {
  VButtonPress(ui::VBUTTON_LEFT, 1);
  VButtonPress(ui::VBUTTON_LEFT, 0);
  // Both presses count although no release lies between them, and the source is that of the later
  // one.
  EXPECT_EQ(VButtonPressCount(ui::VBUTTON_LEFT), 2);
  EXPECT_EQ(VButtonSource(ui::VBUTTON_LEFT), 0);
  advance(150);
  EXPECT_EQ(VButtonHeldMs(ui::VBUTTON_LEFT), 150);
  // The left button shows up as the top bit while its press is at most 400 ms old: 150 ms here
  // still counts, 150 + 300 = 450 ms below does not.
  EXPECT_EQ(ui::ClickedButtons(1), int(0x80000000u));
  advance(300);
  EXPECT_EQ(ui::ClickedButtons(1), 0) << "pressed more than 400 ms ago";

  // Each press is seen once by the waits and once by the click interrupt.
  EXPECT_TRUE(VButtonClicked(ui::VBUTTON_LEFT));
  EXPECT_FALSE(VButtonClicked(ui::VBUTTON_LEFT));
  // The interrupt has its own mark, so it still finds the press that VButtonClicked has already
  // taken.
  EXPECT_TRUE(VButtonTakeInterrupt(ui::VBUTTON_LEFT));
  EXPECT_FALSE(VButtonTakeInterrupt(ui::VBUTTON_LEFT));

  // Ten records; an eleventh id takes record 0.
  for (int i = 1; i < ui::VBUTTON_SLOTS; ++i) ui::VButtonPress(0x30000 + i, 0);
  // The left button holds record 0 and the loop has filled records 1 to 9. This id therefore
  // evicts the left button, which no longer reads as down.
  ui::VButtonPress(0x40000, 0);
  EXPECT_EQ(ui::VButtonTable()[0].id, 0x40000);
  EXPECT_FALSE(VButtonDown(ui::VBUTTON_LEFT));

  ui::AddVButtonPressHook(claim_press);
  VButtonPress(ui::VBUTTON_MIDDLE, 1);
  EXPECT_EQ(g_claims, 1);
  EXPECT_FALSE(VButtonDown(ui::VBUTTON_MIDDLE));
  ui::DelVButtonPressHook(claim_press);

  VButtonPress(ui::VBUTTON_RIGHT, 1);
  ui::ResetVButtons();
  EXPECT_FALSE(VButtonDown(ui::VBUTTON_RIGHT));
  EXPECT_EQ(ui::VButtonTable()[0].id, 0) << "the right button had taken record 0 again";
  EXPECT_EQ(ui::VButtonTable()[1].id, 0x30001) << "ResetVButtons frees only the mouse buttons";
  ui::VButtonsFreeAll();
  EXPECT_EQ(ui::VButtonTable()[1].id, 0);
}

// Presses come 100 ms apart, close enough to be swallowed. The first four of the six are dropped
// and the fifth and sixth pass, which gives 2.
TEST_F(InputTest, GuardSwallowsAtMostFourQuickRepeats) {
  ui::ArmInputGuard(1);
  int passed = 0;
  for (int i = 0; i < 6; ++i) {
    advance(100);
    ui::VButtonsFreeAll();
    key_down(13);
    key_up(13);
    // The key is already up again at this point, so the test looks for what a press leaves behind,
    // a count or an id in record 0, instead of a held button.
    if (VButtonPressCount(ui::VBUTTON_LEFT) || ui::VButtonTable()[0].id) ++passed;
  }
  EXPECT_EQ(passed, 2) << "four swallowed, then the guard is gone";
  EXPECT_EQ(ui::KeyGuard().mask, 0);
}

TEST_F(InputTest, GuardPassesAPressAfterAPauseAndDisarms) {
  ui::ArmInputGuard(1);
  advance(100);
  EXPECT_TRUE(ui::KeyGuardSwallows(1));
  // 300 ms after the swallowed press the next one passes and clears the mask. That is why the
  // press only 10 ms later passes too.
  advance(300);
  EXPECT_FALSE(ui::KeyGuardSwallows(1));
  EXPECT_EQ(ui::KeyGuard().mask, 0);
  advance(10);
  EXPECT_FALSE(ui::KeyGuardSwallows(1));

  // The mouse guard takes its time from the arming.
  ui::ArmInputGuard(7);
  advance(50);
  send(plat::WM_RBUTTONDOWN, 0, plat::make_lparam(1, 1));
  EXPECT_FALSE(VButtonDown(ui::VBUTTON_RIGHT));
  // 50 + 290 makes 340 ms since the arming, although the swallowed press is just 290 ms back.
  advance(290);
  send(plat::WM_RBUTTONDOWN, 0, plat::make_lparam(1, 1));
  EXPECT_TRUE(VButtonDown(ui::VBUTTON_RIGHT));
}

TEST_F(InputTest, DecideCancelPrefersTheMouse) {
  EXPECT_EQ(ui::ReadDecideCancel(), 0);
  key_down(27);
  EXPECT_EQ(ui::ReadDecideCancel(), 2);
  // Esc is still held here, so decide (1) and cancel (2) are both present and the mouse press
  // wins.
  send(plat::WM_LBUTTONDOWN, 0, plat::make_lparam(3, 3));
  EXPECT_EQ(ui::ReadDecideCancel(), 1);
}

TEST_F(InputTest, CapsLockIsForcedByASyntheticPress) {
  ui::SetCapsLock(true);
  EXPECT_TRUE(ui::CapsLockState());
  // A Caps Lock press toggles the state, so asking for the state it already has must not send
  // another one.
  ui::SetCapsLock(true);
  EXPECT_TRUE(ui::CapsLockState());
  ui::SetCapsLock(false);
  EXPECT_FALSE(ui::CapsLockState());
}

TEST_F(InputTest, ImeCallsNeedAnAttachedContext) {
  ui::ImeReattach();
  // Of the 0xFF asked for, only the bits of 0x0B are kept.
  ui::ImeSetMode(0xFF);
  EXPECT_EQ(ui::ImeGetMode(), 0x0B);
  ui::ImeDetach();
  EXPECT_FALSE(plat::text_input_on());
  ui::ImeOpen();
  EXPECT_FALSE(ui::ImeIsOpen());
  ui::ImeReattach();
  EXPECT_TRUE(plat::text_input_on());
  ui::ImeOpen();
  EXPECT_TRUE(ui::ImeIsOpen());
}

TEST_F(InputTest, JoystickSelectionKeepsItsCompanionHook) {
  ui::SelectJoystick(0);
  EXPECT_EQ(ui::SelectedJoystick(), 0);
  // Without a stick that answers, selecting one must not leave a timer callback behind. With a
  // real one attached this check is skipped.
  if (!plat::joystick_read(0, nullptr)) {
    EXPECT_EQ(svc::timer_callback_count(), 0) << "no poll without an answer";
  }
  send(plat::WM_KILLFOCUS);
  EXPECT_TRUE(ui::JoystickSuspended());
  send(plat::WM_SETFOCUS);
  EXPECT_FALSE(ui::JoystickSuspended());
  send(plat::WM_MENUSELECT, 5, 1);
  EXPECT_TRUE(ui::JoystickSuspended());
  // High word 0xFFFF with a zero lparam is how Windows reports a closed menu, and it ends the
  // suspension that the menu selection began.
  send(plat::WM_MENUSELECT, 0xFFFF0000u, 0);
  EXPECT_FALSE(ui::JoystickSuspended());
  // An index that is not accepted selects -1 and removes the hook, so the focus loss below no
  // longer suspends anything.
  ui::SelectJoystick(7);
  EXPECT_EQ(ui::SelectedJoystick(), -1);
  send(plat::WM_KILLFOCUS);
  EXPECT_FALSE(ui::JoystickSuspended()) << "the companion hook is gone";
}

}  // namespace
