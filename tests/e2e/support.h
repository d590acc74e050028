// Helpers for the end-to-end tests: temporary folders, files, running the
// morlin command and the tools as child processes, reading PNG screenshots.
//
// Header-only; every e2e test file includes it. The tests run as POSIX
// programs, so fork/exec and pipes are used directly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/image.h"

extern char** environ;

namespace e2e {

// ---- Folders and files --------------------------------------------------------

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away. Set MORLIN_KEEP_TEMP=1 to keep it for inspection.
struct TempDir {
  std::string path;

  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/morlin-e2e-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~TempDir() {
    const char* keep = std::getenv("MORLIN_KEEP_TEMP");
    if (!path.empty() && !(keep && *keep == '1')) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Path of a file or folder inside it.
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

// Writes bytes to path, creating the parent folders. False on failure.
inline bool write_file(const std::string& path, std::string_view data) {
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(data.data(), std::streamsize(data.size()));
  return bool(f);
}
inline bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  return write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits text into lines (without the line ends; a trailing newline adds no empty line).
inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

inline bool has_line(std::string_view text, std::string_view line) {
  for (const std::string& l : lines(text))
    if (l == line) return true;
  return false;
}

// ---- Running programs ------------------------------------------------------------

struct RunOptions {
  std::string cwd;                              // empty = the test's current folder
  std::map<std::string, std::string> env;       // added to / overriding the environment
  std::vector<std::string> unset_env;           // removed from the environment
  std::string stdin_data;                       // written to the child's standard input
  int timeout_ms = 120000;                      // the child is killed after this
};

// RunOptions with only a timeout (GCC 12 warns about designated initializers
// that leave members out, so write e2e::with_timeout(60000) instead of
// {.timeout_ms = 60000}).
inline RunOptions with_timeout(int ms) {
  RunOptions o;
  o.timeout_ms = ms;
  return o;
}

struct RunResult {
  int exit_code = -1;      // the exit status, or 128 + signal when killed by one
  std::string out, err;    // everything written to stdout and stderr
  bool timed_out = false;
  bool started = false;    // false when the program could not be run at all
};

// The argument and environment vectors of a child, built before fork: after
// it only async-signal-safe calls are made.
struct ChildArgs {
  std::vector<std::string> argv_s, env_s;
  std::vector<char*> argv, envp;

  ChildArgs(const std::string& exe, const std::vector<std::string>& args, const RunOptions& opt) {
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      std::string key(kv.substr(0, kv.find('=')));
      bool drop = opt.env.count(key) != 0;
      for (const std::string& u : opt.unset_env) drop = drop || u == key;
      if (!drop) env_s.emplace_back(kv);
    }
    for (const auto& [k, v] : opt.env) env_s.push_back(k + "=" + v);
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Runs exe with args (argv[0] is exe), waits for it and captures its output.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args, const RunOptions& opt = {}) {
  RunResult res;
  ChildArgs child(exe, args, opt);
  std::vector<char*>& argv = child.argv;
  std::vector<char*>& envp = child.envp;

  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return res;
  for (int fd : {out_pipe[0], err_pipe[0], in_pipe[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);

  pid_t pid = fork();
  if (pid < 0) return res;
  if (pid == 0) {
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(in_pipe[0]); close(out_pipe[1]); close(err_pipe[1]);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]); close(out_pipe[1]); close(err_pipe[1]);
  res.started = true;

  // Feed stdin and drain both outputs until the child closes them.
  size_t in_pos = 0;
  int in_fd = in_pipe[1];
  if (opt.stdin_data.empty()) { close(in_fd); in_fd = -1; }
  else fcntl(in_fd, F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt.timeout_ms);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      res.timed_out = true;
      break;
    }
    int r = poll(fds, nfds_t(n), int(left));
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, opt.stdin_data.data() + in_pos, opt.stdin_data.size() - in_pos);
        if (w > 0) in_pos += size_t(w);
        if (w < 0 || in_pos >= opt.stdin_data.size()) { close(in_fd); in_fd = -1; }
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_pipe[0];
      if (got > 0) (is_out ? res.out : res.err).append(buf, size_t(got));
      else (is_out ? out_open : err_open) = false;
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) res.exit_code = 128 + WTERMSIG(status);
  return res;
}

// A program running in the background while the test goes on (two runs at
// once), its stdout and stderr written to files. Killed if still running when
// the object goes away.
struct Background {
  pid_t pid = -1;
  std::string out_path, err_path;
  int exit_code = -1;

  bool start(const std::string& exe, const std::vector<std::string>& args, const RunOptions& opt,
             const std::string& log_prefix) {
    out_path = log_prefix + ".out";
    err_path = log_prefix + ".err";
    ChildArgs child(exe, args, opt);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) return false;
    pid = fork();
    if (pid == 0) {
      if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(exe.c_str(), child.argv.data(), child.envp.data());
      _exit(127);
    }
    close(out);
    close(err);
    return pid > 0;
  }

