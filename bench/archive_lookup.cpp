// Archive lookup per layout on a 5,000-member archive, reported as lookups per
// second, beside a hash map of the same names as the reference point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/pakdir.h"

namespace {

// With the end entry added, the directory holds 5001 entries, which still fits the 16-bit counts
// that the plain and keyed headers get in make_dir.
constexpr int kMembers = 5000;

std::string member_name(int i) {
  // A name is nine characters plus the terminator, so 16 bytes leave room to spare. The zero
  // padding keeps index order and alphabetical order the same up to 9999.
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%04d.DAT", i);
  return buf;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Lowest byte first: 5001 (0x1389) is stored as 89 13 00 00.
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A directory of kMembers one-byte members in the layout's order.
res::PakDir make_dir(res::PakLayout layout) {
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; ++i) names.push_back(member_name(i));
  auto key = [](const std::string& n) {
    uint32_t k = 0;
    res::pak_name_key(n.c_str(), &k);
    return k;
  };
  if (layout == res::PAK_KEYED) std::sort(names.begin(), names.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
  if (layout == res::PAK_AC || layout == res::PAK_AD)
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return res::pak_name_compare(a.c_str(), b.c_str(), 28) < 0; });
  // One entry more than there are names: the last carries no name, and its offset marks where the
  // final member ends.
  size_t n = names.size() + 1, hs = pak_header_size(layout), es = pak_entry_size(layout);
  // The zero fill matters, since name padding, the end entry's name and the header bytes not set
  // below are left as they are here.
  std::vector<uint8_t> b(hs + es * n, 0);
  if (layout == res::PAK_PLAIN) { b[0] = uint8_t(n); b[1] = uint8_t(n >> 8); }
  if (layout == res::PAK_KEYED) { b[1] = 0x40; b[2] = uint8_t(n); b[3] = uint8_t(n >> 8); }
  if (layout == res::PAK_AC || layout == res::PAK_AD) { b[0] = 'A'; b[1] = layout == res::PAK_AC ? 'C' : 'D'; put32(b, 12, uint32_t(n)); }
  for (size_t i = 0; i < n; ++i) {
    size_t e = hs + es * i;
    // Offsets start just past the directory and rise by one per entry, which is what makes each
    // member one byte long. No member data is stored in b; only the total size given to
    // pak_dir_parse accounts for it.
    uint32_t off = uint32_t(b.size() + i);
    bool end = i + 1 == n;
    if (layout == res::PAK_PLAIN) { if (!end) res::pak_fixed_name(names[i].c_str(), &b[e]); put32(b, e + 12, off); }
    // The end entry takes the largest 32-bit key, so the keys stay in ascending order through the
    // last entry.
    if (layout == res::PAK_KEYED) { put32(b, e, end ? 0xFFFFFFFFu : key(names[i])); put32(b, e + 4, off); }
    if (layout == res::PAK_AC || layout == res::PAK_AD) {
      if (!end) std::memcpy(&b[e], names[i].data(), names[i].size());
      if (layout == res::PAK_AD && !end) {
        uint16_t c = res::pak_name_check(names[i].c_str());
        b[e + 26] = uint8_t(c);
        b[e + 27] = uint8_t(c >> 8);
      }
      put32(b, e + 28, off);
    }
  }
  res::PakDir dir;
  std::string why;
  if (!pak_dir_parse(b.data(), b.size(), b.size() + n, &dir, &why)) std::fprintf(stderr, "bench: %s\n", why.c_str());
  return dir;
}

void lookups(benchmark::State& state, res::PakLayout layout) {
  res::PakDir dir = make_dir(layout);
  std::vector<std::string> wanted;
  // 4973 shares no factor with 5000, so the 997 names are distinct and all exist. The order jumps
  // about: 0, 4973, 4946, and so on.
  for (int i = 0; i < 997; ++i) wanted.push_back(member_name((i * 4973) % kMembers));
  size_t i = 0, found = 0;
  for (auto _ : state) {
    uint32_t off, size;
    found += pak_dir_lookup(dir, wanted[i].c_str(), &off, &size);
    if (++i == wanted.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Plain(benchmark::State& s) { lookups(s, res::PAK_PLAIN); }
void BM_Keyed(benchmark::State& s) { lookups(s, res::PAK_KEYED); }
void BM_AC(benchmark::State& s) { lookups(s, res::PAK_AC); }
void BM_AD(benchmark::State& s) { lookups(s, res::PAK_AD); }

// Reference: std::unordered_map from upper-cased name to offset.
void BM_HashMapReference(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> map;
  for (int i = 0; i < kMembers; ++i) map[member_name(i)] = uint32_t(i);
  std::vector<std::string> wanted;
  for (int i = 0; i < 997; ++i) wanted.push_back(member_name((i * 4973) % kMembers));
  size_t i = 0, found = 0;
  for (auto _ : state) {
    // The copy and the case folding stay inside the timed loop, so the reference pays for them on
    // every lookup even though these names are already upper case.
    std::string key = wanted[i];
    for (char& c : key) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    found += map.count(key);
    if (++i == wanted.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  state.counters["lookups/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Plain);
BENCHMARK(BM_Keyed);
BENCHMARK(BM_AC);
BENCHMARK(BM_AD);
BENCHMARK(BM_HashMapReference);

}  // namespace

BENCHMARK_MAIN();
