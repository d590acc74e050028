// The services layer's call-up table (see upcalls.h).
#include "services/upcalls.h"

namespace svc {

namespace {
struct State {
  Upcalls table;
};
State S;
}  // namespace

void set_upcalls(const Upcalls& table) { S.table = table; }
const Upcalls& upcalls() { return S.table; }

}  // namespace svc
