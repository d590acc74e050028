// The opcode and built-in catalogues as data, and the operand skipper that
// runs for opcodes whose feature is not built yet: after every skipped
// opcode execution continues exactly at the next statement.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/bind.h"
#include "core/catalogue.h"
#include "morlinc/compiler.h"
#include "../core/interp_support.h"

namespace {

TEST(OpcodeTable, CatalogueIsCompleteAndSorted) {
  int count = 0;
  const core::OpcodeInfo* table = core::opcode_table(&count);
  ASSERT_EQ(count, 222);
  for (int i = 0; i < count; ++i) {
    if (i) {
      EXPECT_LT(table[i - 1].number, table[i].number);
    }
    EXPECT_EQ(core::opcode_find(table[i].number), &table[i]);
    EXPECT_EQ(core::opcode_index(table[i].number), i);
    for (const char* p = table[i].shape; *p; ++p) EXPECT_NE(core::shape_letter(*p), nullptr) << table[i].name;
  }
  EXPECT_EQ(core::opcode_find(0x0000), nullptr);
  EXPECT_EQ(core::opcode_find(0x0102), nullptr);
  EXPECT_EQ(core::opcode_find(0x1604), core::opcode_find_name("sprite_on"));
  EXPECT_EQ(uint16_t(core::Op::grpcopy), 0x2008);
  EXPECT_EQ(core::opcode_find(core::Op::grpcopy)->owner, core::Owner::graphics);
  // Shared mnemonics resolve to the lower number; the higher one is an alias.
  EXPECT_EQ(core::opcode_find_name("MENU_TIMEOUT")->number, 0x0486);
  EXPECT_EQ(core::opcode_find_name("CG_MODE")->number, 0x1120);
  EXPECT_TRUE(core::opcode_find(0x0498)->flags & core::kFlagAlias);
  EXPECT_EQ(core::opcode_find_name("no_such_opcode"), nullptr);
  // Code offsets have their own letter: the tools need no list of them.
  EXPECT_STREQ(core::opcode_find(core::Op::CASE)->shape, "lo");
  EXPECT_STREQ(core::opcode_find(core::Op::PARAM)->shape, "ls");
}

TEST(OpcodeTable, LiteralCodec) {
  struct Case {
    int32_t value;
    uint8_t bytes[4];
  } cases[] = {{0, {1, 1, 1, 1}}, {1, {3, 1, 1, 1}}, {-1, {2, 1, 1, 1}}, {127, {255, 1, 1, 1}}};
  for (const Case& c : cases) {
    uint8_t b[4];
    core::literal_encode(c.value, b);
    EXPECT_EQ(0, std::memcmp(b, c.bytes, 4)) << c.value;
    EXPECT_EQ(core::literal_decode(b), c.value);
  }
  // Codes from 2^31 on are not read as written.
  const uint8_t big[4] = {255, 255, 255, 255};
  int32_t v = 0;
  EXPECT_FALSE(core::literal_decode_exact(big, &v));
  const uint8_t zero[4] = {1, 0, 1, 1};
  EXPECT_FALSE(core::literal_decode_exact(zero, &v));
}

void takes_two(int32_t, int32_t) {}
int32_t two_ints(int32_t a, int32_t b) { return a + b; }
void takes_string(const char*) {}

TEST(OpcodeTable, BindingMustMatchTheShape) {
  // page_release reads one integer; DIM_INIT has a list the handler walks itself.
  EXPECT_DEATH(core::bind<&takes_two>(core::Op::page_release), "page_release reads operands \"ii\", its shape is \"i\"");
  EXPECT_DEATH(core::bind<&takes_string>(core::Op::page_release), "reads operands \"s\"");
  EXPECT_DEATH(core::bind_raw(core::Op::page_release, [] {}), "bind a typed function");
  EXPECT_DEATH(core::bind_builtin<&two_ints>(core::Bi::page_len_x), "page_len_x reads operands");
}

TEST(BuiltinTable, NumbersSortedAndNamesDistinctFromOpcodes) {
  int count = 0;
  const core::BuiltinInfo* table = core::builtin_table(&count);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (i) {
      EXPECT_LT(table[i - 1].number, table[i].number);
    }
    EXPECT_EQ(core::builtin_find(table[i].number), &table[i]);
    // A name is either a statement (opcode) or a value (built-in), never both.
    EXPECT_EQ(core::opcode_find_name(table[i].name), nullptr) << table[i].name;
    if (!names.insert(table[i].name).second) {
      EXPECT_STREQ(table[i].name, "skip_state");
    }
  }
  EXPECT_EQ(core::builtin_find_name("skip_state")->number, 0x100F);
  EXPECT_EQ(core::builtin_find(0x110A)->number, 0x110A);
  EXPECT_EQ(core::builtin_find(0x1022), nullptr);
}

class OpcodeSkipTest : public ::testing::Test {
 protected:
  void SetUp() override { itest::fresh_interpreter(); }
};

TEST_F(OpcodeSkipTest, UnboundOpcodesConsumeExactlyTheirOperands) {
  // Each unbound opcode is followed by a counting statement; _n++ inside
  // integer operands shows that they are evaluated as a handler would.
  const char* src = R"(
function $main() {
    page_create(_n++, 2, 3, 4);          _steps++;
    TEXT_CTRL(0x1B, 1, 2, 3, 4);         _steps++;
    TEXT_CTRL(0x14, "se", _n++);         _steps++;
    TEXT_CTRL(0x11);                     _steps++;
    SPEAKER_TABLE("a", 1, "b", 2);       _steps++;
    sprite_animate_define(1, 2, 3, 4, 5);  _steps++;
    CG_MODE("a", "b");                   _steps++;
    TEXT_MACRO("$v", "$a", "k1", "k2");  _steps++;
    TEXT_MACRO("[!none!]");              _steps++;
    BGM_PLAY_FALLBACK("m", 1, 2, 3);     _steps++;
    CD_TRACK_LENGTHS(1, 2);              _steps++;
    BUTTON_ADD(1, 2, 3, 4, 5, 6, "a", "b", "c", _s);  _steps++;
    ifmenu { IFMENU_CANCEL(0); item "a" { _bad = 1; } item "b" if (_n++) { _bad = 2; } }
    _steps++;
    gramenu { item "1" (1, 2, 3, 4) { _bad = 3; } }
    _steps++;
    done = _steps * 100 + _n;
    bad = _bad;
}
)";
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(morlinc::compile_source("t.mrl", src, &image, &error)) << error;
  // Unbind the features under test for this run only; other tests keep theirs.
  const uint16_t unbound[] = {0x1501, 0x0303, 0x1307, 0x1608, 0x1120, 0x1029, 0x1312, 0x132C, 0x160D, 0x0480, 0x0490};
  for (uint16_t n : unbound) core::unbind(n);
  core::interp_build_dispatch();
  itest::install_raw("t.hgo", std::string(image.begin(), image.end()));
  core::run_script_file("t", false);
  EXPECT_EQ(itest::global("done"), 14 * 100 + 3);
  EXPECT_EQ(itest::global("bad"), 0);
  EXPECT_TRUE(itest::reports().empty()) << itest::reports()[0];
  itest::fresh_interpreter();   // the handlers of the other tests back
}

}  // namespace
