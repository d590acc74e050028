// Scenario compiler: literal encoding, expressions and their precedence,
// statement forms, list terminators and error positions. Expressions are
// checked by running the emitted postfix code on a small reference stack
// machine; statement forms by the disassembler's listing of the result.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/hgo_format.h"
#include "core/catalogue.h"
#include "core/expr_codes.h"
#include "morlin-disasm/disasm.h"
#include "morlinc/compiler.h"

namespace {

namespace ec = core::expr_code;

// Failures are reported with EXPECT because the ASSERT macros can't be used in a function that
// returns a value. After a failed compile the test is marked failed, but the caller still gets
// whatever is in the image.
std::vector<uint8_t> compile_ok(const std::string& src) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(morlinc::compile_source("t.mrl", src, &image, &error)) << error;
  return image;
}

// The compile has to fail here. If it succeeds, the source is printed, and the caller's comparison
// of the message then runs on whatever text was left in error.
std::string compile_error(const std::string& src) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_FALSE(morlinc::compile_source("t.mrl", src, &image, &error)) << "compiled: " << src;
  return error;
}

std::string listing(const std::vector<uint8_t>& image) {
  std::string text, error;
  EXPECT_TRUE(disasm::disassemble(image.data(), image.size(), false, &text, &error)) << error;
  return text;
}

// Reference stack machine for the postfix codes the compiler writes:
// literals, variables, the two-operand operators and assignments.
struct Machine {
  // Variables by name, shared between the test and the run. Looking up a name that isn't there
  // creates it as 0, so an unset variable reads as zero.
  std::map<std::string, int32_t> vars;
  // Read position. Each reader below moves it past what it has consumed, so the codes and their
  // operands have to be read strictly in order.
  const uint8_t* p;
  const uint8_t* end;

