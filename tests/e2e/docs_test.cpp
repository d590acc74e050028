// The references in docs/ that are generated from tables in the code are
// what the generator writes now: a changed table, a newly bound opcode or a
// catalogue entry without a meaning makes this fail until scripts/docs runs.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support.h"

namespace {

TEST(Docs, GeneratedReferencesAreCurrent) {
  for (const char* doc : {"environment", "opcodes"}) {
    SCOPED_TRACE(doc);
    e2e::RunResult r = e2e::run_tool("morlin-docs", {doc});
    if (!r.started) GTEST_SKIP() << "morlin-docs is not built";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string path = e2e::source_dir() + "/docs/" + doc + ".md";
    EXPECT_TRUE(r.out == e2e::read_file(path)) << path << " is not what morlin-docs " << doc
                                               << " writes now: run scripts/docs and commit the result";
  }
}

}  // namespace
