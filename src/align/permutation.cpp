// Permutation algebra: identity creation, shuffles, comparison, inversion,
// composition, right division and the cycle form. Every operation is one O(n)
// pass; only cycle_decomposition needs working space (the visited flags).
#include "align/permutation.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

#include "core/console.hpp"
#include "core/util.hpp"
#include "core/status.hpp"

namespace vorna {
namespace {

constexpr const char* kCycleMapMessage = "Error allocating cycle map. Not enough memory?";


template <class Record>
std::unique_ptr<Record> identity_record(vn_int degree, const char* message) {
  // A negative degree is treated as 0 so the record stays self-consistent.
  vn_int n = std::max<vn_int>(degree, 0);
  // Interface thread only: a failure abandons the run.
  return vn_alloc(message, [&] {
    auto rec = std::make_unique<Record>();
    rec->elements.resize(static_cast<std::size_t>(n));
    std::iota(rec->elements.begin(), rec->elements.end(), vn_int{0});
    rec->degree = n;
    return rec;
  });
}

}  // namespace

std::unique_ptr<permutation> permutation_calloc(vn_int degree) {
  return identity_record<permutation>(degree, "Error allocating alignment. Not enough memory?");
}

void permutation_delete(std::unique_ptr<permutation> p) { p.reset(); }

std::unique_ptr<cycle_representation> cycle_representation_calloc(vn_int degree) {
  return identity_record<cycle_representation>(degree, "Error allocating cycle data. Not enough memory?");
}

void cycle_representation_delete(std::unique_ptr<cycle_representation> c) { c.reset(); }

void swap(vn_int* a, vn_int* b) {
  vn_int t = *a;
  *a = *b;
  *b = t;
}

vn_int mod(vn_int a, vn_int b) {
  if (b == 1 || b == -1) return 0;  // INT32_MIN % -1 would overflow
  vn_int r = a % b;
  // |b| computed without overflow for every b but INT32_MIN, where r + |b|
  // still fits because r > INT32_MIN there.
  if (r < 0) r = (b < 0) ? r - b : r + b;
  return r;
}

vn_int random_range(rng& r, vn_int n) { return r.draw() % n; }

permutation permutation_from_map(std::span<const vn_int> map, vn_int n) {
  permutation p;
  p.degree = n;
  p.elements.reserve(static_cast<std::size_t>(std::max<vn_int>(n, 0)));
  p.elements.assign(map.begin(), map.end());
  std::vector<std::uint8_t> used(static_cast<std::size_t>(std::max<vn_int>(n, 0)), 0);
  for (const vn_int v : map) used[static_cast<std::size_t>(v)] = 1;
  for (vn_int v = 0; v < n; ++v)
    if (!used[static_cast<std::size_t>(v)]) p.elements.push_back(v);
  return p;
}

void knuth_shuffle(permutation& p, rng& r) {
  vn_int n = p.degree;
  if (n <= 1) return;
  vn_int* e = p.elements.data();
  for (vn_int i = n; i >= 2; --i) {
    vn_int j = r.draw() % i;
    swap(&e[i - 1], &e[j]);
  }
}

void permutation_randomize(permutation& p, rng& r) { knuth_shuffle(p, r); }

vn_int intersection_count(const permutation& a, const permutation& b) {
  if (a.degree != b.degree) {
    permutation_report_mismatch();
    return -1;
  }
  vn_int count = 0;
  for (vn_int i = 0; i < a.degree; ++i)
    if (a.elements[static_cast<std::size_t>(i)] == b.elements[static_cast<std::size_t>(i)]) ++count;
  return count;
}

int inverse(permutation& out, const permutation& p) {
  if (out.degree != p.degree) {
    permutation_report_mismatch();
    return 1;
  }
  vn_int* o = out.elements.data();
  const vn_int* e = p.elements.data();
  for (vn_int i = 0; i < p.degree; ++i) o[e[i]] = i;
  return 0;
}

int product(permutation& out, const permutation& a, const permutation& b) {
  if (a.degree != b.degree || out.degree != a.degree) {
    permutation_report_mismatch();
    return 1;
  }
  vn_int* o = out.elements.data();
  const vn_int* x = a.elements.data();
  const vn_int* y = b.elements.data();
  for (vn_int i = 0; i < a.degree; ++i) o[i] = x[y[i]];
  return 0;
}

int right_division(permutation& out, const permutation& a, const permutation& b) {
  if (a.degree != b.degree || out.degree != a.degree) {
    permutation_report_mismatch();
    return 1;
  }
  vn_int* o = out.elements.data();
  const vn_int* x = a.elements.data();
  const vn_int* y = b.elements.data();
  for (vn_int i = 0; i < a.degree; ++i) o[y[i]] = x[i];
  return 0;
}

int cycle_decomposition(cycle_representation& rep, const permutation& p, std::vector<std::uint8_t>& flags) {
  if (rep.degree != p.degree) {
    permutation_report_mismatch();
    return 1;
  }
  const vn_int n = p.degree;
  const auto un = static_cast<std::size_t>(n);
  if (flags.size() < un) {
    // Worker-safe: the caller decides how to report (see the header).
    try {
      flags.resize(un);
    } catch (const std::bad_alloc&) {
      throw std::runtime_error(kCycleMapMessage);
    }
  }
  std::fill_n(flags.begin(), un, std::uint8_t{0});

  vn_int* out = rep.elements.data();
  const vn_int* e = p.elements.data();
  vn_int f = n;  // filled from the back, so the cycle through 0 ends up last
  for (vn_int i = 0; i < n; ++i) {
    if (flags[static_cast<std::size_t>(i)]) continue;
    // Fixed points (most of the quotient of two close parents) go straight to
    // their place; no other cycle reaches them, so they need no flag.
    if (e[i] == i) {
      out[--f] = i;
      continue;
    }
    // A longer cycle is gathered at the front (the unvisited elements, at
    // least len of them, fit before f) and then moved into place.
    vn_int len = 0;
    vn_int v = i;
    do {
      out[len++] = v;
      flags[static_cast<std::size_t>(v)] = 1;
      v = e[v];
    } while (v > i);
    f -= len;
    if (f == 0) continue;
    if (len <= 8) {
      for (vn_int k = len - 1; k >= 0; --k) out[f + k] = out[k];  // descending: safe when f < len
    } else {
      std::memmove(out + f, out, static_cast<std::size_t>(len) * sizeof(vn_int));
    }
  }
  return 0;
}

int cycle_decomposition(cycle_representation& rep, const permutation& p) {
  std::vector<std::uint8_t> flags;
  try {
    return cycle_decomposition(rep, p, flags);
  } catch (const std::runtime_error&) {
    // The worker-safe form reports its flag array this way.
  }
  vn_error("%s", kCycleMapMessage);
  vn_quit(1);
}

void permutation_report_mismatch() { console_print("Mismatch in degree\n"); }

void permutation_print(const permutation& p) {
  std::string text;
  for (vn_int i = 0; i < p.degree; ++i) text += format_string("%d ", p.elements[static_cast<std::size_t>(i)]);
  console_print(text + "\n");
}

void cycle_print(const cycle_representation& rep) {
  if (rep.degree < 1) return;
  const vn_int* c = rep.elements.data();
  vn_int first = c[0];
  std::string text = "(";
  for (vn_int i = 0; i < rep.degree; ++i) {
    if (c[i] < first) {
      text += ")(";
      first = c[i];
    }
    text += format_string("%d ", c[i]);
  }
  console_print(text + ")\n");
}

}  // namespace vorna