  // Codes are stored high byte first: the bytes 0x01 0x20 read as 0x0120.
  uint16_t u16() {
    uint16_t v = uint16_t(p[0] << 8 | p[1]);
    p += 2;
    return v;
  }
  // Names are zero-terminated. The extra 1 steps over the terminator, so "_x" consumes three
  // bytes.
  std::string str() {
    std::string s(reinterpret_cast<const char*>(p));
    p += s.size() + 1;
    return s;
  }
  // Runs from just after an EXPR opcode; returns the bottom entry.
  int32_t run() {
    // A stack slot keeps the value and the name of the variable it was read from. The name is what
    // lets an assignment or increment write back later; literals carry an empty one.
    struct Entry {
      int32_t v;
      std::string var;
    };
    std::vector<Entry> st;
    for (;;) {
      uint16_t c = u16();
      // A well-formed expression has reduced the stack to exactly one entry by now. The empty
      // check lets a broken one end as a test failure instead of reading a slot that doesn't
      // exist.
      if (c == ec::EXPR_END) {
        EXPECT_EQ(st.size(), 1u);
        return st.empty() ? 0 : st[0].v;
      }
      if (c == ec::LITERAL) {
        // The four literal bytes are in the compiler's own encoding, not a plain integer, so they
        // go through the engine's decoder. It must accept them as an exact value.
        int32_t v = 0;
        EXPECT_TRUE(core::literal_decode_exact(p, &v));
        p += 4;
        st.push_back({v, ""});
        continue;
      }
      if (c == ec::VARIABLE) {
        std::string n = str();
        // The value is taken at the moment of the push. In _y = _x++ + _x with _x at 10, the first
        // push holds 10 and the second, made after the increment, reads 11, which gives 21.
        st.push_back({vars[n], n});
        continue;
      }
      if (c == ec::INC || c == ec::DEC) {
        Entry& t = st.back();
        // The variable is changed but the slot is left alone, which makes this the postfix form:
        // the expression goes on with the old value. Unsigned arithmetic makes the step past
        // INT_MAX wrap instead of being undefined.
        vars[t.var] = int32_t(uint32_t(t.v) + (c == ec::INC ? 1u : uint32_t(-1)));
        continue;
      }
      // The right operand was pushed last, so it comes off first. It is copied because pop_back
      // destroys the slot; the left slot stays and is overwritten with the result, keeping its
      // variable name.
      Entry r = st.back();
      st.pop_back();
      Entry& l = st.back();
      // The same two operands as unsigned and as signed. Add, subtract, multiply and left shift
      // use a and b so that overflow wraps; division, remainder, right shift and the ordered
      // comparisons need the sign in x and y.
      uint32_t a = uint32_t(l.v), b = uint32_t(r.v);
      int32_t x = l.v, y = r.v, out = 0;
      switch (c) {
        case ec::MUL: case ec::MUL_ASSIGN: out = int32_t(a * b); break;
        // C++ division drops the fraction towards zero and the remainder takes the sign of the
        // left side: with -7 and 2 this gives -3 and -1.
        case ec::DIV: case ec::DIV_ASSIGN: out = x / y; break;
        case ec::MOD: case ec::MOD_ASSIGN: out = x % y; break;
        case ec::ADD: case ec::ADD_ASSIGN: out = int32_t(a + b); break;
        case ec::SUB: case ec::SUB_ASSIGN: out = int32_t(a - b); break;
        // The count is masked to 0..31, since shifting a 32-bit value by 32 or more is undefined
        // in C++. A count of 33 therefore shifts by 1.
        case ec::SHR: out = x >> (y & 31); break;
        case ec::SHL: out = int32_t(a << (b & 31)); break;
        case ec::LT: out = x < y; break;
        case ec::LE: out = x <= y; break;
        case ec::EQ: out = x == y; break;
        case ec::NE: out = x != y; break;
        case ec::GE: out = x >= y; break;
        case ec::GT: out = x > y; break;
        // Both sides were already computed and pushed, so there is no short circuit: side effects
        // on the right take place whatever the left value is.
        case ec::LAND: out = x && y; break;
        case ec::LOR: out = x || y; break;
        case ec::BAND: case ec::AND_ASSIGN: out = x & y; break;
        case ec::BOR: case ec::OR_ASSIGN: out = x | y; break;
        case ec::ASSIGN: out = y; break;
        // There is no case for a shift assignment, so <<= and >>= have to arrive as codes listed
        // above. Any other code fails the test and ends the run.
        default: ADD_FAILURE() << "unexpected code " << c; return 0;
      }
      l.v = out;
      // Relies on the numbering of the codes: the assignments sit at ASSIGN_FIRST and above, the
      // plain operators below it. The result also stays in the slot, so in _x = _y = 5 the inner
      // assignment hands 5 on to the outer one.
      if (c >= ec::ASSIGN_FIRST) vars[l.var] = out;
    }
  }
};

// Compiles "function $main() { STATEMENT }" and runs its first EXPR.
int32_t eval_statement(const std::string& stmt, std::map<std::string, int32_t>* vars) {
  std::vector<uint8_t> image = compile_ok("function $main() { " + stmt + " }");
  // In these one-function images the code starts at byte 40, the same offset the byte comparisons
  // further down use.
  const uint8_t* code = image.data() + 4 + 36;
  // These two bytes are the EXPR opcode. The machine starts just after them, so the statement
  // under test has to compile to an expression first.
  EXPECT_EQ(code[0], 0x01);
  EXPECT_EQ(code[1], 0x01);
  // The braces fill the members in declaration order (vars, p, end), so reordering the fields of
  // Machine breaks this. The machine works on a copy of the variables, which is handed back after
  // the run.
  Machine m{*vars, code + 2, image.data() + image.size()};
  int32_t v = m.run();
  *vars = m.vars;
  return v;
}

