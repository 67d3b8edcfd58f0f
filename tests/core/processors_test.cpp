// The processors a process may use: the cgroup quota texts, the quota along
// a fake cgroup tree (v2 and v1, nested, a container's own root), and the
// affinity mask of the calling thread.
#include "core/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/tempdir.hpp"

namespace vorna {
namespace {

using vorna::testing::TempDir;

// The quota is the first number divided by the second, so "150000 100000" gives 1.5 processors.
// The word max, a quota of zero or less, a missing second number and stray characters such as
// "12x" all come back as no quota, not as an error or as 0.
TEST(Processors, CpuMaxTexts) {
  struct Case {
    const char* text;
    std::optional<double> quota;
  } cases[] = {
      {"max 100000\n", std::nullopt}, {"150000 100000\n", 1.5}, {"200000 100000", 2.0},
      {"50000 100000", 0.5},          {"0 100000", std::nullopt}, {"-1 100000", std::nullopt},
      {"", std::nullopt},             {"100000", std::nullopt},  {"12x 100000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> q = cpu_max_quota(c.text);
    // Must be an ASSERT: if only q held a value, the comparison below would dereference an empty
    // expected quota.
    ASSERT_EQ(q.has_value(), c.quota.has_value());
    if (q) {
      EXPECT_DOUBLE_EQ(*q, *c.quota);
    }
  }
}

// A cgroup tree under a temporary directory: `files` are (path, content).
struct FakeCgroups {
  // Holds both the fake mount, under "fs", and the self file beside it, so the self file never
  // appears inside the tree being searched.
  TempDir dir;
  std::string root() const { return dir.file("fs"); }
  std::string self() const { return dir.file("self_cgroup"); }
  // The path must start with a slash because it is appended directly to the root: "/a/cpu.max"
  // becomes fs/a/cpu.max. The parent directories are made first so that nested cgroups can be
  // written in any order.
  void put(const std::string& path, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(root() + path).parent_path());
    dir.write("fs" + path, content);
  }
};

// The expected quota is the minimum over the levels. In the first case the parent allows
// 400000/100000 = 4 and the child 2.5, so 2.5 wins; in the second the child says max and the
// parent's 1.0 still binds it. The container case names a cgroup that does not exist in the tree,
// so its 3.0 can only come from the file at the root.
TEST(Processors, QuotaIsTheTightestAlongTheCgroupsAndItsParents) {
  struct Case {
    const char* name;
    const char* self;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<double> quota;
  } cases[] = {
      {"v2 nested: the child is tighter",
       "0::/a/b\n",
       {{"/cpu.max", "max 100000\n"}, {"/a/cpu.max", "400000 100000\n"}, {"/a/b/cpu.max", "250000 100000\n"}},
       2.5},
      {"v2 nested: the parent is tighter",
       "0::/a/b\n",
       {{"/a/cpu.max", "100000 100000\n"}, {"/a/b/cpu.max", "max 100000\n"}},
       1.0},
      {"v2 unlimited", "0::/a\n", {{"/a/cpu.max", "max 100000\n"}}, std::nullopt},
      {"v2 container: its cgroup is the mount's root", "0::/gone/elsewhere\n", {{"/cpu.max", "300000 100000\n"}},
       3.0},
      {"v1 cfs quota",
       "12:pids:/x\n4:cpu,cpuacct:/docker/x\n",
       {{"/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "50000\n"}, {"/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       0.5},
      {"v1 without a quota",
       "4:cpu,cpuacct:/x\n",
       {{"/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"}, {"/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"no cpu controller at all", "1:memory:/x\n", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCgroups fake;
    // Needed for the case without files, which would otherwise have no root directory at all.
    std::filesystem::create_directories(fake.root());
    fake.dir.write("self_cgroup", c.self);
    for (const auto& [path, content] : c.files) fake.put(path, content);
    const processor_budget b = processor_budget_of(fake.root(), fake.self());
    ASSERT_EQ(b.quota.has_value(), c.quota.has_value());
    // The expected count is built from b.affinity because the real machine's mask applies even
    // with a fake tree. A quota of 2.5 rounds up to 3, but gives 2 where the mask allows only 2; a
    // quota of 0.5 gives 1.
    if (c.quota) {
      EXPECT_DOUBLE_EQ(*b.quota, *c.quota);
      // Rounded up, never below 1, never above the mask.
      EXPECT_EQ(b.usable, std::min(b.affinity, std::max(1, static_cast<int>(std::ceil(*c.quota)))));
    } else {
      EXPECT_EQ(b.usable, b.affinity);
    }
  }
}

TEST(Processors, UnreadableCgroupsMeanNoQuota) {
  const processor_budget b = processor_budget_of("/nonexistent/cgroup", "/nonexistent/self");
  EXPECT_FALSE(b.quota.has_value());
  EXPECT_EQ(b.usable, b.affinity);
  EXPECT_LE(b.affinity, b.online);
}

// The mask of the calling thread is what sched_getaffinity(0) reads.
TEST(Processors, FollowsARestrictedAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  // Processor 0 may be outside the mask, so the lowest permitted one is searched for. The loop
  // ends because a thread's mask always holds at least one processor.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const processor_budget b = processor_budget_of("/nonexistent/cgroup", "/nonexistent/self");
  // The mask is put back before any expectation runs, so tests that follow on this thread see the
  // full set again. The budget was already taken above.
  sched_setaffinity(0, sizeof(saved), &saved);
  EXPECT_EQ(b.affinity, 1);
  EXPECT_EQ(b.usable, 1);
  // With a single processor online the mask of one restricts nothing, so there is no limit to
  // describe.
  if (b.online > 1) {
    EXPECT_EQ(processor_limit_text(b), "the affinity mask allows 1 of the " + std::to_string(b.online) +
                                           " processors online");
  }
}

TEST(Processors, LimitTextNamesTheTighterCause) {
  processor_budget b;
  b.online = 16;
  b.affinity = 16;
  // The mask covers all 16 processors and no quota has been set, so nothing limits the process and
  // the text is empty.
  EXPECT_EQ(processor_limit_text(b), "");
  b.affinity = 4;
  EXPECT_EQ(processor_limit_text(b), "the affinity mask allows 4 of the 16 processors online");
  // 1.5 is below the mask's 4, so the quota is now the one named; it is printed unrounded.
  b.quota = 1.5;
  EXPECT_EQ(processor_limit_text(b), "the cgroup CPU quota allows 1.5 processors");
  b.quota = 8.0;  // looser than the mask: the mask is the limit
  EXPECT_EQ(processor_limit_text(b), "the affinity mask allows 4 of the 16 processors online");
}

}  // namespace
}  // namespace vorna
