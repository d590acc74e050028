// The scenario compiler: the Morlin scenario language (UTF-8 source, see
// docs/language.md) and the assembly form printed by morlin-disasm --asm,
// both compiled to script images (function table + code block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morlinc {

// What a compiled source defines and which script functions it calls by
// name, for the checks across the files compiled together.
struct CompileInfo {
  struct Call {
    std::string name;   // Shift-JIS
    int line = 0, col = 0;
  };
  std::vector<std::string> functions;   // defined here (Shift-JIS)
  std::vector<Call> calls;
};

// Compiles scenario source. On failure returns false and sets *error to
// "file:line:column: message". info (when given) gets the functions it
// defines and calls.
bool compile_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* image,
                    std::string* error, CompileInfo* info = nullptr);

// A script function name the engine itself calls ($cb_init, $main, ...).
bool is_engine_callback(const std::string& name_sjis);

// One warning ("file:line:column: warning: ...") for every call to a function
// that none of the files defines and that is not an engine callback: most
// often a misspelt opcode, which would otherwise compile as a call that finds
// nothing at run time.
struct CompiledFile {
  std::string file_name;
  CompileInfo info;
};
std::vector<std::string> undefined_call_warnings(const std::vector<CompiledFile>& files);

// The operands of an opcode or built-in in the language's words, from its shape.
std::string describe_operands(const char* shape);

// Assembles the assembly form (one instruction per line) into the exact bytes it describes.
bool assemble_source(const std::string& file_name, const std::string& source, std::vector<uint8_t>* image,
                     std::string* error);

// Every opcode and built-in with the argument kinds the language expects.
std::string catalogue_text();

}  // namespace morlinc
