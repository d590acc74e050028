// The failure path of MORLIN_ASSERT (see check.h).
#include "services/check.h"

#include <cstdio>
#include <cstdlib>

namespace svc {

void assert_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "morlin: %s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace svc
