// Picture decoding speed: ED8 and EDT against libjpeg-turbo decoding the same
// 1280x720 picture in the same iterations, in megapixels per second, with the
// ratios printed at the end (goal: ED8 and EDT at least as fast as the JPEG
// decoder).
//
// The picture is a 1280x720 crop of a Debian desktop preview when installed
// (desktop-base), else a generated one with gradients, flat areas and detail.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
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
    gfx::DecodedImage img;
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
  *source = "a generated texture (desktop-base is not installed; this texture is mostly literals and predicted pixels, far harder for EDT than title art)";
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

using Decoder = bool (*)(const uint8_t*, size_t, gfx::DecodedImage*);

bool jpeg_full(const uint8_t* d, size_t n, gfx::DecodedImage* out) { return jpeg_decode(d, n, out); }

double decode_seconds(const std::vector<uint8_t>& file, Decoder decode, gfx::DecodedImage* img, bool* ok) {
  auto t0 = std::chrono::steady_clock::now();
  bool good = decode(file.data(), file.size(), img) && img->valid == int64_t(W) * H;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(img->pixels.data());
  if (!good) *ok = false;
  return t;
}

std::map<std::string, double> g_ratio;

// Ours and libjpeg-turbo decode in turn in every iteration; the ratio is
// taken from the fastest decode of each, so load from elsewhere on the
// machine, which only ever slows a decode down, does not skew it.
void run(benchmark::State& state, const char* name, const std::vector<uint8_t>& file, Decoder decode) {
  gfx::DecodedImage ours, peer;
  double best_ours = 1e9, best_peer = 1e9;
  bool ok = true;
  for (auto _ : state) {
    best_ours = std::min(best_ours, decode_seconds(file, decode, &ours, &ok));
    best_peer = std::min(best_peer, decode_seconds(fixture().jpeg, jpeg_full, &peer, &ok));
  }
  if (!ok) state.SkipWithError("decode failed");
  state.counters["MP/s"] = double(W) * H / 1e6 / best_ours;
  state.counters["jpeg_MP/s"] = double(W) * H / 1e6 / best_peer;
  state.counters["ratio"] = best_peer / best_ours;
  state.counters["file_KB"] = double(file.size()) / 1024.0;
  g_ratio[name] = best_peer / best_ours;
}

void BM_Ed8Decode(benchmark::State& s) { run(s, "ED8", fixture().ed8, gfx::ed8_decode); }
void BM_EdtDecode(benchmark::State& s) { run(s, "EDT", fixture().edt, gfx::edt_decode); }

BENCHMARK(BM_Ed8Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EdtDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("picture: %dx%d from %s; ED8 %zu bytes, EDT %zu bytes, JPEG (q90) %zu bytes\n", W, H,
              fixture().source.c_str(), fixture().ed8.size(), fixture().edt.size(), fixture().jpeg.size());
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, r] : g_ratio)
    std::printf("ratio %s / libjpeg-turbo: %.2fx the speed (goal >= 1.00)\n", name.c_str(), r);
  benchmark::Shutdown();
  return 0;
}
