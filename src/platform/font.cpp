// The font service on FreeType and fontconfig.
//
// A created font is one FT_Size on a face that is opened once per file, so
// the many sizes the message window asks for share the loaded outlines.
// Sizes follow the logical-font rules the engine was written against: a
// positive height is the cell height (ascent + descent of the face's
// horizontal header), the em is derived from it; a width scales the em
// horizontally so that a half-width character is that wide.
#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

struct FaceFile {
  std::string path;
  FT_Face face = nullptr;
  int users = 0;
};

struct Font {
  bool used = false;
  int file = -1;            // index into State::files
  FT_Size size = nullptr;
  FontMetrics metrics;
  bool bold = false;
  FT_Pos embolden = 0;      // outline strength in 26.6 pixels
};

struct State {
  FT_Library library = nullptr;
  bool fc_ready = false;
  FaceFile files[MAX_FONTS];
  Font fonts[MAX_FONTS + 1];   // index 0 stays unused: FontId 0 is "none"
  uint64_t rasterised = 0;
};

State S;

bool library_ready(std::string* error) {
  if (S.library) return true;
  if (FT_Init_FreeType(&S.library) != 0) {
    S.library = nullptr;
    if (error) *error = "the FreeType library could not be initialised";
    return false;
  }
  return true;
}

const char* family_name(FontFamily f) { return f == FontFamily::Mincho ? "IPAMincho" : "IPAGothic"; }

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file fontconfig holds for exactly this family (its best match for any
// other name would be some unrelated font, which must not stand in silently).
bool fontconfig_lookup(FontFamily family, std::string* path) {
  if (!S.fc_ready) {
    if (!FcInit()) return false;
    S.fc_ready = true;
    // fontconfig frees its configuration only in FcFini.
    static const bool at_exit = std::atexit(font_shutdown) == 0;
    (void)at_exit;
  }
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_name(family)));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  bool found = false;
  if (set) {
    // Prefer the regular style; any file of the family does otherwise.
    for (int pass = 0; pass < 2 && !found; pass++)
      for (int i = 0; i < set->nfont && !found; i++) {
        FcChar8* file = nullptr;
        FcChar8* style = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        bool regular = FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
                       std::strcmp(reinterpret_cast<const char*>(style), "Regular") == 0;
        if (pass == 0 && !regular) continue;
        std::string p = reinterpret_cast<const char*>(file);
        if (!is_regular_file(p)) continue;
        *path = p;
        found = true;
      }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return found;
}

int open_file(const std::string& path, std::string* error) {
  for (int i = 0; i < MAX_FONTS; i++)
    if (S.files[i].face && S.files[i].path == path) return i;
  int slot = -1;
  for (int i = 0; i < MAX_FONTS && slot < 0; i++)
    if (!S.files[i].face) slot = i;
  if (slot < 0) {
    if (error) *error = "too many font files open";
    return -1;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(S.library, path.c_str(), 0, &face) != 0) {
    if (error) *error = "the font file " + path + " cannot be read as a font";
    return -1;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    if (error) *error = "the font file " + path + " has no scalable Unicode glyphs";
    return -1;
  }
  S.files[slot].path = path;
  S.files[slot].face = face;
  S.files[slot].users = 0;
  return slot;
}

void close_file_if_unused(int index) {
  FaceFile& f = S.files[index];
  if (f.face && f.users == 0) {
    FT_Done_Face(f.face);
    f = FaceFile{};
  }
}

Font* font_of(FontId id) {
  if (id <= 0 || id > MAX_FONTS || !S.fonts[id].used) return nullptr;
  return &S.fonts[id];
}

int round26(FT_Pos v) { return int((v + 32) >> 6); }

}  // namespace

FontFamily font_family_of(std::string_view face_sjis) {
  static const char mincho_sjis[] = "\x96\xbe\x92\xa9";   // 明朝
  if (face_sjis.find(mincho_sjis) != std::string_view::npos) return FontFamily::Mincho;
  std::string lower(face_sjis);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("mincho") != std::string::npos ? FontFamily::Mincho : FontFamily::Gothic;
}

const char* font_package(FontFamily family) {
  return family == FontFamily::Mincho ? "fonts-ipafont-mincho" : "fonts-ipafont-gothic";
}

bool font_find(FontFamily family, const std::string& file, std::string* path, std::string* error) {
  if (!library_ready(error)) return false;
  if (!file.empty()) {
    if (!is_regular_file(file)) {
      if (error) *error = "the font file " + file + " named in the settings does not exist";
      return false;
    }
    int slot = open_file(file, error);
    if (slot < 0) return false;
    close_file_if_unused(slot);
    *path = file;
    return true;
  }
  if (!fontconfig_lookup(family, path)) {
    if (error)
      *error = std::string("the font ") + family_name(family) + " is not installed: install the Debian package " +
               font_package(family) + " (or name a font file in the settings)";
    return false;
  }
  return true;
}

