// Diagnostics by channel on stderr (--log). All channels start off.
#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace plat {

namespace {

const struct { const char* name; LogChannel ch; } kChannels[] = {
    {"script", LOG_SCRIPT}, {"data", LOG_DATA}, {"gfx", LOG_GFX}, {"text", LOG_TEXT},
    {"input", LOG_INPUT}, {"timer", LOG_TIMER}, {"audio", LOG_AUDIO}, {"persist", LOG_PERSIST},
    {"ui", LOG_UI}, {"shell", LOG_SHELL}, {"platform", LOG_PLATFORM},
};

// The two atomics let a call on a silent channel return without taking the mutex. The mutex covers
// both sets and the writing to stderr, so lines from different threads don't mix.
struct LogState {
  std::atomic<uint32_t> enabled{0};
  std::mutex mu;                                    // one line at a time; the once-set
  std::set<std::pair<uint32_t, uint32_t>> seen;
  std::set<std::string> notices;                    // notice_once texts written
  std::atomic<bool> notices_on{false};
};

LogState g_log;

// The match is on the exact value: a mask with several channel bits matches no entry and prints as
// "log".
const char* channel_name(LogChannel ch) {
  for (const auto& c : kChannels)
    if (c.ch == ch) return c.name;
  return "log";
}

void vwrite(LogChannel ch, const char* fmt, va_list ap) {
  // Text longer than 2047 bytes is cut. Formatting happens before the lock, so other threads wait
  // only for the write itself.
  char buf[2048];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::lock_guard<std::mutex> lock(g_log.mu);
  std::fprintf(stderr, "[%s] %s\n", channel_name(ch), buf);
  std::fflush(stderr);
}

}  // namespace

bool log_configure(const char* channels) {
  // Names are collected here and stored only at the end, so an unknown name leaves the previous
  // set in force. "script,gfx" gives 1 | 4 = 5.
  uint32_t set = 0;
  std::string s = channels ? channels : "";
  size_t pos = 0;
  // With <=, an empty piece at the very end is still visited and skipped: for "gfx," the second
  // round starts at pos 4, the size, and finds an empty name. Then pos becomes 5 and the loop
  // ends.
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    if (comma == std::string::npos) comma = s.size();
    std::string name = s.substr(pos, comma - pos);
    pos = comma + 1;
    if (name.empty()) continue;
    if (name == "all") {
      // Goes on rather than stopping, so names after "all" are still checked: "all,nope" fails.
      set = ~0u;
      continue;
    }
    bool found = false;
    for (const auto& c : kChannels)
      if (name == c.name) { set |= c.ch; found = true; }
    if (!found) return false;
  }
  g_log.enabled = set;
  return true;
}

bool log_enabled(LogChannel ch) { return (g_log.enabled.load(std::memory_order_relaxed) & ch) != 0; }

void log_printf(LogChannel ch, const char* fmt, ...) {
  if (!log_enabled(ch)) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite(ch, fmt, ap);
  va_end(ap);
}

void log_once(LogChannel ch, uint32_t key, const char* fmt, ...) {
  if (!log_enabled(ch)) return;
  {
    // The inner block releases the mutex before vwrite takes it again; std::mutex is not
    // recursive, so holding it across the call would deadlock. A message on a silent channel never
    // gets here and does not use up its key.
    std::lock_guard<std::mutex> lock(g_log.mu);
    if (!g_log.seen.insert({uint32_t(ch), key}).second) return;
  }
  va_list ap;
  va_start(ap, fmt);
  vwrite(ch, fmt, ap);
  va_end(ap);
}

bool notice_once(const char* fmt, ...) {
  // Returns before the text is recorded, so a notice raised while notices are off can still be
  // written later.
  if (!g_log.notices_on) return false;
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lock(g_log.mu);
  // A bounded memory of what was said: past it, repeats are said again.
  if (g_log.notices.size() >= 256) g_log.notices.clear();
  // The formatted text is the key, so one format with different arguments counts as different
  // notices. The line is written directly below because vwrite would lock the mutex a second time.
  if (!g_log.notices.insert(buf).second) return false;
  std::fprintf(stderr, "morlin: %s\n", buf);
  std::fflush(stderr);
  return true;
}

void notices_enable(bool on) { g_log.notices_on = on; }

// The pairs remembered by log_once are not forgotten here.
void notices_reset() {
  std::lock_guard<std::mutex> lock(g_log.mu);
  g_log.notices.clear();
  g_log.notices_on = false;
}

}  // namespace plat
