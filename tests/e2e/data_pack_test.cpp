// morlin-pack end to end: archives of each layout built from a folder and a
// list, found by the engine's lookup, listed and extracted; containers of
// each kind expanded by the engine; names refused with clear errors.
#include <gtest/gtest.h>

#include "data/container.h"
#include "data/pakdir.h"
#include "e2e/support.h"

namespace {

// These tests build archives and containers with the morlin-pack tool, then check its output
// twice: through the tool's own commands and through the engine's parsing, lookup and expansion
// functions called in this process. That way an error made alike in both directions by the tool
// still shows. Each test gets a fresh fixture, so SetUp refills the input folder and a new
// temporary folder holds all output.
class DataPack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::tool_path("morlin-pack").empty()) GTEST_SKIP() << "morlin-pack not built";
    e2e::write_file(tmp_ / "in/START.HGO", std::string("start script"));
    e2e::write_file(tmp_ / "in/BG01.ED8", std::string(3000, 'p'));
    e2e::write_file(tmp_ / "in/MORLIN.ENV", std::string("TITLEBAR Demo\n"));
  }
  e2e::RunResult pack(const std::vector<std::string>& args) { return e2e::run_tool("morlin-pack", args); }
  e2e::TempDir tmp_;
};

TEST_F(DataPack, EachLayoutRoundTrips) {
  for (std::string layout : {"plain", "keyed", "ac", "ad"}) {
    std::string out = tmp_ / (layout + ".pak");
    auto r = pack({"build", "--layout", layout, out, tmp_ / "in"});
    ASSERT_EQ(r.exit_code, 0) << layout << r.err;
    std::string bytes = e2e::read_file(out);
    res::PakDir dir;
    std::string why;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    // The whole archive is in memory, so the bytes at hand and the file size passed here are the
    // same number. Lookup then gives offsets counted from the start of the archive.
    ASSERT_TRUE(pak_dir_parse(b, bytes.size(), bytes.size(), &dir, &why)) << layout << why;
    uint32_t off, size;
    // The member went in as START.HGO; asking in lower case shows that lookup ignores case in each
    // layout.
    ASSERT_TRUE(pak_dir_lookup(dir, "start.hgo", &off, &size)) << layout;
    EXPECT_EQ(bytes.substr(off, size), "start script") << layout;
    ASSERT_TRUE(pak_dir_lookup(dir, "BG01.ED8", &off, &size)) << layout;
    EXPECT_EQ(size, 3000u);

    r = pack({"list", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("3 members"), std::string::npos) << r.out;
    if (layout != "keyed") {
      EXPECT_NE(r.out.find("MORLIN.ENV"), std::string::npos) << r.out;
    } else {
      // Keyed archives store keys only; candidate names label them.
      e2e::write_file(tmp_ / "names.txt", std::string("morlin.env\nOTHER.TXT\n"));
      // Only morlin.env in this list matches a member, so it gets its name; the other two members
      // still show as KEY_ entries, and OTHER.TXT matches nothing.
      r = pack({"list", "--names", tmp_ / "names.txt", out});
      EXPECT_NE(r.out.find("morlin.env"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("KEY_"), std::string::npos) << r.out;
    }

    r = pack({"extract", out, tmp_ / ("x_" + layout)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A keyed archive cannot give START.HGO its name back, so for that layout only the exit code
    // is checked.
    if (layout != "keyed") {
      EXPECT_EQ(e2e::read_file(tmp_ / ("x_" + layout + "/START.HGO")), "start script");
    }
  }
}

TEST_F(DataPack, ListFileNamesMembers) {
  // A tab separates the source file from the member name to store. Without a tab the member keeps
  // the file's own name, and the # line is skipped.
  e2e::write_file(tmp_ / "list.txt", std::string("in/START.HGO\tFIRST.HGO\n# comment\nin/BG01.ED8\n"));
  auto r = pack({"build", "--layout", "ad", tmp_ / "l.pak", "@" + (tmp_ / "list.txt")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = pack({"list", tmp_ / "l.pak"});
  EXPECT_NE(r.out.find("FIRST.HGO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BG01.ED8"), std::string::npos) << r.out;
}

TEST_F(DataPack, NamesCheckedAgainstLayoutLimits) {
  // This name and the next are each one byte over a limit: 24 + 4 = 28 against 27 for AC, 60 + 4 =
  // 64 against 63 for AD.
  std::string long27 = std::string(24, 'a') + ".hgo";  // 28 bytes
  std::string long63 = std::string(60, 'b') + ".hgo";  // 64 bytes
  e2e::write_file(tmp_ / ("n/" + long27), std::string("x"));
  e2e::write_file(tmp_ / "m/TOOLONGNAME.HGO", std::string("x"));
  e2e::write_file(tmp_ / ("o/" + long63), std::string("x"));
  struct Case {
    std::string layout, dir, message;
  } cases[] = {
      {"plain", "m", "8.3"}, {"keyed", "m", "8.3"}, {"ac", "n", "27 bytes"}, {"ad", "o", "63 bytes"},
  };
  for (const Case& c : cases) {
    auto r = pack({"build", "--layout", c.layout, tmp_ / "bad.pak", tmp_ / c.dir});
    EXPECT_EQ(r.exit_code, 1) << c.layout;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.layout << ": " << r.err;
  }
  // A 28-byte name fits AD (told apart by the check) though not AC.
  auto r = pack({"build", "--layout", "ad", tmp_ / "ok.pak", tmp_ / "n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(DataPack, ContainersOfEachKindExpandInTheEngine) {
  std::string text;
  // Only 17 different lines occur in the 400, so each kind must shrink the text below half, yet
  // its 9,361 bytes still fit a 16-bit size.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 17) + " of the scenario\n";
  e2e::write_file(tmp_ / "plain.txt", text);
  for (std::string kind : {"1", "2", "3"}) {
    std::string out = tmp_ / ("c" + kind);
    auto r = pack({"compress", "--kind", kind, tmp_ / "plain.txt", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string c = e2e::read_file(out);
    const auto* b = reinterpret_cast<const uint8_t*>(c.data());
    EXPECT_EQ(res::container_kind(b, c.size()), std::stoi(kind));
    EXPECT_TRUE(res::container_compressed(b, c.size()));
    EXPECT_LT(c.size(), text.size() / 2) << "kind " << kind;
    // The buffer takes its size from the container itself, so comparing all of it with the text
    // also checks that stored size.
    std::vector<uint8_t> dest(res::container_size(b, c.size()));
    ASSERT_EQ(res::container_expand(dest.data(), dest.size(), b, c.size()), int64_t(text.size()));
    EXPECT_EQ(std::string(dest.begin(), dest.end()), text);
    r = pack({"expand", out, out + ".out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::read_file(out + ".out"), text);
  }
  // Kinds 1 and 2 have 16-bit sizes.
  e2e::write_file(tmp_ / "big.bin", std::string(70000, 'z'));
  auto r = pack({"compress", "--kind", "2", tmp_ / "big.bin", tmp_ / "big.cx"});
  EXPECT_NE(r.exit_code, 0);
}

TEST_F(DataPack, DamagedArchiveIsReportedNotCrashed) {
  // The explicit length keeps the zero bytes, where a plain literal would end after "AC". Bytes 12
  // to 15 hold the entry count, low byte first: ff ff 00 00 is 65,535.
  std::string bad("AC\0\0\0\0\0\0\0\0\0\0\xff\xff\0\0", 16);
  e2e::write_file(tmp_ / "bad.pak", bad);
  auto r = pack({"list", tmp_ / "bad.pak"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("larger than the file"), std::string::npos) << r.err;
}

}  // namespace
