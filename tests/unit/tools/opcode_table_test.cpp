// The opcode and built-in catalogues as data, and the operand skipper that
// runs for opcodes whose feature is not built yet: after every skipped
// opcode execution continues exactly at the next statement.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "../core/interp_support.h"
#include "common/hgo_format.h"
#include "core/builtin_table.h"
#include "core/opcode_table.h"
#include "morlinc/compiler.h"

namespace {

TEST(OpcodeTable, CatalogueIsCompleteSortedAndShared) {
  int count = 0;
  const core::OpcodeInfo* table = core::opcode_table(&count);
  ASSERT_EQ(count, 222);
  int tool_count = 0;
  const hgo::OpDef* tools = hgo::op_table(&tool_count);
  ASSERT_EQ(tool_count, count);
  for (int i = 0; i < count; ++i) {
    if (i) {
      EXPECT_LT(table[i - 1].number, table[i].number);
    }
    EXPECT_EQ(core::opcode_find(table[i].number), &table[i]);
    EXPECT_EQ(tools[i].number, table[i].number);
    EXPECT_STREQ(tools[i].name, table[i].name);
    EXPECT_STREQ(tools[i].shape, table[i].operands);
    EXPECT_EQ(std::strspn(table[i].operands, "ielsracznNpfSxMG|"), std::strlen(table[i].operands)) << table[i].name;
  }
  EXPECT_EQ(core::opcode_find(0x0000), nullptr);
  EXPECT_EQ(core::opcode_find(0x0102), nullptr);
  EXPECT_EQ(core::opcode_find(0x1604), core::opcode_find_name("sprite_on"));
  // Shared mnemonics resolve to the lower number.
  EXPECT_EQ(core::opcode_find_name("MENU_TIMEOUT")->number, 0x0486);
  EXPECT_EQ(core::opcode_find_name("CG_MODE")->number, 0x1120);
  EXPECT_EQ(core::opcode_find_name("no_such_opcode"), nullptr);
  EXPECT_FALSE(core::opcode_bind(0x7777, nullptr));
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
  std::vector<core::OpHandler> saved;
  for (uint16_t n : unbound) {
    saved.push_back(core::opcode_find(n)->handler);
    core::opcode_bind(n, nullptr);
  }
  core::interp_build_dispatch();
  itest::install_raw("t.hgo", std::string(image.begin(), image.end()));
  core::run_script_file("t", false);
  for (size_t i = 0; i < saved.size(); ++i) core::opcode_bind(unbound[i], saved[i]);
  core::interp_build_dispatch();
  EXPECT_EQ(itest::global("done"), 14 * 100 + 3);
  EXPECT_EQ(itest::global("bad"), 0);
  EXPECT_TRUE(itest::reports().empty()) << itest::reports()[0];
}

}  // namespace
