// Picture decoding speed against libjpeg-turbo, on a set of pictures that do
// not favour our formats: a photo, a cartoon, flat interface art, a gradient
// with film grain, noise and the Debian desktop preview, each at 640x480 and
// 1280x720. Each picture is encoded as morlin-img encodes it: EDT, and ED8
// from a flat and from a dithered 256-colour quantisation; the peer,
// libjpeg-turbo called directly (many rows per call, not through our
// loader), decodes the same picture as a quality-90 JPEG to blue, green,
// red rows padded to 4 bytes. ED8 is measured
// as a palette page (1 byte per pixel) and expanded to 24-bit (the JPEG
// side's output).
//
// Ours and the peer decode in pairs, in alternating order; each pair gives a
// ratio (peer time / our time: above 1 means we are faster). Printed per
// picture: the median ratio with its min and max, and beside it the ratio of
// the fastest decodes. Goal: every median at least 1.00.
//
// The photo and the preview come from Debian packages at run time
// (plasma-workspace-wallpapers, desktop-base; scripts/deps installs both);
// a picture whose package is missing is left out and said so.
//
//   bench_picture_decode [--pairs N] [--only TEXT] [--dump DIR]
// --dump writes every encoded file to DIR (morlin-img to-png shows them).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "graphics/ed8.h"
#include "graphics/picture.h"
#include "img_encode.h"

namespace {

constexpr int JPEG_QUALITY = 90;

// ---- Pictures (RGBA, opaque) ----

imgenc::Rgba blank(int w, int h) {
  imgenc::Rgba img;
  img.width = w;
  img.height = h;
  img.rgba.assign(size_t(w) * h * 4, 255);
  return img;
}

uint8_t* px(imgenc::Rgba& img, int x, int y) { return &img.rgba[(size_t(y) * img.width + x) * 4]; }

uint8_t clamp8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// A JPEG file from a package, centre-cropped to the aspect of w x h and
// scaled down by area averaging. false when the file is not there.
bool from_file(const char* path, int w, int h, imgenc::Rgba* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string d = ss.str();
  gfx::DecodedImage src;
  if (!gfx::jpeg_decode(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &src) || src.width < w || src.height < h)
    return false;
  double sw = src.width, sh = src.height;
  if (sw / sh > double(w) / h) sw = sh * w / h;
  else sh = sw * h / w;
  double x0 = (src.width - sw) / 2, y0 = (src.height - sh) / 2, fx = sw / w, fy = sh / h;
  *out = blank(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int ax = int(x0 + x * fx), bx = std::max(ax + 1, int(x0 + (x + 1) * fx));
      int ay = int(y0 + y * fy), by = std::max(ay + 1, int(y0 + (y + 1) * fy));
      unsigned s[3] = {0, 0, 0}, n = 0;
      for (int sy = ay; sy < by; sy++)
        for (int sx = ax; sx < bx; sx++, n++) {
          const uint8_t* p = src.pixels.data() + size_t(sy) * src.stride + 3 * sx;   // blue, green, red
          s[0] += p[2];
          s[1] += p[1];
          s[2] += p[0];
        }
      for (int k = 0; k < 3; k++) px(*out, x, y)[k] = uint8_t((s[k] + n / 2) / n);
    }
  return true;
}

// Coverage of a pixel by a shape whose signed distance (pixels, negative
// inside) is d: one pixel of anti-aliasing.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

void blend(uint8_t* p, const double c[3], double a) {
  for (int k = 0; k < 3; k++) p[k] = clamp8(p[k] * (1 - a) + c[k] * a);
}

// Cel-shaded cartoon: a smooth sky, a flat ground, and figures of ellipses
// with dark anti-aliased outlines, two shading tones split by a soft edge,
// and airbrushed highlights.
imgenc::Rgba cartoon(int w, int h) {
  imgenc::Rgba img = blank(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = px(img, x, y);
      double t = double(y) / h;
      if (y > h * 3 / 4) {
        p[0] = 96; p[1] = 160; p[2] = 72;
      } else {
        p[0] = clamp8(120 + 80 * t); p[1] = clamp8(170 + 50 * t); p[2] = clamp8(235 - 10 * t);
      }
    }
  std::mt19937 rng(3);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  int figures = 14 * w * h / (640 * 480);
  for (int f = 0; f < figures; f++) {
    double cx = uni(0, w), cy = uni(0, h), rx = uni(0.03, 0.12) * w, ry = rx * uni(0.7, 1.5);
    double base[3] = {uni(60, 250), uni(60, 240), uni(60, 230)};
    double shade[3] = {base[0] * 0.75, base[1] * 0.7, base[2] * 0.8};
    double line[3] = {40, 30, 45};
    double ang = uni(0, 6.28), nx = std::cos(ang), ny = std::sin(ang);
    double hx = cx - 0.35 * rx, hy = cy - 0.35 * ry;
    int x0 = std::max(0, int(cx - rx - 3)), x1 = std::min(w, int(cx + rx + 4));
    int y0 = std::max(0, int(cy - ry - 3)), y1 = std::min(h, int(cy + ry + 4));
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        double d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
        double inside = coverage(d);
        if (inside <= 0 && coverage(std::fabs(d) - 1.2) <= 0) continue;
        uint8_t* p = px(img, x, y);
        // Shadow side beyond a line through the centre, with a soft 2-pixel edge.
        double s = std::clamp(((x - cx) * nx + (y - cy) * ny) / 2 + 0.5, 0.0, 1.0);
        double c[3];
        for (int k = 0; k < 3; k++) c[k] = base[k] * (1 - s) + shade[k] * s;
        double hl = std::max(0.0, 1 - std::hypot((x - hx) / (0.3 * rx), (y - hy) / (0.3 * ry)));
        for (int k = 0; k < 3; k++) c[k] += (255 - c[k]) * 0.6 * hl * hl;
        blend(p, c, inside);
        blend(p, line, coverage(std::fabs(d) - 1.2));
      }
  }
  return img;
}

