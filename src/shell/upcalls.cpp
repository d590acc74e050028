// The shell's call-up table (see upcalls.h).
#include "shell/upcalls.h"

namespace shell {

namespace {
struct State {
  Upcalls table;
};
State S;
}  // namespace

void set_upcalls(const Upcalls& table) { S.table = table; }
const Upcalls& upcalls() { return S.table; }

}  // namespace shell
