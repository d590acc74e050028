// The command lines of the tools, as an author meets them: --help and
// --version everywhere, usage errors with exit code 2, the archive listing's
// headers, and morlinc's warning about calls that nothing defines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support.h"

namespace {

// Runs the built programs as child processes and compares their exit codes, output and files with
// what is expected. Tests that need files write them in a temporary folder of their own. A tool
// that could not be started skips the test, while one that ran with a wrong result fails it. The
// last test chains the steps: it installs, compiles two sources with the installed compiler and
// plays the result.
const char* const kTools[] = {"morlinc", "morlin-disasm", "morlin-pack", "morlin-img"};

TEST(ToolsCli, EveryToolHasHelpVersionAndUsageErrors) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    e2e::RunResult help = e2e::run_tool(tool, {"--help"});
    // GTEST_SKIP returns from the whole test, so one tool that is not built also leaves out the
    // tools after it and the version check of morlin below.
    if (!help.started) GTEST_SKIP() << tool << " is not built";
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    e2e::RunResult version = e2e::run_tool(tool, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string(tool) + " 0.1.0\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--no-such-option"}}) {
      e2e::RunResult bad = e2e::run_tool(tool, args);
      EXPECT_EQ(bad.exit_code, 2) << bad.err;
      EXPECT_NE(bad.err.find(std::string("usage: ") + tool), std::string::npos) << bad.err;
      EXPECT_EQ(bad.out, "");
    }
  }
  e2e::RunResult morlin = e2e::run_morlin("/nonexistent", {"--version"});
  EXPECT_EQ(morlin.out, "morlin 0.1.0\n") << "the same version as the tools";
}

