// The environment file (title settings, read-only): "DEDODI.ENV" over "MORLIN.ENV".
#pragma once

#include <cstddef>

// Reads the environment file (through the data-file layer). A missing file
// shows a box and ends the program with code 1.
void env_load();
// Integer value of a key; false when the key is missing.
bool env_int(const char* key, int* value);
int env_int_default(const char* key, int fallback);
// String value (Shift-JIS) copied into out (cap bytes with the NUL); false when missing.
bool env_string(const char* key, char* out, size_t cap);
void env_string_default(const char* key, char* out, size_t cap, const char* fallback);
