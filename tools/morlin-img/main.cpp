// morlin-img: converts PNG pictures to the engine's ED8, EDT and EDT_DIFF
// files (with a transparent index or a companion multiply file from an alpha
// channel), and any ED8/SAL/EDT/EDT_DIFF/JPEG file back to PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


#include "graphics/picture.h"
#include "common/tool_cli.h"
#include "img_encode.h"
#include "platform/fs.h"

namespace {

// Each run carries out one command. main parses the options for all commands in one loop, then the
// branch for the named command reads, converts, writes and reports. The commands that make engine
// files or JPEG start from png_read and hand the pixels to an imgenc encoder. to-diff and to-png
// read engine pictures through decode_file, which calls itself to lay a difference picture over
// its base. Failures travel up as a false result with the text in err and end in fail; a wrong
// command line ends in usage, which does not return.
const char kUsage[] =
    "usage: morlin-img COMMAND ARGS... (--help, --version)\n"
    "  morlin-img to-ed8 IN.png OUT.ED8 [--alpha index|multiply] [--containers] [--quantise flat|dither]\n"
    "      8-bit picture with the exact palette (at most 256 colours). --alpha index:\n"
    "      pixels with alpha below 128 use a transparent palette index; --alpha multiply:\n"
    "      the alpha channel goes to the companion multiply file OUT_.ED8. --quantise:\n"
    "      a picture of more colours gets a 256-colour palette, each pixel the nearest\n"
    "      colour (flat) or with Floyd-Steinberg dithering (dither).\n"
    "  morlin-img to-edt IN.png OUT.EDT [--alpha multiply]\n"
    "      24-bit picture; --alpha multiply writes the companion multiply file OUT_.ED8.\n"
    "  morlin-img to-diff IN.png BASE.EDT OUT.EDT\n"
    "      EDT_DIFF storing what differs from BASE (which must sit beside OUT with the\n"
    "      same extension when the title runs).\n"
    "  morlin-img to-jpg IN.png OUT.JPG [--quality N]\n"
    "      JPEG (baseline, quality 90 unless given; alpha is dropped).\n"
    "  morlin-img to-png IN.{ED8,SAL,EDT,JPG} OUT.png\n"
    "      any picture back to PNG (an EDT_DIFF is drawn over its base).\n";

// False only when the file cannot be opened. An empty file gives true and an empty vector:
// inserting no characters sets the failbit of s, not an error here.
bool read_bytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  std::string d = s.str();
  out->assign(d.begin(), d.end());
  return true;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

// The error_code overload keeps a missing file from throwing; -1 stands for an unknown size.
long file_size(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : long(n);
}

// Companion multiply file beside a picture: NAME_.ED8.
std::string companion_path(const std::string& out) {
  // stem() drops only the last extension, and the companion is an ED8 whatever the picture is:
  // art/EV01.EDT gives art/EV01_.ED8.
  std::filesystem::path p(out);
  return (p.parent_path() / (p.stem().string() + "_.ED8")).string();
}

// to-png passes its input as out and the PNG it wrote as png, so the line compares engine file and
// PNG in the same order for both directions.
void report(const std::string& out, size_t size, const std::string& png, long png_size) {
  std::printf("%s: %zu bytes (PNG %s: %ld bytes)\n", out.c_str(), size, png.c_str(), png_size);
}

// Decodes any picture file; an EDT_DIFF is composed over its base, found
// beside it (names matched without regard to case).
bool decode_file(const std::string& path, gfx::DecodedImage* img, int depth, std::string* err) {
  // Callers start with depth 0; each step down to a base adds one.
  std::vector<uint8_t> bytes;
  if (!read_bytes(path, &bytes)) {
    *err = "cannot read " + path;
    return false;
  }
  // picture_decode, edt_probe and edt_apply_diff need no gfx:: because their gfx arguments bring
  // them into lookup. picture_detect takes only bytes and a size, so it needs the prefix.
  if (!picture_decode(bytes.data(), bytes.size(), img)) {
    *err = path + ": " + (img->error.empty() ? "not a picture" : img->error);
    return false;
  }
  // Decoding can succeed and still leave a message; the picture is then used and the message
  // becomes a warning.
  if (!img->error.empty()) std::fprintf(stderr, "morlin-img: warning: %s: %s\n", path.c_str(), img->error.c_str());
  gfx::PictureInfo info;
  if (gfx::picture_detect(bytes.data(), bytes.size()) == gfx::PicType::Edt && edt_probe(bytes.data(), bytes.size(), &info) &&
      info.is_diff) {
    // Stops bases that refer back to each other. Depths 0 to 16 may each be a difference picture,
    // so a chain holds up to 17 of them above a plain base.
    if (depth > 16) {
      *err = path + ": EDT_DIFF bases nested too deep";
      return false;
    }
    std::filesystem::path p(path);
    // The stored base name has no extension, so the difference picture lends its own: EV01B.EDT
    // with the base EV01A looks for EV01A.EDT.
    std::string name = info.diff_base + p.extension().string();
    // A bare file name has an empty parent path, which has to become the current folder for the
    // search.
    std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
    std::string base_path = plat::resolve_path(dir, name);
    if (base_path.empty()) {
      *err = path + ": its base " + name + " is not beside it";
      return false;
    }
    gfx::DecodedImage base;
    // The base may be a difference picture too; it comes back already composed over its own base.
    if (!decode_file(base_path, &base, depth + 1, err)) return false;
    // The difference is applied pixel for pixel in 24-bit colour, so both pictures must match
    // before edt_apply_diff runs.
    if (base.width != img->width || base.height != img->height || base.is_8bit) {
      *err = path + ": its base " + name + " has another size or depth";
      return false;
    }
    // The difference is drawn into the base, and only then does the result replace *img, which is
    // still read as the source during the call.
    edt_apply_diff(&base, *img, info.diff_key);
    *img = std::move(base);
  }
  return true;
}

// Returns the exit status, so main can print and leave with one return statement.
int fail(const std::string& msg) {
  std::fprintf(stderr, "morlin-img: %s\n", msg.c_str());
  return 1;
}

}  // namespace

