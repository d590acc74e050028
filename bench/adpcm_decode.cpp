// Microsoft ADPCM decoding speed: ours against libavcodec's adpcm_ms on the
// same 60 seconds of 22.05 kHz stereo in 1024-byte blocks: random codes
// behind valid block headers, drawn as an encoder of real sound draws them
// (mostly small steps, some large), so the step size stays in its normal
// range; every code costs both decoders the same. Each iteration decodes the whole
// stream on each side in turn; the outputs must be identical. The pair
// ratios (libavcodec time / ours) are printed as median, min and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "audio/pcm.h"
#include "audio/wav.h"
#include "pair_ratios.h"
#include "reference/avcodec_adpcm.h"

namespace {

constexpr int kChannels = 2, kRate = 22050, kBlockAlign = 1024;

struct Fixture {
  audio::WaveFormat format;
  std::vector<uint8_t> data;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const int coefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::vector<uint8_t> raw;
    auto put16 = [&](int v) {
      raw.push_back(uint8_t(v));
      raw.push_back(uint8_t(unsigned(v) >> 8));
    };
    int spb = (kBlockAlign - 7 * kChannels) * 2 / kChannels + 2;
    put16(audio::WAVE_FORMAT_ADPCM);
    put16(kChannels);
    put16(kRate & 0xFFFF);
    put16(kRate >> 16);
    put16(0);
    put16(0);
    put16(kBlockAlign);
    put16(4);
    put16(32);
    put16(spb);
    put16(7);
    for (auto& c : coefs) {
      put16(c[0]);
      put16(c[1]);
    }
    x.format = audio::wave_format_from_bytes(raw.data(), raw.size());
    size_t blocks = size_t(60) * kRate / size_t(spb);
    uint32_t seed = 99;
    for (size_t b = 0; b < blocks; ++b) {
      // Codes 0-3 and 12-15 shrink the step, 4-11 grow it: three in four small.
      static const uint8_t kCodes[16] = {0, 1, 2, 3, 15, 14, 13, 12, 1, 2, 14, 13, 4, 11, 5, 10};
      for (int i = 0; i < kBlockAlign; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x.data.push_back(uint8_t(kCodes[(seed >> 24) & 15] << 4 | kCodes[(seed >> 16) & 15]));
      }
      uint8_t* h = &x.data[b * kBlockAlign];
      h[0] = uint8_t(b % 7);
      h[1] = uint8_t((b / 7) % 7);
      h[2] = 16 + uint8_t(b % 200);   // delta, low byte
      h[3] = 0;
      h[4] = 40;
      h[5] = 0;
    }
    return x;
  }();
  return f;
}

std::vector<double> g_ratios;

void BM_AdpcmDecode(benchmark::State& state) {
  const Fixture& f = fixture();
  avref::AdpcmDecoder av;
  if (!av.open(kChannels, kRate, kBlockAlign, f.format.raw.data() + 18, f.format.raw.size() - 18)) {
    state.SkipWithError("libavcodec has no adpcm_ms decoder");
    return;
  }
  std::vector<uint8_t> ours;
  std::vector<int16_t> theirs;
  double best = 1e9;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    audio::adpcm_decode(f.format, f.data.data(), f.data.size(), 16, &ours);
    auto t1 = std::chrono::steady_clock::now();
    theirs.clear();
    av.decode(f.data.data(), f.data.size(), &theirs);
    auto t2 = std::chrono::steady_clock::now();
    double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
    g_ratios.push_back(b / a);
    best = std::min(best, a);
  }
  if (ours.size() != theirs.size() * 2 || std::memcmp(ours.data(), theirs.data(), ours.size()) != 0)
    state.SkipWithError("the decoders disagree");
  state.counters["ours_Msamples/s"] = double(theirs.size()) / 1e6 / best;
}
BENCHMARK(BM_AdpcmDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  bench::print_ratios("ADPCM decode", "libavcodec", g_ratios);
  return 0;
}