TEST(CompilerLiteral, EncodingEdgeCases) {
  struct Case {
    int32_t value;
    uint8_t bytes[4];
  } cases[] = {
      {0, {1, 1, 1, 1}},
      {1, {3, 1, 1, 1}},
      {-1, {2, 1, 1, 1}},
      {127, {255, 1, 1, 1}},
      {128, {2, 2, 1, 1}},
  };
  // The rows for 127 and 128 sit on a carry: 127 fills the first byte up to 255, and 128 is where
  // the second byte first moves off 1.
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    hgo::put_literal(out, c.value);
    // Must stop the test on a mismatch, because the memcmp below reads four bytes.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(0, std::memcmp(out.data(), c.bytes, 4)) << c.value;
  }
  for (int32_t v : {0, 1, -1, 254, -255, 65024, core::kLiteralMax, core::kLiteralMin, 123456789, -987654321}) {
    std::vector<uint8_t> out;
    hgo::put_literal(out, v);
    // A literal must not contain a zero byte, whatever its value.
    for (uint8_t b : out) EXPECT_NE(b, 0) << v;
    int32_t back = 0;
    ASSERT_TRUE(core::literal_decode_exact(out.data(), &back)) << v;
    EXPECT_EQ(back, v);
  }
}

// Four bytes that avoid zero have 255^4 = 4228250625 combinations, fewer than the 2^32 possible
// integers, so some constants can't be one literal. The values just outside kLiteralMin and
// kLiteralMax check that the compiler still produces them by other means.
TEST(CompilerLiteral, EveryThirtyTwoBitConstant) {
  for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(INT_MAX), int64_t(INT_MIN), int64_t(INT_MIN) + 1,
                    int64_t(core::kLiteralMax) + 1, int64_t(core::kLiteralMin) - 1, int64_t(0x7FFF0000),
                    int64_t(0x7FFF007F), int64_t(-1073741824)}) {
    std::map<std::string, int32_t> vars;
    // In source text -2147483648 is a minus applied to 2147483648, which is one more than INT_MAX.
    // The subtraction reaches INT_MIN with numbers that stay in range.
    std::string text = v == INT_MIN ? "-2147483647 - 1" : std::to_string(v);
    EXPECT_EQ(eval_statement("_x = " + text + ";", &vars), int32_t(v)) << text;
    EXPECT_EQ(vars["_x"], int32_t(v));
  }
  std::map<std::string, int32_t> vars;
  // Hexadecimal constants may use the full 32 bits and are taken as a bit pattern, hence -1. One
  // digit more is an error, see MessagesCarryLineAndColumn.
  EXPECT_EQ(eval_statement("_x = 0xFFFFFFFF;", &vars), -1);
}

// The rows are picked so that a wrong grouping changes the result. c - b - a is -1 from the left
// but 3 from the right; a == b < c is 2 == 1, so 0, while (a == b) < c would give 1; a | b & c is
// 2, while (a | b) & c would give 0.
TEST(CompilerExpression, PrecedenceAndAssociativity) {
  // a = 2, b = 3, c = 4, n = -7: variables keep the compiler from folding.
  struct Case {
    const char* expr;
    int32_t value;
  } cases[] = {
      {"a + b * c", 14},        {"(a + b) * c", 20},      {"c - b - a", -1},      {"c / a * b", 6},
      {"n / a", -3},            {"n % a", -1},            {"a << b + 1", 32},     {"n >> 1", -4},
      {"a < b == 1", 1},        {"a == b < c", 0},        {"a & b | c", 6},       {"a | b & c", 2},
      {"a && b || 0", 1},       {"0 || a && 0", 0},       {"-a * b", -6},         {"!a + 1", 1},
      {"~a", -3},               {"-(a - c)", 2},          {"a * -b", -6},         {"c % b * a", 2},
      {"a != b != 0", 1},       {"1 << a << b", 32},      {"a >= b || c > b", 1}, {"a <= a && b >= c", 0},
  };
  for (const Case& c : cases) {
    std::map<std::string, int32_t> vars{{"a", 2}, {"b", 3}, {"c", 4}, {"n", -7}};
    EXPECT_EQ(eval_statement(std::string("_r = ") + c.expr + ";", &vars), c.value) << c.expr;
  }
}

