// The shutdown-procedure list and the one way the process ends.
#pragma once

namespace svc {

using SystemEndProc = void (*)();

void AddSystemEnd(SystemEndProc proc);   // 80 slots; "AddSystemEnd OverFlow!!" when full
void DelSystemEnd(SystemEndProc proc);
void RunSystemEnd();                     // newest first, one pump step between procedures
[[noreturn]] void system_exit(int code);

// Introspection and a fresh list for tests.
void shutdown_reset();
int shutdown_count();
SystemEndProc shutdown_slot(int index);

}  // namespace svc
