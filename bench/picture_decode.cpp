// Picture decoding speed: ED8 and EDT against libjpeg-turbo decoding the same
// 1280x720 picture, in megapixels per second, with the ratios printed at the
// end (goal: ED8 and EDT at least as fast as the JPEG decoder).
//
// The picture is a 1280x720 crop of a Debian desktop preview when installed
// (desktop-base), else a generated one with gradients, flat areas and detail.
#include <benchmark/benchmark.h>
#include <cstring>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/picture.h"
#include "img_encode.h"

namespace {

constexpr int W = 1280, H = 720;

struct Fixture {
  std::vector<uint8_t> ed8, edt, jpeg;
  std::string source;
};

std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& rgb, int quality) {
  imgenc::Rgba img;
  img.width = W;
  img.height = H;
  img.rgba.resize(size_t(W) * H * 4);
  for (size_t p = 0; p < size_t(W) * H; p++) {
    std::memcpy(&img.rgba[4 * p], &rgb[3 * p], 3);
    img.rgba[4 * p + 3] = 255;
  }
  return imgenc::jpeg_encode(img, {.quality = quality});
}

// RGB pixels of the test picture.
std::vector<uint8_t> test_picture(std::string* source) {
  std::vector<uint8_t> rgb(size_t(W) * H * 3);
  const char* path = "/usr/share/plasma/look-and-feel/org.debian.desktop/contents/previews/fullscreenpreview.jpg";
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string d = ss.str();
    DecodedImage img;
    if (jpeg_decode(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &img) && img.width >= W && img.height >= H) {
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          const uint8_t* s = img.pixels.data() + size_t(y) * img.stride + 3 * x;
          uint8_t* o = &rgb[(size_t(y) * W + x) * 3];
          o[0] = s[2];
          o[1] = s[1];
          o[2] = s[0];
        }
      *source = path;
      return rgb;
    }
  }
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint8_t* o = &rgb[(size_t(y) * W + x) * 3];
      bool flat = ((x / 160) + (y / 120)) % 3 == 0;
      o[0] = flat ? 200 : uint8_t(x * 255 / W);
      o[1] = flat ? 180 : uint8_t(y * 255 / H);
      o[2] = flat ? 40 : uint8_t(((x ^ y) & 15) * 8 + 64);
    }
  *source = "generated";
  return rgb;
}

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture fx;
    std::vector<uint8_t> rgb = test_picture(&fx.source);
    imgenc::Rgba img;
    img.width = W;
    img.height = H;
    img.rgba.resize(size_t(W) * H * 4);
    for (size_t i = 0; i < size_t(W) * H; i++) {
      img.rgba[4 * i] = rgb[3 * i];
      img.rgba[4 * i + 1] = rgb[3 * i + 1];
      img.rgba[4 * i + 2] = rgb[3 * i + 2];
      img.rgba[4 * i + 3] = 255;
    }
    std::vector<uint8_t> bgr = imgenc::rgba_to_bgr(img);
    fx.edt = imgenc::edt_encode(bgr.data(), W, H);
    // 8-bit version: the 6x7x6 colour cube, nearest level per channel.
    imgenc::Indexed ix;
    ix.width = W;
    ix.height = H;
    ix.indices.resize(size_t(W) * H);
    static const int L6[6] = {0, 51, 102, 153, 204, 255}, L7[7] = {0, 42, 84, 126, 168, 210, 255};
    for (int i = 0; i < 252; i++) {
      ix.palette.push_back(uint8_t(L6[(i / 6) % 6]));
      ix.palette.push_back(uint8_t(L7[(i / 36) % 7]));
      ix.palette.push_back(uint8_t(L6[i % 6]));
    }
    for (size_t i = 0; i < size_t(W) * H; i++) {
      int r = (rgb[3 * i] + 25) / 51, g = (rgb[3 * i + 1] * 6 + 127) / 255, b = (rgb[3 * i + 2] + 25) / 51;
      ix.indices[i] = uint8_t(b + 6 * r + 36 * g);
    }
    fx.ed8 = imgenc::ed8_encode(ix);
    fx.jpeg = encode_jpeg(rgb, 90);
    return fx;
  }();
  return f;
}

void run(benchmark::State& state, const std::vector<uint8_t>& file, bool (*decode)(const uint8_t*, size_t, DecodedImage*)) {
  DecodedImage img;
  for (auto _ : state) {
    if (!decode(file.data(), file.size(), &img) || img.valid != int64_t(W) * H) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(W) * H / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["file_KB"] = double(file.size()) / 1024.0;
}

bool jpeg_full(const uint8_t* d, size_t n, DecodedImage* out) { return jpeg_decode(d, n, out); }

void BM_Ed8Decode(benchmark::State& s) { run(s, fixture().ed8, ed8_decode); }
void BM_EdtDecode(benchmark::State& s) { run(s, fixture().edt, edt_decode); }
void BM_JpegTurboDecode(benchmark::State& s) { run(s, fixture().jpeg, jpeg_full); }

BENCHMARK(BM_Ed8Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdtDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegTurboDecode)->Unit(benchmark::kMillisecond);

// Collects the CPU time per picture of each benchmark for the ratios (CPU
// time, so other load on the machine does not skew them).
struct RatioReporter : benchmark::ConsoleReporter {
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) ms[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("picture: %dx%d from %s; ED8 %zu bytes, EDT %zu bytes, JPEG (q90) %zu bytes\n", W, H,
              fixture().source.c_str(), fixture().ed8.size(), fixture().edt.size(), fixture().jpeg.size());
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double j = rep.ms.count("BM_JpegTurboDecode") ? rep.ms["BM_JpegTurboDecode"] : 0;
  for (const char* n : {"BM_Ed8Decode", "BM_EdtDecode"}) {
    if (j > 0 && rep.ms.count(n) && rep.ms[n] > 0)
      std::printf("ratio %s / libjpeg-turbo: %.2fx the speed (goal >= 1.00)\n", n, j / rep.ms[n]);
  }
  benchmark::Shutdown();
  return 0;
}
