// Built-in function table and the core built-ins.
#include "core/builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/builtin_table.h"
#include "core/expr.h"
#include "core/interp.h"
#include "core/opcode_table.h"
#include "core/strpool.h"
#include "services/messages.h"
#include "platform/log.h"
#include "platform/textconv.h"

namespace core {

namespace {

// Every catalogue number lies in 0x1000..0x21FF.
constexpr uint16_t kFirst = 0x1000;
constexpr int kSpan = 0x1200;
constexpr int kMaxTableItems = 65536;   // damaged tables without their end mark
constexpr size_t kStrBuf = 1024;

struct State {
  BuiltinFn fn[kSpan];
  bool core_bound;   // the core's own built-ins, bound on first use if start-up did not
};

State S;

inline bool in_span(uint16_t n) { return n >= kFirst && n < kFirst + kSpan; }

// Consumes the operands of a catalogue built-in whose handler is not bound.
int32_t unbound(const BuiltinInfo& info) {
  plat::log_once(plat::LOG_SCRIPT, 0x42490000u | info.number, "built-in %04X %s is not implemented yet",
                 info.number, info.name);
  OpcodeInfo shape{info.number, info.name, info.arguments, nullptr};
  opcode_skip_operands(shape);
  return 0;
}

// ---- Arithmetic ----

int32_t bi_random() {
  int32_t n = fetch_int();
  int32_t r = engine_random();
  return n == 0 ? 0 : r % n;   // random(0) draws but yields 0
}

int32_t bi_max() {
  int32_t a = fetch_int();
  int32_t b = fetch_int();
  return a > b ? a : b;
}

int32_t bi_min() {
  int32_t a = fetch_int();
  int32_t b = fetch_int();
  return a < b ? a : b;
}

int32_t bi_abs() {
  int32_t n = fetch_int();
  return n < 0 ? int32_t(0u - uint32_t(n)) : n;   // abs(INT_MIN) wraps to INT_MIN
}

// sin/cos of an angle in tenths of a degree, scaled by 10000.
int32_t trig10000(bool cosine) {
  int32_t angle = fetch_int();
  double rad = double(angle) * 3.1415926535 / 1800.0;
  return int32_t((cosine ? std::cos(rad) : std::sin(rad)) * 10000.0);
}
int32_t bi_sin10000() { return trig10000(false); }
int32_t bi_cos10000() { return trig10000(true); }

// Integers up to the end mark -999999; the one at index, or a report.
int32_t bi_int_tbl() {
  int32_t index = fetch_int();
  int32_t found = 0;
  bool hit = false;
  int32_t last = current_pc();
  for (int i = 0; i < kMaxTableItems; ++i) {
    int32_t v = fetch_int();
    if (v == -999999 || unwinding() || current_pc() == last) break;
    last = current_pc();
    if (i == index) {
      found = v;
      hit = true;
    }
  }
  if (!hit) {
    report_script_error(svc::msg(svc::Msg::int_tbl_range));
    return 0;
  }
  return found;
}

int32_t bi_date_number() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (const std::tm* t = std::gmtime(&now)) tm = *t;
  return tm.tm_hour + tm.tm_mday * 100 + (tm.tm_mon + 1) * 10000 + (tm.tm_year % 100) * 1000000;
}

// ---- Strings ----

int32_t bi_string_length() { return string_length(fetch_int()); }

int32_t bi_string_new() {
  char s[kStrBuf];
  fetch_string(s, sizeof s);
  return string_alloc(s);
}

int32_t bi_str_tbl() {
  int32_t index = fetch_int();
  char s[kStrBuf];
  char chosen[kStrBuf];
  bool hit = false;
  int32_t last = current_pc();
  for (int i = 0; i < kMaxTableItems; ++i) {
    fetch_string(s, sizeof s);
    if (std::strcmp(s, "SYSTEMOFDOWN") == 0 || unwinding() || current_pc() == last) break;
    last = current_pc();
    if (i == index) {
      std::memcpy(chosen, s, sizeof chosen);
      hit = true;
    }
  }
  if (!hit) {
    report_script_error(svc::msg(svc::Msg::str_tbl_range));
    return kPoolHandleBase;
  }
  return string_alloc(chosen);
}

int32_t bi_string_from_int() {
  char s[16];
  std::snprintf(s, sizeof s, "%d", fetch_int());
  return string_alloc(s);
}

// Full-width digits, with a full-width minus for negative values.
int32_t bi_string_from_int_wide() {
  int64_t n = fetch_int();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n < 0 ? -n : n));
  char out[40];
  size_t k = 0;
  if (n < 0) out[k++] = char(0x81), out[k++] = char(0x7C);   // "－"
  for (const char* p = digits; *p; ++p) out[k++] = char(0x82), out[k++] = char(0x4F + (*p - '0'));  // "０".."９"
  out[k] = 0;
  return string_alloc(out);
}

int32_t bi_string_concat() {
  char a[kStrBuf];
  char b[kStrBuf];
  fetch_string(a, sizeof a);
  fetch_string(b, sizeof b);
  char out[2 * kStrBuf];
  std::snprintf(out, sizeof out, "%s%s", a, b);
  return string_alloc(out);
}

