// Disassembler: the assembly form reassembles into identical bytes for
// every demo script and for hand-made images the compiler never writes;
// damaged images give a clear message and never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/hgo_format.h"
#include "morlin-disasm/disasm.h"
#include "morlinc/compiler.h"

namespace {

std::vector<uint8_t> round_trip(const std::vector<uint8_t>& image) {
  std::string text, error;
  disasm::disassemble(image.data(), image.size(), true, &text, &error);
  std::vector<uint8_t> back;
  EXPECT_TRUE(morlinc::assemble_source("t.hgs", text, &back, &error)) << error << "\n" << text;
  return back;
}

// An image with one function "$main" at 0 and the given code block.
std::vector<uint8_t> image_of(const std::vector<uint8_t>& code) {
  hgo::Image img;
  img.functions.push_back({"$main", 0});
  img.code = code;
  return hgo::write_image(img);
}

TEST(Disasm, DemoScriptsRoundTrip) {
  std::string dir = std::string(MORLIN_SOURCE_DIR) + "/demo/scripts";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mrl") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(morlinc::compile_source(entry.path().string(), src, &image, &error)) << error;
    EXPECT_EQ(round_trip(image), image) << entry.path();
    ++count;
  }
  EXPECT_GE(count, 2);
}

TEST(Disasm, HandMadeImagesRoundTrip) {
  std::vector<std::vector<uint8_t>> codes = {
      {},
      {0x77, 0x77, 0x04, 0x20},                                  // opcode outside the catalogue, RETURN
      {0x01, 0x01, 0x01, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02},   // literal the engine misreads: raw #
      {0x01, 0x01, 0x01, 0xD5, 0x01, 0x02},                      // operator code without a spelling
      {0x01, 0x01, 0x77, 0x77, 0x01, 0x02},                      // code the evaluator rejects: raw bytes
      {0x04, 0x10, 'f', 0, 0x01, 0xF0, 0x01, 0x02},              // malformed argument list
      {0x01, 0x01, 0x01, 0x30, 0, 0x7E, 0x7E, 0x01, 0x02},       // unknown built-in (reads no arguments)
      {0x01, 0x01, 0x01, 0x20, 0xFF, 0x01, 0x00, 0x01, 0x02},    // variable name with odd bytes
      {0x04, 0xFF, 0x09, 0x09, 0x09, 0x09},                      // jump into nowhere
      {0x13, 0x04},                                              // truncated WAIT
      {0x03, 0x03, 0x13, 'v', 0},                                // TEXT_CTRL voice
      {0x10, 0x80, 0x01, 0x20, 'n', 0},                          // SHOW_VARIABLE with a variable reference
  };
  for (const std::vector<uint8_t>& code : codes) {
    std::vector<uint8_t> image = image_of(code);
    EXPECT_EQ(round_trip(image), image);
  }
  // Function table oddities: a name field with bytes after its NUL, an entry outside the code.
  std::vector<uint8_t> image = image_of({0x04, 0x20});
  image[4 + 10] = 'x';
  image[4 + 32] = 0x40;
  EXPECT_EQ(round_trip(image), image);
}

TEST(Disasm, DamagedTablesAreReportedAndKeptAsBytes) {
  for (std::vector<uint8_t> image : {std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{5, 0, 0, 0, '$', 'm'},
                                     std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}}) {
    std::string text, error;
    EXPECT_FALSE(disasm::disassemble(image.data(), image.size(), false, &text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(round_trip(image), image);
  }
}

TEST(Disasm, EveryTruncationAndMutationSurvives) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(morlinc::compile_source("t.mrl", R"(
function $main() {
    _x = random(10) + f(1, 2) * 3;
    switch (_x) { case 1: DIM_INIT(_a, 1, 2); default: TEXT_CTRL(0x1B, 1, 2, 3, 4); }
    ifmenu { item "a" { return 1; } }
    CG_MODE("a", "b");
}
)", &image, &error)) << error;
  for (size_t n = 0; n <= image.size(); ++n) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + long(n));
    EXPECT_EQ(round_trip(cut), cut) << n;
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> m = image;
    m[rng() % m.size()] = uint8_t(rng());
    EXPECT_EQ(round_trip(m), m);
  }
}

