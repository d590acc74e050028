// The interpreter beside Lua 5.4 on the same loops, in the same run,
// interleaved in pairs. 2,000 globals are defined on both sides (a title's
// variable table is that full); each loop leaves its result in the global c
// and the two sides must agree.
//
//   globals         the arithmetic loop on global variables (both sides)
//   locals          the same loop on local variables (_x in Morlin, local in Lua)
//   calls           a one-argument function called and returning, per iteration
//   strings         a number formatted, concatenated and measured, per iteration
//   zero reads      the globals loop reading one more variable whose value is 0
//                   (never set in Morlin, where 0 means "no such variable")
//   args+string     one-argument calls while a global holds a live string
//
//   bench_interp [--pairs N] [--min-ms MS] [--filter TEXT]
//
// Ratio = Lua's time over ours (above 1: we are faster).
#include <lua5.4/lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/unit/core/interp_support.h"
#include "core/builtins.h"
#include "../tools/morlinc/compiler.h"
#include "pairs.h"

namespace {

constexpr int kLoop = 20000;
constexpr int kGlobals = 2000;

struct Loop {
  const char* name;
  std::string morlin;   // scenario source; its $main is the loop
  std::string lua;      // a chunk doing the same
};

std::string n() { return std::to_string(kLoop); }

std::vector<Loop> loops() {
  return {
      {"globals",
       "function $main() {\n"
       "  i = 0; a = 0; b = 0;\n"
       "  while (i < " + n() + ") {\n"
       "    a = (a + i * 3) & 65535;\n"
       "    b = b + g1234 - a % 7;\n"
       "    c = (a & 255) | (b & 15);\n"
       "    i += 1;\n"
       "  }\n"
       "}\n",
       "i = 0 a = 0 b = 0\n"
       "while i < " + n() + " do\n"
       "  a = (a + i * 3) & 65535\n"
       "  b = b + g1234 - a % 7\n"
       "  c = (a & 255) | (b & 15)\n"
       "  i = i + 1\n"
       "end\n"},
      {"locals",
       "function $main() {\n"
       "  _i = 0; _a = 0; _b = 0; _c = 0;\n"
       "  while (_i < " + n() + ") {\n"
       "    _a = (_a + _i * 3) & 65535;\n"
       "    _b = _b + g1234 - _a % 7;\n"
       "    _c = (_a & 255) | (_b & 15);\n"
       "    _i += 1;\n"
       "  }\n"
       "  c = _c;\n"
       "}\n",
       "local i, a, b, cc = 0, 0, 0, 0\n"
       "local g = g1234\n"
       "while i < " + n() + " do\n"
       "  a = (a + i * 3) & 65535\n"
       "  b = b + g - a % 7\n"
       "  cc = (a & 255) | (b & 15)\n"
       "  i = i + 1\n"
       "end\n"
       "c = cc\n"},
      {"calls",
       "function step(_x) {\n"
       "  return (_x * 3 + 1) & 1023;\n"
       "}\n"
       "function $main() {\n"
       "  _s = 0;\n"
       "  for (_i = 0; _i < " + n() + "; _i++)\n"
       "    _s = _s + step(_i);\n"
       "  c = _s;\n"
       "}\n",
       "local function step(x) return (x * 3 + 1) & 1023 end\n"
       "local s = 0\n"
       "for i = 0, " + n() + " - 1 do s = s + step(i) end\n"
       "c = s\n"},
      {"strings",
       "function $main() {\n"
       "  _n = 0;\n"
       "  for (_i = 0; _i < " + n() + "; _i++) {\n"
       "    _s = string_from_int(_i);\n"
       "    _t = string_concat(\"n=\", _s);\n"
       "    _n = _n + string_length(_t);\n"
       "  }\n"
       "  c = _n;\n"
       "}\n",
       "local n = 0\n"
       "for i = 0, " + n() + " - 1 do\n"
       "  local s = tostring(i)\n"
       "  local t = \"n=\" .. s\n"
       "  n = n + #t\n"
       "end\n"
       "c = n\n"},
      {"zero reads",
       "function $main() {\n"
       "  i = 0; a = 0; b = 0;\n"
       "  while (i < " + n() + ") {\n"
       "    a = (a + i * 3) & 65535;\n"
       "    b = b + g1234 - a % 7 + zero;\n"
       "    c = (a & 255) | (b & 15);\n"
       "    i += 1;\n"
       "  }\n"
       "}\n",
       "i = 0 a = 0 b = 0 zero = 0\n"
       "while i < " + n() + " do\n"
       "  a = (a + i * 3) & 65535\n"
       "  b = b + g1234 - a % 7 + zero\n"
       "  c = (a & 255) | (b & 15)\n"
       "  i = i + 1\n"
       "end\n"},
      {"args+string",
       "function low(_x) {\n"
       "  return _x & 7;\n"
       "}\n"
       "function $main() {\n"
       "  keep = \"alive\";\n"
       "  _s = 0;\n"
       "  for (_i = 0; _i < " + n() + "; _i++)\n"
       "    _s = _s + low(_i);\n"
       "  c = _s;\n"
       "}\n",
       "local function low(x) return x & 7 end\n"
       "keep = \"alive\"\n"
       "local s = 0\n"
       "for i = 0, " + n() + " - 1 do s = s + low(i) end\n"
       "c = s\n"},
  };
}

std::string file_name(const char* loop) {
  std::string f = "bench_";
  for (const char* p = loop; *p; ++p) f += (*p == ' ' || *p == '+') ? '_' : *p;
  return f;
}

void setup_morlin(const std::vector<Loop>& all) {
  itest::fresh_interpreter();
  core::set_debug_switch(false);
  char name[16];
  for (int i = 0; i < kGlobals; i++) {
    std::snprintf(name, sizeof name, "g%04d", i);
    core::var_set(name, i + 1, 0);
  }
  for (const Loop& l : all) {
    std::vector<uint8_t> image;
    std::string error;
    if (!morlinc::compile_source(file_name(l.name) + ".mrl", l.morlin, &image, &error)) {
      std::fprintf(stderr, "bench_interp: %s\n", error.c_str());
      std::exit(1);
    }
    core::script_cache_install((file_name(l.name) + ".hgo").c_str(), image.data(), image.size(), false);
  }
}

lua_State* setup_lua() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  for (int i = 0; i < kGlobals; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d", i);
    lua_pushinteger(L, i + 1);
    lua_setglobal(L, name);
  }
  return L;
}

}  // namespace

