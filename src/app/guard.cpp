// The failure path of the entry points; see guard.hpp.
#include "app/guard.hpp"

#include <exception>
#include <new>

#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

std::optional<std::string> run_guarded(const std::function<void()>& body, const char* exception_format) {
  std::string message;
  try {
    body();
    return std::nullopt;
  } catch (const vn_abort& abort) {
    if (!abort.message.empty()) return abort.message;  // recorded already
    message = "The run was abandoned.";
  } catch (const read_cancelled&) {
    // Entry points that watch their reading catch this themselves.
    message = "The run was stopped while reading its inputs.";
  } catch (const std::bad_alloc&) {
    message = kAllocFailureMessage;
  } catch (const std::exception& e) {
    message = format_string(exception_format, e.what());
  } catch (...) {
    message = "The run failed with an unknown error.";
  }
  vn_error("%s", message.c_str());
  return shown_name(message);
}

}  // namespace vorna
