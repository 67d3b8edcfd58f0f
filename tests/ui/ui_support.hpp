// Helpers for the window tests: a private X server per test process, the
// toolkit's event pump, real input events through xdotool, child processes
// (the command-line tool among them), and the small networks the runs align.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/generate.hpp"

extern char** environ;

namespace vorna::testing {

using clock_type = std::chrono::steady_clock;

// Starts a program with the given arguments; stdout goes to `out_path` when
// given. Returns the pid, or -1.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& out_path = "",
                   int extra_fd = -1, int extra_fd_target = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out_path.empty()) posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, extra_fd_target);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of a child if it has ended (waiting at most `timeout_s`),
// -1 for a signal, nullopt when it is still running.
inline std::optional<int> wait_child(pid_t pid, double timeout_s) {
  auto end = clock_type::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (clock_type::now() >= end) return std::nullopt;
    usleep(10000);
  }
}

// A private X server for this test process, so that tests running in
// parallel never share a pointer or a keyboard focus, and a developer's own
// display is never touched. Falls back to $DISPLAY when Xvfb is missing.
class test_display {
 public:
  static bool available() {
    static test_display instance;
    return instance.ok_;
  }

 private:
  test_display() {
    const char* given = getenv("DISPLAY");
    const std::string original = given ? given : "";
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) start_private_server(attempt);
    if (!ok_ && !original.empty()) {
      setenv("DISPLAY", original.c_str(), 1);
      ok_ = can_connect(0, 0);
    }
  }

  // Our own server answers with the unusual screen size asked for.
  static bool can_connect(int want_w, int want_h) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool ok = want_w == 0 || (DisplayWidth(d, 0) == want_w && DisplayHeight(d, 0) == want_h);
    XCloseDisplay(d);
    return ok;
  }

  // A display number derived from the pid keeps parallel test processes
  // apart; a taken number makes the server exit, and the next one is tried.
  void start_private_server(int attempt) {
    std::string display = ":";
    display += std::to_string(100 + (getpid() * 7 + attempt * 7919) % 30000);
    // -noreset: the server would otherwise restart, refusing connections for
    // a moment, each time its last client leaves.
    std::vector<std::string> args{"Xvfb", display, "-screen", "0", "1016x904x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test process
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pid < 0) return;
    setenv("DISPLAY", display.c_str(), 1);
    auto end = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < end && !wait_child(pid, 0.0)) {
      if (can_connect(1016, 904)) {
        pid_ = pid;
        ok_ = true;
        return;
      }
      usleep(20000);
    }
    kill(pid, SIGTERM);
    wait_child(pid, 5.0);
  }
  ~test_display() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait_child(pid_, 5.0);
    }
  }
  pid_t pid_ = -1;
  bool ok_ = false;
};

#define VORNA_REQUIRE_DISPLAY() \
  if (!::vorna::testing::test_display::available()) GTEST_SKIP() << "no X display can be opened"

// Runs the toolkit's event loop until `done` holds or the time is up.
inline bool pump_until(const std::function<bool()>& done, double timeout_s = 20.0,
                       const std::function<void()>& each_pass = {}) {
  auto end = clock_type::now() + std::chrono::duration<double>(timeout_s);
  while (!done()) {
    if (clock_type::now() >= end) return false;
    Fl::wait(0.01);
    if (each_pass) each_pass();
  }
  return true;
}

// Runs xdotool with the arguments, pumping the toolkit's events meanwhile so
// an in-process window answers; then drains what the events caused.
inline int xdotool(const std::vector<std::string>& args, bool pump = true) {
  std::vector<std::string> full{"xdotool"};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid = spawn(full);
  if (pid < 0) return -1;
  std::optional<int> rc;
  while (!(rc = wait_child(pid, 0.0))) {
    if (pump)
      Fl::wait(0.005);
    else
      usleep(5000);
  }
  if (pump)
    for (int i = 0; i < 10; ++i) Fl::wait(0.005);
  return *rc;
}

// Output of a shell command (the xdotool queries of the end-to-end tests).
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::vector<unsigned long> words_as_ids(const std::string& text) {
  std::istringstream in(text);
  std::vector<unsigned long> ids;
  unsigned long id;
  while (in >> id) ids.push_back(id);
  return ids;
}

// What a window manager sends when the user closes a window.
inline void send_close_request(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XCloseDisplay(d);
}

// A mapped top-level window that is neither the root nor a pop-up such as a
// tooltip (those bypass the window manager).
inline bool is_managed_window(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  bool ok = window != DefaultRootWindow(d) && XGetWindowAttributes(d, window, &a) && !a.override_redirect &&
            a.map_state == IsViewable;
  XCloseDisplay(d);
  return ok;
}

// The minimum size a window advertises to the window manager.
inline std::pair<int, int> window_min_size(unsigned long window) {
  std::pair<int, int> result{-1, -1};
  Display* d = XOpenDisplay(nullptr);
  if (!d) return result;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(d, window, &hints, &supplied) && (hints.flags & PMinSize))
    result = {hints.min_width, hints.min_height};
  XCloseDisplay(d);
  return result;
}

// Two small edge-list networks: a 5-cycle with a chord, and a 6-vertex graph
// that holds it (network 1 must not be larger).
inline const char* small_network1() { return "a b\nb c\nc d\nd e\ne a\na c\n"; }
inline const char* small_network2() { return "p q\nq r\nr s\ns t\nt p\np r\nt u\nu q\n"; }

// A generated pair in `dir` whose vertex names agree (so node correctness
// means something), large enough that a search of a second or two does not
// reach S3 = 1.
inline generate_result imperfect_pair(const std::string& dir) {
  generate_options g;
  g.vertices = 40;
  g.avg_degree = 4;
  g.noise = 0.3;
  g.extra_vertices = 4;
  g.seed = 2;
  g.output_dir = dir;
  return generate_network_pair(g);
}

// Runs the command-line tool with `args`, its standard output going to
// `out_path`; what it printed (it must exit with status 0).
inline std::string run_cli(const std::vector<std::string>& args, const std::string& out_path) {
  std::vector<std::string> full{VORNA_CLI_PATH};
  full.insert(full.end(), args.begin(), args.end());
  const pid_t pid = spawn(full, out_path);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(wait_child(pid, 120.0), std::optional<int>(0)) << args[0];
  std::ifstream in(out_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statistics record `vorna score` prints for an alignment file (after
// the networks' load reports).
inline std::string score_record(const std::string& net1, const std::string& net2, const std::string& alignment,
                                const std::string& out_path) {
  const std::string out = run_cli({"score", net1, net2, alignment}, out_path);
  const std::size_t at = out.find("generation -1\n");
  return at == std::string::npos ? out : out.substr(at);
}

}  // namespace vorna::testing