int main(int argc, char** argv) {
  const pairs::Options opt = pairs::parse_args(argc, argv);
  const std::vector<Loop> all = loops();
  setup_morlin(all);
  lua_State* L = setup_lua();
  std::printf("interpreter beside %s, %d globals, %d iterations per run, %d pairs; ratio = Lua time / ours\n",
              LUA_RELEASE, kGlobals, kLoop, opt.pairs);
  pairs::print_header("morlin", "lua");
  for (const Loop& l : all) {
    if (!pairs::selected(opt, l.name)) continue;
    if (luaL_loadstring(L, l.lua.c_str()) != LUA_OK) {
      std::fprintf(stderr, "bench_interp: %s: %s\n", l.name, lua_tostring(L, -1));
      return 1;
    }
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    const std::string file = file_name(l.name);
    auto ours = [&] { core::run_script_file(file.c_str(), false); };
    auto lua = [&] {
      lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
      lua_call(L, 0, 0);
    };
    pairs::Result r = pairs::measure(ours, lua, opt);
    lua_getglobal(L, "c");
    const long long lua_c = lua_tointeger(L, -1);
    lua_pop(L, 1);
    const int32_t our_c = itest::global("c");
    pairs::print_row(l.name, "lua", r);
    if (our_c != lua_c) std::printf("  results differ: morlin c = %d, lua c = %lld\n", our_c, lua_c);
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
  }
  lua_close(L);
  return 0;
}
