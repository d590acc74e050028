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
