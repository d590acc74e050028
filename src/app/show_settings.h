// morlin --settings TITLE_DIR: the effective user settings of a title, each
// with where its value comes from, read the way start-up reads them (through
// the title's archives and environment file) without writing anything.
#pragma once

#include <cstdio>

#include "app/engine.h"

namespace app {

// Prints the table to out (the headless backend is started; the title folder
// is the current folder). Exits like start-up when the environment file is
// missing; returns the exit code otherwise.
int show_settings(const EngineOptions& options, std::FILE* out);

}  // namespace app