FontId font_create(const FontSpec& spec, std::string* error) {
  if (!library_ready(error)) return 0;
  if (spec.height == 0 || std::abs(spec.height) > MAX_FONT_PIXELS || spec.width < 0 || spec.width > MAX_FONT_PIXELS) {
    if (error) *error = "font size out of range";
    return 0;
  }
  int id = 0;
  for (int i = 1; i <= MAX_FONTS && !id; i++)
    if (!S.fonts[i].used) id = i;
  if (!id) {
    if (error) *error = "too many fonts";
    return 0;
  }
  int file = open_file(spec.path, error);
  if (file < 0) return 0;
  FT_Face face = S.files[file].face;
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) {
    close_file_if_unused(file);
    if (error) *error = "FreeType could not make a size";
    return 0;
  }
  FT_Activate_Size(size);
  // The cell spans the horizontal header's ascender and descender; a
  // positive height gives the cell, the em follows from it.
  const double upem = face->units_per_EM;
  double cell_units = double(face->ascender) - double(face->descender);
  if (cell_units <= 0) cell_units = upem;
  double em_y = spec.height > 0 ? spec.height * upem / cell_units : -spec.height;
  // A half-width character is half an em in a Japanese fixed-pitch face;
  // the OS/2 average width says so when the face has one.
  double half = upem / 2;
  if (TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
    half = os2->xAvgCharWidth;
  double em_x = spec.width > 0 ? spec.width * upem / half : em_y;
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  req.width = FT_Long(std::lround(em_x * 64));
  req.height = FT_Long(std::lround(em_y * 64));
  if (req.width < 64) req.width = 64;
  if (req.height < 64) req.height = 64;
  if (FT_Request_Size(face, &req) != 0) {
    FT_Done_Size(size);
    close_file_if_unused(file);
    if (error) *error = "FreeType refused the font size";
    return 0;
  }
  Font& f = S.fonts[id];
  f = Font{};
  f.used = true;
  f.file = file;
  f.size = size;
  f.bold = spec.weight >= 700;
  // The same strength FreeType's own emboldening uses: 1/24 of the em.
  f.embolden = f.bold ? FT_Pos(std::lround(em_y * 64 / 24)) : 0;
  const double scale = em_y / upem;
  f.metrics.ascent = int(std::lround(face->ascender * scale));
  f.metrics.height = spec.height > 0 ? spec.height : int(std::lround(cell_units * scale));
  f.metrics.descent = f.metrics.height - f.metrics.ascent;
  f.metrics.ave_width = int(std::lround(half * em_x / upem));
  S.files[file].users++;
  return id;
}

void font_release(FontId id) {
  Font* f = font_of(id);
  if (!f) return;
  FT_Done_Size(f->size);
  FaceFile& file = S.files[f->file];
  file.users--;
  close_file_if_unused(f->file);
  *f = Font{};
}

FontMetrics font_metrics(FontId id) {
  Font* f = font_of(id);
  return f ? f->metrics : FontMetrics{};
}

bool font_glyph(FontId id, char32_t code, GlyphMode mode, Glyph* out) {
  Font* f = font_of(id);
  if (!f) return false;
  *out = Glyph{};
  FT_Face face = S.files[f->file].face;
  FT_Activate_Size(f->size);
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return true;   // no glyph: a blank cell rather than the missing-glyph box
  const bool mono = mode == GlyphMode::Mono;
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, index, flags) != 0) return true;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  if (f->bold) FT_Outline_EmboldenXY(&slot->outline, f->embolden, f->embolden);
  if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return true;
  S.rasterised++;
  const FT_Bitmap& bm = slot->bitmap;
  out->present = true;
  out->advance = round26(slot->advance.x);
  out->left = slot->bitmap_left;
  out->top = f->metrics.ascent - slot->bitmap_top;
  out->width = int(bm.width);
  out->rows = int(bm.rows);
  out->coverage.assign(size_t(out->width) * out->rows, 0);
  for (int y = 0; y < out->rows; y++) {
    const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
    uint8_t* dst = out->coverage.data() + size_t(y) * out->width;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int x = 0; x < out->width; x++) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
      std::memcpy(dst, src, size_t(out->width));
    }
  }
  return true;
}

uint64_t font_rasterised_count() { return S.rasterised; }

void font_shutdown() {
  for (int i = 1; i <= MAX_FONTS; i++) font_release(i);
  for (int i = 0; i < MAX_FONTS; i++) {
    if (S.files[i].face) FT_Done_Face(S.files[i].face);
    S.files[i] = FaceFile{};
  }
  if (S.library) FT_Done_FreeType(S.library);
  S.library = nullptr;
  if (S.fc_ready) FcFini();   // nothing else in the process uses fontconfig
  S.fc_ready = false;
}

}  // namespace plat