TEST(Disasm, ListingShowsInfixAndUtf8) {
  std::vector<uint8_t> image;
  std::string error, text;
  ASSERT_TRUE(morlinc::compile_source("t.mrl", "function $main() { _r = (_a + 1) * -_b; TEXT(\"日本\"); }", &image, &error));
  ASSERT_TRUE(disasm::disassemble(image.data(), image.size(), false, &text, &error));
  EXPECT_NE(text.find("EXPR                _r = (_a + 1) * (0 - _b)"), std::string::npos) << text;
  EXPECT_NE(text.find("TEXT                \"日本\""), std::string::npos) << text;
}

TEST(Disasm, AssemblerErrorsCarryLineAndColumn) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(morlinc::assemble_source("a.hgs", ".function \"$main\" L0\nL0:\n    JUMP L9\n", &out, &error));
  EXPECT_EQ(error, "a.hgs:3:10: label 'L9' is not defined");
  EXPECT_FALSE(morlinc::assemble_source("a.hgs", "    WAIT [ 1 +\n", &out, &error));
  EXPECT_EQ(error, "a.hgs:1:15: expression is not closed with ']'");
  EXPECT_FALSE(morlinc::assemble_source("a.hgs", "    FROB\n", &out, &error));
  EXPECT_EQ(error, "a.hgs:1:5: unknown instruction 'FROB'");
}

}  // namespace

namespace {

std::string listing(const std::vector<uint8_t>& image) {
  std::string text, error;
  EXPECT_TRUE(disasm::disassemble(image.data(), image.size(), false, &text, &error)) << error;
  return text;
}

// The indentation of the first listing line that shows this mnemonic (after
// the offset column "  OOOO  "), -1 when none.
int indent_of(const std::string& text, const std::string& mnemonic) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.size() > 8 && line[2] != ' ') {
      const size_t word = line.find_first_not_of(' ', 8);
      if (word != std::string::npos && line.compare(word, mnemonic.size(), mnemonic) == 0 &&
          (line.size() == word + mnemonic.size() || line[word + mnemonic.size()] == ' '))
        return int(word - 8);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

TEST(Disasm, MenuBlocksAreShownAsBlocksAndRoundTrip) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(morlinc::compile_source("t.mrl", R"(
function $main() {
  ifmenu {
    IFMENU_CANCEL(1);
    item "outer" if (_ok) {
      gramenu {
        item "7" (1, 2, 3, 4) { WAIT(1); return 7; }
      }
    }
    item "last" { }
  }
}
)", &image, &error)) << error;
  const std::string text = listing(image);
  EXPECT_NE(text.find("; interface menu, 2 items; set-up code:"), std::string::npos) << text;
  EXPECT_NE(text.find("; item 0: text \"outer\", condition _ok"), std::string::npos) << text;
  EXPECT_NE(text.find("; item 1: text \"last\", condition 1"), std::string::npos) << text;
  EXPECT_NE(text.find("; graphic menu, 1 item"), std::string::npos) << text;
  EXPECT_NE(text.find("; item 0: tag \"7\" at (1, 2, 3, 4), condition 1"), std::string::npos) << text;
  EXPECT_EQ(indent_of(text, "IFMENU"), 0);
  EXPECT_EQ(indent_of(text, "IFMENU_CANCEL"), 2) << "set-up code";
  EXPECT_EQ(indent_of(text, "GRAMENU"), 2) << "a body";
  EXPECT_EQ(indent_of(text, "WAIT"), 4) << "a body inside a body";
  EXPECT_EQ(indent_of(text, "GRAMENU_END"), 2);
  EXPECT_EQ(indent_of(text, "IFMENU_END"), 0);
  EXPECT_EQ(round_trip(image), image);

  // A chain that does not reach its end marker (a next offset that does not
  // move forward) stays a plain run of instructions, and still round-trips.
  std::vector<uint8_t> broken;
  ASSERT_TRUE(morlinc::assemble_source("b.hgs", ".function \"$main\" L0\nL0:\n    IFMENU L1\nL1:\n"
                                       "    IFMENU_ITEM \"a\" [ 1 ] L1\n    RETURN\n    IFMENU_END\n",
                                       &broken, &error)) << error;
  const std::string flat = listing(broken);
  EXPECT_EQ(flat.find("; interface menu"), std::string::npos) << flat;
  EXPECT_EQ(indent_of(flat, "RETURN"), 0) << flat;
  EXPECT_EQ(round_trip(broken), broken);
}

}  // namespace
