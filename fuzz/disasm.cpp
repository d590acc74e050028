// Fuzz target: the disassembler on arbitrary images. It must not crash or
// read outside the input, and its assembly form must assemble back into
// exactly the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morlin-disasm/disasm.h"
#include "morlinc/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string listing, assembly, error;
  disasm::disassemble(data, size, false, &listing, &error);
  disasm::disassemble(data, size, true, &assembly, &error);
  std::vector<uint8_t> back;
  if (!morlinc::assemble_source("fuzz.hgs", assembly, &back, &error)) __builtin_trap();
  if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) __builtin_trap();
  return 0;
}
