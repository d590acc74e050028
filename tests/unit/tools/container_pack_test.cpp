// Container compressor: every kind round-trips through the reference
// expander and through the engine's own container_expand; the escape byte
// is the least frequent byte; incompressible data is stored.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "data/datafile.h"

namespace {

// The order of the samples is part of the contract: other tests pick the text as s[2] and the
// noise as s[5], so a new sample belongs at the end.
std::vector<std::vector<uint8_t>> samples() {
  std::vector<std::vector<uint8_t>> out;
  // Empty input must still give a container that names its kind and expands to zero bytes.
  out.push_back({});
  out.push_back({42});
  std::string text;
  for (int i = 0; i < 300; ++i) text += "function $main() { _x = _x + 1; }\n";
  out.emplace_back(text.begin(), text.end());
  out.push_back(std::vector<uint8_t>(1000, 0xAB));   // distance-1 runs
  std::vector<uint8_t> all;
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b));   // every byte: the escape byte occurs too
  out.push_back(all);
  // The fixed seed gives the same noise on each run, so the size checks on it are repeatable.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(5000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  out.push_back(noise);
  return out;
}

TEST(ContainerPack, EveryKindRoundTrips) {
  // The largest sample is the text, 300 lines of 34 bytes or 10200 bytes, so it stays below the
  // 65535 limit of the 16-bit kinds.
  for (int kind : {pack::CONTAINER_CPX, pack::CONTAINER_CX, pack::CONTAINER_32BC}) {
    for (const std::vector<uint8_t>& data : samples()) {
      std::vector<uint8_t> packed, back;
      std::string error;
      ASSERT_TRUE(pack::pack_container(kind, data.data(), data.size(), &packed, &error)) << error;
      EXPECT_EQ(pack::container_magic(packed.data(), packed.size()), kind);
      ASSERT_TRUE(pack::unpack_container(packed.data(), packed.size(), &back)) << kind;
      EXPECT_EQ(back, data) << "kind " << kind << ", " << data.size() << " bytes";
      // The engine's expander reads the same containers.
      EXPECT_EQ(res::container_kind(packed.data(), packed.size()), kind);
      EXPECT_EQ(res::container_size(packed.data(), packed.size()), data.size());
      // One spare byte keeps the buffer non-empty for the empty sample, and makes the capacity
      // differ from the expected return value, which is the expanded size.
      std::vector<uint8_t> engine(data.size() + 1);
      EXPECT_EQ(res::container_expand(engine.data(), engine.size(), packed.data(), packed.size()), int64_t(data.size()));
      engine.resize(data.size());
      EXPECT_EQ(engine, data) << "engine expansion, kind " << kind;
    }
  }
}

TEST(ContainerPack, CompressesRepetitiveDataAndStoresNoise) {
  std::vector<std::vector<uint8_t>> s = samples();
  std::vector<uint8_t> packed;
  std::string error;
  ASSERT_TRUE(pack::pack_container(pack::CONTAINER_32BC, s[2].data(), s[2].size(), &packed, &error));
  // For 10200 bytes of text the whole container, header included, must stay below 1020 bytes.
  EXPECT_LT(packed.size(), s[2].size() / 10);
  EXPECT_EQ(packed[16], 1);   // compressed flag
  ASSERT_TRUE(pack::pack_container(pack::CONTAINER_32BC, s[5].data(), s[5].size(), &packed, &error));
  EXPECT_EQ(packed[16], 0);   // stored
  // A stored container costs 18 bytes on top of the data, so 5000 bytes of noise become 5018.
  EXPECT_EQ(packed.size(), s[5].size() + 18);
}

TEST(ContainerPack, EscapeIsTheLeastFrequentByte) {
  std::vector<uint8_t> data;
  // 0x37 occurs once and the other 255 values three times each, so the minimum is unique and the
  // choice cannot depend on how ties are broken.
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < (b == 0x37 ? 1 : 3); ++k) data.push_back(uint8_t(b));
  uint8_t escape = 0;
  std::vector<uint8_t> stream = pack::lz_compress(data.data(), data.size(), &escape);
  EXPECT_EQ(escape, 0x37);
}

TEST(ContainerPack, SixteenBitKindsRefuseLargeImages) {
  // The limit is on the expanded size: 70000 equal bytes are refused however small they would
  // pack.
  std::vector<uint8_t> big(70000, 1), packed;
  std::string error;
  EXPECT_FALSE(pack::pack_container(pack::CONTAINER_CX, big.data(), big.size(), &packed, &error));
  EXPECT_NE(error.find("65535"), std::string::npos);
  EXPECT_FALSE(pack::pack_container(pack::CONTAINER_CPX, big.data(), big.size(), &packed, &error));
  EXPECT_TRUE(pack::pack_container(pack::CONTAINER_32BC, big.data(), big.size(), &packed, &error));
}

TEST(ContainerPack, ReferenceExpanderRejectsBadStreams) {
  // "CX" header: expanded 4, payload, compressed, escape 0xFF.
  auto cx = [](std::vector<uint8_t> payload, uint16_t size) {
    // The expanded size is stored low byte first. The payload length fills just its low byte, so
    // payloads here must stay below 256 bytes.
    std::vector<uint8_t> c = {'C', 'X', 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(payload.size()), 0, 1, 0xFF};
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
  };
  std::vector<uint8_t> out;
  // The length byte holds the length minus 3, so 2 means 5, and with the literal that makes 6. The
  // source overlaps the output, so each copied byte must be readable by the next step.
  std::vector<uint8_t> ok = cx({'a', 0xFF, 1, 2}, 6);   // 'a' then copy 5 from 1 back
  ASSERT_TRUE(pack::unpack_container(ok.data(), ok.size(), &out));
  EXPECT_EQ(out, std::vector<uint8_t>(6, 'a'));
  // The copy length is 3 and matches the declared size, so the distance alone is wrong: it reaches
  // 1 back with nothing written yet.
  std::vector<uint8_t> before_start = cx({0xFF, 1, 0}, 3);
  EXPECT_FALSE(pack::unpack_container(before_start.data(), before_start.size(), &out));
  // Length byte 9 means 12 bytes, which with the literal makes 13 where the header allows 4.
  std::vector<uint8_t> past_end = cx({'a', 0xFF, 1, 9}, 4);
  EXPECT_FALSE(pack::unpack_container(past_end.data(), past_end.size(), &out));
  // The stream stops right after the escape, with neither distance nor length to read.
  std::vector<uint8_t> truncated = cx({'a', 0xFF}, 4);
  EXPECT_FALSE(pack::unpack_container(truncated.data(), truncated.size(), &out));
}

}  // namespace
