// The core's call-up table (see upcalls.h).
#include "core/upcalls.h"

namespace core {

namespace {
struct State {
  Upcalls table;
};
State S;
}  // namespace

void set_upcalls(const Upcalls& table) { S.table = table; }
const Upcalls& upcalls() { return S.table; }

}  // namespace core
