// The random generator type: explicit, seedable, one per thread. Every draw is
// an integer uniform in 0 ... 2^31 - 1. PCG32 (O'Neill's permuted congruential
// generator) is small, fast and statistically sound; no state is shared.
#pragma once

#include <cstdint>
#include <ctime>

namespace vorna {

class rng {
 public:
  explicit rng(std::uint32_t seed = 0) { reseed(seed); }

  void reseed(std::uint32_t seed) {
    state_ = 0;
    step();
    state_ += 0x853c49e6748fea9bULL ^ seed;
    step();
  }

  // One draw, uniform in 0 ... 2^31 - 1.
  std::int32_t draw() { return static_cast<std::int32_t>(next32() >> 1); }

  std::uint32_t next32() {
    std::uint64_t old = state_;
    step();
    auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
  }

 private:
  void step() { state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL; }
  std::uint64_t state_ = 0;
};

// The seed of a run that was given none: the calendar time in seconds. A run
// draws it once, at its start, and records it, so that it can be repeated.
inline std::uint32_t clock_seed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace vorna
