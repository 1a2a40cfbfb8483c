#pragma once

#include "cardtypes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mifare::sim {

// The access conditions of one sector, decoded from bytes 6 to 8 of its trailer. A condition
// is C1 C2 C3 packed as C1 << 2 | C2 << 1 | C3, so "110" in the data sheet's tables is 6.
class AccessConditions
{
public:
    enum class DataOperation {
        Read,
        Write,
        Increment,
        Decrement
    }; // Decrement: also transfer, restore
    enum class TrailerPart { KeyA, AccessBits, KeyB };

    AccessConditions() = default;
    // Index 0..2 for the data blocks, 3 for the trailer; each 0..7.
    explicit AccessConditions(const std::array<std::uint8_t, 4> &conditions);

    // Nothing when the stored bits disagree with their inverted copies.
    static std::optional<AccessConditions> decode(const std::uint8_t *bytes6to8);
    std::array<std::uint8_t, 3> encode() const;

    std::uint8_t condition(int blockInSector) const;

    bool allowsData(int blockInSector, DataOperation operation, KeyType key) const;
    bool allowsTrailerRead(TrailerPart part, KeyType key) const;
    bool allowsTrailerWrite(TrailerPart part, KeyType key) const;
    // Where key B can be read it is plain data and the card refuses to authenticate with it.
    bool keyBReadable() const;

private:
    std::array<std::uint8_t, 4> m_conditions{0, 0, 0, 1}; // Transport configuration
};

} // namespace mifare::sim
