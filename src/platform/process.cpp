// Signals and hand-overs (see process.h): one watcher thread waits on a
// signalfd for Ctrl-C and SIGTERM and on the hand-over FIFO of the window's
// title, and turns them into messages for the engine's main thread.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace plat {

namespace {

struct ProcessState {
  int signal_fd = -1;
  int control_fd = -1;              // eventfd: the FIFO to watch changed
  std::atomic<int> fifo_fd{-1};
  std::string fifo_path;
  std::atomic<bool> raise{false};
  int signals_seen = 0;             // watcher thread only
  bool started = false;
};
ProcessState g_proc;

std::string fifo_of(const std::string& title_dir) {
  std::string p = folder_lock_path("title", title_dir);
  return p.substr(0, p.size() - 5) + ".fifo";
}

void watch() {
  for (;;) {
    pollfd fds[3];
    int n = 0;
    fds[n++] = {g_proc.signal_fd, POLLIN, 0};
    fds[n++] = {g_proc.control_fd, POLLIN, 0};
    const int fifo = g_proc.fifo_fd.load();
    if (fifo >= 0) fds[n++] = {fifo, POLLIN, 0};
    if (::poll(fds, nfds_t(n), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo si;
      if (::read(g_proc.signal_fd, &si, sizeof si) == ssize_t(sizeof si)) {
        const int code = 128 + int(si.ssi_signo);
        // The second request does not wait for an engine that does not get to its pump.
        if (++g_proc.signals_seen > 1) ::_exit(code);
        post_quit(code);
      }
    }
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      if (::read(g_proc.control_fd, &v, sizeof v) < 0) {}
    }
    if (n == 3 && (fds[2].revents & POLLIN)) {
      char buf[64];
      if (::read(fifo, buf, sizeof buf) > 0) {
        g_proc.raise = true;
        post_message(WM_NULL, 0, 0);   // wakes the main thread, which raises the window
      }
    }
  }
}

void remove_fifo() {
  if (!g_proc.fifo_path.empty()) ::unlink(g_proc.fifo_path.c_str());
}

}  // namespace

void process_signals_start() {
  if (g_proc.started) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  g_proc.signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  g_proc.control_fd = ::eventfd(0, EFD_CLOEXEC);
  if (g_proc.signal_fd < 0 || g_proc.control_fd < 0) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  g_proc.started = true;
  std::thread(watch).detach();
}

void hand_over_listen(const std::string& title_dir) {
  if (!g_proc.started || g_proc.fifo_fd >= 0) return;
  const std::string path = fifo_of(title_dir);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
    MORLIN_LOG(LOG_PLATFORM, "cannot make %s: no hand-over to this window", path.c_str());
    return;
  }
  // Read and write: the FIFO never reads as closed when a writer leaves.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  g_proc.fifo_path = path;
  std::atexit(remove_fifo);
  g_proc.fifo_fd = fd;
  uint64_t one = 1;
  if (::write(g_proc.control_fd, &one, sizeof one) < 0) {}
}

bool hand_over_to_running(const std::string& title_dir) {
  int fd = ::open(fifo_of(title_dir).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;   // ENXIO: nobody listens
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && ::write(fd, "r", 1) == 1;
  ::close(fd);
  return ok;
}

bool hand_over_requested() { return g_proc.raise.exchange(false); }

}  // namespace plat
