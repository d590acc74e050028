// What every tool does with its command line, the same way: --help (or -h)
// prints the usage on stdout and exits 0, --version prints "NAME VERSION"
// and exits 0, a usage error prints the problem and the usage on stderr and
// exits 2; other failures (a file that cannot be read, a script that does not
// compile) exit 1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef MORLIN_VERSION
#define MORLIN_VERSION "0"
#endif

namespace toolcli {

// Handles --help, -h and --version anywhere among the arguments (exits 0).
inline void standard_options(int argc, char** argv, const char* name, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("%s %s\n", name, MORLIN_VERSION);
      std::exit(0);
    }
  }
}

// A usage error: "NAME: what", the usage, exit 2. An empty what prints the usage alone.
[[noreturn]] inline void usage_error(const char* name, const std::string& what, const char* usage) {
  if (!what.empty()) std::fprintf(stderr, "%s: %s\n", name, what.c_str());
  std::fputs(usage, stderr);
  std::exit(2);
}

}  // namespace toolcli
