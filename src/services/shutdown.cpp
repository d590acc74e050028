// The shutdown-procedure list: 80 dense slots in registration order, run
// newest first with one message-pump step between procedures.
#include "services/shutdown.h"

#include <cstdlib>
#include <cstring>

#include "services/messages.h"
#include "services/msgbox.h"
#include "services/upcalls.h"

namespace svc {

namespace {

constexpr int kSlots = 80;

struct State {
  SystemEndProc slots[kSlots];
};

State S;

}  // namespace

void shutdown_reset() { std::memset(&S, 0, sizeof S); }

int shutdown_count() {
  int n = 0;
  while (n < kSlots && S.slots[n]) n++;
  return n;
}

SystemEndProc shutdown_slot(int index) { return index >= 0 && index < kSlots ? S.slots[index] : nullptr; }

void DelSystemEnd(SystemEndProc proc) {
  for (int i = 0; i < kSlots; i++) {
    if (S.slots[i] != proc || !proc) continue;
    for (int j = i; j + 1 < kSlots; j++) S.slots[j] = S.slots[j + 1];
    S.slots[kSlots - 1] = nullptr;
    return;
  }
}

void AddSystemEnd(SystemEndProc proc) {
  if (!proc) return;
  DelSystemEnd(proc);   // never listed twice: the new registration moves it to the end
  for (int i = 0; i < kSlots; i++) {
    if (!S.slots[i]) {
      S.slots[i] = proc;
      return;
    }
  }
  MsgBoxInfo(msg(Msg::system_end_overflow));
}

void RunSystemEnd() {
  // A procedure may remove itself or others while we run: walk a copy.
  SystemEndProc copy[kSlots];
  std::memcpy(copy, S.slots, sizeof copy);
  for (int i = kSlots - 1; i >= 0; i--) {
    upcalls().pump_messages();
    if (copy[i]) copy[i]();
  }
  upcalls().pump_messages();
}

void system_exit(int code) {
  RunSystemEnd();
  std::exit(code);
}

}  // namespace svc
