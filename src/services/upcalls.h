// What the services layer asks of the layers above it. The table is filled
// once at start-up by the wiring (src/app/engine.cpp); until then, and for
// every entry left null, a do-nothing default runs, so callers never test
// for null.
#pragma once

namespace svc {

struct Upcalls {
  void (*pump_messages)();   // ui: one non-blocking message-pump step (between shutdown procedures)
  void (*before_box)();      // ui: before a message box is shown
  void (*after_box)();       // ui: after it closed (releases of the mouse buttons the box swallowed)
};

// Installs the table; null entries get the do-nothing defaults.
void set_upcalls(const Upcalls& table);
const Upcalls& upcalls();

}  // namespace svc