TEST(CompilerExpression, ConstantsFoldToOneLiteral) {
  std::vector<uint8_t> image = compile_ok("function $main() { _x = (2 + 3) * 4 - -1; }");
  // EXPR, VARIABLE "_x", LITERAL 21, ASSIGN, END
  std::vector<uint8_t> expect = {0x01, 0x01, 0x01, 0x20, '_', 'x', 0, 0x01, 0x10};
  hgo::put_literal(expect, 21);
  // After ASSIGN and the end code come 0x04 0x20, the RETURN that the compiler adds when a body
  // runs off its end.
  for (uint8_t b : {0x02, 0x10, 0x01, 0x02, 0x04, 0x20}) expect.push_back(b);
  std::vector<uint8_t> code(image.begin() + 40, image.end());
  EXPECT_EQ(code, expect);
}

TEST(CompilerExpression, AssignmentsAndIncrements) {
  struct Case {
    const char* stmt;
    // The value the expression leaves on the stack, which may differ from the variable afterwards:
    // _x++ gives 10 and leaves 11, ++_x gives 11 for both.
    int32_t value;
    const char* var;
    int32_t after;
  } cases[] = {
      {"_x = _y = 5;", 5, "_y", 5},      {"_x += 3;", 13, "_x", 13},   {"_x -= 3;", 7, "_x", 7},
      {"_x *= 3;", 30, "_x", 30},        {"_x /= 3;", 3, "_x", 3},     {"_x %= 3;", 1, "_x", 1},
      {"_x &= 6;", 2, "_x", 2},          {"_x |= 5;", 15, "_x", 15},   {"_x <<= 2;", 40, "_x", 40},
      {"_x >>= 1;", 5, "_x", 5},         {"_x++;", 10, "_x", 11},      {"_x--;", 10, "_x", 9},
      {"++_x;", 11, "_x", 11},           {"--_x;", 9, "_x", 9},        {"_y = _x++ + _x;", 21, "_y", 21},
  };
  for (const Case& c : cases) {
    // Rebuilt for each row, so _x starts at 10 again and no row sees the assignments of an earlier
    // one.
    std::map<std::string, int32_t> vars{{"_x", 10}};
    EXPECT_EQ(eval_statement(c.stmt, &vars), c.value) << c.stmt;
    EXPECT_EQ(vars[c.var], c.after) << c.stmt;
  }
}

TEST(CompilerStatement, ControlFlowListing) {
  // In the while loop, continue goes back to the condition at 0x0037 and break goes to 0x0082; the
  // loop's own back jump at 0x007C is emitted even though the break before it means it can't be
  // reached. In the switch each CASE and DEFAULT carries the address of the next marker, and break
  // jumps past SWITCH_END to 0x0100.
  std::vector<uint8_t> image = compile_ok(R"(
function $main() {
    if (_a) _b = 1; else _b = 2;
    while (_a < 3) { _a++; if (_a == 2) continue; break; }
    do _a--; while (_a);
    switch (_a) { case 1: _b = 1; break; default: _b = 0; case -2: _b = 2; }
    return _b;
}
)");
  // Checked by hand: jump targets of if/else, while with continue/break,
  // do-while, and a switch whose default falls through into a later case.
  EXPECT_EQ(listing(image), R"(; 1 functions, code block of 267 bytes
function $main                        entry 0x0000

$main:
  0000  EXPR                _a
  0009  JUMP_IF_FALSE       0x0026
  000F  EXPR                _b = 1
  0020  JUMP                0x0037
  0026  EXPR                _b = 2
  0037  EXPR                _a < 3
  0048  JUMP_IF_FALSE       0x0082
  004E  EXPR                _a++
  0059  EXPR                _a == 2
  006A  JUMP_IF_FALSE       0x0076
  0070  JUMP                0x0037
  0076  JUMP                0x0082
  007C  JUMP                0x0037
  0082  EXPR                _a--
  008D  EXPR                _a
  0096  JUMP_IF_TRUE        0x0082
  009C  EXPR                _a
  00A5  SWITCH              0x00AB
  00AB  CASE                1, 0x00CC
  00B5  EXPR                _b = 1
  00C6  JUMP                0x0100
  00CC  DEFAULT             0x00E3
  00D2  EXPR                _b = 0
  00E3  CASE                -2, 0x00FE
  00ED  EXPR                _b = 2
  00FE  SWITCH_END
  0100  EXPR                _b
  0109  RETURN
)");
}

