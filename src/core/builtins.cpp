// Built-in function table and the core built-ins.
#include "core/builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bind.h"
#include "core/catalogue.h"
#include "core/expr.h"
#include "core/interp.h"
#include "core/strpool.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "services/messages.h"

namespace core {

namespace {

// Every catalogue number lies in 0x1000..0x21FF.
constexpr uint16_t kFirst = 0x1000;
constexpr int kSpan = 0x1200;
constexpr int kMaxTableItems = 65536;   // damaged tables without their end mark

struct State {
  BuiltinFn fn[kSpan];
};

State S;

inline bool in_span(uint16_t n) { return n >= kFirst && n < kFirst + kSpan; }

// A catalogue built-in whose handler is not bound: its arguments are consumed.
int32_t unbound(const BuiltinInfo& info) {
  report_unhandled("built-in", info);
  skip_operands(info.shape);
  return 0;
}

// ---- Arithmetic ----

int32_t bi_random(int32_t n) {
  const int32_t r = engine_random();
  return n == 0 ? 0 : r % n;   // random(0) draws but yields 0
}
int32_t bi_max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t bi_min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t bi_abs(int32_t n) { return n < 0 ? int32_t(0u - uint32_t(n)) : n; }   // abs(INT_MIN) wraps to INT_MIN

// sin/cos of an angle in tenths of a degree, scaled by 10000.
int32_t trig10000(int32_t angle, bool cosine) {
  const double rad = double(angle) * 3.1415926535 / 1800.0;
  return int32_t((cosine ? std::cos(rad) : std::sin(rad)) * 10000.0);
}
int32_t bi_sin10000(int32_t angle) { return trig10000(angle, false); }
int32_t bi_cos10000(int32_t angle) { return trig10000(angle, true); }

// Integers up to the end mark -999999; the one at index, or a report.
int32_t bi_int_tbl() {
  const ShapeLetter* list = shape_letter('z');
  const int32_t index = fetch_int();
  int32_t found = 0;
  bool hit = false;
  int32_t last = current_pc();
  for (int i = 0; i < kMaxTableItems; ++i) {
    const int32_t v = fetch_int();
    if (v == list->end_int || unwinding() || current_pc() == last) break;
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

// The hour, day, month and year (mod 100) of the platform's calendar in UTC.
int32_t bi_date_number() {
  const plat::CalendarTime c = plat::calendar_utc();
  return c.hour + c.day * 100 + c.month * 10000 + (c.year % 100) * 1000000;
}

// ---- Strings ----

int32_t bi_str_tbl() {
  const ShapeLetter* list = shape_letter('S');
  const int32_t index = fetch_int();
  char s[kStringOperand];
  char chosen[kStringOperand];
  bool hit = false;
  int32_t last = current_pc();
  for (int i = 0; i < kMaxTableItems; ++i) {
    fetch_string(s, sizeof s);
    if (std::strcmp(s, list->end_string) == 0 || unwinding() || current_pc() == last) break;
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

int32_t bi_string_from_int(int32_t n) {
  char s[16];
  std::snprintf(s, sizeof s, "%d", n);
  return string_alloc(s);
}

// Full-width digits, with a full-width minus for negative values.
int32_t bi_string_from_int_wide(int32_t value) {
  const int64_t n = value;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n < 0 ? -n : n));
  char out[40];
  size_t k = 0;
  if (n < 0) out[k++] = char(0x81), out[k++] = char(0x7C);   // "－"
  for (const char* p = digits; *p; ++p) out[k++] = char(0x82), out[k++] = char(0x4F + (*p - '0'));  // "０".."９"
  out[k] = 0;
  return string_alloc(out);
}

int32_t bi_string_concat(const char* a, const char* b) {
  char out[2 * kStringOperand];
  std::snprintf(out, sizeof out, "%s%s", a, b);
  return string_alloc(out);
}

// Optional white space and sign, then decimal digits (wrapping past 32 bits).
int32_t bi_string_to_int(const char* s) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + uint32_t(*p++ - '0');
  return int32_t(neg ? 0u - v : v);
}

// Characters from start (a double-byte character counts as one), at most 127 bytes.
int32_t bi_string_mid(const char* s, int32_t start, int32_t count) {
  char out[128];
  size_t k = 0;
  int64_t ci = 0;
  const int64_t end = int64_t(start) + count;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++ci) {
    const size_t len = (plat::sjis_lead(*p) && p[1]) ? 2 : 1;
    if (ci >= start && ci < end && k + len <= sizeof out - 1) {
      std::memcpy(out + k, p, len);
      k += len;
    }
    p += len;
  }
  out[k] = 0;
  return string_alloc(out);
}

int32_t bi_string_compare(const char* a, const char* b) {
  const int c = std::strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Case-insensitive for one-byte letters; double-byte characters compare as bytes.
int32_t bi_string_icompare(const char* a, const char* b) { return plat::sjis_icompare(a, b); }

// ---- Arrays ----

int32_t bi_array_new_15() { return array_alloc(15); }

// ---- External programs ----
// Scripts name programs and documents on the player's machine; the engine
// does not start them (a title's data must not decide what runs on the
// host). The arguments are consumed and the call reports failure.
int32_t external(const char* what, const char* a, const char* b) {
  MORLIN_LOG(plat::LOG_SCRIPT, "external program not started (%s): %s %s", what, plat::sjis_to_utf8(a).c_str(),
             plat::sjis_to_utf8(b).c_str());
  return 0;
}
int32_t bi_open(const char* document) { return external("open", document, ""); }
int32_t bi_start(const char* program, const char* folder) { return external("start", program, folder); }

}  // namespace

void builtin_install(uint16_t number, BuiltinFn fn) {
  if (in_span(number) && builtin_find(number)) S.fn[number - kFirst] = fn;
}

BuiltinFn builtin_handler(uint16_t number) { return in_span(number) ? S.fn[number - kFirst] : nullptr; }

int32_t call_builtin(uint16_t number) {
  if (in_span(number)) {
    if (BuiltinFn fn = S.fn[number - kFirst]) return fn();
  }
  if (const BuiltinInfo* info = builtin_find(number)) return unbound(*info);
  report_script_error(svc::msg(svc::Msg::builtin_undefined));
  return number;
}

void builtins_reset() { std::memset(&S, 0, sizeof S); }

void builtins_register_opcodes() {
  bind_builtin<&string_length>(Bi::string_length);
  bind_builtin<&bi_random>(Bi::random);
  bind_builtin<&bi_max>(Bi::max);
  bind_builtin<&bi_min>(Bi::min);
  bind_builtin<&string_alloc>(Bi::string_new);
  bind_builtin_raw(Bi::str_tbl, bi_str_tbl);
  bind_builtin<&bi_string_from_int>(Bi::string_from_int);
  bind_builtin<&bi_string_from_int_wide>(Bi::string_from_int_wide);
  bind_builtin<&bi_string_concat>(Bi::string_concat);
  bind_builtin_raw(Bi::int_tbl, bi_int_tbl);
  bind_builtin<&bi_string_to_int>(Bi::string_to_int);
  bind_builtin<&bi_abs>(Bi::abs);
  bind_builtin<&bi_string_mid>(Bi::string_mid);
  bind_builtin<&bi_string_compare>(Bi::string_compare);
  bind_builtin<&bi_array_new_15>(Bi::array_new_15);
  bind_builtin<&array_get>(Bi::array_get);
  bind_builtin<&bi_string_icompare>(Bi::string_icompare);
  bind_builtin<&bi_sin10000>(Bi::sin10000);
  bind_builtin<&bi_cos10000>(Bi::cos10000);
  bind_builtin<&array_alloc>(Bi::array_new);
  bind_builtin<&bi_date_number>(Bi::date_number);
  bind_builtin<&debug_switch>(Bi::debug_switch);
  for (Bi b : {Bi::open_file, Bi::open_file_wait, Bi::open_cd_file, Bi::open_cd_file_wait, Bi::open_save_file,
               Bi::open_save_file_wait})
    bind_builtin<&bi_open>(b);
  for (Bi b : {Bi::start_program, Bi::start_program_wait, Bi::start_cd_program, Bi::start_cd_program_wait,
               Bi::start_save_program, Bi::start_save_program_wait})
    bind_builtin<&bi_start>(b);
}

}  // namespace core
