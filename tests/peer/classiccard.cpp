#include "classiccard.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace peer {

namespace {

constexpr int byKeyA = 1;
constexpr int byKeyB = 2;
constexpr int byEither = byKeyA | byKeyB;

// Who may do what to a data block, for each C1 C2 C3 (C1 the high bit).
struct DataRights
{
    int read;
    int write;
    int increment;
    int decrement; // decrement, and the transfer into this block
};

constexpr std::array<DataRights, 8> dataRights{{
        {byEither, byEither, byEither, byEither}, // 000
        {byEither, 0, 0, byEither},               // 001
        {byEither, 0, 0, 0},                      // 010
        {byKeyB, byKeyB, 0, 0},                   // 011
        {byEither, byKeyB, 0, 0},                 // 100
        {byKeyB, 0, 0, 0},                        // 101
        {byEither, byKeyB, byKeyB, byEither},     // 110
        {0, 0, 0, 0},                             // 111
}};

// Who may read or write each part of the sector trailer; key A is never read.
struct TrailerRights
{
    int writeKeyA;
    int readAccess;
    int writeAccess;
    int readKeyB;
    int writeKeyB;
};

constexpr std::array<TrailerRights, 8> trailerRights{{
        {byKeyA, byKeyA, 0, byKeyA, byKeyA},      // 000
        {byKeyA, byKeyA, byKeyA, byKeyA, byKeyA}, // 001, as cards leave the factory
        {0, byKeyA, 0, byKeyA, 0},                // 010
        {byKeyB, byEither, byKeyB, 0, byKeyB},    // 011
        {byKeyB, byEither, 0, 0, byKeyB},         // 100
        {0, byEither, byKeyB, 0, 0},              // 101
        {0, byEither, 0, 0, 0},                   // 110
        {0, byEither, 0, 0, 0},                   // 111
}};

bool allows(int rights, KeyType type)
{
    return rights & (type == KeyType::A ? byKeyA : byKeyB);
}

// Where key B can be read it is data, and a sector opened with it refuses every access.
bool keyBReadable(int trailerCondition)
{
    return trailerRights[trailerCondition].readKeyB != 0;
}

bool isTrailer(int block)
{
    return block % 4 == 3;
}

std::int32_t littleEndian(const std::uint8_t *bytes)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | bytes[i];
    return static_cast<std::int32_t>(v);
}

bool isValueBlock(const Block &b)
{
    for (int i = 0; i < 4; ++i) {
        if (b[i] != b[i + 8] || b[i] != static_cast<std::uint8_t>(~b[i + 4]))
            return false;
    }
    return b[12] == b[14] && b[13] == b[15] && b[12] == static_cast<std::uint8_t>(~b[13]);
}

} // namespace

ClassicCard::ClassicCard(const CardImage &memory)
    : m_memory(memory)
{}

void ClassicCard::remove()
{
    m_state = State::Off;
    m_sector = -1;
}

void ClassicCard::insert()
{
    if (m_state == State::Off)
        m_state = State::Idle;
}

bool ClassicCard::request(bool wakeHalted)
{
    if (m_state == State::Off || (m_state == State::Halted && !wakeHalted))
        return false;
    m_state = State::Ready;
    m_anticollided = false;
    m_sector = -1;
    return true;
}

bool ClassicCard::anticollision(Uid &uid)
{
    if (m_state != State::Ready) {
        refuse(CardAnswer::NoCard);
        return false;
    }
    m_anticollided = true;
    uid = this->uid();
    return true;
}

bool ClassicCard::select()
{
    if (m_state != State::Ready || !m_anticollided) {
        refuse(CardAnswer::NoCard);
        return false;
    }
    m_state = State::Active;
    return true;
}

bool ClassicCard::halt()
{
    if (m_state != State::Active && m_state != State::Authenticated)
        return false;
    m_state = State::Halted;
    m_sector = -1;
    return true;
}

CardAnswer ClassicCard::authenticate(int sector, KeyType type, const Key &key)
{
    if (m_state != State::Active && m_state != State::Authenticated)
        return refuse(CardAnswer::NoCard);
    const Block trailer = blockAt(sector * 4 + 3);
    const std::uint8_t *stored = trailer.data() + (type == KeyType::A ? 0 : 10);
    if (!std::equal(key.begin(), key.end(), stored))
        return refuse(CardAnswer::WrongKey);
    m_state = State::Authenticated;
    m_sector = sector;
    m_keyType = type;
    return CardAnswer::Done;
}

CardAnswer ClassicCard::read(int block, Block &out)
{
    std::array<int, 4> c{};
    if (const CardAnswer a = access(block, c); a != CardAnswer::Done)
        return a;
    out = blockAt(block);
    if (!isTrailer(block)) {
        if (!allows(dataRights[c[block % 4]].read, m_keyType))
            return refuse(CardAnswer::Denied);
        return CardAnswer::Done;
    }
    const TrailerRights &rights = trailerRights[c[3]];
    std::fill(out.begin(), out.begin() + 6, 0);
    if (!allows(rights.readAccess, m_keyType))
        std::fill(out.begin() + 6, out.begin() + 10, 0);
    if (!allows(rights.readKeyB, m_keyType))
        std::fill(out.begin() + 10, out.end(), 0);
    return CardAnswer::Done;
}

