// The SDL backend for real: morlin runs on an Xvfb display and xdotool sends
// a mouse click and a key to its window; both must end a WAIT_CLICK. Skipped
// when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support.h"

namespace {

bool have(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Starts a program in the background with output to a file; returns its pid.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  std::vector<std::string> a = args, e = env;
  for (char** p = environ; *p; ++p) e.emplace_back(*p);
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  for (std::string& s : e) envp.push_back(s.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    setpgid(0, 0);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Runs a shell command line and returns its standard output.
std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Waits for a child to end; -1 when it did not end in time.
int wait_exit(pid_t pid, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(InputSdl, ClickAndKeyOnTheRealWindowReachTheScript) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  e2e::TempDir dir;
  e2e::write_file(dir / "init.mrl", "function $main() {\n}\nfunction $cb_init() {\n}\n");
  e2e::write_file(dir / "start.mrl", "function $main() {\n  WAIT_CLICK;\n  WAIT_CLICK;\n  EXIT;\n}\n");
  e2e::write_file(dir / "title/MORLIN.ENV", "TITLEBAR SdlInputTest\r\n");
  for (const char* n : {"init", "start"}) {
    e2e::RunResult r = e2e::run_tool("morlinc", {"-o", dir / ("title/" + std::string(n) + ".hgo"), dir / (std::string(n) + ".mrl")});
    if (!r.started) GTEST_SKIP() << "morlinc is not built";
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  const std::string display = ":" + std::to_string(100 + getpid() % 400);
  pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, dir / "xvfb.log");
  ASSERT_GT(xvfb, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::string home = dir / "home";
  pid_t game = spawn({e2e::morlin_exe(), "--log", "timer,input", dir / "title"},
                     {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                      "XDG_DATA_HOME=" + home + "/data", "SDL_VIDEODRIVER=x11"},
                     dir / "morlin.log");
  ASSERT_GT(game, 0);

  // Until the title sets a message font a modal box (run by SDL in a child
  // process) comes up at start-up; close it so the title reaches its waits.
  const std::string env = "DISPLAY=" + display + " ";
  std::string window;
  for (int i = 0; i < 40 && (i < 12 || window.empty()); ++i) {
    sh("for c in $(cat /proc/" + std::to_string(game) + "/task/" + std::to_string(game) +
       "/children 2>/dev/null); do kill -9 $c; done");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    window = sh(env + "xdotool search --name '^SdlInputTest$' 2>/dev/null | head -n 1");
  }
  ASSERT_FALSE(window.empty()) << e2e::read_file(dir / "morlin.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Real input through the X server (XTEST), as a player's devices give it.
  sh(env + "xdotool mousemove --window " + window + " 40 40");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sh(env + "xdotool click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sh(env + "xdotool key Return");
  int code = wait_exit(game, 5000);
  if (code < 0) kill(game, SIGKILL), waitpid(game, nullptr, 0);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);

  std::string log = e2e::read_file(dir / "morlin.log");
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("click wait ended: 1 (input from mouse)"), std::string::npos) << log;
  EXPECT_NE(log.find("click wait ended: 1 (input from keyboard)"), std::string::npos) << log;
}

}  // namespace
