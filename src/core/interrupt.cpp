// Interruption by signal; see interrupt.hpp.
#include "core/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace vorna {

namespace {

std::atomic<bool> flag{false};
std::atomic<int> signals_seen{0};

// The handler may only read these: a slot's name is complete before its state
// becomes kReady, and is not changed again until the state leaves kReady.
constexpr int kSlots = 16;
constexpr int kFree = 0, kClaimed = 1, kReady = 2;
constexpr std::size_t kNameMax = 4096;
struct temp_slot {
  std::atomic<int> state{kFree};
  char name[kNameMax];
};
temp_slot slots[kSlots];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void on_signal(int sig) {
  if (signals_seen.fetch_add(1) == 0) {
    flag.store(true);
    return;
  }
  for (temp_slot& s : slots)
    if (s.state.load() == kReady) unlink(s.name);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void interrupt_install() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // reads and writes go on; the flag is polled
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  });
}

const std::atomic<bool>& interrupt_flag() { return flag; }
bool interrupted() { return flag.load(); }

int interrupt_register_temp(const std::string& path) {
  if (path.size() >= kNameMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kClaimed)) {
      std::memcpy(slots[i].name, path.c_str(), path.size() + 1);
      slots[i].state.store(kReady);
      return i;
    }
  }
  return -1;
}

void interrupt_unregister_temp(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

}  // namespace vorna