// Interface art: a flat background, panels with one-pixel borders, buttons
// with a slight vertical gradient, and rows of anti-aliased glyph strokes.
imgenc::Rgba ui_art(int w, int h) {
  imgenc::Rgba img = blank(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = px(img, x, y);
      p[0] = 36; p[1] = 40; p[2] = 56;
    }
  std::mt19937 rng(5);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  int panels = 10 * w * h / (640 * 480);
  for (int k = 0; k < panels; k++) {
    int pw = uni(w / 8, w / 3), ph = uni(h / 10, h / 3), x0 = uni(0, w - pw), y0 = uni(0, h - ph);
    bool button = k % 3 == 0;
    double fill[3] = {double(uni(180, 245)), double(uni(180, 245)), double(uni(190, 250))};
    for (int y = y0; y < y0 + ph; y++)
      for (int x = x0; x < x0 + pw; x++) {
        uint8_t* p = px(img, x, y);
        bool border = x == x0 || y == y0 || x == x0 + pw - 1 || y == y0 + ph - 1;
        double g = button ? 1.0 - 0.15 * (y - y0) / ph : 1.0;
        for (int c = 0; c < 3; c++) p[c] = border ? 90 : clamp8(fill[c] * g);
      }
    // Text: strokes of glyph size at fractional positions, so their edges are grey.
    std::uniform_real_distribution<double> off(0, 1);
    for (int ty = y0 + 6; ty + 12 < y0 + ph - 4; ty += 16)
      for (double tx = x0 + 6; tx + 9 < x0 + pw - 6; tx += 8 + 4 * off(rng)) {
        for (int s = 0; s < 3; s++) {
          bool vertical = rng() & 1;
          double sx = tx + 6 * off(rng), sy = ty + 10 * off(rng), len = 3 + 6 * off(rng);
          double text[3] = {20, 24, 30};
          for (int y = int(sy) - 1; y <= int(sy + (vertical ? len : 1.3)) + 1; y++)
            for (int x = int(sx) - 1; x <= int(sx + (vertical ? 1.3 : len)) + 1; x++) {
              double cxv = std::clamp(x + 0.5, sx, sx + (vertical ? 1.3 : len));
              double cyv = std::clamp(y + 0.5, sy, sy + (vertical ? len : 1.3));
              double d = std::hypot(x + 0.5 - cxv, y + 0.5 - cyv);
              if (x >= 0 && x < w && y >= 0 && y < h) blend(px(img, x, y), text, coverage(d - 0.2));
            }
        }
      }
  }
  return img;
}

// A smooth two-way colour gradient under film grain: a luminance grain of
// sigma 4 and a colour grain of sigma 2 per channel, drawn for every pixel.
imgenc::Rgba grain(int w, int h) {
  imgenc::Rgba img = blank(w, h);
  std::mt19937 rng(9);
  std::normal_distribution<double> lum(0, 4), col(0, 2);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      double u = double(x) / w, v = double(y) / h, l = lum(rng);
      double c[3] = {40 + 180 * u, 60 + 120 * v, 200 - 140 * u * v};
      for (int k = 0; k < 3; k++) px(img, x, y)[k] = clamp8(c[k] + l + col(rng));
    }
  return img;
}

imgenc::Rgba noise(int w, int h) {
  imgenc::Rgba img = blank(w, h);
  std::mt19937 rng(11);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) px(img, x, y)[k] = uint8_t(rng());
  return img;
}

// ---- Encoded forms and decoders ----

