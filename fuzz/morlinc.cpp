// Fuzz target: the scenario compiler and the assembler on arbitrary text.
// Neither may crash; whatever compiles must survive a disassembly round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morlin-disasm/disasm.h"
#include "morlinc/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> image, back;
  std::string error, text;
  morlinc::assemble_source("fuzz.hgs", source, &image, &error);
  if (!morlinc::compile_source("fuzz.mrl", source, &image, &error)) return 0;
  disasm::disassemble(image.data(), image.size(), true, &text, &error);
  if (!morlinc::assemble_source("fuzz.hgs", text, &back, &error) || back != image) __builtin_trap();
  return 0;
}
