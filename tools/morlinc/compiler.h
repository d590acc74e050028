// The scenario compiler: the Morlin scenario language (UTF-8 source, see
// docs/language.md) and the assembly form printed by morlin-disasm --asm,
// both compiled to script images (function table + code block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morlinc {

// Compiles scenario source. On failure returns false and sets *error to
// "file:line:column: message".
bool compile_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* image,
                    std::string* error);

// Assembles the assembly form (one instruction per line) into the exact bytes it describes.
bool assemble_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* image,
                     std::string* error);

// Every opcode and built-in with the argument kinds the language expects.
std::string catalogue_text();

}  // namespace morlinc
