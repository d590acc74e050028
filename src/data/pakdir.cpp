// Archive directory layouts: name forms, directory checks and lookups.
#include "data/pakdir.h"

#include <cstring>

#include "platform/textconv.h"

namespace res {

namespace {

// The keyed layout's mixing table; the archive builder uses the same one.
constexpr uint8_t kKeyTable[32] = {
    0x13, 0x05, 0x1c, 0x0a, 0x17, 0x01, 0x1e, 0x0e, 0x08, 0x19, 0x03, 0x12, 0x1f, 0x0b, 0x15, 0x00,
    0x0d, 0x1a, 0x06, 0x11, 0x02, 0x1d, 0x09, 0x14, 0x0f, 0x18, 0x04, 0x10, 0x07, 0x1b, 0x0c, 0x16,
};
// pak_name_key takes its index modulo 32, and pak_key_table hands the table out without a length,
// so the size has to stay 32.
static_assert(sizeof(kKeyTable) == 32);

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Upper-cases single-byte letters; double-byte characters pass unchanged.
std::string sjis_upper(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = uint8_t(out[i]);
    // The second byte of a double-byte character may lie in the range a to z, so it is stepped
    // over; folding it would turn the character into another one.
    if (plat::sjis_lead(c) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = char(c - 32);
  }
  return out;
}

// Splits a component at its last full stop.
void split_name(const std::string& comp, std::string* base, std::string* ext) {
  // A byte search is enough here, since a Shift-JIS trail byte starts at 0x40 and cannot be a full
  // stop. "A.B.TXT" gives "A.B" and "TXT".
  size_t dot = comp.rfind('.');
  if (dot == std::string::npos) {
    *base = comp;
    ext->clear();
  } else {
    *base = comp.substr(0, dot);
    *ext = comp.substr(dot + 1);
  }
}

// One character code of a name: a double-byte character whole, else the
// folded byte; 0 at the end. Never reads past n bytes.
uint32_t next_code(const uint8_t* s, size_t n, size_t* i, bool fold_upper) {
  // The end of the field and a zero byte both give 0, so a stored name that fills its field equals
  // the same name with a terminator.
  if (*i >= n || s[*i] == 0) return 0;
  uint8_t c = s[*i];
  if (plat::sjis_lead(c) && *i + 1 < n && s[*i + 1] != 0) {
    // The lead byte goes on top, so 0x83 0x41 becomes 0x8341 and sorts after every single-byte
    // character.
    uint32_t code = uint32_t(c) << 8 | s[*i + 1];
    *i += 2;
    return code;
  }
  *i += 1;
  // The folding changes the order, not just equality: '_' (0x5F) lies between 'Z' and 'a', so it
  // sorts after the letters when folding up and before them when folding down.
  if (fold_upper) {
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
  } else {
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
  }
  return c;
}

// No range check: i must be below count. The end entry is a valid index, and the size calculations
// rely on that.
const uint8_t* entry_at(const PakDir& d, int i) { return d.entries.data() + size_t(i) * pak_entry_size(d.layout); }

uint32_t entry_offset(const PakDir& d, int i) {
  const uint8_t* e = entry_at(d, i);
  switch (d.layout) {
    case PAK_PLAIN: return rd32(e + 12);
    case PAK_KEYED: return rd32(e + 4);
    case PAK_AC:
    case PAK_AD: return rd32(e + 28);
    default: return 0;
  }
}

// AD order: the 25-byte name, then the name check.
int ad_compare(const uint8_t* name_a, uint16_t check_a, const uint8_t* name_b, uint16_t check_b, bool up) {
  // The limit of 26 is the whole name field, so a stored name without a zero byte still stops
  // before the check at bytes 26 and 27.
  int c = pak_name_compare(reinterpret_cast<const char*>(name_a), reinterpret_cast<const char*>(name_b), 26, up);
  if (c != 0) return c;
  return check_a < check_b ? -1 : check_a > check_b ? 1 : 0;
}

bool sorted_names(const PakDir& d, bool up) {
  // The end entry is left out, as its name takes no part in the order. Equal neighbours pass, and
  // so does a directory with one member or none.
  int n = int(d.count) - 1;
  for (int i = 0; i + 1 < n; ++i) {
    const uint8_t* a = entry_at(d, i);
    const uint8_t* b = entry_at(d, i + 1);
    int c = d.layout == PAK_AC
                ? pak_name_compare(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), 28, up)
                : ad_compare(a, rd16(a + 26), b, rd16(b + 26), up);
    if (c > 0) return false;
  }
  return true;
}

}  // namespace

