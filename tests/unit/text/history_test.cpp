// Message items and the history buffer as bytes: the integer operands of
// control items (never a zero byte, negative values through the last byte),
// items cut on whole characters, entries packed at the end of the 20,000
// bytes, and the page walks over them, also when the oldest entries have
// been pushed out half-way.
#include <gtest/gtest.h>

#include <cstring>

#include "app/engine.h"
#include "core/gamestate.h"
#include "text/history.h"
#include "text/msgitem.h"

namespace {

namespace gs = core::gs;

TEST(MessageItems, IntegerOperandsSurviveWithoutZeroBytes) {
  struct Case {
    int32_t v;
    uint8_t bytes[4];
  } cases[] = {
      {0, {1, 1, 1, 1}},
      {1, {2, 1, 1, 1}},
      {254, {255, 1, 1, 1}},
      {255, {1, 2, 1, 1}},
      {65025, {1, 1, 2, 1}},
      {-1, {2, 1, 1, 129}},
      {-255, {1, 2, 1, 129}},
      {0xFFFFFF, {1, 1 + 0xFFFFFF / 255 % 255, 1 + 0xFFFFFF / 65025 % 255, 2}},
      {0x01000005, {1 + 0x01000005 % 255, 1 + 0x01000005 / 255 % 255, 1 + 0x01000005 / 65025 % 255,
                    1 + 0x01000005 / 16581375}},
      {-2105834624, {255, 255, 255, 127 + 128}},
      {2105834624, {255, 255, 255, 127}},
  };
  for (const Case& c : cases) {
    char b[4];
    txt::item_int_encode(c.v, b);
    EXPECT_EQ(std::memcmp(b, c.bytes, 4), 0) << c.v;
    EXPECT_EQ(txt::item_int_decode(b), c.v) << c.v;
  }
  // Magnitudes past the four digits are stored as the largest one.
  for (int32_t v : {INT32_MAX, INT32_MIN, 2105834625}) {
    char b[4];
    txt::item_int_encode(v, b);
    for (char x : b) EXPECT_NE(x, 0) << v;
    EXPECT_EQ(txt::item_int_decode(b), v < 0 ? -2105834624 : 2105834624) << v;
  }
}

TEST(MessageItems, ControlItemsAndTextAreCutOnWholeCharacters) {
  const std::string font = txt::msg_item(txt::MC_FONT, {24, 30, 12, -1});
  ASSERT_EQ(font.size(), 18u);
  EXPECT_EQ(txt::item_code(font), txt::MC_FONT);
  EXPECT_EQ(txt::item_int(font, 3), -1);
  EXPECT_EQ(txt::item_int(font, 4), 0) << "past the item";
  const std::string se = txt::msg_item(txt::MC_SE, {1}, "se01");
  EXPECT_EQ(txt::item_int(se, 0), 1);
  EXPECT_EQ(txt::item_string(se, 1), "se01");
  // 126 bytes then a two-byte character: the character does not fit.
  const std::string text = std::string(126, 'a') + "\x82\xA0";
  EXPECT_EQ(txt::msg_text_item(text), std::string(126, 'a'));
  EXPECT_EQ(txt::msg_item(txt::MC_VOICE, {}, text.c_str()).size(), 127u);
  EXPECT_EQ(txt::msg_text_item(std::string(127, 'b')).size(), 127u);
}

struct History : ::testing::Test {
  void SetUp() override { app::engine_reset_for_tests(); }
  static const uint8_t* buffer() { return gs::live() + gs::kHistory; }
};

TEST_F(History, EntriesArePackedAtTheEndNewestLast) {
  txt::history_append("ab");
  const std::string long_item(127, 'x');
  txt::history_append(long_item);
  // The newest entry: 127 bytes of item, a zero byte, the length: 130 bytes.
  EXPECT_EQ(std::memcmp(buffer() + 19996 - 127, long_item.data(), 127), 0);
  EXPECT_EQ(buffer()[19996], 0);
  EXPECT_EQ(gs::rd16(buffer() + 19997), 127);
  EXPECT_EQ(buffer()[19999], 0) << "the last byte is never written";
  // The one before it ends 130 bytes earlier.
  EXPECT_EQ(std::memcmp(buffer() + 19996 - 130 - 2, "ab", 2), 0);
  EXPECT_EQ(gs::rd16(buffer() + 19997 - 130), 2);
  // The free space before it stays zero.
  for (int i = 0; i < 19996 - 130 - 2; i++) ASSERT_EQ(buffer()[i], 0) << i;
}

TEST_F(History, PageWalks) {
  // Entries, n + 3 bytes each, from the end: "c" 19995, "b" 19991, clear
  // 19986, "a" 19982, clear 19977.
  for (const std::string& item : {txt::msg_item(txt::MC_CLEAR), std::string("a"), txt::msg_item(txt::MC_CLEAR),
                                  std::string("b"), std::string("c")})
    txt::history_append(item);
  struct Case {
    const char* what;
    int got, want;
  } cases[] = {
      {"last page", txt::history_last_page(), 19986},
      {"page before the last", txt::history_prev_page(19986), 19977},
      {"none before the first", txt::history_prev_page(19977), 19977},
      {"page after the first", txt::history_next_page(19977), 19986},
      {"none after the last", txt::history_next_page(19986), 19986},
      {"from inside a page", txt::history_prev_page(19991), 19986},
      {"end position", txt::history_next_page(19999), 19999},
      {"outside the buffer", txt::history_prev_page(-5), -5},
      {"outside the buffer", txt::history_next_page(30000), 30000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// An empty item (TEXT with nothing to show) is a page start going forward,
// but its zero length ends the walk back as the free space does.
TEST_F(History, AnEmptyItemStartsAPageAndStopsTheWalkBack) {
  txt::history_append("a");
  txt::history_append("");
  txt::history_append("b");
  // "b" 19995, "" 19992 (its first byte is its zero terminator), "a" 19988.
  EXPECT_EQ(txt::history_next_page(19988), 19992);
  EXPECT_EQ(txt::history_last_page(), 19999);
  EXPECT_EQ(txt::history_prev_page(19995), 19995);
}

// A full buffer pushes the oldest bytes out, cutting an entry in half: the
// walks stop inside the buffer whatever the bytes left there say.
TEST_F(History, WalksStayInsideAFullBuffer) {
  for (int i = 0; i < 400; i++) {
    txt::history_append(i % 7 ? std::string(size_t(1 + i % 120), char('A' + i % 26)) : txt::msg_item(txt::MC_CLEAR));
  }
  int p = txt::history_last_page(), steps = 0;
  for (int prev; (prev = txt::history_prev_page(p)) != p && steps < 1000; steps++) {
    ASSERT_GE(prev, 0);
    ASSERT_LT(prev, p);
    p = prev;
  }
  EXPECT_GT(steps, 10);
  for (int q = 0; q < 20000; q += 37) {
    const int prev = txt::history_prev_page(q), next = txt::history_next_page(q);
    EXPECT_TRUE(prev == q || (prev >= 0 && prev < q)) << q;
    EXPECT_TRUE(next == q || (next > q && next < 19999)) << q;
  }
}

}  // namespace
