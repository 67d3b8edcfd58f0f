// Interruption by signal. The first SIGINT or SIGTERM raises a flag that a run
// checks at its safe points and then ends like a time-limited run: final files
// from the best alignment so far, a completion line saying so, exit status 130.
// A second one removes the temporary files of result files still being written
// and ends the process at once, with the signal's default action.
#pragma once

#include <atomic>
#include <string>

namespace vorna {

// Installs the handlers (once per process; later calls do nothing).
void interrupt_install();

// Raised by the first signal; what a run watches as its interruption flag.
const std::atomic<bool>& interrupt_flag();
bool interrupted();

// Exit status of an interrupted command.
inline constexpr int kInterruptedStatus = 130;

// Registers a temporary file for removal by a second signal; returns its slot
// (-1 when every slot is taken, or the name is too long to keep: the file is
// then only left behind by a hard kill). Signal-safe to read, not to call.
int interrupt_register_temp(const std::string& path);
void interrupt_unregister_temp(int slot);

}  // namespace vorna