CardAnswer ClassicCard::write(int block, const Block &data)
{
    std::array<int, 4> c{};
    if (const CardAnswer a = access(block, c); a != CardAnswer::Done)
        return a;
    if (block == 0)
        return refuse(CardAnswer::ReadOnly);
    if (!isTrailer(block)) {
        if (!allows(dataRights[c[block % 4]].write, m_keyType))
            return refuse(CardAnswer::Denied);
        store(block, data);
        return CardAnswer::Done;
    }
    // Each part of the trailer takes the new bytes only where the key may write it; the
    // write is refused when it may write none of them.
    const TrailerRights &rights = trailerRights[c[3]];
    Block next = blockAt(block);
    bool any = false;
    const auto take = [&](int rightsOfPart, int from, int to) {
        if (allows(rightsOfPart, m_keyType)) {
            std::copy(data.begin() + from, data.begin() + to, next.begin() + from);
            any = true;
        }
    };
    take(rights.writeKeyA, 0, 6);
    take(rights.writeAccess, 6, 10);
    take(rights.writeKeyB, 10, 16);
    if (!any)
        return refuse(CardAnswer::Denied);
    store(block, next);
    return CardAnswer::Done;
}

CardAnswer ClassicCard::value(bool increment, int source, int target, std::int32_t operand)
{
    std::array<int, 4> c{};
    if (const CardAnswer a = access(source, c); a != CardAnswer::Done)
        return a;
    if (target / 4 != m_sector)
        return refuse(CardAnswer::NotOpen);
    if (isTrailer(source) || isTrailer(target))
        return refuse(CardAnswer::Denied);
    const DataRights &from = dataRights[c[source % 4]];
    if (!allows(increment ? from.increment : from.decrement, m_keyType)
        || !allows(dataRights[c[target % 4]].decrement, m_keyType))
        return refuse(CardAnswer::Denied);
    if (target == 0)
        return refuse(CardAnswer::ReadOnly);
    const Block old = blockAt(source);
    if (!isValueBlock(old))
        return refuse(CardAnswer::NotValueBlock);
    const std::int64_t result = static_cast<std::int64_t>(littleEndian(old.data()))
                                + (increment ? operand : -static_cast<std::int64_t>(operand));
    if (result < std::numeric_limits<std::int32_t>::min()
        || result > std::numeric_limits<std::int32_t>::max())
        return refuse(CardAnswer::Overflow);
    // The address bytes stay as they are: a transfer into another value block keeps that
    // block's own, into any other block it takes the source's.
    const Block there = blockAt(target);
    Block next = isValueBlock(there) ? there : old;
    const auto v = static_cast<std::uint32_t>(result);
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
        next[i] = byte;
        next[i + 4] = static_cast<std::uint8_t>(~byte);
        next[i + 8] = byte;
    }
    store(target, next);
    return CardAnswer::Done;
}

Uid ClassicCard::uid() const
{
    Uid u{};
    std::copy(m_memory.begin(), m_memory.begin() + 4, u.begin());
    return u;
}

Block ClassicCard::blockAt(int block) const
{
    Block b{};
    std::memcpy(b.data(), m_memory.data() + block * 16, 16);
    return b;
}

void ClassicCard::store(int block, const Block &data)
{
    std::memcpy(m_memory.data() + block * 16, data.data(), 16);
}

// The C1 C2 C3 of the sector's four blocks (trailer last), false when the bits disagree with
// their inverted copies.
bool ClassicCard::conditions(int sector, std::array<int, 4> &c) const
{
    const std::uint8_t *bits = m_memory.data() + (sector * 4 + 3) * 16 + 6;
    const int c1 = bits[1] >> 4;
    const int c2 = bits[2] & 0x0f;
    const int c3 = bits[2] >> 4;
    if ((bits[0] & 0x0f) != (~c1 & 0x0f) || (bits[0] >> 4) != (~c2 & 0x0f)
        || (bits[1] & 0x0f) != (~c3 & 0x0f))
        return false;
    for (int b = 0; b < 4; ++b)
        c[b] = ((c1 >> b) & 1) << 2 | ((c2 >> b) & 1) << 1 | ((c3 >> b) & 1);
    return true;
}

// What every memory access checks first: the sector open, its access bits sound, and not
// opened with a key B that the trailer lets be read.
CardAnswer ClassicCard::access(int block, std::array<int, 4> &c)
{
    if (m_state == State::Off)
        return CardAnswer::NoCard;
    if (m_state != State::Authenticated)
        return refuse(CardAnswer::NotOpen);
    if (block / 4 != m_sector)
        return refuse(CardAnswer::NotOpen);
    if (!conditions(m_sector, c))
        return refuse(CardAnswer::Blocked);
    if (m_keyType == KeyType::B && keyBReadable(c[3]))
        return refuse(CardAnswer::Denied);
    return CardAnswer::Done;
}

// A card that refuses drops out of its session: it goes back to idle, and the reader has to
// find it again before anything else.
CardAnswer ClassicCard::refuse(CardAnswer why)
{
    if (m_state != State::Off && m_state != State::Halted) {
        m_state = State::Idle;
        m_sector = -1;
    }
    return why;
}

} // namespace peer
