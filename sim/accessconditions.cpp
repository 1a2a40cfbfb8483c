#include "accessconditions.h"

namespace mifare::sim {

namespace {

enum : std::uint8_t { Never = 0, A = 1, B = 2, AB = 3 };

// Rows by condition; columns read, write, increment, decrement/transfer/restore.
constexpr std::uint8_t DataTable[8][4] = {
        {AB, AB, AB, AB},          // 000 transport configuration
        {AB, Never, Never, AB},    // 001 value block, not rechargeable
        {AB, Never, Never, Never}, // 010 read/write block
        {B, B, Never, Never},      // 011
        {AB, B, Never, Never},     // 100
        {B, Never, Never, Never},  // 101
        {AB, B, B, AB},            // 110 value block, recharged with key B
        {Never, Never, Never, Never},
};

// Rows by condition; columns key A, access bits, key B. Key A is never readable.
constexpr std::uint8_t TrailerRead[8][3] = {
        {Never, A, A},
        {Never, A, A}, // 001 transport configuration
        {Never, A, A},
        {Never, AB, Never},
        {Never, AB, Never},
        {Never, AB, Never},
        {Never, AB, Never},
        {Never, AB, Never},
};

constexpr std::uint8_t TrailerWrite[8][3] = {
        {A, Never, A},
        {A, A, A},
        {Never, Never, Never},
        {B, B, B},
        {B, Never, B},
        {Never, B, Never},
        {Never, Never, Never},
        {Never, Never, Never},
};

bool allows(std::uint8_t who, KeyType key)
{
    return who & (key == KeyType::A ? A : B);
}

} // namespace

AccessConditions::AccessConditions(const std::array<std::uint8_t, 4> &conditions)
{
    for (std::size_t i = 0; i < conditions.size(); ++i)
        m_conditions[i] = conditions[i] & 7;
}

std::optional<AccessConditions> AccessConditions::decode(const std::uint8_t *bytes6to8)
{
    const std::uint8_t c1 = bytes6to8[1] >> 4;
    const std::uint8_t c2 = bytes6to8[2] & 0x0F;
    const std::uint8_t c3 = bytes6to8[2] >> 4;
    const std::uint8_t notC1 = bytes6to8[0] & 0x0F;
    const std::uint8_t notC2 = bytes6to8[0] >> 4;
    const std::uint8_t notC3 = bytes6to8[1] & 0x0F;
    if ((c1 ^ notC1) != 0x0F || (c2 ^ notC2) != 0x0F || (c3 ^ notC3) != 0x0F)
        return std::nullopt;

    std::array<std::uint8_t, 4> conditions{};
    for (int block = 0; block < 4; ++block) {
        conditions[block] = static_cast<std::uint8_t>(
                ((c1 >> block) & 1) << 2 | ((c2 >> block) & 1) << 1 | ((c3 >> block) & 1));
    }
    return AccessConditions(conditions);
}

std::array<std::uint8_t, 3> AccessConditions::encode() const
{
    std::uint8_t c1 = 0;
    std::uint8_t c2 = 0;
    std::uint8_t c3 = 0;
    for (int block = 0; block < 4; ++block) {
        c1 |= ((m_conditions[block] >> 2) & 1) << block;
        c2 |= ((m_conditions[block] >> 1) & 1) << block;
        c3 |= (m_conditions[block] & 1) << block;
    }
    return {static_cast<std::uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)),
            static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0x0F)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

std::uint8_t AccessConditions::condition(int blockInSector) const
{
    return m_conditions[blockInSector & 3];
}

bool AccessConditions::allowsData(int blockInSector, DataOperation operation, KeyType key) const
{
    return allows(DataTable[condition(blockInSector)][static_cast<int>(operation)], key);
}

bool AccessConditions::allowsTrailerRead(TrailerPart part, KeyType key) const
{
    return allows(TrailerRead[m_conditions[3]][static_cast<int>(part)], key);
}

bool AccessConditions::allowsTrailerWrite(TrailerPart part, KeyType key) const
{
    return allows(TrailerWrite[m_conditions[3]][static_cast<int>(part)], key);
}

bool AccessConditions::keyBReadable() const
{
    return TrailerRead[m_conditions[3]][static_cast<int>(TrailerPart::KeyB)] != Never;
}

} // namespace mifare::sim
