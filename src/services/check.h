// Programmer faults: MORLIN_ASSERT is checked in test builds (the sanitizer
// build defines MORLIN_TEST_ASSERTS) and compiled out elsewhere. Script and
// data faults never use it: they go to the script error report.
#pragma once

namespace svc {

[[noreturn]] void assert_failed(const char* condition, const char* file, int line);

}  // namespace svc

#ifdef MORLIN_TEST_ASSERTS
#define MORLIN_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::svc::assert_failed(#condition, __FILE__, __LINE__))
#else
#define MORLIN_ASSERT(condition) static_cast<void>(0)
#endif