struct Encoded {
  std::vector<uint8_t> edt, ed8_flat, ed8_dith, jpeg;
};

Encoded encode(const imgenc::Rgba& img) {
  Encoded e;
  std::vector<uint8_t> bgr = imgenc::rgba_to_bgr(img);
  e.edt = imgenc::edt_encode(bgr.data(), img.width, img.height);
  imgenc::Indexed ix;
  imgenc::quantise(img, imgenc::Quantise::Flat, &ix);
  e.ed8_flat = imgenc::ed8_encode(ix);
  imgenc::quantise(img, imgenc::Quantise::Dithered, &ix);
  e.ed8_dith = imgenc::ed8_encode(ix);
  e.jpeg = imgenc::jpeg_encode(img, {.quality = JPEG_QUALITY});
  return e;
}

// One decode into reused memory: a picture's bytes to its output, true when complete.
using Decode = std::function<bool(const std::vector<uint8_t>&)>;

struct Outputs {
  gfx::DecodedImage ours;
  std::vector<uint8_t> peer;     // the JPEG side's rows
  std::vector<uint8_t> page24;   // ED8 expanded: rows of 3 bytes per pixel, padded to 4
};

bool complete(const gfx::DecodedImage& img) { return img.valid == int64_t(img.width) * img.height; }

// libjpeg-turbo at its best: into one buffer, up to 16 rows per call. The
// pictures are our own valid files (the library's default error exit stays).
bool jpeg_peer(const std::vector<uint8_t>& f, std::vector<uint8_t>* out) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, f.data(), static_cast<unsigned long>(f.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  size_t stride = (size_t(c.output_width) * 3 + 3) & ~size_t(3);
  out->resize(stride * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = std::min<JDIMENSION>(16, c.output_height - c.output_scanline);
    for (JDIMENSION k = 0; k < n; k++) rows[k] = out->data() + (c.output_scanline + k) * stride;
    jpeg_read_scanlines(&c, rows, n);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return true;
}

// ED8 to a 24-bit page as the engine draws it: indices, then the palette per row.
bool ed8_to_24(const std::vector<uint8_t>& f, Outputs* o) {
  if (!gfx::ed8_decode(f.data(), f.size(), &o->ours) || !complete(o->ours)) return false;
  const gfx::DecodedImage& img = o->ours;
  size_t stride = size_t(3 * img.width + 3) & ~size_t(3);
  o->page24.resize(stride * img.height);
  for (int y = 0; y < img.height; y++)
    gfx::ed8_expand_bgr(img.pixels.data() + size_t(y) * img.stride, img.width, img.palette, img.transparent,
                   o->page24.data() + y * stride);
  return true;
}

double seconds(const Decode& d, const std::vector<uint8_t>& f, bool* ok) {
  auto t0 = std::chrono::steady_clock::now();
  bool good = d(f);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!good) *ok = false;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
  double med, lo, hi, best, ours_ms, peer_ms;
};

