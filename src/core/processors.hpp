// The processors this process may use: the CPUs of its affinity mask, capped
// by the cgroup CPU quota (v2 cpu.max, v1 cfs quota). The default thread
// count of the command line, the Python module and vorna-mpi; the window keeps
// the processors online.
#pragma once

#include <optional>
#include <string>

namespace vorna {

struct processor_budget {
  int online = 1;                // processors online (at least 1)
  int affinity = 1;              // CPUs in the affinity mask (online when unknown)
  std::optional<double> quota;   // cgroup CPU quota in processors; none when unlimited
  int usable = 1;                // min(affinity, quota rounded up), at least 1
};

// Reads the affinity mask and the quota of the cgroups the process is in
// (and of their parents, the tightest counts). `cgroup_root` and
// `self_cgroup` are the cgroup mount and /proc/self/cgroup (other paths for
// tests). Never throws: what it cannot read counts as no limit. Cost: a few
// small file reads.
processor_budget processor_budget_of(const std::string& cgroup_root = "/sys/fs/cgroup",
                                     const std::string& self_cgroup = "/proc/self/cgroup");

// processor_budget_of().usable: the default number of worker threads.
int usable_processors();

// What limits `b` below the processors online, as a clause for a warning:
// "the affinity mask allows 2 of the 15 processors online", "the cgroup CPU
// quota allows 1.5 processors"; empty when nothing does.
std::string processor_limit_text(const processor_budget& b);

// The quota of one cgroup v2 cpu.max text ("max 100000", "150000 100000"):
// quota / period in processors, none for "max" or an unreadable text.
std::optional<double> cpu_max_quota(const std::string& text);

}  // namespace vorna
