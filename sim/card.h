#pragma once

#include "accessconditions.h"
#include "cardtypes.h"
#include "status.h"

#include "protocol/cardlayout.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mifare::sim {

// A MIFARE Classic 1K card as the reader sees it: memory, access conditions, value blocks and
// the idle / ready / active / halted states. Key checks compare keys directly; the simulated
// link carries no crypto.
class Card
{
public:
    enum class State { Idle, Ready, Active, Halted };

    explicit Card(const Uid &uid = {0xD2, 0x3A, 0x4B, 0x5C});

    const Uid &uid() const { return m_uid; }

    // A card sold for copying a UID, whose block 0 takes an ordinary write. Its UID is then
    // bytes 0 to 3 of block 0; a block 0 whose check byte does not match them, or whose SAK is
    // not 08, leaves it answering no anticollision and no select, for good, as a real one.
    void setUidWritable(bool writable) { m_uidWritable = writable; }
    bool uidWritable() const { return m_uidWritable; }
    bool bricked() const;
    State state() const { return m_state; }
    // -1 when no authentication holds.
    int authenticatedSector() const { return m_authSector; }
    KeyType authenticatedKey() const { return m_authKey; }

    // Request: a halted card only answers when includeHalted is set. Drops authentication.
    Status request(bool includeHalted);
    Status anticollision() const;
    // Accepted from ready and, to let a client re-select, from active; drops authentication.
    Status select();
    Status halt();
    // The card left the field or lost power.
    void reset();

    Status authenticate(int sector, KeyType keyType, const Key &key);
    Status read(int block, Block &data) const;
    // A trailer write stores the parts the access conditions let this key write and keeps the
    // rest; it is refused only when the key may write none of them.
    Status write(int block, const Block &data);
    // Increment or decrement `block` by `operand` (modulo 2^32) and transfer the result into
    // `destination`, which must lie in the same sector; the source's address bytes are kept.
    Status value(bool increment, int block, int destination, std::uint32_t operand);

    // Raw memory, past every access check: for the tool's dump and for tests.
    const Block &block(int index) const { return m_blocks[index]; }
    void setBlock(int index, const Block &data) { m_blocks[index] = data; }

    // Nothing when the sector's access bits are inconsistent (the sector is blocked).
    std::optional<AccessConditions> accessConditions(int sector) const;

    static Block makeValueBlock(std::uint32_t value, std::uint8_t address);
    // Nothing unless the block is a well-formed value block.
    static std::optional<std::uint32_t> valueOf(const Block &block);
    static Block makeTrailer(const Key &keyA,
                             const AccessConditions &conditions,
                             const Key &keyB,
                             std::uint8_t userByte = 0x69);

private:
    Status checkAccess(int block, std::optional<AccessConditions> &conditions) const;
    void dropAuthentication() { m_authSector = -1; }

    Uid m_uid{0xD2, 0x3A, 0x4B, 0x5C};
    bool m_uidWritable = false;
    std::array<Block, cardlayout::BlockCount> m_blocks{};
    State m_state = State::Idle;
    int m_authSector = -1;
    KeyType m_authKey = KeyType::A;
};

} // namespace mifare::sim
