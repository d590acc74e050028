// Picture loading: name resolution, header and name caches, drawing decoded
// pictures into the drawing target, companion multiply files and the
// picture opcodes and built-ins.
#include "graphics/picture.h"

#include <cstring>

#include "core/bind.h"
#include "core/expr.h"
#include "core/interp.h"
#include "data/datafile.h"
#include "data/env.h"
#include "data/upcalls.h"
#include "graphics/display.h"
#include "graphics/ed8.h"
#include "graphics/edt.h"
#include "graphics/graphics_local.h"
#include "graphics/jpeg.h"
#include "graphics/page.h"
#include "graphics/pageops.h"
#include "graphics/sprite.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/textconv.h"
#include "services/messages.h"
#include "services/shutdown.h"

namespace gfx {

namespace {

// How deep an EDT_DIFF may stack on other diffs (a file naming itself as base would loop).
constexpr int MAX_DIFF_DEPTH = 16;
// Whole-file reads stop here; no picture of the engine comes near it.
constexpr int32_t MAX_PICTURE_FILE = 256 << 20;

struct HeaderCache {
  std::string file;         // "" matches no file
  bool ok = false;
  PictureInfo info;
};

// A picture file found for a script's name: its data-file name and where it is.
struct PictureFile {
  std::string file;   // "" = none
  res::DataRef ref;
};

PictureFile picture_file(const std::string& file) { return PictureFile{file, res::data_resolve(file.c_str())}; }

struct State {
  std::string resolve_name;                      // last resolution
  PictureFile resolved;
  std::string type_name;                         // last type query
  bool type_truecolour = false;
  std::string companion_for;                     // last companion lookup
  PictureFile companion;
  bool companion_valid = false;
  HeaderCache ed8, edt, jpeg;
};

State S;

// ---- Names ----

bool ieq(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Position where the file-name part of a path starts (after the last \ / or :).
size_t name_start(const std::string& s) {
  size_t p = 0;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (plat::sjis_lead(c) && i + 1 < s.size()) { i++; continue; }   // trail bytes may be '\\'
    if (c == '\\' || c == '/' || c == ':') p = i + 1;
  }
  return p;
}

// Position of the extension dot of the name part, or npos.
size_t ext_dot(const std::string& s) {
  size_t start = name_start(s), dot = std::string::npos;
  for (size_t i = start; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (plat::sjis_lead(c) && i + 1 < s.size()) { i++; continue; }
    if (c == '.') dot = i;
  }
  return dot;
}

std::string extension_of(const std::string& s) {
  size_t d = ext_dot(s);
  return d == std::string::npos ? std::string() : s.substr(d + 1);
}

// The name with its extension replaced; a leading double quote is dropped
// (a leading at sign, the file layer's prefix, stays).
std::string with_extension(const char* name, const char* ext) {
  std::string s = name;
  if (!s.empty() && s[0] == '"') s.erase(0, 1);
  size_t d = ext_dot(s);
  if (d != std::string::npos) s.erase(d);
  return s + "." + ext;
}

bool has_jpeg_mark(const std::string& file) {
  // ".JPG" anywhere marks a JPEG; lower-case names are accepted too.
  for (size_t i = 0; i + 4 <= file.size(); i++) {
    if (file[i] == '.' && ieq(file.substr(i + 1, 3), "jpg")) return true;
  }
  return false;
}

PicType kind_by_name(const std::string& file) {
  if (has_jpeg_mark(file)) return PicType::Jpeg;
  std::string ext = extension_of(file);
  if (ieq(ext, "ed8") || ieq(ext, "sal")) return PicType::Ed8;
  if (ieq(ext, "edt")) return PicType::Edt;
  return PicType::None;
}

// The picture cannot be found: the file layer's retry prompt (the same text,
// and on Cancel it records a normal end and saves what must be kept) with
// the script name; Cancel ends the program.
void missing_picture_prompt(const char* name) {
  MORLIN_LOG(plat::LOG_GFX, "picture %s: no file found", plat::sjis_to_utf8(name).c_str());
  if (!res::retry_prompt(name)) svc::system_exit(1);
}

// Candidates for a name without step (1); JPG_PRIORITY puts JPG first.
void candidates(const char* name, std::string out[3]) {
  bool jpg_first = res::env_int_default("JPG_PRIORITY", 0) != 0;
  int i = 0;
  if (jpg_first) out[i++] = with_extension(name, "JPG");
  out[i++] = with_extension(name, "EDT");
  out[i++] = with_extension(name, "ED8");
  if (!jpg_first) out[i++] = with_extension(name, "JPG");
}

// The file for a script's picture name: the name itself when it has an
// extension and exists, else the candidates in order. A name with no file
// asks the retry prompt. The last answer is kept.
const PictureFile& resolve_picture(const char* name) {
  if (S.resolve_name == name && !S.resolved.file.empty()) return S.resolved;
  for (;;) {
    PictureFile found;
    if (std::strchr(name, '.')) found = picture_file(name);
    if (!found.ref.found()) {
      std::string c[3];
      candidates(name, c);
      for (auto& s : c) {
        found = picture_file(s);
        if (found.ref.found()) break;
      }
    }
    if (found.ref.found()) {
      S.resolve_name = name;
      S.resolved = found;
      return S.resolved;
    }
    missing_picture_prompt(name);
  }
}

// The companion multiply file of a name: "_" for its first character, or
// "_" appended, with the extension ED8 (file "" when there is none).
const PictureFile& companion_of(const char* name) {
  if (S.companion_valid && S.companion_for == name) return S.companion;
  std::string n = name;
  size_t colon = n.find(':');
  if (colon != std::string::npos) n.erase(0, colon + 1);
  size_t d = ext_dot(n);
  if (d != std::string::npos) n.erase(d);
  PictureFile result;
  if (!n.empty()) {
    std::string a = n;
    a[0] = '_';
    a += ".ED8";
    result = picture_file(a);
    if (!result.ref.found()) result = picture_file(n + "_.ED8");
    if (!result.ref.found()) result = PictureFile{};
  }
  S.companion_for = name;
  S.companion = result;
  S.companion_valid = true;
  return S.companion;
}

// ---- Files and headers ----

bool read_file_bytes(const PictureFile& pf, std::vector<uint8_t>* out, size_t limit = size_t(-1)) {
  out->clear();
  const std::string& file = pf.file;
  int32_t size = 0;
  std::FILE* f = res::data_open(pf.ref, &size);
  // Gone since it was found: the prompting open asks for it again.
  if (!f) f = res::open_data_file(file.c_str(), &size);
  if (!f) return false;
  if (size < 0 || size > MAX_PICTURE_FILE) {
    res::close_data_file(f);
    MORLIN_LOG(plat::LOG_GFX, "picture %s: size %d refused", file.c_str(), int(size));
    return false;
  }
  size_t want = size_t(size) < limit ? size_t(size) : limit;
  out->resize(want);
  size_t got = want ? res::read_data(out->data(), 1, want, f) : 0;
  out->resize(got);
  res::close_data_file(f);
  return true;
}

// Header of a resolved file, through the per-kind cache.
const HeaderCache* header_of(const PictureFile& pf) {
  const std::string& file = pf.file;
  PicType kind = kind_by_name(file);
  HeaderCache* c = kind == PicType::Ed8 ? &S.ed8 : kind == PicType::Edt ? &S.edt
                 : kind == PicType::Jpeg ? &S.jpeg : nullptr;
  if (!c) return nullptr;
  if (c->file == file) return c->ok ? c : nullptr;
  std::vector<uint8_t> bytes;
  // ED8/EDT headers sit in the first bytes (the ED8 transparent index after a palette of up to 768).
  size_t limit = kind == PicType::Jpeg ? size_t(-1) : 1024;
  std::string why;
  c->ok = read_file_bytes(pf, &bytes, limit);
  if (c->ok) {
    c->ok = kind == PicType::Ed8 ? ed8_probe(bytes.data(), bytes.size(), &c->info, &why)
          : kind == PicType::Edt ? edt_probe(bytes.data(), bytes.size(), &c->info, &why)
                                 : jpeg_probe(bytes.data(), bytes.size(), &c->info, &why);
    if (!c->ok) MORLIN_LOG(plat::LOG_GFX, "picture %s: %s", file.c_str(), why.c_str());
  }
  // A failed JPEG header read is forgotten so the next query reads again.
  c->file = (kind == PicType::Jpeg && !c->ok) ? std::string() : file;
  return c->ok ? c : nullptr;
}

// ---- Drawing ----

int target_page_number() {
  int32_t id = target_id();
  return find_page(id) ? id : -1;
}

VideoBuffer* multiply_buffer_of(int page) {
  Page* p = find_page(page);
  if (!p || p->multiply_page < 0) return nullptr;
  return page_buffer(p->multiply_page);
}

// Clipped placement of an image of w x h at (x, y) on vb: image origin (sx, sy), size (cw, ch).
bool clip_image(const VideoBuffer* vb, int x, int y, int w, int h, int* sx, int* sy, int* cw, int* ch) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  if (x1 > vb->width) x1 = vb->width;
  if (y1 > vb->height) y1 = vb->height;
  if (x1 <= x0 || y1 <= y0) return false;
  *sx = x0 - x;
  *sy = y0 - y;
  *cw = int(x1 - x0);
  *ch = int(y1 - y0);
  return true;
}

// Pixels of image row iy that are decoded (0..width).
int row_valid(const DecodedImage& img, int iy) {
  int64_t v = img.valid - int64_t(iy) * img.width;
  return v <= 0 ? 0 : (v >= img.width ? img.width : int(v));
}

// Sets multiply-page bytes under the drawn (non-transparent) pixels of an ED8 to 0.
void clear_multiply_under(const DecodedImage& img, int x, int y, VideoBuffer* mul) {
  int sx, sy, cw, ch;
  if (!mul || !clip_image(mul, x, y, img.width, img.height, &sx, &sy, &cw, &ch)) return;
  for (int r = 0; r < ch; r++) {
    int iy = sy + r;
    int n = row_valid(img, iy) - sx;
    if (n > cw) n = cw;
    const uint8_t* s = img.pixels.data() + size_t(iy) * img.stride + sx;
    uint8_t* d = vb_row(mul, y + iy) + (x + sx);
    for (int i = 0; i < n; i++) if (s[i] != img.transparent) d[i] = 0;
  }
}

void draw_into(VideoBuffer* vb, const DecodedImage& img, int x, int y, uint32_t skip_key) {
  int sx, sy, cw, ch;
  if (!vb || !clip_image(vb, x, y, img.width, img.height, &sx, &sy, &cw, &ch)) return;
  if (img.is_8bit) {
    int t = img.transparent;
    if (img.drawable) {
      for (int r = 0; r < ch; r++) {
        int iy = sy + r;
        int n = row_valid(img, iy) - sx;
        if (n > cw) n = cw;
        if (n <= 0) break;
        const uint8_t* s = img.pixels.data() + size_t(iy) * img.stride + sx;
        uint8_t* d = vb_row(vb, y + iy) + (vb->is_8bit ? (x + sx) : 3 * (x + sx));
        if (vb->is_8bit) {
          if (t < 0) {
            std::memcpy(d, s, size_t(n));
          } else {
            for (int i = 0; i < n; i++) if (s[i] != t) d[i] = s[i];
          }
        } else {
          ed8_expand_bgr(s, n, img.palette, t, d);
        }
      }
    }
    if (vb->is_8bit && vb->palette) {
      std::memcpy(vb->palette, img.palette, 1024);
      mark_palette_changed(vb, false);
    }
    return;
  }
  if (vb->is_8bit) {
    MORLIN_LOG(plat::LOG_GFX, "picture: a 24-bit picture is not drawn into an 8-bit page");
    return;
  }
  uint8_t k0 = uint8_t(skip_key), k1 = uint8_t(skip_key >> 8), k2 = uint8_t(skip_key >> 16);
  bool keyed = skip_key <= 0xFFFFFF;
  for (int r = 0; r < ch; r++) {
    int iy = sy + r;
    int n = row_valid(img, iy) - sx;
    if (n > cw) n = cw;
    if (n <= 0) break;
    const uint8_t* s = img.pixels.data() + size_t(iy) * img.stride + 3 * sx;
    uint8_t* d = vb_row(vb, y + iy) + 3 * (x + sx);
    if (!keyed) {
      std::memcpy(d, s, size_t(n) * 3);
    } else {
      for (int i = 0; i < n; i++, s += 3, d += 3) {
        if (s[0] == k0 && s[1] == k1 && s[2] == k2) continue;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  }
}

void log_decode(const std::string& file, const DecodedImage& img) {
  if (!img.error.empty()) MORLIN_LOG(plat::LOG_GFX, "picture %s: %s", file.c_str(), img.error.c_str());
}

// The base of an EDT_DIFF: same folder and extension as the diff, name from the record.
std::string diff_base_file(const std::string& diff_file, const std::string& base) {
  std::string ext = extension_of(diff_file);
  std::string dir = diff_file.substr(0, name_start(diff_file));
  return dir + base + (ext.empty() ? "" : "." + ext);
}

// Decodes a resolved file by its name's kind and draws it into the target.
// mul: when given (ED8 with a transparent index), its bytes under drawn pixels become 0.
void draw_file(const PictureFile& pf, int x, int y, int depth, VideoBuffer* mul) {
  const std::string& file = pf.file;
  VideoBuffer* vb = target_buffer();
  if (!vb) return;
  PicType kind = kind_by_name(file);
  if (kind == PicType::None) {
    MORLIN_LOG(plat::LOG_GFX, "picture %s: not a picture file name", file.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  if (!read_file_bytes(pf, &bytes)) return;
  DecodedImage img;
  if (kind == PicType::Jpeg) {
    // Rows below the target are never decoded.
    int64_t rows = int64_t(vb->height) - y;
    if (rows <= 0) return;
    bool ok = jpeg_decode(bytes.data(), bytes.size(), &img, rows > (1 << 30) ? (1 << 30) : int(rows));
    log_decode(file, img);
    if (ok) draw_into(vb, img, x, y, 0xFFFFFFFFu);
    return;
  }
  if (kind == PicType::Ed8) {
    bool ok = ed8_decode(bytes.data(), bytes.size(), &img);
    log_decode(file, img);
    if (!ok) return;
    if (!img.drawable) MORLIN_LOG(plat::LOG_GFX, "picture %s: transparency mode not drawn", file.c_str());
    draw_into(vb, img, x, y, 0xFFFFFFFFu);
    if (mul && img.drawable && img.transparent >= 0) clear_multiply_under(img, x, y, mul);
    return;
  }
  PictureInfo info;
  if (!edt_probe(bytes.data(), bytes.size(), &info, &img.error)) {
    log_decode(file, img);
    return;
  }
  if (info.is_diff) {
    if (depth >= MAX_DIFF_DEPTH) {
      MORLIN_LOG(plat::LOG_GFX, "picture %s: EDT_DIFF bases nested too deep", file.c_str());
      return;
    }
    const PictureFile base = picture_file(diff_base_file(file, info.diff_base));
    if (!base.ref.found()) {
      MORLIN_LOG(plat::LOG_GFX, "picture %s: base %s missing", file.c_str(), base.file.c_str());
    } else {
      draw_file(base, x, y, depth + 1, nullptr);
    }
  }
  bool ok = edt_decode(bytes.data(), bytes.size(), &img);
  log_decode(file, img);
  if (ok) draw_into(vb, img, x, y, info.is_diff ? info.diff_key : 0xFFFFFFFFu);
}

// The type query without the retry prompt: a name found only through its
// explicit extension (a SAL file, say) has no candidate and counts as 8-bit
// here rather than ending the program.
bool truecolour_quiet(const char* name) {
  std::string c[3];
  candidates(name, c);
  for (auto& s : c)
    if (res::data_file_exists(s.c_str())) return !ieq(extension_of(s), "ed8");
  return false;
}

// draw_image without taking the lock or notifying.
void draw_image_unlocked(const char* name, const PictureFile& pf, int x, int y) {
  int page = target_page_number();
  VideoBuffer* mul = page >= 0 ? multiply_buffer_of(page) : nullptr;
  if (mul && mul->is_8bit && kind_by_name(pf.file) == PicType::Ed8 && !truecolour_quiet(name)) {
    const HeaderCache* h = header_of(pf);
    if (h && h->info.transparent >= 0) {
      draw_file(pf, x, y, 0, mul);
      return;
    }
  }
  draw_file(pf, x, y, 0, nullptr);
}

// false when the companion cannot be used here (the caller draws the picture plainly).
bool draw_with_companion(const PictureFile& picture, const PictureFile& comp, int x, int y) {
  const std::string& file = picture.file;
  VideoBuffer* vb = target_buffer();
  if (!vb) return true;
  const HeaderCache* hp = header_of(picture);
  if (!hp) return true;
  int w = hp->info.width, h = hp->info.height;
  const HeaderCache* hc = header_of(comp);
  if (vb->is_8bit || !hc || hc->info.width != w || hc->info.height != h) {
    // Only a 24-bit page takes a companion of the picture's own size.
    MORLIN_LOG(plat::LOG_GFX, "picture %s: companion %s not usable here, drawn without it", file.c_str(),
               comp.file.c_str());
    return false;
  }
  int sx, sy, cw, ch;
  if (!clip_image(vb, x, y, w, h, &sx, &sy, &cw, &ch)) return true;
  int32_t prev = target_id();
  int page = target_page_number();
  lock_updates();
  create_video_buffer(w, h, VB_TEMP_PICTURE, 0);
  select_target(VB_TEMP_PICTURE);
  draw_file(picture, 0, 0, 0, nullptr);
  create_video_buffer(w, h, VB_TEMP_MULTIPLY, 1);
  select_target(VB_TEMP_MULTIPLY);
  draw_file(comp, 0, 0, 0, nullptr);
  select_target(prev);
  VideoBuffer* pic = find_video_buffer(VB_TEMP_PICTURE);
  VideoBuffer* mul = find_video_buffer(VB_TEMP_MULTIPLY);
  vb = find_video_buffer(prev);
  if (pic && mul && vb) {
    VideoBuffer* dst_mul = page >= 0 ? multiply_buffer_of(page) : nullptr;
    if (dst_mul && !dst_mul->is_8bit) dst_mul = nullptr;
    for (int r = 0; r < ch; r++) {
      const uint8_t* s = vb_row(pic, sy + r) + 3 * sx;
      const uint8_t* m = vb_row(mul, sy + r) + sx;
      uint8_t* d = vb_row(vb, sy + y + r) + 3 * (sx + x);
      for (int i = 0; i < cw; i++, s += 3, d += 3) {
        unsigned a = m[i];
        if (a == 0) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        } else if (a != 255) {
          d[0] = uint8_t((a * d[0] + (256 - a) * s[0]) >> 8);
          d[1] = uint8_t((a * d[1] + (256 - a) * s[1]) >> 8);
          d[2] = uint8_t((a * d[2] + (256 - a) * s[2]) >> 8);
        }
      }
      if (dst_mul) {
        int py = sy + y + r;
        if (py < 0 || py >= dst_mul->height) continue;
        uint8_t* o = vb_row(dst_mul, py);
        for (int i = 0; i < cw; i++) {
          int px = sx + x + i;
          if (px < 0 || px >= dst_mul->width) continue;
          o[px] = uint8_t(o[px] * m[i] / 255);
        }
      }
    }
  }
  release_video_buffer(VB_TEMP_PICTURE);
  release_video_buffer(VB_TEMP_MULTIPLY);
  unlock_updates();
  if (page >= 0) notify_page_change(page, x, y, w, h);
  return true;
}

// ---- Opcodes and built-ins ----

int32_t image_has_antidata(const char* name) {
  std::string ext = extension_of(name);
  if (ieq(ext, "ed8") || ieq(ext, "sal")) {
    const HeaderCache* h = header_of(resolve_picture(name));
    if (h && h->info.type == PicType::Ed8 && h->info.extra_length == 4) return 1;
  }
  return companion_name(name).empty() ? 0 : 1;
}


bool report_missing_page(int page) {
  if (find_page(page)) return false;
  gfx_error(svc::Msg::picture_no_page, page);
  return true;
}

}  // namespace

// ---- Detection ----

void picture_reset_image(DecodedImage* img) {
  // The old bytes stay until the decoder sizes and overwrites them (no zero fill of a fresh buffer).
  std::vector<uint8_t> keep = std::move(img->pixels);
  *img = DecodedImage{};
  img->pixels = std::move(keep);
}

PicType picture_detect(const uint8_t* data, size_t size) {
  if (size >= 10 && std::memcmp(data, ED8_MAGIC, 10) == 0) return PicType::Ed8;
  if (size >= 10 && std::memcmp(data, EDT_MAGIC, 10) == 0) return PicType::Edt;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return PicType::Jpeg;
  return PicType::None;
}

bool picture_decode(const uint8_t* data, size_t size, DecodedImage* out) {
  switch (picture_detect(data, size)) {
    case PicType::Ed8: return ed8_decode(data, size, out);
    case PicType::Edt: return edt_decode(data, size, out);
    case PicType::Jpeg: return jpeg_decode(data, size, out);
    default:
      *out = DecodedImage{};
      out->error = "unknown picture format";
      return false;
  }
}

// ---- Resolution and queries ----

std::string resolve_image_name(const char* name) { return resolve_picture(name).file; }

bool image_is_truecolour(const char* name) {
  if (!S.type_name.empty() && S.type_name == name) return S.type_truecolour;
  for (;;) {
    std::string c[3];
    candidates(name, c);
    for (auto& s : c) {
      if (res::data_file_exists(s.c_str())) {
        S.type_name = name;
        S.type_truecolour = !ieq(extension_of(s), "ed8");
        return S.type_truecolour;
      }
    }
    missing_picture_prompt(name);
  }
}

int image_width(const char* name) {
  const HeaderCache* h = header_of(resolve_picture(name));
  return h ? h->info.width : 0;
}

int image_height(const char* name) {
  const HeaderCache* h = header_of(resolve_picture(name));
  return h ? h->info.height : 0;
}

bool picture_size(const char* name, int* width, int* height, bool* truecolour) {
  const HeaderCache* h = header_of(resolve_picture(name));
  if (!h) return false;
  *width = h->info.width;
  *height = h->info.height;
  *truecolour = h->info.type != PicType::Ed8;
  return true;
}

std::string companion_name(const char* name) { return companion_of(name).file; }

void draw_decoded(const DecodedImage& img, int x, int y, uint32_t skip_key) {
  draw_into(target_buffer(), img, x, y, skip_key);
}

void draw_image(const char* name, int x, int y) {
  // Resolved once: the header and the pixels are read from the same place.
  const PictureFile pf = resolve_picture(name);
  if (!target_buffer()) return;
  int page = target_page_number();
  lock_updates();
  draw_image_unlocked(name, pf, x, y);
  unlock_updates();
  const HeaderCache* h = header_of(pf);
  if (page >= 0 && h) notify_page_change(page, x, y, h->info.width, h->info.height);
}

bool pic_load(int page, const char* name, int x, int y) {
  if (x == -1) x = 0;
  if (y == -1) y = 0;
  if (report_missing_page(page)) return false;
  select_target(page);
  const PictureFile comp = companion_of(name);
  if (comp.file.empty()) {
    draw_image(name, x, y);
    return true;
  }
  if (!draw_with_companion(resolve_picture(name), comp, x, y)) draw_image(name, x, y);
  return true;
}

bool sal_load(int page, const char* name, int x, int y) {
  if (x == -1) x = 0;
  if (y == -1) y = 0;
  if (report_missing_page(page)) return false;
  select_target(page);
  std::string file = with_extension(name, "sal");
  draw_image(file.c_str(), x, y);
  return true;
}

void picture_reset() {
  S = State{};
}

int32_t image_exists(const char* name) {
  for (const char* ext : {"EDT", "ED8", "JPG"})
    if (res::data_file_exists(with_extension(name, ext).c_str())) return 1;
  return 0;
}

void picture_register_opcodes() {
  core::bind<&pic_load>(core::Op::pic_load);
  core::bind<&sal_load>(core::Op::sal_load);
  core::bind_builtin<&image_width>(core::Bi::image_len_x);
  core::bind_builtin<&image_height>(core::Bi::image_len_y);
  core::bind_builtin<&image_has_antidata>(core::Bi::image_has_antidata);
  core::bind_builtin<&image_is_truecolour>(core::Bi::image_is_truecolor);
  core::bind_builtin<&image_exists>(core::Bi::image_exists);
}

}  // namespace gfx