[[noreturn]] void usage(const std::string& what) { toolcli::usage_error("morlin-img", what, kUsage); }

int main(int argc, char** argv) {
  toolcli::standard_options(argc, argv, "morlin-img", kUsage);
  if (argc < 2) usage("no command");
  std::string cmd = argv[1];
  std::vector<std::string> pos;
  std::string alpha;
  bool containers = false;
  std::string quant;
  int quality = 90;
  // Options may stand anywhere after the command and are accepted for every command. One that
  // lacks its value at the end of the line falls through to the unknown-option branch; a lone "-"
  // counts as a file.
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--quality" && i + 1 < argc) quality = std::atoi(argv[++i]);
    else if (a == "--alpha" && i + 1 < argc) alpha = argv[++i];
    else if (a.rfind("--alpha=", 0) == 0) alpha = a.substr(8);
    else if (a == "--containers") containers = true;
    else if (a == "--quantise" && i + 1 < argc) quant = argv[++i];
    else if (a.size() > 1 && a[0] == '-') usage("unknown option " + a);
    else pos.push_back(a);
  }
  if (!alpha.empty() && alpha != "index" && alpha != "multiply") usage("--alpha takes index or multiply");
  if (!quant.empty() && quant != "flat" && quant != "dither") usage("--quantise takes flat or dither");
  // The quantise branch below never asks for a transparent index, so the two options together
  // would lose the transparency.
  if (!quant.empty() && alpha == "index") usage("--quantise does not combine with --alpha index");
  std::string err;

  if (cmd == "to-ed8" || cmd == "to-edt") {
    if (pos.size() != 2) usage(cmd + " takes two files");
    imgenc::Rgba in;
    if (!imgenc::png_read(pos[0], &in, &err)) return fail(err);
    std::vector<uint8_t> out;
    if (cmd == "to-ed8") {
      imgenc::Indexed ix;
      if (!quant.empty())
        imgenc::quantise(in, quant == "flat" ? imgenc::Quantise::Flat : imgenc::Quantise::Dithered, &ix);
      else if (!imgenc::to_indexed(in, alpha == "index", &ix, &err))
        return fail(pos[0] + ": " + err + " (or --quantise)");
      out = imgenc::ed8_encode(ix, containers ? imgenc::Ed8Coding::Containers : imgenc::Ed8Coding::BitStream);
    } else {
      if (alpha == "index") return fail("an EDT has no palette: use --alpha multiply");
      std::vector<uint8_t> bgr = imgenc::rgba_to_bgr(in);
      out = imgenc::edt_encode(bgr.data(), in.width, in.height);
    }
    if (!write_bytes(pos[1], out)) return fail("cannot write " + pos[1]);
    report(pos[1], out.size(), pos[0], file_size(pos[0]));
    // The levels come from the PNG's own alpha, untouched by quantising. The picture is already on
    // disk by now and stays there if this second file fails.
    if (alpha == "multiply") {
      std::vector<uint8_t> m = imgenc::multiply_encode(in);
      std::string mp = companion_path(pos[1]);
      if (!write_bytes(mp, m)) return fail("cannot write " + mp);
      std::printf("%s: %zu bytes (multiply file)\n", mp.c_str(), m.size());
    }
    return 0;
  }

  if (cmd == "to-diff") {
    if (pos.size() != 3) usage(cmd + " takes three files");
    imgenc::Rgba in;
    if (!imgenc::png_read(pos[0], &in, &err)) return fail(err);
    gfx::DecodedImage base;
    // A base that is itself an EDT_DIFF arrives composed, so the comparison is made against the
    // finished picture.
    if (!decode_file(pos[1], &base, 0, &err)) return fail(err);
    if (base.is_8bit || base.width != in.width || base.height != in.height)
      return fail(pos[1] + " must be a 24-bit picture of the same size as " + pos[0]);
    // The encoder wants rows without padding while decoded rows lie stride bytes apart, so each is
    // copied alone. With a width of 5, 15 bytes are taken from every row, whatever the stride.
    std::vector<uint8_t> base_bgr(size_t(base.width) * base.height * 3);
    for (int y = 0; y < base.height; y++)
      std::memcpy(&base_bgr[size_t(y) * base.width * 3], base.pixels.data() + size_t(y) * base.stride,
                  size_t(base.width) * 3);
    std::vector<uint8_t> bgr = imgenc::rgba_to_bgr(in);
    // Only the bare name is stored, without folder or extension; decode_file rebuilds the path
    // from the place and extension of the difference file.
    std::string base_name = std::filesystem::path(pos[1]).stem().string();
    std::vector<uint8_t> out = imgenc::edt_diff_encode(bgr.data(), base_bgr.data(), in.width, in.height, base_name, &err);
    // An empty result is the encoder's sign of failure, with the reason in err.
    if (out.empty()) return fail(err);
    if (!write_bytes(pos[2], out)) return fail("cannot write " + pos[2]);
    report(pos[2], out.size(), pos[0], file_size(pos[0]));
    return 0;
  }

  if (cmd == "to-jpg") {
    if (pos.size() != 2) usage(cmd + " takes two files");
    // atoi turns text that is no number into 0, which this range check rejects too.
    if (quality < 1 || quality > 100) usage("--quality takes 1 to 100");
    imgenc::Rgba in;
    if (!imgenc::png_read(pos[0], &in, &err)) return fail(err);
    // The quality is passed every time, so 90 applies here when none is given, not the 92 of
    // JpegOptions.
    std::vector<uint8_t> out = imgenc::jpeg_encode(in, {.quality = quality});
    if (!write_bytes(pos[1], out)) return fail("cannot write " + pos[1]);
    report(pos[1], out.size(), pos[0], file_size(pos[0]));
    return 0;
  }

  if (cmd == "to-png") {
    if (pos.size() != 2) usage(cmd + " takes two files");
    gfx::DecodedImage img;
    if (!decode_file(pos[0], &img, 0, &err)) return fail(err);
    imgenc::Rgba rgba = imgenc::decoded_to_rgba(img);
    if (!imgenc::png_write(pos[1], rgba, &err)) return fail(err);
    report(pos[0], size_t(file_size(pos[0])), pos[1], file_size(pos[1]));
    return 0;
  }
  usage("unknown command " + cmd);
}
