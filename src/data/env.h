// The environment file (title settings, read-only): "DEDODI.ENV" over "MORLIN.ENV".
#pragma once

#include <cstddef>

namespace res {

// Reads the environment file (through the data-file layer). A missing file
// shows a box and ends the program with code 1.
void env_load();
// Integer value of a key; false when the key is missing.
bool env_int(const char* key, int* value);
// The number a text reads as, as the environment file and the settings store
// read integers (atoi: leading white space, a sign, the digits up to the
// first other character; no digits: 0; out of range: the nearest int).
int decimal_value(const char* text);
int env_int_default(const char* key, int fallback);
// String value (Shift-JIS) copied into out (cap bytes with the NUL); false when missing.
bool env_string(const char* key, char* out, size_t cap);
void env_string_default(const char* key, char* out, size_t cap, const char* fallback);

// Reads environment-file text already in memory into the table (clear: empty
// the table first, as for "MORLIN.ENV"). env_load uses it; so do the tests.
void env_load_bytes(const char* text, size_t size, bool clear);
// Empties the table.
void env_reset();

}  // namespace res
