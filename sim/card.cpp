/*
 * Plays the card's side of the link: a small state machine in front of one array of memory blocks.
 * A session runs request, select, authenticate, then read, write or value; a step taken too early
 * gets an error status and changes nothing. The last three pass through checkAccess, which ties
 * them to the authenticated sector and decodes its access bits from the stored trailer. One sector
 * at most is open at a time, and request, select, halt, reset and each new authentication attempt
 * on an active card close it. The static helpers build and recognise trailers and value blocks.
 */
#include "card.h"

#include <algorithm>

namespace mifare::sim {

namespace {

constexpr Key DefaultKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
using cardlayout::AccessOffset;
using cardlayout::KeyBOffset;

bool validBlock(int block)
{
    return block >= 0 && block < cardlayout::BlockCount;
}

// The key's full length must fit behind offset; key A starts at 0 and key B at KeyBOffset.
Key keyAt(const Block &block, int offset)
{
    Key key{};
    std::copy_n(block.begin() + offset, key.size(), key.begin());
    return key;
}

std::uint32_t loadLittleEndian(const Block &block, int offset)
{
    // Each byte is widened before its shift, since a byte of 80 or more moved up 24 bits would not
    // fit a signed int. Bytes 01 02 00 00 give 0x0201, or 513.
    return std::uint32_t(block[offset]) | std::uint32_t(block[offset + 1]) << 8
           | std::uint32_t(block[offset + 2]) << 16 | std::uint32_t(block[offset + 3]) << 24;
}

void storeLittleEndian(Block &block, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

Card::Card(const Uid &uid)
    : m_uid(uid)
{
    Block &manufacturer = m_blocks[0];
    std::copy(uid.begin(), uid.end(), manufacturer.begin());
    // The check byte is the XOR of the UID bytes, which bricked() works out again. D2 3A 4B 5C
    // gives FF.
    manufacturer[4] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    manufacturer[5] = 0x08; // SAK
    manufacturer[6] = 0x04; // ATQA
    manufacturer[7] = 0x00;
    constexpr std::uint8_t maker[8] = {0x53, 0x49, 0x4D, 0x2D, 0x43, 0x41, 0x52, 0x44};
    std::copy(std::begin(maker), std::end(maker), manufacturer.begin() + 8);

    // All sectors start with the same trailer, so either default key value and the default
    // conditions hold everywhere. The other blocks stay zero and are not value blocks until one is
    // written there.
    const Block trailer = makeTrailer(DefaultKey, AccessConditions(), DefaultKey);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        m_blocks[cardlayout::trailerOf(sector)] = trailer;
}

Status Card::request(bool includeHalted)
{
    if (m_state == State::Halted && !includeHalted)
        return Status::NoAnswer;
    // Any state but a refused Halted leads here, so a request also takes an active card back to
    // Ready and it must be selected again.
    m_state = State::Ready;
    dropAuthentication();
    return Status::Ok;
}

bool Card::bricked() const
{
    const Block &block0 = m_blocks[0];
    const std::uint8_t check = block0[0] ^ block0[1] ^ block0[2] ^ block0[3];
    // Only a card with a writable UID can fail this test; on an ordinary one block 0 is not
    // examined, even after setBlock().
    return m_uidWritable && (block0[4] != check || block0[5] != 0x08);
}

Status Card::anticollision() const
{
    if (bricked())
        return Status::NoAnswer;
    // The state is left alone; moving on to Active is select()'s part.
    return m_state == State::Ready || m_state == State::Active ? Status::Ok : Status::NoAnswer;
}

Status Card::select()
{
    if (bricked() || (m_state != State::Ready && m_state != State::Active))
        return Status::NoAnswer;
    m_state = State::Active;
    dropAuthentication();
    return Status::Ok;
}

Status Card::halt()
{
    if (m_state != State::Active)
        return Status::NotSelected;
    // From here only request(true) or reset() leads on, as select() and authenticate() both refuse
    // a halted card.
    m_state = State::Halted;
    dropAuthentication();
    return Status::Ok;
}

void Card::reset()
{
    // Memory survives, but the card is deaf to anticollision and select until the next request. A
    // halt is forgotten too, so a plain request is enough.
    m_state = State::Idle;
    dropAuthentication();
}

Status Card::authenticate(int sector, KeyType keyType, const Key &key)
{
    if (sector < 0 || sector >= cardlayout::SectorCount)
        return Status::BadFrame;
    if (m_state != State::Active)
        return Status::NotSelected;
    // The old authentication goes before the new one is tried, so a failed attempt leaves no
    // sector open, not even the one that was open before.
    dropAuthentication();

    const std::optional<AccessConditions> conditions = accessConditions(sector);
    if (!conditions)
        return Status::SectorBlocked;
    // This return and the one for a blocked sector leave the card Active, so another attempt can
    // follow at once.
    if (keyType == KeyType::B && conditions->keyBReadable())
        return Status::KeyBReadable;

    const Block &trailer = m_blocks[cardlayout::trailerOf(sector)];
    // A wrong key throws the card back to Idle: the client has to request and select again before
    // its next try.
    if (keyAt(trailer, keyType == KeyType::A ? 0 : KeyBOffset) != key) {
        m_state = State::Idle;
        return Status::AuthFailed;
    }
    m_authSector = sector;
    m_authKey = keyType;
    return Status::Ok;
}

// The common gate of read, write and value. On Ok the conditions are filled in, which is why the
// callers dereference them without a test; on any other status they must not be used.
Status Card::checkAccess(int block, std::optional<AccessConditions> &conditions) const
{
    if (!validBlock(block))
        return Status::BadFrame;
    if (m_state != State::Active)
        return Status::NotSelected;
    // Without authentication m_authSector is -1, which matches no block's sector, so this one
    // comparison covers both cases.
    if (m_authSector != cardlayout::sectorOf(block))
        return Status::NotAuthenticated;
    // Decoded from memory on each command, so new access bits count from the next command on,
    // without a new authentication.
    conditions = accessConditions(cardlayout::sectorOf(block));
    // Someone wrote inconsistent access bits after authenticating.
    return conditions ? Status::Ok : Status::SectorBlocked;
}

Status Card::read(int block, Block &data) const
{
    std::optional<AccessConditions> conditions;
    if (const Status status = checkAccess(block, conditions); status != Status::Ok)
        return status;

    using Part = AccessConditions::TrailerPart;
    const Block &stored = m_blocks[block];
    if (cardlayout::isTrailer(block)) {
        // Reading a trailer succeeds whatever the key may see. Hidden parts come back as zeros,
        // and key A is never copied, so a buffer written straight back would replace key A with
        // zeros where the key may write it.
        data.fill(0);
        if (conditions->allowsTrailerRead(Part::AccessBits, m_authKey))
            std::copy_n(stored.begin() + AccessOffset, 4, data.begin() + AccessOffset);
        if (conditions->allowsTrailerRead(Part::KeyB, m_authKey))
            std::copy_n(stored.begin() + KeyBOffset, 6, data.begin() + KeyBOffset);
        return Status::Ok;
    }
    if (!conditions->allowsData(cardlayout::rowOf(block),
                                AccessConditions::DataOperation::Read,
                                m_authKey)) {
        return Status::AccessDenied;
    }
    data = stored;
    return Status::Ok;
}

Status Card::write(int block, const Block &data)
{
    std::optional<AccessConditions> conditions;
    if (const Status status = checkAccess(block, conditions); status != Status::Ok)
        return status;
    // Tested ahead of the access conditions, so no key gets past it.
    if (block == 0 && !m_uidWritable)
        return Status::Block0ReadOnly;

    Block &stored = m_blocks[block];
    if (!cardlayout::isTrailer(block)) {
        if (!conditions->allowsData(cardlayout::rowOf(block),
                                    AccessConditions::DataOperation::Write,
                                    m_authKey)) {
            return Status::AccessDenied;
        }
        stored = data;
        // Keeps uid() in step with block 0. The check byte is not tested here: a mismatch shows at
        // the next anticollision or select, while the card stays Active until then.
        if (block == 0)
            std::copy_n(data.begin(), m_uid.size(), m_uid.begin());
        return Status::Ok;
    }

    using Part = AccessConditions::TrailerPart;
    // All three rights are settled before anything is stored, so access bits arriving in this
    // write do not affect which of its keys are taken.
    const bool keyA = conditions->allowsTrailerWrite(Part::KeyA, m_authKey);
    const bool access = conditions->allowsTrailerWrite(Part::AccessBits, m_authKey);
    const bool keyB = conditions->allowsTrailerWrite(Part::KeyB, m_authKey);
    if (!keyA && !access && !keyB)
        return Status::AccessDenied;
    if (keyA)
        std::copy_n(data.begin(), 6, stored.begin());
    // Byte 9 shares the access bits' rights. Inconsistent bits are stored as given: the real
    // card does the same and the sector is lost, which the program has to guard against.
    if (access)
        std::copy_n(data.begin() + AccessOffset, 4, stored.begin() + AccessOffset);
    if (keyB)
        std::copy_n(data.begin() + KeyBOffset, 6, stored.begin() + KeyBOffset);
    return Status::Ok;
}

Status Card::value(bool increment, int block, int destination, std::uint32_t operand)
{
    std::optional<AccessConditions> conditions;
    if (const Status status = checkAccess(block, conditions); status != Status::Ok)
        return status;
    if (!validBlock(destination))
        return Status::BadFrame;
    // An authentication opens one sector, so a destination elsewhere counts as not authenticated.
    if (cardlayout::sectorOf(destination) != cardlayout::sectorOf(block))
        return Status::NotAuthenticated;
    if (block == 0 || destination == 0)
        return Status::Block0ReadOnly;
    if (cardlayout::isTrailer(block) || cardlayout::isTrailer(destination))
        return Status::AccessDenied;

    using Operation = AccessConditions::DataOperation;
    const Operation operation = increment ? Operation::Increment : Operation::Decrement;
    const int inSector = cardlayout::rowOf(block);
    const int target = cardlayout::rowOf(destination);
    // The destination is tested for Decrement even when incrementing, because that right also
    // covers transfer. An increment thus needs Increment on the source and Decrement on the
    // destination, also when they are the same block.
    if (!conditions->allowsData(inSector, operation, m_authKey)
        || !conditions->allowsData(target, Operation::Decrement, m_authKey)) {
        return Status::AccessDenied;
    }

    const Block &source = m_blocks[block];
    const std::optional<std::uint32_t> current = valueOf(source);
    if (!current)
        return Status::NotValueBlock;

    // Unsigned arithmetic wraps without an error: 0 minus 1 stores 0xFFFFFFFF. The destination's
    // old content does not matter; only the source has to be a value block.
    const std::uint32_t result = increment ? *current + operand : *current - operand;
    // The address bytes travel with the value, as through the card's internal register.
    m_blocks[destination] = makeValueBlock(result, source[12]);
    return Status::Ok;
}

std::optional<AccessConditions> Card::accessConditions(int sector) const
{
    // The sector is not range-checked here; callers pass 0 to SectorCount - 1.
    return AccessConditions::decode(m_blocks[cardlayout::trailerOf(sector)].data() + AccessOffset);
}

// Stores the value three times, the middle copy inverted, then the address four times, alternately
// plain and inverted. Value 5 with address 04 gives 05 00 00 00 FA FF FF FF 05 00 00 00 04 FB 04
// FB.
Block Card::makeValueBlock(std::uint32_t value, std::uint8_t address)
{
    Block block{};
    storeLittleEndian(block, 0, value);
    storeLittleEndian(block, 4, ~value);
    storeLittleEndian(block, 8, value);
    block[12] = address;
    block[13] = static_cast<std::uint8_t>(~address);
    block[14] = address;
    block[15] = static_cast<std::uint8_t>(~address);
    return block;
}

std::optional<std::uint32_t> Card::valueOf(const Block &block)
{
    const std::uint32_t value = loadLittleEndian(block, 0);
    // All copies must agree. A block of zeros fails here, since its second word would have to be
    // FFFFFFFF.
    if (loadLittleEndian(block, 4) != ~value || loadLittleEndian(block, 8) != value)
        return std::nullopt;
    const std::uint8_t address = block[12];
    // The cast matters: ~ works on an int, so without it ~04 would be a negative number that no
    // byte equals.
    if (block[13] != static_cast<std::uint8_t>(~address) || block[14] != address
        || block[15] != static_cast<std::uint8_t>(~address)) {
        return std::nullopt;
    }
    return value;
}

Block Card::makeTrailer(const Key &keyA,
                        const AccessConditions &conditions,
                        const Key &keyB,
                        std::uint8_t userByte)
{
    Block trailer{};
    std::copy(keyA.begin(), keyA.end(), trailer.begin());
    const std::array<std::uint8_t, 3> bits = conditions.encode();
    std::copy(bits.begin(), bits.end(), trailer.begin() + AccessOffset);
    trailer[9] = userByte;
    std::copy(keyB.begin(), keyB.end(), trailer.begin() + KeyBOffset);
    return trailer;
}

} // namespace mifare::sim