TEST(ToolsCli, DisasmHelpDescribesItsOptions) {
  e2e::RunResult help = e2e::run_tool("morlin-disasm", {"--help"});
  if (!help.started) GTEST_SKIP() << "morlin-disasm is not built";
  for (const char* part : {"--asm", "-o OUT", "morlinc --asm", "compressed container", "listing"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

TEST(ToolsCli, PackListHasColumnHeaders) {
  e2e::TempDir tmp;
  e2e::write_file(tmp / "in/START.HGO", "abc");
  e2e::write_file(tmp / "in/BG.ED8", "defgh");
  struct { const char* layout; const char* header; } cases[] = {
      {"ac", "    OFFSET       SIZE  NAME"},
      {"ad", "    OFFSET       SIZE  CHECK NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    e2e::RunResult b = e2e::run_tool("morlin-pack", {"build", "--layout", c.layout, tmp / "a.pak", tmp / "in"});
    if (!b.started) GTEST_SKIP() << "morlin-pack is not built";
    ASSERT_EQ(b.exit_code, 0) << b.err;
    // list is not told the layout, so the CHECK column for "ad" must come from the archive itself.
    e2e::RunResult l = e2e::run_tool("morlin-pack", {"list", tmp / "a.pak"});
    ASSERT_EQ(l.exit_code, 0) << l.err;
    std::vector<std::string> lines = e2e::lines(l.out);
    // One line before the header, the header and two entries; an ASSERT, since the indexes below
    // need these lines.
    ASSERT_GE(lines.size(), 4u) << l.out;
    EXPECT_EQ(lines[1], c.header);
    // START.HGO was created first, yet BG.ED8 must be the first entry here: the rows do not follow
    // the order of creation.
    EXPECT_NE(lines[2].find("BG.ED8"), std::string::npos);
    EXPECT_NE(lines[2].find(" 5 "), std::string::npos) << "the size column";
  }
}

// Sources compiled in one call and what must come out. The names lack the .mrl ending, and the
// warnings are given as a run without -Werror prints them, in the order of the files; an empty
// list means that stderr stays empty.
struct CallCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;   // name, source
  std::vector<std::string> warnings;                        // what stderr says, line by line
};

// A call that no file compiled together defines is a warning (the images are
// written); with -Werror an error (nothing is written).
TEST(ToolsCli, MorlincWarnsAboutCallsNoFileDefines) {
  // Columns count from 1: in "function $main() { nowhere();" 19 characters come before the call,
  // hence 1:20.
  const CallCase cases[] = {
      {"a misspelt opcode",
       {{"a", "function $main() {\n  MESAGE_BOX(\"x\");\n}\n"}},
       {"a.mrl:2:3: warning: MESAGE_BOX() is called, but this file does not define a function of that name "
        "(did you mean the opcode MESSAGE_BOX?)"}},
      {"defined in another file compiled together",
       {{"a", "function $main() { helper(1); }\n"}, {"b", "function helper(_x) { }\n"}},
       {}},
      {"the engine's own callbacks and this file's functions",
       {{"a", "function $main() { $cb_init(); local(); }\nfunction local() { }\n"}},
       {}},
      {"each name once per file, in every file that calls it",
       {{"a", "function $main() { nowhere(); nowhere(); }\n"}, {"b", "function f() { nowhere(); }\n"}},
       {"a.mrl:1:20: warning: nowhere() is called, but none of the files compiled together defines a function of "
        "that name",
        "b.mrl:1:16: warning: nowhere() is called, but none of the files compiled together defines a function of "
        "that name"}},
  };
  for (const CallCase& c : cases) {
    for (bool werror : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (werror ? " with -Werror" : ""));
      // A new folder for each run, so that images from the plain run cannot be taken for output of
      // the -Werror run.
      e2e::TempDir tmp;
      std::vector<std::string> args = {"--out-dir", tmp / "out"};
      if (werror) args.push_back("-Werror");
      std::filesystem::create_directories(tmp / "out");
      for (const auto& [name, source] : c.files) {
        e2e::write_file(tmp / (name + ".mrl"), source);
        args.push_back(name + ".mrl");
      }
      e2e::RunOptions o;
      // Bare file names together with this working folder let the messages start with "a.mrl:" and
      // not with a temporary path.
      o.cwd = tmp.path;
      e2e::RunResult r = e2e::run_tool("morlinc", args, o);
      if (!r.started) GTEST_SKIP() << "morlinc is not built";
      std::string want;
      for (std::string w : c.warnings) {
        // 11 is the length of ": warning: ". An entry without it would make replace throw, since
        // find then returns npos.
        if (werror) w.replace(w.find(": warning: "), 11, ": error: ");
        want += w + "\n";
      }
      EXPECT_EQ(r.err, want);
      // -Werror alone does not fail a run: the cases without warnings must still exit with 0 and
      // write their images.
      const bool fails = werror && !c.warnings.empty();
      EXPECT_EQ(r.exit_code, fails ? 1 : 0);
      for (const auto& [name, source] : c.files)
        EXPECT_EQ(e2e::file_exists(tmp / ("out/" + name + ".hgo")), !fails) << name;
    }
  }
}

}  // namespace

namespace {

// cmake --install puts the command, its SDL module, the tools and the
// documents under a prefix, and the installed command finds its module.
TEST(Install, UnderAPrefix) {
  e2e::TempDir tmp;
  e2e::RunResult r = e2e::run("/usr/bin/env", {"cmake", "--install", e2e::binary_dir(), "--prefix", tmp / "usr"});
  // env itself starts even without cmake and then exits with 127, so both conditions are needed to
  // tell a missing program from a failed install.
  if (!r.started || r.exit_code == 127) GTEST_SKIP() << "cmake is not on PATH";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* f : {"bin/morlin", "bin/morlinc", "bin/morlin-disasm", "bin/morlin-pack", "bin/morlin-img",
                        "lib/morlin/morlin-sdl.so", "share/doc/morlin/README.md", "share/doc/morlin/docs/environment.md",
                        "share/doc/morlin/docs/opcodes.md", "share/doc/morlin/docs/language.md"})
    EXPECT_TRUE(e2e::file_exists(tmp / ("usr/" + std::string(f)))) << f;
  // A title built and played with the installed programs, in a window of the dummy driver.
  e2e::write_file(tmp / "src/init.mrl", "function $main() { }\nfunction $cb_init() { }\n");
  e2e::write_file(tmp / "src/start.mrl", "function $main() { WAIT(100); EXIT; }\n");
  e2e::write_file(tmp / "title/MORLIN.ENV", e2e::kDefaultEnv);
  r = e2e::run(tmp / "usr/bin/morlinc", {"--out-dir", tmp / "title", tmp / "src/init.mrl", tmp / "src/start.mrl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  e2e::RunOptions o = e2e::morlin_options(tmp.path);
  o.timeout_ms = 30000;
  r = e2e::run(tmp / "usr/bin/morlin", {"--log", "platform", tmp / "title"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Exit code 0 would not show which backend ran; this log line, requested by --log platform,
  // does.
  EXPECT_NE(r.err.find("[platform] sdl backend started"), std::string::npos) << r.err;
}

}  // namespace