// Optional white space and sign, then decimal digits (wrapping past 32 bits).
int32_t bi_string_to_int() {
  char s[kStrBuf];
  fetch_string(s, sizeof s);
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + uint32_t(*p++ - '0');
  return int32_t(neg ? 0u - v : v);
}

// Characters from start (a double-byte character counts as one), at most 127 bytes.
int32_t bi_string_mid() {
  char s[kStrBuf];
  fetch_string(s, sizeof s);
  int32_t start = fetch_int();
  int32_t count = fetch_int();
  char out[128];
  size_t k = 0;
  int64_t ci = 0;
  const int64_t end = int64_t(start) + count;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++ci) {
    size_t len = (plat::sjis_lead(*p) && p[1]) ? 2 : 1;
    if (ci >= start && ci < end && k + len <= sizeof out - 1) {
      std::memcpy(out + k, p, len);
      k += len;
    }
    p += len;
  }
  out[k] = 0;
  return string_alloc(out);
}

int32_t bi_string_compare() {
  char a[kStrBuf];
  char b[kStrBuf];
  fetch_string(a, sizeof a);
  fetch_string(b, sizeof b);
  int c = std::strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Case-insensitive for one-byte letters; double-byte characters compare as bytes.
int32_t bi_string_icompare() {
  char a[kStrBuf];
  char b[kStrBuf];
  fetch_string(a, sizeof a);
  fetch_string(b, sizeof b);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  bool trail = false;
  for (;; ++p, ++q) {
    int x = *p, y = *q;
    if (!trail) {
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    }
    if (x != y || !x) return x - y;
    trail = !trail && plat::sjis_lead(*p);
  }
}

// ---- Arrays ----

int32_t bi_array_new_15() { return array_alloc(15); }
int32_t bi_array_new() { return array_alloc(fetch_int()); }
int32_t bi_array_get() {
  int32_t a = fetch_int();
  int32_t i = fetch_int();
  return array_get(a, i);
}

// ---- External programs ----
// Scripts name programs and documents on the player's machine; the engine
// does not start them (a title's data must not decide what runs on the
// host). The arguments are consumed and the call reports failure.
int32_t external(int strings, const char* what) {
  char a[kStrBuf] = "";
  char b[kStrBuf] = "";
  fetch_string(a, sizeof a);
  if (strings > 1) fetch_string(b, sizeof b);
  MORLIN_LOG(plat::LOG_SCRIPT, "external program not started (%s): %s %s", what,
             plat::sjis_to_utf8(a).c_str(), plat::sjis_to_utf8(b).c_str());
  return 0;
}
int32_t bi_open() { return external(1, "open"); }
int32_t bi_start() { return external(2, "start"); }

}  // namespace

bool builtin_bind(uint16_t number, BuiltinFn fn) {
  if (!in_span(number) || !builtin_find(number)) return false;
  S.fn[number - kFirst] = fn;
  return true;
}

int32_t call_builtin(uint16_t number) {
  if (!S.core_bound) builtins_register();
  if (in_span(number)) {
    if (BuiltinFn fn = S.fn[number - kFirst]) return fn();
  }
  if (const BuiltinInfo* info = builtin_find(number)) return unbound(*info);
  report_script_error(svc::msg(svc::Msg::builtin_undefined));
  return number;
}

void builtins_reset() { std::memset(&S, 0, sizeof S); }

void builtins_register() {
  S.core_bound = true;
  builtin_bind(0x1010, bi_string_length);
  builtin_bind(0x1011, bi_random);
  builtin_bind(0x1012, bi_max);
  builtin_bind(0x1013, bi_min);
  builtin_bind(0x1014, bi_string_new);
  builtin_bind(0x1015, bi_str_tbl);
  builtin_bind(0x1016, bi_string_from_int);
  builtin_bind(0x1017, bi_string_from_int_wide);
  builtin_bind(0x1019, bi_string_concat);
  builtin_bind(0x101A, bi_int_tbl);
  builtin_bind(0x101B, bi_string_to_int);
  builtin_bind(0x101C, bi_abs);
  builtin_bind(0x101D, bi_string_mid);
  builtin_bind(0x101E, bi_string_compare);
  builtin_bind(0x1020, bi_array_new_15);
  builtin_bind(0x1021, bi_array_get);
  builtin_bind(0x1024, bi_string_icompare);
  builtin_bind(0x1025, bi_sin10000);
  builtin_bind(0x1026, bi_cos10000);
  builtin_bind(0x1028, bi_array_new);
  builtin_bind(0x2105, bi_date_number);
  for (uint16_t n : {0x1314, 0x131F, 0x1315, 0x1320, 0x1318, 0x1324}) builtin_bind(n, bi_open);
  for (uint16_t n : {0x1316, 0x1325, 0x1317, 0x1326, 0x1319, 0x1327}) builtin_bind(n, bi_start);
}

}  // namespace core