// The markers are tested before the plain layout, which begins directly with its entry count. A
// first word of 0x4341 ("AC"), 0x4441 ("AD") or 0x4000 is therefore never read as a plain count.
PakLayout pak_layout(const uint8_t* head, size_t size) {
  if (size < 2) return PAK_NONE;
  if (head[0] == 'A' && head[1] == 'C') return PAK_AC;
  if (head[0] == 'A' && head[1] == 'D') return PAK_AD;
  if (rd16(head) == 0x4000) return PAK_KEYED;
  return PAK_PLAIN;
}

size_t pak_header_size(PakLayout layout) {
  switch (layout) {
    case PAK_PLAIN: return 2;
    case PAK_KEYED: return 4;
    case PAK_AC:
    case PAK_AD: return 16;
    default: return 0;
  }
}

size_t pak_entry_size(PakLayout layout) {
  switch (layout) {
    case PAK_PLAIN: return 16;
    case PAK_KEYED: return 8;
    case PAK_AC:
    case PAK_AD: return 32;
    default: return 0;
  }
}

uint32_t pak_header_count(PakLayout layout, const uint8_t* head) {
  switch (layout) {
    case PAK_PLAIN: return rd16(head);
    case PAK_KEYED: return rd16(head + 2);
    case PAK_AC:
    case PAK_AD: return rd32(head + 12) & 0xFFFF;  // only the low 16 bits count
    default: return 0;
  }
}

// Works on a local PakDir and moves it to *out only after the last check, so a refused directory
// leaves *out empty. *why is written only on failure.
bool pak_dir_parse(const uint8_t* bytes, size_t size, uint64_t file_size, PakDir* out, std::string* why) {
  *out = PakDir();
  PakLayout layout = pak_layout(bytes, size);
  size_t hs = pak_header_size(layout);
  if (layout == PAK_NONE || size < hs || file_size < hs) {
    *why = "file too short for an archive header";
    return false;
  }
  uint32_t count = pak_header_count(layout, bytes);
  // The count includes the end entry, so an archive without members has a count of 1 and is
  // accepted.
  if (count == 0) {
    *why = "directory has no end entry";
    return false;
  }
  // Three AC entries need 16 + 3 * 32 = 112 bytes. The need is held against the file first, then
  // against the buffer, which tells a damaged count from a short read.
  uint64_t need = hs + uint64_t(count) * pak_entry_size(layout);
  if (need > file_size) {
    *why = "directory of " + std::to_string(count) + " entries is larger than the file";
    return false;
  }
  if (need > size) {
    *why = "directory truncated";
    return false;
  }
  PakDir d;
  d.layout = layout;
  d.count = uint16_t(count);
  // The header is not kept, so entry 0 starts at byte 0 of entries, as entry_at expects.
  d.entries.assign(bytes + hs, bytes + need);
  for (int i = 0; i < int(count); ++i) {
    uint32_t off = entry_offset(d, i);
    // An offset equal to the file size is allowed: the end entry has it when the last member runs
    // to the end of the file.
    if (off > file_size) {
      *why = "entry " + std::to_string(i) + " offset " + std::to_string(off) + " is past the end of the file";
      return false;
    }
    // Member sizes are differences of neighbouring offsets, so this check keeps them from wrapping
    // below zero. Equal offsets are fine and mean an empty member.
    if (i > 0 && off < entry_offset(d, i - 1)) {
      *why = "entry " + std::to_string(i) + " offset goes backwards";
      return false;
    }
  }
  if (layout == PAK_KEYED) {
    // With a count of 4 this compares members 0-1 and 1-2; the key of the end entry is ignored.
    // Equal keys pass.
    for (int i = 0; i + 2 < int(count); ++i) {
      if (rd32(entry_at(d, i)) > rd32(entry_at(d, i + 1))) {
        *why = "keys not sorted at entry " + std::to_string(i + 1);
        return false;
      }
    }
  } else if (layout == PAK_AC || layout == PAK_AD) {
    // Builders disagree on the case folding of the sort; accept either and
    // bisect the way the directory was sorted.
    if (sorted_names(d, false)) {
      d.fold_upper = false;
    } else if (sorted_names(d, true)) {
      d.fold_upper = true;
    } else {
      *why = "names not sorted";
      return false;
    }
  }
  *out = std::move(d);
  return true;
}

