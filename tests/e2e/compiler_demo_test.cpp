// The authoring tools as an author runs them: the demo title built by the
// build runs to its end; morlinc reports errors by position and exit code;
// compressed output runs the same; the disassembler's assembly form
// reassembles into identical files; expression semantics in the engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/demo_input.h"
#include "e2e/support.h"

namespace {

using e2e::TempDir;

std::vector<std::string> boxes(const e2e::RunResult& r) {
  std::vector<std::string> out;
  for (const std::string& l : e2e::lines(r.err)) {
    if (l.rfind("box: ", 0) != 0) continue;
    out.push_back(l.substr(5));
  }
  return out;
}

// The demo shows its pictures for 4.5 s, then waits for the player: a right
// click (the resident file's $cb_rclick shows a box), then a left click;
// later its story scene waits at each pause and asks for the hero's name,
// and its sound scene waits after the voice line and answers clicks with
// effects (e2e/demo_input.h).
e2e::RunResult run_title(const std::string& home, const std::string& dir) {
  e2e::RunOptions opt;
  opt.timeout_ms = 60000;
  const std::string input = home + "/demo-input.txt";
  e2e::write_file(input, e2e::kDemoInput);
  return e2e::run_morlin(home, {"--headless", "--debug", "--max-steps", "200000", "--input", input, dir}, opt);
}

const std::vector<std::string> kDemoBoxes = {
    // The question, the picture buttons, the hurried question (timed out: "start" begins again).
    "海辺の家に着いた", "町の宿に泊まった", "森を抜けて丘に出た", "太陽が昇った", "月が出た", "心が温まった",
    "星が光った", "間に合わなかった…もう一度", "流れ星をつかまえた",
    "_product=42", "_sum=100", "_fact=120", "_kind=1", "counter=11", "calc_result=25",
    "calc_result=144", "sum=100", "右クリック", "_clicks=1", "_window=1",
    "[山田 花子]で登録します。よろしいですか？", "_spoken=1", "_total=142", "デモ終了",
};

std::string demo_dir() { return e2e::binary_dir() + "/demo/title"; }
// The loose script images the build packs into the demo's MORLIN.PAK.
std::string stage_dir() { return e2e::binary_dir() + "/demo/stage"; }

// A copy of the built demo title, so runs never write into the build tree.
void copy_demo(const std::string& to) {
  std::filesystem::copy(demo_dir(), to, std::filesystem::copy_options::recursive);
}

TEST(CompilerDemo, BuiltTitleRunsToItsEnd) {
  ASSERT_TRUE(e2e::file_exists(demo_dir() + "/MORLIN.PAK")) << "the build makes the demo title";
  TempDir home, title;
  copy_demo(title / "t");
  e2e::RunResult r = run_title(home.path, title / "t");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(boxes(r), kDemoBoxes) << r.err;
}

TEST(CompilerDemo, CompressedImagesRunTheSame) {
  for (const char* kind : {"cx", "cpx", "32bc"}) {
    TempDir home, title;
    copy_demo(title / "t");
    for (const char* name : {"init", "start", "calc", "finale", "choices"}) {
      std::string src = e2e::source_dir() + "/demo/scripts/" + name + ".mrl";
      std::string out = title / (std::string("t/") + name + ".hgo");
      e2e::RunResult c = e2e::run_tool("morlinc", {"--container", kind, "-o", out, src});
      ASSERT_EQ(c.exit_code, 0) << c.err;
      std::string bytes = e2e::read_file(out);
      ASSERT_GE(bytes.size(), 4u);
      EXPECT_EQ(bytes.substr(0, 2), std::string(kind) == "cx" ? "CX" : std::string(kind) == "cpx" ? "CP" : "32");
    }
    e2e::RunResult r = run_title(home.path, title / "t");
    EXPECT_EQ(r.exit_code, 0) << kind << "\n" << r.err;
    EXPECT_EQ(boxes(r), kDemoBoxes) << kind;
  }
}

TEST(CompilerDemo, AssemblyFormReassemblesIdentically) {
  TempDir tmp;
  for (const char* name : {"init", "start", "calc", "finale", "choices"}) {
    std::string image = stage_dir() + "/" + name + ".hgo";
    std::string hgs = tmp / (std::string(name) + ".hgs");
    std::string back = tmp / (std::string(name) + ".hgo");
    e2e::RunResult d = e2e::run_tool("morlin-disasm", {"--asm", "-o", hgs, image});
    ASSERT_EQ(d.exit_code, 0) << d.err;
    e2e::RunResult a = e2e::run_tool("morlinc", {"-o", back, hgs});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(e2e::read_file(back), e2e::read_file(image)) << name;
    e2e::RunResult l = e2e::run_tool("morlin-disasm", {image});
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_NE(l.out.find("$main:"), std::string::npos);
  }
}

TEST(CompilerDemo, ErrorsNameFileLineAndColumn) {
  TempDir tmp;
  e2e::write_file(tmp / "bad.mrl", "function $main() {\n    _x = 1 +;\n}\n");
  e2e::RunResult r = e2e::run_tool("morlinc", {"-o", tmp / "bad.hgo", tmp / "bad.mrl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, tmp / "bad.mrl" + ":2:13: expected an expression before ';'\n");
  EXPECT_FALSE(e2e::file_exists(tmp / "bad.hgo"));
  e2e::write_file(tmp / "junk.hgo", std::string("CX\0\0\x10\0\x01\0\x01\xFF\xFF", 11));
  e2e::RunResult d = e2e::run_tool("morlin-disasm", {tmp / "junk.hgo"});
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_NE(d.err.find("damaged compressed container"), std::string::npos) << d.err;
}

TEST(CompilerDemo, ExpressionsInTheEngine) {
  TempDir home, title;
  std::string err = e2e::make_title(title.path, {{"start", R"(
function $main() {
    _a = 2; _b = 3; _c = 4; _n = -7;
    _p1 = _a + _b * _c;  SHOW_VARIABLE("_p1");
    _p2 = _c - _b - _a;  SHOW_VARIABLE("_p2");
    _p3 = _a << _b + 1;  SHOW_VARIABLE("_p3");
    _p4 = _a & _b | _c;  SHOW_VARIABLE("_p4");
    _p5 = _n / _a;       SHOW_VARIABLE("_p5");
    _p6 = _n % _a;       SHOW_VARIABLE("_p6");
    _p7 = -_a * ~_b;     SHOW_VARIABLE("_p7");
    _p8 = !_a || _b < _c && _c >= 4;   SHOW_VARIABLE("_p8");
    _max = 2147483647;   SHOW_VARIABLE("_max");
    _min = -2147483647 - 1;  SHOW_VARIABLE("_min");
    _q = _x = 5;         SHOW_VARIABLE("_q");
    _r = _x++ + _x;      SHOW_VARIABLE("_r");
    _x <<= 2;            SHOW_VARIABLE("_x");
    EXIT;
}
)"}});
  ASSERT_EQ(err, "");
  e2e::RunResult r = run_title(home.path, title.path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(boxes(r), (std::vector<std::string>{"_p1=14", "_p2=-1", "_p3=32", "_p4=6", "_p5=-3", "_p6=-1", "_p7=8",
                                                "_p8=1", "_max=2147483647", "_min=-2147483648", "_q=5", "_r=11",
                                                "_x=24"}))
      << r.err;
}

}  // namespace
