#pragma once

#include <array>
#include <cstdint>

namespace sim {

using Block = std::array<std::uint8_t, 16>;
using Key = std::array<std::uint8_t, 6>;
using Uid = std::array<std::uint8_t, 4>;

// The numeric values are the ones the frames carry.
enum class KeyType : std::uint8_t { A = 0, B = 1 };

} // namespace sim
