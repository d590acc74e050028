// What the services layer asks of the layers above it. The wiring
// (src/app/engine.cpp) fills the table once at start-up; every entry starts
// as a do-nothing default, so callers never test for null.
#pragma once

namespace svc {

// Where every layer's call-up table lives: one instance per table type,
// starting with its do-nothing defaults. Each layer's upcalls.h gives its
// set_upcalls and upcalls over it.
template <typename Table>
struct UpcallTable {
  static inline Table table;
};

struct Upcalls {
  void (*pump_messages)() = [] {};   // ui: one non-blocking message-pump step (between shutdown procedures)
  void (*before_box)() = [] {};      // ui: before a message box is shown
  void (*after_box)() = [] {};       // ui: after it closed (releases of the mouse buttons the box swallowed)
};

inline void set_upcalls(const Upcalls& table) { UpcallTable<Upcalls>::table = table; }
inline const Upcalls& upcalls() { return UpcallTable<Upcalls>::table; }

}  // namespace svc