// Pairs of decodes, ours first in even pairs and the peer first in odd ones;
// two warm-up pairs are not counted.
Result measure(const Decode& ours, const std::vector<uint8_t>& of, const Decode& peer,
               const std::vector<uint8_t>& pf, int pairs, bool* ok) {
  std::vector<double> ratio, to, tp;
  for (int i = -2; i < pairs; i++) {
    double a, b;
    if (i & 1) {
      b = seconds(peer, pf, ok);
      a = seconds(ours, of, ok);
    } else {
      a = seconds(ours, of, ok);
      b = seconds(peer, pf, ok);
    }
    if (i < 0) continue;
    ratio.push_back(b / a);
    to.push_back(a);
    tp.push_back(b);
  }
  Result r;
  r.med = median(ratio);
  r.lo = *std::min_element(ratio.begin(), ratio.end());
  r.hi = *std::max_element(ratio.begin(), ratio.end());
  r.best = *std::min_element(tp.begin(), tp.end()) / *std::min_element(to.begin(), to.end());
  r.ours_ms = median(to) * 1e3;
  r.peer_ms = median(tp) * 1e3;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 41;
  std::string only, dump;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) dump = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--pairs N] [--only TEXT] [--dump DIR]\n", argv[0]);
      return 2;
    }
  }
  const char* kPhoto = "/usr/share/wallpapers/Path/contents/images/1920x1080.jpg";
  const char* kPreview = "/usr/share/plasma/look-and-feel/org.debian.desktop/contents/previews/fullscreenpreview.jpg";
  struct Source {
    const char* name;
    std::function<bool(int, int, imgenc::Rgba*)> make;
  };
  const Source sources[] = {
      {"photo", [&](int w, int h, imgenc::Rgba* o) { return from_file(kPhoto, w, h, o); }},
      {"cartoon", [](int w, int h, imgenc::Rgba* o) { *o = cartoon(w, h); return true; }},
      {"ui-art", [](int w, int h, imgenc::Rgba* o) { *o = ui_art(w, h); return true; }},
      {"grain", [](int w, int h, imgenc::Rgba* o) { *o = grain(w, h); return true; }},
      {"noise", [](int w, int h, imgenc::Rgba* o) { *o = noise(w, h); return true; }},
      {"preview", [&](int w, int h, imgenc::Rgba* o) { return from_file(kPreview, w, h, o); }},
  };
  const int sizes[2][2] = {{640, 480}, {1280, 720}};
  std::printf("photo: %s\npreview: %s\npeer: libjpeg-turbo %d.%d (called directly), a quality %d JPEG of the same picture, decoded to BGR\n",
              kPhoto, kPreview, LIBJPEG_TURBO_VERSION_NUMBER / 1000000, LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000, JPEG_QUALITY);
  std::printf("%d pairs per line; ratio = JPEG time / our time (goal: median >= 1.00)\n\n", pairs);
  std::printf("%-8s %-9s %-12s %8s %8s %8s %8s  %-22s %s\n", "picture", "size", "form", "KB", "jpeg_KB", "ms",
              "jpeg_ms", "median (min-max)", "fastest");
  Outputs out;
  Decode peer = [&](const std::vector<uint8_t>& f) { return jpeg_peer(f, &out.peer); };
  Decode edt = [&](const std::vector<uint8_t>& f) { return gfx::edt_decode(f.data(), f.size(), &out.ours) && complete(out.ours); };
  Decode ed8 = [&](const std::vector<uint8_t>& f) { return gfx::ed8_decode(f.data(), f.size(), &out.ours) && complete(out.ours); };
  Decode ed8_24 = [&](const std::vector<uint8_t>& f) { return ed8_to_24(f, &out); };
  double worst = 1e9;
  std::string worst_at;
  bool all_ok = true;
  for (const Source& s : sources)
    for (const auto& sz : sizes) {
      imgenc::Rgba img;
      if (!s.make(sz[0], sz[1], &img)) {
        std::printf("%-8s %4dx%-4d (left out: its file is not installed; run scripts/deps)\n", s.name, sz[0], sz[1]);
        continue;
      }
      std::string tag = std::string(s.name) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
      bool any = false;
      struct Form { const char* name; const std::vector<uint8_t>* file; const Decode* decode; };
      for (const char* f : {"EDT", "ED8 flat 8", "ED8 flat 24", "ED8 dith 8", "ED8 dith 24"})
        if (only.empty() || (tag + " " + f).find(only) != std::string::npos) any = true;
      if (!any) continue;
      const Encoded e = encode(img);
      if (!dump.empty()) {
        std::string stem = dump + "/" + s.name + "-" + std::to_string(sz[0]);
        const std::pair<const char*, const std::vector<uint8_t>*> files[] = {
            {".EDT", &e.edt}, {"-flat.ED8", &e.ed8_flat}, {"-dith.ED8", &e.ed8_dith}, {".JPG", &e.jpeg}};
        for (const auto& [ext, bytes] : files) {
          std::ofstream o(stem + ext, std::ios::binary);
          o.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        }
      }
      const Form forms[] = {{"EDT", &e.edt, &edt},
                            {"ED8 flat 8", &e.ed8_flat, &ed8},
                            {"ED8 flat 24", &e.ed8_flat, &ed8_24},
                            {"ED8 dith 8", &e.ed8_dith, &ed8},
                            {"ED8 dith 24", &e.ed8_dith, &ed8_24}};
      for (const Form& f : forms) {
        if (!only.empty() && (tag + " " + f.name).find(only) == std::string::npos) continue;
        bool ok = true;
        Result r = measure(*f.decode, *f.file, peer, e.jpeg, pairs, &ok);
        char range[64];
        std::snprintf(range, sizeof range, "%.2f (%.2f-%.2f)", r.med, r.lo, r.hi);
        std::printf("%-8s %4dx%-4d %-12s %8.1f %8.1f %8.3f %8.3f  %-22s %.2f%s\n", s.name, sz[0], sz[1], f.name,
                    f.file->size() / 1024.0, e.jpeg.size() / 1024.0, r.ours_ms, r.peer_ms, range, r.best,
                    ok ? "" : "  DECODE FAILED");
        std::fflush(stdout);
        all_ok = all_ok && ok;
        if (r.med < worst) {
          worst = r.med;
          worst_at = tag + " " + f.name;
        }
      }
    }
  if (worst < 1e9)
    std::printf("\nlowest median: %.2f (%s); goal %s\n", worst, worst_at.c_str(),
                worst >= 1.0 && all_ok ? "met" : "not met");
  return all_ok ? 0 : 1;
}
