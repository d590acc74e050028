// The environment file: title settings as a table of 200 processed lines,
// read from "DEDODI.ENV" or "MORLIN.ENV" through the data-file layer.
#include "data/env.h"

#include <climits>
#include <cstring>
#include <string>

#include "data/datafile.h"
#include "platform/log.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/msgbox.h"
#include "services/shutdown.h"

namespace res {

namespace {

constexpr int kEntries = 200;
constexpr int kLineSize = 80;  // a line is read with a limit of 79 bytes

struct State {
  char table[kEntries][kLineSize];
};
State S;

// A key's value token inside its processed line, or nullptr when no entry has it.
const char* find_value(const char* key) {
  for (const auto& line : S.table) {
    if (line[0] == 0) continue;
    // Keys compare case-insensitively (ASCII letters) over the whole key.
    size_t k = 0;
    while (k < size_t(kLineSize) && line[k] && key[k]) {
      unsigned char a = uint8_t(line[k]), b = uint8_t(key[k]);
      if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
      if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
      if (a != b) break;
      ++k;
    }
    if (k >= size_t(kLineSize) || line[k] != 0 || key[k] != 0) continue;
    while (k < size_t(kLineSize) && line[k] == 0) ++k;  // any run of separators
    if (k >= size_t(kLineSize)) return "";
    return &line[k];
  }
  return nullptr;
}

// Byte 79 of every stored line is zero, so a token always ends inside its line.
size_t value_length(const char* v) { return std::strlen(v); }

}  // namespace

void env_reset() { std::memset(&S, 0, sizeof S); }

void env_load_bytes(const char* text, size_t size, bool clear) {
  if (clear) env_reset();
  size_t pos = 0;
  int stored = 0;
  while (pos < size && stored < kEntries) {
    char buf[kLineSize] = {};
    // fgets in text mode: up to 79 bytes, through the newline; CR LF reads as LF
    // and a Ctrl-Z ends the file.
    int n = 0;
    bool eof = false;
    while (n < kLineSize - 1 && pos < size) {
      char c = text[pos];
      if (c == 0x1A) {
        eof = true;
        break;
      }
      if (c == '\r' && pos + 1 < size && text[pos + 1] == '\n') {
        ++pos;
        continue;
      }
      buf[n++] = c;
      ++pos;
      if (c == '\n') break;
    }
    if (n == 0) break;
    unsigned char first = uint8_t(buf[0]);
    if (first >= 0x20 && first != '/') {
      for (char& c : buf)
        if (uint8_t(c) <= 0x20) c = 0;
      std::memcpy(S.table[stored++], buf, kLineSize);
    }
    if (eof) break;
  }
}

void env_load() {
  const char* name = "DEDODI.ENV";
  bool clear = false;
  if (!data_file_exists(name)) {
    name = "MORLIN.ENV";
    if (!data_file_exists(name)) {
      svc::MsgBoxError(svc::msg(svc::Msg::env_missing));
      plat::notice_once("no environment file: looked for DEDODI.ENV and MORLIN.ENV in %s",
                        data_search_places().c_str());
      svc::system_exit(1);
    }
    clear = true;
  }
  // Through the prompting open: the file was just found, and an archive
  // member is read exactly to its size.
  int32_t size = 0;
  std::FILE* f = open_data_file(name, &size);
  std::string text(size_t(size < 0 ? 0 : size), '\0');
  size_t got = text.empty() ? 0 : read_data(text.data(), 1, text.size(), f);
  close_data_file(f);
  text.resize(got);
  env_load_bytes(text.data(), text.size(), clear);
  MORLIN_LOG(plat::LOG_DATA, "environment file %s read (%zu bytes)", name, got);
}

int decimal_value(const char* p) {
  // atoi: leading white space, a sign, decimal digits; out of range saturates.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  long long acc = 0;
  while (*p >= '0' && *p <= '9') {
    acc = acc * 10 + (*p++ - '0');
    if (acc > 1LL + INT_MAX) acc = 1LL + INT_MAX;
  }
  if (neg) acc = -acc;
  if (acc > INT_MAX) acc = INT_MAX;
  if (acc < INT_MIN) acc = INT_MIN;
  return int(acc);
}

bool env_int(const char* key, int* value) {
  const char* v = find_value(key);
  const int r = v ? decimal_value(v) : 0;
  if (value) *value = r;
  return v != nullptr;
}

int env_int_default(const char* key, int fallback) {
  int v;
  return env_int(key, &v) ? v : fallback;
}

bool env_string(const char* key, char* out, size_t cap) {
  const char* v = find_value(key);
  if (!v) return false;
  if (cap == 0) return true;
  size_t n = value_length(v);
  if (n > cap - 1) n = cap - 1;
  // "|" stands for a space; the trail byte of a double-byte character (0x7C
  // in several katakana and kanji) is not a bar.
  for (size_t i = 0; i < n; ++i) {
    out[i] = v[i];
    if (plat::sjis_lead(uint8_t(v[i])) && i + 1 < n) {
      out[i + 1] = v[i + 1];
      ++i;
    } else if (v[i] == '|') {
      out[i] = ' ';
    }
  }
  out[n] = 0;
  return true;
}

void env_string_default(const char* key, char* out, size_t cap, const char* fallback) {
  if (env_string(key, out, cap) || cap == 0) return;
  size_t n = std::strlen(fallback);
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, fallback, n);
  out[n] = 0;
}

}  // namespace res
