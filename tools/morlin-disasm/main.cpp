// morlin-disasm: prints a script image (loose or inside a compressed
// container) as a listing, or with --asm in the form morlinc --asm reads.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "common/tool_cli.h"
#include "morlin-disasm/disasm.h"

namespace {

// Turns one script image into text: arguments are parsed, the whole input is read into memory, a
// compressed container is expanded if there is one, and the bytes go to disasm::disassemble. The
// resulting text is written to standard output or to the -o file, while diagnostics go to stderr.
// The output file is opened only after disassembly has run, so an unreadable input or a damaged
// container leaves an existing OUT untouched. A damaged function table is reported last, after the
// text has been written.
const char kUsage[] =
    "usage: morlin-disasm [--asm] [-o OUT] IMAGE.hgo\n"
    "  IMAGE.hgo   a script image, loose or inside a compressed container\n"
    "  (no option) a listing: the function table, then each instruction with its\n"
    "              offset, opcode name and operands (literals, strings, expressions\n"
    "              in infix form, code offsets as labels); for reading\n"
    "  --asm       the assembly form instead: one instruction per line, which\n"
    "              morlinc --asm turns back into the identical bytes\n"
    "  -o OUT      write to OUT instead of standard output\n"
    "  --help, --version\n";

// Used only for the toolcli calls; the fprintf messages below spell the tool name out themselves,
// so a rename has to touch both.
const char* kName = "morlin-disasm";

}  // namespace

// Returns 0 when the image was disassembled without an error, and 1 for an unopenable input, a
// damaged container, a failed write or a damaged function table.
int main(int argc, char** argv) {
  // Runs before the loop because the loop has no case for --help or --version and would report
  // them as unexpected arguments.
  toolcli::standard_options(argc, argv, kName, kUsage);
  bool assembly = false;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    // Options and the image name may come in any order, and a repeated -o replaces the earlier
    // name.
    std::string a = argv[i];
    if (a == "--asm") {
      assembly = true;
    } else if (a == "-o") {
      // The check keeps argv[++i] inside the arguments: with "IMAGE.hgo -o", argc is 3 and i is 2,
      // so i + 1 reaches argc and the error is raised. The next line relies on usage_error not
      // coming back.
      if (i + 1 >= argc) toolcli::usage_error(kName, "-o needs a file name", kUsage);
      // The next argument is taken as it stands, even if it begins with a dash, and the increment
      // keeps the loop from reading it again as the image name.
      output = argv[++i];
    } else if (input.empty() && (a.empty() || a[0] != '-')) {
      input = a;
    } else {
      toolcli::usage_error(kName, "unexpected argument " + a, kUsage);
    }
  }
  if (input.empty()) toolcli::usage_error(kName, "no image file", kUsage);
  // Binary mode matters because the image is raw bytes; a text-mode read on Windows would alter
  // line-end pairs and so shift every later offset.
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "morlin-disasm: cannot open %s\n", input.c_str());
    return 1;
  }
  // The extra parentheses around the first iterator make this a variable definition; without them
  // it would parse as a function declaration. An empty file gives an empty vector, which is still
  // passed on with size 0.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A container is listed by its contents; its own header is not part of the assembly form.
  std::vector<uint8_t> expanded;
  // Remembered separately because after the swap below, bytes looks the same as an image that was
  // loose from the start.
  bool container = false;
  // Unpacking is tried first, and its failure alone does not decide anything: a loose image also
  // fails here and goes on unchanged. The swap puts the expanded image into bytes without copying,
  // so the code below handles both kinds alike.
  if (pack::unpack_container(bytes.data(), bytes.size(), &expanded)) {
    bytes.swap(expanded);
    // The magic check separates the two reasons for a failed unpack. Data that carries the
    // container magic but did not unpack stops here, as disassembling the packed bytes as if they
    // were a script would give a meaningless listing.
    container = true;
  } else if (pack::container_magic(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "morlin-disasm: %s: damaged compressed container\n", input.c_str());
    return 1;
  }
  std::string text, error;
  // The result is kept rather than acted on at once, so that the text produced for a damaged image
  // is still written before the error is reported.
  bool ok = disasm::disassemble(bytes.data(), bytes.size(), assembly, &text, &error);
  // Added in both the listing and the --asm form, ahead of the first line, so offsets in the text
  // count from the start of the expanded image and not from the container file.
  if (container) text = "; expanded from a compressed container\n" + text;
  if (output.empty()) {
    // Written by length and not as a C string, so a zero byte in the text would not cut it short.
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    // Binary mode keeps the line ends exactly as the disassembler produced them on every platform.
    std::FILE* f = std::fopen(output.c_str(), "wb");
    // The order of the two tests matters: fwrite is reached only when the file was opened. A short
    // count, such as on a full disk, is treated as a failure, and the file is then closed only if
    // the open had succeeded.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      std::fprintf(stderr, "morlin-disasm: cannot write %s\n", output.c_str());
      if (f) std::fclose(f);
      return 1;
    }
    std::fclose(f);
  }
  // Comes after the output on purpose: the exit status is 1 for a damaged function table, yet the
  // reader still gets the text. A caller must therefore not take the presence of output as a sign
  // of success.
  if (!ok) {
    std::fprintf(stderr, "morlin-disasm: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
