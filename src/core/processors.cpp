// Processors the process may use; see processors.hpp.
#include "core/processors.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/util.hpp"

namespace vorna {

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// quota / period when both are positive numbers.
std::optional<double> quota_ratio(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

void take_tighter(std::optional<double>& q, std::optional<double> other) {
  if (other && (!q || *other < *q)) q = other;
}

// The directory of `relative` under `mount` and each of its parents up to the
// mount itself; a container's own cgroup may be mounted as the root, in which
// case the relative path does not exist there and only the root counts.
std::vector<std::string> cgroup_chain(const std::string& mount, std::string relative) {
  std::vector<std::string> dirs;
  while (!relative.empty() && relative != "/") {
    dirs.push_back(mount + relative);
    const std::size_t slash = relative.find_last_of('/');
    relative = slash == std::string::npos || slash == 0 ? std::string() : relative.substr(0, slash);
  }
  dirs.push_back(mount);
  return dirs;
}

std::optional<double> v1_quota(const std::string& dir) {
  const std::optional<std::string> q = read_small_file(dir + "/cpu.cfs_quota_us");
  const std::optional<std::string> p = read_small_file(dir + "/cpu.cfs_period_us");
  if (!q || !p) return std::nullopt;
  long long quota = 0, period = 0;
  if (std::sscanf(q->c_str(), "%lld", &quota) != 1 || std::sscanf(p->c_str(), "%lld", &period) != 1)
    return std::nullopt;
  return quota_ratio(quota, period);
}

// The tightest quota along the process's cgroups, v2 and v1.
std::optional<double> cgroup_quota(const std::string& root, const std::string& self_cgroup) {
  const std::optional<std::string> text = read_small_file(self_cgroup);
  if (!text) return std::nullopt;
  std::optional<double> out;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // "hierarchy-id:controllers:path"; v2 is "0::path".
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (controllers.empty()) {
      for (const std::string& dir : cgroup_chain(root, path))
        if (const auto t = read_small_file(dir + "/cpu.max")) take_tighter(out, cpu_max_quota(*t));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ','))
      if (name == "cpu") cpu = true;
    if (!cpu) continue;
    // v1 mounts the cpu controller as "cpu,cpuacct" (often with a "cpu" link).
    for (const std::string& mount : {root + "/" + controllers, root + "/cpu", root + "/cpu,cpuacct"})
      for (const std::string& dir : cgroup_chain(mount, path)) take_tighter(out, v1_quota(dir));
  }
  return out;
}

}  // namespace

std::optional<double> cpu_max_quota(const std::string& text) {
  char quota[32] = {0};
  long long period = 0;
  if (std::sscanf(text.c_str(), "%31s %lld", quota, &period) != 2) return std::nullopt;
  if (std::string(quota) == "max") return std::nullopt;
  char* end = nullptr;
  const long long q = std::strtoll(quota, &end, 10);
  if (end == quota || *end != '\0') return std::nullopt;
  return quota_ratio(q, period);
}

processor_budget processor_budget_of(const std::string& cgroup_root, const std::string& self_cgroup) {
  processor_budget b;
  b.online = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  b.affinity = b.online;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) b.affinity = std::max(1, CPU_COUNT(&set));
  b.quota = cgroup_quota(cgroup_root, self_cgroup);
  b.usable = b.affinity;
  // A quota of 1.5 processors still lets two threads run most of the time.
  if (b.quota) b.usable = std::min(b.usable, static_cast<int>(std::ceil(*b.quota - 1e-9)));
  b.usable = std::max(1, b.usable);
  return b;
}

int usable_processors() { return processor_budget_of().usable; }

std::string processor_limit_text(const processor_budget& b) {
  if (b.quota && std::ceil(*b.quota - 1e-9) < b.affinity)
    return format_string("the cgroup CPU quota allows %g processor%s", *b.quota, *b.quota == 1.0 ? "" : "s");
  if (b.affinity < b.online)
    return format_string("the affinity mask allows %d of the %d processors online", b.affinity, b.online);
  return {};
}

}  // namespace vorna
