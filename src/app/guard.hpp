// The one failure path of every entry point (each command of the command-line
// tool, the window's run thread): any failure of the body comes back as its
// message, recorded through vn_error as well so the window's main loop can
// show it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vorna {

// Runs `body`; nothing on success, else the failure's message. A fatal error
// (vn_abort) keeps the message it was raised with; an allocation failure that
// no operation named gets kAllocFailureMessage; any other exception its text
// in `exception_format` (one %s); anything else "The run failed with an
// unknown error."
std::optional<std::string> run_guarded(const std::function<void()>& body, const char* exception_format = "%s");

}  // namespace vorna
