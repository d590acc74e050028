// The script image disassembler: a readable listing (offsets, opcodes by
// name, literals, strings as UTF-8, expressions in infix form) and the exact
// assembly form that morlinc --asm turns back into the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace disasm {

// Disassembles a script image (already expanded from any container).
// Never reads outside [data, data + size). Returns false with *error set
// when the function table is damaged; the text is still complete (the
// assembly form then holds the image as raw bytes).
bool disassemble(const uint8_t* data, size_t size, bool assembly, std::string* text, std::string* error);

}  // namespace disasm
