// Run-status channel: the outcome flags, the error and completion texts, and
// the fatal-error operations every subsystem reports through.
//
// vn_error records a message; vn_quit abandons the run by throwing vn_abort,
// which only the place that starts a run catches. The flags and texts are
// shared between a run thread and the window's main loop, so every access goes
// through the functions below (a mutex guards the texts, the flags are atomic).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace vorna {

inline constexpr std::size_t VN_ERRSTR_SIZE = 1024;

// 1 = an outcome is waiting to be reported.
extern std::atomic<int> vornadonep;
// 1 = the waiting outcome is an error whose text is in vn_errstr.
extern std::atomic<int> vornaerrorp;

// The exception that carries an abandoned run, with its message, to the place
// that started it. Nothing else may catch it (catch blocks for std::exception
// do not, since it does not derive from std::exception).
struct vn_abort {
  int status = 1;
  std::string message;  // the message recorded before the abandon, uncut
};

// Formats the message into the 1,024-byte error buffer (longer messages are
// cut to 1,023 characters), then sets vornadonep and vornaerrorp. Returns.
// Control characters (from names read out of files) are shown as \xNN.
void vn_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Abandons the run in progress; never returns. Touches no flag or text; the
// abort carries the message recorded by the last vn_error.
[[noreturn]] void vn_quit(int status);

// The fatal error of a composed message: vn_error with the text as it is
// (never used as a format), then vn_quit(1).
[[noreturn]] void vn_fail(const std::string& message);
// The same with a second line after the message: where in the input and how
// to mend it. Both lines have their control characters escaped.
[[noreturn]] void vn_fail(const std::string& message, const std::string& detail);

// The message of every allocation failure the wrapper below does not name.
inline constexpr const char* kAllocFailureMessage = "Error allocating memory for the run. Not enough memory?";

// Runs `fn`; an allocation failure inside it (std::bad_alloc, or a container
// asked for more than it can hold) becomes the fatal error `message`, which
// names what failed and ends "Not enough memory?".
template <class F>
decltype(auto) vn_alloc(const char* message, F&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  vn_fail(message);
}

// The last recorded error message (a copy, safe to show from any thread).
std::string vn_errstr();

// The completion message of the last run that ended normally. The driver
// empties and rebuilds it; it has no length limit, so names are never cut.
std::string vn_finalstr();
void vn_finalstr_set(const std::string& text);
void vn_finalstr_append(const std::string& text);

// Clears both flags (the main loop does this after reporting), and the texts
// when `texts` is true (tests start from a clean channel this way).
void vn_status_clear(bool texts = false);

// Processors online as sysconf reports them; may be 0 or negative.
int numprocs();

}  // namespace vorna
