// morlinc: compiles a scenario source (or an assembly listing) into a
// script image, optionally inside a compressed container.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "morlinc/compiler.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: morlinc [--asm] [-o OUT] [--container cx|cpx|32bc] INPUT\n"
               "  INPUT       scenario source (.mrl), or assembly (.hgs, or any file with --asm)\n"
               "  -o OUT      output image (default: INPUT with the extension .hgo)\n"
               "  --asm       read INPUT as the assembly form of morlin-disasm --asm\n"
               "  --container write the image inside a compressed container of that kind\n"
               "  --catalogue list every opcode and built-in with its arguments\n");
}

bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, container;
  bool assembly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--container" && i + 1 < argc) {
      container = argv[++i];
    } else if (a == "--asm") {
      assembly = true;
    } else if (a == "--catalogue") {
      std::fputs(morlinc::catalogue_text().c_str(), stdout);
      return 0;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "morlinc: unknown option %s\n", a.c_str());
      usage();
      return 1;
    } else if (input.empty()) {
      input = a;
    } else {
      std::fprintf(stderr, "morlinc: only one input file\n");
      return 1;
    }
  }
  if (input.empty()) {
    usage();
    return 1;
  }
  int kind = 0;
  if (!container.empty() && (kind = pack::container_kind_from_name(container)) == 0) {
    std::fprintf(stderr, "morlinc: unknown container kind '%s' (cx, cpx or 32bc)\n", container.c_str());
    return 1;
  }
  if (ends_with(input, ".hgs")) assembly = true;
  if (output.empty()) {
    size_t slash = input.find_last_of('/');
    size_t dot = input.find_last_of('.');
    output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) + ".hgo";
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "morlinc: cannot open %s\n", input.c_str());
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> image;
  std::string error;
  bool ok = assembly ? morlinc::assemble_source(input, source, &image, &error)
                     : morlinc::compile_source(input, source, &image, &error);
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (kind) {
    std::vector<uint8_t> packed;
    if (!pack::pack_container(kind, image.data(), image.size(), &packed, &error)) {
      std::fprintf(stderr, "morlinc: %s\n", error.c_str());
      return 1;
    }
    image.swap(packed);
  }
  std::string temp = output + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "morlinc: cannot write %s\n", output.c_str());
    return 1;
  }
  bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  written = std::fclose(f) == 0 && written;
  if (!written || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "morlinc: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
