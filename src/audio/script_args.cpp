// Sound file names and terminated operand lists (see script_args.h).
#include "audio/script_args.h"

#include <cstring>

#include "core/interp.h"
#include "platform/textconv.h"

namespace audio {

// Splits, rebuilds and copies Shift-JIS file names, and reads terminated operand lists from the
// script's code stream. The extension helpers build on name_extension_at; name_copy steps through
// the characters itself. The list readers advance the interpreter's position even past entries
// that no longer fit.
size_t name_extension_at(const char* name) {
  size_t dot = std::string::npos;
  for (size_t i = 0; name[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A lead byte right before the NUL counts as a single byte, so the skip cannot jump over the
    // terminator.
    if (plat::sjis_lead(c) && name[i + 1]) {
      ++i;
      continue;
    }
    // A separator forgets earlier dots: "A.B\C" has no extension.
    if (c == '\\' || c == '/') dot = std::string::npos;
    else if (c == '.') dot = i;
  }
  return dot;
}

std::string name_without_extension(const char* name) {
  size_t dot = name_extension_at(name);
  return dot == std::string::npos ? std::string(name) : std::string(name, dot);
}

std::string name_with_extension(const char* name, const char* ext) {
  return name_without_extension(name) + "." + ext;
}

void name_copy(char* out, size_t cap, const char* in) {
  if (!cap) return;
  size_t n = 0;
  while (in[n]) {
    size_t w = plat::sjis_lead(static_cast<unsigned char>(in[n])) && in[n + 1] ? 2 : 1;
    // With cap 4, two double-byte characters shrink to one, since the second would need byte 4 for
    // itself.
    if (n + w > cap - 1) break;
    n += w;
  }
  std::memcpy(out, in, n);
  out[n] = 0;
}

namespace {

// A list read stops at a fault of the code stream (the interpreter then
// unwinds) or when an operand consumed nothing.
bool list_broken(int32_t before) { return core::unwinding() || core::current_pc() == before; }

}  // namespace

int fetch_int_list(int32_t* out, int cap, int max_read, int32_t end) {
  int kept = 0;
  for (int read = 0; read < max_read; ++read) {
    int32_t before = core::current_pc();
    int32_t v = core::fetch_int();
    if (list_broken(before) || v == end) break;
    if (kept < cap) out[kept++] = v;
  }
  return kept;
}

int fetch_pair_list(NamePair* out, int cap, int32_t end) {
  int kept = 0;
  for (;;) {
    int32_t before = core::current_pc();
    NamePair p{};
    core::fetch_string(p.name, sizeof p.name);
    p.value = core::fetch_int();
    if (list_broken(before)) break;
    // Stored before the terminator test, so the end pair is kept too; once out is full, it is read
    // but dropped.
    if (kept < cap) out[kept++] = p;
    if (p.value == end) break;
  }
  return kept;
}

}  // namespace audio
