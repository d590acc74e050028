// morlin-disasm: prints a script image (loose or inside a compressed
// container) as a listing, or with --asm in the form morlinc --asm reads.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "morlin-disasm/disasm.h"

int main(int argc, char** argv) {
  bool assembly = false;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--asm") {
      assembly = true;
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: morlin-disasm [--asm] [-o OUT] IMAGE.hgo\n");
      return 0;
    } else if (input.empty() && (a.empty() || a[0] != '-')) {
      input = a;
    } else {
      std::fprintf(stderr, "morlin-disasm: unexpected argument %s\n", a.c_str());
      return 1;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr, "usage: morlin-disasm [--asm] [-o OUT] IMAGE.hgo\n");
    return 1;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "morlin-disasm: cannot open %s\n", input.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A container is listed by its contents; its own header is not part of the assembly form.
  std::vector<uint8_t> expanded;
  bool container = false;
  if (pack::unpack_container(bytes.data(), bytes.size(), &expanded)) {
    bytes.swap(expanded);
    container = true;
  } else if (pack::container_magic(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "morlin-disasm: %s: damaged compressed container\n", input.c_str());
    return 1;
  }
  std::string text, error;
  bool ok = disasm::disassemble(bytes.data(), bytes.size(), assembly, &text, &error);
  if (container) text = "; expanded from a compressed container\n" + text;
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::FILE* f = std::fopen(output.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      std::fprintf(stderr, "morlin-disasm: cannot write %s\n", output.c_str());
      if (f) std::fclose(f);
      return 1;
    }
    std::fclose(f);
  }
  if (!ok) {
    std::fprintf(stderr, "morlin-disasm: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
