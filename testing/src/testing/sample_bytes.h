// Data for the decoders' tests: bytes no compressor can shrink, and text that every one can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qv::testing {

inline std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Numbered lines of patch notes, cut at `n` bytes.
inline std::vector<std::uint8_t> text(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += std::to_string(i) + ": patch note about job balance, map timers and the lobby\n";
  return std::vector<std::uint8_t>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace qv::testing
