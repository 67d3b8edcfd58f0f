// The one failure path of the entry points: every kind of failure comes back
// as its message, recorded for the window as well.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "app/guard.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

TEST(RunGuarded, EveryFailureBecomesItsMessage) {
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string message;
  };
  const Case cases[] = {
      {"fatal error", [] { vn_error("Couldn't open network file: %s", "n.el"); vn_quit(1); },
       "Couldn't open network file: n.el"},
      {"allocation", [] { throw std::bad_alloc(); }, "Error allocating memory for the run. Not enough memory?"},
      {"other exception", [] { throw std::runtime_error("count exceeds 2147483647"); },
       "The run failed: count exceeds 2147483647"},
      {"anything else", [] { throw 42; }, "The run failed with an unknown error."},
  };
  for (const Case& c : cases) {
    vn_status_clear(true);
    const std::optional<std::string> failure = run_guarded(c.body, "The run failed: %s");
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(*failure, c.message) << c.what;
    EXPECT_EQ(vn_errstr(), c.message) << c.what;  // what the window's box shows
    EXPECT_EQ(vornaerrorp.load(), 1) << c.what;
  }
  vn_status_clear(true);
  EXPECT_FALSE(run_guarded([] {}));
  EXPECT_EQ(vornaerrorp.load(), 0);
}

}  // namespace
}  // namespace vorna
