// The window and input layer's call-up table (see upcalls.h).
#include "ui/upcalls.h"

namespace ui {

namespace {
struct State {
  Upcalls table;
};
State S;
}  // namespace

void set_upcalls(const Upcalls& table) { S.table = table; }
const Upcalls& upcalls() { return S.table; }

}  // namespace ui
