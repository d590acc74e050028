// The services layer's call-up table (see upcalls.h).
#include "services/upcalls.h"

namespace svc {

namespace {

void nothing() {}

struct State {
  Upcalls table{nothing, nothing, nothing};
};
State S;

}  // namespace

void set_upcalls(const Upcalls& t) {
  S.table.pump_messages = t.pump_messages ? t.pump_messages : nothing;
  S.table.before_box = t.before_box ? t.before_box : nothing;
  S.table.after_box = t.after_box ? t.after_box : nothing;
}

const Upcalls& upcalls() { return S.table; }

}  // namespace svc
