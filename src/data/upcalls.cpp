// The data layer's own retry prompt, the default of its call-up table (see upcalls.h).
#include "data/upcalls.h"

#include <string>

#include "services/messages.h"
#include "services/msgbox.h"

namespace res {

int default_retry_prompt(const char* path) {
  std::string text = svc::msg(svc::Msg::open_retry);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return svc::MsgBoxOkCancel(text.c_str()) ? 1 : 0;
}

}  // namespace res
