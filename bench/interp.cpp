// The interpreter on a loop of expression statements and variable accesses,
// with 2,000 globals defined, beside Lua 5.4 running the same loop in the
// same run. Reports opcodes per second and the loop-rate ratio Morlin / Lua
// (1.0 or more: no slower than Lua).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/unit/core/interp_support.h"

#if __has_include(<lua5.4/lua.hpp>)
#include <lua5.4/lua.hpp>
#define HAVE_LUA 1
#elif __has_include(<lua.hpp>)
#include <lua.hpp>
#define HAVE_LUA 1
#endif

namespace {

constexpr int kLoop = 20000;
constexpr int kGlobals = 2000;

double g_morlin_loops_per_s = 0, g_lua_loops_per_s = 0;
int32_t g_morlin_c = 0;
long long g_lua_c = 0;

// i = 0; while (i < N) { a = (a + i * 3) & 65535; b = b + g1234 - a % 7;
//                        c = (a & 255) | (b & 15); i += 1; }
itest::Image loop_image() {
  itest::Image img;
  img.fn("$main").set("i", 0).set("a", 0).set("b", 0);
  img.label("top").test_lt("i", kLoop).op(0x04FD).to("done");
  img.op(0x0101).e_var("a").e_var("a").e_var("i").e_lit(3).op(0x01C0).op(0x01C3).e_lit(65535).op(0x01CF)
      .op(0x0210).op(0x0102);
  img.op(0x0101).e_var("b").e_var("b").e_var("g1234").op(0x01C3).e_var("a").e_lit(7).op(0x01C2).op(0x01C4)
      .op(0x0210).op(0x0102);
  img.op(0x0101).e_var("c").e_var("a").e_lit(255).op(0x01CF).e_var("b").e_lit(15).op(0x01CF).op(0x01D0)
      .op(0x0210).op(0x0102);
  img.add("i", 1).op(0x04FF).to("top");
  img.label("done").ret();
  return img;
}

void setup_morlin() {
  itest::fresh_interpreter();
  core::set_debug_switch(false);
  char name[16];
  for (int i = 0; i < kGlobals; i++) {
    std::snprintf(name, sizeof name, "g%04d", i);
    core::var_set(name, i + 1, 0);
  }
  itest::install("loop.hgo", loop_image());
}

void BM_MorlinLoop(benchmark::State& state) {
  setup_morlin();
  uint64_t ops = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t before = core::interp_opcode_count();
    const auto t0 = std::chrono::steady_clock::now();
    core::run_script_file("loop", false);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ops += core::interp_opcode_count() - before;
  }
  g_morlin_c = itest::global("c");
  state.counters["opcodes/s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsRate);
  state.counters["loops/s"] = benchmark::Counter(double(state.iterations()) * kLoop, benchmark::Counter::kIsRate);
  g_morlin_loops_per_s = double(state.iterations()) * kLoop / seconds;
}
BENCHMARK(BM_MorlinLoop)->Unit(benchmark::kMillisecond);

#ifdef HAVE_LUA
void BM_LuaLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  for (int i = 0; i < kGlobals; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d", i);
    lua_pushinteger(L, i + 1);
    lua_setglobal(L, name);
  }
  const std::string chunk =
      "i = 0 a = 0 b = 0\n"
      "while i < " + std::to_string(kLoop) + " do\n"
      "  a = (a + i * 3) & 65535\n"
      "  b = b + g1234 - a % 7\n"
      "  c = (a & 255) | (b & 15)\n"
      "  i = i + 1\n"
      "end\n";
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  double seconds = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    const auto t0 = std::chrono::steady_clock::now();
    lua_call(L, 0, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  lua_getglobal(L, "c");
  g_lua_c = lua_tointeger(L, -1);
  lua_close(L);
  state.counters["loops/s"] = benchmark::Counter(double(state.iterations()) * kLoop, benchmark::Counter::kIsRate);
  g_lua_loops_per_s = double(state.iterations()) * kLoop / seconds;
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_morlin_loops_per_s > 0 && g_lua_loops_per_s > 0) {
    std::printf("same loop: morlin %.0f loops/s, lua %.0f loops/s, ratio morlin/lua = %.2f%s\n",
                g_morlin_loops_per_s, g_lua_loops_per_s, g_morlin_loops_per_s / g_lua_loops_per_s,
                g_morlin_c == g_lua_c ? "" : " (results differ!)");
  }
  return 0;
}