// The body of $main as a listing, without the header lines.
std::string main_listing(const std::string& body) {
  std::string text = listing(compile_ok("function $main() {\n" + body + "\n}\n"));
  size_t at = text.find("$main:\n");
  // 7 is the length of the "$main:" line with its newline. Without that line the whole text is
  // returned, so the failure message shows what was listed.
  return at == std::string::npos ? text : text.substr(at + 7);
}

// Several rows check end markers that the source leaves out: -999999 for DIM_INIT, -9999 or
// "SYSTEMOFDOWN" for other lists, and a pair such as "", -9999 where entries come in pairs. A
// TEXT_MACRO that is already just "[!none!]" does not get a second one.
TEST(CompilerStatement, CallsOpcodesAndLists) {
  struct Case {
    const char* body;
    const char* listing;
  } cases[] = {
      {"f(1, _x);", "  0000  CALL                \"f\", (1, _x)\n"},
      {"_r = f(2) + 1;", "  0000  EXPR                _r = f(2) + 1\n"},
      {"_r = random(6);", "  0000  EXPR                _r = random(6)\n"},
      {"_r = BUILTIN_110A();", "  0000  EXPR                _r = BUILTIN_110A()\n"},
      {"_r = \"abc\";", "  0000  EXPR                _r = string_new(\"abc\")\n"},
      {"WAIT_CLICK;", "  0000  WAIT_CLICK\n"},
      {"\"hi\";", "  0000  TEXT_LINE           \"hi\"\n"},
      {"page_create(5, 640, 480, 1);", "  0000  page_create         5, 640, 480, 1\n"},
      {"MESSAGE_BOX(_s);", "  0000  MESSAGE_BOX         &_s\n"},
      {"GOTO_FILE(\"next\", 7);", "  0000  GOTO_FILE           \"next\", (7)\n"},
      {"CALL_FILE_FUNCTION(\"f\", \"g\");", "  0000  CALL_FILE_FUNCTION  \"f\", \"g\", ()\n"},
      {"DIM_INIT(_a, 1, 2);", "  0000  DIM_INIT            _a, {1, 2, -999999}\n"},
      {"SPEAKER_TABLE(\"a\", 1);", "  0000  SPEAKER_TABLE       {\"a\", 1, \"\", -9999}\n"},
      {"sprite_animate_define(3, 1, 100);", "  0000  sprite_animate_define 3, {1, 100, -9999, 0}\n"},
      {"CG_MODE(\"cg1\");", "  0000  CG_MODE             {\"cg1\", \"SYSTEMOFDOWN\"}\n"},
      {"TEXT_MACRO(\"[!none!]\");", "  0000  TEXT_MACRO          {\"[!none!]\"}\n"},
      {"TEXT_MACRO(\"$v\", \"$a\", \"k\");", "  0000  TEXT_MACRO          {\"$v\", \"$a\", \"k\", \"[!none!]\"}\n"},
      {"BGM_PLAY_FALLBACK(\"m\", 1, 2);", "  0000  BGM_PLAY_FALLBACK   \"m\", {1, 2, -9999}\n"},
      {"TEXT_CTRL(0x14, \"se\", 1);", "  0000  TEXT_CTRL           0x14, \"se\", 1\n"},
      {"OP_0498(5);", "  0000  OP_0498             5\n"},
      {"str_ = str_tbl(1, \"a\");", "  0000  EXPR                str_ = str_tbl(1, {\"a\", \"SYSTEMOFDOWN\"})\n"},
  };
  for (const Case& c : cases) {
    std::string text = main_listing(c.body);
    // Compares the first listed line with its newline, which leaves out the closing RETURN. If
    // there is no newline, npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.listing) << c.body;
  }
}

