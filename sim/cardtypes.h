#pragma once

#include "protocol/cardlayout.h"

#include <array>
#include <cstdint>

namespace mifare::sim {

using Block = std::array<std::uint8_t, cardlayout::BlockSize>;
using Key = std::array<std::uint8_t, cardlayout::KeySize>;
using Uid = std::array<std::uint8_t, 4>;

// The numeric values are the ones the frames carry.
enum class KeyType : std::uint8_t { A = 0, B = 1 };

} // namespace mifare::sim