// Only a directory accepted by pak_dir_parse may be searched, because the keyed, AC and AD
// searches depend on its order. *offset and *size are left alone when the result is false.
bool pak_dir_lookup(const PakDir& d, const char* name, uint32_t* offset, uint32_t* size) {
  int n = int(d.count) - 1;  // the end entry is never a member
  if (n <= 0) return false;
  int hit = -1;
  switch (d.layout) {
    case PAK_PLAIN: {
      uint8_t fixed[12];
      // A name that does not fit 8.3 cannot be stored in this layout, so it counts as absent.
      if (!pak_fixed_name(name, fixed)) return false;
      // Our form has its only zero byte at 11, so comparing all 12 bytes
      // is the same as comparing the names as strings.
      for (int i = 0; i < n && hit < 0; ++i)
        if (std::memcmp(entry_at(d, i), fixed, 12) == 0) hit = i;
      break;
    }
    case PAK_KEYED: {
      uint32_t key;
      if (!pak_name_key(name, &key)) return false;
      // Jumps ahead 100 entries at a time while the key there is not too large, then steps back
      // one jump and scans. With 250 members and the key at 130, i goes 100, 200, back to 100, and
      // the scan runs from there.
      int i = 100;
      while (i < n && rd32(entry_at(d, i)) <= key) i += 100;
      i -= 100;
      for (; i < n; ++i) {
        uint32_t k = rd32(entry_at(d, i));
        // The layout stores no name, so equality of the keys is the whole test.
        if (k == key) {
          hit = i;
          break;
        }
        if (k > key) break;
      }
      break;
    }
    case PAK_AC: {
      // Cut to what the field can hold, so a longer request matches on its first 27 bytes alone.
      std::string key = pak_base_component(name).substr(0, kPakAcNameMax);
      int lo = 0, hi = n - 1;
      while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = pak_name_compare(key.c_str(), reinterpret_cast<const char*>(entry_at(d, mid)), 28, d.fold_upper);
        if (c == 0) {
          hit = mid;
          break;
        }
        if (c < 0) hi = mid - 1; else lo = mid + 1;
      }
      break;
    }
    case PAK_AD: {
      std::string full = pak_base_component(name);
      // The check is taken from the uncut component, so two names with the same first 25 bytes can
      // still be told apart.
      uint16_t check = pak_name_check(full.c_str());
      // Zero-filled and one byte longer than the copied part, so the key always ends in a zero
      // byte.
      uint8_t key[26] = {};
      std::memcpy(key, full.data(), full.size() < kPakAdNameMax ? full.size() : kPakAdNameMax);
      int lo = 0, hi = n - 1;
      while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const uint8_t* e = entry_at(d, mid);
        int c = ad_compare(key, check, e, rd16(e + 26), d.fold_upper);
        if (c == 0) {
          hit = mid;
          break;
        }
        if (c < 0) hi = mid - 1; else lo = mid + 1;
      }
      break;
    }
    default: return false;
  }
  // hit is at most n - 1, so entry hit + 1 exists; for the last member it is the end entry.
  // Offsets 500 and 900 give a size of 400.
  if (hit < 0) return false;
  *offset = entry_offset(d, hit);
  *size = entry_offset(d, hit + 1) - *offset;
  return true;
}