TEST(CompilerStatement, FunctionsParametersAndReturn) {
  // The empty $main is a lone two-byte RETURN, so add starts at 0x0002. Its explicit return is
  // already last and gets no extra one: 0x0024 plus 2 bytes is the 38 of the header.
  std::vector<uint8_t> image = compile_ok("function $main() { }\nfunction add(_a, _b) { return _a + _b; }\n");
  EXPECT_EQ(listing(image), R"(; 2 functions, code block of 38 bytes
function $main                        entry 0x0000
function add                          entry 0x0002

$main:
  0000  RETURN

add:
  0002  PARAM               0, "_a"
  000B  PARAM               1, "_b"
  0014  EXPR                _a + _b
  0024  RETURN
)");
}

TEST(CompilerStatement, ClickHandlersMenusAndLabels) {
  // The handler's first operand is the address just past its body, so 0x0018 skips the WAIT and
  // the closing marker with -1. The label falls on that same address, which makes the goto jump to
  // itself.
  EXPECT_EQ(main_listing("on_left_click { WAIT(10); }\nback: goto back;"),
            "  0000  ON_LEFT_CLICK       0x0018\n"
            "  0006  WAIT                10\n"
            "  0012  ON_LEFT_CLICK       -1\n"
            "  0018  JUMP                0x0018\n"
            "  001E  RETURN\n");
  // Menu blocks are listed as blocks: set-up code and bodies indented, each marker named as its item.
  EXPECT_EQ(main_listing("ifmenu { IFMENU_CANCEL(0); item \"A\" { return 1; } item _t if (_ok) { } }"),
            "  0000  IFMENU              0x0012                      ; interface menu, 2 items; set-up code:\n"
            "  0006    IFMENU_CANCEL       0\n"
            "  0012  IFMENU_ITEM         \"A\", 1, 0x0030              ; item 0: text \"A\", condition 1\n"
            "  0024    EXPR                1\n"
            "  002E    RETURN\n"
            "  0030  IFMENU_ITEM         &_t, _ok, 0x0045            ; item 1: text &_t, condition _ok\n"
            "  0045  IFMENU_END                                      ; end of the menu\n"
            "  0047  RETURN\n");
  // An item without an if gets the constant condition 1. With no set-up code the GRAMENU operand
  // is simply the next address, 0x0006, and the item's last operand leads to the following marker.
  EXPECT_EQ(main_listing("gramenu { item \"7\" (1, 2, 3, 4) { return 7; } }"),
            "  0000  GRAMENU             0x0006                      ; graphic menu, 1 item\n"
            "  0006  GRAMENU_ITEM        \"7\", 1, 2, 3, 4, 1, 0x004C  ; item 0: tag \"7\" at (1, 2, 3, 4), condition 1\n"
            "  0040    EXPR                7\n"
            "  004A    RETURN\n"
            "  004C  GRAMENU_END                                     ; end of the menu\n"
            "  004E  RETURN\n");
}

TEST(CompilerStatement, ForPartsConstantsAndRightClicks) {
  // An empty condition emits no test, so the first loop is just the break and the back jump.
  // Comma-separated parts become one EXPR each, the step runs after the body and before the jump
  // to the condition at 0x002E, and K appears as its folded value 12.
  std::vector<uint8_t> image = compile_ok(R"(const K = 3 * 4;
function $main() {
for (;;) break;
for (_i = 0, _j = K; _i < 2; _i++, _j--) ;
on_right_click { WAIT_CLICK; }
}
)");
  std::string text = listing(image);
  EXPECT_EQ(text.substr(text.find("$main:\n") + 7), R"(  0000  JUMP                0x000C
  0006  JUMP                0x0000
  000C  EXPR                _i = 0
  001D  EXPR                _j = 12
  002E  EXPR                _i < 2
  003F  JUMP_IF_FALSE       0x0061
  0045  EXPR                _i++
  0050  EXPR                _j--
  005B  JUMP                0x002E
  0061  ON_RIGHT_CLICK      0x006F
  0067  WAIT_CLICK
  0069  ON_RIGHT_CLICK      -1
  006F  RETURN
)");
}

