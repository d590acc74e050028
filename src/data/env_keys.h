// Every key the engine reads from the environment file, with its type, its
// default and what it does: the one table the title authors' reference
// (docs/environment.md) is generated from, and that a test checks every
// env_int / env_string call of the engine against.
#pragma once

#include <cstddef>

namespace res {

struct EnvKey {
  const char* key;
  bool is_string;          // else an integer
  const char* default_text;   // UTF-8, as an author would write it; "" = none
  const char* meaning;        // one or two sentences for the reference
};

const EnvKey* env_keys(size_t* count);
// The entry of a key (exact spelling), or nullptr.
const EnvKey* env_key_find(const char* key);

}  // namespace res
