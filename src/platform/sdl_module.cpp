// Finds and loads the SDL backend module (see sdl_module.h).
#include "platform/sdl_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/sdl/sdl_backend.h"

namespace plat {

namespace {

// The folder of the running executable, with a trailing '/'.
std::string exe_folder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, size_t(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

}  // namespace

const Backend* load_sdl_backend(std::string* error) {
  const std::string dir = exe_folder();
  std::string why;
  for (const std::string& path : {dir + kSdlModuleName, dir + "../lib/morlin/" + kSdlModuleName}) {
    // The module's own references to the platform core resolve to this executable's.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = dlerror();
      if (why.empty() || access(path.c_str(), F_OK) == 0) why = e ? e : path + ": cannot be loaded";
      continue;
    }
    using Entry = const Backend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(h, kSdlModuleEntry));
    if (entry) return entry();
    why = path + ": no " + kSdlModuleEntry;
  }
  if (error) *error = "the SDL backend module is missing or broken (" + why + ")";
  return nullptr;
}

}  // namespace plat
