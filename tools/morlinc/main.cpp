// morlinc: compiles scenario sources (or assembly listings) into script
// images, optionally inside a compressed container. The files named together
// are checked together: a call to a function none of them defines is warned
// about (an error with -Werror).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "common/tool_cli.h"
#include "morlinc/compiler.h"

namespace {

const char kUsage[] =
    "usage: morlinc [options] INPUT...\n"
    "  INPUT        scenario source (.mrl), or assembly (.hgs, or any file with --asm); each\n"
    "               becomes INPUT with the extension .hgo\n"
    "  -o OUT       output image (one INPUT only)\n"
    "  --out-dir DIR\n"
    "               write the images into DIR (NAME.mrl becomes DIR/NAME.hgo)\n"
    "  --asm        read the inputs as the assembly form of morlin-disasm --asm\n"
    "  --container cx|cpx|32bc\n"
    "               write each image inside a compressed container of that kind\n"
    "  -Werror      make warnings errors (nothing is written then)\n"
    "  --catalogue  list every opcode and built-in with its arguments\n"
    "  --help, --version\n"
    "Warnings: a call to a function that none of the inputs defines and that the\n"
    "engine does not call itself (a misspelt opcode compiles as such a call).\n";

const char* kName = "morlinc";

// The size test comes first because s.size() - n is unsigned and would wrap round for a string
// shorter than the suffix.
bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A dot counts as the start of an extension only after the last slash, so "dir/x.mrl" gives
// "dir/x.hgo" while "a.b/scene" keeps its directory and gives "a.b/scene.hgo".
std::string default_output(const std::string& input) {
  size_t slash = input.find_last_of('/');
  size_t dot = input.find_last_of('.');
  return (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) +
         ".hgo";
}

// Written beside the target and renamed, so a reader never sees half an image.
bool write_image(const std::string& output, const std::vector<uint8_t>& image) {
  std::string temp = output + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose stands on the left so that the file is closed even after a short write. Its result
  // counts too, since buffered bytes may fail to reach the disk only at this point.
  written = std::fclose(f) == 0 && written;
  // The rename is tried only after a complete write. On either failure the temporary file is
  // removed and false is returned.
  if (!written || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before the loop below, which knows neither --help nor --version and would reject
  // them as unknown options.
  toolcli::standard_options(argc, argv, kName, kUsage);
  std::vector<std::string> inputs;
  std::string output, container, out_dir;
  bool assembly = false, werror = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" || a == "--container" || a == "--out-dir") {
      // Relies on usage_error not returning, as do the checks after the loop: otherwise argv[++i]
      // would reach the null pointer at argv[argc]. The value is taken as it stands, even with a
      // leading dash, and a repeated option keeps its last value.
      if (i + 1 >= argc) toolcli::usage_error(kName, a + " needs a value", kUsage);
      (a == "-o" ? output : a == "--out-dir" ? out_dir : container) = argv[++i];
    } else if (a == "--asm") {
      assembly = true;
    } else if (a == "-Werror") {
      werror = true;
    } else if (a == "--catalogue") {
      // Acts at once, so it needs no input file and ignores whatever follows it.
      std::fputs(morlinc::catalogue_text().c_str(), stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      toolcli::usage_error(kName, "unknown option " + a, kUsage);
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) toolcli::usage_error(kName, "no input file", kUsage);
  if (!output.empty() && inputs.size() > 1) toolcli::usage_error(kName, "-o takes one input file", kUsage);
  if (!output.empty() && !out_dir.empty()) toolcli::usage_error(kName, "-o and --out-dir do not go together", kUsage);
  // Zero stands both for "no container" and for a name the lookup does not know, so the error is
  // raised only when a name was given.
  int kind = 0;
  if (!container.empty() && (kind = pack::container_kind_from_name(container)) == 0)
    toolcli::usage_error(kName, "unknown container kind '" + container + "' (cx, cpx or 32bc)", kUsage);

  struct Unit {
    std::string output;
    std::vector<uint8_t> image;
  };
  // Finished images wait here until every input has compiled and the call check has passed;
  // nothing is written before that.
  std::vector<Unit> units;
  std::vector<morlinc::CompiledFile> compiled;
  bool failed = false;
  for (const std::string& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "morlinc: cannot open %s\n", input.c_str());
      failed = true;
      // Goes on to the next input so that one run reports the errors of all of them.
      continue;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Unit u;
    u.output = output.empty() ? default_output(input) : output;
    if (!out_dir.empty()) {
      const std::string& made = u.output;
      size_t slash = made.find_last_of('/');
      // Only the file name survives: "scenes/a.mrl" with --out-dir out goes from "scenes/a.hgo" to
      // "out/a.hgo".
      u.output = out_dir + "/" + (slash == std::string::npos ? made : made.substr(slash + 1));
    }
    std::string error;
    morlinc::CompiledFile file;
    file.file_name = input;
    const bool as_asm = assembly || ends_with(input, ".hgs");
    bool ok = as_asm ? morlinc::assemble_source(input, source, &u.image, &error)
                     : morlinc::compile_source(input, source, &u.image, &error, &file.info);
    if (!ok) {
      std::fprintf(stderr, "%s\n", error.c_str());
      failed = true;
      continue;
    }
    // Assembling fills no CompileInfo, so assembly inputs stay out of the call check.
    if (!as_asm) compiled.push_back(std::move(file));
    units.push_back(std::move(u));
  }
  // Stops before the call check, where functions of a failed input would be absent and calls to
  // them reported as undefined.
  if (failed) return 1;
  const std::vector<std::string> warnings = morlinc::undefined_call_warnings(compiled);
  for (const std::string& w : warnings) {
    std::string line = w;
    // 11 is the length of ": warning: ", so "a.mrl:3:5: warning: ..." becomes "a.mrl:3:5: error:
    // ...". This needs that text in every warning, as replace throws when find gives npos.
    if (werror) line.replace(line.find(": warning: "), 11, ": error: ");
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (werror && !warnings.empty()) return 1;
  // Packing and writing go one unit at a time, so a failure here ends the run with the earlier
  // outputs already in place.
  for (Unit& u : units) {
    if (kind) {
      std::vector<uint8_t> packed;
      std::string error;
      if (!pack::pack_container(kind, u.image.data(), u.image.size(), &packed, &error)) {
        std::fprintf(stderr, "morlinc: %s\n", error.c_str());
        return 1;
      }
      u.image.swap(packed);
    }
    if (!write_image(u.output, u.image)) {
      std::fprintf(stderr, "morlinc: cannot write %s\n", u.output.c_str());
      return 1;
    }
  }
  return 0;
}