TEST(CompilerString, ShiftJisAndEscapes) {
  std::vector<uint8_t> image = compile_ok("function $main() { TEXT(\"あ\\x81\\n\"); }");
  // The TEXT opcode, the character converted from UTF-8 to its Shift-JIS bytes 0x82 0xA0, then the
  // escaped byte 0x81 kept as it is, the newline and the terminating zero.
  const uint8_t expect[] = {0x03, 0x01, 0x82, 0xA0, 0x81, '\n', 0};
  EXPECT_EQ(0, std::memcmp(image.data() + 40, expect, sizeof expect));
}

TEST(CompilerError, MessagesCarryLineAndColumn) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"function $main() {\n  _x = ;\n}", "t.mrl:2:8: expected an expression before ';'"},
      {"function $main() {\n  _x = 1\n}", "t.mrl:3:1: expected ';' before '}'"},
      {"function $main() { 1 = 2; }", "t.mrl:1:22: '=' needs a variable on its left"},
      {"function $main() { break; }", "t.mrl:1:20: 'break' outside of a loop or switch"},
      {"function $main() { page_create(1, 2); }", "t.mrl:1:20: page_create: missing integer argument 3 (operands: int, int, int, int)"},
      {"function $main() { WAIT(1, 2); }", "t.mrl:1:28: WAIT: too many arguments (operands: int)"},
      {"function $main() { MESSAGE_BOX(1 + 2); }", "t.mrl:1:32: MESSAGE_BOX: expected a string literal or a string variable"},
      {"function $main() { goto nowhere; }", "t.mrl:1:25: label 'nowhere' is not defined in this function"},
      {"function $main() { switch (_x) { case 1: case 1: } }", "t.mrl:1:47: case 1 appears twice"},
      {"function $main() { _x = _a ^ _b; }", "t.mrl:1:28: the engine has no '^' operator; only constants can be combined with it"},
      {"function $main() { _x = \"abc; }", "t.mrl:1:25: string is not closed"},
      {"function $main() { IFMENU(1); }", "t.mrl:1:20: IFMENU is written as an ifmenu { } block"},
      {"function $main() { _x = 0x100000000; }", "t.mrl:1:25: number is too large for 32 bits"},
      {"function $main() {}\nfunction $main() {}", "t.mrl:2:10: function '$main' is defined twice"},
      {"function $main() { _a_very_long_variable_name_x = 1; }", "t.mrl:1:20: variable name '_a_very_long_variable_name_x' is longer than 27 bytes"},
      {"function $main() { _x = WAIT(1); }", "t.mrl:1:25: 'WAIT' is an opcode: it is a statement and has no value"},
      {"_x = 1;", "t.mrl:1:1: expected 'function' or 'const' before '_x'"},
      {"function $main() { /* open", "t.mrl:1:20: comment is not closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_error(c.src), c.error) << c.src;
}

TEST(CompilerError, EngineLimitsAndDeepNesting) {
  // a + (a + (... + a)) keeps one pending operand per level: 31 levels fit the 32 entries.
  auto right_nested = [](int levels) {
    std::string e = "_a";
    // Variables are used so that folding can't collapse the nesting into one literal.
    for (int i = 0; i < levels; ++i) e = "_a + (" + e + ")";
    return "function $main() { _x = " + e + "; }";
  };
  // 30 rounds leave 31 operands waiting, and the assignment target _x below them makes 32 entries.
  // One more round needs 33 and must be refused.
  compile_ok(right_nested(30));
  // The prefix is 12 characters long, and column 23 is the = of the assignment.
  EXPECT_EQ(compile_error(right_nested(31)).substr(0, 12), "t.mrl:1:23: ");
  EXPECT_NE(compile_error(right_nested(31)).find("32-entry value stack"), std::string::npos);
  // The parentheses hold a single constant, so the value stack is not the limit here; the depth of
  // the nesting itself has to be caught. The blocks below do the same for statements, with no
  // expression involved.
  std::string deep = "function $main() { _x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  EXPECT_NE(compile_error(deep).find("nesting is too deep"), std::string::npos);
  std::string blocks = "function $main() " + std::string(5000, '{') + std::string(5000, '}');
  EXPECT_NE(compile_error(blocks).find("nesting is too deep"), std::string::npos);
}

}  // namespace
