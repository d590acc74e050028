// What the data layer asks of the layers above it: the file-open retry
// prompt. The wiring (src/app/engine.cpp) fills the table once at start-up;
// until then the data layer's own prompt answers.
#pragma once

#include "services/upcalls.h"

namespace res {

// The data layer's own prompt: "ファイル[%s]が開けません\nリトライしますか？"
// (OK/Cancel); non-zero retries.
int default_retry_prompt(const char* path);

struct Upcalls {
  // app: the prompt shown when a data file cannot be opened (the start-up
  // installs the CD-ROM text and what Cancel must save); non-zero retries.
  int (*retry_prompt)(const char* path) = default_retry_prompt;
};

inline void set_upcalls(const Upcalls& table) { svc::UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return svc::UpcallTable<Upcalls>::table; }

}  // namespace res