PakMember pak_dir_member(const PakDir& d, int index) {
  PakMember m;
  // The end entry and indexes out of range give a default member with an empty name and size 0.
  if (index < 0 || index + 1 >= int(d.count)) return m;
  const uint8_t* e = entry_at(d, index);
  m.offset = entry_offset(d, index);
  m.size = entry_offset(d, index + 1) - m.offset;
  switch (d.layout) {
    case PAK_PLAIN: {
      // Back from "NAME    EXT" to "NAME.EXT".
      std::string base(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8));
      std::string ext(reinterpret_cast<const char*>(e + 8), strnlen(reinterpret_cast<const char*>(e + 8), 3));
      while (!base.empty() && base.back() == ' ') base.pop_back();
      while (!ext.empty() && ext.back() == ' ') ext.pop_back();
      m.name = ext.empty() ? base : base + "." + ext;
      break;
    }
    case PAK_KEYED: m.key = rd32(e); break;
    // The length is bounded by the field, as the directory checks do not require a zero byte in
    // it.
    case PAK_AC: m.name.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 28)); break;
    case PAK_AD:
      m.name.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 26));
      m.key = rd16(e + 26);
      break;
    default: break;
  }
  return m;
}

// Walks forward because, read backwards, a trail byte cannot be told from a single-byte character.
// "D:\cg/BG01.BMP" gives "BG01.BMP"; a name ending in a separator gives an empty string.
std::string pak_base_component(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; ++p) {
    unsigned char c = uint8_t(*p);
    if (plat::sjis_lead(c) && p[1]) {
      ++p;  // a trail byte may be 0x5C ('\\'): it is not a separator
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') last = p + 1;
  }
  return std::string(last);
}

bool pak_fixed_name(const char* name, uint8_t out[12]) {
  std::string base, ext;
  split_name(sjis_upper(pak_base_component(name)), &base, &ext);
  // Lengths are in bytes, so a double-byte character uses two of the eight. out is untouched on
  // failure.
  if (base.size() > kPakBaseMax || ext.size() > kPakExtMax) return false;
  // The spaces go in first and the parts are laid over them: "bg01.bmp" becomes "BG01", four
  // spaces, "BMP" and a zero byte, without the full stop.
  std::memset(out, ' ', 11);
  std::memcpy(out, base.data(), base.size());
  std::memcpy(out + 8, ext.data(), ext.size());
  out[11] = 0;
  return true;
}

bool pak_name_key(const char* name, uint32_t* key) {
  uint8_t f[12];
  if (!pak_fixed_name(name, f)) return false;
  const uint8_t* b = f;      // b[0..7]
  const uint8_t* x = f + 8;  // x[0..3], x[3] == 0
  uint32_t k = 0;
  // Key byte i mixes base byte i, base byte i + 4 with its halves swapped, and a table entry
  // picked by extension byte i. For "BG01.BMP" the first byte combines 0x42, the padding 0x20
  // turned into 0x02, and entry 0x42 % 32 = 2.
  for (int i = 0; i < 4; ++i) {
    uint8_t hi = b[i + 4];
    uint8_t swapped = uint8_t((hi << 4) | (hi >> 4));
    uint8_t byte = uint8_t(b[i] ^ swapped ^ kKeyTable[x[i] % 32]);
    k |= uint32_t(byte) << (8 * i);
  }
  *key = k;
  return true;
}

const uint8_t* pak_key_table() { return kKeyTable; }

uint16_t pak_name_check(const char* name) {
  std::string full(name);
  // The cut may split a double-byte character; sjis_upper then passes the lone lead byte
  // unchanged.
  if (full.size() > kPakAdFullMax) full.resize(kPakAdFullMax);
  full = sjis_upper(full);
  // Starts from 0, so an empty name checks to 0; "123456789" gives 0x31C3.
  uint16_t crc = 0;
  for (unsigned char c : full) {
    crc ^= uint16_t(c) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

int pak_name_compare(const char* a, const char* b, size_t n, bool fold_upper) {
  const uint8_t* ua = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* ub = reinterpret_cast<const uint8_t*>(b);
  size_t ia = 0, ib = 0;
  for (;;) {
    uint32_t ca = next_code(ua, n, &ia, fold_upper);
    uint32_t cb = next_code(ub, n, &ib, fold_upper);
    // The first differing code decides. A name that ends early yields 0 and sorts first, so "AB"
    // comes before "ABC".
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace res