  // Waits for the end; false when it is still running after timeout_ms.
  bool wait(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pid > 0) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        pid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(10000);
    }
    return true;
  }

  std::string err() const {
    std::ifstream f(err_path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Waits until a file exists; false after timeout_ms.
inline bool wait_for_file(const std::string& path, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
  return true;
}

// ---- The programs under test -------------------------------------------------------

inline std::string morlin_exe() { return MORLIN_EXE; }
inline std::string source_dir() { return MORLIN_SOURCE_DIR; }
inline std::string binary_dir() { return MORLIN_BINARY_DIR; }

// Finds a tool (morlinc, morlin-pack, ...) built in the build tree:
// MORLIN_BINARY_DIR, its bin/ and tools/NAME/ folders, then anywhere below it.
// Empty when it is not built.
inline std::string tool_path(const std::string& name) {
  const std::string bin = MORLIN_BINARY_DIR;
  for (const std::string& p : {bin + "/" + name, bin + "/bin/" + name, bin + "/tools/" + name + "/" + name})
    if (access(p.c_str(), X_OK) == 0) return p;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(bin, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == name && it->is_regular_file(ec) && access(it->path().c_str(), X_OK) == 0)
      return it->path().string();
  }
  return {};
}

// Runs morlin with its per-user folders (settings, saves, instance locks)
// inside home, so tests never touch the real home and never share locks.
inline RunOptions morlin_options(const std::string& home, RunOptions opt = {}) {
  opt.env.emplace("XDG_CONFIG_HOME", home + "/config");
  opt.env.emplace("XDG_DATA_HOME", home + "/data");
  opt.env.emplace("HOME", home);
  opt.env.emplace("SDL_VIDEODRIVER", "dummy");
  opt.env.emplace("SDL_AUDIODRIVER", "dummy");
  return opt;
}
inline RunResult run_morlin(const std::string& home, const std::vector<std::string>& args, RunOptions opt = {}) {
  return run(morlin_exe(), args, morlin_options(home, std::move(opt)));
}

// Runs a tool found by tool_path; a result with started == false when it is missing.
inline RunResult run_tool(const std::string& name, const std::vector<std::string>& args, const RunOptions& opt = {}) {
  std::string exe = tool_path(name);
  if (exe.empty()) return {};
  return run(exe, args, opt);
}

// Compiles a scenario source with morlinc into out_dir/NAME.hgo (the source
// is written to src_dir/NAME.mrl). Returns "" on success, else the reason.
inline std::string compile_script(const std::string& src_dir, const std::string& out_dir, const std::string& name,
                                  const std::string& source) {
  std::string src = src_dir + "/" + name + ".mrl";
  if (!write_file(src, source)) return "cannot write " + src;
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  RunResult r = run_tool("morlinc", {"-o", out_dir + "/" + name + ".hgo", src});
  if (!r.started) return "morlinc is not built";
  return r.exit_code == 0 ? std::string() : "morlinc " + name + ".mrl: " + r.err;
}

// Default environment file of make_title: a 640x480 title.
inline const char* kDefaultEnv = "SCREEN_WIDTH 640\nSCREEN_HEIGHT 480\nTITLEBAR test\n";

// Makes a runnable title in dir: MORLIN.ENV with env, and NAME.hgo compiled
// with morlinc from each (NAME, scenario source) pair. An "init" with an
// empty $main and a $cb_init that sets the message font is added unless
// sources has one. Returns "" on success, else what went wrong (the
// compiler's messages).
inline std::string make_title(const std::string& dir, std::map<std::string, std::string> sources,
                              const std::string& env = kDefaultEnv) {
  if (!sources.count("init"))
    sources["init"] =
        "function $main() { return; }\n"
        "function $cb_init() { MSG_FONT(24, -1, -1, 0); MSG_COLOR(0xFFFFFF, 0x000000); }\n";
  if (!write_file(dir + "/MORLIN.ENV", env)) return "cannot write " + dir + "/MORLIN.ENV";
  if (tool_path("morlinc").empty()) return "morlinc is not built";
  for (const auto& [name, src] : sources) {
    std::string mrl = dir + "/src/" + name + ".mrl";
    if (!write_file(mrl, src)) return "cannot write " + mrl;
    RunResult r = run_tool("morlinc", {"-o", dir + "/" + name + ".hgo", mrl});
    if (r.exit_code != 0) return "morlinc " + name + ".mrl: " + r.err;
  }
  return {};
}

// make_title in a test: skips it when morlinc is not built, fails it on a
// compile error. E2E_MAKE_TITLE(dir, {{"start", "..."}}[, env]);
#define E2E_MAKE_TITLE(dir, ...)                                           \
  do {                                                                     \
    const std::string e2e_error_ = e2e::make_title(dir, __VA_ARGS__);      \
    if (e2e_error_ == "morlinc is not built") GTEST_SKIP() << e2e_error_; \
    ASSERT_EQ(e2e_error_, "");                                             \
  } while (0)

// ---- An X server for the SDL window tests ------------------------------------------------

inline bool have_program(const char* prog) {
  return run("/bin/sh", {"-c", std::string("command -v ") + prog}).exit_code == 0;
}

// An Xvfb server on a free display number, ended with the object.
struct Xvfb {
  pid_t pid = -1;
  std::string display;

  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0); dup2(null, 1); dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) return false;
    // Xvfb writes the display number it took once it accepts connections.
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    while (got.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    close(fds[0]);
    if (got.empty() || got.find('\n') == std::string::npos) return false;
    display = ":" + got.substr(0, got.find('\n'));
    return true;
  }

  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Runs xdotool with args, with the environment (the display) of env.
inline RunResult xdotool(const RunOptions& env, const std::vector<std::string>& args) {
  RunOptions o = env;
  o.timeout_ms = 15000;
  std::vector<std::string> a{"xdotool"};
  a.insert(a.end(), args.begin(), args.end());
  return run("/usr/bin/env", a, o);
}

// Waits for a window with this title to appear; its id, or "" (with
// xdotool's complaint in *error).
inline std::string find_window(const RunOptions& env, const std::string& title, std::string* error = nullptr) {
  RunResult found = xdotool(env, {"search", "--sync", "--name", title});
  if (error) *error = found.err;
  return found.out.substr(0, found.out.find('\n'));
}

}  // namespace e2e
